// The user's own account against a real tolva-server: join settings, linked department,
// profile and signature, password protection and the password itself, face uploads that
// reach another client, and system messages from the server's admin command.
#include "common/ClientProgram.h"
#include "common/FreshHome.h"
#include "common/HookConnection.h"
#include "common/LocalPorts.h"
#include "common/PointAtServer.h"
#include "common/RawClient.h"
#include "common/TestServer.h"

#include "core/BindingEvents.h"
#include "core/CurrentUser.h"
#include "core/GlobalClient.h"
#include "core/LocalUsers.h"
#include "core/LoginParams.h"
#include "core/MD5.h"
#include "core/SubCmdObjects.h"
#include "messaging/Database.h"
#include "messaging/MsgBox.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace std::chrono_literals;

namespace {

// The notices of one client: each as its name and its first parameter as a number.
class Notices {
public:
    explicit Notices(std::initializer_list<const char *> names)
    {
        for (const char *name : names) {
            FEvents.push_back(std::make_unique<TBindingEvent>(
                QString::fromLatin1(name), [this](TBindingEvent *e) {
                    FSeen.push_back({e->EventName(), qint64(std::intptr_t(e->EventParam1()))});
                }));
        }
    }
    int Count(const QString &name) const
    {
        return int(std::count_if(FSeen.begin(), FSeen.end(),
                                 [&](const auto &seen) { return seen.first == name; }));
    }
    // Waits for the n-th notice of that name and answers its parameter (-1 when none came).
    qint64 Await(const QString &name, int n = 1)
    {
        if (!WaitUntil([&] { return Count(name) >= n; }))
            return -1;
        int found = 0;
        for (const auto &[seenName, param] : FSeen) {
            if (seenName == name && ++found == n)
                return param;
        }
        return -1;
    }

private:
    std::vector<std::pair<QString, qint64>> FSeen;
    std::vector<std::unique_ptr<TBindingEvent>> FEvents;
};

struct Account {
    explicit Account(const TestServer &server) { PointAtServer(client, server.Port()); }
    // Signs in and waits until the organisation's system messages have been handed out.
    bool SignIn(const QString &name, const QString &password = QStringLiteral("tolva-demo"))
    {
        const int before = notices.Count("Client:OnLoginSuccess");
        const int lists = notices.Count("SysMsg.GetUserSysMsgs[ACK]");
        client.LoginParams()->SetLoginName(name);
        client.LoginParams()->SetPassword(password);
        client.LoginParams()->SetFetchUserData(true);
        client.Login();
        return WaitUntil([&] {
                   return notices.Count("Client:OnLoginSuccess") > before
                          && notices.Count("SysMsg.GetUserSysMsgs[ACK]") > lists;
               })
               && client.Logined();
    }
    TCurrentUser &Me() { return *client.CurrentUser(); }

    TGlobalClient client;
    Notices notices{"Client:OnLoginSuccess",           "Client:OnLoginError",
                    "SysMsg.GetUserSysMsgs[ACK]",      "Client:OnChangeLinkDepart",
                    "Client:OnChangeSignature",        "Client:OnChangeUserInfo",
                    "Client:OnGetPwdProtection",       "Client:OnSetPwdProtection",
                    "Client:OnValidatePwdProtection",  "Client:OnChangePassword",
                    "Client:OnOtherUserFaceChanged",   "Client:OnReceivedSysMsg",
                    "Users.UpdateUserJoinSetting[ACK]"};
};

QString Digest(const QString &password)
{
    return MD5StringHex(password, false);
}

constexpr qint32 test01 = 10001;

} // namespace

TEST(Account, EachRequestChangesTheAccountAsAFreshSignInSeesIt)
{
    FreshHome home;
    TestServer server({"--demo", "--test-hooks"});
    ASSERT_TRUE(server.Started());
    Account a(server);
    ASSERT_TRUE(a.SignIn("test01"));

    // A question longer than is kept is not sent but refused here; one of the length kept
    // arrives whole.
    const QString question = QStringLiteral("暗号？").repeated(17).left(50);
    TRequest tooLong = a.Me().UpdateJoinSetting(true, jmsNeedAnswer, question + u'？',
                                                QStringLiteral("天王盖地虎"));
    tooLong.Background();
    ASSERT_TRUE(tooLong.Resolved());
    EXPECT_EQ(tooLong.Result().Outcome, TRequestOutcome::Refused);
    a.Me()
        .UpdateJoinSetting(true, jmsNeedAnswer, question, QStringLiteral("天王盖地虎"))
        .Background();
    ASSERT_NE(a.notices.Await("Users.UpdateUserJoinSetting[ACK]"), -1);
    EXPECT_EQ(a.notices.Count("Users.UpdateUserJoinSetting[ACK]"), 1);
    EXPECT_EQ(a.Me().JoinSetting(), jmsNeedAnswer);
    EXPECT_TRUE(a.Me().OnlyFindMeById());
    EXPECT_EQ(a.Me().JoinQuestion(), question);

    // An unknown department is refused without a notice; a known one is taken.
    a.Me().ChangeLinkDepart(99999).Background();
    a.Me().ChangeLinkDepart(5).Background();
    EXPECT_EQ(a.notices.Await("Client:OnChangeLinkDepart"), 5);
    EXPECT_EQ(a.notices.Count("Client:OnChangeLinkDepart"), 1);
    EXPECT_EQ(a.Me().LinkDepartId(), 5);

    a.Me().ChangeSignature(QStringLiteral("  今天发版  ")).Background();
    ASSERT_NE(a.notices.Await("Client:OnChangeSignature"), -1);
    EXPECT_EQ(a.Me().Signature(), QStringLiteral("今天发版"));

    TUserInfoChangeItems items;
    items.NickName = QStringLiteral("大伟");
    items.ActualName = QStringLiteral("张伟");
    items.Signature = QStringLiteral("今天发版");
    items.Age = 37;
    a.Me().ChangeUserInfo(items).Background();
    ASSERT_NE(a.notices.Await("Client:OnChangeUserInfo"), -1);
    EXPECT_EQ(a.Me().NickName(), QStringLiteral("大伟"));
    EXPECT_EQ(a.client.LocalUserManager()->FindLocalUser(test01)->NickName(),
              QStringLiteral("大伟"));

    // Password protection: none yet (code 5), then set, then checked both ways.
    a.Me().GetPwdProtection().Background();
    ASSERT_NE(a.notices.Await("Client:OnGetPwdProtection"), -1);
    EXPECT_FALSE(a.Me().IsSetPwdProtection());
    a.Me()
        .SetPwdProtection("第一个问题", "一", "第二个问题", "二", "第三个问题", "三")
        .Background();
    ASSERT_NE(a.notices.Await("Client:OnSetPwdProtection"), -1);
    a.Me().ValidatePwdProtection("一", "二", "四").Background();
    EXPECT_EQ(a.notices.Await("Client:OnValidatePwdProtection", 1), 1);
    a.Me().ValidatePwdProtection("一", "二", "三").Background();
    EXPECT_EQ(a.notices.Await("Client:OnValidatePwdProtection", 2), 0);

    a.client.Logout();
    ASSERT_TRUE(a.SignIn("test01"));
    EXPECT_EQ(a.Me().JoinSetting(), jmsNeedAnswer);
    EXPECT_TRUE(a.Me().OnlyFindMeById());
    EXPECT_EQ(a.Me().JoinAnswer(), QStringLiteral("天王盖地虎"));
    EXPECT_EQ(a.Me().LinkDepartId(), 5);
    EXPECT_EQ(a.Me().NickName(), QStringLiteral("大伟"));
    EXPECT_EQ(a.Me().Age(), 37);
    EXPECT_EQ(a.Me().Signature(), QStringLiteral("今天发版"));
    a.Me().GetPwdProtection().Background();
    ASSERT_NE(a.notices.Await("Client:OnGetPwdProtection", 2), -1);
    EXPECT_TRUE(a.Me().IsSetPwdProtection());
    EXPECT_EQ(a.Me().PwdProtection_Question3(), QStringLiteral("第三个问题"));
}

TEST(Account, APasswordChangeNeedsTheOldPasswordAndTakesTheNewOne)
{
    FreshHome home;
    TestServer server({"--demo", "--test-hooks"});
    ASSERT_TRUE(server.Started());
    Account a(server);
    ASSERT_TRUE(a.SignIn("test01"));
    const QString fresh = QStringLiteral("新密码-2026");

    a.Me().ChangePassword(Digest("not-the-password"), Digest(fresh), fresh).Background();
    EXPECT_EQ(a.notices.Await("Client:OnChangePassword", 1), 10);
    a.Me().ChangePassword(Digest("tolva-demo"), Digest(fresh), fresh).Background();
    EXPECT_EQ(a.notices.Await("Client:OnChangePassword", 2), 0);
    EXPECT_EQ(a.client.LocalUserManager()->FindLocalUser(test01)->Password(), fresh);

    a.client.Logout();
    a.client.LoginParams()->SetPassword(QStringLiteral("tolva-demo"));
    a.client.Login();
    EXPECT_EQ(a.notices.Await("Client:OnLoginError"), 10);
    EXPECT_FALSE(a.client.Logined());
    ASSERT_TRUE(WaitUntil([&] { return !a.client.IsLoging(); }));
    EXPECT_TRUE(a.SignIn("test01", fresh));
}

TEST(Account, RequestsActOnlyForTheSignedInUser)
{
    FreshHome home;
    TestServer server({"--demo", "--test-hooks"});
    ASSERT_TRUE(server.Started());
    // A real picture: the server stores only faces that decode.
    const QByteArray face = [] {
        QImage picture(16, 16, QImage::Format_RGB32);
        picture.fill(QColor(30, 120, 200));
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "JPG");
        return bytes;
    }();
    const auto upload = [&](qint32 userId) {
        return MakeDocument("Users.ChangeFaceFile", [&](TBitNode *root) {
            TBitDocument::CreateNode<TBitNode_Int32>(root, "userid")->SetValue(userId);
            TBitDocument::CreateNode<TBitNode_String>(root, "filename")->SetValue("me.jpg");
            TBitDocument::CreateNode<TBitNode_Binary>(root, "filedata")->SetMemory(face);
        });
    };

    // Before a sign-in nothing is changed.
    {
        RawClient nobody(server.Port(), QString());
        EXPECT_EQ(
            nobody.Code(Request("Users.ChangePassword", {{"oldpassword", Digest("tolva-demo")},
                                                         {"newpassword", Digest("x")}})),
            -3);
    }
    // A signed-in user uploads for himself only, on his own connection.
    RawClient b(server.Port(), "test02");
    ASSERT_TRUE(b.SignedIn());
    EXPECT_NE(b.Code(upload(test01)), 0);
    EXPECT_EQ(b.Code(upload(10002)), 0);

    // A sub-command upload names a user who must be signed in from the same address.
    SetSubCmdStopMark(false); // an earlier sign-out of this process set it
    const auto subCmdUpload = [&](qint32 userId) {
        TSubCmdObject exchange(QStringLiteral("127.0.0.1"), server.ServicePort("subcmd"));
        exchange.Request().SetName(QStringLiteral("Users.ChangeFaceFile"));
        TBitNode *root = exchange.Request().Root();
        TBitDocument::CreateNode<TBitNode_Int32>(root, "userid")->SetValue(userId);
        TBitDocument::CreateNode<TBitNode_String>(root, "filename")->SetValue("me.jpg");
        TBitDocument::CreateNode<TBitNode_Binary>(root, "filedata")->SetMemory(face);
        if (!exchange.Execute(true, 5000))
            return -100;
        return exchange.Response().GetInt32(u"errorcode", -100);
    };
    EXPECT_NE(subCmdUpload(test01), 0); // test01 is not signed in
    EXPECT_EQ(subCmdUpload(10002), 0);
}

TEST(Account, AnUploadedFaceReachesAnotherClient)
{
    FreshHome home;
    TestServer server({"--demo", "--test-hooks"});
    ASSERT_TRUE(server.Started());
    ClientProgram other(server.Port(), "test02", PortRangeText(FreeLocalPortBlock()));
    ASSERT_TRUE(other.WaitForOutput("Client:OnLoginSuccess")) << other.Output().toStdString();
    Account a(server);
    ASSERT_TRUE(a.SignIn("test01"));

    QImage picture(48, 48, QImage::Format_RGB32);
    picture.fill(QColor(30, 120, 200));
    QTemporaryDir folder;
    const QString path = folder.filePath("me.jpg");
    ASSERT_TRUE(picture.save(path, "JPG"));
    a.Me().ChangeFaceFile(path).Background();
    EXPECT_EQ(a.notices.Await("Client:OnOtherUserFaceChanged"), test01);
    ASSERT_FALSE(a.Me().FaceFile().isEmpty());
    QFile local(a.Me().GetLocalFaceFile());
    ASSERT_TRUE(local.open(QIODevice::ReadOnly));
    QFile original(path);
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    EXPECT_EQ(local.readAll(), original.readAll());

    // The other client hears of the change and has the picture once it has arrived.
    ASSERT_TRUE(other.WaitForOutput("Server:OtherUserFaceChanged userid=10001"))
        << other.Output().toStdString();
    ASSERT_TRUE(other.WaitForOutput("Client:OnOtherUserFaceChanged 10001"))
        << other.Output().toStdString();
}

TEST(Account, SystemMessagesReachUsersNowOrAtTheirNextSignIn)
{
    FreshHome home;
    QTemporaryDir state;
    const QString dataFile = state.filePath("state.db");
    TestServer server({"--demo", "--test-hooks", "--data", dataFile});
    ASSERT_TRUE(server.Started());
    Account a(server);
    // The demo organisation's welcome comes with the sign-in.
    ASSERT_TRUE(a.SignIn("test01"));
    EXPECT_EQ(a.notices.Count("Client:OnReceivedSysMsg"), 1);
    EXPECT_EQ(a.client.DatabaseManager()->GetUnReadSysMsgCount(), 1);

    // The admin command reaches a signed-in user at once.
    const auto adminCommand = [&](const QStringList &audience) {
        QProcess command;
        command.start(QDir(QStringLiteral(TOLVA_BIN_DIR)).filePath("tolva-server"),
                      QStringList{"sysmsg", "--data", dataFile, "--subcmd-port",
                                  QString::number(server.ServicePort("subcmd")), "--title",
                                  "停电通知", "--content", "周六机房停电。", "--link",
                                  "http://[%HTTP_HOST%]/notice", "--need-read"}
                          + audience);
        command.waitForFinished(20000);
        return command.exitStatus() == QProcess::NormalExit ? command.exitCode() : -1;
    };
    EXPECT_EQ(adminCommand({"--to-user", "test01"}), 0);
    ASSERT_EQ(a.notices.Await("Client:OnReceivedSysMsg", 2), 0);
    const auto *item = dynamic_cast<const TMsgBoxItem_System *>(
        a.client.MsgBoxManager()->StoredItems().front().get());
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->FTitle, QStringLiteral("停电通知"));
    EXPECT_EQ(item->FNeedReaded, 1);
    EXPECT_TRUE(item->FLink.startsWith("http://127.0.0.1:"));
    EXPECT_EQ(a.client.DatabaseManager()->GetUnReadSysMsgCount(), 2);

    // Marking it read reaches the server.
    const qint64 id = item->FSysMsgId;
    HookConnection hooks(server.Port());
    ASSERT_TRUE(hooks.Connected());
    const auto readOnServer = [&](const QString &user, qint64 sysMsgId) {
        const auto reply = hooks.Request("Test.SysMsgReaded", [&](TBitNode *root) {
            TBitDocument::CreateNode<TBitNode_String>(root, "loginname")->SetValue(user);
            TBitDocument::CreateNode<TBitNode_Int64>(root, "sysmsgid")->SetValue(sysMsgId);
        });
        return reply && reply->GetInt32(u"readed") == 1;
    };
    EXPECT_FALSE(readOnServer("test01", id));
    a.client.ChangeSysMsgDetail_Readed(id);
    EXPECT_TRUE(WaitUntil([&] { return readOnServer("test01", id); }));

    // A department's message waits for its signed-out users (test02 is in department 3,
    // below department 2); a wrong admin key is refused.
    EXPECT_EQ(adminCommand({"--to-department", "2"}), 0);
    EXPECT_EQ(a.notices.Await("Client:OnReceivedSysMsg", 3), 0);
    TSubCmdObject forged(QStringLiteral("127.0.0.1"), server.ServicePort("subcmd"));
    forged.Request().SetName(QStringLiteral("Admin.SendSysMsg"));
    for (const auto &[node, value] :
         {std::pair{"adminkey", "guess"}, std::pair{"to", "all"}, std::pair{"title", "forged"}})
        TBitDocument::CreateNode<TBitNode_String>(forged.Request().Root(), node)->SetValue(value);
    ASSERT_TRUE(forged.Execute(true, 5000));
    EXPECT_NE(forged.Response().GetInt32(u"errorcode"), 0);

    a.client.Logout();
    ASSERT_TRUE(a.SignIn("test02"));
    EXPECT_EQ(a.notices.Count("Client:OnReceivedSysMsg"), 5);
    EXPECT_EQ(a.client.DatabaseManager()->GetUnReadSysMsgCount(), 2);
}
