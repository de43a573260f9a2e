// The main window's side of the session: the subscriptions to the session's notices, the work
// after each sign-in, the reports of refused sign-ins, the reconnection after a lost
// connection, the forced sign-out, the mobile-device notes and the clearing at sign-out.
#include "shell/MainFrm.h"

#include "UI/Button.h"
#include "UI/Edit.h"
#include "UI/MessageBox.h"
#include "UI/PageControl.h"
#include "UI/PopupMenu.h"
#include "UI/SkinManager.h"
#include "core/BindingEvents.h"
#include "core/BitDocument.h"
#include "core/Common.h"
#include "core/Config.h"
#include "core/CurrentUser.h"
#include "core/DisplayText.h"
#include "core/ExceptionLogger.h"
#include "core/GlobalClient.h"
#include "core/Notices.h"
#include "core/OtherUser.h"
#include "dialogwizard/DialogWizard.h"
#include "directory/AddressList.h"
#include "directory/WebApps.h"
#include "listviews/ZVS_AddressList.h"
#include "listviews/ZVS_Contacts.h"
#include "listviews/ZVS_Departs.h"
#include "listviews/ZVS_Groups.h"
#include "listviews/ZVS_MyDeparts.h"
#include "listviews/ZVS_MyWebApps.h"
#include "listviews/ZVS_Recents.h"
#include "listviews/ZVS_Rooms.h"
#include "listviews/ZVS_WebApps.h"
#include "listviews/ZVS_WebVisitors.h"
#include "messaging/Chat.h"
#include "messaging/Database.h"
#include "messaging/MessagingNotices.h"
#include "messaging/MsgBox.h"
#include "peer/FileTransNotices.h"
#include "platform/DebugOutput.h"
#include "shell/AutoConnect.h"
#include "shell/LoginFrm.h"
#include "shell/MainDM.h"
#include "shell/MobileNotes.h"
#include "shell/uMessageBox.h"

#include <QAction>
#include <QFileInfo>
#include <QSystemTrayIcon>
#include <QTimer>

namespace {

const TLogScope kLog("MainFrm", "TfrmMain");

template <typename F> void Guarded(const char *AMethod, F &&AStep)
{
    kLog.Guard(AMethod, std::forward<F>(AStep));
}

QString Tr(const char *AText)
{
    return TfrmMain::tr(AText);
}

} // namespace

QString TfrmMain::SMSErrorText(int AValue)
{
    switch (AValue) {
    case 1:
        return Tr("未开启短信功能，请与系统管理员联系！");
    case 2:
        return Tr("您当前发送的短信已超过最大数量，请与系统管理员联系！");
    case 3:
        return Tr("您当前发送的短信已超过当日最大数量，请与系统管理员联系！");
    default:
        return QString();
    }
}

// ---- Subscriptions ----------------------------------------------------------------------

void TfrmMain::InstallBindingEvents()
{
    // Each handler catches its own failures: they go to the debugger output only.
    const auto keep = [this](std::unique_ptr<TBindingEvent> AEvent) {
        FBindingEvents.push_back(std::move(AEvent));
    };
    const auto byName = [this, &keep](const char *AName, const char *AHandler,
                                      void (TfrmMain::*AMethod)(TBindingEvent *)) {
        keep(std::make_unique<TBindingEvent>(
            QString::fromLatin1(AName), [this, AHandler, AMethod](TBindingEvent *ASender) {
                Guarded(AHandler, [&] { (this->*AMethod)(ASender); });
            }));
    };
    const auto plain = [this, &keep](const auto &ANotice, const char *AHandler,
                                     void (TfrmMain::*AMethod)()) {
        keep(ANotice.Subscribe([this, AHandler, AMethod](auto &&...) {
            Guarded(AHandler, [&] { (this->*AMethod)(); });
        }));
    };
    byName("Server:MobileLogin", "OnServer_MobileLoginExecute",
           &TfrmMain::OnServer_MobileLoginExecute);
    byName("Server:MobileLogout", "OnServer_MobileLogoutExecute",
           &TfrmMain::OnServer_MobileLogoutExecute);
    plain(Notices::OnLoging, "OnClient_LogingExecute", &TfrmMain::OnClient_LogingExecute);
    plain(Notices::OnConnectError, "OnClient_ConnectErrorExecute",
          &TfrmMain::OnClient_ConnectErrorExecute);
    plain(Notices::OnLoginTimeOut, "OnClient_LoginTimeOutExecute",
          &TfrmMain::OnClient_LoginTimeOutExecute);
    keep(Notices::OnLoginError.Subscribe([this](int ACode) {
        Guarded("OnClient_LoginErrorExecute", [&] { OnClient_LoginErrorExecute(ACode); });
    }));
    plain(Notices::OnLoginSuccess, "OnClient_LoginSuccessExecute",
          &TfrmMain::OnClient_LoginSuccessExecute);
    plain(Notices::OnMainCmdDisconnect, "OnClient_MainCmdDisconnectExecute",
          &TfrmMain::OnClient_MainCmdDisconnectExecute);
    plain(Notices::OnForceOffline, "OnClient_ForceOfflineExecute",
          &TfrmMain::OnClient_ForceOfflineExecute);
    plain(Notices::OnChangeUserInfo, "OnClient_ChangeUserInfoExecute",
          &TfrmMain::OnClient_ChangeUserInfoExecute);
    plain(Notices::OnChangeLoginStatus, "OnClient_ChangeLoginStatusExecute",
          &TfrmMain::OnClient_ChangeLoginStatusExecute);
    plain(Notices::OnChangeSignature, "OnClient_ChangeSignatureExecute",
          &TfrmMain::OnClient_ChangeSignatureExecute);
    plain(Notices::OnMsgBoxAfterChange, "OnClient_MsgBoxAfterChangeExecute",
          &TfrmMain::CheckMsgBoxNoReadedItems);
    keep(Notices::OnOtherUserFaceChanged.Subscribe([this](qint32 AUserId) {
        Guarded("OnClient_OtherUserFaceChangedExecute",
                [&] { OnClient_OtherUserFaceChangedExecute(AUserId); });
    }));
    keep(std::make_unique<TBindingEvent>(
        QStringLiteral("Client:OnConfigChanged"), [this](TBindingEvent *) {
            Guarded("OnClient_ConfigChangedExecute", [&] { ApplyOptions(); });
        }));
    plain(::OnDownloadWebAppImage, "OnClient_DownloadWebAppImageExecute",
          &TfrmMain::RefreshQuickLaunchIcons);
    plain(Notices::OnSysMsgRefresh, "OnClient_SysMsgRefreshExecute",
          &TfrmMain::OnClient_SysMsgRefreshExecute);
    keep(Notices::OnDelayStartChat.Subscribe([this](qint32 AUserId) {
        Guarded("OnClient_DelayStartChatExecute",
                [&] { OnClient_DelayStartChatExecute(AUserId); });
    }));
    plain(::OnClearWebApps, "OnClient_ClearWebAppsExecute", &TfrmMain::ClearQuickLaunchBars);
    plain(::OnGetWebApps, "OnClient_GetWebAppsExecute", &TfrmMain::FillQuickLaunchBars);
    keep(Notices::OnSMSError.Subscribe([this](int AValue) {
        Guarded("OnClient_SMSErrorExecute", [&] { OnClient_SMSErrorExecute(AValue); });
    }));
    // A received shake opens (or brings forward) the sender's window, which shakes.
    keep(Notices::OnReceivedShakeWindow.Subscribe([this](qint32 AUserId) {
        Guarded("OnClient_ReceivedShakeWindowExecute", [&] {
            if (DialogWizard)
                DialogWizard->OpenChatForm(AUserId, true);
        });
    }));
    // A received message that could not be written to disk: said in a toast that waits for
    // the user, since the message shows only once it can be stored. One full disk refuses
    // every message that comes meanwhile: they are counted in the one toast of the outage.
    keep(Notices::OnMessageStoreFailed.Subscribe([this] {
        Guarded("OnClient_MessageStoreFailedExecute", [&] {
            if (!DialogWizard)
                return;
            DialogWizard->OpenKeyedHintForm(
                QStringLiteral("message-store-failed"), Tr("消息未能保存"), [](int ACount) {
                    const QString held = ACount == 1
                                             ? Tr("收到的消息无法保存到本机，服务器仍为你保留。")
                                             : Tr("收到的 %1 条消息无法保存到本机，服务器仍为"
                                                  "你保留。")
                                                   .arg(ACount);
                    return DialogWizard->MakeHintFormHtml_State_Warning(
                        Tr("磁盘空间可能已满"), held + Tr("请释放磁盘空间，之后消息会重新接收！"));
                });
        });
    }));
    keep(Notices::OnLossMessage.Subscribe([this](TStoredMessage *AMessage) {
        Guarded("OnClient_LossMessageExecute", [&] { OnClient_LossMessageExecute(AMessage); });
    }));
    keep(Notices::OnFileInuse.Subscribe([this](const QString *AFile) {
        Guarded("OnClient_FileInuseExecute", [&] {
            if (AFile)
                RyMessageBox(tr("文件被其它程序占用：%1")
                                 .arg(DisplayText(QFileInfo(*AFile).fileName())),
                             mbtOK, mbiWarning);
        });
    }));
}

// ---- Handlers ---------------------------------------------------------------------------

void TfrmMain::OnServer_MobileLoginExecute(TBindingEvent *ASender)
{
    if (const auto *document = ASender->Param1As<TBitDocument>())
        HandleMobileNote(*document, true);
}

void TfrmMain::OnServer_MobileLogoutExecute(TBindingEvent *ASender)
{
    if (const auto *document = ASender->Param1As<TBitDocument>())
        HandleMobileNote(*document, false);
}

void TfrmMain::OnClient_LossMessageExecute(TStoredMessage *AMessage)
{
    // A sent message that did not arrive, while no window shows its conversation: the person
    // learns of it now, in one toast per conversation that counts its lost messages while it
    // is open; the conversation shows each with its resend link when opened.
    if (!AMessage || AMessage->MsgType == mtAutoWriteBack || !DialogWizard)
        return;
    const bool toOwnDevices = AMessage->UserId == GlobalClient->CurrentUser()->UserId();
    if (toOwnDevices ? Notices::OnQueryDeviceForm.Fire()
                     : Notices::OnQueryChatForm.Fire(AMessage->UserId))
        return;
    TOtherUser *peer = GlobalClient->FindOtherUser(QString::number(AMessage->UserId));
    const QString name =
        DisplayText(peer ? peer->GetShowTrueName(false) : QString::number(AMessage->UserId))
            .toHtmlEscaped();
    DialogWizard->OpenKeyedHintForm(
        QStringLiteral("lost-%1").arg(AMessage->UserId), Tr("消息未送达"), [&](int ACount) {
            const QString text =
                ACount == 1
                    ? Tr("发给&quot;%1&quot;的消息可能未送达，打开对话可以重发！").arg(name)
                    : Tr("发给&quot;%1&quot;的 %2 条消息可能未送达，打开对话可以重发！")
                          .arg(name)
                          .arg(ACount);
            return DialogWizard->MakeHintFormHtml_State_Warning(Tr("消息可能未送达"), text);
        });
}

void TfrmMain::OnClient_LogingExecute()
{
    StartFlashTrayIcon();
}

void TfrmMain::OpenLoginErrorForm(const QString &AText)
{
    // While the window signs in again by itself, failed attempts are no news to the user.
    if (tmAutoConnect->IsActive())
        return;
    if (DialogWizard)
        DialogWizard->OpenLoginErrorForm(AText);
}

void TfrmMain::OnClient_ConnectErrorExecute()
{
    StopFlashTrayIcon();
    ShowTrayStatusIcon(lsOffline);
    OpenLoginErrorForm(Tr("连接服务器失败，请重新登录。"));
}

void TfrmMain::OnClient_LoginTimeOutExecute()
{
    StopFlashTrayIcon();
    ShowTrayStatusIcon(lsOffline);
    OpenLoginErrorForm(Tr("登录超时！"));
}

void TfrmMain::OnClient_LoginErrorExecute(int ACode)
{
    StopFlashTrayIcon();
    ShowTrayStatusIcon(lsOffline);
    // A refusal that another attempt cannot change (the password changed elsewhere, the
    // account frozen) ends the signing in again by itself, and the person is told.
    if (::LoginRefusalIsFinal(ACode))
        tmAutoConnect->Stop();
    OpenLoginErrorForm(::LoginErrorText(ACode));
}

void TfrmMain::OnClient_LoginSuccessExecute()
{
    StopFlashTrayIcon();
    ShowTrayStatusIcon(lsOnline);
    InitWhenLoginSuccess();
    // The bell counts the notices the history holds unread, not only those that come now.
    OnClient_SysMsgRefreshExecute();
    // The reconnect timer stops itself on this notice.
    RepaintAll();
}

void TfrmMain::OnClient_MainCmdDisconnectExecute()
{
    if (FHasLoggedin) {
        UpdateBtnUser(lsOffline);
        StopFlashTrayIcon();
        ShowTrayStatusIcon(lsOffline);
        MakeTrayIconHint();
        tmAutoConnect->Start();
    }
    RepaintAll();
}

void TfrmMain::OnClient_ForceOfflineExecute()
{
    RepaintAll();
    if (dmMain && dmMain->acLogout)
        dmMain->acLogout->trigger();
    else
        ClearLoginData(false);
    if (DialogWizard && GlobalClient)
        DialogWizard->OpenLoginErrorForm(DisplayLines(GlobalClient->GetForceOfflineDescription()));
}

// Leaves signature editing without sending: the session has just told the new value.
static void CancelSignEdit(TfrmMain &AForm)
{
    AForm.edtSign->hide();
    AForm.btnSign->show();
}

void TfrmMain::OnClient_ChangeUserInfoExecute()
{
    const TCurrentUser *me = GlobalClient ? GlobalClient->CurrentUser() : nullptr;
    if (!me)
        return;
    btnUser->SetCaption(DisplayText(me->GetShowTrueName(false)));
    UpdateBtnUser(me->LoginStatus());
    ReziseBtnUser();
    btnSign->SetCaption(SignatureCaption(me->Signature()));
    FEditingSign = false;
    CancelSignEdit(*this);
    MakeTrayIconHint();
}

void TfrmMain::OnClient_ChangeLoginStatusExecute()
{
    UpdateImgBoxFace(true);
    const TCurrentUser *me = GlobalClient ? GlobalClient->CurrentUser() : nullptr;
    UpdateBtnUser(me ? me->LoginStatus() : lsOffline);
    MakeTrayIconHint();
    RepaintAll();
}

void TfrmMain::OnClient_ChangeSignatureExecute()
{
    const TCurrentUser *me = GlobalClient ? GlobalClient->CurrentUser() : nullptr;
    if (!me)
        return;
    btnSign->SetCaption(SignatureCaption(me->Signature()));
    FEditingSign = false;
    CancelSignEdit(*this);
}

void TfrmMain::OnClient_OtherUserFaceChangedExecute(qint32 AUserId)
{
    const TCurrentUser *me = GlobalClient ? GlobalClient->CurrentUser() : nullptr;
    if (me && me->UserId() == AUserId)
        UpdateImgBoxFace(false);
}

void TfrmMain::OnClient_SysMsgRefreshExecute()
{
    TDatabaseManager *database = GlobalClient ? GlobalClient->DatabaseManager() : nullptr;
    UpdateSysMsgButtonCaption(database ? database->GetUnReadSysMsgCount() : 0);
}

void TfrmMain::OnClient_DelayStartChatExecute(qint32 AUserId)
{
    if (DialogWizard)
        DialogWizard->OpenChatForm(AUserId, false);
}

void TfrmMain::OnClient_SMSErrorExecute(int AValue)
{
    const QString text = SMSErrorText(AValue);
    if (!text.isEmpty())
        RyMessageBox(text, mbtOK, mbiWarning);
}

void TfrmMain::RepaintAll()
{
    update();
    for (QWidget *child : findChildren<QWidget *>())
        child->update();
}

// ---- Sign-in ----------------------------------------------------------------------------

void TfrmMain::InitWhenLoginSuccess()
{
    const TCurrentUser *me = GlobalClient ? GlobalClient->CurrentUser() : nullptr;
    if (!me)
        return;
    Guarded("InitWhenLoginSuccess", [&] {
        RealignTopButtons();
        ChangeBaseTextColor();
        UpdateImgBoxFace(false);
        btnUser->SetCaption(DisplayText(me->GetShowTrueName(false)));
        UpdateBtnUser(me->LoginStatus());
        ReziseBtnUser();
        btnSign->SetCaption(SignatureCaption(me->Signature()));
    });
    // The lists refill themselves.
    Guarded("InitWhenLoginSuccess", [&] {
        if (gZVS_Departments)
            gZVS_Departments->InitWhenLoginSuccess();
        if (gZVS_MyDeparts)
            gZVS_MyDeparts->InitWhenLoginSuccess();
        if (gZVS_Contacts)
            gZVS_Contacts->InitWhenLoginSuccess();
        if (gZVS_AddressList)
            gZVS_AddressList->InitWhenLoginSuccess();
        if (gZVS_Groups)
            gZVS_Groups->InitWhenLoginSuccess();
        if (gZVS_Rooms)
            gZVS_Rooms->InitWhenLoginSuccess();
        if (gZVS_WebVisitors)
            gZVS_WebVisitors->InitWhenLoginSuccess();
        if (gZVS_WebApps)
            gZVS_WebApps->InitWhenLoginSuccess();
        if (gZVS_MyWebApps)
            gZVS_MyWebApps->InitWhenLoginSuccess();
        if (gZVS_RecentItems)
            gZVS_RecentItems->InitWhenLoginSuccess();
    });
    try {
        FillQuickLaunchBars();
    } catch (const std::exception &e) {
        OutputDebugString(QString::fromUtf8(e.what()));
    }
    Guarded("InitWhenLoginSuccess", [&] { ApplyOptions(); });
    Guarded("InitWhenLoginSuccess", [&] { CheckMsgBoxNoReadedItems(); });
    MessageBoxManager().StartAddNewMessageTimer();
    tmTrayHover->start();
    FHasLoggedin = true;
    if (dmMain && dmMain->ppmTrayIcon)
        dmMain->ppmTrayIcon->SetUseCustomColor(false);
    MakeTrayIconHint();
    tmDelayShowSomethingWhenLoginSuccess->start();
    // The organisation's tree and its visitors are for members of the organisation.
    const bool member = me->UserType() == 1;
    tbDepartments->SetTabVisible(member);
    tbWebVisitors->SetTabVisible(member);
    if (!pgctrlClient->ActivePage() || !pgctrlClient->ActivePage()->TabVisible())
        pgctrlClient->SetActivePage(tbContacts);
}

void TfrmMain::CheckMsgBoxNoReadedItems()
{
    TMsgBoxManager *box = GlobalClient ? GlobalClient->MsgBoxManager() : nullptr;
    qint32 sources = 0;
    const qint32 unread = box ? box->GetUnReadMsgBoxItemCount(true, sources) : 0;
    UpdateMsgBoxButtonCaption(sources);
    if (unread > 0)
        StartFlashTrayIcon();
}

void TfrmMain::tmDelayShowSomethingWhenLoginSuccessTimer()
{
    // The timer is one-shot: it has stopped whatever the steps below do.
    if (!GlobalClient || !GlobalClient->CurrentUser())
        return;
    const TCurrentUser *me = GlobalClient->CurrentUser();
    Guarded("tmDelayShowSomethingWhenLoginSuccessTimer", [&] {
        QStringList &pending = GlobalClient->DelayStartChatList();
        const QStringList entries = pending;
        pending.clear();
        for (const QString &entry : entries) {
            TOtherUser *user = GlobalClient->FindOtherUser(entry);
            if (!user) {
                // Asked of the server; its answer opens the window through the notice.
                pending << entry;
                GlobalClient->GetUserInfo(entry);
            } else if (!DialogWizard) {
                continue;
            } else if (user->UserId() == me->UserId()) {
                DialogWizard->OpenMyDeviceForm();
            } else {
                DialogWizard->OpenChatForm(user->UserId(), false);
            }
        }
    });
    Guarded("ShowThisLoginInfo", [&] {
        const TConfigManager *config = GlobalClient->Config();
        const TGeneralOptions *general = config ? config->GeneralOptions() : nullptr;
        if (!general || !general->ShowLoginInfo() || !DialogWizard)
            return;
        const QString html = DialogWizard->MakeHintFormHtml_State_OK(
            Tr("你好！") + DisplayText(me->GetShowTrueName(false)).toHtmlEscaped(),
            Tr("当前是第&nbsp;") + QString::number(me->LoginTimes()) + Tr("&nbsp;次登录<br>")
                + Tr("上次登录时间:&nbsp;") + DateTimeToStdStr(me->LastLoginTime()));
        DialogWizard->OpenHintForm(Tr("登录成功"), html, true, 10);
    });
    Guarded("tmDelayShowSomethingWhenLoginSuccessTimer", [&] {
        ForEachWebApp([&](TWebAppItem *AApp) {
            if (AApp->Popup() > 0 && (AApp->ForUserId() == me->UserId() || AApp->ForUserId() == 0))
                OpenWebApp(AApp);
        });
    });
}

// ---- Sign-out ---------------------------------------------------------------------------

void TfrmMain::ClearMainForm(bool AProgramEnding)
{
    Guarded("ClearMainForm", [&] {
        // The hint forgets its entries; what is unread stays unread for the next sign-in.
        TMessageBoxManager &pending = MessageBoxManager();
        pending.StopAddNewMessageTimer();
        pending.Clear();
    });
    tmTrayHover->stop();
    FHasLoggedin = false;
    MakeTrayIconHint();
    UpdateBtnUser(lsOffline);
    StopFlashTrayIcon();
    ShowTrayStatusIcon(lsOffline);
    pgctrlClient->SetActivePageIndex(0);
    if (AProgramEnding)
        TrayIcon->hide();
}

void ClearLoginData(bool AProgramEnding)
{
    Guarded("ClearLoginData", [&] {
        if (DialogWizard)
            DialogWizard->CloseAboutForm();
        CloseLoginForm();
        if (DialogWizard)
            DialogWizard->CloseAllForms();
        HideMainForm();
        if (GlobalClient)
            GlobalClient->Logout();
        if (SkinManager)
            SkinManager->ChangeToDefaultTheme();
        if (frmMain)
            frmMain->ClearMainForm(AProgramEnding);
    });
}
