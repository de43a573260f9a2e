// The stand-in server's accounts as clients meet them: the sign-in reply's layout, every
// sign-in error, sign-out, one session per account, identity taken from the connection,
// the pushes about other users, the request record for tests, a state file that keeps
// what it must across a restart without holding any password, and the registration page's
// password rule.
#include "core/BitDocument.h"
#include "core/Common.h"
#include "core/DocumentPayload.h"
#include "core/MD5.h"
#include "core/TCPClient.h"

#include "common/RawClient.h"
#include "common/TestServer.h"

#include <QDateTime>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <sqlcipher/sqlite3.h>

#include <sys/stat.h>

#include <map>
#include <memory>
#include <optional>
#include <set>

using namespace std::chrono_literals;

namespace {

constexpr qint32 test01 = 10001;
constexpr qint32 test02 = 10002;
const QString demoPassword = QStringLiteral("tolva-demo");

QStringList demoServer(const QStringList &more = {})
{
    return QStringList{QStringLiteral("--test-hooks"), QStringLiteral("--demo")} + more;
}

struct LoginFields {
    std::optional<QString> account;
    std::optional<QString> password = demoPassword;
    std::optional<QString> version = QStringLiteral("1.0.1.1");
    qint32 status = 1;
    // The running client's value and its attempt number, as the program sends them.
    std::optional<QString> clientRun = std::nullopt;
    qint32 loginAttempt = 0;
};

QByteArray loginDocument(const LoginFields &fields)
{
    return MakeDocument(QStringLiteral("Users.Login"), [&](TBitNode *root) {
        if (fields.version)
            TBitDocument::CreateNode<TBitNode_String>(root, QStringLiteral("SuportsServerVersion"))
                ->SetValue(*fields.version);
        if (fields.account)
            TBitDocument::CreateNode<TBitNode_String>(root, QStringLiteral("LoginName"))
                ->SetValue(*fields.account);
        if (fields.password)
            TBitDocument::CreateNode<TBitNode_String>(root, QStringLiteral("Password"))
                ->SetValue(*fields.password);
        TBitDocument::CreateNode<TBitNode_Int32>(root, QStringLiteral("LoginStatus"))
            ->SetValue(fields.status);
        TBitDocument::CreateNode<TBitNode_Bool32>(root, QStringLiteral("FetchUserData"))
            ->SetValue(true);
        if (fields.clientRun) {
            TBitDocument::CreateNode<TBitNode_String>(root, QStringLiteral("ClientRun"))
                ->SetValue(*fields.clientRun);
            TBitDocument::CreateNode<TBitNode_Int32>(root, QStringLiteral("LoginAttempt"))
                ->SetValue(fields.loginAttempt);
        }
    });
}

QByteArray stringRequest(const QString &name, const QString &node, const QString &value,
                         std::optional<qint32> claimedUserId = {})
{
    return MakeDocument(name, [&](TBitNode *root) {
        // A field naming another user must make no difference.
        if (claimedUserId)
            TBitDocument::CreateNode<TBitNode_Int32>(root, QStringLiteral("userid"))
                ->SetValue(*claimedUserId);
        TBitDocument::CreateNode<TBitNode_String>(root, node)->SetValue(value);
    });
}

QByteArray statusRequest(qint16 status)
{
    return MakeDocument(QStringLiteral("Users.ChangeLoginStatus"), [&](TBitNode *root) {
        TBitDocument::CreateNode<TBitNode_Int16>(root, QStringLiteral("loginstatus"))
            ->SetValue(status);
    });
}

// One client connection that signs in with the fields a test gives.
class Client : public RawClient {
public:
    explicit Client(std::uint16_t port) : RawClient(port) {}

    std::unique_ptr<TBitDocument> Login(const LoginFields &fields)
    {
        return Exchange(loginDocument(fields), QStringLiteral("Users.Login[ACK]"));
    }
    std::unique_ptr<TBitDocument> Login(const QString &account, qint32 status = 1)
    {
        LoginFields fields;
        fields.account = account;
        fields.status = status;
        return Login(fields);
    }

    std::unique_ptr<TBitDocument> UserInfo(qint32 userId)
    {
        return Exchange(stringRequest(QStringLiteral("Users.GetUserInfo"),
                                      QStringLiteral("useridorname"), QString::number(userId)),
                        QStringLiteral("Users.GetUserInfo[ACK]"));
    }
};

// The rows of a directory node, in order.
std::vector<TBitNode *> rows(const TBitDocument &document, const char16_t *path)
{
    std::vector<TBitNode *> result;
    const TBitNode *list = document.FindNode(path);
    if (list) {
        for (TBitNode *row : *list->ChildNodes())
            result.push_back(row);
    }
    return result;
}

const TBitNode *child(const TBitNode *parent, const QString &name)
{
    return parent->ChildNodes()->FindNode(name);
}

// A row's value read as the client reads it, by width; -1 when the key is missing.
qint64 intAt(const TBitNode *row, const QString &key)
{
    const TBitNode *node = child(row, key);
    return node ? node->ReadInt64() : -1;
}

QString textAt(const TBitNode *row, const QString &key)
{
    const TBitNode *node = child(row, key);
    return node ? node->ReadString() : QStringLiteral("<missing>");
}

// The row of a list whose key holds the id.
const TBitNode *rowWith(const TBitDocument &document, const char16_t *path, const QString &key,
                        qint64 id)
{
    for (const TBitNode *row : rows(document, path)) {
        if (intAt(row, key) == id)
            return row;
    }
    return nullptr;
}

double nowUTC()
{
    return double(QDateTime::currentMSecsSinceEpoch()) / 86400000.0 + 25569.0;
}

} // namespace

TEST(ServerLogin, ReplyCarriesServerInfoUserDataAndEveryDirectorySection)
{
    TestServer server(demoServer());
    ASSERT_TRUE(server.Started());
    Client client(server.Port());
    ASSERT_TRUE(client.Connected());
    std::unique_ptr<TBitDocument> reply = client.Login(QStringLiteral("test01"));
    ASSERT_TRUE(reply);
    ASSERT_EQ(reply->GetInt32(u"errorcode", -99), 0);

    // Server information: its clock in UTC days and the ports it listens on.
    const TBitNode *time = reply->FindNode(u"ServerInfo\\ServerTime");
    ASSERT_TRUE(time);
    EXPECT_EQ(time->NodeType(), bntFloat64);
    EXPECT_NEAR(time->ReadFloat64(), nowUTC(), 1.0 / 1440);
    ASSERT_TRUE(reply->FindNode(u"ServerInfo\\SubCmd"));
    EXPECT_EQ(reply->FindNode(u"ServerInfo\\SubCmd")->NodeType(), bntInt32);
    EXPECT_EQ(reply->GetInt32(u"ServerInfo\\SubCmd"),
              server.ServicePort(QStringLiteral("subcmd")));
    // The ports the services are bound to, also when the server picked them itself.
    const struct {
        const char16_t *node;
        const char *service;
    } ports[] = {{u"ServerInfo\\P2PService", "p2p"}, {u"ServerInfo\\Http_Port", "http"}};
    for (const auto &port : ports) {
        ASSERT_TRUE(reply->FindNode(port.node));
        EXPECT_EQ(reply->FindNode(port.node)->NodeType(), bntInt32);
        EXPECT_EQ(reply->GetInt32(port.node), server.ServicePort(QLatin1String(port.service)));
    }

    // The user's own record, every node the client reads, with its kind.
    const struct {
        const char16_t *node;
        TBitNodeType kind;
    } userNodes[] = {
        {u"userdata_userid", bntInt32},         {u"userdata_username", bntString},
        {u"userdata_usertype", bntInt16},       {u"userdata_canfound", bntInt16},
        {u"userdata_nickname", bntString},      {u"userdata_sex", bntInt16},
        {u"userdata_area", bntInt16},           {u"userdata_homepage", bntString},
        {u"userdata_departid", bntInt32},       {u"userdata_departname", bntString},
        {u"userdata_photofile", bntString},     {u"userdata_loginstatus", bntUInt8},
        {u"userdata_logintimes", bntInt32},     {u"userdata_lastlogintime", bntFloat64},
        {u"userdata_token", bntString},         {u"userdata_joinsetting", bntUInt8},
        {u"userdata_linkdepartid", bntInt32},   {u"userdata_smsdaystart", bntFloat64},
        {u"userdata_smstotalsended", bntInt32}, {u"userdata_createtime", bntFloat64},
        {u"userdata_clienttype", bntUInt8},
    };
    for (const auto &expected : userNodes) {
        const TBitNode *node = reply->FindNode(expected.node);
        ASSERT_TRUE(node) << QString::fromUtf16(expected.node).toStdString();
        EXPECT_EQ(node->NodeType(), expected.kind)
            << QString::fromUtf16(expected.node).toStdString();
    }
    EXPECT_EQ(reply->GetInt32(u"userdata_userid"), test01);
    EXPECT_EQ(reply->GetString(u"userdata_username"), QStringLiteral("test01"));
    EXPECT_EQ(reply->GetString(u"userdata_actualname"), QStringLiteral("张伟"));
    EXPECT_EQ(reply->GetString(u"userdata_departname"), QStringLiteral("研发中心"));
    EXPECT_EQ(reply->FindNode(u"userdata_loginstatus")->ReadUInt8(), 1);
    EXPECT_EQ(reply->GetInt32(u"userdata_logintimes"), 1);
    EXPECT_EQ(reply->GetString(u"userdata_clientipaddr"), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(reply->GetString(u"userdata_token").size(), 32);
    // Clients other than the desktop one do not sign in here: the own-device entry is off.
    EXPECT_EQ(reply->FindNode(u"userdata_clienttype")->ReadUInt8(), 1);

    // Contacts: the three fixed groups and the user's own, each contact with its record; my
    // contacts first, the strangers and the blacklist last.
    const std::vector<TBitNode *> groups = rows(*reply, u"contactgroups");
    ASSERT_EQ(groups.size(), 4u);
    const QStringList groupNames{QStringLiteral("我的好友"), QStringLiteral("项目伙伴"),
                                 QStringLiteral("陌生人"), QStringLiteral("黑名单")};
    const qint32 groupIds[] = {0, 3, 1, 2};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(intAt(groups[std::size_t(i)], QStringLiteral("$1")), groupIds[i]);
        EXPECT_EQ(textAt(groups[std::size_t(i)], QStringLiteral("$2")), groupNames[i]);
    }
    const TBitNode *myContacts = child(groups[0], QStringLiteral("contacts"));
    ASSERT_TRUE(myContacts);
    // The user's own row stands among them, as servers list it; the client skips it.
    ASSERT_EQ(myContacts->ChildNodes()->Count(), 4);
    EXPECT_EQ(intAt(myContacts->ChildNodes()->Items(3), QStringLiteral("$1")), 10001);
    const TBitNode *linTao = myContacts->ChildNodes()->Items(2);
    EXPECT_EQ(child(linTao, QStringLiteral("$1"))->NodeType(), bntInt32);
    EXPECT_EQ(intAt(linTao, QStringLiteral("$1")), 10019);
    EXPECT_EQ(textAt(linTao, QStringLiteral("$3")), QStringLiteral("林总"));
    EXPECT_EQ(textAt(linTao, QStringLiteral("$8")), QStringLiteral("test19"));
    EXPECT_EQ(textAt(linTao, QStringLiteral("$11")), QStringLiteral("林涛"));
    EXPECT_EQ(textAt(linTao, QStringLiteral("$14")), QStringLiteral("示例科技有限公司"));
    EXPECT_EQ(intAt(linTao, QStringLiteral("$17")), 0); // offline
    EXPECT_EQ(child(linTao, QStringLiteral("$17.1"))->NodeType(), bntUInt8);
    EXPECT_EQ(child(linTao, QStringLiteral("$20"))->NodeType(), bntFloat64);
    EXPECT_EQ(child(groups[1], QStringLiteral("contacts"))->ChildNodes()->Count(), 2);

    // Departments: the tree with its counts, and every user of the organisation.
    const std::vector<TBitNode *> departments = rows(*reply, u"departments");
    ASSERT_EQ(departments.size(), 6u);
    EXPECT_EQ(child(departments[0], QStringLiteral("$1"))->NodeType(), bntInt64);
    EXPECT_EQ(intAt(departments[0], QStringLiteral("$3")), 0);
    EXPECT_EQ(intAt(departments[0], QStringLiteral("childusercount")), 25);
    EXPECT_EQ(intAt(departments[0], QStringLiteral("onlinecount")), 1); // test01 itself
    EXPECT_EQ(intAt(departments[2], QStringLiteral("$3")), 2);
    const std::vector<TBitNode *> users = rows(*reply, u"departmentuserids");
    ASSERT_EQ(users.size(), 25u);
    const TBitNode *me = rowWith(*reply, u"departmentuserids", QStringLiteral("$1"), test01);
    ASSERT_TRUE(me);
    EXPECT_EQ(textAt(me, QStringLiteral("$2")), QStringLiteral("test01"));
    EXPECT_EQ(textAt(me, QStringLiteral("$4.1")), QStringLiteral("专注做好每一个版本"));
    EXPECT_EQ(textAt(me, QStringLiteral("$6.5")), QStringLiteral("13800000001"));
    EXPECT_EQ(intAt(me, QStringLiteral("$7")), 2);
    EXPECT_EQ(intAt(me, QStringLiteral("$11")), 1);
    EXPECT_EQ(child(me, QStringLiteral("$12"))->NodeType(), bntInt32);
    EXPECT_EQ(child(me, QStringLiteral("$14"))->NodeType(), bntFloat64);

    // Groups and rooms with the user's own membership.
    const TBitNode *staff = rowWith(*reply, u"groups", QStringLiteral("$1"), 101);
    ASSERT_TRUE(staff);
    EXPECT_EQ(rows(*reply, u"groups").size(), 2u);
    EXPECT_EQ(textAt(staff, QStringLiteral("$2")), QStringLiteral("全体员工群"));
    EXPECT_EQ(intAt(staff, QStringLiteral("$7")), 10019); // owner
    EXPECT_EQ(intAt(staff, QStringLiteral("$10")), 1);    // test01 manages it
    EXPECT_EQ(child(staff, QStringLiteral("$11"))->NodeType(), bntInt64);
    EXPECT_EQ(child(staff, QStringLiteral("$19"))->NodeType(), bntFloat64);
    const std::vector<TBitNode *> rooms = rows(*reply, u"rooms");
    ASSERT_EQ(rooms.size(), 1u);
    EXPECT_EQ(intAt(rooms[0], QStringLiteral("$1")), 201);
    EXPECT_EQ(textAt(rooms[0], QStringLiteral("$2")), QStringLiteral("周会讨论组"));

    // Recent items, most recent first, each naming something the user holds.
    const std::vector<TBitNode *> items = rows(*reply, u"items");
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(intAt(items[0], QStringLiteral("itemtype")), 1);
    EXPECT_EQ(textAt(items[0], QStringLiteral("itemvalue")), QStringLiteral("10019"));
    EXPECT_EQ(textAt(items[1], QStringLiteral("itemvalue")), QStringLiteral("201"));
    EXPECT_EQ(child(items[0], QStringLiteral("sid"))->NodeType(), bntInt64);
    EXPECT_GT(intAt(items[0], QStringLiteral("sid")), 0);

    // The organisation's web applications and the user's own, in the catalogue's order.
    const std::vector<TBitNode *> apps = rows(*reply, u"webapps");
    ASSERT_EQ(apps.size(), 4u);
    EXPECT_EQ(textAt(apps[0], QStringLiteral("appname")), QStringLiteral("办公门户"));
    EXPECT_EQ(intAt(apps[3], QStringLiteral("foruserid")), 10001);

    // What the server keeps nothing for yet, or nothing for this user (no visitor has come
    // yet), is there and empty; the address book holds its default category.
    for (const char16_t *section :
         {u"addresslist_categorys", u"addresslist_items", u"webvisitorsessions", u"joinrequests",
          u"joinresponses", u"joingrouprequests", u"joingroupresponses", u"joinroomrequests",
          u"joinroomresponses"}) {
        const TBitNode *node = reply->FindNode(section);
        ASSERT_TRUE(node) << QString::fromUtf16(section).toStdString();
        EXPECT_EQ(node->NodeType(), bntDirectory);
        const bool categories = QStringView(section) == u"addresslist_categorys";
        EXPECT_EQ(node->ChildNodes()->Count(), categories ? 1 : 0);
    }
    const TBitNode *defaultCategory =
        reply->FindNode(u"addresslist_categorys")->ChildNodes()->Items(0);
    EXPECT_EQ(intAt(defaultCategory, QStringLiteral("categoryid")), 0);
    EXPECT_EQ(intAt(defaultCategory, QStringLiteral("parentcategoryid")), 0);
}

TEST(ServerLogin, EachRefusalHasItsCodeAndLeavesTheConnectionSignedOut)
{
    TestServer server(demoServer());
    ASSERT_TRUE(server.Started());
    Client client(server.Port());
    ASSERT_TRUE(client.Connected());

    // Asked before signing in: refused, whatever the request names.
    std::unique_ptr<TBitDocument> early =
        client.Exchange(stringRequest(QStringLiteral("Users.ChangeSignature"),
                                      QStringLiteral("signature"), QStringLiteral("x"), test01),
                        QStringLiteral("Users.ChangeSignature[ACK]"));
    ASSERT_TRUE(early);
    EXPECT_NE(early->GetInt32(u"errorcode"), 0);

    const struct {
        const char *label;
        LoginFields fields;
        qint32 code;
    } cases[] = {
        // An unknown account answers as a wrong password does: nobody learns which exist.
        {"unknown account", {QStringLiteral("nobody"), demoPassword}, 10},
        {"unknown decimal id", {QStringLiteral("424242"), demoPassword}, 10},
        {"wrong password", {QStringLiteral("test01"), QStringLiteral("Tolva-demo")}, 10},
        {"frozen account", {QStringLiteral("test99"), demoPassword}, 11},
        {"frozen account, wrong password", {QStringLiteral("test99"), QStringLiteral("x")}, 10},
        {"newer server version",
         {QStringLiteral("test01"), demoPassword, QStringLiteral("1.0.2.0")},
         2},
        {"malformed version",
         {QStringLiteral("test01"), demoPassword, QStringLiteral("1.0.x.1")},
         2},
        {"no version", {QStringLiteral("test01"), demoPassword, std::nullopt}, 3},
        {"no login name", {std::nullopt, demoPassword}, 3},
        {"blank login name", {QStringLiteral("  "), demoPassword}, 3},
        {"no password", {QStringLiteral("test01"), std::nullopt}, 3},
        {"empty password", {QStringLiteral("test01"), QString()}, 3},
    };
    for (const auto &refusal : cases) {
        SCOPED_TRACE(refusal.label);
        std::unique_ptr<TBitDocument> reply = client.Login(refusal.fields);
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->GetInt32(u"errorcode", -99), refusal.code);
        EXPECT_FALSE(reply->FindNode(u"userdata_userid"));
        std::unique_ptr<TBitDocument> after = client.UserInfo(test01);
        ASSERT_TRUE(after);
        EXPECT_NE(after->GetInt32(u"errorcode"), 0);
    }

    // A sub-command connection signs in as nobody and asks about nobody.
    RawFrameConnection subcmd;
    ASSERT_TRUE(subcmd.Connect(server.ServicePort(QStringLiteral("subcmd"))));
    LoginFields good{QStringLiteral("test01"), demoPassword};
    for (const QByteArray &request :
         {loginDocument(good),
          stringRequest(QStringLiteral("Users.GetUserInfo"), QStringLiteral("useridorname"),
                        QStringLiteral("test01"))}) {
        ASSERT_TRUE(subcmd.SendFrame(TCP_FLAG_DATA, request));
        std::optional<RawFrameConnection::Frame> frame = subcmd.ReadDataFrame();
        ASSERT_TRUE(frame);
        TBitDocument reply;
        QString error;
        ASSERT_TRUE(
            DecodeDocumentPayload(frame->payload, frame->header.dwReserved1, reply, &error));
        EXPECT_NE(reply.GetInt32(u"errorcode"), 0) << reply.Name().toStdString();
        EXPECT_FALSE(reply.FindNode(u"userdata_userid"));
        EXPECT_FALSE(reply.FindNode(u"actualname"));
    }

    // The same connection then signs in, by decimal id and with an older client version.
    LoginFields byId{QStringLiteral("10002"), demoPassword, QStringLiteral("1.0.0.9")};
    std::unique_ptr<TBitDocument> reply = client.Login(byId);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->GetInt32(u"errorcode", -99), 0);
    EXPECT_EQ(reply->GetString(u"userdata_username"), QStringLiteral("test02"));
    EXPECT_EQ(client.UserInfo(test01)->GetInt32(u"errorcode", -99), 0);
}

TEST(ServerLogin, StatusAndProfileChangesReachTheOthersAndLaterSignIns)
{
    TestServer server(demoServer());
    ASSERT_TRUE(server.Started());
    Client b(server.Port());
    ASSERT_TRUE(b.Login(QStringLiteral("test02")));
    Client a(server.Port());
    int mark = b.Mark();
    ASSERT_EQ(a.Login(QStringLiteral("test01"), lsLeave)->GetInt32(u"errorcode", -99), 0);

    std::unique_ptr<TBitDocument> push = b.WaitFor(QStringLiteral("Server:OtherUserLogin"), mark);
    ASSERT_TRUE(push);
    EXPECT_EQ(push->GetInt32(u"userid"), test01);
    EXPECT_EQ(push->FindNode(u"loginstatus")->NodeType(), bntInt16);
    EXPECT_EQ(push->GetInt32(u"loginstatus"), lsLeave);
    EXPECT_EQ(push->GetInt32(u"clienttype"), 1);

    mark = b.Mark();
    EXPECT_EQ(a.Exchange(statusRequest(lsBusy), QStringLiteral("Users.ChangeLoginStatus[ACK]"))
                  ->GetInt32(u"errorcode", -99),
              0);
    push = b.WaitFor(QStringLiteral("Server:OtherUserLoginStatusChanged"), mark);
    ASSERT_TRUE(push);
    EXPECT_EQ(push->GetInt32(u"userid"), test01);
    EXPECT_EQ(push->GetInt32(u"loginstatus"), lsBusy);
    // Offline is a sign-out, and values beyond the statuses mean nothing.
    for (qint16 status : {qint16(0), qint16(6), qint16(99)})
        EXPECT_NE(a.Exchange(statusRequest(status), QStringLiteral("Users.ChangeLoginStatus[ACK]"))
                      ->GetInt32(u"errorcode"),
                  0);

    // A profile change: texts trimmed (never cut: tst_FieldLimits), numbers as 16 bits.
    mark = b.Mark();
    std::unique_ptr<TBitDocument> changed = a.Exchange(
        MakeDocument(
            QStringLiteral("Users.ChangeUserInfo"),
            [](TBitNode *root) {
                TBitDocument::CreateNode<TBitNode_String>(root, QStringLiteral("nickname"))
                    ->SetValue(QStringLiteral("  ") + QString(20, u'伟') + QStringLiteral("  "));
                TBitDocument::CreateNode<TBitNode_Int16>(root, QStringLiteral("age"))
                    ->SetValue(qint16(70000));
                TBitDocument::CreateNode<TBitNode_String>(root, QStringLiteral("email"))
                    ->SetValue(QStringLiteral("zhang.wei@example.com"));
                TBitDocument::CreateNode<TBitNode_String>(root, QStringLiteral("introduction"))
                    ->SetValue(QStringLiteral("负责研发中心"));
            }),
        QStringLiteral("Users.ChangeUserInfo[ACK]"));
    ASSERT_TRUE(changed);
    EXPECT_EQ(changed->GetInt32(u"errorcode", -99), 0);
    EXPECT_EQ(changed->GetString(u"nickname"), QString(20, u'伟'));
    EXPECT_EQ(changed->FindNode(u"age")->ReadInt16(), qint16(70000));
    EXPECT_EQ(changed->GetString(u"actualname"), QStringLiteral("张伟")); // not sent, kept
    EXPECT_EQ(changed->GetString(u"introduction"), QStringLiteral("负责研发中心"));
    push = b.WaitFor(QStringLiteral("Server:OtherUserInfoChanged"), mark);
    ASSERT_TRUE(push);
    EXPECT_EQ(push->GetInt32(u"userid"), test01);
    EXPECT_EQ(push->GetString(u"nickname"), QString(20, u'伟'));
    EXPECT_EQ(push->GetString(u"email"), QStringLiteral("zhang.wei@example.com"));
    EXPECT_EQ(push->GetInt32(u"departid"), 2);
    EXPECT_EQ(push->GetString(u"departname"), QStringLiteral("研发中心"));
    EXPECT_EQ(push->GetString(u"jobtitle"), QStringLiteral("研发总监"));
    EXPECT_EQ(push->GetString(u"introduction"), QStringLiteral("负责研发中心"));

    mark = b.Mark();
    std::unique_ptr<TBitDocument> signature = a.Exchange(
        stringRequest(QStringLiteral("Users.ChangeSignature"), QStringLiteral("signature"),
                      QStringLiteral("  ") + QString(120, u's')),
        QStringLiteral("Users.ChangeSignature[ACK]"));
    ASSERT_TRUE(signature);
    EXPECT_EQ(signature->GetString(u"signature"), QString(120, u's'));
    push = b.WaitFor(QStringLiteral("Server:OtherUserSignatureChanged"), mark);
    ASSERT_TRUE(push);
    EXPECT_EQ(push->GetInt32(u"userid"), test01);
    EXPECT_EQ(push->GetString(u"signature"), QString(120, u's'));

    // Someone signing in later sees the statuses as they are now.
    Client c(server.Port());
    std::unique_ptr<TBitDocument> third = c.Login(QStringLiteral("test03"));
    ASSERT_TRUE(third);
    const TBitNode *aRow = rowWith(*third, u"departmentuserids", QStringLiteral("$1"), test01);
    ASSERT_TRUE(aRow);
    EXPECT_EQ(intAt(aRow, QStringLiteral("$11")), lsBusy);
    EXPECT_EQ(textAt(aRow, QStringLiteral("$4")), QString(20, u'伟'));
    EXPECT_EQ(intAt(rowWith(*third, u"departmentuserids", QStringLiteral("$1"), test02),
                    QStringLiteral("$11")),
              lsOnline);
    EXPECT_EQ(intAt(rows(*third, u"departments")[0], QStringLiteral("onlinecount")), 3);
    const TBitNode *contacts =
        child(rows(*third, u"contactgroups")[0], QStringLiteral("contacts"));
    EXPECT_EQ(intAt(contacts->ChildNodes()->Items(0), QStringLiteral("$17")), lsBusy);
    std::unique_ptr<TBitDocument> info = c.UserInfo(test01);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->GetString(u"nickname"), QString(20, u'伟'));
    EXPECT_EQ(info->FindNode(u"loginstatus")->ReadUInt8(), lsBusy);
}

TEST(ServerLogin, SignOutAndABrokenConnectionTellTheOthers)
{
    TestServer server(demoServer());
    ASSERT_TRUE(server.Started());
    Client b(server.Port());
    ASSERT_TRUE(b.Login(QStringLiteral("test02")));
    Client a(server.Port());
    ASSERT_EQ(a.Login(QStringLiteral("test01"))->GetInt32(u"errorcode", -99), 0);

    int mark = b.Mark();
    std::unique_ptr<TBitDocument> ack = a.Exchange(MakeDocument(QStringLiteral("Users.Logout")),
                                                   QStringLiteral("Users.Logout[ACK]"));
    ASSERT_TRUE(ack);
    EXPECT_EQ(ack->GetInt32(u"errorcode", -99), 0);
    std::unique_ptr<TBitDocument> push = b.WaitFor(QStringLiteral("Server:OtherUserLogout"), mark);
    ASSERT_TRUE(push);
    EXPECT_EQ(push->GetInt32(u"userid"), test01);
    EXPECT_EQ(b.UserInfo(test01)->FindNode(u"loginstatus")->ReadUInt8(), lsOffline);
    // Signed out, the connection acts for nobody until it signs in again.
    EXPECT_NE(a.UserInfo(test02)->GetInt32(u"errorcode"), 0);
    ASSERT_EQ(a.Login(QStringLiteral("test01"))->GetInt32(u"errorcode", -99), 0);

    mark = b.Mark();
    a.Disconnect();
    push = b.WaitFor(QStringLiteral("Server:OtherUserLogout"), mark);
    ASSERT_TRUE(push);
    EXPECT_EQ(push->GetInt32(u"userid"), test01);

    // A later sign-in no longer counts the one who left, in his row or his department's.
    Client c(server.Port());
    std::unique_ptr<TBitDocument> third = c.Login(QStringLiteral("test03"));
    ASSERT_TRUE(third);
    EXPECT_EQ(intAt(rowWith(*third, u"departmentuserids", QStringLiteral("$1"), test01),
                    QStringLiteral("$11")),
              lsOffline);
    EXPECT_EQ(intAt(rowWith(*third, u"departmentuserids", QStringLiteral("$1"), test02),
                    QStringLiteral("$11")),
              lsOnline);
    EXPECT_EQ(intAt(rows(*third, u"departments")[0], QStringLiteral("onlinecount")), 2);
}

TEST(ServerLogin, SigningInElsewhereForcesTheEarlierConnectionOffline)
{
    TestServer server(demoServer());
    ASSERT_TRUE(server.Started());
    RawFrameConnection first;
    ASSERT_TRUE(first.Connect(server.Port()));
    LoginFields fields;
    fields.account = QStringLiteral("test01");
    ASSERT_TRUE(first.SendFrame(TCP_FLAG_DATA, loginDocument(fields)));
    std::optional<RawFrameConnection::Frame> frame = first.ReadDataFrame();
    ASSERT_TRUE(frame);

    Client observer(server.Port());
    ASSERT_TRUE(observer.Login(QStringLiteral("test02")));
    Client second(server.Port());
    int mark = observer.Mark();
    ASSERT_EQ(second.Login(QStringLiteral("test01"))->GetInt32(u"errorcode", -99), 0);

    // The earlier connection is told why, and then the server ends the stream.
    TBitDocument forced;
    do {
        frame = first.ReadDataFrame();
        ASSERT_TRUE(frame);
        QString error;
        ASSERT_TRUE(
            DecodeDocumentPayload(frame->payload, frame->header.dwReserved1, forced, &error));
    } while (forced.Name() != QStringLiteral("Server:ForceOffline"));
    EXPECT_FALSE(forced.GetString(u"description").isEmpty());
    EXPECT_EQ(forced.FindNode(u"description")->NodeType(), bntString);
    EXPECT_TRUE(first.WaitForEnd());
    first.Close();
    EXPECT_TRUE(server.WaitForLog(QStringLiteral("closed: forced offline")));

    // For the others the account never went away: a sign-in notice, no sign-out.
    std::unique_ptr<TBitDocument> login =
        observer.WaitFor(QStringLiteral("Server:OtherUserLogin"), mark);
    ASSERT_TRUE(login);
    EXPECT_EQ(login->GetInt32(u"userid"), test01);
    const int afterLogin = observer.Mark();
    second.Exchange(stringRequest(QStringLiteral("Users.ChangeSignature"),
                                  QStringLiteral("signature"), QStringLiteral("换了电脑")),
                    QStringLiteral("Users.ChangeSignature[ACK]"));
    ASSERT_TRUE(observer.WaitFor(QStringLiteral("Server:OtherUserSignatureChanged"), afterLogin));
    // Pushes reach the observer in the order the server makes them, and the earlier
    // connection had closed before the signature changed.
    const int signatureAt =
        observer.IndexOf(QStringLiteral("Server:OtherUserSignatureChanged"), afterLogin);
    const int logoutAt = observer.IndexOf(QStringLiteral("Server:OtherUserLogout"), mark);
    EXPECT_TRUE(logoutAt < 0 || logoutAt > signatureAt);
    std::unique_ptr<TBitDocument> info = observer.UserInfo(test01);
    EXPECT_EQ(info->FindNode(u"loginstatus")->ReadUInt8(), lsOnline);
}

// A client that lost its connection silently signs in again on a new one while its first
// sign-in may still be held somewhere on the way. When that one arrives after the new one
// has signed in, it must not take the account over; a real second device, or a client that
// does not name its run, still does.
TEST(ServerLogin, ALateSignInOfTheSameRunNeverPushesOutItsSuccessor)
{
    TestServer server(demoServer());
    ASSERT_TRUE(server.Started());
    const struct {
        const char *name;
        const char *account;
        qint32 userId;
        std::optional<QString> liveRun;
        qint32 liveAttempt;
        std::optional<QString> lateRun;
        qint32 lateAttempt;
        bool refused;
    } cases[] = {
        {"the same run's earlier attempt", "test01", 10001, "7731", 2, "7731", 1, true},
        {"the same run's later attempt", "test02", 10002, "7731", 1, "7731", 2, false},
        {"another device", "test03", 10003, "7731", 2, "9012", 1, false},
        {"a client that names no run", "test04", 10004, std::nullopt, 0, std::nullopt, 0, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString account = QString::fromLatin1(c.account);
        // The late sign-in's connection is opened first, as the attempt it belongs to was.
        RawFrameConnection late;
        ASSERT_TRUE(late.Connect(server.Port()));
        Client live(server.Port());
        LoginFields liveFields;
        liveFields.account = account;
        liveFields.clientRun = c.liveRun;
        liveFields.loginAttempt = c.liveAttempt;
        ASSERT_EQ(live.Login(liveFields)->GetInt32(u"errorcode", -99), 0);
        const int mark = live.Mark();

        LoginFields lateFields;
        lateFields.account = account;
        lateFields.clientRun = c.lateRun;
        lateFields.loginAttempt = c.lateAttempt;
        ASSERT_TRUE(late.SendFrame(TCP_FLAG_DATA, loginDocument(lateFields)));
        TBitDocument reply;
        do {
            const std::optional<RawFrameConnection::Frame> frame = late.ReadDataFrame();
            ASSERT_TRUE(frame);
            QString error;
            ASSERT_TRUE(
                DecodeDocumentPayload(frame->payload, frame->header.dwReserved1, reply, &error));
        } while (reply.Name() != QStringLiteral("Users.Login[ACK]"));

        if (c.refused) {
            EXPECT_EQ(reply.GetInt32(u"errorcode", -99), 14);
            EXPECT_TRUE(late.WaitForEnd());
            // The live session goes on untouched: it is told nothing and still acts.
            std::unique_ptr<TBitDocument> info = live.UserInfo(c.userId);
            ASSERT_TRUE(info);
            EXPECT_EQ(info->GetInt32(u"errorcode", -99), 0);
            EXPECT_EQ(info->FindNode(u"loginstatus")->ReadUInt8(), lsOnline);
            EXPECT_EQ(live.IndexOf(QStringLiteral("Server:ForceOffline"), mark), -1);
            EXPECT_TRUE(server.WaitForLog(
                QStringLiteral("stale sign-in of user %1 refused").arg(c.userId)));
        } else {
            EXPECT_EQ(reply.GetInt32(u"errorcode", -99), 0);
            EXPECT_TRUE(live.WaitFor(QStringLiteral("Server:ForceOffline"), mark));
            // The log names the connection that signed in, not the one pushed out.
            const QRegularExpression signedIn(
                QStringLiteral("conn (\\d+): user %1 signed in").arg(c.userId));
            QStringList ids;
            ASSERT_TRUE(server.WaitForLog([&](const QString &log) {
                ids.clear();
                for (const QRegularExpressionMatch &m : signedIn.globalMatch(log))
                    ids << m.captured(1);
                return ids.size() == 2;
            }));
            const QString lateId = ids.back();
            EXPECT_TRUE(server.WaitForLog(
                QStringLiteral("closed: forced offline: the account signed in on connection %1")
                    .arg(lateId)));
        }
    }
}

TEST(ServerLogin, IdentityComesFromTheConnectionNeverFromAField)
{
    TestServer server(demoServer());
    ASSERT_TRUE(server.Started());
    Client a(server.Port());
    ASSERT_EQ(a.Login(QStringLiteral("test01"))->GetInt32(u"errorcode", -99), 0);

    std::unique_ptr<TBitDocument> ack =
        a.Exchange(stringRequest(QStringLiteral("Users.ChangeSignature"),
                                 QStringLiteral("signature"), QStringLiteral("我是谁"), test02),
                   QStringLiteral("Users.ChangeSignature[ACK]"));
    ASSERT_TRUE(ack);
    EXPECT_EQ(ack->GetInt32(u"errorcode", -99), 0);
    EXPECT_EQ(a.UserInfo(test01)->GetString(u"signature"), QStringLiteral("我是谁"));
    EXPECT_EQ(a.UserInfo(test02)->GetString(u"signature"), QStringLiteral("今天也要写出好代码"));

    a.Exchange(MakeDocument(QStringLiteral("Users.ChangeLoginStatus"),
                            [](TBitNode *root) {
                                TBitDocument::CreateNode<TBitNode_Int32>(root,
                                                                         QStringLiteral("userid"))
                                    ->SetValue(test02);
                                TBitDocument::CreateNode<TBitNode_Int16>(
                                    root, QStringLiteral("loginstatus"))
                                    ->SetValue(lsQuiet);
                            }),
               QStringLiteral("Users.ChangeLoginStatus[ACK]"));
    EXPECT_EQ(a.UserInfo(test01)->FindNode(u"loginstatus")->ReadUInt8(), lsQuiet);
    EXPECT_EQ(a.UserInfo(test02)->FindNode(u"loginstatus")->ReadUInt8(), lsOffline);
}

TEST(ServerLogin, TestHookListsWhatAUsersConnectionsSent)
{
    TestServer server(demoServer());
    ASSERT_TRUE(server.Started());
    Client a(server.Port());
    ASSERT_TRUE(a.Login(QStringLiteral("test01")));
    a.Send(MakeDocument(QStringLiteral("Users.ActiveLogined")));
    // Requests the server does not handle yet are recorded as well.
    ASSERT_TRUE(a.Exchange(MakeDocument(QStringLiteral("Unknown.Request")),
                           QStringLiteral("Unknown.Request[ACK]")));

    Client watcher(server.Port());
    std::unique_ptr<TBitDocument> listed =
        watcher.Exchange(stringRequest(QStringLiteral("Test.Requests"),
                                       QStringLiteral("loginname"), QStringLiteral("test01")),
                         QStringLiteral("Test.Requests[ACK]"));
    ASSERT_TRUE(listed);
    EXPECT_EQ(listed->GetInt32(u"errorcode", -99), 0);
    QStringList names;
    for (const TBitNode *name : rows(*listed, u"requests"))
        names << name->ReadString();
    EXPECT_EQ(names,
              (QStringList{QStringLiteral("Users.Login"), QStringLiteral("Users.ActiveLogined"),
                           QStringLiteral("Unknown.Request")}));
    // The same without test hooks does not exist.
    TestServer plain({QStringLiteral("--demo")});
    ASSERT_TRUE(plain.Started());
    Client other(plain.Port());
    EXPECT_NE(other
                  .Exchange(MakeDocument(QStringLiteral("Test.Requests")),
                            QStringLiteral("Test.Requests[ACK]"))
                  ->GetInt32(u"errorcode"),
              0);
}

TEST(ServerLogin, StateFileKeepsChangesAcrossARestartAndHoldsNoPassword)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString data = folder.filePath(QStringLiteral("state.db"));
    {
        TestServer server(demoServer({QStringLiteral("--data"), data}));
        ASSERT_TRUE(server.Started());
        Client a(server.Port());
        ASSERT_EQ(a.Login(QStringLiteral("test01"))->GetInt32(u"errorcode", -99), 0);
        a.Exchange(stringRequest(QStringLiteral("Users.ChangeSignature"),
                                 QStringLiteral("signature"), QStringLiteral("重启之后还在")),
                   QStringLiteral("Users.ChangeSignature[ACK]"));
        EXPECT_EQ(server.Terminate(), std::optional<int>(0));
    }
    {
        // A second --demo keeps what the file holds.
        TestServer server(demoServer({QStringLiteral("--data"), data}));
        ASSERT_TRUE(server.Started());
        Client a(server.Port());
        std::unique_ptr<TBitDocument> reply = a.Login(QStringLiteral("test01"));
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->GetString(u"userdata_signature"), QStringLiteral("重启之后还在"));
        EXPECT_EQ(reply->GetInt32(u"userdata_logintimes"), 2);
        EXPECT_EQ(reply->GetString(u"userdata_lastclientipaddr"), QStringLiteral("127.0.0.1"));
        EXPECT_NEAR(reply->GetFloat64(u"userdata_lastlogintime"), nowUTC(), 1.0 / 1440);
        EXPECT_EQ(rows(*reply, u"departmentuserids").size(), 25u);
        EXPECT_TRUE(server.WaitForLog(QStringLiteral("already holds an organisation")));
        EXPECT_EQ(server.Terminate(), std::optional<int>(0));
    }

    struct stat status {};
    ASSERT_EQ(::stat(QFile::encodeName(data).constData(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);

    // Neither the password nor its plain digest is anywhere in the file.
    QFile file(data);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    for (const QByteArray &secret :
         {demoPassword.toUtf8(),
          QByteArray(reinterpret_cast<const char *>(demoPassword.utf16()),
                     demoPassword.size() * 2),
          MD5StringHex(demoPassword, false).toLatin1(),
          MD5StringHex(demoPassword, true).toLatin1()})
        EXPECT_FALSE(bytes.contains(secret)) << secret.toStdString();

    sqlite3 *database = nullptr;
    ASSERT_EQ(sqlite3_open_v2(QFile::encodeName(data).constData(), &database, SQLITE_OPEN_READONLY,
                              nullptr),
              SQLITE_OK);
    sqlite3_stmt *query = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(database,
                                 "SELECT loginname, passwordsalt, passwordhash, "
                                 "passworditerations FROM users",
                                 -1, &query, nullptr),
              SQLITE_OK);
    std::set<QByteArray> salts;
    int count = 0;
    while (sqlite3_step(query) == SQLITE_ROW) {
        ++count;
        const QByteArray salt(static_cast<const char *>(sqlite3_column_blob(query, 1)),
                              sqlite3_column_bytes(query, 1));
        EXPECT_EQ(salt.size(), 16);
        EXPECT_EQ(sqlite3_column_bytes(query, 2), 32);
        EXPECT_GE(sqlite3_column_int(query, 3), 100000);
        salts.insert(salt);
    }
    sqlite3_finalize(query);
    sqlite3_close(database);
    EXPECT_EQ(count, 25);
    EXPECT_EQ(salts.size(), 25u); // a salt of its own for every account
}

TEST(ServerLogin, GeneratedOrganisationSignsInAndStrengthensItsHashAtFirstUse)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString data = folder.filePath(QStringLiteral("big.db"));
    TestServer server({QStringLiteral("--data"), data, QStringLiteral("--users"),
                       QStringLiteral("300"), QStringLiteral("--departments"),
                       QStringLiteral("9")});
    ASSERT_TRUE(server.Started());
    Client a(server.Port());
    std::unique_ptr<TBitDocument> reply = a.Login(QStringLiteral("user000001"));
    ASSERT_TRUE(reply);
    ASSERT_EQ(reply->GetInt32(u"errorcode", -99), 0);
    EXPECT_EQ(rows(*reply, u"departments").size(), 9u);
    EXPECT_EQ(rows(*reply, u"departmentuserids").size(), 300u);
    EXPECT_EQ(rows(*reply, u"groups").size(), 1u);
    // The first generated user holds every other user (up to 2000) in eight groups.
    const std::vector<TBitNode *> contactGroups = rows(*reply, u"contactgroups");
    ASSERT_EQ(contactGroups.size(), 8u);
    int contacts = 0;
    for (const TBitNode *group : contactGroups)
        contacts += child(group, QStringLiteral("contacts"))->ChildNodes()->Count();
    EXPECT_EQ(contacts, 299);
    EXPECT_EQ(server.Terminate(), std::optional<int>(0));

    sqlite3 *database = nullptr;
    ASSERT_EQ(sqlite3_open_v2(QFile::encodeName(data).constData(), &database, SQLITE_OPEN_READONLY,
                              nullptr),
              SQLITE_OK);
    sqlite3_stmt *query = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(database,
                                 "SELECT loginname, passworditerations FROM users "
                                 "WHERE loginname IN ('user000001', 'user000002') "
                                 "ORDER BY loginname",
                                 -1, &query, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_step(query), SQLITE_ROW);
    EXPECT_GE(sqlite3_column_int(query, 1), 100000);
    ASSERT_EQ(sqlite3_step(query), SQLITE_ROW);
    EXPECT_LT(sqlite3_column_int(query, 1), 100000);
    sqlite3_finalize(query);
    sqlite3_close(database);
}

// A large organisation's reply is put together from parts kept ready and written again only
// where someone's presence changed: every row and every department's count must still say
// who is there at each later sign-in, rows near and far from the changes alike.
TEST(ServerLogin, LargeReplyFollowsPresenceInEveryRowAndCount)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    TestServer server({QStringLiteral("--data"), folder.filePath(QStringLiteral("org.db")),
                       QStringLiteral("--users"), QStringLiteral("700"),
                       QStringLiteral("--departments"), QStringLiteral("14")});
    ASSERT_TRUE(server.Started());
    const auto account = [](int number) {
        return QStringLiteral("user%1").arg(number, 6, 10, QLatin1Char('0'));
    };
    // Every row's status and every department's count against the users expected present.
    const auto expectPresence = [](const TBitDocument &reply,
                                   const std::map<qint64, int> &present) {
        std::map<qint64, qint64> parentOf;
        for (const TBitNode *department : rows(reply, u"departments"))
            parentOf[intAt(department, QStringLiteral("$1"))] =
                intAt(department, QStringLiteral("$3"));
        std::map<qint64, int> online;
        const std::vector<TBitNode *> users = rows(reply, u"departmentuserids");
        EXPECT_EQ(users.size(), 700u);
        for (const TBitNode *user : users) {
            const auto found = present.find(intAt(user, QStringLiteral("$1")));
            const int status = found == present.end() ? lsOffline : found->second;
            EXPECT_EQ(intAt(user, QStringLiteral("$11")), status)
                << textAt(user, QStringLiteral("$2")).toStdString();
            if (status == lsOffline)
                continue;
            for (qint64 id = intAt(user, QStringLiteral("$7")); parentOf.count(id);
                 id = parentOf[id])
                ++online[id];
        }
        for (const TBitNode *department : rows(reply, u"departments"))
            EXPECT_EQ(intAt(department, QStringLiteral("onlinecount")),
                      online[intAt(department, QStringLiteral("$1"))])
                << intAt(department, QStringLiteral("$1"));
    };
    const auto userId = [](const TBitDocument &reply) {
        return qint64(reply.GetInt32(u"userdata_userid"));
    };

    std::map<qint64, int> present;
    std::vector<std::unique_ptr<Client>> clients;
    // The first user, one in the middle and the last (in a chunk of its own).
    for (const auto &[number, status] : {std::pair{1, lsOnline}, {350, lsBusy}, {700, lsLeave}}) {
        clients.push_back(std::make_unique<Client>(server.Port()));
        std::unique_ptr<TBitDocument> reply = clients.back()->Login(account(number), status);
        ASSERT_TRUE(reply);
        ASSERT_EQ(reply->GetInt32(u"errorcode", -99), 0);
        present[userId(*reply)] = status;
        expectPresence(*reply, present);
    }
    // The middle one leaves (the first one is told once the server has noted it), and the
    // first one changes status.
    const qint64 middle = std::next(present.begin())->first;
    const int mark = clients[0]->Mark();
    clients[1]->Disconnect();
    ASSERT_TRUE(clients[0]->WaitFor(QStringLiteral("Server:OtherUserLogout"), mark));
    present.erase(middle);
    ASSERT_EQ(clients[0]
                  ->Exchange(statusRequest(lsBusy), QStringLiteral("Users.ChangeLoginStatus[ACK]"))
                  ->GetInt32(u"errorcode", -99),
              0);
    present.begin()->second = lsBusy;
    Client later(server.Port());
    std::unique_ptr<TBitDocument> reply = later.Login(account(2));
    ASSERT_TRUE(reply);
    present[userId(*reply)] = lsOnline;
    expectPresence(*reply, present);
}

// The registration page takes a password by the client's own rule for a new one (what its
// login window can send, what the stored digest can tell apart) and shows the reason on the
// page again; blanks around are no part of the password.
TEST(ServerLogin, TheRegistrationPageTakesAPasswordByTheClientsRule)
{
    TestServer server(demoServer());
    ASSERT_TRUE(server.Started());
    const QString fifty(50, u'k');
    const struct {
        QString Account, Password, Shown;
    } cases[] = {
        {"long", QString(51, u'k'), "密码不能超过50个字符！"},
        {"wide", "ｔｏｌｖａ１２３", "密码只能由半角字母、数字和符号组成！"},
        {"blanks", "  " + fifty + "  ", "注册成功"},
    };
    QNetworkAccessManager http;
    const QUrl page(QStringLiteral("http://127.0.0.1:%1/usercenter/register_embed.php")
                        .arg(server.ServicePort(QStringLiteral("http"))));
    for (const auto &c : cases) {
        SCOPED_TRACE(qPrintable(c.Account));
        QUrlQuery form;
        for (const auto &[name, value] :
             {std::pair{"account", c.Account}, std::pair{"password", c.Password},
              std::pair{"confirm", c.Password}})
            form.addQueryItem(QString::fromLatin1(name), value);
        QNetworkRequest request(page);
        request.setHeader(QNetworkRequest::ContentTypeHeader,
                          QStringLiteral("application/x-www-form-urlencoded"));
        std::unique_ptr<QNetworkReply> reply(
            http.post(request, form.query(QUrl::FullyEncoded).toUtf8()));
        QEventLoop loop;
        QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
        QTimer::singleShot(30000, &loop, &QEventLoop::quit);
        loop.exec();
        ASSERT_TRUE(reply->isFinished());
        EXPECT_TRUE(QString::fromUtf8(reply->readAll()).contains(c.Shown));
    }
    Client newcomer(server.Port());
    LoginFields fields;
    fields.account = QStringLiteral("blanks");
    fields.password = fifty;
    const auto reply = newcomer.Login(fields);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->GetInt32(u"errorcode"), 0);
}
