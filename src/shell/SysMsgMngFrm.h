// The system messages window: the announcements the server sent, kept in the user's
// system-message database, newest first, with the selected one shown as a page. A message
// can be deleted, all of them cleared, the list reloaded, a message's link followed and a
// message that asks for it marked read. Messages that arrive while it is open show at once.
#pragma once

#include "UI/SkinForms.h"
#include "messaging/Database.h"

#include <QImage>
#include <QList>
#include <QTimer>

#include <functional>
#include <memory>

class QAction;
class TBindingEvent;
class TDialogWizard;
class TMsgBoxItem_System;
class TRyDcefWebBrowserBox;
class TRyPanel;
class TRyPopupMenu;
class TRyZoneView;
class TZone;

class TfrmSysMsgMng : public TRyToolForm {
    Q_OBJECT

public:
    static constexpr int RowHeight = 30;
    static constexpr int PageSize = 200;

    explicit TfrmSysMsgMng(QWidget *AParent = nullptr);
    ~TfrmSysMsgMng() override;

    // Reads every stored message (in pages) and shows the newest.
    void LoadSysMsgs();
    // Shows a message, or an empty page for none.
    void ShowSysMsg(const TDB_SysMsg *AMessage);
    void OpenSysMsgItem(const TDB_SysMsg &AMessage);
    // A new message from the message box, at the top, selected and shown.
    void AddReceivedSysMsg(const TMsgBoxItem_System &AItem);
    // The read link: the page shows "已读", the database and the server are told.
    void SysMsgReaded(qint64 ASysMsgId);
    void RemoveSysMsg(TZone *AZone);
    void ClearSysMsgs();
    bool Loaded() const { return FLoaded; }
    qint64 CurrentSysMsgId() const { return FCurrent.SysMsgId; }
    // The messages top to bottom as the list shows them.
    QList<TDB_SysMsg> Rows() const;
    TZone *SelectedZone() const;

    TRyZoneView *zvItems = nullptr;
    TRyPanel *pnlContent = nullptr;
    TRyDcefWebBrowserBox *WebBrowserBox = nullptr;
    TRyPopupMenu *ppmItems = nullptr;
    QAction *miRemoveSysMsg = nullptr;
    QAction *miClearSysMsgs = nullptr;
    QAction *miLine = nullptr;
    QAction *miRefreshList = nullptr;

    // Asks the user a yes-or-no question; tests answer it themselves.
    static std::function<int(const QString &)> Confirm;

protected:
    void showEvent(QShowEvent *AEvent) override;
    void closeEvent(QCloseEvent *AEvent) override;
    void resizeEvent(QResizeEvent *AEvent) override;
    void ChangeSkinTheme() override;

private:
    void OnClient_ReceivedSysMsgExecute();
    void SelectZone(TZone *AZone);
    void DrawZone(QPainter &APainter, TZone *AZone, const QRect &ARect);
    void PopupAt(TZone *AZone);
    void PlaceControls();

    // Oldest first, as read; the rows show them newest first.
    std::vector<std::unique_ptr<TDB_SysMsg>> FSysMsgList;
    TZone *FCurrentPopupZone = nullptr;
    TDB_SysMsg FCurrent;
    QImage FZoneSelected;
    QImage FSysMsgItemBitmap;
    QTimer tmLoad;
    bool FLoaded = false;
    std::unique_ptr<TBindingEvent> FOnClient_ReceivedSysMsg;
};

// The open window, or none.
extern TfrmSysMsgMng *frmSysMsgMng;

void OpenSysMsgMngForm();
void CloseSysMsgMngForm();
void RegisterSysMsgMngForm(TDialogWizard &AWizard);
