// The account requests: sign-in and sign-out, the active-login notice, the user's own
// status, profile, signature, join settings, linked department, password and password
// protection, and the profile of any user; and the pushes that tell the other signed-in
// users of each change. Every change acts on the sender's own account only.
#include "LoginReply.h"
#include "SearchRequests.h"
#include "ServerState.h"
#include "Sessions.h"
#include "SignInThrottle.h"
#include "core/FieldLimits.h"
#include "core/Nodes.h"
#include "core/TCPFrame.h"

#include "core/Types.h"
#include "core/Version.h"

#include <QHostAddress>

#include <algorithm>
#include <array>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>

namespace tolvaserver {

using namespace Nodes;

namespace {

// Sign-in codes the client words for the user.
constexpr qint32 LoginVersionNotSupported = 2;
constexpr qint32 LoginInvalidParameters = 3;
constexpr qint32 LoginWrongPassword = 10;
constexpr qint32 LoginAccountFrozen = 11;
// A later attempt of the same running client has signed in already: this one is stale.
constexpr qint32 LoginOvertaken = 14;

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
void forceOffline(Server &server, const Session &earlier, std::uint64_t signedInOn)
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
                                  .arg(signedInOn));
}

// A session of the account that a later attempt of the same running client made. A client
// that loses its connection silently signs in again on a new one while its first sign-in
// may still be on its way; should that one arrive last, it must not take the account from
// the sign-in that replaced it.
std::optional<Session> laterAttemptOfSameRun(const std::vector<Session> &sessions,
                                             std::uint64_t connectionId, const QString &run,
                                             qint32 attempt)
{
    if (run.isEmpty())
        return std::nullopt;
    for (const Session &session : sessions) {
        if (session.connectionId != connectionId && session.clientRun == run
            && session.loginAttempt > attempt)
            return session;
    }
    return std::nullopt;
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
    // The client has given this connection up already: nobody waits for the answer.
    if (request.connection->IsClosing())
        return;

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
    // What a sign-in writes of its own (a stronger hash of the password, the count and time of
    // sign-ins) is bookkeeping: a disk that cannot take it refuses nobody.
    const auto keep = [&](const char *AWhat, const std::function<void()> &AWrite) {
        try {
            AWrite();
        } catch (const Exception &error) {
            ServerLog(QStringLiteral("conn %1: user %2 signs in without %3: %4")
                          .arg(request.connection->Id())
                          .arg(user->id)
                          .arg(QLatin1String(AWhat), error.Message()));
        }
    };
    if (rehashed)
        keep("a stronger password hash", [&] { store.SetPassword(user->id, *rehashed); });

    Sessions &sessions = Sessions::Instance();
    const std::uint64_t connectionId = request.connection->Id();
    const QString clientRun = document.GetString(u"ClientRun").trimmed();
    const qint32 loginAttempt = document.GetInt32(u"LoginAttempt", 0);
    if (const std::optional<Session> later = laterAttemptOfSameRun(
            sessions.AllOfUser(user->id), connectionId, clientRun, loginAttempt)) {
        ServerLog(QStringLiteral("conn %1: stale sign-in of user %2 refused: connection %3 "
                                 "signed in on a later attempt of the same client")
                      .arg(connectionId)
                      .arg(user->id)
                      .arg(later->connectionId));
        replyCode(request, LoginOvertaken);
        request.connection->CloseAfterRequest(CloseMode::Graceful);
        return;
    }
    if (const std::optional<Session> mine = sessions.OfConnection(connectionId);
        mine && mine->userId != user->id)
        EndSession(request.server, connectionId);
    // The account's sessions on other connections: taken over by this sign-in, or, where the
    // server takes several sessions of one account, told of this one as another device.
    std::vector<Session> others;
    for (const Session &earlier : sessions.AllOfUser(user->id)) {
        if (earlier.connectionId == connectionId)
            continue;
        if (request.server.Options().multiSession)
            others.push_back(earlier);
        else
            forceOffline(request.server, earlier, connectionId);
    }

    Session session;
    session.connectionId = connectionId;
    session.userId = user->id;
    session.status = statusFromWire(document.GetInt32(u"LoginStatus", lsOnline));
    session.clientRun = clientRun;
    session.loginAttempt = loginAttempt;
    sessions.Bind(session);

    SignInFacts facts;
    facts.serverTimeUTC = NowUTC();
    facts.subCmdPort = request.server.SubCmdPort();
    facts.p2pPort = request.server.P2PPort();
    facts.httpPort = request.server.HttpPort();
    facts.clientIpAddr = peerAddress(*request.connection);
    facts.clientLocation = locationOf(facts.clientIpAddr);
    facts.token = QString::fromLatin1(RandomBytes(16).toHex().toUpper());

    TBitDocument reply;
    InitReply(reply, name, 0);
    CopyRequestId(document, reply);
    OrgSectionPlaces places;
    try {
        places = FillLoginReply(reply, store, *user, session, facts);
    } catch (...) {
        // A sign-in refused (the reply could not be made) leaves no session that nobody was
        // told of.
        sessions.Unbind(connectionId);
        throw;
    }
    if (document.GetInt32(u"FetchUserData", -1) == 0)
        AddUserStatuses(reply.Root(), store);
    keep("the record of the sign-in", [&] {
        store.RecordSignIn(user->id, facts.serverTimeUTC, facts.clientIpAddr,
                           facts.clientLocation);
    });
    // A large organisation's reply travels compressed.
    bool compressed = false;
    const QByteArray payload =
        EncodeLoginReply(reply, places, CompressLoginReplyAbove, &compressed);
    request.connection->SendFrame(TCP_FLAG_DATA, payload, compressed ? 1 : 0);
    request.AnsweredByFrame();
    ServerLog(QStringLiteral("conn %1: user %2 signed in").arg(connectionId).arg(user->id));
    if (others.empty()) {
        pushStatus(request.server, "Server:OtherUserLogin", session);
        return;
    }
    // The others see the user online already; the account's sessions see each other.
    TBitDocument toOthers;
    FillDeviceNote(toOthers, true, session.clientType);
    for (const Session &other : others)
        request.server.Push(other.connectionId, toOthers);
    TBitDocument toThis;
    FillDeviceNote(toThis, true, others.front().clientType);
    request.connection->SendDocument(toThis);
}

void OnUsersLogout(ServerRequest &request)
{
    const std::uint64_t connectionId = request.connection->Id();
    if (const std::optional<Session> session = SenderOf(request))
        ServerLog(
            QStringLiteral("conn %1: user %2 signed out").arg(connectionId).arg(session->userId));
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

// A change of the account pushed to everyone else and to the account's own other sign-ins,
// whose windows show the account too.
void pushChange(const ServerRequest &request, qint32 userId, const TBitDocument &push)
{
    PushToOthers(request.server, userId, push);
    for (const Session &own : Sessions::Instance().AllOfUser(userId)) {
        if (own.connectionId != request.connection->Id())
            request.server.Push(own.connectionId, push);
    }
}

// A typed text as it is kept, or why the request is refused: a text its field does not take
// is never cut.
std::optional<QString> fieldText(const TBitNode *node, TTextField field)
{
    const QString text = KeptFieldText(node->ReadString());
    if (node->NodeType() != bntString || FieldFault(field, text) != TFieldFault::None)
        return std::nullopt;
    return text;
}

qint32 fieldRefusal(const TBitNode *node, TTextField field)
{
    return node->NodeType() != bntString ? ErrorBadParameter
                                         : FieldRefusalCode(FieldFault(field, node->ReadString()));
}

void OnUsersChangeUserInfo(ServerRequest &request)
{
    const std::optional<Session> sender = SenderOf(request);
    if (!sender)
        return replyCode(request, ErrorNotSignedIn);
    std::map<QString, QString> texts;
    std::map<QString, qint32> numbers;
    // Every field is read before anything is kept: one refused field keeps none.
    const auto readText = [&](const char *name, TTextField field) {
        const TBitNode *node = request.document.FindNode(QString::fromLatin1(name));
        if (!node)
            return true;
        const std::optional<QString> text = fieldText(node, field);
        if (!text) {
            replyCode(request, fieldRefusal(node, field));
            return false;
        }
        texts[QLatin1String(name)] = *text;
        return true;
    };
    for (const ProfileField &field : PersonalFields()) {
        if (field.text) {
            if (!readText(field.name, *field.text))
                return;
        } else if (const TBitNode *node =
                       request.document.FindNode(QString::fromLatin1(field.name))) {
            numbers[QLatin1String(field.name)] = node->ReadInt16();
        }
    }
    if (!readText("introduction", TTextField::Introduction))
        return;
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
    pushChange(request, user->id, push);
}

void OnUsersChangeSignature(ServerRequest &request)
{
    const std::optional<Session> sender = SenderOf(request);
    const TBitNode *node = request.document.FindNode(u"signature");
    if (!sender || !node)
        return replyCode(request, ErrorBadParameter);
    const std::optional<QString> text = fieldText(node, TTextField::Signature);
    if (!text)
        return replyCode(request, fieldRefusal(node, TTextField::Signature));
    const QString signature = *text;
    ServerState::Store().UpdateProfile(sender->userId, {{QStringLiteral("signature"), signature}},
                                       {}, NowUTC());
    TBitDocument reply;
    InitReply(reply, request.document.Name(), 0);
    String(reply.Root(), QStringLiteral("signature"), signature);
    request.Reply(reply);

    TBitDocument push;
    push.SetName(QStringLiteral("Server:OtherUserSignatureChanged"));
    Int32(push.Root(), QStringLiteral("userid"), sender->userId);
    String(push.Root(), QStringLiteral("signature"), signature);
    pushChange(request, sender->userId, push);
}

// Only a signed-in user learns about others.
void OnUsersGetUserInfo(ServerRequest &request)
{
    const std::optional<Session> sender = SenderOf(request);
    if (!sender)
        return replyCode(request, ErrorNotSignedIn);
    const std::optional<UserRecord> found = ServerState::Store().FindUserByAccount(
        request.document.GetString(u"useridorname").trimmed());
    if (!found)
        return replyCode(request, ErrorNoSuchUser);
    const std::optional<UserRecord> user = ProfileSeenBy(*found, sender->userId);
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

// ---- join settings, linked department ----------------------------------------------------

// Codes the client's windows word.
constexpr qint32 ErrorNoProtection = 5;      // no password protection is set
constexpr qint32 ErrorWrongAnswers = 6;      // the protection answers do not match
constexpr qint32 ErrorWrongOldPassword = 10; // the password change's old password
constexpr qint32 ErrorNoSuchDepartment = 30;

void OnUsersUpdateUserJoinSetting(ServerRequest &request)
{
    const std::optional<Session> sender = SenderOf(request);
    const TBitDocument &doc = request.document;
    const TBitNode *onlyById = doc.FindNode(u"onlyfindmebyid");
    const TBitNode *setting = doc.FindNode(u"joinsetting");
    const TBitNode *question = doc.FindNode(u"joinquestion");
    const TBitNode *answer = doc.FindNode(u"joinanswer");
    if (!sender || !onlyById || !setting || !question || !answer)
        return replyCode(request, ErrorBadParameter);
    const qint32 join = setting->ReadInt16();
    if (join < jmsAllowAll || join > jmsNeedAnswer)
        return replyCode(request, ErrorBadParameter);
    const bool onlyFindMeById = onlyById->ReadInt16() == 1;
    const std::optional<QString> joinQuestion = fieldText(question, TTextField::JoinQuestion);
    if (!joinQuestion)
        return replyCode(request, fieldRefusal(question, TTextField::JoinQuestion));
    const std::optional<QString> joinAnswer = fieldText(answer, TTextField::JoinAnswer);
    if (!joinAnswer)
        return replyCode(request, fieldRefusal(answer, TTextField::JoinAnswer));
    ServerState::Store()
        .Db()
        .Prepare("UPDATE users SET onlyfindmebyid = ?1, joinsetting = ?2, joinquestion = ?3, "
                 "joinanswer = ?4, modifytime = ?5 WHERE id = ?6")
        .Bind(1, onlyFindMeById ? 1 : 0)
        .Bind(2, join)
        .Bind(3, *joinQuestion)
        .Bind(4, *joinAnswer)
        .Bind(5, NowUTC())
        .Bind(6, sender->userId)
        .Run();
    TBitDocument reply;
    InitReply(reply, doc.Name(), 0);
    Int16(reply.Root(), QStringLiteral("onlyfindmebyid"), onlyFindMeById ? 1 : 0);
    Int16(reply.Root(), QStringLiteral("joinsetting"), join);
    String(reply.Root(), QStringLiteral("joinquestion"), *joinQuestion);
    String(reply.Root(), QStringLiteral("joinanswer"), *joinAnswer);
    request.Reply(reply);
}

// The department shown beside the user's own; 0 shows none.
void OnUsersChangeLinkDepart(ServerRequest &request)
{
    const std::optional<Session> sender = SenderOf(request);
    const TBitNode *node = request.document.FindNode(u"linkdepartid");
    if (!sender || !node)
        return replyCode(request, ErrorBadParameter);
    const qint32 departId = node->ReadInt32();
    SqlConnection &db = ServerState::Store().Db();
    if (departId != 0) {
        SqlQuery known = db.Prepare("SELECT 1 FROM departments WHERE id = ?1");
        known.Bind(1, departId);
        if (!known.Next())
            return replyCode(request, ErrorNoSuchDepartment);
    }
    db.Prepare("UPDATE users SET linkdepartid = ?1 WHERE id = ?2")
        .Bind(1, departId)
        .Bind(2, sender->userId)
        .Run();
    TBitDocument reply;
    InitReply(reply, request.document.Name(), 0);
    Int32(reply.Root(), QStringLiteral("linkdepartid"), departId);
    request.Reply(reply);
}

// ---- password and its protection ----------------------------------------------------------

// The answers to the security questions: after MaxWrongAnswers wrong answers an account's
// answers are refused unchecked until AnswerLockout has passed since the last wrong one; a
// right answer lets the same connection change the password within ValidationLifetime, once.
constexpr int MaxWrongAnswers = 5;
constexpr auto AnswerLockout = std::chrono::minutes(15);
constexpr auto ValidationLifetime = std::chrono::minutes(5);

struct AnswerState {
    int wrongAnswers = 0;
    std::chrono::steady_clock::time_point lastWrong;
    std::uint64_t validatedConnection = 0;
    std::chrono::steady_clock::time_point validatedAt;
};

std::mutex answerLock;
std::map<qint32, AnswerState> &answerStates()
{
    static std::map<qint32, AnswerState> states;
    return states;
}

bool answersLockedOut(qint32 userId)
{
    std::lock_guard guard(answerLock);
    const auto found = answerStates().find(userId);
    return found != answerStates().end() && found->second.wrongAnswers >= MaxWrongAnswers
           && std::chrono::steady_clock::now() - found->second.lastWrong < AnswerLockout;
}

void recordAnswer(qint32 userId, std::uint64_t connectionId, bool right)
{
    std::lock_guard guard(answerLock);
    AnswerState &state = answerStates()[userId];
    const auto now = std::chrono::steady_clock::now();
    if (right) {
        state.wrongAnswers = 0;
        state.validatedConnection = connectionId;
        state.validatedAt = now;
        return;
    }
    if (now - state.lastWrong >= AnswerLockout)
        state.wrongAnswers = 0;
    ++state.wrongAnswers;
    state.lastWrong = now;
    state.validatedConnection = 0;
}

// Whether the connection answered the questions right a short while ago; the validation is
// used up by the change it allows.
bool freshValidation(qint32 userId, std::uint64_t connectionId, bool consume)
{
    std::lock_guard guard(answerLock);
    const auto found = answerStates().find(userId);
    if (found == answerStates().end() || found->second.validatedConnection != connectionId
        || std::chrono::steady_clock::now() - found->second.validatedAt > ValidationLifetime)
        return false;
    if (consume)
        found->second.validatedConnection = 0;
    return true;
}

bool hasProtection(qint32 userId);

// The old password is checked against the stored hash and the new one stored as a new
// salted hash; both arrive as the upper-case MD5 text the stored hashes are taken over. An
// account with security questions changes its password only after a right answer on the
// same connection.
void OnUsersChangePassword(ServerRequest &request)
{
    const std::optional<Session> sender = SenderOf(request);
    const TBitNode *oldNode = request.document.FindNode(u"oldpassword");
    const TBitNode *newNode = request.document.FindNode(u"newpassword");
    if (!sender || !oldNode || !newNode || newNode->ReadString().trimmed().isEmpty())
        return replyCode(request, ErrorBadParameter);
    const std::uint64_t connectionId = request.connection->Id();
    if (hasProtection(sender->userId) && !freshValidation(sender->userId, connectionId, false)) {
        ServerLog(QStringLiteral("conn %1: password change for user %2 refused: no fresh "
                                 "answer to the security questions")
                      .arg(connectionId)
                      .arg(sender->userId));
        return replyCode(request, ErrorWrongAnswers);
    }
    OrgStore &store = ServerState::Store();
    const std::optional<PasswordHash> stored = store.Password(sender->userId);
    if (!stored || !VerifyPasswordDigest(oldNode->ReadString(), *stored)) {
        ServerLog(QStringLiteral("conn %1: wrong old password for user %2")
                      .arg(request.connection->Id())
                      .arg(sender->userId));
        return replyCode(request, ErrorWrongOldPassword);
    }
    store.SetPassword(sender->userId, HashPasswordDigest(newNode->ReadString()));
    freshValidation(sender->userId, connectionId, true);
    replyCode(request, 0);
}

// Questions are shown back to their owner; the answers are kept only as one salted hash.
SqlConnection &protectionTable()
{
    // Handlers run one at a time, so creating the table on first use needs no lock.
    static bool created = false;
    SqlConnection &db = ServerState::Store().Db();
    if (!created) {
        db.Execute("CREATE TABLE IF NOT EXISTS pwdprotection("
                   "userid INTEGER PRIMARY KEY REFERENCES users(id) ON DELETE CASCADE, "
                   "question1 TEXT NOT NULL, question2 TEXT NOT NULL, "
                   "question3 TEXT NOT NULL, answersalt BLOB NOT NULL, "
                   "answerhash BLOB NOT NULL, answeriterations INTEGER NOT NULL);");
        created = true;
    }
    return db;
}

// The three answers as one text: a unit separator cannot be typed into an answer box.
QString joinedAnswers(const TBitDocument &doc)
{
    return QStringList{doc.GetString(u"answer1"), doc.GetString(u"answer2"),
                       doc.GetString(u"answer3")}
        .join(QChar(0x1f));
}

bool hasAnswers(const TBitDocument &doc)
{
    return doc.FindNode(u"answer1") && doc.FindNode(u"answer2") && doc.FindNode(u"answer3");
}

bool hasProtection(qint32 userId)
{
    SqlQuery select = protectionTable().Prepare("SELECT 1 FROM pwdprotection WHERE userid = ?1");
    select.Bind(1, userId);
    return select.Next();
}

void OnUsersGetPwdProtection(ServerRequest &request)
{
    const std::optional<Session> sender = SenderOf(request);
    if (!sender)
        return replyCode(request, ErrorNotSignedIn);
    SqlQuery select = protectionTable().Prepare(
        "SELECT question1, question2, question3 FROM pwdprotection WHERE userid = ?1");
    select.Bind(1, sender->userId);
    if (!select.Next())
        return replyCode(request, ErrorNoProtection);
    TBitDocument reply;
    InitReply(reply, request.document.Name(), 0);
    for (int i = 0; i < 3; ++i)
        String(reply.Root(), QStringLiteral("question%1").arg(i + 1), select.Text(i));
    request.Reply(reply);
}

void OnUsersSetPwdProtection(ServerRequest &request)
{
    const std::optional<Session> sender = SenderOf(request);
    const TBitDocument &doc = request.document;
    QStringList questions;
    for (const char16_t *name : {u"question1", u"question2", u"question3"}) {
        if (const TBitNode *node = doc.FindNode(QStringView(name)))
            questions << node->ReadString();
    }
    const bool complete = questions.size() == 3 && hasAnswers(doc)
                          && std::none_of(questions.begin(), questions.end(),
                                          [](const QString &q) { return q.trimmed().isEmpty(); });
    if (!sender || !complete)
        return replyCode(request, ErrorBadParameter);
    const PasswordHash answers = HashPassword(joinedAnswers(doc));
    protectionTable()
        .Prepare("INSERT OR REPLACE INTO pwdprotection(userid, question1, question2, question3, "
                 "answersalt, answerhash, answeriterations) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7)")
        .Bind(1, sender->userId)
        .Bind(2, questions[0])
        .Bind(3, questions[1])
        .Bind(4, questions[2])
        .BindBlob(5, answers.salt)
        .BindBlob(6, answers.hash)
        .Bind(7, answers.iterations)
        .Run();
    replyCode(request, 0);
}

void OnUsersValidatePwdProtection(ServerRequest &request)
{
    const std::optional<Session> sender = SenderOf(request);
    if (!sender || !hasAnswers(request.document))
        return replyCode(request, ErrorBadParameter);
    SqlQuery select = protectionTable().Prepare(
        "SELECT answersalt, answerhash, answeriterations FROM pwdprotection WHERE userid = ?1");
    select.Bind(1, sender->userId);
    if (!select.Next())
        return replyCode(request, ErrorNoProtection);
    const PasswordHash stored{select.Blob(0), select.Blob(1), select.Int(2)};
    // Too many wrong answers: refused like a wrong one, without checking.
    if (answersLockedOut(sender->userId)) {
        ServerLog(QStringLiteral("conn %1: answers of user %2 refused: too many wrong ones")
                      .arg(request.connection->Id())
                      .arg(sender->userId));
        return replyCode(request, ErrorWrongAnswers);
    }
    const bool right = VerifyPassword(joinedAnswers(request.document), stored);
    recordAnswer(sender->userId, request.connection->Id(), right);
    replyCode(request, right ? 0 : ErrorWrongAnswers);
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
const HandlerRegistration changeUserInfo("Users.ChangeUserInfo", mainOnly(OnUsersChangeUserInfo));
const HandlerRegistration changeSignature("Users.ChangeSignature",
                                          mainOnly(OnUsersChangeSignature));
const HandlerRegistration getUserInfo("Users.GetUserInfo", mainOnly(OnUsersGetUserInfo));
const HandlerRegistration joinSetting("Users.UpdateUserJoinSetting",
                                      mainOnly(OnUsersUpdateUserJoinSetting));
const HandlerRegistration linkDepart("Users.ChangeLinkDepart", mainOnly(OnUsersChangeLinkDepart));
const HandlerRegistration changePassword("Users.ChangePassword", mainOnly(OnUsersChangePassword));
const HandlerRegistration getProtection("Users.GetPwdProtection",
                                        mainOnly(OnUsersGetPwdProtection));
const HandlerRegistration setProtection("Users.SetPwdProtection",
                                        mainOnly(OnUsersSetPwdProtection));
const HandlerRegistration validateProtection("Users.ValidatePwdProtection",
                                             mainOnly(OnUsersValidatePwdProtection));

} // namespace

} // namespace tolvaserver
