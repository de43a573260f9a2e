// The request layer against a real tolva-server: every request ends in exactly one of its four
// outcomes (done, refused in words, not sent, lost), its handlers run only while their owner
// lives, and a failure nobody handles reaches the toast.
#include "core/BindingEvents.h"
#include "core/BitDocument.h"
#include "core/GlobalClient.h"
#include "core/LoginParams.h"
#include "core/Notices.h"
#include "core/PendingRequests.h"
#include "core/RefusalTexts.h"
#include "core/Request.h"
#include "core/RequestNames.h"

#include "common/FreshHome.h"
#include "common/PointAtServer.h"
#include "common/RawClient.h"
#include "common/TestServer.h"
#include "common/Until.h"

#include <QObject>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <thread>

using namespace std::chrono_literals;

namespace {

// A signature change: the simplest request that changes what the server holds.
struct Signature : TBitDocument {
    explicit Signature(const QString &text)
    {
        SetName(QStringLiteral("Users.ChangeSignature"));
        CreateNode<TBitNode_String>(Root(), QStringLiteral("signature"))->SetValue(text);
    }
};

class RequestsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Server.Started());
        PointAtServer(Client, Server.Port());
        ASSERT_TRUE(SignIn());
    }
    void TearDown() override { Client.Logout(); }

    bool SignIn()
    {
        Client.LoginParams()->SetLoginName(QStringLiteral("test01"));
        Client.LoginParams()->SetPassword(QStringLiteral("tolva-demo"));
        Client.LoginParams()->SetFetchUserData(true);
        // What the sign-in asks for itself goes in one step on the UI thread, the presence
        // first: once its answer is in, all of them have left, and the session has settled
        // when they have their answers too.
        bool present = false;
        TBindingEvent presence("Users.ActiveLogined[ACK]",
                               [&](TBindingEvent *) { present = true; });
        Client.Login();
        return Until([&] { return Client.Logined() && present; })
               && Until([&] { return Client.PendingRequests().Count() == 0; });
    }

    // Sends the document and waits for its outcome.
    std::optional<TRequestResult> Outcome(TBitDocument &doc)
    {
        std::optional<TRequestResult> outcome;
        Client.SendMainCmdData(doc).Then([&](const TRequestResult &r) {
            outcome = r;
            outcome->Reply = nullptr;
        });
        (void)Until([&] { return outcome.has_value(); });
        return outcome;
    }

    // The server's hook: the next request of that name fails.
    bool FailNext(const QString &name)
    {
        TBitDocument doc;
        doc.SetName(QStringLiteral("Test.FailRequests"));
        TBitDocument::CreateNode<TBitNode_String>(doc.Root(), QStringLiteral("name"))
            ->SetValue(name);
        TBitDocument::CreateNode<TBitNode_Int32>(doc.Root(), QStringLiteral("count"))->SetValue(1);
        const auto outcome = Outcome(doc);
        return outcome && outcome->Done();
    }

    FreshHome Home;
    TestServer Server{{"--demo", "--test-hooks"}};
    TGlobalClient Client;
};

TEST_F(RequestsTest, EachRequestEndsInExactlyOneOfItsFourOutcomes)
{
    // Done: the server's answer, which repeats the request's id.
    Signature done(QStringLiteral("一"));
    int runs = 0;
    const TBitDocument *reply = nullptr;
    qint32 answeredId = 0;
    Client.SendMainCmdData(done).Then([&](const TRequestResult &r) {
        ++runs;
        reply = r.Reply;
        answeredId = r.Reply ? r.Reply->GetInt32(u"requestid") : -1;
        EXPECT_TRUE(r.Done());
    });
    ASSERT_TRUE(Until([&] { return runs == 1; }));
    EXPECT_NE(reply, nullptr);
    EXPECT_EQ(answeredId, done.GetInt32(u"requestid"));
    EXPECT_GT(answeredId, 0);

    // Refused: the server's reason in words, never a bare code.
    ASSERT_TRUE(FailNext(QStringLiteral("Users.ChangeSignature")));
    Signature refused(QStringLiteral("二"));
    const auto refusal = Outcome(refused);
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->Outcome, TRequestOutcome::Refused);
    EXPECT_EQ(refusal->Code, -2);
    EXPECT_EQ(refusal->Reason, RefusalText(u"Users.ChangeSignature", -2));
    EXPECT_FALSE(refusal->Reason.contains(QStringLiteral("-2")));

    // Lost: the server stops answering; the request's time passes.
    Client.Timings().RequestAnswerWait = 300ms;
    Server.Pause();
    Signature silent(QStringLiteral("三"));
    const auto lost = Outcome(silent);
    Server.Resume();
    ASSERT_TRUE(lost);
    EXPECT_EQ(lost->Outcome, TRequestOutcome::Lost);
    EXPECT_EQ(lost->Reason, RequestTexts::NoAnswer());
    Client.Timings().RequestAnswerWait = 30s;

    // Lost: the connection ends before the answer.
    Server.Pause();
    std::optional<TRequestResult> cut;
    Signature ended(QStringLiteral("四"));
    Client.SendMainCmdData(ended).Then([&](const TRequestResult &r) { cut = r; });
    Server.Kill();
    ASSERT_TRUE(Until([&] { return cut.has_value(); }));
    EXPECT_EQ(cut->Outcome, TRequestOutcome::Lost);
    EXPECT_EQ(cut->Reason, RequestTexts::ConnectionEnded());

    // Not sent: signed out, nothing leaves, and the outcome is there at once.
    ASSERT_TRUE(Until([&] { return !Client.Logined(); }));
    Signature signedOut(QStringLiteral("五"));
    std::optional<TRequestResult> notSent;
    Client.SendMainCmdData(signedOut).Then([&](const TRequestResult &r) { notSent = r; });
    ASSERT_TRUE(notSent);
    EXPECT_EQ(notSent->Outcome, TRequestOutcome::NotSent);
    EXPECT_EQ(notSent->Reason, RequestTexts::NotSignedIn());
    EXPECT_EQ(Client.PendingRequests().Count(), 0)
        << Client.PendingRequests().Names().join(u' ').toStdString();
}

TEST_F(RequestsTest, AFailureWhoseWindowIsGoneIsToldInAToastAndABackgroundOneNowhere)
{
    std::vector<QString> toasts;
    const auto subscription = Notices::OnRequestFailed.Subscribe(
        [&](const TRequestResult *r) { toasts.push_back(r->Name + u' ' + r->Reason); });

    // The window that asked closes before the refusal comes: its handler never runs.
    ASSERT_TRUE(FailNext(QStringLiteral("Users.ChangeSignature")));
    auto window = std::make_unique<QObject>();
    bool ranInClosedWindow = false;
    Signature doc(QStringLiteral("六"));
    Client.SendMainCmdData(doc).Then(window.get(), [&](const TRequestResult &) {
        ranInClosedWindow = true;
    });
    window.reset();
    ASSERT_TRUE(Until([&] { return !toasts.empty(); }));
    EXPECT_FALSE(ranInClosedWindow);
    EXPECT_EQ(toasts.front(), QStringLiteral("Users.ChangeSignature ")
                                  + RefusalText(u"Users.ChangeSignature", -2));

    // From a list or a menu: told in a toast; serving the program itself: told nowhere.
    ASSERT_TRUE(FailNext(QStringLiteral("Users.ChangeSignature")));
    Signature fromMenu(QStringLiteral("七"));
    Client.SendMainCmdData(fromMenu).TellOnFailure(QString());
    ASSERT_TRUE(Until([&] { return toasts.size() == 2; }));
    ASSERT_TRUE(FailNext(QStringLiteral("Users.ChangeSignature")));
    Signature quiet(QStringLiteral("八"));
    bool watched = false;
    Client.SendMainCmdData(quiet)
        .Watch([&](const TRequestResult &) { watched = true; })
        .Background();
    ASSERT_TRUE(Until([&] { return watched; }));
    EXPECT_EQ(toasts.size(), 2u);
    EXPECT_EQ(Client.PendingRequests().Count(), 0)
        << Client.PendingRequests().Names().join(u' ').toStdString();
}

TEST_F(RequestsTest, TheServerAnswersEveryNumberedRequestAndTheClientSendsOnlyItsOwnNames)
{
    // A notice to a peer has no answer of its own: the server still answers it, done.
    TBitDocument typing;
    typing.SetName(QStringLiteral("Chat.SendWritingStatus"));
    TBitDocument::CreateNode<TBitNode_Int32>(typing.Root(), QStringLiteral("userid"))
        ->SetValue(10002);
    const auto notice = Outcome(typing);
    ASSERT_TRUE(notice);
    EXPECT_TRUE(notice->Done());

    // A name that is not among the program's requests never leaves.
    TBitDocument stray;
    stray.SetName(QStringLiteral("Users.NoSuchRequest"));
    std::optional<TRequestResult> strayOutcome;
    Client.SendMainCmdData(stray).Then([&](const TRequestResult &r) { strayOutcome = r; });
    ASSERT_TRUE(strayOutcome);
    EXPECT_EQ(strayOutcome->Outcome, TRequestOutcome::NotSent);
    EXPECT_EQ(Client.PendingRequests().Count(), 0)
        << Client.PendingRequests().Names().join(u' ').toStdString();
}

TEST_F(RequestsTest, EveryRequestOfTheProgramIsOneTheServerKnowsAndARefusalOfItIsToldInWords)
{
    // The server's hook refuses the next request of the name before its handler runs: what
    // comes back is the refusal, or "unknown request" for a name the server does not handle.
    for (const TRequestName &row : RequestNames::All()) {
        const QString name = QString::fromLatin1(row.Name);
        if (row.Channel != TRequestChannel::Main || row.Role == TRequestRole::SignIn)
            continue;
        ASSERT_TRUE(FailNext(name)) << row.Name;
        TBitDocument doc;
        doc.SetName(name);
        const auto outcome = Outcome(doc);
        ASSERT_TRUE(outcome) << row.Name;
        EXPECT_EQ(outcome->Outcome, TRequestOutcome::Refused) << row.Name;
        EXPECT_EQ(outcome->Code, -2) << row.Name;
        EXPECT_EQ(outcome->Reason, RefusalText(name, -2)) << row.Name;
    }
    // What a person asks for says in words what it is, for a failure told in a toast.
    for (const TRequestName &row : RequestNames::All()) {
        if (row.Role == TRequestRole::Asked) {
            EXPECT_FALSE(RequestNames::Words(QString::fromLatin1(row.Name)).isEmpty()) << row.Name;
        }
    }
    EXPECT_EQ(RequestNames::Words(u"Groups.AddGroupMember"), QStringLiteral("添加群成员"));
    EXPECT_EQ(RequestNames::Words(u"Rooms.AddRoomMember"), QStringLiteral("添加讨论组成员"));
    EXPECT_EQ(Client.PendingRequests().Count(), 0)
        << Client.PendingRequests().Names().join(u' ').toStdString();
}

// A request that was lost may well have been taken: asked again unchanged, it goes with the
// same key, and the server answers it as the first without taking it twice; a changed one, or
// one asked after it was done, is a request of its own.
TEST_F(RequestsTest, ARequestAskedAgainAfterItWasLostIsTakenOnce)
{
    RawClient wu(Server.Port(), QStringLiteral("test10"));
    ASSERT_TRUE(wu.SignedIn());
    const auto ask = [](const QString &AContent) {
        auto doc = std::make_unique<TBitDocument>();
        doc->SetName(QStringLiteral("Search.SendJoinRequest"));
        TBitDocument::CreateNode<TBitNode_Int32>(doc->Root(), QStringLiteral("userid"))
            ->SetValue(10010);
        TBitDocument::CreateNode<TBitNode_String>(doc->Root(), QStringLiteral("content"))
            ->SetValue(AContent);
        return doc;
    };
    const auto received = [&] {
        EXPECT_TRUE(wu.Sync());
        return int(wu.All(QStringLiteral("Server:ReceivedJoinRequest")).size());
    };

    // Lost: the server is frozen past the answer's wait, and takes the request once it runs.
    Client.Timings().RequestAnswerWait = 500ms;
    Server.Pause();
    auto first = ask(QStringLiteral("一起做项目"));
    const auto lost = Outcome(*first);
    Server.Resume();
    ASSERT_TRUE(lost);
    ASSERT_EQ(lost->Outcome, TRequestOutcome::Lost);
    Client.Timings().RequestAnswerWait = 30s;
    ASSERT_TRUE(Until([&] { return received() == 1; }));

    // Asked again as it was: done, and the user has it once.
    auto again = ask(QStringLiteral("一起做项目"));
    const auto repeated = Outcome(*again);
    ASSERT_TRUE(repeated);
    EXPECT_TRUE(repeated->Done());
    EXPECT_EQ(received(), 1);

    // A request of its own goes as one, however like an earlier one it is.
    auto changed = ask(QStringLiteral("一起做项目吧"));
    ASSERT_TRUE(Outcome(*changed)->Done());
    EXPECT_EQ(received(), 2);
    auto same = ask(QStringLiteral("一起做项目吧"));
    ASSERT_TRUE(Outcome(*same)->Done());
    EXPECT_EQ(received(), 3);
}

} // namespace

// The watch of the waiting requests sleeps while none waits, so that an idle session is not
// woken by it; the first request after a quiet spell, whichever thread sends it, still ends
// lost once its wait has passed, and the answer to the last one puts the watch back to sleep.
TEST(PendingRequests, TheFirstRequestAfterAQuietSpellIsStillLostInItsTime)
{
    std::chrono::milliseconds wait = 30s;
    TPendingRequests table([&] { return wait; });
    table.StartWatch();
    EXPECT_FALSE(table.WatchArmed());

    struct Case {
        const char *What;
        bool FromWorker;
    };
    for (const Case &c : {Case{"from the UI thread", false}, Case{"from a worker", true}}) {
        SCOPED_TRACE(c.What);
        wait = 200ms;
        std::optional<TRequestResult> outcome;
        TRequest request = TRequest::Waiting(QStringLiteral("Users.ChangeSignature"));
        request.Then([&](const TRequestResult &r) { outcome = r; });
        if (c.FromWorker) {
            std::thread worker([&] { table.Add(request); });
            worker.join();
        } else {
            table.Add(request);
        }
        ASSERT_TRUE(Until([&] { return outcome.has_value(); }, 10s));
        EXPECT_EQ(outcome->Outcome, TRequestOutcome::Lost);
        EXPECT_EQ(outcome->Reason, RequestTexts::NoAnswer());
        EXPECT_EQ(table.Count(), 0);
        EXPECT_FALSE(table.WatchArmed());
    }

    // Answered: the watch that woke for it goes back to sleep at once.
    wait = 30s;
    TRequest answered = TRequest::Waiting(QStringLiteral("Users.ChangeSignature"));
    answered.Background();
    const qint32 id = table.Add(answered);
    EXPECT_TRUE(table.WatchArmed());
    TBitDocument ack;
    ack.SetName(QStringLiteral("Users.ChangeSignature[ACK]"));
    TBitDocument::CreateNode<TBitNode_Int32>(ack.Root(), QStringLiteral("requestid"))->SetValue(id);
    EXPECT_TRUE(table.Answer(ack));
    EXPECT_FALSE(table.WatchArmed());

    // Signed out: nothing is watched, whatever waits.
    TRequest signedOut = TRequest::Waiting(QStringLiteral("Users.ChangeSignature"));
    signedOut.Background();
    table.StopWatch();
    table.Add(signedOut);
    EXPECT_FALSE(table.WatchArmed());
    table.LoseAll(RequestTexts::ConnectionEnded());
}
