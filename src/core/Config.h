// Every user setting of the client: ten option objects, the per-user ones stored in the
// user's Config.xml, the server entries in Network.xml and the audio and video devices in
// Multimedia.xml (both shared by every account of the computer).
#pragma once

#include "core/Common.h"
#include "core/FileWrite.h"
#include "core/NumberText.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

class QTimer;
class TBitDocument;
class TConfigManager;
class TGlobalClient;
class TXmlElement;

enum TContactSortType : std::uint8_t { cstUserId, cstShowName };
enum TGroupSortType : std::uint8_t { gstGroupName, gstGroupId };
enum TRoomSortType : std::uint8_t { rstRoomName, rstRoomId };
enum TSoftUpdateType : std::uint8_t { utNone, utAutoInstall, utAutoDownload, utQueryUpdate };
enum TUserRootType : std::uint8_t { ptInstallPath, ptMyDocuments, ptCustomUserRoot };
enum TSendMsgKey : std::uint8_t { skEnter, skCtrlEnter };
enum TDisPlayFrm : std::uint8_t { dpfSmall, dpfMiddle, dpfLarge };
enum TVideoQuality : std::uint8_t { vqLow, vqMedium, vqHigh };
enum TFileTransSafeLevel : std::uint8_t { slLow, slMedium, slHigh };

// How one stored setting is read from its element and written back.
struct TOptionSetting {
    QString Name;
    std::function<void(const TXmlElement &)> Read;
    std::function<void(TXmlElement &)> Write;
    // What an absent element does inside a present section; nothing when empty.
    std::function<void()> Absent;
};
using TOptionSettings = std::vector<TOptionSetting>;

// The server entry that stands when no network is configured. The program sets it at start;
// the sign-in falls back to it as well.
struct TDefaultNetwork {
    QString NetworkName = QStringLiteral("默认");
    QString Address = QStringLiteral("127.0.0.1");
    qint32 Port = 6681;
    qint32 LocalPort = 0;
};
TDefaultNetwork &DefaultNetwork();

// ---- Per-user option objects (Config.xml) --------------------------------------------------

class TGeneralOptions {
public:
    explicit TGeneralOptions(TConfigManager *AConfig);
    void SetDefaults();
    TOptionSettings Settings();

    bool AutoRun() const { return FAutoRun; }
    void SetAutoRun(bool v) { FAutoRun = v; }
    bool AutoLogin() const { return FAutoLogin; }
    void SetAutoLogin(bool v) { FAutoLogin = v; }
    bool ShowLoginInfo() const { return FShowLoginInfo; }
    void SetShowLoginInfo(bool v) { FShowLoginInfo = v; }
    bool TopMost() const { return FTopMost; }
    void SetTopMost(bool v) { FTopMost = v; }
    bool AutoHideMainWnd() const { return FAutoHideMainWnd; }
    void SetAutoHideMainWnd(bool v) { FAutoHideMainWnd = v; }
    bool QueryWhenCloseMainWnd() const { return FQueryWhenCloseMainWnd; }
    void SetQueryWhenCloseMainWnd(bool v) { FQueryWhenCloseMainWnd = v; }
    bool ExitAppWhenCloseMainWnd() const { return FExitAppWhenCloseMainWnd; }
    void SetExitAppWhenCloseMainWnd(bool v) { FExitAppWhenCloseMainWnd = v; }
    bool ZVS_Contacts_LargeShow() const { return FZVS_Contacts_LargeShow; }
    void SetZVS_Contacts_LargeShow(bool v) { FZVS_Contacts_LargeShow = v; }
    bool ZVS_Contacts_ShowUserId() const { return FZVS_Contacts_ShowUserId; }
    void SetZVS_Contacts_ShowUserId(bool v) { FZVS_Contacts_ShowUserId = v; }
    TContactSortType ZVS_Contacts_SortType() const { return FZVS_Contacts_SortType; }
    void SetZVS_Contacts_SortType(TContactSortType v) { FZVS_Contacts_SortType = v; }
    bool ZVS_Groups_LargeShow() const { return FZVS_Groups_LargeShow; }
    void SetZVS_Groups_LargeShow(bool v) { FZVS_Groups_LargeShow = v; }
    TGroupSortType ZVS_Groups_SortType() const { return FZVS_Groups_SortType; }
    void SetZVS_Groups_SortType(TGroupSortType v) { FZVS_Groups_SortType = v; }
    bool ZVS_Rooms_LargeShow() const { return FZVS_Rooms_LargeShow; }
    void SetZVS_Rooms_LargeShow(bool v) { FZVS_Rooms_LargeShow = v; }
    TRoomSortType ZVS_Rooms_SortType() const { return FZVS_Rooms_SortType; }
    void SetZVS_Rooms_SortType(TRoomSortType v) { FZVS_Rooms_SortType = v; }
    bool ZVS_WebApps_LargeShow() const { return FZVS_WebApps_LargeShow; }
    void SetZVS_WebApps_LargeShow(bool v) { FZVS_WebApps_LargeShow = v; }
    bool ZVS_WebApps_ShowAppURL() const { return FZVS_WebApps_ShowAppURL; }
    void SetZVS_WebApps_ShowAppURL(bool v) { FZVS_WebApps_ShowAppURL = v; }
    bool KeepFileTransHint() const { return FKeepFileTransHint; }
    void SetKeepFileTransHint(bool v) { FKeepFileTransHint = v; }
    bool AutoCloseSysMsgFrm() const { return FAutoCloseSysMsgFrm; }
    void SetAutoCloseSysMsgFrm(bool v) { FAutoCloseSysMsgFrm = v; }
    bool AutoIgnoreSysMsgFrm() const { return FAutoIgnoreSysMsgFrm; }
    void SetAutoIgnoreSysMsgFrm(bool v) { FAutoIgnoreSysMsgFrm = v; }

private:
    TConfigManager *FConfig;
    bool FAutoRun;
    bool FAutoLogin;
    bool FShowLoginInfo;
    bool FTopMost;
    bool FAutoHideMainWnd;
    bool FQueryWhenCloseMainWnd;
    bool FExitAppWhenCloseMainWnd;
    bool FZVS_Contacts_LargeShow;
    bool FZVS_Contacts_ShowUserId;
    TContactSortType FZVS_Contacts_SortType;
    bool FZVS_Groups_LargeShow;
    TGroupSortType FZVS_Groups_SortType;
    bool FZVS_Rooms_LargeShow;
    TRoomSortType FZVS_Rooms_SortType;
    bool FZVS_WebApps_LargeShow;
    bool FZVS_WebApps_ShowAppURL;
    bool FKeepFileTransHint;
    bool FAutoCloseSysMsgFrm;
    bool FAutoIgnoreSysMsgFrm;
};

// Three global hot keys: a switch and a key value (key and modifier bits) each.
class THotkeyOptions {
public:
    explicit THotkeyOptions(TConfigManager *AConfig);
    void SetDefaults();
    TOptionSettings Settings();

    bool ReadMsg() const { return FReadMsg; }
    void SetReadMsg(bool v) { FReadMsg = v; }
    qint32 ReadMsg_KeyValue() const { return FReadMsg_KeyValue; }
    void SetReadMsg_KeyValue(qint32 v) { FReadMsg_KeyValue = v; }
    bool OpenMsgBox() const { return FOpenMsgBox; }
    void SetOpenMsgBox(bool v) { FOpenMsgBox = v; }
    qint32 OpenMsgBox_KeyValue() const { return FOpenMsgBox_KeyValue; }
    void SetOpenMsgBox_KeyValue(qint32 v) { FOpenMsgBox_KeyValue = v; }
    bool ScreenCapture() const { return FScreenCapture; }
    void SetScreenCapture(bool v) { FScreenCapture = v; }
    qint32 ScreenCapture_KeyValue() const { return FScreenCapture_KeyValue; }
    void SetScreenCapture_KeyValue(qint32 v) { FScreenCapture_KeyValue = v; }

private:
    TConfigManager *FConfig;
    bool FReadMsg;
    qint32 FReadMsg_KeyValue;
    bool FOpenMsgBox;
    qint32 FOpenMsgBox_KeyValue;
    bool FScreenCapture;
    qint32 FScreenCapture_KeyValue;
};

// The notification sounds, and the queue that plays them: each sound is queued at most once
// between two ticks of a 500 ms timer, and a tick starts everything queued.
class TSoundOptions {
public:
    explicit TSoundOptions(TConfigManager *AConfig);
    ~TSoundOptions();
    TSoundOptions(const TSoundOptions &) = delete;
    TSoundOptions &operator=(const TSoundOptions &) = delete;
    void SetDefaults();
    TOptionSettings Settings();

    bool Enable() const { return FEnable; }
    void SetEnable(bool v) { FEnable = v; }
    const QString &Message() const { return FMessage; }
    void SetMessage(const QString &v) { FMessage = v; }
    const QString &GroupMessage() const { return FGroupMessage; }
    void SetGroupMessage(const QString &v) { FGroupMessage = v; }
    const QString &RoomMessage() const { return FRoomMessage; }
    void SetRoomMessage(const QString &v) { FRoomMessage = v; }
    const QString &WebVisitorMessage() const { return FWebVisitorMessage; }
    void SetWebVisitorMessage(const QString &v) { FWebVisitorMessage = v; }
    const QString &OtherUserLogin() const { return FOtherUserLogin; }
    void SetOtherUserLogin(const QString &v) { FOtherUserLogin = v; }
    const QString &Multimedia() const { return FMultimedia; }
    void SetMultimedia(const QString &v) { FMultimedia = v; }
    const QString &ShakeWindow() const { return FShakeWindow; }
    void SetShakeWindow(const QString &v) { FShakeWindow = v; }

    // Per-sound switches; not stored, so every run starts with them on.
    bool Enable_Message() const { return FEnable_Message; }
    void SetEnable_Message(bool v) { FEnable_Message = v; }
    bool Enable_GroupMessage() const { return FEnable_GroupMessage; }
    void SetEnable_GroupMessage(bool v) { FEnable_GroupMessage = v; }
    bool Enable_RoomMessage() const { return FEnable_RoomMessage; }
    void SetEnable_RoomMessage(bool v) { FEnable_RoomMessage = v; }
    bool Enable_WebVisitorMessage() const { return FEnable_WebVisitorMessage; }
    void SetEnable_WebVisitorMessage(bool v) { FEnable_WebVisitorMessage = v; }
    bool Enable_OtherUserLogin() const { return FEnable_OtherUserLogin; }
    void SetEnable_OtherUserLogin(bool v) { FEnable_OtherUserLogin = v; }
    bool Enable_Multimedia() const { return FEnable_Multimedia; }
    void SetEnable_Multimedia(bool v) { FEnable_Multimedia = v; }
    bool Enable_ShakeWindow() const { return FEnable_ShakeWindow; }
    void SetEnable_ShakeWindow(bool v) { FEnable_ShakeWindow = v; }

    void PlaySound_Message();
    void PlaySound_GroupMessage();
    void PlaySound_RoomMessage();
    void PlaySound_WebVisitorMessage();
    void PlaySound_OtherUserLogin();
    void PlaySound_Multimedia();
    void PlaySound_ShakeWindow();

    // The names queued since the last tick, in queue order.
    const QStringList &PlayList() const { return FPlayList; }
    // Starts every queued sound, in queue order, and empties the queue.
    void OnPlayTimer();
    // Whether a tick is due: only while sounds wait in the queue.
    bool PlayTimerActive() const;
    // Plays one file; the platform's asynchronous player unless a test puts its own here.
    std::function<void(const QString &)> Player;

private:
    void Queue(bool AEnabled, const char *AName);

    TConfigManager *FConfig;
    bool FEnable;
    QString FMessage;
    QString FGroupMessage;
    QString FRoomMessage;
    QString FWebVisitorMessage;
    QString FOtherUserLogin;
    QString FMultimedia;
    QString FShakeWindow;
    bool FEnable_Message = true;
    bool FEnable_GroupMessage = true;
    bool FEnable_RoomMessage = true;
    bool FEnable_WebVisitorMessage = true;
    bool FEnable_OtherUserLogin = true;
    bool FEnable_Multimedia = true;
    bool FEnable_ShakeWindow = true;
    std::unique_ptr<QTimer> FTimer;
    QStringList FPlayList;
};

// Where the user's own folders lie; stored and restored only (set by loading).
class TUserRootOptions {
public:
    explicit TUserRootOptions(TConfigManager *AConfig);
    void SetDefaults();
    TOptionSettings Settings();

    TUserRootType UserRootType() const { return FUserRootType; }
    const QString &CustomUserRoot() const { return FCustomUserRoot; }

private:
    TConfigManager *FConfig;
    TUserRootType FUserRootType;
    QString FCustomUserRoot;
};

class TSoftUpdateOptions {
public:
    explicit TSoftUpdateOptions(TConfigManager *AConfig);
    void SetDefaults();
    TOptionSettings Settings();

    TSoftUpdateType UpdateType() const { return FUpdateType; }
    void SetUpdateType(TSoftUpdateType v) { FUpdateType = v; }

private:
    TConfigManager *FConfig;
    TSoftUpdateType FUpdateType;
};

// The automatic status change while the user is idle or a full-screen program runs.
class TLoginStatusOptions {
public:
    explicit TLoginStatusOptions(TConfigManager *AConfig);
    void SetDefaults();
    TOptionSettings Settings();

    bool AutoLoginStatus() const { return FAutoLoginStatus; }
    void SetAutoLoginStatus(bool v) { FAutoLoginStatus = v; }
    // Idle minutes before the change: at least one, or the status would change while the
    // person works; a value outside the range is not taken, wherever it comes from.
    static constexpr TNumberRange NoneMouseTimeRange{1, 999};
    qint32 NoneMouseTime() const { return FNoneMouseTime; }
    void SetNoneMouseTime(qint32 v);
    TLoginStatus NoneMouseLoginStatus() const { return FNoneMouseLoginStatus; }
    void SetNoneMouseLoginStatus(TLoginStatus v) { FNoneMouseLoginStatus = v; }
    bool TurnToBusyWhenFullScreen() const { return FTurnToBusyWhenFullScreen; }
    void SetTurnToBusyWhenFullScreen(bool v) { FTurnToBusyWhenFullScreen = v; }

private:
    TConfigManager *FConfig;
    bool FAutoLoginStatus;
    qint32 FNoneMouseTime;
    TLoginStatus FNoneMouseLoginStatus;
    bool FTurnToBusyWhenFullScreen;
};

class TChatOptions {
public:
    explicit TChatOptions(TConfigManager *AConfig);
    void SetDefaults();
    TOptionSettings Settings();

    const QString &FontString() const { return FFontString; }
    void SetFontString(const QString &v) { FFontString = v; }
    bool ShowWritingStatus() const { return FShowWritingStatus; }
    void SetShowWritingStatus(bool v) { FShowWritingStatus = v; }
    bool EnableShakeWindow() const { return FEnableShakeWindow; }
    void SetEnableShakeWindow(bool v) { FEnableShakeWindow = v; }
    TSendMsgKey SendMsgKey() const { return FSendMsgKey; }
    void SetSendMsgKey(TSendMsgKey v) { FSendMsgKey = v; }
    bool HideWhenSnapScreen() const { return FHideWhenSnapScreen; }
    void SetHideWhenSnapScreen(bool v) { FHideWhenSnapScreen = v; }
    bool BusyRelay() const { return FBusyRelay; }
    void SetBusyRelay(bool v) { FBusyRelay = v; }
    const QString &BusyText() const { return FBusyText; }
    void SetBusyText(const QString &v) { FBusyText = v; }
    bool LeaveRelay() const { return FLeaveRelay; }
    void SetLeaveRelay(bool v) { FLeaveRelay = v; }
    const QString &LeaveText() const { return FLeaveText; }
    void SetLeaveText(const QString &v) { FLeaveText = v; }
    bool QuietRelay() const { return FQuietRelay; }
    void SetQuietRelay(bool v) { FQuietRelay = v; }
    const QString &QuietText() const { return FQuietText; }
    void SetQuietText(const QString &v) { FQuietText = v; }
    QStringList &QuickReplyList() { return FQuickReplyList; }
    bool ShowCombineChatFrm() const { return FShowCombineChatFrm; }
    void SetShowCombineChatFrm(bool v) { FShowCombineChatFrm = v; }
    qint32 DisplayFrmWidth() const { return FDisplayFrmWidth; }
    void SetDisplayFrmWidth(qint32 v) { FDisplayFrmWidth = v; }
    qint32 DisplayFrmHeight() const { return FDisplayFrmHeight; }
    void SetDisplayFrmHeight(qint32 v) { FDisplayFrmHeight = v; }
    TDisPlayFrm DisplayFrmStyle() const { return FDisplayFrmStyle; }
    void SetDisplayFrmStyle(TDisPlayFrm v) { FDisplayFrmStyle = v; }

    // The interface font the default message font is made from; the skins set it at start.
    static QString &InterfaceFontName();

private:
    TConfigManager *FConfig;
    QString FFontString;
    bool FShowWritingStatus;
    bool FEnableShakeWindow;
    TSendMsgKey FSendMsgKey;
    bool FHideWhenSnapScreen;
    bool FBusyRelay;
    QString FBusyText;
    bool FLeaveRelay;
    QString FLeaveText;
    bool FQuietRelay;
    QString FQuietText;
    QStringList FQuickReplyList;
    bool FShowCombineChatFrm;
    qint32 FDisplayFrmWidth;
    qint32 FDisplayFrmHeight;
    TDisPlayFrm FDisplayFrmStyle;
};

class TFileTransOptions {
public:
    explicit TFileTransOptions(TConfigManager *AConfig);
    void SetDefaults();
    TOptionSettings Settings();

    const QString &SavePath() const { return FSavePath; }
    // Keeps the absolute folder the text stands for (AbsoluteFolder), ending in a separator.
    void SetSavePath(const QString &AValue);
    // Takes the folder as it is (the sign-in default has no trailing separator).
    void AssignSavePath(const QString &AValue) { FSavePath = AValue; }
    TFileTransSafeLevel SafeLevel() const { return FSafeLevel; }
    void SetSafeLevel(TFileTransSafeLevel v) { FSafeLevel = v; }
    bool RenameExecuteFile() const { return FRenameExecuteFile; }
    void SetRenameExecuteFile(bool v) { FRenameExecuteFile = v; }

private:
    TConfigManager *FConfig;
    QString FSavePath;
    TFileTransSafeLevel FSafeLevel;
    bool FRenameExecuteFile;
};

// ---- Application-wide option objects (Network.xml, Multimedia.xml) ------------------------

// One server entry.
class TNetworkItem {
public:
    // The ports an entry can name.
    static constexpr TNumberRange PortRange{1, 65535};

    TNetworkItem() = default;

    const QString &NetworkName() const { return FNetworkName; }
    void SetNetworkName(const QString &v) { FNetworkName = v; }
    const QString &Address() const { return FAddress; }
    void SetAddress(const QString &v) { FAddress = v.trimmed(); }
    qint32 Port() const { return FPort; }
    void SetPort(qint32 v) { FPort = v; }
    qint32 LocalPort() const { return FLocalPort; }
    void SetLocalPort(qint32 v) { FLocalPort = v; }
    qint32 ProxyType() const { return FProxyType; }
    void SetProxyType(qint32 v) { FProxyType = v; }
    const QString &ProxyAddress() const { return FProxyAddress; }
    void SetProxyAddress(const QString &v) { FProxyAddress = v; }
    qint32 ProxyPort() const { return FProxyPort; }
    void SetProxyPort(qint32 v) { FProxyPort = v; }
    const QString &Username() const { return FUsername; }
    void SetUsername(const QString &v) { FUsername = v; }
    // The proxy password; never logged.
    const QString &Password() const { return FPassword; }
    void SetPassword(const QString &v) { FPassword = v; }
    const QString &Domain() const { return FDomain; }
    void SetDomain(const QString &v) { FDomain = v; }
    // Milliseconds of the last successful measurement, -1 before one.
    qint32 NetworkDelay() const { return FNetworkDelay; }

    // Copies every stored field (not the measured delay).
    void AssignFrom(const TNetworkItem &ASource);
    // Whether both hold the same stored fields: an entry is known by what it holds, since the
    // file gives its entries no name of their own.
    bool SameEntry(const TNetworkItem &AOther) const;
    // Measures the latency: how long a connection to the entry's own address and port takes
    // within ATimeOut. True when the entry answered; a failed measurement leaves the delay.
    bool TestConnection(std::chrono::milliseconds ATimeOut = std::chrono::milliseconds(2000));

private:
    QString FNetworkName;
    QString FAddress;
    qint32 FPort = 0;
    qint32 FLocalPort = 0;
    qint32 FProxyType = 0;
    QString FProxyAddress;
    qint32 FProxyPort = 0;
    QString FUsername;
    QString FPassword;
    QString FDomain;
    qint32 FNetworkDelay = -1;
};

class TNetworkOptions {
public:
    explicit TNetworkOptions(TConfigManager *AConfig);
    ~TNetworkOptions();

    int Count() const { return int(FItems.size()); }
    TNetworkItem *Items(int index) const { return FItems.at(size_t(index)).get(); }
    TNetworkItem *Add();
    void Delete(int index);
    void Clear();
    // The entry the session connects to; a copy, never one of the list's entries.
    TNetworkItem *CurrentItem() const { return FCurrentItem.get(); }

    void LoadData();
    // Writes what this list changed since it read or wrote the file onto the entries the file
    // holds now: every copy of the program on this home shares the file, and an entry another
    // copy added, changed or removed meanwhile stays as that copy left it. A write that failed
    // leaves the file as it was.
    TFileWrite SaveData();
    // Reads the file again when another copy of the program changed it since this list read
    // it, so that the list shows the entries the file holds.
    void Refresh();
    // Where an entry holding what AEntry holds stands now (SameEntry), -1 when none does: an
    // entry is looked for by what it is, never by a place that another list or another copy
    // of the program may have given to another entry meanwhile.
    int IndexOf(const TNetworkItem &AEntry) const;
    static QString FileName();

private:
    // The entries as this list would write them now, and the key each is known by.
    std::unique_ptr<TXmlElement> Written(std::vector<QString> *AKeys) const;
    void KeepAsStored();

    TConfigManager *FConfig;
    std::vector<std::unique_ptr<TNetworkItem>> FItems;
    // Beside each entry, what it held when this list read or wrote it (the key the file
    // knows it by); empty for an entry added since.
    std::vector<QString> FReadAs;
    std::unique_ptr<TNetworkItem> FCurrentItem;
    // The entries as this list read or wrote them last, and their keys.
    std::unique_ptr<TXmlElement> FStored;
    std::vector<QString> FStoredKeys;
    // The list holds the default entry only because the file held none.
    bool FStandIn = false;
    // The file as this list last read it, or wrote it holding just this list's entries.
    QByteArray FFileBytes;
};

class TMultimediaOptions {
public:
    explicit TMultimediaOptions(TConfigManager *AConfig);
    ~TMultimediaOptions();
    TMultimediaOptions(const TMultimediaOptions &) = delete;
    TMultimediaOptions &operator=(const TMultimediaOptions &) = delete;

    qint32 MicDeviceID() const { return FMicDeviceID; }
    void SetMicDeviceID(qint32 v) { FMicDeviceID = v; }
    const QString &MicDeviceName() const { return FMicDeviceName; }
    void SetMicDeviceName(const QString &v) { FMicDeviceName = v; }
    qint32 SpeakerDeviceID() const { return FSpeakerDeviceID; }
    void SetSpeakerDeviceID(qint32 v) { FSpeakerDeviceID = v; }
    const QString &SpeakerDeviceName() const { return FSpeakerDeviceName; }
    void SetSpeakerDeviceName(const QString &v) { FSpeakerDeviceName = v; }
    qint32 CameraDeviceID() const { return FCameraDeviceID; }
    void SetCameraDeviceID(qint32 v) { FCameraDeviceID = v; }
    const QString &CameraDeviceName() const { return FCameraDeviceName; }
    void SetCameraDeviceName(const QString &v) { FCameraDeviceName = v; }
    TVideoQuality VideoQuality() const { return FVideoQuality; }
    void SetVideoQuality(TVideoQuality v) { FVideoQuality = v; }
    const QString &PictureSavePath() const { return FPictureSavePath; }
    // Keeps the absolute folder the text stands for (AbsoluteFolder), ending in a separator.
    void SetPictureSavePath(const QString &AValue);
    // The device layer's back end: "synthetic", "multimedia", or empty for the automatic
    // choice (the machine's devices when it has any).
    const QString &DeviceBackEnd() const { return FDeviceBackEnd; }
    void SetDeviceBackEnd(const QString &v) { FDeviceBackEnd = v; }

    void LoadData();
    // Writes what these options changed since they read or wrote the file onto the settings
    // it holds now (every copy of the program on this home shares it).
    TFileWrite SaveData();
    static QString FileName();

private:
    // The settings as they would be written now.
    std::unique_ptr<TXmlElement> Written() const;

    TConfigManager *FConfig;
    // The settings as these options read or wrote them last.
    std::unique_ptr<TXmlElement> FStored;
    qint32 FMicDeviceID = 0;
    QString FMicDeviceName = QStringLiteral("默认设备");
    qint32 FSpeakerDeviceID = 0;
    QString FSpeakerDeviceName = QStringLiteral("默认设备");
    qint32 FCameraDeviceID = 0;
    QString FCameraDeviceName = QStringLiteral("默认设备");
    TVideoQuality FVideoQuality = vqMedium;
    QString FPictureSavePath;
    QString FDeviceBackEnd;
};

// ---- The manager -------------------------------------------------------------------------

class TConfigManager {
public:
    explicit TConfigManager(TGlobalClient *AClient);
    ~TConfigManager();
    TConfigManager(const TConfigManager &) = delete;
    TConfigManager &operator=(const TConfigManager &) = delete;

    TGlobalClient *Client() const { return FClient; }
    TGeneralOptions *GeneralOptions() const { return FGeneralOptions.get(); }
    THotkeyOptions *HotkeyOptions() const { return FHotkeyOptions.get(); }
    TSoundOptions *SoundOptions() const { return FSoundOptions.get(); }
    TUserRootOptions *UserRootOptions() const { return FUserRootOptions.get(); }
    TNetworkOptions *NetworkOptions() const { return FNetworkOptions.get(); }
    TSoftUpdateOptions *SoftUpdateOptions() const { return FSoftUpdateOptions.get(); }
    TLoginStatusOptions *LoginStatusOptions() const { return FLoginStatusOptions.get(); }
    TChatOptions *ChatOptions() const { return FChatOptions.get(); }
    TMultimediaOptions *MultimediaOptions() const { return FMultimediaOptions.get(); }
    TFileTransOptions *FileTransOptions() const { return FFileTransOptions.get(); }

    // Reloads Network.xml and Multimedia.xml, then the signed-in user's Config.xml over the
    // defaults: a setting the user's file lacks takes its default, never the value an earlier
    // user left.
    void LoadData();
    // Gives an empty download folder its sign-in default, the user's "Received Files".
    void InitWhenLoginSuccess(TBitDocument *ADoc);
    // Writes the three files and mirrors the auto-login choice into the remembered account.
    // Each is written whatever became of the others; the answer is the first that failed.
    // A file gets only what this copy of the program changed since it read or wrote it, so
    // that another copy's change to a setting this one left alone stays.
    TFileWrite SaveData();
    // The signed-in user's Config.xml; empty while no user root is known.
    QString UserConfigFileName() const;

private:
    struct Section {
        QString Name;
        std::function<TOptionSettings()> Settings;
    };
    std::vector<Section> Sections() const;
    void ResetUserOptions();
    // The user's options as Config.xml would hold them now.
    std::unique_ptr<TXmlElement> UserConfigWritten() const;

    TGlobalClient *FClient;
    std::unique_ptr<TGeneralOptions> FGeneralOptions;
    std::unique_ptr<THotkeyOptions> FHotkeyOptions;
    std::unique_ptr<TSoundOptions> FSoundOptions;
    std::unique_ptr<TUserRootOptions> FUserRootOptions;
    std::unique_ptr<TNetworkOptions> FNetworkOptions;
    std::unique_ptr<TSoftUpdateOptions> FSoftUpdateOptions;
    std::unique_ptr<TLoginStatusOptions> FLoginStatusOptions;
    std::unique_ptr<TChatOptions> FChatOptions;
    std::unique_ptr<TMultimediaOptions> FMultimediaOptions;
    std::unique_ptr<TFileTransOptions> FFileTransOptions;
    // The user's options as they were read from or written to Config.xml last.
    std::unique_ptr<TXmlElement> FUserConfigStored;
};
