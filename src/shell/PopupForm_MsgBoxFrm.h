// The popup under the main window's message-box button: one row per unread source of the
// message box (the sender's face or a kind icon, two lines, "打开" and "忽略"), and the
// buttons "打开所有" and "忽略所有". It follows every change of the message box once the
// change is done.
#pragma once

#include "UI/PopupForms.h"
#include "messaging/MsgBox.h"

#include <QImage>

#include <memory>
#include <vector>

class TRyButton;
class TRyZoneView;
class TZone;
class TBindingEvent;

// One row: a source of the message box with what it opens and shows.
struct TMsgBoxItemClass {
    TMsgBoxItemType FMsgBoxItemType = mbitChatMsg;
    qint32 FUserId = 0; // the one-to-one sender, or the sender of a request or answer
    qint32 FTeamId = 0; // the group or room
    QString FName;      // the sender's, group's or room's name as the row shows it
    QString FContent;
    bool FAgree = false;
};

class TfrmPopupForm_MsgBox : public TRySkinPopupForm {
    Q_OBJECT

public:
    static constexpr int RowHeight = 56;
    static constexpr int ClientWidth = 282;
    // Hit-test indexes of a row's links.
    static constexpr int OpenLinkHit = 0;
    static constexpr int IgnoreLinkHit = 1;

    explicit TfrmPopupForm_MsgBox(QWidget *AOwner = nullptr);
    ~TfrmPopupForm_MsgBox() override;

    // Rebuilds the rows from the message box; with AResize the popup takes their height.
    void LoadData(bool AResize);
    void OpenMsgBoxItemClass(const TMsgBoxItemClass &AEntry);
    void IgnoreMsgBoxItemClass(const TMsgBoxItemClass &AEntry);
    void btnOpenAllClick();
    void btnIgnoreAllClick();
    // The visible rows' entries, top to bottom.
    std::vector<TMsgBoxItemClass> VisibleEntries() const;
    int UnReadMsgCount() const { return FUnReadMsgCount; }

    TRyZoneView *zvItems = nullptr;
    TRyButton *btnOpenAll = nullptr;
    TRyButton *btnIgnoreAll = nullptr;

    bool HandlesKey(const QKeyEvent &AEvent) const override;
    void PopupKeyPress(QKeyEvent *AEvent) override;

protected:
    void LoadResources() override;
    void DrawCustomClient(QPainter &APainter, const QRect &AInner, const QRect &AWhole) override;

private:
    void UpdateUnReadMsgCount();
    TMsgBoxItemClass *FindMsgBoxItemClass(const TMsgBoxItem &AItem);
    void ClickZone(TZone *AZone, int AHitTestIndex);
    void DrawZone(QPainter &APainter, TZone *AZone, const QRect &ARect);
    // Runs a click's work with the popup kept alive.
    template <typename F> void Hold(const char *AMethod, F &&AWork);

    std::vector<std::unique_ptr<TMsgBoxItemClass>> FMsgBoxItemClassList;
    int FUnReadMsgCount = 0;
    // The user opened or ignored a row here.
    bool FRowTaken = false;
    // A reload is waiting for the current event to end.
    bool FLoadPosted = false;
    QImage FZoneSelected;
    std::unique_ptr<TBindingEvent> FOnClient_MsgBoxAfterChange;
};
