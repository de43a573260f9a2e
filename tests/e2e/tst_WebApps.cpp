// Web applications end to end: test01 signs in to the demo organisation, gets the catalogue
// with its icons, adds, changes and removes applications of his own, sees the
// administrators' reordering, and keeps a login setting whose password never leaves the
// computer in clear.
#include "common/FreshHome.h"
#include "common/HookConnection.h"
#include "common/PointAtServer.h"
#include "common/RequestOutcome.h"
#include "common/SignIn.h"
#include "common/TestFiles.h"
#include "common/TestServer.h"

#include "core/AES.h"
#include "core/BindingEvents.h"
#include "core/CurrentUser.h"
#include "core/GlobalClient.h"
#include "core/LocalUsers.h"
#include "core/LoginParams.h"
#include "core/SubCmdObjects.h"
#include "core/XmlFile.h"
#include "directory/WebApps.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <memory>

namespace {

constexpr qint32 Test01 = 10001;
const QString Recorded =
    QStringLiteral("WebApps.DownloadWebAppImage|WebApps.UploadWebAppSetting|WebApps.RemoveWebApp");

// The three notices of the manager, in order.
class WebAppNotices {
public:
    QStringList Entries;

private:
    std::unique_ptr<TBindingEvent> FClear =
        OnClearWebApps.Subscribe([this] { Entries << "clear"; });
    std::unique_ptr<TBindingEvent> FGet = OnGetWebApps.Subscribe([this] { Entries << "get"; });
    std::unique_ptr<TBindingEvent> FIcon =
        OnDownloadWebAppImage.Subscribe([this] { Entries << "icon"; });
};

class WebAppsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Server.Started());
        ASSERT_TRUE(Hooks.RecordRequests(Recorded));
        PointAtServer(Client, Server.Port());
        ASSERT_TRUE(SignIn());
    }
    void TearDown() override { Client.Logout(); }

    bool SignIn()
    {
        // The follow-up work, the icon downloads among it, has run once this timer is open;
        // the icons and their notices follow.
        return SignInAs(Client, QStringLiteral("test01"))
               && WaitUntil([&] { return Client.DelayDownTimerActive(); })
               && WaitUntil([&] { return IconsShown(); });
    }

    TWebAppManager *Apps() { return Client.WebAppManager(); }
    QStringList Names()
    {
        auto guard = Apps()->Guard();
        QStringList names;
        for (const auto &item : *Apps()->WebApps())
            names << item->AppName();
        return names;
    }
    bool AllIconsLoaded()
    {
        auto guard = Apps()->Guard();
        return std::all_of(Apps()->WebApps()->begin(), Apps()->WebApps()->end(),
                           [](const auto &item) { return !item->Icon().isNull(); });
    }
    // Every icon is loaded and every download's notice has run. The worker loads an icon
    // before it fires the notice, so a loaded icon alone says nothing of the notice; it
    // drops a download's task only once the notice has run.
    bool IconsShown()
    {
        const TWebAppImageDownloadThread *worker = Apps()->WebAppImageDownloadThread();
        return AllIconsLoaded() && (!worker || worker->Tasks().empty());
    }
    QStringList RecordedNames(const QString &node)
    {
        QStringList names;
        for (const auto &doc : Hooks.Recorded())
            names << doc->Name() + u' ' + doc->GetString(node);
        return names;
    }
    // Runs an administrator's change of the catalogue through the test hooks.
    void SetWebApp(qint32 appId, const std::function<void(TBitNode *)> &fill)
    {
        const auto reply = Hooks.Request(QStringLiteral("Test.SetWebApp"), [&](TBitNode *root) {
            TBitDocument::CreateNode<TBitNode_Int32>(root, QStringLiteral("appid"))
                ->SetValue(appId);
            fill(root);
        });
        ASSERT_TRUE(reply);
        ASSERT_EQ(reply->GetInt32(u"errorcode", -1), 0);
    }
    qint32 IdOf(const QString &name)
    {
        auto guard = Apps()->Guard();
        for (const auto &item : *Apps()->WebApps()) {
            if (item->AppName() == name)
                return item->AppId();
        }
        return 0;
    }

    FreshHome Home;
    TestServer Server{{"--demo", "--test-hooks"}};
    HookConnection Hooks{Server.Port()};
    TGlobalClient Client;
};

} // namespace

TEST_F(WebAppsTest, SignInListsTheCatalogueAndFetchesEachIconOnce)
{
    EXPECT_EQ(Names(), QStringList({"办公门户", "考勤系统", "报销平台", "我的笔记"}));
    TWebAppItem *portal = Apps()->FindWebApp(IdOf("办公门户"), true);
    ASSERT_TRUE(portal);
    // The server's address replaces its placeholder; the others stay for the launch.
    EXPECT_TRUE(portal->AppURL().startsWith("http://127.0.0.1:"));
    EXPECT_TRUE(portal->AppURL().endsWith("/portal?user=[%USERNAME%]"));
    EXPECT_EQ(portal->ForUserId(), 0);
    EXPECT_EQ(Apps()->FindWebApp(IdOf("我的笔记"), true)->ForUserId(), Test01);
    EXPECT_EQ(Apps()->FindWebApp(IdOf("报销平台"), true)->Method(), 1);
    EXPECT_EQ(portal->CreateTime().size(), 19);

    EXPECT_TRUE(AllIconsLoaded());
    EXPECT_TRUE(portal->IconNewDownload());
    EXPECT_EQ(FilesBelow(TGlobalClient::GetAppPath_Temp_WebApps()),
              QStringList({"attendance.png", "expense.png", "notes.png", "portal.png"}));
    QStringList asked = RecordedNames(QStringLiteral("appimage"));
    asked.sort();
    EXPECT_EQ(asked, QStringList({"WebApps.DownloadWebAppImage attendance.png",
                                  "WebApps.DownloadWebAppImage expense.png",
                                  "WebApps.DownloadWebAppImage notes.png",
                                  "WebApps.DownloadWebAppImage portal.png"}));

    // A second sign-in finds the icons on disk and asks for none.
    Client.Logout();
    ASSERT_TRUE(SignIn());
    EXPECT_TRUE(AllIconsLoaded());
    EXPECT_FALSE(Apps()->FindWebApp(IdOf("办公门户"), true)->IconNewDownload());
    EXPECT_TRUE(RecordedNames(QStringLiteral("appimage")).isEmpty());
}

TEST_F(WebAppsTest, OwnApplicationsAreAddedChangedAndRemovedAndTheOrderFollowsTheServer)
{
    WebAppNotices notices;
    const QString iconFile = Home.FilePath("mine.png");
    {
        QFile file(iconFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(Png(Qt::red));
    }
    Apps()
        ->AddWebApp("  工单  ", "个人", "我的工单", iconFile, "https://tickets.example.com/", 0,
                    "", 0, 1, 800, 600, 2)
        .Background();
    ASSERT_TRUE(WaitUntil([&] { return Names().contains("工单") && IconsShown(); }));
    const qint32 ticketId = IdOf("工单");
    TWebAppItem *ticket = Apps()->FindWebApp(ticketId, true);
    EXPECT_EQ(ticket->ForUserId(), Test01);
    EXPECT_EQ(ticket->ShortCut(), 2);
    EXPECT_EQ(ticket->WebBrowserWidth(), 800);
    EXPECT_EQ(ticket->Icon().pixelColor(4, 4), QColor(Qt::red));
    EXPECT_EQ(notices.Entries, QStringList({"clear", "get", "icon"}));

    notices.Entries.clear();
    Apps()
        ->ModifyWebApp(ticketId, "工单系统", "个人", "", "https://tickets.example.com/v2", 0, "",
                       0, 1, 800, 600, 0)
        .Background();
    ASSERT_TRUE(WaitUntil([&] { return Names().contains("工单系统"); }));
    EXPECT_EQ(notices.Entries, QStringList({"clear", "get"}));

    // The organisation's applications are not the user's to remove: the server refuses and
    // the list stays until the user's own removal comes through.
    EXPECT_EQ(OutcomeOf(Apps()->RemoveWebApp(IdOf("办公门户"))).Outcome, TRequestOutcome::Refused);
    Apps()->RemoveWebApp(ticketId).Background();
    ASSERT_TRUE(WaitUntil([&] { return !Names().contains("工单系统"); }));
    EXPECT_EQ(Names(), QStringList({"办公门户", "考勤系统", "报销平台", "我的笔记"}));

    // An administrator moves the expense platform to the top.
    SetWebApp(IdOf("报销平台"), [](TBitNode *root) {
        TBitDocument::CreateNode<TBitNode_Int32>(root, QStringLiteral("ordervalue"))->SetValue(1);
    });
    ASSERT_TRUE(WaitUntil([&] { return Names().first() == "报销平台"; }));
    EXPECT_EQ(Names(), QStringList({"报销平台", "办公门户", "考勤系统", "我的笔记"}));
}

// An icon of the user's own goes through a sub-command connection; the server takes only a
// picture it can read (a whole PNG or icon file, at most 256 x 256) from an address where that
// user is signed in.
TEST_F(WebAppsTest, AnIconIsSentThroughASubCommandAndTheServerKeepsOnlyADecodedPicture)
{
    const qint32 notes = IdOf("我的笔记");
    const auto change = [&](qint32 AUserId, const QByteArray &AData) {
        TSubCmdObject subCmd;
        TBitDocument &request = subCmd.Request();
        request.SetName(QStringLiteral("WebApps.ChangeWebAppImage"));
        TBitDocument::CreateNode<TBitNode_Int32>(request.Root(), "userid")->SetValue(AUserId);
        TBitDocument::CreateNode<TBitNode_Int32>(request.Root(), "appid")->SetValue(notes);
        TBitDocument::CreateNode<TBitNode_String>(request.Root(), "appimage")
            ->SetValue(QStringLiteral("/home/me/icon.ico"));
        TBitDocument::CreateNode<TBitNode_Binary>(request.Root(), "filedata")->SetMemory(AData);
        return subCmd.Execute(true, 10000) ? subCmd.Response().GetInt32(u"errorcode", -1) : -99;
    };
    const auto encoded = [](const QImage &AImage, const char *AFormat) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        AImage.save(&buffer, AFormat);
        return bytes;
    };
    QImage large(1000, 1000, QImage::Format_ARGB32);
    large.fill(Qt::blue);
    QImage small(32, 32, QImage::Format_ARGB32);
    small.fill(Qt::green);
    const QByteArray ico = encoded(small, "ICO");
    ASSERT_FALSE(ico.isEmpty());
    QByteArray damaged = encoded(small, "PNG");
    damaged[damaged.size() - 20] = char(damaged[damaged.size() - 20] ^ 0x55);
    const struct {
        const char *what;
        qint32 userId;
        QByteArray data;
        qint32 code;
    } cases[] = {
        {"not a picture", Test01, QByteArrayLiteral("#!/bin/sh\nrm -rf ~\n"), 3},
        {"too large", Test01, encoded(large, "PNG"), 3},
        {"a damaged picture", Test01, damaged, 3},
        {"a picture cut short", Test01, ico.left(ico.size() - 10), 3},
        {"another user, not signed in here", 10002, ico, -3},
        {"an icon", Test01, ico, 0},
    };
    WebAppNotices notices;
    for (const auto &c : cases)
        EXPECT_EQ(change(c.userId, c.data), c.code) << c.what;
    // Only the accepted icon changed the list.
    ASSERT_TRUE(WaitUntil([&] { return notices.Entries.contains("get") && IconsShown(); }));
    TWebAppItem *app = Apps()->FindWebApp(notes, true);
    EXPECT_TRUE(app->AppImage().endsWith(".ico"));
    EXPECT_EQ(app->Icon().size(), QSize(32, 32));
    EXPECT_EQ(app->Icon().pixelColor(4, 4), QColor(Qt::green));
    EXPECT_EQ(notices.Entries.count("get"), 1);

    // The manager sends the same through its worker.
    const QString file = Home.FilePath("red.ico");
    {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        small.fill(Qt::red);
        out.write(encoded(small, "ICO"));
    }
    EXPECT_TRUE(OutcomeOf(Apps()->ChangeWebAppImage(notes, file)).Done());
    ASSERT_TRUE(WaitUntil([&] {
        return notices.Entries.count("get") == 2 && IconsShown()
               && Apps()->FindWebApp(notes, true)->Icon().pixelColor(4, 4) == QColor(Qt::red);
    }));
}

TEST_F(WebAppsTest, AnIconNameThatLeavesItsFolderIsNeverFetchedNorWritten)
{
    Hooks.Recorded();
    WebAppNotices notices;
    // The server even holds data under that name.
    SetWebApp(IdOf("考勤系统"), [](TBitNode *root) {
        TBitDocument::CreateNode<TBitNode_String>(root, QStringLiteral("appimage"))
            ->SetValue("../../evil.desktop");
        TBitDocument::CreateNode<TBitNode_Binary>(root, QStringLiteral("imagedata"))
            ->SetMemory("[Desktop Entry]");
    });
    ASSERT_TRUE(WaitUntil([&] { return notices.Entries.contains("get"); }));
    // A name of the catalogue that the server lacks is tried three times, then given up.
    SetWebApp(IdOf("报销平台"), [](TBitNode *root) {
        TBitDocument::CreateNode<TBitNode_String>(root, QStringLiteral("appimage"))
            ->SetValue("missing.png");
    });
    QStringList asked;
    ASSERT_TRUE(WaitUntil([&] {
        asked += RecordedNames(QStringLiteral("appimage"));
        return notices.Entries.count("get") == 2 && Apps()->WebAppImageDownloadThread()
               && Apps()->WebAppImageDownloadThread()->Tasks().empty();
    }));
    asked += RecordedNames(QStringLiteral("appimage"));
    EXPECT_EQ(asked, QStringList({"WebApps.DownloadWebAppImage missing.png",
                                  "WebApps.DownloadWebAppImage missing.png",
                                  "WebApps.DownloadWebAppImage missing.png"}));
    EXPECT_TRUE(FilesBelow(Home.Path()).filter("evil").isEmpty());
    EXPECT_TRUE(Apps()->FindWebApp(IdOf("考勤系统"), true)->Icon().isNull());
}

TEST_F(WebAppsTest, ALoginSettingIsKeptEncipheredHereAndOnTheServer)
{
    const qint32 appId = IdOf("考勤系统");
    const QString password = QStringLiteral("考勤-Secret-9");
    Hooks.Recorded();
    for (const char *user : {"zhangwei", "zhangwei2"}) {
        TRequest saved = Apps()->SaveLocalSetting(appId, waltCustomAccount, user, password);
        saved.Background();
        // Kept in the file and handed to the server: not refused here.
        ASSERT_FALSE(saved.Resolved() && !saved.Result().Done())
            << saved.Result().Reason.toStdString();
    }
    const QString file = TWebAppManager::LocalSettingFileName();
    const auto root = LoadXmlFile(file);
    ASSERT_EQ(root->ChildCount(), 1);
    const TXmlElement *item = root->Child(0);
    EXPECT_EQ(item->FindChild(u"AppId")->Text(), QString::number(appId));
    EXPECT_EQ(item->FindChild(u"LoginType")->Text(), "2");
    EXPECT_EQ(item->FindChild(u"UserName")->Text(), "zhangwei2");
    // Enciphered with the user's own key, which only this computer holds, in a file only
    // its owner reads.
    const QString stored = item->FindChild(u"Password")->Text();
    ASSERT_TRUE(stored.startsWith(QStringLiteral("K1:")));
    QFile keyFile(QFileInfo(file).dir().filePath(QStringLiteral("WebApps.key")));
    ASSERT_TRUE(keyFile.open(QIODevice::ReadOnly));
    const QString key = QString::fromLatin1(keyFile.readAll());
    EXPECT_EQ(key.size(), 32);
    EXPECT_EQ(AESDecryptString(stored.mid(3), key), password);
    EXPECT_NE(AESDecryptString(stored.mid(3), TLocalUserManager::PasswordKeySetting()), password);
    for (const QString &name : {file, keyFile.fileName()})
        EXPECT_EQ(QFileInfo(name).permissions()
                      & (QFileDevice::ReadOther | QFileDevice::ReadGroup),
                  QFileDevice::Permissions());

    // What the server is given holds the same ciphertext, never the password.
    QStringList uploads;
    ASSERT_TRUE(WaitUntil([&] {
        for (const auto &doc : Hooks.Recorded()) {
            if (doc->Name() == u"WebApps.UploadWebAppSetting")
                uploads << doc->GetString(u"xmlfile");
        }
        return uploads.size() == 2;
    }));
    EXPECT_TRUE(uploads.last().contains(stored));
    EXPECT_FALSE(uploads.join("").contains(password));

    // The server's copy comes back with the next sign-in and replaces a lost local file.
    Client.Logout();
    QFile::remove(file);
    ASSERT_TRUE(SignIn());
    ASSERT_TRUE(QFileInfo::exists(file));
    TWebAppItem *app = Apps()->FindWebApp(appId, true);
    EXPECT_EQ(app->LoginType(), waltCustomAccount);
    EXPECT_EQ(app->UserName(), "zhangwei2");
    EXPECT_EQ(app->Password(), password);
    EXPECT_EQ(Apps()->FindWebApp(IdOf("办公门户"), true)->LoginType(), waltCurrentAccount);

    // Elsewhere, without the key, the password is asked for again; a setting written before
    // the user had a key of his own is still read.
    Client.Logout();
    ASSERT_TRUE(QFile::remove(keyFile.fileName()));
    ASSERT_TRUE(SignIn());
    EXPECT_EQ(Apps()->FindWebApp(appId, true)->Password(), QString());
    TXmlElement old(QStringLiteral("WebApps"));
    TXmlElement *oldItem = old.AddChild(QStringLiteral("Item"));
    oldItem->AddChild(QStringLiteral("AppId"), QString::number(appId));
    oldItem->AddChild(QStringLiteral("LoginType"), QStringLiteral("1"));
    oldItem->AddChild(QStringLiteral("UserName"), QString());
    oldItem->AddChild(QStringLiteral("Password"),
                      AESEncryptString(password, TLocalUserManager::PasswordKeySetting()));
    ASSERT_TRUE(SaveXmlFile(file, old).Ok());
    TWebAppItem earlier;
    earlier.SetAppId(appId);
    Apps()->LoadLocalSetting(&earlier);
    EXPECT_EQ(earlier.Password(), password);
}

TEST_F(WebAppsTest, AFailedListReplyAndAnUnreadableLoginTypeChangeNothing)
{
    WebAppNotices notices;
    TBitDocument push;
    push.SetName(QStringLiteral("Test.PushDocument"));
    TBitDocument::CreateNode<TBitNode_Binary>(push.Root(), QStringLiteral("document"))
        ->SetMemory(MakeDocument("WebApps.GetUserWebApps[ACK]", [](TBitNode *root) {
            TBitDocument::CreateNode<TBitNode_Int32>(root, QStringLiteral("errorcode"))
                ->SetValue(5);
            TBitDocument::CreateNode<TBitNode_Directory>(root, QStringLiteral("webapps"));
        }));
    Client.SendMainCmdData(push).Background();
    // An empty list that succeeds empties the list and still fires both notices.
    TBitDocument empty;
    empty.SetName(QStringLiteral("Test.PushDocument"));
    TBitDocument::CreateNode<TBitNode_Binary>(empty.Root(), QStringLiteral("document"))
        ->SetMemory(MakeDocument("WebApps.GetUserWebApps[ACK]", [](TBitNode *root) {
            TBitDocument::CreateNode<TBitNode_Int32>(root, QStringLiteral("errorcode"))
                ->SetValue(0);
            TBitDocument::CreateNode<TBitNode_Directory>(root, QStringLiteral("webapps"));
        }));
    Client.SendMainCmdData(empty).Background();
    ASSERT_TRUE(WaitUntil([&] { return notices.Entries.contains("get"); }));
    EXPECT_EQ(notices.Entries, QStringList({"clear", "get"}));
    EXPECT_TRUE(Names().isEmpty());

    // A login type that is not a number reads as the signed-in account.
    TXmlElement root(QStringLiteral("WebApps"));
    TXmlElement *item = root.AddChild(QStringLiteral("Item"));
    item->AddChild(QStringLiteral("AppId"), QStringLiteral("7"));
    item->AddChild(QStringLiteral("LoginType"), QStringLiteral("x"));
    item->AddChild(QStringLiteral("UserName"), QStringLiteral("li"));
    item->AddChild(QStringLiteral("Password"), QString());
    ASSERT_TRUE(SaveXmlFile(TWebAppManager::LocalSettingFileName(), root).Ok());
    TWebAppItem app;
    app.SetAppId(7);
    app.SetLoginType(2);
    Apps()->LoadLocalSetting(&app);
    EXPECT_EQ(app.LoginType(), waltCurrentAccount);
    EXPECT_EQ(app.UserName(), "li");
}

TEST(WebAppImageDownloadThread, OneTaskPerIconNameWhateverItsLetterCase)
{
    TWebAppManager manager;
    TWebAppImageDownloadThread thread(&manager); // not started: the queue holds still
    thread.AddDownloadTask("a.png");
    thread.AddDownloadTask("A.PNG");
    thread.AddDownloadTask("b.png");
    EXPECT_EQ(thread.Tasks(), std::vector<QString>({"a.png", "b.png"}));
}
