// The main window's part in the desktop: the tray icon's clicks and menu, the message box's
// popup and first item, the global hot keys, the autostart entry, sleep and the session's
// end, and what closing the window means.
#include "shell/MainFrm.h"

#include "UI/Button.h"
#include "UI/MessageBox.h"
#include "UI/PopupMenu.h"
#include "UI/StartMenu.h"
#include "UI/SystemTray.h"
#include "core/Config.h"
#include "core/CurrentUser.h"
#include "core/ExceptionLogger.h"
#include "core/GlobalClient.h"
#include "core/LoginParams.h"
#include "core/OtherUser.h"
#include "dialogwizard/DialogWizard.h"
#include "messaging/MsgBox.h"
#include "platform/AutoStart.h"
#include "platform/CopyData.h"
#include "platform/Hotkeys.h"
#include "platform/PowerEvents.h"
#include "shell/LoginFrm.h"
#include "shell/MainDM.h"
#include "shell/PopupForm_StartMenuFrm.h"
#include "shell/ProgramStart.h"
#include "shell/QueryExitAppFrm.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QtEndian>

TMainFormRoutines MainFormRoutines;

namespace {

const TLogScope kLog("MainFrm", "TfrmMain");

template <typename F> void Guarded(const char *AMethod, F &&AStep)
{
    kLog.Guard(AMethod, std::forward<F>(AStep));
}

// The name of the autostart entry.
const QString kAutoStartName = QStringLiteral("tolva");

// A hot key's option: switch and key value (the flags 0x2000 Shift, 0x4000 Ctrl and 0x8000
// Alt over a virtual-key code).
struct THotKeyOption {
    TfrmMain::THotKeyId Id;
    bool (THotkeyOptions::*Enabled)() const;
    qint32 (THotkeyOptions::*KeyValue)() const;
    const char *Title;
};
constexpr THotKeyOption kHotKeyOptions[] = {
    {TfrmMain::FHotKeyID_ReadMsg, &THotkeyOptions::ReadMsg, &THotkeyOptions::ReadMsg_KeyValue,
     QT_TRANSLATE_NOOP("TfrmMain", "提取消息")},
    {TfrmMain::FHotKeyID_OpenMsgBox, &THotkeyOptions::OpenMsgBox,
     &THotkeyOptions::OpenMsgBox_KeyValue, QT_TRANSLATE_NOOP("TfrmMain", "打开消息盒子")},
    {TfrmMain::FHotKeyID_CutScreen, &THotkeyOptions::ScreenCapture,
     &THotkeyOptions::ScreenCapture_KeyValue, QT_TRANSLATE_NOOP("TfrmMain", "屏幕截图")},
};

// The key an option asks for, or 0 while it is off or has no key.
qint32 WantedKey(const THotkeyOptions &AOptions, const THotKeyOption &AOption)
{
    const qint32 value = (AOptions.*AOption.KeyValue)();
    return (AOptions.*AOption.Enabled)() && (value & 0xFF) != 0 ? value & 0xFFFF : 0;
}

constexpr qint32 kShortCutShift = 0x2000, kShortCutCtrl = 0x4000, kShortCutAlt = 0x8000;

quint32 HotkeyModifiers(qint32 AKeyValue)
{
    quint32 modifiers = 0;
    if (AKeyValue & kShortCutShift)
        modifiers |= THotkeys::hkShift;
    if (AKeyValue & kShortCutCtrl)
        modifiers |= THotkeys::hkControl;
    if (AKeyValue & kShortCutAlt)
        modifiers |= THotkeys::hkAlt;
    return modifiers;
}

// A key value as the user reads it: "Ctrl+Alt+Z".
QString KeyValueText(qint32 AKeyValue)
{
    QStringList parts;
    if (AKeyValue & kShortCutCtrl)
        parts << QStringLiteral("Ctrl");
    if (AKeyValue & kShortCutShift)
        parts << QStringLiteral("Shift");
    if (AKeyValue & kShortCutAlt)
        parts << QStringLiteral("Alt");
    const int key = AKeyValue & 0xFF;
    if ((key >= 0x30 && key <= 0x39) || (key >= 0x41 && key <= 0x5A))
        parts << QString(QChar(key));
    else if (key >= 0x70 && key <= 0x87)
        parts << QStringLiteral("F%1").arg(key - 0x70 + 1);
    else
        parts << QStringLiteral("0x%1").arg(key, 2, 16, QLatin1Char('0'));
    return parts.join(u'+');
}

THotkeyOptions *HotkeyOptions()
{
    TConfigManager *config = GlobalClient ? GlobalClient->Config() : nullptr;
    return config ? config->HotkeyOptions() : nullptr;
}

TCurrentUser *Me()
{
    return GlobalClient ? GlobalClient->CurrentUser() : nullptr;
}

// What the first pending item opens, copied out of the message box.
struct TPendingItem {
    TMsgBoxItemType Kind = mbitSystem;
    qint32 UserId = 0;
    qint32 TeamId = 0;
    QString Content;
    bool Agree = false;
};

bool FirstPendingItem(TPendingItem &AItem)
{
    TMsgBoxManager *box = GlobalClient ? GlobalClient->MsgBoxManager() : nullptr;
    if (!box)
        return false;
    const auto lock = box->Guard();
    if (box->Items().empty())
        return false;
    const TMsgBoxItem *item = box->Items().front().get();
    AItem.Kind = item->FItemType;
    switch (item->FItemType) {
    case mbitChatMsg:
        AItem.UserId = static_cast<const TMsgBoxItem_ChatMsg *>(item)->FSender_UserId;
        break;
    case mbitGroupChatMsg:
        AItem.TeamId = static_cast<const TMsgBoxItem_GroupChatMsg *>(item)->FGroupId;
        break;
    case mbitRoomChatMsg:
        AItem.TeamId = static_cast<const TMsgBoxItem_RoomChatMsg *>(item)->FRoomId;
        break;
    case mbitJoinRequest: {
        const auto *request = static_cast<const TMsgBoxItem_JoinRequest *>(item);
        AItem.UserId = request->FSender;
        AItem.Content = request->FContent;
        break;
    }
    case mbitJoinResponse: {
        const auto *response = static_cast<const TMsgBoxItem_JoinResponse *>(item);
        AItem.UserId = response->FSender;
        AItem.Content = response->FContent;
        AItem.Agree = response->FAgree;
        break;
    }
    case mbitJoinGroupRequest: {
        const auto *request = static_cast<const TMsgBoxItem_JoinGroupRequest *>(item);
        AItem.TeamId = request->FGroupId;
        AItem.UserId = request->FSender;
        AItem.Content = request->FContent;
        break;
    }
    case mbitJoinGroupResponse: {
        const auto *response = static_cast<const TMsgBoxItem_JoinGroupResponse *>(item);
        AItem.TeamId = response->FGroupId;
        AItem.UserId = response->FSender;
        AItem.Content = response->FContent;
        AItem.Agree = response->FAgree;
        break;
    }
    case mbitJoinRoomRequest: {
        const auto *request = static_cast<const TMsgBoxItem_JoinRoomRequest *>(item);
        AItem.TeamId = request->FRoomId;
        AItem.UserId = request->FSender;
        AItem.Content = request->FContent;
        break;
    }
    case mbitJoinRoomResponse: {
        const auto *response = static_cast<const TMsgBoxItem_JoinRoomResponse *>(item);
        AItem.TeamId = response->FRoomId;
        AItem.UserId = response->FSender;
        AItem.Content = response->FContent;
        AItem.Agree = response->FAgree;
        break;
    }
    case mbitSystem:
        break;
    }
    return true;
}

// Tells of every mouse press of the application, before its receiver sees it.
class TPressWatch : public QObject {
public:
    TPressWatch(QObject *AParent, std::function<void(QObject *)> AOnPress)
        : QObject(AParent), FOnPress(std::move(AOnPress))
    {
    }

protected:
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override
    {
        if (AEvent->type() == QEvent::MouseButtonPress)
            FOnPress(AWatched);
        return false;
    }

private:
    std::function<void(QObject *)> FOnPress;
};

} // namespace

// ---- Creation ---------------------------------------------------------------------------

void TfrmMain::InitDesktop()
{
    FHotkeys = NewHotkeys();
    FHotkeys->SetOnPressed([this](int AId) { Guarded("WMHotKey", [&] { WMHotKey(AId); }); });
    ppmStartMenu = CreateStartMenu(this);
    StartMenu->installEventFilter(this);
    FStartMenuPressWatch = new TPressWatch(this, [this](QObject *AReceiver) {
        if (AReceiver == StartMenu && ppmStartMenu->PopupForm())
            FPressOnStartMenuWhileOpen = true;
    });
    connect(StartMenu, &TRyStartMenu::Clicked, this,
            [this] { Guarded("StartMenuClick", [&] { StartMenuClick(); }); });
    FCopyData = std::make_unique<TCopyDataChannel>([this](const QByteArray &ARequest) {
        QByteArray answer;
        Guarded("WMCOPYDATA", [&] { answer = WMCOPYDATA(ARequest); });
        return answer;
    });
    FPowerEvents = new TPowerEvents(this);
    FPowerEvents->OnSuspend = [this] { Guarded("WMPowerBroadcast", [&] { WMPowerSuspend(); }); };
    FPowerEvents->OnResume = [this] { Guarded("WMPowerBroadcast", [&] { WMPowerResume(); }); };
    // The end of the desktop session ends the program as the exit action does.
    connect(qApp, &QGuiApplication::commitDataRequest, this,
            [this] { Guarded("WMQueryEndSession", [&] { WMQueryEndSession(); }); });
}

// ---- Start menu -------------------------------------------------------------------------

void TfrmMain::StartMenuClick()
{
    const bool pressClosedIt = FStartMenuClosedByPress;
    FStartMenuClosedByPress = false;
    if (TRyPopupMenuForm *open = ppmStartMenu->PopupForm()) {
        FreePopupForm(open);
        return;
    }
    if (pressClosedIt)
        return;
    // Its left edge at the button's, its bottom at the button's bottom.
    const int total = TfrmPopupForm_StartMenu::GetTotalHeight(ppmStartMenu->Items());
    ppmStartMenu->PopupEx(StartMenu->mapToGlobal(QPoint(0, StartMenu->height() - total)), false);
    TRyPopupMenuForm *form = ppmStartMenu->PopupForm();
    if (!form)
        return;
    StartMenu->SetHoldActive(true);
    // Installed last, the watch sees presses before the popup manager closes the menu.
    qApp->installEventFilter(FStartMenuPressWatch);
    connect(form, &TRyBasePopupForm::PopupClosed, this, [this] {
        qApp->removeEventFilter(FStartMenuPressWatch);
        StartMenu->SetHoldActive(false);
    });
}

// ---- Tray icon --------------------------------------------------------------------------

void TfrmMain::TrayIconDblClick()
{
    if (tmFlashTrayIcon->isActive())
        OpenOneMsgBoxItem();
    else if (FHasLoggedin)
        ShowMainForm();
    else
        OpenLoginForm(0, 0, 0, 0, false);
}

void TfrmMain::TrayIconMouseUp(const QPoint &AGlobal)
{
    if (!dmMain || !dmMain->ppmTrayIcon)
        return;
    const TConfigManager *config = GlobalClient ? GlobalClient->Config() : nullptr;
    const bool soundOn = config && config->SoundOptions() && config->SoundOptions()->Enable();
    dmMain->acClosingVolume->setChecked(!soundOn);
    for (QAction *item :
         {dmMain->miOnline, dmMain->miLeave, dmMain->miBusy, dmMain->miQuiet, dmMain->miHide,
          dmMain->miOffline, dmMain->miTrayIcon_Line1, dmMain->miClosingVolume, dmMain->miLogout})
        item->setVisible(FHasLoggedin);
    dmMain->ppmTrayIcon->PopupEx(AGlobal, true);
}

// ---- Message box ------------------------------------------------------------------------

void TfrmMain::OpenMsgBoxPopupForm()
{
    delete FMsgBoxPopupForm;
    if (!MainFormRoutines.CreateMsgBoxPopupForm) {
        kLog.LogText(QStringLiteral("no window: the message-box popup"), "OpenMsgBoxPopupForm");
        return;
    }
    QWidget *popup = MainFormRoutines.CreateMsgBoxPopupForm(this);
    if (!popup)
        return;
    FMsgBoxPopupForm = popup;
    const QPoint bottomLeft = btnMsgBox->mapToGlobal(QPoint(0, btnMsgBox->height()));
    int left = bottomLeft.x();
    const QScreen *screen = QGuiApplication::screenAt(bottomLeft);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (screen && left + popup->width() > screen->geometry().right() + 1)
        left = bottomLeft.x() + btnMsgBox->width() - popup->width();
    popup->move(left, bottomLeft.y());
    popup->show();
}

void TfrmMain::OpenOneMsgBoxItem()
{
    TPendingItem item;
    if (!DialogWizard || !FirstPendingItem(item))
        return;
    TDialogWizard &wizard = *DialogWizard;
    switch (item.Kind) {
    case mbitChatMsg:
        if (Me() && item.UserId == Me()->UserId())
            wizard.OpenMyDeviceForm();
        else
            wizard.OpenChatForm(item.UserId, false);
        break;
    case mbitGroupChatMsg:
        wizard.OpenGroupChatForm(item.TeamId);
        break;
    case mbitRoomChatMsg:
        wizard.OpenRoomChatForm(item.TeamId);
        break;
    case mbitJoinRequest:
        wizard.OpenJoinRequestForm(item.UserId, item.Content);
        break;
    case mbitJoinResponse:
        wizard.OpenJoinResponseForm(item.UserId, item.Content, item.Agree);
        break;
    case mbitJoinGroupRequest:
        wizard.OpenJoinGroupRequestForm(item.TeamId, item.UserId, item.Content);
        break;
    case mbitJoinGroupResponse:
        wizard.OpenJoinGroupResponseForm(item.TeamId, item.UserId, item.Content, item.Agree);
        break;
    case mbitJoinRoomRequest:
        wizard.OpenJoinRoomRequestForm(item.TeamId, item.UserId, item.Content);
        break;
    case mbitJoinRoomResponse:
        wizard.OpenJoinRoomResponseForm(item.TeamId, item.UserId, item.Content, item.Agree);
        break;
    case mbitSystem:
        break;
    }
}

// ---- Global hot keys --------------------------------------------------------------------

void TfrmMain::TellDesktopNote(const QString &AText)
{
    kLog.LogText(AText, "TellDesktopNote");
    FDesktopNotes << AText;
    if (TrayIcon->isVisible() && SystemTrayAvailable() && QSystemTrayIcon::supportsMessages()) {
        TrayIcon->showMessage(windowTitle(), AText, QSystemTrayIcon::Warning);
        return;
    }
    // A desktop without a tray shows no tray message: a toast that waits for the person says
    // it instead.
    if (DialogWizard)
        DialogWizard->OpenHintForm(tr("热键"),
                                   DialogWizard->MakeHintFormHtml_State_Warning(
                                       tr("热键不能使用"), AText.toHtmlEscaped()),
                                   false, 0);
}

void TfrmMain::RegisterHotKey(THotKeyId AId)
{
    UnRegisterHotKey(AId);
    const THotkeyOptions *options = HotkeyOptions();
    if (!options)
        return;
    for (const THotKeyOption &option : kHotKeyOptions) {
        if (option.Id != AId)
            continue;
        const qint32 value = WantedKey(*options, option);
        if (value == 0)
            return;
        // One key for two actions: the one registered first keeps it, and this one is told
        // as what it is, not as another program's doing.
        for (const THotKeyOption &other : kHotKeyOptions) {
            if (other.Id == AId || WantedKey(*options, other) != value
                || !FHotkeys->IsRegistered(other.Id))
                continue;
            if (FRefusedHotKeys.value(AId, 0) != value) {
                FRefusedHotKeys.insert(AId, value);
                TellDesktopNote(tr("热键 %1 已用于“%2”，“%3”不能再用它，请在系统设置中更换。")
                                    .arg(KeyValueText(value), tr(other.Title), tr(option.Title)));
            }
            return;
        }
        const THotkeyResult result =
            FHotkeys->Register(AId, quint32(value & 0xFF), HotkeyModifiers(value));
        if (result == hkrRegistered) {
            FRefusedHotKeys.remove(AId);
        } else if (result == hkrUnavailable) {
            // Said once a run: the session will not change its mind.
            if (!FHotKeysUnavailableTold) {
                FHotKeysUnavailableTold = true;
                kLog.LogText(FHotkeys->UnavailableReason(), "RegisterHotKey");
                TellDesktopNote(tr("当前桌面环境不支持全局热键，已设置的热键不能使用。"));
            }
        } else if (FRefusedHotKeys.value(AId, 0) != value) {
            // Each refused key is told once, not at every sign-in.
            FRefusedHotKeys.insert(AId, value);
            TellDesktopNote(
                result == hkrTaken
                    ? tr("热键 %1 已被其他程序占用，请在系统设置中更换。").arg(KeyValueText(value))
                    : tr("热键 %1 在当前键盘上不可用，请在系统设置中更换。")
                          .arg(KeyValueText(value)));
        }
        return;
    }
}

void TfrmMain::UnRegisterHotKey(THotKeyId AId)
{
    FHotkeys->Unregister(AId);
}

void TfrmMain::WMHotKey(int AId)
{
    switch (AId) {
    case FHotKeyID_ReadMsg:
        OpenOneMsgBoxItem();
        break;
    case FHotKeyID_OpenMsgBox:
        if (isVisible())
            OpenMsgBoxPopupForm();
        break;
    case FHotKeyID_CutScreen:
        if (MainFormRoutines.ShowSnapScreen)
            MainFormRoutines.ShowSnapScreen();
        else
            kLog.LogText(QStringLiteral("no window: the screen snapshot"), "WMHotKey");
        break;
    default:
        break;
    }
}

// ---- Options of the desktop session -----------------------------------------------------

void TfrmMain::RegisterAutoRun()
{
    const TFileWrite written =
        RegisterAutoStart(kAutoStartName, windowTitle(), QCoreApplication::applicationFilePath());
    if (!written) {
        kLog.LogText(written.LogText(), "RegisterAutoRun");
        CheckWritten(written, tr("开机自动运行未能设置！"));
    }
}

void TfrmMain::UnRegisterAutoRun()
{
    if (!UnRegisterAutoStart(kAutoStartName))
        kLog.LogText(QStringLiteral("the autostart entry could not be removed: ")
                         + AutoStartFile(kAutoStartName),
                     "UnRegisterAutoRun");
}

void TfrmMain::ApplyOptions()
{
    TConfigManager *config = GlobalClient ? GlobalClient->Config() : nullptr;
    const TGeneralOptions *general = config ? config->GeneralOptions() : nullptr;
    if (!general)
        return;
    if (general->AutoRun())
        RegisterAutoRun();
    else
        UnRegisterAutoRun();
    if (general->TopMost())
        EnableTopMost();
    else
        DisableTopMost();
    if (general->AutoHideMainWnd())
        EnableAutoHide();
    else
        DisableAutoHide();
    // Every key is let go before any is taken again, so that two actions may swap keys.
    for (const THotKeyOption &option : kHotKeyOptions)
        UnRegisterHotKey(option.Id);
    for (const THotKeyOption &option : kHotKeyOptions)
        RegisterHotKey(option.Id);
}

// ---- Power and the session's end --------------------------------------------------------

void TfrmMain::WMPowerSuspend()
{
    if (TCurrentUser *me = Me(); me && GlobalClient->Logined())
        me->ChangeLoginStatus(lsOffline).Background();
}

void TfrmMain::WMPowerResume()
{
    if (!GlobalClient || GlobalClient->Logined() || GlobalClient->IsLoging())
        return;
    // Before any sign-in there is no account to sign in with: the login window stays.
    if (!GlobalClient->LoginParams() || GlobalClient->LoginParams()->LoginName().isEmpty())
        return;
    GlobalClient->Logout();
    GlobalClient->Login();
}

void TfrmMain::WMQueryEndSession()
{
    ExitApplication();
}

// ---- Closing ----------------------------------------------------------------------------

void TfrmMain::closeEvent(QCloseEvent *AEvent)
{
    // The window is never freed or closed by this: it hides, or the program ends.
    AEvent->ignore();
    Guarded("FormClose", [&] { FormClose(); });
}

void TfrmMain::FormClose()
{
    const TConfigManager *config = GlobalClient ? GlobalClient->Config() : nullptr;
    const TGeneralOptions *general = config ? config->GeneralOptions() : nullptr;
    if (general && general->QueryWhenCloseMainWnd())
        ShowQueryExitAppForm();
    else if (general && general->ExitAppWhenCloseMainWnd())
        ExitApplication();
    else
        MinimizeMainForm();
}

void TfrmMain::MinimizeForm()
{
    MinimizeMainForm();
}

// ---- Requests of other programs --------------------------------------------------------

namespace {

// The answer to command 1: command, window, signed-in flag, user id, then the user name
// (51 UTF-16 units), the nickname (21) and the actual name (21), each at most one unit
// short of its field so that a zero ends it.
constexpr int kUserInfoSize = 202;

void PutText(QByteArray &ARecord, int AOffset, int AUnits, const QString &AText)
{
    const QString text = AText.left(AUnits - 1);
    for (qsizetype i = 0; i < text.size(); ++i)
        qToLittleEndian<quint16>(text.at(i).unicode(), ARecord.data() + AOffset + 2 * i);
}

} // namespace

QByteArray TfrmMain::WMCOPYDATA(const QByteArray &ARequest)
{
    if (ARequest.size() < 4)
        return QByteArray();
    const qint32 command = qFromLittleEndian<qint32>(ARequest.constData());
    if (command == 1) {
        if (ARequest.size() < 8)
            return QByteArray();
        QByteArray record(kUserInfoSize, '\0');
        qToLittleEndian<qint32>(1, record.data());
        qToLittleEndian<quint32>(quint32(winId()), record.data() + 4);
        const TCurrentUser *me = GlobalClient && GlobalClient->Logined() ? Me() : nullptr;
        if (me) {
            qToLittleEndian<qint32>(-1, record.data() + 8);
            qToLittleEndian<qint32>(me->UserId(), record.data() + 12);
            PutText(record, 16, 51, me->UserName());
            PutText(record, 118, 21, me->NickName());
            PutText(record, 160, 21, me->ActualName());
        }
        return record;
    }
    if (command != 2)
        return QByteArray();
    // The user text: UTF-16 after the command, up to a zero, at most 51 units, never past
    // the request's end.
    QString user;
    for (qsizetype at = 4; at + 1 < ARequest.size() && user.size() < 51; at += 2) {
        const char16_t unit = qFromLittleEndian<quint16>(ARequest.constData() + at);
        if (unit == 0)
            break;
        user.append(QChar(unit));
    }
    user = user.trimmed();
    if (user.isEmpty() || !GlobalClient || !DialogWizard)
        return QByteArray();
    if (Me() && (user == QString::number(Me()->UserId()) || user == Me()->UserName())) {
        DialogWizard->OpenMyDeviceForm();
    } else if (TOtherUser *other = GlobalClient->FindOtherUser(user)) {
        const qint32 id = other->UserId();
        if (Me() && id == Me()->UserId())
            DialogWizard->OpenMyDeviceForm();
        else
            DialogWizard->OpenChatForm(id, false);
    } else {
        // The conversation opens once the server has told who it is.
        GlobalClient->DelayStartChatList().append(user);
        GlobalClient->GetUserInfo(user);
    }
    return QByteArray();
}

void ExitApplication()
{
    ClearLoginData(true);
    // Ends the event loop the program block runs; the windows are already hidden.
    QCoreApplication::exit(0);
}
