// The contacts page of the main window: the user's contact groups, each with its contacts,
// drawn with face, status, name and signature, sorted by id or name with online contacts
// first, kept in step with the contact manager's notices, and turning clicks, double-clicks,
// right-clicks and drags into conversations, files, profiles, menus and moves.
#pragma once

#include "core/Config.h"
#include "listviews/ZVS_Base.h"

#include <QImage>
#include <QPoint>

#include <memory>
#include <vector>

class TContact;
class TContactGroup;
class TRyZonePage;

class TZVS_Contacts : public TZVS_Base {
public:
    explicit TZVS_Contacts(QObject *AOwner);
    ~TZVS_Contacts() override;

    // Rebuilds the zones from the contact manager and reads the view options; the main
    // window calls it after every sign-in.
    void InitWhenLoginSuccess();

    bool LargeShow() const { return FLargeShow; }
    void SetLargeShow(bool AValue);
    bool ShowUserId() const { return FShowUserId; }
    void SetShowUserId(bool AValue);
    TContactSortType SortType() const { return FSortType; }
    void SetSortType(TContactSortType AValue);
    void SaveViewStyle();

    static int GetLevel0Height() { return 26; }
    int GetLevel1Height() const { return FLargeShow ? 56 : 30; }
    void RebuildZoneHeight();
    void SortConatctList(TZone *AGroupZone);
    void SortConatctGroupList(TZoneList &AList);
    void SortAllContactList();

    void AddContactZone(qint32 AGroupId, qint32 AUserId);
    void AddContactGroupZone(qint32 AGroupId);
    void RemoveContactZone(qint32 AUserId);
    void RemoveContactGroupZone(qint32 AGroupId);
    // The first contact zone (any group) of that user, and the first group zone of that id.
    static TZone *GetContactZone(TZoneList &AList, qint32 AUserId);
    static TZone *GetContactGroupZone(TZoneList &AList, qint32 AGroupId);
    // Row button AIndex of a row whose top-left is ARect's.
    static QRect GetIconRect(const QRect &ARect, int AIndex);

    TZone *MyContactsGroupZone() const { return FMyContactsGroupZone; }
    TZone *StrangerGroupZone() const { return FStrangerGroupZone; }
    TZone *BlackListGroupZone() const { return FBlackListGroupZone; }
    // The zone last right-clicked, for the menus' actions.
    TZone *CurrentPopupZone() const { return FCurrentPopupZone; }
    // The groups a contact may be moved to, in the manager's order: not its own group and
    // none of the strangers, the blacklist and the devices.
    std::vector<TContactGroup *> MoveTargets(TZone *AContactZone) const;
    // The move-to menu's item: asks the server to move the right-clicked contact.
    void OnMoveContactTo_SubMenuClick(qint32 AGroupId);

    void OnClickZone(QObject *ASender, TZone *AZone, const QRect &ARect,
                     int AHitTestIndex) override;
    void OnDblClickZone(QObject *ASender, TZone *AZone, const QRect &ARect,
                        int AHitTestIndex) override;
    void OnSelectZone(QObject *ASender, TZone *AZone, const QRect &ARect, bool AValue) override;
    void OnBlinkZone(QObject *ASender, TZone *AZone, const QRect &ARect) override;
    void OnZonePopup(QObject *ASender, TZone *AZone, const QRect &ARect, int AX, int AY) override;
    void OnClientPopup(QObject *ASender, int AX, int AY) override;
    void OnDrawZone(QObject *ASender, QPainter &APainter, TZone *AZone,
                    const QRect &ARect) override;
    void OnPaintTimer(QObject *ASender, TZone *AZone, const QRect &ARect, bool &AHandle,
                      bool &ARedraw) override;
    void OnZoneHitTest(QObject *ASender, TZone *AZone, const QRect &ARect, int AX, int AY,
                       int &AHitTestIndex) override;

    // The group zone a drag would drop on now; null when none.
    TZone *DropTargetZone() const;

protected:
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override;

private:
    void InstallBindingEvents();
    // The zone's name follows the contact's, for assistive technology.
    void RenameContactZone(qint32 AUserId);
    // The group zone holding the user's zone is sorted again.
    void ResortContactGroup(qint32 AUserId);
    void SetBlinking(qint32 AUserId, bool AValue);
    void StopAllBlink();
    TZone *AddContactChild(TZone *AGroupZone, TContact *AContact);
    void RememberGroupZone(TZone *AZone);
    bool IsOwnUser(const TContact *AContact) const;
    bool ShowsLarge(const TZone *AZone) const { return FLargeShow || AZone->Selected(); }
    int RowButtonCount(const TZone *AZone) const;

    void DrawGroupZone(QPainter &APainter, TZone *AZone, const QRect &ARect,
                       const TListPalette &APalette);
    void DrawContactZone(QPainter &APainter, TZone *AZone, const QRect &ARect,
                         const TListPalette &APalette);

    // Dragging a contact onto another group.
    void DragMove(const QPoint &APos);
    void DragDrop(const QPoint &APos);
    void DragCancel();
    // The group zone under the point that the dragged contact may move to.
    TZone *DropGroupAt(const QPoint &APos);

    bool FLargeShow = true;
    bool FShowUserId = false;
    TContactSortType FSortType = cstUserId;
    TZone *FMyContactsGroupZone = nullptr;
    TZone *FStrangerGroupZone = nullptr;
    TZone *FBlackListGroupZone = nullptr;
    TZone *FCurrentPopupZone = nullptr;
    // Shares of what the zones point at, so that a new sign-in's model never frees an object
    // a zone still shows; renewed by each rebuild.
    std::vector<std::shared_ptr<TContact>> FHeldContacts;
    std::vector<std::shared_ptr<TContactGroup>> FHeldGroups;

    // Kept by ids: a notice may take the zones away while the mouse is held.
    qint32 FDragUserId = 0;
    QPoint FDragStart;
    bool FDragging = false;
    qint32 FDropGroupId = -1;
    // The release that ends a drag is no click.
    bool FSkipClick = false;
};

// The one contacts list of the program, owned by the zone view.
extern TZVS_Contacts *gZVS_Contacts;
// Creates the list for the page's view the first time, or detaches it; then attaches it to
// APage. Without a page on the first call nothing is created.
void InitZVS_Contacts(TRyZonePage *APage);
