// The account requests: sign-in and sign-out, the active-login notice, the user's own
// status, profile and signature changes, and the profile of any user; and the pushes that
// tell the other signed-in users of each change.
#include "LoginReply.h"
#include "Nodes.h"
#include "ServerState.h"
#include "Sessions.h"
#include "SignInThrottle.h"

#include "core/Common.h"

#include <QHostAddress>

#include <algorithm>
#include <array>
#include <optional>

namespace tolvaserver {

using namespace Nodes;

namespace {

// Sign-in codes the client words for the user.
constexpr qint32 LoginVersionNotSupported = 2;
constexpr qint32 LoginInvalidParameters = 3;
constexpr qint32 LoginWrongPassword = 10;
constexpr qint32 LoginAccountFrozen = 11;

constexpr qint64 CompressLoginReplyAbove = 64 * 1024;

// A changed value the request does not carry in a usable form.
constexpr qint32 ErrorBadParameter = 3;

const QString forcedOfflineText =
    QStringLiteral("您的帐号已在其他地方登录，您已被迫下线。如非本人操作，请尽快修改密码。");

// Four dot-separated numbers, each 0 to 65535; nothing for any other text.
std::optional<std::array<int, 4>> parseVersion(const QString &text)
{
    const QStringList parts = text.trimmed().split(u'.');
    if (parts.size() != 4)
        return std::nullopt;
    std::array<int, 4> numbers{};
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        numbers[std::size_t(i)] = parts[i].toInt(&ok);
        if (!ok || numbers[std::size_t(i)] < 0 || numbers[std::size_t(i)] > 65535)
            return std::nullopt;
    }
    return numbers;
}

// The client names the server version it was built for; this server speaks that version
// and every older one.
bool versionSupported(const QString &wanted)
{
    const auto client = parseVersion(wanted);
    const auto own = parseVersion(QStringLiteral(TOLVA_VERSION_TEXT));
    return client && own && *client <= *own;
}

QString peerAddress(const ServerConnection &connection)
{
    const QString peer = connection.Peer();
    const qsizetype colon = peer.lastIndexOf(u':');
    return colon > 0 ? peer.left(colon) : peer;
}

QString locationOf(const QString &address)
{
    const QHostAddress host(address);
    if (host.isLoopback())
        return QStringLiteral("本机");
    static const QList<QPair<QHostAddress, int>> privateRanges{
        QHostAddress::parseSubnet(QStringLiteral("10.0.0.0/8")),
        QHostAddress::parseSubnet(QStringLiteral("172.16.0.0/12")),
        QHostAddress::parseSubnet(QStringLiteral("192.168.0.0/16"))};
    const bool isPrivate = std::any_of(privateRanges.begin(), privateRanges.end(),
                                       [&](const auto &range) { return host.isInSubnet(range); });
    if (isPrivate || host.isLinkLocal())
        return QStringLiteral("局域网");
    return QStringLiteral("未知");
}

TLoginStatus statusFromWire(qint32 value)
{
    return value >= lsOnline && value <= lsHide ? TLoginStatus(value) : lsOnline;
}

// "Server:OtherUserLogin" and "Server:OtherUserLoginStatusChanged" to every other user.
void pushStatus(Server &server, const char *name, const Session &session)
{
    TBitDocument push;
    push.SetName(QLatin1String(name));
    Int32(push.Root(), QStringLiteral("userid"), session.userId);
    Int16(push.Root(), QStringLiteral("loginstatus"), session.status);
    Int16(push.Root(), QStringLiteral("clienttype"), session.clientType);
    PushToOthers(server, session.userId, push);
}

void replyCode(const ServerRequest &request, qint32 code)
{
    TBitDocument reply;
    InitReply(reply, request.document.Name(), code);
    request.Reply(reply);
}

// Sends "Server:ForceOffline" to the account's earlier connection and closes it once the
// push is out. That connection no longer acts for the account from this moment; the
// account stays online for the others.
void forceOffline(Server &server, const Session &earlier)
{
    Sessions::Instance().Unbind(earlier.connectionId);
    const std::shared_ptr<ServerConnection> connection =
        server.FindConnection(earlier.connectionId);
    if (!connection)
        return;
    TBitDocument push;
    push.SetName(QStringLiteral("Server:ForceOffline"));
    String(push.Root(), QStringLiteral("description"), forcedOfflineText);
    connection->SendDocument(push);
    connection->CloseWhenSent(QStringLiteral("forced offline: the account signed in on "
                                             "connection %1")
                                  .arg(earlier.connectionId));
}

void OnUsersLogin(ServerRequest &request)
{
    const TBitDocument &document = request.document;
    const QString name = document.Name();
    OrgStore &store = ServerState::Store();
    const TBitNode *loginNameNode = document.FindNode(u"LoginName");
    const TBitNode *passwordNode = document.FindNode(u"Password");
    const TBitNode *versionNode = document.FindNode(u"SuportsServerVersion");
    const QString account = loginNameNode ? loginNameNode->ReadString().trimmed() : QString();
    const QString password = passwordNode ? passwordNode->ReadString() : QString();
    if (!versionNode || account.isEmpty() || password.isEmpty())
        return replyCode(request, LoginInvalidParameters);
    if (!versionSupported(versionNode->ReadString()))
        return replyCode(request, LoginVersionNotSupported);

    // An unknown account and a wrong password get the same code after the same work, so
    // the answer never tells which accounts exist; attempts that come too fast after
    // failures are refused the same way without any work.
    const QString address = peerAddress(*request.connection);
    SignInThrottle &throttle = SignInThrottle::Instance();
    if (!throttle.MayTry(address, account))
        return replyCode(request, LoginWrongPassword);
    const std::optional<UserRecord> found = store.FindUserByAccount(account);
    const std::optional<PasswordHash> stored =
        found ? store.Password(found->id) : std::optional<PasswordHash>();
    const PasswordHash checked = stored ? *stored : DecoyPasswordHash();
    bool matches = false;
    std::optional<PasswordHash> rehashed;
    // The hash is slow on purpose; the other connections' requests go on meanwhile.
    const bool stillOpen = request.Unlocked([&] {
        matches = VerifyPassword(password, checked) && stored.has_value();
        if (matches && checked.iterations < PasswordIterations)
            rehashed = HashPassword(password);
    });
    if (!stillOpen)
        return;
    std::optional<UserRecord> user = matches ? store.FindUser(found->id) : std::nullopt;
    if (!user) {
        throttle.Failed(address, account);
        ServerLog(QStringLiteral("conn %1: wrong password or unknown account")
                      .arg(request.connection->Id()));
        return replyCode(request, LoginWrongPassword);
    }
    throttle.Succeeded(address, account);
    // Only the holder of the password learns that the account is frozen.
    if (user->frozen)
        return replyCode(request, LoginAccountFrozen);
    if (rehashed)
        store.SetPassword(user->id, *rehashed);

    Sessions &sessions = Sessions::Instance();
    const std::uint64_t connectionId = request.connection->Id();
    if (const std::optional<Session> mine = sessions.OfConnection(connectionId);
        mine && mine->userId != user->id)
        EndSession(request.server, connectionId);
    if (const std::optional<Session> earlier = sessions.OfUser(user->id);
        earlier && earlier->connectionId != connectionId)
        forceOffline(request.server, *earlier);

    Session session;
    session.connectionId = connectionId;
    session.userId = user->id;
    session.status = statusFromWire(document.GetInt32(u"LoginStatus", lsOnline));
    sessions.Bind(session);

    SignInFacts facts;
    facts.serverTimeUTC = NowUTC();
    facts.subCmdPort = request.server.SubCmdPort();
    facts.p2pPort = request.server.Options().p2pPort;
    facts.httpPort = request.server.Options().httpPort;
    facts.clientIpAddr = peerAddress(*request.connection);
    facts.clientLocation = locationOf(facts.clientIpAddr);
    facts.token = QString::fromLatin1(RandomBytes(16).toHex().toUpper());

    TBitDocument reply;
    InitReply(reply, name, 0);
    FillLoginReply(reply, store, *user, session, facts);
    store.RecordSignIn(user->id, facts.serverTimeUTC, facts.clientIpAddr, facts.clientLocation);
    // A large organisation's reply travels compressed.
    request.Reply(reply, reply.Size() > CompressLoginReplyAbove);
    ServerLog(QStringLiteral("conn %1: user %2 signed in").arg(connectionId).arg(user->id));
    pushStatus(request.server, "Server:OtherUserLogin", session);
}

void OnUsersLogout(ServerRequest &request)
{
    const std::uint64_t connectionId = request.connection->Id();
    if (const std::optional<Session> session = SenderOf(request))
        ServerLog(QStringLiteral("conn %1: user %2 signed out")
                      .arg(connectionId)
                      .arg(session->userId));
    EndSession(request.server, connectionId);
    replyCode(request, 0);
}

// The client says it has set itself up from the sign-in reply; nothing is answered.
void OnUsersActiveLogined(ServerRequest &request)
{
    Sessions::Instance().SetActive(request.connection->Id());
}

void OnUsersChangeLoginStatus(ServerRequest &request)
{
    const std::optional<Session> sender = SenderOf(request);
    const TBitNode *node = request.document.FindNode(u"loginstatus");
    const qint32 value = node ? node->ReadInt16() : -1;
    // Offline is a sign-out, and the push status is the server's own.
    if (!sender || value < lsOnline || value > lsHide)
        return replyCode(request, ErrorBadParameter);
    const TLoginStatus status = TLoginStatus(value);
    replyCode(request, 0);
    if (status == sender->status)
        return;
    Sessions::Instance().SetStatus(sender->userId, status);
    Session changed = *sender;
    changed.status = status;
    pushStatus(request.server, "Server:OtherUserLoginStatusChanged", changed);
}

// The text trimmed and cut to the field's length, as the client sends it.
QString fieldText(const TBitNode *node, int maxLength)
{
    return node->ReadString().trimmed().left(maxLength);
}

void OnUsersChangeUserInfo(ServerRequest &request)
{
    const std::optional<Session> sender = SenderOf(request);
    if (!sender)
        return replyCode(request, ErrorNotSignedIn);
    std::map<QString, QString> texts;
    std::map<QString, qint32> numbers;
    for (const ProfileField &field : PersonalFields()) {
        const TBitNode *node = request.document.FindNode(QString::fromLatin1(field.name));
        if (!node)
            continue;
        if (field.number)
            numbers[QLatin1String(field.name)] = node->ReadInt16();
        else
            texts[QLatin1String(field.name)] = fieldText(node, field.maxLength);
    }
    if (const TBitNode *node = request.document.FindNode(u"introduction"))
        texts[QStringLiteral("introduction")] = fieldText(node, 120);
    OrgStore &store = ServerState::Store();
    store.UpdateProfile(sender->userId, texts, numbers, NowUTC());
    const std::optional<UserRecord> user = store.FindUser(sender->userId);
    if (!user)
        return replyCode(request, ErrorNoSuchUser);

    TBitDocument reply;
    InitReply(reply, request.document.Name(), 0);
    AddPersonalSet(reply.Root(), *user);
    String(reply.Root(), QStringLiteral("introduction"), user->Text("introduction"));
    request.Reply(reply);

    TBitDocument push;
    push.SetName(QStringLiteral("Server:OtherUserInfoChanged"));
    Int32(push.Root(), QStringLiteral("userid"), user->id);
    AddFullProfile(push.Root(), *user);
    PushToOthers(request.server, user->id, push);
}

void OnUsersChangeSignature(ServerRequest &request)
{
    const std::optional<Session> sender = SenderOf(request);
    const TBitNode *node = request.document.FindNode(u"signature");
    if (!sender || !node)
        return replyCode(request, ErrorBadParameter);
    const QString signature = fieldText(node, 120);
    ServerState::Store().UpdateProfile(sender->userId,
                                       {{QStringLiteral("signature"), signature}}, {},
                                       NowUTC());
    TBitDocument reply;
    InitReply(reply, request.document.Name(), 0);
    String(reply.Root(), QStringLiteral("signature"), signature);
    request.Reply(reply);

    TBitDocument push;
    push.SetName(QStringLiteral("Server:OtherUserSignatureChanged"));
    Int32(push.Root(), QStringLiteral("userid"), sender->userId);
    String(push.Root(), QStringLiteral("signature"), signature);
    PushToOthers(request.server, sender->userId, push);
}

void OnUsersGetUserInfo(ServerRequest &request)
{
    const std::optional<UserRecord> user = ServerState::Store().FindUserByAccount(
        request.document.GetString(u"useridorname").trimmed());
    if (!user)
        return replyCode(request, ErrorNoSuchUser);
    TBitDocument reply;
    InitReply(reply, request.document.Name(), 0);
    TBitNode *root = reply.Root();
    Int32(root, QStringLiteral("userid"), user->id);
    String(root, QStringLiteral("username"), user->loginName);
    Int16(root, QStringLiteral("usertype"), user->userType);
    AddFullProfile(root, *user);
    String(root, QStringLiteral("facefile"), user->Text("facefile"));
    String(root, QStringLiteral("photofile"), user->Text("photofile"));
    UInt8(root, QStringLiteral("loginstatus"), Sessions::Instance().StatusOf(user->id));
    Float64(root, QStringLiteral("modifytime"), user->modifyTime);
    request.Reply(reply);
}

// Account requests belong to the main connection: a sub-command connection is signed in as
// nobody, so it may neither sign in nor ask about anyone.
RequestHandler mainOnly(void (*handler)(ServerRequest &))
{
    return [handler](ServerRequest &request) {
        if (request.connection->Kind() != ConnectionKind::Main)
            return replyCode(request, ErrorNotSignedIn);
        handler(request);
    };
}

const HandlerRegistration login("Users.Login", mainOnly(OnUsersLogin));
const HandlerRegistration logout("Users.Logout", mainOnly(OnUsersLogout));
const HandlerRegistration activeLogined("Users.ActiveLogined", mainOnly(OnUsersActiveLogined));
const HandlerRegistration changeLoginStatus("Users.ChangeLoginStatus",
                                            mainOnly(OnUsersChangeLoginStatus));
const HandlerRegistration changeUserInfo("Users.ChangeUserInfo",
                                         mainOnly(OnUsersChangeUserInfo));
const HandlerRegistration changeSignature("Users.ChangeSignature",
                                          mainOnly(OnUsersChangeSignature));
const HandlerRegistration getUserInfo("Users.GetUserInfo", mainOnly(OnUsersGetUserInfo));

} // namespace

} // namespace tolvaserver
