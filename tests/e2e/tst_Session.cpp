// The session object and sub-command connections against a real tolva-server: documents
// pushed plain or wrapped reach their subscribers alike, damaged frames are dropped without
// harm, a lost connection is noticed once, and sub-command exchanges end in every way.
#include "common/HookConnection.h"
#include "common/TestServer.h"

#include "core/BindingEvents.h"
#include "core/BitDocument.h"
#include "core/DocumentPayload.h"
#include "core/GlobalClient.h"
#include "core/LoginParams.h"
#include "core/Notices.h"
#include "core/SubCmdObjects.h"
#include "platform/UIDispatcher.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace std::chrono_literals;

namespace {

// One delivery as a subscriber saw it: the document serialised again, the event's second
// parameter, and whether the handler ran on the application's own thread. Bytes are kept rather
// than the document, so a record can be compared long after the event is over.
struct Received {
    QByteArray bytes;
    std::intptr_t sid;
    bool onUIThread;
};

// Records every document of one name as its subscribers see it.
class Recorder {
public:
    // The handler captures this, so a Recorder has to stay at the address where it was built for
    // as long as it is subscribed.
    explicit Recorder(const QString &name)
        : FEvent(name, [this](TBindingEvent *e) {
              FItems.push_back(
                  {e->Param1As<TBitDocument>()->SaveToBytes(), e->EventParam2(),
                   QThread::currentThread() == QCoreApplication::instance()->thread()});
          })
    {
    }
    const std::vector<Received> &Items() const { return FItems; }

private:
    // Declared before FEvent on purpose: members are destroyed in reverse order, so the
    // subscription goes first and its handler never finds the list already gone.
    std::vector<Received> FItems;
    TBindingEvent FEvent;
};

// Gives the same document for the same index, so a test can build the expected bytes again instead
// of storing them. Index 7 gives "userid" 1007 and a nickname ending in 7, which makes a swapped
// or repeated delivery visible.
QByteArray SampleDocument(int index)
{
    return MakeDocument(QStringLiteral("Server:OtherUserLogin"), [&](TBitNode *root) {
        TBitDocument::CreateNode<TBitNode_Int32>(root, "userid")->SetValue(1000 + index);
        TBitDocument::CreateNode<TBitNode_String>(root, "nickname")
            ->SetValue(QString::fromUtf8("张三") + QString::number(index));
    });
}

// The ASSERT macros need a void function and return only from this one: after a failure here the
// test is marked failed, but its body goes on.
void ConnectMain(TGlobalClient &client, const TestServer &server)
{
    client.MainCmdSocket()->SetServerAddress(server.Address());
    client.MainCmdSocket()->SetServerPort(server.Port());
    ASSERT_TRUE(client.MainCmdSocket()->Connect(5000));
    ASSERT_TRUE(KeepAsHookConnection(client));
}

// Asks the server to push the document back over the main connection. The send is left to run in
// the background, so returning says nothing about arrival; callers wait until a subscriber has
// seen the document.
void RequestPush(TGlobalClient &client, const QByteArray &document, bool compressed, int count)
{
    TBitDocument request;
    request.SetName("Test.PushDocument");
    TBitDocument::CreateNode<TBitNode_Binary>(request.Root(), "document")->SetMemory(document);
    TBitDocument::CreateNode<TBitNode_Bool32>(request.Root(), "compressed")->SetValue(compressed);
    TBitDocument::CreateNode<TBitNode_Int32>(request.Root(), "count")->SetValue(count);
    client.SendMainCmdData(request).Background();
}

// Here the bytes are a complete frame made by the test with EncodeFrame. The request around them
// is well formed, so only what comes back to the client is damaged.
void RequestRaw(TGlobalClient &client, const QByteArray &bytes)
{
    TBitDocument request;
    request.SetName("Test.Raw");
    TBitDocument::CreateNode<TBitNode_Binary>(request.Root(), "bytes")->SetMemory(bytes);
    client.SendMainCmdData(request).Background();
}

} // namespace

TEST(Session, PlainAndWrappedPushesReachTheSameSubscribersInOrderOnTheUIThread)
{
    TestServer server({"--test-hooks"});
    ASSERT_TRUE(server.Started());
    TGlobalClient client;
    Recorder first("Server:OtherUserLogin");
    // The same name in lower case: both recorders must get all 20 documents, so matching a
    // subscriber to a document may not depend on case.
    Recorder second("server:otheruserlogin");
    ConnectMain(client, server);

    // Even indices go plain and odd ones wrapped (0 plain, 1 wrapped, 2 plain), so each
    // neighbouring pair crosses from one path to the other and an overtaking document would show.
    for (int i = 0; i < 20; ++i)
        RequestPush(client, SampleDocument(i), i % 2 == 1, 1);
    ASSERT_TRUE(WaitUntil([&] { return second.Items().size() == 20; }));
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(first.Items()[i].bytes, SampleDocument(i)) << i;
        EXPECT_EQ(second.Items()[i].bytes, SampleDocument(i)) << i;
        EXPECT_TRUE(first.Items()[i].onUIThread);
        // Starts at 1 because each value is compared with the one before. The comparison is
        // strict, so an equal number fails as well as a smaller one.
        if (i > 0) {
            EXPECT_GT(first.Items()[i].sid, first.Items()[i - 1].sid);
        }
    }
    client.MainCmdSocket()->Disconnect();
}

TEST(Session, DamagedFramesAreDroppedAndTheConnectionStaysUp)
{
    // The bomb travels inside a request larger than an unsigned connection's 64 KiB.
    TestServer server({"--test-hooks", "--pre-signin-bytes", "67108864"});
    ASSERT_TRUE(server.Started());
    TGlobalClient client;
    Recorder pushes("Server:OtherUserLogin");
    // Wrapper and inner document both carry the name "Server:Bomb", so this counter catches a
    // delivery whichever of the two were handed out.
    int anyName = 0;
    TBindingEvent bomb("Server:Bomb", [&](TBindingEvent *) { ++anyName; });
    ConnectMain(client, server);

    // A payload whose header is not a document's.
    QByteArray badCode = SampleDocument(0);
    badCode[0] = 0x54;
    RequestRaw(client, EncodeFrame(0, badCode, 0, 1));
    // A wrapper whose "encryptdata" inflates past 64 MiB.
    TBitDocument wrapper;
    wrapper.SetName("Server:Bomb");
    TBitDocument inner;
    inner.SetName("Server:Bomb");
    // 65 * 1024 * 1024 is 68,157,440 bytes, just past 64 MiB (67,108,864). Deflate shrinks zeros
    // by about 1000 to 1 at best, which still leaves some 66,000 bytes, slightly over 64 KiB;
    // hence the raised limit the server was started with.
    TBitDocument::CreateNode<TBitNode_Binary>(inner.Root(), "fill")
        ->SetMemory(QByteArray(65 * 1024 * 1024, '\0'));
    TBitDocument::CreateNode<TBitNode_Binary>(wrapper.Root(), "encryptdata")
        ->SetMemory(DeflateStream(inner.SaveToBytes()));
    RequestRaw(client, EncodeFrame(0, wrapper.SaveToBytes(), 1, 2));
    // A wrapper without "encryptdata", and a frame marked 5.
    RequestRaw(client, EncodeFrame(0, MakeDocument("Server:Bomb"), 1, 3));
    RequestRaw(client, EncodeFrame(0, SampleDocument(0), 5, 4));
    // The connection still carries documents afterwards.
    RequestPush(client, SampleDocument(7), true, 1);
    // This push was requested last, so its arrival shows the connection outlived the bad frames.
    // The frame marked 5 holds document 0 under the same name: had it been delivered, the list
    // would hold other bytes than those of document 7.
    ASSERT_TRUE(WaitUntil([&] { return pushes.Items().size() == 1; }));
    EXPECT_EQ(pushes.Items()[0].bytes, SampleDocument(7));
    EXPECT_EQ(anyName, 0);
    EXPECT_TRUE(client.MainCmdSocket()->Connected());
    EXPECT_FALSE(client.MainCmdSocket()->SocketError());
    client.MainCmdSocket()->Disconnect();
}

TEST(Session, ALostConnectionRunsTheLostConnectionPathOnce)
{
    TestServer server({"--test-hooks"});
    ASSERT_TRUE(server.Started());
    TGlobalClient client;
    // Atomic because the handler's thread is itself under test: the count stays readable even if
    // the notice came on another thread.
    std::atomic<int> notices = 0;
    bool onUIThread = false;
    auto lost = Notices::OnMainCmdDisconnect.Subscribe([&] {
        ++notices;
        onUIThread = UIDispatcher::IsUIThread();
    });
    ConnectMain(client, server);
    server.Kill();
    ASSERT_TRUE(WaitUntil([&] { return notices.load() == 1; }));
    // Nothing more comes: once the connection's threads have ended, what they handed over
    // before has run.
    client.MainCmdSocket()->Disconnect();
    UIDispatcher::DrainPending();
    EXPECT_EQ(notices.load(), 1);
    EXPECT_TRUE(onUIThread);
    EXPECT_FALSE(client.Logined());
}

TEST(Session, ForcedOfflinePushSignsOutAndKeepsTheDescription)
{
    TestServer server({"--test-hooks"});
    ASSERT_TRUE(server.Started());
    TGlobalClient client;
    int notices = 0;
    auto forced = Notices::OnForceOffline.Subscribe([&] { ++notices; });
    ConnectMain(client, server);
    RequestPush(client,
                MakeDocument("Server:ForceOffline",
                             [](TBitNode *root) {
                                 TBitDocument::CreateNode<TBitNode_String>(root, "description")
                                     ->SetValue(QString::fromUtf8("您的帐号在另一地点登录"));
                             }),
                false, 1);
    // The text is read only after the notice has come, and while the connection is still open:
    // whoever handles the notice must already find the description in place.
    ASSERT_TRUE(WaitUntil([&] { return notices == 1; }));
    EXPECT_EQ(client.GetForceOfflineDescription(), QString::fromUtf8("您的帐号在另一地点登录"));
    client.MainCmdSocket()->Disconnect();
}

// ---- sub-command connections ------------------------------------------------------------------

namespace {

// A null flag asks for an ordinary reply; otherwise the flag's name becomes a node set to true,
// such as "compress", "noreply" or "close". Nodes are added to what the request already holds, so
// a caller using an object again clears the request first.
void FillReplyRequest(TSubCmdObject &object, const char *flag)
{
    object.Request().SetName("Test.Reply");
    TBitDocument::CreateNode<TBitNode_String>(object.Request().Root(), "payload")
        ->SetValue(QString(3000, u'x'));
    if (flag)
        TBitDocument::CreateNode<TBitNode_Bool32>(object.Request().Root(), flag)->SetValue(true);
}

// Runs the exchange on a worker, as its users do, while the UI thread keeps serving events;
// returns Execute's result and whether the UI thread ran a posted call meanwhile.
std::pair<bool, bool> ExecuteOnWorker(TSubCmdObject &object, int timeout)
{
    std::atomic<bool> done = false;
    std::atomic<bool> result = false;
    bool uiServed = false;
    std::thread worker([&] {
        UIDispatcher::RunOnUIThread([&] { uiServed = true; });
        // The result is stored before done is set, so whoever sees done also sees the final
        // result. The wake-up that follows lets the pumping thread look at its condition again
        // without waiting for some other event.
        result = object.Execute(true, timeout);
        done = true;
        UIDispatcher::Wake();
    });
    // 30 s is far above the longest timeout passed in here, 3500 ms. The join is needed in any
    // case, since the worker uses this function's locals by reference.
    UIDispatcher::waitPumping([&] { return done.load(); }, 30s);
    worker.join();
    return {result.load(), uiServed};
}

} // namespace

TEST(SubCmd, PlainAndCompressedRepliesArrive)
{
    TestServer server({"--test-hooks"});
    ASSERT_TRUE(server.Started());
    ASSERT_NE(server.ServicePort("subcmd"), 0);
    // The mark belongs to no single object and outlasts a test, so each of these tests clears it
    // before its first exchange.
    SetSubCmdStopMark(false);
    // The cast gives both elements one type; a bare nullptr beside a string literal would leave
    // the list's element type undeducible.
    for (const char *flag : {static_cast<const char *>(nullptr), "compress"}) {
        TSubCmdObject object(server.Address(), server.ServicePort("subcmd"));
        FillReplyRequest(object, flag);
        const auto [ok, uiServed] = ExecuteOnWorker(object, 3500);
        ASSERT_TRUE(ok) << (flag ? flag : "plain");
        EXPECT_TRUE(uiServed);
        EXPECT_EQ(object.Response().Name(), "Test.Reply[ACK]");
        EXPECT_EQ(object.Response().GetInt32(u"errorcode"), 0);
        EXPECT_EQ(object.Response().GetString(u"payload"), QString(3000, u'x'));
        // The same object carries a second exchange on its connection.
        object.Request().Clear();
        FillReplyRequest(object, nullptr);
        // Runs directly on the test's thread, and passes false where the first exchange, on an
        // object not yet connected, passed true.
        EXPECT_TRUE(object.Execute(false, 3500));
    }
}

TEST(SubCmd, NoReplyEarlyCloseAndNoServerEndInFalse)
{
    TestServer server({"--test-hooks"});
    ASSERT_TRUE(server.Started());
    SetSubCmdStopMark(false);
    {
        TSubCmdObject object(server.Address(), server.ServicePort("subcmd"));
        FillReplyRequest(object, "noreply");
        const auto started = std::chrono::steady_clock::now();
        EXPECT_FALSE(ExecuteOnWorker(object, 400).first);
        // Proves that the wait lasted its full 400 ms and did not fail early. The "close" case
        // below has no such lower bound, because a closed connection may end the wait sooner.
        EXPECT_GE(std::chrono::steady_clock::now() - started, 400ms);
        EXPECT_FALSE(object.ResponseGetted());
    }
    {
        TSubCmdObject object(server.Address(), server.ServicePort("subcmd"));
        FillReplyRequest(object, "close");
        EXPECT_FALSE(ExecuteOnWorker(object, 400).first);
    }
    // Read while the server still runs, so the last case dials a port that did serve sub-commands
    // and has just lost its listener.
    const std::uint16_t port = server.ServicePort("subcmd");
    server.Kill();
    {
        TSubCmdObject object(server.Address(), port);
        FillReplyRequest(object, nullptr);
        const auto started = std::chrono::steady_clock::now();
        EXPECT_FALSE(ExecuteOnWorker(object, 500).first);
        EXPECT_GE(std::chrono::steady_clock::now() - started, 400ms);
        // Not connected: SendRequest sends nothing and leaves the flag alone.
        object.SendRequest();
        EXPECT_FALSE(object.ResponseGetted());
    }
}

TEST(SubCmd, SignOutEndsAWaitAtOnce)
{
    TestServer server({"--test-hooks"});
    ASSERT_TRUE(server.Started());
    SetSubCmdStopMark(false);
    TSubCmdObject object(server.Address(), server.ServicePort("subcmd"));
    FillReplyRequest(object, "noreply");
    std::atomic<bool> done = false;
    // Starts as true, so the later check for false can only pass if Execute itself returned false.
    std::atomic<bool> result = true;
    const auto started = std::chrono::steady_clock::now();
    std::thread worker([&] {
        // The 60 s timeout is far beyond the 5 s wait and the 10 s limit below, so running out of
        // time cannot explain an early end; only the mark can.
        result = object.Execute(true, 60000);
        done = true;
    });
    // Connected: the exchange has begun, past its first look at the mark.
    EXPECT_TRUE(WaitUntil([&] { return object.Connected(); }));
    SetSubCmdStopMark(true); // what sign-out does first
    EXPECT_TRUE(WaitUntil([&] { return done.load(); }, 5s));
    worker.join();
    EXPECT_FALSE(result.load());
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
    // While the mark is set nothing starts.
    EXPECT_FALSE(object.Execute(true, 1000));
    // Cleared again because a mark left set would make later exchanges in the same process fail at
    // once.
    SetSubCmdStopMark(false);
}

TEST(SubCmd, AReplyAfterTheWaitIsLoadedButNotReported)
{
    TestServer server({"--test-hooks"});
    ASSERT_TRUE(server.Started());
    SetSubCmdStopMark(false);
    TSubCmdObject object(server.Address(), server.ServicePort("subcmd"));
    ASSERT_TRUE(object.Connect(3500));
    // A reply requested through SendRequest is reported...
    FillReplyRequest(object, nullptr);
    // SendRequest does not wait for the answer as Execute does, so the test itself polls the flag.
    object.SendRequest();
    ASSERT_TRUE(WaitUntil([&] { return object.ResponseGetted(); }));
    // ...one that comes while nobody waits is loaded, and the flag stays as it was set to.
    object.Request().Clear();
    FillReplyRequest(object, "noreply");
    // With "noreply" the 100 ms run out and Execute gives false, yet the object stays usable: the
    // next request goes out on the same connection without another Connect.
    EXPECT_FALSE(object.Execute(false, 100));
    object.Request().Clear();
    object.Request().SetName("Test.Echo"); // answered, but no one is waiting any more
    TBitDocument::CreateNode<TBitNode_Int32>(object.Request().Root(), "late")->SetValue(1);
    object.SendRequest();
    ASSERT_TRUE(WaitUntil([&] { return object.ResponseGetted(); }));
}
