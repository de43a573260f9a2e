// The options dialog ("系统设置"): ten pages of the signed-in user's options chosen from a list
// on the left. Every control stands in one table of fields (page, control, setting,
// conversion) that loads the controls from the options and saves them back; OK and Apply save
// and announce the change, Cancel leaves the options as they were. The network page and the
// device dialog save their own changes at once. One window.
#pragma once

#include "dialogs/DialogShared.h"
#include "dialogs/GroupTitlePanel.h"

#include <array>
#include <vector>

class TConfigManager;
class TDialogWizard;
class TLocalUser;
class TNetworkList;
class TRyButton;
class TRyCheckBox;
class TRyComboBox;
class TRyEdit;
class TRyHotKey;
class TRyLinkLabel;
class TRyRadioButton;
class TRySpeedButton;
class TRyZoneView;
class TfrmConfig;
class TZone;

// One field of the dialog: its page, the option it edits, how the control and the option
// convert into each other, and whether the control's edits count as changes.
struct TConfigField {
    int Page = 0;
    QString Setting;
    bool ReportsChange = true;
    // The controls whose clicks or changes are the field's edits.
    std::function<QList<QWidget *>(TfrmConfig &)> Controls;
    std::function<void(TfrmConfig &, TConfigManager &)> Load;
    std::function<void(TfrmConfig &, TConfigManager &)> Save;
};

class TfrmConfig : public TDialogForm {
    Q_OBJECT

public:
    enum TPage {
        pgGeneral,
        pgHotKey,
        pgSound,
        pgLoginStatus,
        pgChatForm,
        pgMsgRelay,
        pgFileTrans,
        pgMultimidea,
        pgNetwork,
        pgSoftUpdate,
        PageCount
    };

    explicit TfrmConfig(QWidget *AParent = nullptr);
    ~TfrmConfig() override;

    // The page of a key ("general", "hotkey", ...; any case), the general page otherwise.
    static TPage PageOfKey(const QString &AKey);
    // The table: every field of every page, in the order they are loaded and saved.
    static const std::vector<TConfigField> &Fields();

    void SelectActivePage(TPage APage);
    TPage ActivePage() const;
    // Fills every control from the options; no change is reported meanwhile.
    void LoadData();
    // Writes every field back, saves the options and announces the change.
    // The fields taken into the options and written; false (the person told) when the file
    // was not written.
    bool SaveData();
    // The received-files folder exists, or is made; false (with a message) otherwise.
    bool CheckData();
    // Every number field holds a number of its range or nothing; false (with a message that
    // names the range, on the field's page) otherwise.
    bool CheckNumbers();
    void SetDataChanged(bool AChanged);
    bool DataChanged() const { return FDataChanged; }

    void btnOKClick();
    void btnApplyClick();
    // Asks for a quick reply and appends it.
    void btnAddQuickRelayTextClick();
    void btnRemoveQuickRelayTextClick();
    // The quick replies as the list shows them.
    QStringList QuickReplies() const;
    // The update check: the answer comes back to the window when the server has told.
    void lbl19Click();
    // The device labels follow the device dialog.
    void OnDeviceForm_DeviceChangedExecute();

    // The frame.
    TRyZoneView *zvItems = nullptr;
    TRyPageControl *pgctrlClient = nullptr;
    std::array<TRyTabSheet *, PageCount> Pages{};
    TRyButton *btnOK = nullptr;
    TRyButton *btnCancel = nullptr;
    TRyButton *btnApply = nullptr;

    // 常规选项
    TRyCheckBox *chkAutoRun = nullptr;
    TRyCheckBox *chkAutoLogin = nullptr;
    TRyCheckBox *chkShowLoginInfo = nullptr;
    TRyCheckBox *chkTopMost = nullptr;
    TRyCheckBox *chkAutoHideMainWnd = nullptr;
    TRyRadioButton *rbtnMinAppWhenCloseMainWnd = nullptr;
    TRyRadioButton *rbtnExitAppWhenCloseMainWnd = nullptr;
    TRyRadioButton *rbtnCloseSysMsgFrm = nullptr;
    TRyRadioButton *rbtnIgnoreSysMsgFrm = nullptr;

    // 热键设置: off button, on button and key of each hot key.
    struct THotKeyRow {
        TRyRadioButton *Off = nullptr;
        TRyRadioButton *On = nullptr;
        TRyHotKey *Key = nullptr;
    };
    std::array<THotKeyRow, 3> HotKeys{}; // 提取消息, 打开消息盒子, 屏幕截图
    // Shown while two switched-on actions share one key: only the first of them can have it.
    TRyLabel *lblHotKeyClash = nullptr;

    // 声音提示
    TRyCheckBox *chkSoundEnable = nullptr;
    struct TSoundRow {
        TRyCheckBox *Check = nullptr;
        TRyEdit *Edit = nullptr;
        TRySpeedButton *Browse = nullptr;
        TRySpeedButton *Play = nullptr;
    };
    std::array<TSoundRow, 6> Sounds{};
    // Below the rows, when a row's file is missing: that it will not play, and which rows.
    TRyLabel *lblSoundMissing = nullptr;
    TRyLabel *lblSoundMissingRows = nullptr;

    // 在线状态
    TRyCheckBox *chkAutoLoginStatus = nullptr;
    TRyEdit *edtNoneMouseTime = nullptr;
    TRyComboBox *cbNoneMouseLoginStatus = nullptr;
    TRyCheckBox *chkTurnToBusyWhenFullScreen = nullptr;

    // 聊天窗口
    TRyCheckBox *chkShowWritingStatus = nullptr;
    TRyCheckBox *chkEnableShakeWindow = nullptr;
    TRyRadioButton *rbtnCtrlEnter = nullptr;
    TRyRadioButton *rbtnEnter = nullptr;
    TRyCheckBox *chkShowCombineChatFrm = nullptr;
    TRyRadioButton *rbtnSmallFrm = nullptr;
    TRyRadioButton *rbtnMiddleFrm = nullptr;
    TRyRadioButton *rbtnLargeFrm = nullptr;

    // 消息回复
    TRyCheckBox *chkLeaveText = nullptr;
    TRyComboBox *cbLeaveText = nullptr;
    TRyCheckBox *chkBusyText = nullptr;
    TRyComboBox *cbBusyText = nullptr;
    TRyCheckBox *chkQuietText = nullptr;
    TRyComboBox *cbQuietText = nullptr;
    TRyZoneView *zvQuickRelayList = nullptr;
    TRySpeedButton *btnAddQuickRelayText = nullptr;
    TRySpeedButton *btnRemoveQuickRelayText = nullptr;

    // 文件传输
    TRyRadioButton *rbtnFileSaveLevel_High = nullptr;
    TRyRadioButton *rbtnFileSaveLevel_Medium = nullptr;
    TRyRadioButton *rbtnFileSaveLevel_Low = nullptr;
    TRyCheckBox *chkRenameExecuteFile = nullptr;
    TRyEdit *edtSavePath = nullptr;
    TRyButton *btnChangeSavePath = nullptr;
    TRyButton *btnOpenSavePath = nullptr;

    // 语音视频
    TRyLabel *lblAudioCapture = nullptr;
    TRyLabel *lblAudioRender = nullptr;
    TRyLabel *lblVideoCapture = nullptr;
    TRyButton *btnAudioDevice = nullptr;
    TRyButton *btnVideoDevice = nullptr;

    // 网络连接
    TRyZoneView *zvNetworkItems = nullptr;
    TRySpeedButton *btnAddNetwork = nullptr;
    TRySpeedButton *btnRemoveNetwork = nullptr;
    TNetworkList *NetworkList = nullptr;

    // 软件更新
    TRyLabel *lbl20 = nullptr;
    TRyLinkLabel *lbl19 = nullptr;
    TRyLinkLabel *lbl8 = nullptr;
    TRyLinkLabel *lbl3 = nullptr;

private:
    void InitControls();
    void BuildPageList();
    void BuildGeneralPage();
    void BuildHotKeyPage();
    void BuildSoundPage();
    void BuildLoginStatusPage();
    void BuildChatFormPage();
    void BuildMsgRelayPage();
    void BuildFileTransPage();
    void BuildMultimideaPage();
    void BuildNetworkPage();
    void BuildSoftUpdatePage();
    // The controls that follow a switch: hot-key fields, reply texts, idle-status controls.
    void UpdateEnables();
    // Ticking 下一次自动登录 asks to remember the password when it is not.
    void chkAutoLoginClick();
    TLocalUser *SignedInAccount() const;
    void UpdateHotKeyClash();
    // Tells which rows name a sound file that does not exist (nothing when all do).
    void UpdateSoundMissing();
    void ReportChanges(QWidget *AControl);
    void AddQuickReply(const QString &AText);
    void LoadDeviceLabels();
    void ShowUpdateAnswer(const QString &AServerVersion, const QString &AOwnVersion);
    // A heading of a page's section at ATop.
    TRyGroupTitlePanel *Heading(TPage APage, int ATop, const QString &ACaption);
    // A panel that holds one group of radio buttons (a click unchecks only its own group).
    TRyPanel *RadioGroup(TPage APage, const QRect &ABounds);

    bool FIsLoadingData = false;
    bool FDataChanged = false;
    bool FChecking = false;
    // The person agreed to remember the password for 下一次自动登录: done at the next save.
    bool FRememberPassword = false;
    std::vector<std::unique_ptr<TBindingEvent>> FBindings;
    QImage FZoneSelected;
};

// The addresses the update page's links open; the program's start sets them.
struct TConfigFormLinks {
    QString WebSite;
    QString UpdateLog;
    // The port of the server's version text.
    int UpdatePort = 6680;
};
TConfigFormLinks &ConfigFormLinks();

// The open window, or none.
extern TfrmConfig *frmConfig;
// Tells the user the update check's outcome, in the same words from the main menu and from
// the options dialog: it failed, a newer version exists, or this one is the latest.
void ShowUpdateCheckAnswer(bool AFailed, bool ANewer, const QString &AServerVersion,
                           const QString &AOwnVersion);

void OpenConfigForm(const QString &AActivePageName);
void CloseConfigForm();
void RegisterConfigForm(TDialogWizard &AWizard);
