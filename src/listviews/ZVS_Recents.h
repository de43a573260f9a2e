// The recent conversations of the main window: one flat row per recent item (a contact, a
// group or a room), most recent first, with face or picture, name, second line, unread count
// and how long ago it was used. It serves a whole zone view and follows the recent-item
// manager: a used item moves to the top, a new one is inserted there, a removed one goes.
#pragma once

#include "listviews/ZVS_Base.h"

#include <QImage>

#include <memory>
#include <vector>

class TRecentItem;

class TZVS_RecentItems : public TZVS_Base {
public:
    explicit TZVS_RecentItems(QObject *AOwner);
    ~TZVS_RecentItems() override;

    // Rebuilds the rows from the recent-item manager's list; after every sign-in.
    void InitWhenLoginSuccess();

    bool HasNoData() const { return FHasNoData; }
    // The zone last right-clicked, for the menus' actions.
    TZone *CurrentPopupZone() const { return FCurrentPopupZone; }

    // The first row of that kind whose item's value is the id in decimal; or none.
    static TZone *GetContactZone(TZoneList &AList, qint32 AId);
    static TZone *GetGroupZone(TZoneList &AList, qint32 AId);
    static TZone *GetRoomZone(TZoneList &AList, qint32 AId);
    static QRect GetIconRect(const QRect &ARect, int AIndex)
    {
        return GetLargeIconRect(ARect, AIndex);
    }

    void OnClickZone(QObject *ASender, TZone *AZone, const QRect &ARect,
                     int AHitTestIndex) override;
    void OnDblClickZone(QObject *ASender, TZone *AZone, const QRect &ARect,
                        int AHitTestIndex) override;
    void OnZonePopup(QObject *ASender, TZone *AZone, const QRect &ARect, int AX, int AY) override;
    void OnDrawZone(QObject *ASender, QPainter &APainter, TZone *AZone,
                    const QRect &ARect) override;
    void OnDrawClient(QObject *ASender, QPainter &APainter, const QRect &ARect) override;
    void OnZoneHitTest(QObject *ASender, TZone *AZone, const QRect &ARect, int AX, int AY,
                       int &AHitTestIndex) override;

private:
    void InstallBindingEvents();
    // A used or new item goes to the top (AAdd), or a removed one's row goes; both under the
    // manager's lock with the zone-list lock inside it.
    void ApplyItemNotice(quint8 AItemType, qint32 AId, bool AAdd);
    void SetBlinking(quint8 AItemType, qint32 AId, bool AValue);
    void StopAllBlink();
    // The row buttons of a contact row (none for the own devices).
    int RowButtonCount(const TZone *AZone) const;

    void DrawTeamItem(QPainter &APainter, const TRecentItem *AItem, int AX0, int AY0,
                      const QRect &ARect, bool ASelected, const TListPalette &APalette);

    bool FHasNoData = true;
    TZone *FCurrentPopupZone = nullptr;
    QImage FLargeGroupImage, FLargeRoomImage, FNoData_RecentItems;
    // Shares of the items the rows show, so that the manager never frees one under a row.
    std::vector<std::shared_ptr<TRecentItem>> FHeldItems;
};

// The one recent items list of the program, owned by the zone view.
extern TZVS_RecentItems *gZVS_RecentItems;
// Creates the list for the view the first time, or detaches it; then attaches it to AView.
// Without a view on the first call nothing is created.
void InitZVS_RecentItems(TRyZoneView *AView);
