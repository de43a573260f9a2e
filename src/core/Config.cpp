#include "core/Config.h"

#include "core/AppPaths.h"
#include "core/CurrentUser.h"
#include "core/Exception.h"
#include "core/ExceptionLogger.h"
#include "core/FolderRule.h"
#include "core/GlobalClient.h"
#include "core/LocalUsers.h"
#include "core/LoginParams.h"
#include "core/XmlFile.h"
#include "platform/TcpSocket.h"
#include "platform/TickCount.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTimer>

#include <algorithm>
#include <optional>

namespace {

const TLogScope ConfigLog{"Client.Config", "TConfigManager"};
const TLogScope MultimediaLog{"Client.Config", "TMultimediaOptions"};
const TLogScope NetworkLog{"Client.Config", "TNetworkOptions"};
const TLogScope SoundLog{"Client.Config", "TSoundOptions"};

// A settings file written, logged when the write failed.
TFileWrite Logged(const TLogScope &ALog, TFileWrite AWritten)
{
    if (!AWritten)
        ALog.LogText(AWritten.LogText(), "SaveData");
    return AWritten;
}

// ---- Reading values -----------------------------------------------------------------------

// A decimal integer of 32 bits: an optional sign and digits, nothing else (no blanks).
std::optional<qint32> ParseDecimal(QStringView text)
{
    if (text.isEmpty())
        return std::nullopt;
    qsizetype i = (text[0] == u'-' || text[0] == u'+') ? 1 : 0;
    if (i == text.size())
        return std::nullopt;
    for (qsizetype j = i; j < text.size(); ++j) {
        if (text[j] < u'0' || text[j] > u'9')
            return std::nullopt;
    }
    bool ok = false;
    const qint32 value = text.toInt(&ok, 10);
    return ok ? std::optional<qint32>(value) : std::nullopt;
}

// "True"/"False" in any letter case, or a number (0 is false).
std::optional<bool> ParseBool(QStringView text)
{
    if (text.compare(u"True", Qt::CaseInsensitive) == 0)
        return true;
    if (text.compare(u"False", Qt::CaseInsensitive) == 0)
        return false;
    if (const auto number = ParseDecimal(text))
        return *number != 0;
    return std::nullopt;
}

QString Trimmed(const TXmlElement &e)
{
    return e.Text().trimmed();
}

// ---- Bindings of settings to elements ---------------------------------------------------

TOptionSetting BoolSetting(const char *name, bool &field)
{
    return {QLatin1String(name),
            [&field](const TXmlElement &e) {
                if (const auto value = ParseBool(Trimmed(e)))
                    field = *value;
            },
            [&field, name](TXmlElement &s) { s.AddChild(QLatin1String(name), BoolToText(field)); },
            {}};
}

enum class IntRule {
    Trimmed,       // trimmed text; a text that is no integer keeps the current value
    Untrimmed,     // the text as it stands; no integer keeps the current value
    ZeroOnInvalid, // trimmed text; no integer gives 0
};

// A number that must lie in ARange: a text that is no integer, or one outside the range,
// keeps the current value.
TOptionSetting RangedIntSetting(const char *name, qint32 &field, TNumberRange range)
{
    return {QLatin1String(name),
            [&field, range](const TXmlElement &e) {
                const auto value = ParseDecimal(Trimmed(e));
                if (value && range.Contains(*value))
                    field = *value;
            },
            [&field, name](TXmlElement &s) {
                s.AddChild(QLatin1String(name), QString::number(field));
            },
            {}};
}

TOptionSetting IntSetting(const char *name, qint32 &field, IntRule rule)
{
    return {QLatin1String(name),
            [&field, rule](const TXmlElement &e) {
                const QString text = rule == IntRule::Untrimmed ? e.Text() : Trimmed(e);
                if (const auto value = ParseDecimal(text))
                    field = *value;
                else if (rule == IntRule::ZeroOnInvalid)
                    field = 0;
            },
            [&field, name](TXmlElement &s) {
                s.AddChild(QLatin1String(name), QString::number(field));
            },
            {}};
}

// An enumeration stored by its ordinal. A text that is no integer, or a number that names no
// member, keeps the current value.
template <typename E>
TOptionSetting OrdinalSetting(const char *name, E &field, int memberCount, IntRule rule)
{
    return {QLatin1String(name),
            [&field, memberCount, rule](const TXmlElement &e) {
                const QString text = rule == IntRule::Untrimmed ? e.Text() : Trimmed(e);
                const auto value = ParseDecimal(text);
                if (value && *value >= 0 && *value < memberCount)
                    field = static_cast<E>(*value);
            },
            [&field, name](TXmlElement &s) {
                s.AddChild(QLatin1String(name), QString::number(int(field)));
            },
            {}};
}

// An enumeration whose number goes through a mapping: a text that is no integer counts as
// the given number.
template <typename E>
TOptionSetting MappedSetting(const char *name, E &field, qint32 invalidCountsAs, E (*map)(qint32))
{
    return {QLatin1String(name),
            [&field, invalidCountsAs, map](const TXmlElement &e) {
                field = map(ParseDecimal(Trimmed(e)).value_or(invalidCountsAs));
            },
            [&field, name](TXmlElement &s) {
                s.AddChild(QLatin1String(name), QString::number(int(field)));
            },
            {}};
}

TOptionSetting TextSetting(const char *name, QString &field)
{
    return {QLatin1String(name),
            [&field](const TXmlElement &e) { field = Trimmed(e); },
            [&field, name](TXmlElement &s) { s.AddChild(QLatin1String(name), field); },
            {}};
}

// A path stored with the application root written as "%AppRoot%".
TOptionSetting PathSetting(const char *name, QString &field)
{
    return {QLatin1String(name),
            [&field](const TXmlElement &e) { field = AppPaths::Absolute(Trimmed(e)); },
            [&field, name](TXmlElement &s) {
                s.AddChild(QLatin1String(name), AppPaths::Relative(field));
            },
            {}};
}

// A folder: stored as a path is, read as the absolute folder it stands for (a folder written
// by hand may be relative or begin with "~").
TOptionSetting FolderSetting(const char *name, QString &field)
{
    TOptionSetting setting = PathSetting(name, field);
    setting.Read = [&field](const TXmlElement &e) {
        field = AbsoluteFolder(AppPaths::Absolute(Trimmed(e)));
    };
    return setting;
}

// One child element "Text" per line; reading takes every child whatever its name.
TOptionSetting ListSetting(const char *name, QStringList &field)
{
    return {QLatin1String(name),
            [&field](const TXmlElement &e) {
                field.clear();
                for (int i = 0; i < e.ChildCount(); ++i)
                    field.append(e.Child(i)->Text());
            },
            [&field, name](TXmlElement &s) {
                TXmlElement *list = s.AddChild(QLatin1String(name));
                for (const QString &line : field)
                    list->AddChild(QStringLiteral("Text"), line);
            },
            {}};
}

// A folder as its setter keeps it: absolute, ending in a separator; empty stays empty.
QString FolderWithSeparator(const QString &text)
{
    const QString folder = AbsoluteFolder(text);
    if (!folder.isEmpty() && !folder.endsWith(u'/'))
        return folder + u'/';
    return folder;
}

QString SoundFile(const char *name)
{
    return QDir(AppPaths::Sound()).filePath(QLatin1String(name));
}

} // namespace

TDefaultNetwork &DefaultNetwork()
{
    static TDefaultNetwork value;
    return value;
}

// ---- TGeneralOptions ----------------------------------------------------------------------

TGeneralOptions::TGeneralOptions(TConfigManager *AConfig) : FConfig(AConfig)
{
    SetDefaults();
}

void TGeneralOptions::SetDefaults()
{
    FAutoRun = false;
    FAutoLogin = false;
    FShowLoginInfo = false;
    FTopMost = false;
    FAutoHideMainWnd = true;
    FQueryWhenCloseMainWnd = true;
    FExitAppWhenCloseMainWnd = false;
    FZVS_Contacts_LargeShow = true;
    FZVS_Contacts_ShowUserId = false;
    FZVS_Contacts_SortType = cstUserId;
    FZVS_Groups_LargeShow = true;
    FZVS_Groups_SortType = gstGroupId;
    FZVS_Rooms_LargeShow = true;
    FZVS_Rooms_SortType = rstRoomId;
    FZVS_WebApps_LargeShow = true;
    FZVS_WebApps_ShowAppURL = false;
    FKeepFileTransHint = true;
    FAutoCloseSysMsgFrm = false;
    FAutoIgnoreSysMsgFrm = false;
}

TOptionSettings TGeneralOptions::Settings()
{
    TOptionSettings s{
        BoolSetting("AutoRun", FAutoRun),
        BoolSetting("AutoLogin", FAutoLogin),
        BoolSetting("ShowLoginInfo", FShowLoginInfo),
        BoolSetting("TopMost", FTopMost),
        BoolSetting("AutoHideMainWnd", FAutoHideMainWnd),
        BoolSetting("QueryWhenCloseMainWnd", FQueryWhenCloseMainWnd),
        BoolSetting("ExitAppWhenCloseMainWnd", FExitAppWhenCloseMainWnd),
        BoolSetting("ZVS_Contacts_LargeShow", FZVS_Contacts_LargeShow),
        BoolSetting("ZVS_Contacts_ShowUserId", FZVS_Contacts_ShowUserId),
        OrdinalSetting("ZVS_Contacts_SortType", FZVS_Contacts_SortType, 2, IntRule::Untrimmed),
        BoolSetting("ZVS_Groups_LargeShow", FZVS_Groups_LargeShow),
        OrdinalSetting("ZVS_Groups_SortType", FZVS_Groups_SortType, 2, IntRule::Untrimmed),
        BoolSetting("ZVS_Rooms_LargeShow", FZVS_Rooms_LargeShow),
        OrdinalSetting("ZVS_Rooms_SortType", FZVS_Rooms_SortType, 2, IntRule::Untrimmed),
        BoolSetting("ZVS_WebApps_LargeShow", FZVS_WebApps_LargeShow),
        BoolSetting("ZVS_WebApps_ShowAppURL", FZVS_WebApps_ShowAppURL),
        BoolSetting("KeepFileTransHint", FKeepFileTransHint),
        BoolSetting("AutoCloseSysMsgFrm", FAutoCloseSysMsgFrm),
        BoolSetting("AutoIgnoreSysMsgFrm", FAutoIgnoreSysMsgFrm),
    };
    s[s.size() - 2].Absent = [this] { FAutoCloseSysMsgFrm = false; };
    s[s.size() - 1].Absent = [this] { FAutoIgnoreSysMsgFrm = true; };
    return s;
}

// ---- THotkeyOptions -----------------------------------------------------------------------

THotkeyOptions::THotkeyOptions(TConfigManager *AConfig) : FConfig(AConfig)
{
    SetDefaults();
}

void THotkeyOptions::SetDefaults()
{
    FReadMsg = false;
    FReadMsg_KeyValue = 0;
    FOpenMsgBox = false;
    FOpenMsgBox_KeyValue = 0;
    FScreenCapture = false;
    FScreenCapture_KeyValue = 0;
}

TOptionSettings THotkeyOptions::Settings()
{
    return {
        BoolSetting("ReadMsg", FReadMsg),
        IntSetting("ReadMsg_KeyValue", FReadMsg_KeyValue, IntRule::ZeroOnInvalid),
        BoolSetting("OpenMsgBox", FOpenMsgBox),
        IntSetting("OpenMsgBox_KeyValue", FOpenMsgBox_KeyValue, IntRule::ZeroOnInvalid),
        BoolSetting("ScreenCapture", FScreenCapture),
        IntSetting("ScreenCapture_KeyValue", FScreenCapture_KeyValue, IntRule::ZeroOnInvalid),
    };
}

// ---- TSoundOptions ------------------------------------------------------------------------

TSoundOptions::TSoundOptions(TConfigManager *AConfig) : FConfig(AConfig)
{
    SetDefaults();
    Player = [](const QString &path) { PlaySoundFile(path); };
    if (QCoreApplication::instance()) {
        // One tick half a second after the first sound of a burst, none while nothing sounds.
        FTimer = std::make_unique<QTimer>();
        FTimer->setObjectName(QStringLiteral("SoundQueue"));
        FTimer->setSingleShot(true);
        FTimer->setInterval(500);
        QObject::connect(FTimer.get(), &QTimer::timeout, [this] { OnPlayTimer(); });
    }
}

TSoundOptions::~TSoundOptions()
{
    if (FTimer)
        FTimer->stop();
}

void TSoundOptions::SetDefaults()
{
    FEnable = true;
    FMessage = SoundFile("Message.wav");
    FGroupMessage = SoundFile("Message.wav");
    FRoomMessage = SoundFile("Message.wav");
    FWebVisitorMessage = SoundFile("Message.wav");
    FOtherUserLogin = SoundFile("OtherUserLogin.wav");
    FMultimedia = SoundFile("Multimedia.wav");
    FShakeWindow = SoundFile("ShakeWindow.wav");
}

TOptionSettings TSoundOptions::Settings()
{
    return {
        BoolSetting("Enable", FEnable),
        PathSetting("Message", FMessage),
        PathSetting("GroupMessage", FGroupMessage),
        PathSetting("RoomMessage", FRoomMessage),
        PathSetting("WebVisitorMessage", FWebVisitorMessage),
        PathSetting("OtherUserLogin", FOtherUserLogin),
        PathSetting("Multimedia", FMultimedia),
        PathSetting("ShakeWindow", FShakeWindow),
    };
}

void TSoundOptions::Queue(bool AEnabled, const char *AName)
{
    if (!FEnable || !AEnabled)
        return;
    const QString name = QLatin1String(AName);
    if (!FPlayList.contains(name))
        FPlayList.append(name);
    if (FTimer && !FTimer->isActive())
        FTimer->start();
}

void TSoundOptions::PlaySound_Message()
{
    Queue(FEnable_Message, "PlaySound_Message");
}

void TSoundOptions::PlaySound_GroupMessage()
{
    Queue(FEnable_GroupMessage, "PlaySound_GroupMessage");
}

void TSoundOptions::PlaySound_RoomMessage()
{
    Queue(FEnable_RoomMessage, "PlaySound_RoomMessage");
}

void TSoundOptions::PlaySound_WebVisitorMessage()
{
    Queue(FEnable_WebVisitorMessage, "PlaySound_WebVisitorMessage");
}

void TSoundOptions::PlaySound_OtherUserLogin()
{
    Queue(FEnable_OtherUserLogin, "PlaySound_OtherUserLogin");
}

void TSoundOptions::PlaySound_Multimedia()
{
    Queue(FEnable_Multimedia, "PlaySound_Multimedia");
}

void TSoundOptions::PlaySound_ShakeWindow()
{
    Queue(FEnable_ShakeWindow, "PlaySound_ShakeWindow");
}

bool TSoundOptions::PlayTimerActive() const
{
    return FTimer && FTimer->isActive();
}

void TSoundOptions::OnPlayTimer()
{
    const std::pair<const char *, const QString *> sounds[] = {
        {"PlaySound_Message", &FMessage},
        {"PlaySound_GroupMessage", &FGroupMessage},
        {"PlaySound_RoomMessage", &FRoomMessage},
        {"PlaySound_WebVisitorMessage", &FWebVisitorMessage},
        {"PlaySound_OtherUserLogin", &FOtherUserLogin},
        {"PlaySound_Multimedia", &FMultimedia},
        {"PlaySound_ShakeWindow", &FShakeWindow},
    };
    SoundLog.Guard("OnPlayTimer", [&] {
        while (!FPlayList.isEmpty()) {
            const QString entry = FPlayList.takeFirst();
            for (const auto &[name, file] : sounds) {
                if (entry.compare(QLatin1String(name), Qt::CaseInsensitive) == 0) {
                    if (Player)
                        Player(*file);
                    break;
                }
            }
        }
    });
}

// ---- TUserRootOptions, TSoftUpdateOptions, TLoginStatusOptions --------------------------

TUserRootOptions::TUserRootOptions(TConfigManager *AConfig) : FConfig(AConfig)
{
    SetDefaults();
}

void TUserRootOptions::SetDefaults()
{
    FUserRootType = ptInstallPath;
    FCustomUserRoot.clear();
}

TOptionSettings TUserRootOptions::Settings()
{
    return {
        OrdinalSetting("UserRootType", FUserRootType, 3, IntRule::Trimmed),
        FolderSetting("CustomUserRoot", FCustomUserRoot),
    };
}

TSoftUpdateOptions::TSoftUpdateOptions(TConfigManager *AConfig) : FConfig(AConfig)
{
    SetDefaults();
}

void TSoftUpdateOptions::SetDefaults()
{
    FUpdateType = utAutoInstall;
}

TOptionSettings TSoftUpdateOptions::Settings()
{
    return {MappedSetting<TSoftUpdateType>("SoftUpdateOptions", FUpdateType, 0, [](qint32 v) {
        switch (v) {
        case 0:
            return utNone;
        case 1:
            return utAutoInstall;
        case 3:
            return utQueryUpdate;
        default:
            return utAutoDownload;
        }
    })};
}

TLoginStatusOptions::TLoginStatusOptions(TConfigManager *AConfig) : FConfig(AConfig)
{
    SetDefaults();
}

void TLoginStatusOptions::SetDefaults()
{
    FAutoLoginStatus = false;
    FNoneMouseTime = 5;
    FNoneMouseLoginStatus = lsLeave;
    FTurnToBusyWhenFullScreen = true;
}

void TLoginStatusOptions::SetNoneMouseTime(qint32 v)
{
    if (NoneMouseTimeRange.Contains(v))
        FNoneMouseTime = v;
}

TOptionSettings TLoginStatusOptions::Settings()
{
    return {
        BoolSetting("AutoLoginStatus", FAutoLoginStatus),
        RangedIntSetting("NoneMouseTime", FNoneMouseTime, NoneMouseTimeRange),
        MappedSetting<TLoginStatus>("NoneMouseLoginStatus", FNoneMouseLoginStatus, 2,
                                    [](qint32 v) { return v == 3 ? lsBusy : lsLeave; }),
        BoolSetting("TurnToBusyWhenFullScreen", FTurnToBusyWhenFullScreen),
    };
}

// ---- TChatOptions -------------------------------------------------------------------------

QString &TChatOptions::InterfaceFontName()
{
    static QString name = QStringLiteral("Tahoma");
    return name;
}

TChatOptions::TChatOptions(TConfigManager *AConfig) : FConfig(AConfig)
{
    SetDefaults();
}

void TChatOptions::SetDefaults()
{
    // The font text: name, size in points, styles, colour.
    FFontString = QStringLiteral("[%1], 9, [], [000000]").arg(InterfaceFontName());
    FShowWritingStatus = true;
    FEnableShakeWindow = true;
    FSendMsgKey = skCtrlEnter;
    FHideWhenSnapScreen = false;
    FBusyRelay = false;
    FBusyText = QStringLiteral("我正在忙，稍后再与您联系。");
    FLeaveRelay = false;
    FLeaveText = QStringLiteral("您好，我现在不在，有事请留言。");
    FQuietRelay = false;
    FQuietText = QStringLiteral("正在工作中，请勿打扰。");
    FQuickReplyList.clear();
    FShowCombineChatFrm = true;
    FDisplayFrmWidth = 750;
    FDisplayFrmHeight = 550;
    FDisplayFrmStyle = dpfSmall;
}

TOptionSettings TChatOptions::Settings()
{
    return {
        TextSetting("FontString", FFontString),
        BoolSetting("ShowWritingStatus", FShowWritingStatus),
        BoolSetting("EnableShakeWindow", FEnableShakeWindow),
        MappedSetting<TSendMsgKey>("SendMsgKey", FSendMsgKey, 1,
                                   [](qint32 v) { return v == 0 ? skEnter : skCtrlEnter; }),
        BoolSetting("HideWhenSnapScreen", FHideWhenSnapScreen),
        BoolSetting("BusyRelay", FBusyRelay),
        TextSetting("BusyText", FBusyText),
        BoolSetting("LeaveRelay", FLeaveRelay),
        TextSetting("LeaveText", FLeaveText),
        BoolSetting("QuietRelay", FQuietRelay),
        TextSetting("QuietText", FQuietText),
        ListSetting("QuickReplyList", FQuickReplyList),
        BoolSetting("ShowCombineChatFrm", FShowCombineChatFrm),
        IntSetting("DisplayFrmWidth", FDisplayFrmWidth, IntRule::Trimmed),
        IntSetting("DisplayFrmHeight", FDisplayFrmHeight, IntRule::Trimmed),
        OrdinalSetting("DisplayFrmStyle", FDisplayFrmStyle, 3, IntRule::Trimmed),
    };
}

// ---- TFileTransOptions --------------------------------------------------------------------

TFileTransOptions::TFileTransOptions(TConfigManager *AConfig) : FConfig(AConfig)
{
    SetDefaults();
}

void TFileTransOptions::SetDefaults()
{
    FSavePath.clear();
    FSafeLevel = slLow;
    FRenameExecuteFile = true;
}

void TFileTransOptions::SetSavePath(const QString &AValue)
{
    FSavePath = FolderWithSeparator(AValue);
}

TOptionSettings TFileTransOptions::Settings()
{
    TOptionSetting savePath = PathSetting("SavePath", FSavePath);
    savePath.Read = [this](const TXmlElement &e) { SetSavePath(AppPaths::Absolute(Trimmed(e))); };
    return {
        savePath,
        MappedSetting<TFileTransSafeLevel>("SafeLevel", FSafeLevel, 1,
                                           [](qint32 v) {
                                               return v == 0 ? slLow : v == 2 ? slHigh : slMedium;
                                           }),
        BoolSetting("RenameExecuteFile", FRenameExecuteFile),
    };
}

// ---- TNetworkItem, TNetworkOptions -------------------------------------------------------

void TNetworkItem::AssignFrom(const TNetworkItem &ASource)
{
    const qint32 delay = FNetworkDelay;
    *this = ASource;
    FNetworkDelay = delay;
}

bool TNetworkItem::SameEntry(const TNetworkItem &AOther) const
{
    return FNetworkName == AOther.FNetworkName && FAddress == AOther.FAddress
           && FPort == AOther.FPort && FLocalPort == AOther.FLocalPort
           && FProxyType == AOther.FProxyType && FProxyAddress == AOther.FProxyAddress
           && FProxyPort == AOther.FProxyPort && FUsername == AOther.FUsername
           && FPassword == AOther.FPassword && FDomain == AOther.FDomain;
}

bool TNetworkItem::TestConnection(std::chrono::milliseconds ATimeOut)
{
    // The latency is the time a connection to the entry's own address and port takes, name
    // resolution included: entries on one host differ by their ports. A failed measurement
    // leaves the delay as it was.
    const quint32 started = GetTickCount();
    const std::optional<std::uint32_t> address = ResolveIPv4(FAddress);
    const auto left = ATimeOut - std::chrono::milliseconds(GetTickCount() - started);
    if (!address || FPort < 1 || FPort > 65535 || left <= std::chrono::milliseconds(0))
        return false;
    TcpSocket socket = TcpSocket::Create();
    if (!socket.IsValid() || socket.Connect(*address, std::uint16_t(FPort), left) != 0)
        return false;
    FNetworkDelay = qint32(GetTickCount() - started);
    return true;
}

TNetworkOptions::TNetworkOptions(TConfigManager *AConfig)
    : FConfig(AConfig), FCurrentItem(std::make_unique<TNetworkItem>())
{
    LoadData();
}

TNetworkOptions::~TNetworkOptions() = default;

TNetworkItem *TNetworkOptions::Add()
{
    FItems.push_back(std::make_unique<TNetworkItem>());
    FReadAs.emplace_back();
    return FItems.back().get();
}

void TNetworkOptions::Delete(int index)
{
    FItems.erase(FItems.begin() + index);
    FReadAs.erase(FReadAs.begin() + index);
}

void TNetworkOptions::Clear()
{
    FItems.clear();
    FReadAs.clear();
}

QString TNetworkOptions::FileName()
{
    return QDir(AppPaths::Config()).filePath(QStringLiteral("Network.xml"));
}

namespace {

QByteArray FileBytes(const QString &AFileName)
{
    QFile file(AFileName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool IsNetworkEntry(const TXmlElement &AElement)
{
    return AElement.Name().compare(u"Item", Qt::CaseInsensitive) == 0;
}

void ReadNetworkEntry(const TXmlElement &AElement, TNetworkItem &AItem)
{
    auto text = [&AElement](QStringView name) -> std::optional<QString> {
        if (const TXmlElement *child = AElement.FindChild(name))
            return child->Text();
        return std::nullopt;
    };
    auto number = [&text](QStringView name, qint32 current) {
        const auto value = text(name);
        return value ? ParseDecimal(value->trimmed()).value_or(current) : current;
    };
    if (const auto v = text(u"NetworkName"))
        AItem.SetNetworkName(*v);
    if (const auto v = text(u"Address"))
        AItem.SetAddress(*v);
    AItem.SetPort(number(u"Port", AItem.Port()));
    AItem.SetLocalPort(number(u"LocalPort", AItem.LocalPort()));
    if (const auto v = text(u"ProxyType"))
        AItem.SetProxyType(ParseDecimal(v->trimmed()).value_or(0));
    if (const auto v = text(u"ProxyAddress"))
        AItem.SetProxyAddress(*v);
    AItem.SetProxyPort(number(u"ProxyPort", AItem.ProxyPort()));
    if (const auto v = text(u"Username"))
        AItem.SetUsername(*v);
    if (const auto v = text(u"Password"))
        AItem.SetPassword(*v);
    if (const auto v = text(u"Domain"))
        AItem.SetDomain(*v);
}

void WriteNetworkEntry(const TNetworkItem &AItem, TXmlElement &ARoot)
{
    TXmlElement *e = ARoot.AddChild(QStringLiteral("Item"));
    e->AddChild(QStringLiteral("NetworkName"), AItem.NetworkName());
    e->AddChild(QStringLiteral("Address"), AItem.Address());
    e->AddChild(QStringLiteral("Port"), QString::number(AItem.Port()));
    e->AddChild(QStringLiteral("LocalPort"), QString::number(AItem.LocalPort()));
    e->AddChild(QStringLiteral("ProxyType"), QString::number(AItem.ProxyType()));
    e->AddChild(QStringLiteral("ProxyAddress"), AItem.ProxyAddress());
    e->AddChild(QStringLiteral("ProxyPort"), QString::number(AItem.ProxyPort()));
    e->AddChild(QStringLiteral("Username"), AItem.Username());
    e->AddChild(QStringLiteral("Password"), AItem.Password());
    e->AddChild(QStringLiteral("Domain"), AItem.Domain());
}

// The file gives its entries no name of their own: an entry is known by what it holds.
QString NetworkEntryKey(const TNetworkItem &AItem)
{
    return QStringList{AItem.NetworkName(),
                       AItem.Address(),
                       QString::number(AItem.Port()),
                       QString::number(AItem.LocalPort()),
                       QString::number(AItem.ProxyType()),
                       AItem.ProxyAddress(),
                       QString::number(AItem.ProxyPort()),
                       AItem.Username(),
                       AItem.Password(),
                       AItem.Domain()}
        .join(QChar(0));
}

// The entries of a list file with their keys.
TXmlEntries EntriesOf(const TXmlElement &ARoot, const std::vector<QString> &AKeys)
{
    TXmlEntries entries;
    for (int i = 0; i < ARoot.ChildCount(); ++i)
        entries.push_back({AKeys.at(size_t(i)), ARoot.Child(i)});
    return entries;
}

} // namespace

void TNetworkOptions::Refresh()
{
    if (QFileInfo::exists(FileName()) && FileBytes(FileName()) != FFileBytes)
        LoadData();
}

int TNetworkOptions::IndexOf(const TNetworkItem &AEntry) const
{
    for (int i = 0; i < Count(); ++i) {
        if (FItems[size_t(i)]->SameEntry(AEntry))
            return i;
    }
    return -1;
}

void TNetworkOptions::LoadData()
{
    Clear();
    FFileBytes = FileBytes(FileName());
    try {
        if (QFileInfo::exists(FileName())) {
            const std::unique_ptr<TXmlElement> root = LoadXmlFile(FileName());
            for (int i = 0; i < root->ChildCount(); ++i) {
                if (IsNetworkEntry(*root->Child(i)))
                    ReadNetworkEntry(*root->Child(i), *Add());
            }
        }
    } catch (const Exception &e) {
        // An unreadable file leaves no entry of its own; the default entry below stands in,
        // so that nothing has to cope with an empty list.
        Clear();
        NetworkLog.Log(e, "LoadData");
    }
    // The default entry stands in for a file that holds none, and is written at the next save
    // unless another copy of the program has given the file entries of its own meanwhile.
    FStandIn = FItems.empty();
    if (FStandIn) {
        const TDefaultNetwork &defaults = DefaultNetwork();
        TNetworkItem *item = Add();
        item->SetNetworkName(defaults.NetworkName);
        item->SetAddress(defaults.Address);
        item->SetPort(defaults.Port);
        item->SetLocalPort(defaults.LocalPort);
    }
    KeepAsStored();
}

std::unique_ptr<TXmlElement> TNetworkOptions::Written(std::vector<QString> *AKeys) const
{
    auto root = std::make_unique<TXmlElement>(QStringLiteral("Network"));
    for (size_t i = 0; i < FItems.size(); ++i) {
        WriteNetworkEntry(*FItems[i], *root);
        // An entry added here is an entry of its own, even beside one that holds the same.
        if (AKeys)
            AKeys->push_back(FReadAs[i].isEmpty() ? QStringLiteral("added %1").arg(i)
                                                  : FReadAs[i]);
    }
    return root;
}

// The entries as they stand now are what this list read or wrote last.
void TNetworkOptions::KeepAsStored()
{
    for (size_t i = 0; i < FItems.size(); ++i)
        FReadAs[i] = NetworkEntryKey(*FItems[i]);
    FStored = Written(nullptr);
    FStoredKeys = FReadAs;
}

TFileWrite TNetworkOptions::SaveData()
{
    const TFileWrite failed = TFileWrite::Failed(FileName(), QStringLiteral("failed"));
    return NetworkLog.Guard("SaveData", failed, [&] {
        std::vector<QString> keys;
        const std::unique_ptr<TXmlElement> ours = Written(&keys);
        bool justOurs = true;
        TFileWrite written = Logged(
            NetworkLog, SaveSharedXmlFile(FileName(), *ours, [&](const TXmlElement &ADisk) {
                TXmlEntries disk;
                std::vector<QString> diskKeys;
                for (int i = 0; i < ADisk.ChildCount(); ++i) {
                    const TXmlElement &element = *ADisk.Child(i);
                    if (!IsNetworkEntry(element))
                        continue;
                    TNetworkItem item;
                    ReadNetworkEntry(element, item);
                    disk.push_back({NetworkEntryKey(item), &element});
                }
                // The stand-in goes only into a file that still holds no entry.
                const TXmlEntries stored =
                    FStandIn && disk.empty() ? TXmlEntries() : EntriesOf(*FStored, FStoredKeys);
                auto merged = std::make_unique<TXmlElement>(QStringLiteral("Network"));
                for (const TXmlEntry &entry : MergeEntries(stored, EntriesOf(*ours, keys), disk))
                    merged->AddCopy(*entry.Element);
                justOurs = merged->SameAs(*ours);
                return merged;
            }));
        if (written) {
            KeepAsStored();
            FStandIn = false;
            // A file that holds more than this list is read again at the next Refresh.
            FFileBytes = justOurs ? FileBytes(FileName()) : QByteArray();
        }
        return written;
    });
}

// ---- TMultimediaOptions -------------------------------------------------------------------

TMultimediaOptions::TMultimediaOptions(TConfigManager *AConfig) : FConfig(AConfig)
{
    FStored = Written();
}

TMultimediaOptions::~TMultimediaOptions() = default;

void TMultimediaOptions::SetPictureSavePath(const QString &AValue)
{
    FPictureSavePath = FolderWithSeparator(AValue);
}

QString TMultimediaOptions::FileName()
{
    return QDir(AppPaths::Config()).filePath(QStringLiteral("Multimedia.xml"));
}

void TMultimediaOptions::LoadData()
{
    MultimediaLog.Guard("LoadData", [&] {
        if (!QFileInfo::exists(FileName()))
            return;
        const std::unique_ptr<TXmlElement> root = LoadXmlFile(FileName());
        auto text = [&root](QStringView name) -> std::optional<QString> {
            if (const TXmlElement *child = root->FindChild(name))
                return child->Text().trimmed();
            return std::nullopt;
        };
        auto number = [&text](QStringView name, qint32 &field) {
            if (const auto v = text(name))
                field = ParseDecimal(*v).value_or(field);
        };
        number(u"MicDeviceID", FMicDeviceID);
        if (const auto v = text(u"MicDeviceName"))
            FMicDeviceName = *v;
        number(u"SpeakerDeviceID", FSpeakerDeviceID);
        if (const auto v = text(u"SpeakerDeviceName"))
            FSpeakerDeviceName = *v;
        number(u"CameraDeviceID", FCameraDeviceID);
        if (const auto v = text(u"CameraDeviceName"))
            FCameraDeviceName = *v;
        if (const auto v = text(u"VideoQuality")) {
            const qint32 quality = ParseDecimal(*v).value_or(1);
            FVideoQuality = quality == 0 ? vqLow : quality == 2 ? vqHigh : vqMedium;
        }
        if (const auto v = text(u"PictureSavePath"))
            FPictureSavePath = AbsoluteFolder(AppPaths::Absolute(*v));
        if (const auto v = text(u"DeviceBackEnd"))
            FDeviceBackEnd = *v;
    });
    FStored = Written();
}

std::unique_ptr<TXmlElement> TMultimediaOptions::Written() const
{
    auto root = std::make_unique<TXmlElement>(QStringLiteral("Multimedia"));
    root->AddChild(QStringLiteral("MicDeviceID"), QString::number(FMicDeviceID));
    root->AddChild(QStringLiteral("MicDeviceName"), FMicDeviceName);
    root->AddChild(QStringLiteral("SpeakerDeviceID"), QString::number(FSpeakerDeviceID));
    root->AddChild(QStringLiteral("SpeakerDeviceName"), FSpeakerDeviceName);
    root->AddChild(QStringLiteral("CameraDeviceID"), QString::number(FCameraDeviceID));
    root->AddChild(QStringLiteral("CameraDeviceName"), FCameraDeviceName);
    root->AddChild(QStringLiteral("VideoQuality"), QString::number(int(FVideoQuality)));
    root->AddChild(QStringLiteral("PictureSavePath"), AppPaths::Relative(FPictureSavePath));
    root->AddChild(QStringLiteral("DeviceBackEnd"), FDeviceBackEnd);
    return root;
}

TFileWrite TMultimediaOptions::SaveData()
{
    const TFileWrite failed = TFileWrite::Failed(FileName(), QStringLiteral("failed"));
    return MultimediaLog.Guard("SaveData", failed, [&] {
        const std::unique_ptr<TXmlElement> ours = Written();
        const TFileWrite written = Logged(
            MultimediaLog, SaveSharedXmlFile(FileName(), *ours, [&](const TXmlElement &ADisk) {
                return MergeSettings(*FStored, *ours, ADisk);
            }));
        if (written)
            FStored = Written();
        return written;
    });
}

// ---- TConfigManager -----------------------------------------------------------------------

TConfigManager::TConfigManager(TGlobalClient *AClient) : FClient(AClient)
{
    FGeneralOptions = std::make_unique<TGeneralOptions>(this);
    FHotkeyOptions = std::make_unique<THotkeyOptions>(this);
    FSoundOptions = std::make_unique<TSoundOptions>(this);
    FUserRootOptions = std::make_unique<TUserRootOptions>(this);
    FNetworkOptions = std::make_unique<TNetworkOptions>(this);
    FSoftUpdateOptions = std::make_unique<TSoftUpdateOptions>(this);
    FLoginStatusOptions = std::make_unique<TLoginStatusOptions>(this);
    FChatOptions = std::make_unique<TChatOptions>(this);
    FMultimediaOptions = std::make_unique<TMultimediaOptions>(this);
    FFileTransOptions = std::make_unique<TFileTransOptions>(this);
    FUserConfigStored = UserConfigWritten();
}

TConfigManager::~TConfigManager()
{
    FGeneralOptions.reset();
    FHotkeyOptions.reset();
    FSoundOptions.reset();
    FUserRootOptions.reset();
    FNetworkOptions.reset();
    FSoftUpdateOptions.reset();
    FLoginStatusOptions.reset();
    FChatOptions.reset();
    FMultimediaOptions.reset();
    FFileTransOptions.reset();
}

std::vector<TConfigManager::Section> TConfigManager::Sections() const
{
    return {
        {QStringLiteral("GeneralOptions"), [this] { return FGeneralOptions->Settings(); }},
        {QStringLiteral("HotkeyOptions"), [this] { return FHotkeyOptions->Settings(); }},
        {QStringLiteral("SoundOptions"), [this] { return FSoundOptions->Settings(); }},
        {QStringLiteral("UserRootOptions"), [this] { return FUserRootOptions->Settings(); }},
        {QStringLiteral("SoftUpdateOptions"), [this] { return FSoftUpdateOptions->Settings(); }},
        {QStringLiteral("LoginStatusOptions"), [this] { return FLoginStatusOptions->Settings(); }},
        {QStringLiteral("ChatOptions"), [this] { return FChatOptions->Settings(); }},
        {QStringLiteral("FileTransOptions"), [this] { return FFileTransOptions->Settings(); }},
    };
}

void TConfigManager::ResetUserOptions()
{
    FGeneralOptions->SetDefaults();
    FHotkeyOptions->SetDefaults();
    FSoundOptions->SetDefaults();
    FUserRootOptions->SetDefaults();
    FSoftUpdateOptions->SetDefaults();
    FLoginStatusOptions->SetDefaults();
    FChatOptions->SetDefaults();
    FFileTransOptions->SetDefaults();
}

QString TConfigManager::UserConfigFileName() const
{
    const QString root =
        FClient && FClient->CurrentUser() ? FClient->CurrentUser()->GetUserPath() : QString();
    if (root.isEmpty())
        return QString();
    return QDir(root).filePath(QStringLiteral("Config.xml"));
}

std::unique_ptr<TXmlElement> TConfigManager::UserConfigWritten() const
{
    auto root = std::make_unique<TXmlElement>(QStringLiteral("Config"));
    for (const Section &section : Sections()) {
        TXmlElement *element = root->AddChild(section.Name);
        for (const TOptionSetting &setting : section.Settings())
            setting.Write(*element);
    }
    return root;
}

void TConfigManager::LoadData()
{
    FNetworkOptions->LoadData();
    FMultimediaOptions->LoadData();
    // The options are the signed-in user's own: whatever the file lacks takes its default,
    // not what the previous user of this run left.
    ResetUserOptions();
    ConfigLog.Guard("LoadData", [&] {
        const QString fileName = UserConfigFileName();
        if (fileName.isEmpty() || !QFileInfo::exists(fileName))
            return;
        const std::unique_ptr<TXmlElement> root = LoadXmlFile(fileName);
        for (const Section &section : Sections()) {
            const TXmlElement *element = root->FindChild(section.Name);
            if (!element)
                continue;
            for (const TOptionSetting &setting : section.Settings()) {
                const TXmlElement *value = element->FindChild(setting.Name);
                // A value that cannot be read keeps its default; the rest still loads.
                ConfigLog.Guard("LoadData", [&] {
                    if (value)
                        setting.Read(*value);
                    else if (setting.Absent)
                        setting.Absent();
                });
            }
        }
    });
    FUserConfigStored = UserConfigWritten();
}

void TConfigManager::InitWhenLoginSuccess(TBitDocument *)
{
    ConfigLog.Guard("InitWhenLoginSuccess", [&] {
        if (FFileTransOptions->SavePath().trimmed().isEmpty() && FClient
            && FClient->CurrentUser()) {
            FFileTransOptions->AssignSavePath(FClient->CurrentUser()->GetUserPath_ReceivedFiles());
        }
    });
}

TFileWrite TConfigManager::SaveData()
{
    // Each file is written whatever became of the one before; the first that failed is told.
    const TFileWrite network = FNetworkOptions->SaveData();
    const TFileWrite multimedia = FMultimediaOptions->SaveData();
    const TFileWrite failed = TFileWrite::Failed(UserConfigFileName(), QStringLiteral("failed"));
    const TFileWrite user = ConfigLog.Guard("SaveData", failed, [&] {
        const QString fileName = UserConfigFileName();
        if (fileName.isEmpty())
            return TFileWrite::Done();
        const std::unique_ptr<TXmlElement> ours = UserConfigWritten();
        const TFileWrite written =
            Logged(ConfigLog, SaveSharedXmlFile(fileName, *ours, [&](const TXmlElement &ADisk) {
                       return MergeSettings(*FUserConfigStored, *ours, ADisk, 2);
                   }));
        if (!written)
            return written;
        FUserConfigStored = UserConfigWritten();

        TCurrentUser *user = FClient->CurrentUser();
        TLocalUserManager *accounts = FClient->LocalUserManager();
        if (!user || !accounts)
            return written;
        if (TLocalUser *account = accounts->FindLocalUser(user->UserId())) {
            if (account->AutoLogin() != FGeneralOptions->AutoLogin()) {
                account->SetAutoLogin(FGeneralOptions->AutoLogin());
                return accounts->SaveLocalUsers();
            }
        }
        return written;
    });
    return !network ? network : !multimedia ? multimedia : user;
}
