// The options: every setting survives its file, a missing or malformed value falls back for
// that setting alone, one user's options never reach the next user, and the files are UTF-16
// XML that other programs read.
#include "core/BitDocument.h"
#include "core/Config.h"
#include "core/CurrentUser.h"
#include "core/DeviceChoice.h"
#include "core/GlobalClient.h"
#include "core/LocalUsers.h"
#include "core/LoginParams.h"
#include "core/XmlFile.h"

#include "common/FreshHome.h"
#include "common/HomeFolder.h"
#include "common/LoginReply.h"
#include "common/RefusedPort.h"
#include "common/XmlLint.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

void WriteText(const QString &fileName, const QString &text)
{
    QDir().mkpath(QFileInfo(fileName).absolutePath());
    QFile file(fileName);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text.toUtf8());
}

QString UserRoot(qint32 userId = 10001)
{
    return QDir(TGlobalClient::GetAppPath_Users()).filePath(QString::number(userId));
}

// A Config.xml in UTF-8 with the given sections, for the user 10001.
void WriteUserConfig(const QString &sections, qint32 userId = 10001)
{
    WriteText(QDir(UserRoot(userId)).filePath("Config.xml"),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Config>" + sections + "</Config>");
}

void SignIn(TGlobalClient &client, qint32 userId = 10001, const QString &name = "test01",
            bool autoLogin = false)
{
    client.LoginParams()->SetAutoLogin(autoLogin);
    TLoginReplyUser user;
    user.UserId = userId;
    user.UserName = name;
    TBitDocument reply;
    FillLoginReply(reply, user);
    client.LoginParams()->SetLoginName(name);
    TakeLoginReply(client, reply);
}

int ModeOf(const QString &path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}

// Every stored setting away from its default.
void ChangeEverything(TConfigManager &c)
{
    const QString root = TGlobalClient::GetAppPath();
    TGeneralOptions &g = *c.GeneralOptions();
    g.SetAutoRun(true);
    g.SetAutoLogin(true);
    g.SetShowLoginInfo(true);
    g.SetTopMost(true);
    g.SetAutoHideMainWnd(false);
    g.SetQueryWhenCloseMainWnd(false);
    g.SetExitAppWhenCloseMainWnd(true);
    g.SetZVS_Contacts_LargeShow(false);
    g.SetZVS_Contacts_ShowUserId(true);
    g.SetZVS_Contacts_SortType(cstShowName);
    g.SetZVS_Groups_LargeShow(false);
    g.SetZVS_Groups_SortType(gstGroupName);
    g.SetZVS_Rooms_LargeShow(false);
    g.SetZVS_Rooms_SortType(rstRoomName);
    g.SetZVS_WebApps_LargeShow(false);
    g.SetZVS_WebApps_ShowAppURL(true);
    g.SetKeepFileTransHint(false);
    g.SetAutoCloseSysMsgFrm(true);
    g.SetAutoIgnoreSysMsgFrm(true);
    THotkeyOptions &h = *c.HotkeyOptions();
    h.SetReadMsg(true);
    h.SetReadMsg_KeyValue(0x6041);
    h.SetOpenMsgBox(true);
    h.SetOpenMsgBox_KeyValue(-7);
    h.SetScreenCapture(true);
    h.SetScreenCapture_KeyValue(24641);
    TSoundOptions &s = *c.SoundOptions();
    s.SetEnable(false);
    s.SetMessage(root + "Sound/a.wav");
    s.SetGroupMessage(root + "Sound/b.wav");
    s.SetRoomMessage("/usr/share/sounds/c.wav");
    s.SetWebVisitorMessage(root + "d.wav");
    s.SetOtherUserLogin(root + "e.wav");
    s.SetMultimedia(root + "f.wav");
    s.SetShakeWindow(root + "g.wav");
    c.SoftUpdateOptions()->SetUpdateType(utQueryUpdate);
    TLoginStatusOptions &l = *c.LoginStatusOptions();
    l.SetAutoLoginStatus(true);
    l.SetNoneMouseTime(12);
    l.SetNoneMouseLoginStatus(lsBusy);
    l.SetTurnToBusyWhenFullScreen(false);
    TChatOptions &ch = *c.ChatOptions();
    ch.SetFontString("[宋体], 12, [Bold|Italic], [FF0000]");
    ch.SetShowWritingStatus(false);
    ch.SetEnableShakeWindow(false);
    ch.SetSendMsgKey(skEnter);
    ch.SetHideWhenSnapScreen(true);
    ch.SetBusyRelay(true);
    ch.SetBusyText("忙");
    ch.SetLeaveRelay(true);
    ch.SetLeaveText("不在");
    ch.SetQuietRelay(true);
    ch.SetQuietText("安静");
    ch.QuickReplyList() = QStringList{"好的", "  稍等  ", ""};
    ch.SetShowCombineChatFrm(false);
    ch.SetDisplayFrmWidth(1024);
    ch.SetDisplayFrmHeight(-3);
    ch.SetDisplayFrmStyle(dpfLarge);
    TFileTransOptions &f = *c.FileTransOptions();
    f.SetSavePath(root + "Downloads");
    f.SetSafeLevel(slHigh);
    f.SetRenameExecuteFile(false);
    TMultimediaOptions &m = *c.MultimediaOptions();
    m.SetMicDeviceID(2);
    m.SetMicDeviceName("USB 麦克风");
    m.SetSpeakerDeviceID(3);
    m.SetSpeakerDeviceName("耳机");
    m.SetCameraDeviceID(-1);
    m.SetCameraDeviceName("摄像头");
    m.SetVideoQuality(vqHigh);
    m.SetPictureSavePath(root + "Pictures");
    TNetworkOptions &n = *c.NetworkOptions();
    n.Items(0)->SetNetworkName("总部");
    n.Items(0)->SetAddress("im.example.org");
    n.Items(0)->SetPort(7000);
    TNetworkItem *second = n.Add();
    second->SetNetworkName("分部 <2>");
    second->SetAddress("10.1.2.3");
    second->SetPort(6681);
    second->SetLocalPort(40000);
    second->SetProxyType(2);
    second->SetProxyAddress("proxy");
    second->SetProxyPort(3128);
    second->SetUsername("u");
    second->SetPassword("p&w");
    second->SetDomain("d");
}

void ExpectEverything(TConfigManager &c)
{
    const QString root = TGlobalClient::GetAppPath();
    const TGeneralOptions &g = *c.GeneralOptions();
    EXPECT_TRUE(g.AutoRun());
    EXPECT_TRUE(g.AutoLogin());
    EXPECT_TRUE(g.ShowLoginInfo());
    EXPECT_TRUE(g.TopMost());
    EXPECT_FALSE(g.AutoHideMainWnd());
    EXPECT_FALSE(g.QueryWhenCloseMainWnd());
    EXPECT_TRUE(g.ExitAppWhenCloseMainWnd());
    EXPECT_FALSE(g.ZVS_Contacts_LargeShow());
    EXPECT_TRUE(g.ZVS_Contacts_ShowUserId());
    EXPECT_EQ(g.ZVS_Contacts_SortType(), cstShowName);
    EXPECT_FALSE(g.ZVS_Groups_LargeShow());
    EXPECT_EQ(g.ZVS_Groups_SortType(), gstGroupName);
    EXPECT_FALSE(g.ZVS_Rooms_LargeShow());
    EXPECT_EQ(g.ZVS_Rooms_SortType(), rstRoomName);
    EXPECT_FALSE(g.ZVS_WebApps_LargeShow());
    EXPECT_TRUE(g.ZVS_WebApps_ShowAppURL());
    EXPECT_FALSE(g.KeepFileTransHint());
    EXPECT_TRUE(g.AutoCloseSysMsgFrm());
    EXPECT_TRUE(g.AutoIgnoreSysMsgFrm());
    const THotkeyOptions &h = *c.HotkeyOptions();
    EXPECT_TRUE(h.ReadMsg());
    EXPECT_EQ(h.ReadMsg_KeyValue(), 0x6041);
    EXPECT_TRUE(h.OpenMsgBox());
    EXPECT_EQ(h.OpenMsgBox_KeyValue(), -7);
    EXPECT_TRUE(h.ScreenCapture());
    EXPECT_EQ(h.ScreenCapture_KeyValue(), 24641);
    const TSoundOptions &s = *c.SoundOptions();
    EXPECT_FALSE(s.Enable());
    EXPECT_EQ(s.Message(), root + "Sound/a.wav");
    EXPECT_EQ(s.GroupMessage(), root + "Sound/b.wav");
    EXPECT_EQ(s.RoomMessage(), "/usr/share/sounds/c.wav");
    EXPECT_EQ(s.WebVisitorMessage(), root + "d.wav");
    EXPECT_EQ(s.OtherUserLogin(), root + "e.wav");
    EXPECT_EQ(s.Multimedia(), root + "f.wav");
    EXPECT_EQ(s.ShakeWindow(), root + "g.wav");
    EXPECT_EQ(c.SoftUpdateOptions()->UpdateType(), utQueryUpdate);
    const TLoginStatusOptions &l = *c.LoginStatusOptions();
    EXPECT_TRUE(l.AutoLoginStatus());
    EXPECT_EQ(l.NoneMouseTime(), 12);
    EXPECT_EQ(l.NoneMouseLoginStatus(), lsBusy);
    EXPECT_FALSE(l.TurnToBusyWhenFullScreen());
    TChatOptions &ch = *c.ChatOptions();
    EXPECT_EQ(ch.FontString(), "[宋体], 12, [Bold|Italic], [FF0000]");
    EXPECT_FALSE(ch.ShowWritingStatus());
    EXPECT_FALSE(ch.EnableShakeWindow());
    EXPECT_EQ(ch.SendMsgKey(), skEnter);
    EXPECT_TRUE(ch.HideWhenSnapScreen());
    EXPECT_TRUE(ch.BusyRelay());
    EXPECT_EQ(ch.BusyText(), "忙");
    EXPECT_TRUE(ch.LeaveRelay());
    EXPECT_EQ(ch.LeaveText(), "不在");
    EXPECT_TRUE(ch.QuietRelay());
    EXPECT_EQ(ch.QuietText(), "安静");
    EXPECT_EQ(ch.QuickReplyList(), (QStringList{"好的", "  稍等  ", ""}));
    EXPECT_FALSE(ch.ShowCombineChatFrm());
    EXPECT_EQ(ch.DisplayFrmWidth(), 1024);
    EXPECT_EQ(ch.DisplayFrmHeight(), -3);
    EXPECT_EQ(ch.DisplayFrmStyle(), dpfLarge);
    const TFileTransOptions &f = *c.FileTransOptions();
    EXPECT_EQ(f.SavePath(), root + "Downloads/");
    EXPECT_EQ(f.SafeLevel(), slHigh);
    EXPECT_FALSE(f.RenameExecuteFile());
    const TMultimediaOptions &m = *c.MultimediaOptions();
    EXPECT_EQ(m.MicDeviceID(), 2);
    EXPECT_EQ(m.MicDeviceName(), "USB 麦克风");
    EXPECT_EQ(m.SpeakerDeviceID(), 3);
    EXPECT_EQ(m.SpeakerDeviceName(), "耳机");
    EXPECT_EQ(m.CameraDeviceID(), -1);
    EXPECT_EQ(m.CameraDeviceName(), "摄像头");
    EXPECT_EQ(m.VideoQuality(), vqHigh);
    EXPECT_EQ(m.PictureSavePath(), root + "Pictures/");
    const TNetworkOptions &n = *c.NetworkOptions();
    ASSERT_EQ(n.Count(), 2);
    EXPECT_EQ(n.Items(0)->NetworkName(), "总部");
    EXPECT_EQ(n.Items(0)->Address(), "im.example.org");
    EXPECT_EQ(n.Items(0)->Port(), 7000);
    const TNetworkItem &second = *n.Items(1);
    EXPECT_EQ(second.NetworkName(), "分部 <2>");
    EXPECT_EQ(second.Address(), "10.1.2.3");
    EXPECT_EQ(second.Port(), 6681);
    EXPECT_EQ(second.LocalPort(), 40000);
    EXPECT_EQ(second.ProxyType(), 2);
    EXPECT_EQ(second.ProxyAddress(), "proxy");
    EXPECT_EQ(second.ProxyPort(), 3128);
    EXPECT_EQ(second.Username(), "u");
    EXPECT_EQ(second.Password(), "p&w");
    EXPECT_EQ(second.Domain(), "d");
    EXPECT_EQ(second.NetworkDelay(), -1);
}

} // namespace

TEST(Config, StartsWithTheDefaults)
{
    FreshHome home;
    TGlobalClient client;
    TConfigManager &c = *client.Config();
    const TNetworkOptions &n = *c.NetworkOptions();
    ASSERT_EQ(n.Count(), 1);
    EXPECT_EQ(n.Items(0)->NetworkName(), "默认");
    EXPECT_EQ(n.Items(0)->Port(), 6681);
    EXPECT_EQ(n.Items(0)->LocalPort(), 0);
    EXPECT_TRUE(n.CurrentItem()->Address().isEmpty());
    EXPECT_EQ(c.MultimediaOptions()->MicDeviceName(), "默认设备");
    EXPECT_EQ(c.MultimediaOptions()->VideoQuality(), vqMedium);
    EXPECT_TRUE(c.GeneralOptions()->AutoHideMainWnd());
    EXPECT_EQ(c.GeneralOptions()->ZVS_Groups_SortType(), gstGroupId);
    EXPECT_EQ(c.SoundOptions()->OtherUserLogin(),
              TGlobalClient::GetAppPath() + "Sound/OtherUserLogin.wav");
    EXPECT_EQ(c.SoftUpdateOptions()->UpdateType(), utAutoInstall);
    EXPECT_EQ(c.LoginStatusOptions()->NoneMouseLoginStatus(), lsLeave);
    EXPECT_EQ(c.ChatOptions()->FontString(), "[Tahoma], 9, [], [000000]");
    EXPECT_EQ(c.ChatOptions()->SendMsgKey(), skCtrlEnter);
    EXPECT_EQ(c.ChatOptions()->BusyText(), "我正在忙，稍后再与您联系。");
    EXPECT_EQ(c.ChatOptions()->DisplayFrmWidth(), 750);
    EXPECT_TRUE(c.FileTransOptions()->RenameExecuteFile());
    // Nobody signed in: nothing is written for a user.
    EXPECT_TRUE(c.UserConfigFileName().isEmpty());
    EXPECT_TRUE(c.SaveData().Ok());
    EXPECT_FALSE(QFile::exists(QDir::current().filePath("Config.xml")));
}

TEST(Config, EveryOptionRoundTripsThroughItsFile)
{
    FreshHome home;
    {
        TGlobalClient client;
        SignIn(client);
        ChangeEverything(*client.Config());
        EXPECT_TRUE(client.Config()->SaveData().Ok());
    }
    TGlobalClient client;
    // The sign-in's own auto-login choice replaces the stored one.
    SignIn(client, 10001, "test01", true);
    ExpectEverything(*client.Config());

    // Paths below the root are stored with the placeholder, right before the next folder.
    const auto config = LoadXmlFile(client.Config()->UserConfigFileName());
    EXPECT_EQ(config->FindChild(u"SoundOptions")->FindChild(u"Message")->Text(),
              "%AppRoot%Sound/a.wav");
    EXPECT_EQ(config->FindChild(u"SoundOptions")->FindChild(u"RoomMessage")->Text(),
              "/usr/share/sounds/c.wav");
    const auto media = LoadXmlFile(TMultimediaOptions::FileName());
    EXPECT_EQ(media->FindChild(u"PictureSavePath")->Text(), "%AppRoot%Pictures/");
    // Sections and settings in their fixed order.
    QStringList sections;
    for (int i = 0; i < config->ChildCount(); ++i)
        sections << config->Child(i)->Name();
    EXPECT_EQ(sections, (QStringList{"GeneralOptions", "HotkeyOptions", "SoundOptions",
                                     "UserRootOptions", "SoftUpdateOptions", "LoginStatusOptions",
                                     "ChatOptions", "FileTransOptions"}));
    EXPECT_EQ(config->FindChild(u"SoftUpdateOptions")->FindChild(u"SoftUpdateOptions")->Text(),
              "3");
    const TXmlElement *list = config->FindChild(u"ChatOptions")->FindChild(u"QuickReplyList");
    ASSERT_EQ(list->ChildCount(), 3);
    EXPECT_EQ(list->Child(0)->Name(), "Text");
}

TEST(Config, TheFilesAreUtf16XmlThatOtherProgramsReadAndOnlyTheOwnerCanOpen)
{
    FreshHome home;
    TGlobalClient client;
    SignIn(client);
    ChangeEverything(*client.Config());
    EXPECT_TRUE(client.Config()->SaveData().Ok());
    for (const QString &file : {client.Config()->UserConfigFileName(), TNetworkOptions::FileName(),
                                TMultimediaOptions::FileName(), TLocalUserManager::FileName()}) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << file.toStdString();
        EXPECT_TRUE(f.read(2) == QByteArray("\xFF\xFE", 2)) << file.toStdString();
        QString lint;
        EXPECT_TRUE(XmlLintAccepts(file, &lint)) << file.toStdString() << lint.toStdString();
        EXPECT_EQ(ModeOf(file), 0600) << file.toStdString();
    }
    EXPECT_EQ(ModeOf(UserRoot()), 0700);
}

TEST(Config, AMissingElementKeepsItsDefaultAndTheSystemMessageRulesApply)
{
    FreshHome home;
    WriteUserConfig("<GeneralOptions><TopMost>True</TopMost></GeneralOptions>"
                    "<ChatOptions><BusyText>  改了  </BusyText></ChatOptions>");
    TGlobalClient client;
    SignIn(client);
    const TConfigManager &c = *client.Config();
    EXPECT_TRUE(c.GeneralOptions()->TopMost());
    EXPECT_TRUE(c.GeneralOptions()->AutoHideMainWnd());
    EXPECT_FALSE(c.GeneralOptions()->AutoCloseSysMsgFrm());
    EXPECT_TRUE(c.GeneralOptions()->AutoIgnoreSysMsgFrm());
    EXPECT_EQ(c.ChatOptions()->BusyText(), "改了");
    EXPECT_EQ(c.ChatOptions()->LeaveText(), "您好，我现在不在，有事请留言。");
    EXPECT_EQ(c.ChatOptions()->DisplayFrmHeight(), 550);

    // Without the section, both system-message settings stay as they were.
    WriteUserConfig("<ChatOptions/>");
    client.Config()->LoadData();
    EXPECT_FALSE(c.GeneralOptions()->AutoCloseSysMsgFrm());
    EXPECT_FALSE(c.GeneralOptions()->AutoIgnoreSysMsgFrm());
}

TEST(Config, AMalformedValueFallsBackForThatSettingAlone)
{
    FreshHome home;
    WriteUserConfig(
        "<GeneralOptions><TopMost>maybe</TopMost><AutoRun> 1 </AutoRun>"
        "<ZVS_Contacts_SortType>1 </ZVS_Contacts_SortType>"
        "<ZVS_Groups_SortType>0</ZVS_Groups_SortType>"
        "<ZVS_Rooms_SortType>7</ZVS_Rooms_SortType></GeneralOptions>"
        "<HotkeyOptions><ReadMsg_KeyValue>x</ReadMsg_KeyValue>"
        "<OpenMsgBox_KeyValue>77</OpenMsgBox_KeyValue></HotkeyOptions>"
        "<UserRootOptions><UserRootType>9</UserRootType>"
        "<CustomUserRoot>%APPPATH%mine</CustomUserRoot></UserRootOptions>"
        "<SoftUpdateOptions><SoftUpdateOptions>x</SoftUpdateOptions></SoftUpdateOptions>"
        "<LoginStatusOptions><NoneMouseTime>10 </NoneMouseTime>"
        "<NoneMouseLoginStatus>4</NoneMouseLoginStatus></LoginStatusOptions>"
        "<ChatOptions><SendMsgKey>x</SendMsgKey><DisplayFrmWidth>abc</DisplayFrmWidth>"
        "<DisplayFrmHeight>600</DisplayFrmHeight><DisplayFrmStyle>5</DisplayFrmStyle>"
        "<QuickReplyList><Text> a </Text><Other>b</Other></QuickReplyList></ChatOptions>"
        "<FileTransOptions><SavePath> /data/in </SavePath><SafeLevel>5</SafeLevel>"
        "</FileTransOptions>");
    TGlobalClient client;
    SignIn(client);
    const TConfigManager &c = *client.Config();
    EXPECT_FALSE(c.GeneralOptions()->TopMost());
    EXPECT_TRUE(c.GeneralOptions()->AutoRun());
    EXPECT_EQ(c.GeneralOptions()->ZVS_Contacts_SortType(), cstUserId);
    EXPECT_EQ(c.GeneralOptions()->ZVS_Groups_SortType(), gstGroupName);
    EXPECT_EQ(c.GeneralOptions()->ZVS_Rooms_SortType(), rstRoomId);
    EXPECT_EQ(c.HotkeyOptions()->ReadMsg_KeyValue(), 0);
    EXPECT_EQ(c.HotkeyOptions()->OpenMsgBox_KeyValue(), 77);
    EXPECT_EQ(c.UserRootOptions()->UserRootType(), ptInstallPath);
    EXPECT_EQ(c.UserRootOptions()->CustomUserRoot(), TGlobalClient::GetAppPath() + "mine");
    EXPECT_EQ(c.SoftUpdateOptions()->UpdateType(), utNone);
    EXPECT_EQ(c.LoginStatusOptions()->NoneMouseTime(), 10);
    EXPECT_EQ(c.LoginStatusOptions()->NoneMouseLoginStatus(), lsLeave);
    EXPECT_EQ(c.ChatOptions()->SendMsgKey(), skCtrlEnter);
    // A width that is no number keeps its default, and the rest is still read.
    EXPECT_EQ(c.ChatOptions()->DisplayFrmWidth(), 750);
    EXPECT_EQ(c.ChatOptions()->DisplayFrmHeight(), 600);
    EXPECT_EQ(c.ChatOptions()->DisplayFrmStyle(), dpfSmall);
    EXPECT_EQ(c.ChatOptions()->QuickReplyList(), (QStringList{" a ", "b"}));
    EXPECT_EQ(c.FileTransOptions()->SavePath(), "/data/in/");
    EXPECT_EQ(c.FileTransOptions()->SafeLevel(), slMedium);
}

// The idle minutes keep to the range the options dialog states, whether they come from the
// file or from a caller: no minutes at all would change the status while the person works.
TEST(Config, IdleMinutesOutsideTheirRangeAreNotTaken)
{
    const struct {
        const char *Stored;
        qint32 Loaded;
    } cases[] = {{"1", 1}, {"999", 999}, {" 30 ", 30}, {"0", 5}, {"-3", 5}, {"1000", 5}};
    for (const auto &c : cases) {
        FreshHome home;
        WriteUserConfig(QStringLiteral("<LoginStatusOptions><NoneMouseTime>%1</NoneMouseTime>"
                                       "</LoginStatusOptions>")
                            .arg(QLatin1String(c.Stored)));
        TGlobalClient client;
        SignIn(client);
        TLoginStatusOptions *options = client.Config()->LoginStatusOptions();
        EXPECT_EQ(options->NoneMouseTime(), c.Loaded) << c.Stored;
        options->SetNoneMouseTime(0);
        EXPECT_EQ(options->NoneMouseTime(), c.Loaded) << c.Stored;
    }
}

TEST(Config, EnumeratedValuesMapAsSpecified)
{
    struct Case {
        const char *sendKey, *noneMouse, *safeLevel, *update;
        TSendMsgKey key;
        TLoginStatus status;
        TFileTransSafeLevel level;
        TSoftUpdateType type;
    };
    const Case cases[] = {
        {"0", "3", "2", "2", skEnter, lsBusy, slHigh, utAutoDownload},
        {"7", "x", "0", "9", skCtrlEnter, lsLeave, slLow, utAutoDownload},
        {"1", "2", "1", "1", skCtrlEnter, lsLeave, slMedium, utAutoInstall},
    };
    FreshHome home;
    TGlobalClient client;
    SignIn(client);
    for (const Case &k : cases) {
        WriteUserConfig(QString("<ChatOptions><SendMsgKey>%1</SendMsgKey></ChatOptions>"
                                "<LoginStatusOptions><NoneMouseLoginStatus>%2"
                                "</NoneMouseLoginStatus></LoginStatusOptions>"
                                "<FileTransOptions><SafeLevel>%3</SafeLevel></FileTransOptions>"
                                "<SoftUpdateOptions><SoftUpdateOptions>%4</SoftUpdateOptions>"
                                "</SoftUpdateOptions>")
                            .arg(k.sendKey, k.noneMouse, k.safeLevel, k.update));
        client.Config()->LoadData();
        const TConfigManager &c = *client.Config();
        EXPECT_EQ(c.ChatOptions()->SendMsgKey(), k.key) << k.sendKey;
        EXPECT_EQ(c.LoginStatusOptions()->NoneMouseLoginStatus(), k.status) << k.noneMouse;
        EXPECT_EQ(c.FileTransOptions()->SafeLevel(), k.level) << k.safeLevel;
        EXPECT_EQ(c.SoftUpdateOptions()->UpdateType(), k.type) << k.update;
    }
}

TEST(Config, ASecondUserNeverInheritsTheFirstUsersOptions)
{
    FreshHome home;
    TGlobalClient client;
    SignIn(client, 10001, "test01");
    ChangeEverything(*client.Config());
    EXPECT_TRUE(client.Config()->SaveData().Ok());
    // The second user has a file with one setting only, the third none at all.
    WriteUserConfig("<GeneralOptions><TopMost>True</TopMost></GeneralOptions>", 10002);
    SignIn(client, 10002, "test02");
    const TConfigManager &c = *client.Config();
    EXPECT_TRUE(c.GeneralOptions()->TopMost());
    EXPECT_FALSE(c.GeneralOptions()->AutoRun());
    EXPECT_EQ(c.ChatOptions()->BusyText(), "我正在忙，稍后再与您联系。");
    EXPECT_TRUE(c.ChatOptions()->QuickReplyList().isEmpty());
    EXPECT_EQ(c.FileTransOptions()->SavePath(), UserRoot(10002) + "/Received Files");
    EXPECT_EQ(c.SoundOptions()->Message(), TGlobalClient::GetAppPath() + "Sound/Message.wav");
    SignIn(client, 10003, "test03");
    EXPECT_FALSE(c.GeneralOptions()->TopMost());
    EXPECT_EQ(c.HotkeyOptions()->ReadMsg_KeyValue(), 0);
    // The computer's own settings are shared by every account.
    EXPECT_EQ(c.MultimediaOptions()->MicDeviceName(), "USB 麦克风");
    EXPECT_EQ(c.NetworkOptions()->Count(), 2);
    // And the first user gets everything back.
    SignIn(client, 10001, "test01", true);
    ExpectEverything(*client.Config());
}

TEST(Config, AnUnreadableUserFileLeavesTheDefaults)
{
    FreshHome home;
    TGlobalClient client;
    SignIn(client);
    client.Config()->ChatOptions()->SetBusyText("x");
    WriteText(client.Config()->UserConfigFileName(), "<Config><ChatOptions>");
    client.Config()->LoadData();
    EXPECT_EQ(client.Config()->ChatOptions()->BusyText(), "我正在忙，稍后再与您联系。");
}

TEST(Config, TheDownloadFolderGetsItsSeparatorAndItsSignInDefault)
{
    FreshHome home;
    TGlobalClient client;
    TFileTransOptions &f = *client.Config()->FileTransOptions();
    f.SetSavePath("  /home/me/in  ");
    EXPECT_EQ(f.SavePath(), "/home/me/in/");
    f.SetSavePath("/home/me/in/");
    EXPECT_EQ(f.SavePath(), "/home/me/in/");
    f.SetSavePath("   ");
    EXPECT_EQ(f.SavePath(), "");
    // Empty at sign-in: the user's "Received Files", without a separator, and saved so.
    SignIn(client);
    EXPECT_EQ(f.SavePath(), UserRoot() + "/Received Files");
    const auto config = LoadXmlFile(client.Config()->UserConfigFileName());
    EXPECT_EQ(config->FindChild(u"FileTransOptions")->FindChild(u"SavePath")->Text(),
              "%AppRoot%Users/10001/Received Files");
    TMultimediaOptions &m = *client.Config()->MultimediaOptions();
    m.SetPictureSavePath(" /pics ");
    EXPECT_EQ(m.PictureSavePath(), "/pics/");
}

// Folders written into the files by hand are read as the absolute folders they stand for, as
// the options dialog stores a typed one: never against the program's working directory.
TEST(Config, FoldersWrittenByHandAreReadAsAbsoluteFolders)
{
    FreshHome home;
    HomeFolder person;
    const QString root = TGlobalClient::GetAppPath();
    const struct {
        QString Written, Folder;
    } rows[] = {
        {"recv_rel/", person.FilePath("recv_rel")},
        {"recv", person.FilePath("recv")},
        {" ~/Downloads ", person.FilePath("Downloads")},
        {"~", person.Path()},
        {"in/../elsewhere", person.FilePath("elsewhere")},
        {"/data/in", "/data/in"},
        {"%AppRoot%in", root + "in"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(qPrintable(row.Written));
        WriteUserConfig("<UserRootOptions><CustomUserRoot>" + row.Written
                        + "</CustomUserRoot></UserRootOptions><FileTransOptions><SavePath>"
                        + row.Written + "</SavePath></FileTransOptions>");
        WriteText(TMultimediaOptions::FileName(),
                  "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Multimedia><PictureSavePath>"
                      + row.Written + "</PictureSavePath></Multimedia>");
        TGlobalClient client;
        SignIn(client);
        const TConfigManager &c = *client.Config();
        EXPECT_EQ(c.FileTransOptions()->SavePath(), row.Folder + u'/');
        // These two are read without a separator added: they keep the one the file had.
        const QString kept = row.Written.endsWith(u'/') ? row.Folder + u'/' : row.Folder;
        EXPECT_EQ(c.UserRootOptions()->CustomUserRoot(), kept);
        EXPECT_EQ(c.MultimediaOptions()->PictureSavePath(), kept);
        // The setters that the program's own code calls read a folder the same way.
        if (!row.Written.startsWith(u'%')) {
            client.Config()->FileTransOptions()->SetSavePath(row.Written);
            EXPECT_EQ(c.FileTransOptions()->SavePath(), row.Folder + u'/');
            client.Config()->MultimediaOptions()->SetPictureSavePath(row.Written);
            EXPECT_EQ(c.MultimediaOptions()->PictureSavePath(), row.Folder + u'/');
        }
    }
    EXPECT_TRUE(QDir(person.Current()).isEmpty());
}

TEST(Config, SavingMirrorsTheAutoLoginChoiceIntoTheRememberedAccount)
{
    FreshHome home;
    TGlobalClient client;
    SignIn(client);
    ASSERT_TRUE(client.LocalUserManager()->FindLocalUser(10001));
    EXPECT_FALSE(client.LocalUserManager()->FindLocalUser(10001)->AutoLogin());
    client.Config()->GeneralOptions()->SetAutoLogin(true);
    EXPECT_TRUE(client.Config()->SaveData().Ok());
    TLocalUserManager again(&client);
    again.LoadLocalUsers();
    ASSERT_TRUE(again.FindLocalUser(10001));
    EXPECT_TRUE(again.FindLocalUser(10001)->AutoLogin());
}

TEST(NetworkOptions, ReadsEntriesByTheirRules)
{
    FreshHome home;
    TGlobalClient::CreateAppRootSubDirectories();
    WriteText(TNetworkOptions::FileName(),
              "<Network><Item><NetworkName> A </NetworkName><Address>  host.a  </Address>"
              "<Port>abc</Port><LocalPort> 5 </LocalPort><ProxyType>x</ProxyType></Item>"
              "<Other/><item><Address>b</Address><port>99</port><Port>7</Port><Port>8</Port>"
              "</item></Network>");
    TGlobalClient client;
    const TNetworkOptions &n = *client.Config()->NetworkOptions();
    ASSERT_EQ(n.Count(), 2);
    EXPECT_EQ(n.Items(0)->NetworkName(), " A ");
    EXPECT_EQ(n.Items(0)->Address(), "host.a");
    EXPECT_EQ(n.Items(0)->Port(), 0);
    EXPECT_EQ(n.Items(0)->LocalPort(), 5);
    EXPECT_EQ(n.Items(0)->ProxyType(), 0);
    EXPECT_EQ(n.Items(1)->Address(), "b");
    EXPECT_EQ(n.Items(1)->Port(), 7);
}

TEST(NetworkOptions, WithoutAUsableFileTheDefaultEntryStands)
{
    FreshHome home;
    TGlobalClient::CreateAppRootSubDirectories();
    for (const QString &content : {QString(), QString("<Network><Item>"), QString("<Network/>")}) {
        QFile::remove(TNetworkOptions::FileName());
        if (!content.isNull())
            WriteText(TNetworkOptions::FileName(), content);
        TGlobalClient client;
        TNetworkOptions &n = *client.Config()->NetworkOptions();
        ASSERT_EQ(n.Count(), 1) << content.toStdString();
        EXPECT_EQ(n.Items(0)->NetworkName(), "默认");
        EXPECT_EQ(n.Items(0)->Address(), "127.0.0.1");
        EXPECT_EQ(n.Items(0)->Port(), 6681);
    }
    QFile::remove(TNetworkOptions::FileName());
    TGlobalClient client;
    EXPECT_TRUE(client.Config()->NetworkOptions()->SaveData().Ok());
    const auto saved = LoadXmlFile(TNetworkOptions::FileName());
    ASSERT_EQ(saved->ChildCount(), 1);
    QStringList names;
    for (int i = 0; i < saved->Child(0)->ChildCount(); ++i)
        names << saved->Child(0)->Child(i)->Name();
    EXPECT_EQ(names, (QStringList{"NetworkName", "Address", "Port", "LocalPort", "ProxyType",
                                  "ProxyAddress", "ProxyPort", "Username", "Password", "Domain"}));
}

TEST(NetworkOptions, TheCurrentEntryIsACopyAndAFailedMeasurementKeepsTheDelay)
{
    FreshHome home;
    TGlobalClient client;
    // The measurement goes to the entry's own port: here one that the test holds and that
    // refuses (a running server may hold the default one).
    RefusedPort refused;
    TNetworkOptions &n = *client.Config()->NetworkOptions();
    n.Items(0)->SetPort(refused.Port());
    EXPECT_FALSE(n.Items(0)->TestConnection());
    EXPECT_EQ(n.Items(0)->NetworkDelay(), -1);
    n.CurrentItem()->AssignFrom(*n.Items(0));
    EXPECT_EQ(n.CurrentItem()->Address(), "127.0.0.1");
    n.Items(0)->SetAddress("elsewhere");
    EXPECT_EQ(n.CurrentItem()->Address(), "127.0.0.1");
    // Entries edited but not saved are lost at the next load.
    n.LoadData();
    EXPECT_EQ(n.Items(0)->Address(), "127.0.0.1");
}

TEST(MultimediaOptions, ReadsByItsRules)
{
    FreshHome home;
    TGlobalClient::CreateAppRootSubDirectories();
    TGlobalClient client;
    TMultimediaOptions &m = *client.Config()->MultimediaOptions();
    m.LoadData();
    EXPECT_EQ(m.SpeakerDeviceName(), "默认设备");
    EXPECT_EQ(m.CameraDeviceID(), 0);
    WriteText(TMultimediaOptions::FileName(),
              "<Multimedia><MicDeviceID>z</MicDeviceID><CameraDeviceID> 4 </CameraDeviceID>"
              "<VideoQuality>5</VideoQuality><PictureSavePath> %approot%pics </PictureSavePath>"
              "</Multimedia>");
    m.LoadData();
    EXPECT_EQ(m.MicDeviceID(), 0);
    EXPECT_EQ(m.CameraDeviceID(), 4);
    EXPECT_EQ(m.VideoQuality(), vqMedium);
    EXPECT_EQ(m.PictureSavePath(), TGlobalClient::GetAppPath() + "pics");
    WriteText(TMultimediaOptions::FileName(),
              "<Multimedia><VideoQuality>0</VideoQuality></Multimedia>");
    m.LoadData();
    EXPECT_EQ(m.VideoQuality(), vqLow);
}

// A device is the one the options name, found by its name in the list as it is now: a list
// in another order keeps the device, one that is gone is said to be gone while the first one
// stands in, and the place rule holds only until a device was chosen by name.
TEST(MultimediaOptions, TheChosenDeviceIsFoundByItsName)
{
    const QString standard = QStringLiteral("默认设备");
    const QStringList ab{QStringLiteral("Mic A"), QStringLiteral("Mic B")};
    const QStringList ba{QStringLiteral("Mic B"), QStringLiteral("Mic A")};
    const struct {
        const char *Why;
        QStringList Names;
        QString Chosen;
        int Id;
        int Index;
        bool Gone;
        QString Shown;
    } cases[] = {
        {"never chosen: its place", ab, standard, 1, 1, false, standard},
        {"never chosen, beyond the list: the first", ab, standard, 5, 0, false, standard},
        {"never chosen, negative: none", ab, standard, -1, -1, false, standard},
        {"chosen, at its place", ab, QStringLiteral("Mic B"), 1, 1, false,
         QStringLiteral("Mic B")},
        {"chosen, the list reordered", ba, QStringLiteral("Mic B"), 1, 0, false,
         QStringLiteral("Mic B")},
        {"two of one name: the one at its place",
         {QStringLiteral("Cam"), QStringLiteral("Cam")},
         QStringLiteral("Cam"),
         1,
         1,
         false,
         QStringLiteral("Cam")},
        {"chosen and unplugged", ab, QStringLiteral("USB Mic"), 1, 0, true,
         QStringLiteral("USB Mic（未连接，使用Mic A）")},
        {"no device at all",
         {},
         QStringLiteral("USB Mic"),
         0,
         -1,
         false,
         QStringLiteral("没有找到音频输入设备")},
        {"no device, never chosen",
         {},
         standard,
         0,
         -1,
         false,
         QStringLiteral("没有找到音频输入设备")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Why);
        const TDevicePick pick = PickDevice(c.Names, c.Chosen, c.Id);
        EXPECT_EQ(pick.Index, c.Index);
        EXPECT_EQ(pick.Gone, c.Gone);
        EXPECT_EQ(pick.Name, c.Index >= 0 ? c.Names.at(c.Index) : QString());
        EXPECT_EQ(DeviceChoiceText(pick, TDeviceKind::Microphone), c.Shown);
        EXPECT_EQ(DeviceGoneNotice(pick, TDeviceKind::Microphone).isEmpty(), !c.Gone);
    }
    EXPECT_EQ(DeviceGoneNotice(PickDevice(ab, QStringLiteral("USB Cam"), 0), TDeviceKind::Camera),
              QStringLiteral("视频采集设备“USB Cam”未连接，本次通话使用“Mic A”。"));
}

TEST(SoundOptions, QueuesEachSoundOncePerTickAndPlaysThemInOrder)
{
    FreshHome home;
    TGlobalClient client;
    TSoundOptions &s = *client.Config()->SoundOptions();
    QStringList played;
    s.Player = [&played](const QString &file) { played << file; };
    // Nothing ticks while nothing sounds.
    EXPECT_FALSE(s.PlayTimerActive());

    s.PlaySound_Message();
    s.PlaySound_Message();
    s.PlaySound_Message();
    s.PlaySound_ShakeWindow();
    EXPECT_EQ(s.PlayList(), (QStringList{"PlaySound_Message", "PlaySound_ShakeWindow"}));
    // The UI thread plays them half a second after the first.
    QDeadlineTimer deadline(5000);
    while (played.size() < 2 && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    ASSERT_EQ(played.size(), 2);
    EXPECT_EQ(played, (QStringList{s.Message(), s.ShakeWindow()}));
    EXPECT_TRUE(s.PlayList().isEmpty());
    EXPECT_FALSE(s.PlayTimerActive());

    s.SetEnable_GroupMessage(false);
    s.PlaySound_GroupMessage();
    s.PlaySound_RoomMessage();
    EXPECT_EQ(s.PlayList(), QStringList{"PlaySound_RoomMessage"});
    s.OnPlayTimer();
    s.SetEnable(false);
    s.PlaySound_OtherUserLogin();
    EXPECT_TRUE(s.PlayList().isEmpty());
    // The per-sound switches are not stored: a new manager starts with them on.
    EXPECT_TRUE(TConfigManager(&client).SoundOptions()->Enable_GroupMessage());
}
