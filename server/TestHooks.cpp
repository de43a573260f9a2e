// Requests that only tests can reach (--test-hooks): they let a test see what the server
// received and make it send what no real server would.
#include "PeerPairs.h"
#include "RequestFields.h"
#include "Server.h"
#include "ServerState.h"
#include "Sessions.h"
#include "sql/SqlConnection.h"

#include "core/Exception.h"

#include <QtEndian>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace tolvaserver {

namespace {

// Sends the request back as it came (re-encoded from the decoded document, in the same
// form, plain or compressed).
void OnTestEcho(ServerRequest &request)
{
    request.Reply(request.document, request.compressed);
}

// "Test.Stats[ACK]": "connid" (Int64), "sid" (UInt32, this request's frame), "heartbeats"
// (Int32) and "heartbeattimes" (Binary: the last arrival times, Int64 milliseconds each).
void OnTestStats(ServerRequest &request)
{
    TBitDocument reply;
    InitReply(reply, request.document.Name(), 0);
    TBitNode *root = reply.Root();
    TBitDocument::CreateNode<TBitNode_Int64>(root, QStringLiteral("connid"))
        ->SetValue(static_cast<qint64>(request.connection->Id()));
    TBitDocument::CreateNode<TBitNode_UInt32>(root, QStringLiteral("sid"))->SetValue(request.sid);
    TBitDocument::CreateNode<TBitNode_Int32>(root, QStringLiteral("heartbeats"))
        ->SetValue(request.connection->HeartbeatCount());
    QByteArray times;
    for (const qint64 time : request.connection->HeartbeatTimes()) {
        char bytes[8];
        qToLittleEndian<qint64>(time, bytes);
        times.append(bytes, sizeof bytes);
    }
    TBitDocument::CreateNode<TBitNode_Binary>(root, QStringLiteral("heartbeattimes"))
        ->SetMemory(times);
    request.Reply(reply);
}

// Writes the Binary "bytes" to the connection as they are, then closes it when "close"
// (Int32) asks: 1 in an orderly way, 2 with a reset.
void OnTestRaw(ServerRequest &request)
{
    request.connection->SendRaw(request.document.GetBinary(u"bytes"));
    switch (request.document.GetInt32(u"close")) {
    case 1:
        request.connection->CloseAfterRequest(CloseMode::Graceful);
        break;
    case 2:
        request.connection->CloseAfterRequest(CloseMode::Reset);
        break;
    default:
        break;
    }
}

// Pushes "Server:TestPush" with the String "text" to the connection "connid" (Int64);
// "Test.Push[ACK]" says 0 when it was queued, 1 when there is no such connection.
void OnTestPush(ServerRequest &request)
{
    TBitDocument push;
    push.SetName(QStringLiteral("Server:TestPush"));
    TBitDocument::CreateNode<TBitNode_String>(push.Root(), QStringLiteral("text"))
        ->SetValue(request.document.GetString(u"text"));
    const auto target = static_cast<std::uint64_t>(request.document.GetInt64(u"connid"));
    const bool pushed = request.server.Push(target, push);
    TBitDocument reply;
    InitReply(reply, request.document.Name(), pushed ? 0 : 1);
    request.Reply(reply);
}

// Pushes the document held in the Binary "document" to the requesting connection, "count"
// times (at least once), in the compressed wrapper when "compressed" (Bool) is set. The
// pushes are queued before "Test.PushDocument[ACK]".
void OnTestPushDocument(ServerRequest &request)
{
    TBitDocument pushed;
    qint32 code = 0;
    try {
        pushed.LoadFromBytes(request.document.GetBinary(u"document"));
    } catch (const Exception &) {
        code = 1;
    }
    if (code == 0) {
        const int count = std::max(1, request.document.GetInt32(u"count"));
        for (int i = 0; i < count; ++i)
            request.connection->SendDocument(pushed, request.document.GetBool(u"compressed"));
    }
    TBitDocument reply;
    InitReply(reply, request.document.Name(), code);
    request.Reply(reply);
}

// "Test.Hook": the connection serves a test's hooks for as long as the test runs, so the time
// allowed for a sign-in no longer ends it. "Test.Hook[ACK]" says 0.
void OnTestHook(ServerRequest &request)
{
    request.connection->KeepWithoutSignIn();
    TBitDocument reply;
    InitReply(reply, request.document.Name(), 0);
    request.Reply(reply);
}

// Answers "Test.Reply[ACK]" with the request's own nodes after "errorcode", as one zlib
// stream when "compress" (Bool) is set; "noreply" (Bool) sends nothing; "close" (Bool)
// closes the connection without a reply.
void OnTestReply(ServerRequest &request)
{
    if (request.document.GetBool(u"close")) {
        request.connection->CloseAfterRequest(CloseMode::Graceful);
        return;
    }
    if (request.document.GetBool(u"noreply"))
        return;
    TBitDocument reply;
    reply.Assign(request.document);
    reply.SetName(request.document.Name() + QStringLiteral("[ACK]"));
    TBitDocument::CreateNode<TBitNode_Int32>(reply.Root(), QStringLiteral("errorcode"))
        ->SetValue(0);
    request.Reply(reply, request.document.GetBool(u"compress"));
}

// "Test.Hold" stands for a request that keeps the server busy for long (the sign-in of a
// large organisation): it is answered only once another connection sends "Test.Release", or
// after a minute. Other connections' requests go on meanwhile. Each release lets one held
// request go, the one held already or the next to come: a test cannot tell when the held
// request's handler has started, so a release that comes first must not be lost.
struct HeldRequests {
    std::mutex lock;
    std::condition_variable released;
    quint64 releases = 0;
    quint64 taken = 0;
};

HeldRequests &Held()
{
    static HeldRequests held;
    return held;
}

void OnTestHold(ServerRequest &request)
{
    HeldRequests &held = Held();
    const bool stillOpen = request.Unlocked([&] {
        std::unique_lock lock(held.lock);
        if (held.released.wait_for(lock, std::chrono::minutes(1),
                                   [&] { return held.releases > held.taken; }))
            ++held.taken;
    });
    if (!stillOpen)
        return;
    TBitDocument reply;
    InitReply(reply, request.document.Name(), 0);
    request.Reply(reply);
}

void OnTestRelease(ServerRequest &request)
{
    HeldRequests &held = Held();
    {
        std::lock_guard lock(held.lock);
        ++held.releases;
    }
    held.released.notify_all();
    TBitDocument reply;
    InitReply(reply, request.document.Name(), 0);
    request.Reply(reply);
}

// Opens a live peer pair of the session kind "kind" (String) between the endpoints "ip1",
// "port1" and "ip2", "port2", held by the requesting user's session, so that a test can
// stream a session's kinds of datagram through the relay without the session's setup.
void OnTestOpenPeerPair(ServerRequest &request)
{
    const std::optional<Session> sender = SenderOf(request);
    const auto endpoint = [&](const char16_t *ip, const char16_t *port) {
        return TP2PSockAddr::FromText(request.document.GetString(ip),
                                      quint16(request.document.GetInt32(port)));
    };
    const auto one = endpoint(u"ip1", u"port1");
    const auto two = endpoint(u"ip2", u"port2");
    TBitDocument reply;
    InitReply(reply, request.document.Name(), sender && one && two ? 0 : 1);
    if (sender && one && two)
        PeerPairs::Instance().Open(request.document.GetString(u"kind"),
                                   PeerEnd{sender->userId, sender->connectionId, *one},
                                   PeerEnd{sender->userId, sender->connectionId, *two});
    request.Reply(reply);
}

// "Test.EmptyJournal": the state file takes in what its journal holds and the journal is
// emptied, so that the next change needs new room on the disk: on a disk a test filled, it
// fails as on any full disk (a journal left long would take small changes for a while).
void OnTestEmptyJournal(ServerRequest &request)
{
    ServerState::Store().Db().Execute(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    ReplyCode(request, 0);
}

const HandlerRegistration echo("Test.Echo", OnTestEcho, HandlerScope::TestHooks);
const HandlerRegistration emptyJournal("Test.EmptyJournal", OnTestEmptyJournal,
                                       HandlerScope::TestHooks);
const HandlerRegistration hook("Test.Hook", OnTestHook, HandlerScope::TestHooks);
const HandlerRegistration stats("Test.Stats", OnTestStats, HandlerScope::TestHooks);
const HandlerRegistration raw("Test.Raw", OnTestRaw, HandlerScope::TestHooks);
const HandlerRegistration pushTo("Test.Push", OnTestPush, HandlerScope::TestHooks);
const HandlerRegistration pushDocument("Test.PushDocument", OnTestPushDocument,
                                       HandlerScope::TestHooks);
const HandlerRegistration hold("Test.Hold", OnTestHold, HandlerScope::TestHooks);
const HandlerRegistration release("Test.Release", OnTestRelease, HandlerScope::TestHooks);
const HandlerRegistration replyHook("Test.Reply", OnTestReply, HandlerScope::TestHooks);
const HandlerRegistration peerPair("Test.OpenPeerPair", OnTestOpenPeerPair,
                                   HandlerScope::TestHooks);

} // namespace

} // namespace tolvaserver
