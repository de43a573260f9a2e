// The main window: the signed-in user, the lookup bar, the pages of the roster lists and the
// tool buttons; it follows the session (sign-in, lost connection, reconnection, sign-out).
// The session's subscriptions live in MainFrmSession.cpp.
#pragma once

#include "UI/SkinForms.h"

#include <QHash>
#include <QIcon>
#include <QImage>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class QSystemTrayIcon;
class QTimer;
class TCopyDataChannel;
class THotkeys;
class TPowerEvents;
class TAutoConnect;
class TBindingEvent;
class TLayoutTable;
class TRyBitBtn;
class TRyEdit;
struct TStoredMessage;
class TRyImageBox;
class TRyPageControl;
class TRyPanel;
class TRyPopupMenu;
class TRyQuickLaunchBar;
class TRySpeedButton;
class TRyStartMenu;
class TRyTabSheet;
class TRyZoneView;
class TWebAppItem;
class TfrmPopupForm_LookupResult;
struct TLookupItem;

class TfrmMain : public TRyMainForm {
    Q_OBJECT

public:
    static constexpr int DefaultWidth = 300;
    static constexpr int DefaultHeight = 620;
    // The user button never grows wider than this.
    static constexpr int MaxBtnUserWidth = 228;

    TfrmMain();
    ~TfrmMain() override;

    // The lookup box's result popup while it shows (or is about to be freed).
    TfrmPopupForm_LookupResult *LookupPopup() const { return FPopupForm_LookupResult; }

    // The signed-in user.
    TRyImageBox *imgboxFace = nullptr;
    TRyBitBtn *btnUser = nullptr;
    TRyBitBtn *btnSign = nullptr;
    TRyEdit *edtSign = nullptr;
    TRyBitBtn *btnMsgBox = nullptr;
    TRyBitBtn *btnSysMsg = nullptr;
    TRyQuickLaunchBar *QuickLaunchBar_Top = nullptr;
    TRyQuickLaunchBar *QuickLaunchBar_Bottom = nullptr;
    TRyPanel *pnlLookupBar = nullptr;
    TRyEdit *edtLookupText = nullptr;

    // The roster pages; the actions find the list a menu was opened on through them.
    TRyPageControl *pgctrlClient = nullptr;
    TRyTabSheet *tbDepartments = nullptr;
    TRyTabSheet *tbContacts = nullptr;
    TRyTabSheet *tbGroups = nullptr;
    TRyTabSheet *tbWebVisitors = nullptr;
    TRyTabSheet *tbWebApps = nullptr;
    TRyTabSheet *tbRecentItems = nullptr;
    TRyZoneView *zvDepartments = nullptr;
    TRyZoneView *zvContacts = nullptr;
    TRyZoneView *zvGroups = nullptr;
    TRyZoneView *zvWebVisitors = nullptr;
    TRyZoneView *zvWebApps = nullptr;
    TRyZoneView *zvRecentItems = nullptr;

    // The bottom row.
    TRyStartMenu *StartMenu = nullptr;
    // The start menu's items; its form shows while the menu is open.
    TRyPopupMenu *ppmStartMenu = nullptr;
    TRySpeedButton *btnConfig = nullptr;
    TRySpeedButton *btnChangeSkin = nullptr;
    TRySpeedButton *btnMsgMng = nullptr;
    TRySpeedButton *btnFileMng = nullptr;
    TRySpeedButton *btnSMS = nullptr;
    TRyBitBtn *btnSearch = nullptr;

    QSystemTrayIcon *TrayIcon = nullptr;
    QTimer *tmFlashTrayIcon = nullptr;
    QTimer *tmDelayShowSomethingWhenLoginSuccess = nullptr;
    // While signed in: the mouse resting on the tray icon shows the pending sources beside it
    // (the tray tells no hover of its own). It polls the pointer only while the icon has a
    // place on the screen, and otherwise looks for that place now and then.
    QTimer *tmTrayHover = nullptr;
    static constexpr int TrayHoverInterval = 200;
    static constexpr int TrayPlaceInterval = 5000;
    // Signs in again after a lost connection; only a successful sign-in stops it.
    TAutoConnect *tmAutoConnect = nullptr;

    // A sign-in has completed and not been cleared.
    bool HasLoggedin() const { return FHasLoggedin; }
    bool HasFirstAlignControls() const { return FHasFirstAlignControls; }
    // Cleared by the sign-out action so the next show lays the window out again.
    void SetHasFirstAlignControls(bool AValue) { FHasFirstAlignControls = AValue; }

    // ---- Session (MainFrmSession.cpp)
    void InitWhenLoginSuccess();
    void ClearMainForm(bool AProgramEnding);
    void CheckMsgBoxNoReadedItems();
    // What the one-shot timer runs a second after each sign-in.
    void tmDelayShowSomethingWhenLoginSuccessTimer();
    // The SMS error texts; empty for values that show nothing.
    static QString SMSErrorText(int AValue);

    // ---- The user panel
    void UpdateBtnUser(int AStatus);
    // AStatusOnly: only the grey or coloured state changes; otherwise the face reloads.
    void UpdateImgBoxFace(bool AStatusOnly);
    void ReziseBtnUser();
    void ChangeBaseTextColor();
    void RealignTopButtons();
    void UpdateMsgBoxButtonCaption(int ACount);
    void UpdateSysMsgButtonCaption(int ACount);
    static QString GetLoginStatusString(int AStatus);
    // The signature button's text for a signature (the prompt when it is empty).
    static QString SignatureCaption(const QString &ASignature);
    // Leaves signature editing; sends the signature when it changed.
    void edtSignExit();

    // ---- The tray icon
    void MakeTrayIconHint();
    void ResetTrayIcon();
    // Starts (tag 0) or stops the tray flashing; stopping shows the status icon again.
    void StartFlashTrayIcon();
    void StopFlashTrayIcon();
    void tmFlashTrayIconTimer();
    void tmTrayHoverTimer();
    // The tray hint; the tray icon's tooltip where a tray exists.
    const QString &TrayIconHint() const { return FTrayIconHint; }
    // What the tray shows now: 0 to 5 a status icon (offline ... hidden), -1 another.
    int TrayIconStatus() const { return FTrayIconStatus; }
    // A click or double click on the tray icon: the pending item while it flashes, else the
    // main window when signed in, else the login window (no automatic sign-in).
    void TrayIconDblClick();
    // The tray menu, its session items shown only while signed in, at the screen point.
    void TrayIconMouseUp(const QPoint &AGlobal);

    // ---- The message box (MainFrmDesktop.cpp)
    // Opens the message-box popup under its button, replacing an open one.
    void OpenMsgBoxPopupForm();
    QWidget *MsgBoxPopupForm() const { return FMsgBoxPopupForm; }
    // Opens the window of the first pending item; nothing when none is pending.
    void OpenOneMsgBoxItem();

    // ---- Global hot keys (MainFrmDesktop.cpp)
    enum THotKeyId { FHotKeyID_ReadMsg = 1, FHotKeyID_OpenMsgBox, FHotKeyID_CutScreen };
    void RegisterHotKey_ReadMsg() { RegisterHotKey(FHotKeyID_ReadMsg); }
    void RegisterHotKey_OpenMsgBox() { RegisterHotKey(FHotKeyID_OpenMsgBox); }
    void RegisterHotKey_CutScreen() { RegisterHotKey(FHotKeyID_CutScreen); }
    void UnRegisterHotKey_ReadMsg() { UnRegisterHotKey(FHotKeyID_ReadMsg); }
    void UnRegisterHotKey_OpenMsgBox() { UnRegisterHotKey(FHotKeyID_OpenMsgBox); }
    void UnRegisterHotKey_CutScreen() { UnRegisterHotKey(FHotKeyID_CutScreen); }
    // Registers the key of the option of AId when the option is on (letting go of what the
    // id held before); a key the desktop refuses is told to the user once per key.
    void RegisterHotKey(THotKeyId AId);
    void UnRegisterHotKey(THotKeyId AId);
    // What a press of a registered key does.
    void WMHotKey(int AId);
    THotkeys &Hotkeys() const { return *FHotkeys; }
    // What the window told the user about the desktop (refused hot keys, none available),
    // oldest first.
    const QStringList &DesktopNotes() const { return FDesktopNotes; }

    // ---- Starting with the session, power and the session's end (MainFrmDesktop.cpp)
    void RegisterAutoRun();
    void UnRegisterAutoRun();
    // The machine goes to sleep: the user goes offline (which signs out).
    void WMPowerSuspend();
    // The machine woke: with nobody signed in and no sign-in running, a new sign-in starts.
    void WMPowerResume();
    // The desktop session ends: everything is cleared and the program ends.
    void WMQueryEndSession();
    // Closing the main window: the exit question, the end of the program, or the tray (the
    // task bar without one), as the general options say; the window itself always stays.
    void FormClose();

    // ---- Requests of other programs (MainFrmDesktop.cpp)
    // Command 1 answers who is signed in with the 202-byte record; command 2 opens the
    // conversation with a user (id or name). Other commands, and requests too short for
    // their fields, are ignored (an empty answer).
    QByteArray WMCOPYDATA(const QByteArray &ARequest);
    // Where other programs send them; its socket marks this running copy.
    const TCopyDataChannel &CopyDataChannel() const { return *FCopyData; }

    // The options of the window that belong to the desktop session (top-most, edge docking,
    // autorun, hot keys).
    void ApplyOptions();

protected:
    void DrawCustomTitle(QPainter &APainter, const QRect &ARect) override;
    void DoAlphaShow() override;
    void LoadResources() override;
    void ChangeSkinTheme() override;
    void ChangeSkinColor() override;
    void ChangeSkinBackGround() override;
    void ClickHelpBtn() override;
    void MinimizeForm() override;

    void showEvent(QShowEvent *AEvent) override;
    void resizeEvent(QResizeEvent *AEvent) override;
    void hideEvent(QHideEvent *AEvent) override;
    void changeEvent(QEvent *AEvent) override;
    void mousePressEvent(QMouseEvent *AEvent) override;
    void wheelEvent(QWheelEvent *AEvent) override;
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override;
    void closeEvent(QCloseEvent *AEvent) override;

private:
    void CreateControls();
    void CreatePages();
    void ConnectControls();
    void CreateTrayAndTimers();
    void InitControls();
    void FirstAlignControls();
    void LayoutBottomRow();
    void SetToolIcons(bool ALight);
    void btnUserCustomPaint(QPainter &APainter, const QRect &ARect);
    void pnlLookupBarCustomPaint(QPainter &APainter, const QRect &ARect);
    void btnSignMouseDown();
    void edtLookupTextClick();
    void edtLookupTextChange();
    void OnLookupResultPopupFormSelectItem(int AItemTag, const TLookupItem &AItem);
    void OnLookupResultPopupFormDestroy();
    // Opens the department and its parents in the department list and shows it selected.
    void LocateDepartmentZone(qint64 ADepartId);
    void LeaveSignEditAndFocusPages();
    void FillQuickLaunchBars();
    void ClearQuickLaunchBars();
    void RefreshQuickLaunchIcons();
    void OpenWebApp(void *AApp);
    // Runs AVisit on every web application under the manager's lock.
    void ForEachWebApp(const std::function<void(TWebAppItem *)> &AVisit);
    void SetCounterButton(TRyBitBtn *AButton, int ACount);
    void ShowTrayStatusIcon(int AStatus);
    // ---- MainFrmDesktop.cpp
    void InitDesktop();
    void TellDesktopNote(const QString &AText);
    void StartMenuClick();

    // ---- Session (MainFrmSession.cpp)
    void InstallBindingEvents();
    void OpenLoginErrorForm(const QString &AText);
    void OnServer_MobileLoginExecute(TBindingEvent *ASender);
    void OnServer_MobileLogoutExecute(TBindingEvent *ASender);
    void OnClient_LogingExecute();
    void OnClient_ConnectErrorExecute();
    void OnClient_LoginTimeOutExecute();
    void OnClient_LoginErrorExecute(int ACode);
    void OnClient_LoginSuccessExecute();
    void OnClient_MainCmdDisconnectExecute();
    void OnClient_ForceOfflineExecute();
    void OnClient_ChangeUserInfoExecute();
    void OnClient_ChangeLoginStatusExecute();
    void OnClient_ChangeSignatureExecute();
    void OnClient_OtherUserFaceChangedExecute(qint32 AUserId);
    void OnClient_SysMsgRefreshExecute();
    void OnClient_DelayStartChatExecute(qint32 AUserId);
    void OnClient_SMSErrorExecute(int AValue);
    void OnClient_LossMessageExecute(TStoredMessage *AMessage);
    void RepaintAll();

    TLayoutTable *FLayout = nullptr;
    bool FHasClearMemory = false;
    bool FHasFirstAlignControls = false;
    bool FHasLoggedin = false;
    QImage FTitle_Black;
    QImage FTitle_White;
    qint32 FTitleOffsetX = 0;
    qint32 FTitleOffsetY = 0;
    QImage FBtnUserArrow_Black;
    QImage FBtnUserArrow_White;
    QImage FLookupBar_Background;
    QImage FLookupBar_Button;
    // The tool buttons' icons for light backgrounds (deep) and dark ones (light), in the
    // order MsgBox, Config, ChangeSkin, MsgMng, SysMsgMng, FileMng, SMS, Search.
    std::vector<QImage> FIcon_Deep;
    std::vector<QImage> FIcon_Light;
    QString FTrayIconHint;
    int FTrayIconStatus = 0;
    int FFlashTag = 0;
    // The tray's two pictures as last made, each with what it was made from: a flash tick
    // swaps them instead of decoding the status icon and converting the blink picture again.
    QByteArray FTrayStatusIconSource;
    QIcon FTrayStatusIcon;
    qint64 FTrayBlinkIconSource = 0;
    QIcon FTrayBlinkIcon;
    bool FEditingSign = false;
    // The lookup result popup while it exists.
    TfrmPopupForm_LookupResult *FPopupForm_LookupResult = nullptr;
    std::unique_ptr<THotkeys> FHotkeys;
    TPowerEvents *FPowerEvents = nullptr;
    std::unique_ptr<TCopyDataChannel> FCopyData;
    // The key value last told as refused, per hot-key id.
    QHash<int, qint32> FRefusedHotKeys;
    bool FHotKeysUnavailableTold = false;
    QStringList FDesktopNotes;
    QPointer<QWidget> FMsgBoxPopupForm;
    // A press on the start button closes the open menu before the button sees it; that
    // press's click must not open the menu again. The watch sees the application's presses
    // first while the menu is open.
    QObject *FStartMenuPressWatch = nullptr;
    bool FPressOnStartMenuWhileOpen = false;
    bool FStartMenuClosedByPress = false;
    std::vector<std::unique_ptr<TBindingEvent>> FBindingEvents;
};

// The one main window of the process (none before the program start creates it).
extern TfrmMain *frmMain;

void ShowMainForm();
void HideMainForm();
// Puts the main window away without ending the program: hidden in the tray where the desktop
// shows one, else minimised to the task bar (where it gains a button first), so that it can
// always be brought back.
void MinimizeMainForm();
// The login window's hand-over after a sign-in: the main window takes its bounds and shows.
void HandOverToMainForm(const QRect &ALoginBounds);
// Closes every window, signs out and clears the main window; AProgramEnding also hides the
// tray icon.
void ClearLoginData(bool AProgramEnding);
// Ends the program: ClearLoginData for the end, then the event loop is told to end.
void ExitApplication();

// What the main window opens of other units, set by those units at program start; an empty
// routine means the unit is not part of the program yet.
struct TMainFormRoutines {
    // Makes the message-box popup, owned by AOwner, not yet shown.
    std::function<QWidget *(QWidget *AOwner)> CreateMsgBoxPopupForm;
    // The screen snapshot tool.
    std::function<void()> ShowSnapScreen;
};
extern TMainFormRoutines MainFormRoutines;
