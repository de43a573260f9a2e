// Web-site visitors end to end: a visitor opens the chat page of tolva-server's HTTP service
// (the test makes the page's requests), and test01, a receptionist of the demo organisation,
// sees the visit begin, chats with the visitor both ways, pages through the history, names
// the visitor and removes him once the visit has ended.
#include "common/FreshHome.h"
#include "common/HookConnection.h"
#include "common/PointAtServer.h"
#include "common/RequestOutcome.h"
#include "common/SignIn.h"
#include "common/TestServer.h"
#include "common/VisitorPage.h"

#include "core/BindingEvents.h"
#include "core/GlobalClient.h"
#include "core/LoginParams.h"
#include "directory/WebVisitors.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <httplib.h>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Every notice of the visitor manager, in order, as "name values".
class VisitorNotices {
public:
    // Declared ahead of the subscriptions, so it exists before a handler can append to it and
    // outlives them on destruction.
    QStringList Entries;
    // Looks through all entries gathered so far, so an equal entry from an earlier step satisfies
    // it at once. Clear Entries before the action when the same notice is expected a second time.
    bool WaitFor(const QString &entry)
    {
        return WaitUntil([&] { return Entries.contains(entry); });
    }

private:
    // The shared tail of the three message notices: visitor id, 1 for the visitor or 0 for the
    // receptionist, then the text. A question from visitor 7 reads "message 7 1 ...".
    static QString Text(const TWebVisitorMessage *m)
    {
        return QStringLiteral("%1 %2 %3")
            .arg(m->VisitorID)
            .arg(m->SenderIsVisitor)
            .arg(m->Content);
    }
    // The handlers hold this object's address, so it must stay where it was built. Entries keeps
    // the order in which the notices fire, which the tests compare exactly.
    std::vector<std::unique_ptr<TBindingEvent>> FSubscriptions = [this] {
        std::vector<std::unique_ptr<TBindingEvent>> s;
        s.push_back(OnClearWebVisitorSessions.Subscribe([this] { Entries << "clear"; }));
        s.push_back(OnBeginWebVisitorSession.Subscribe(
            [this](TWebVisitor *v) { Entries << QStringLiteral("begin %1").arg(v->VisitorID); }));
        s.push_back(OnEndWebVisitorSession.Subscribe(
            [this](TWebVisitor *v) { Entries << QStringLiteral("end %1").arg(v->VisitorID); }));
        s.push_back(OnRemoveWebVisitor.Subscribe(
            [this](TWebVisitor *v) { Entries << QStringLiteral("remove %1").arg(v->VisitorID); }));
        s.push_back(OnMessageFormWebVisitor.Subscribe(
            [this](TWebVisitorMessage *m) { Entries << "message " + Text(m); }));
        s.push_back(OnChangeWebVisitorRemarkName.Subscribe(
            [this](qint32 id) { Entries << QStringLiteral("name %1").arg(id); }));
        s.push_back(OnChangeWebVisitorRemarkText.Subscribe(
            [this](qint32 id) { Entries << QStringLiteral("text %1").arg(id); }));
        s.push_back(OnGetRecentWebVisitorMessage.Subscribe(
            [this](TWebVisitorMessage *m) { Entries << "recent " + Text(m); }));
        s.push_back(OnAfterGetRecentWebVisitorMessages.Subscribe(
            [this](qint32 id) { Entries << QStringLiteral("after-recent %1").arg(id); }));
        // Besides the message, this notice carries the highest page index, so each entry of a page
        // also shows how many pages the history has.
        s.push_back(OnGetWebVisitorMessage.Subscribe([this](TWebVisitorMessage *m, qint32 max) {
            Entries << QStringLiteral("page-message %1 max %2").arg(Text(m)).arg(max);
        }));
        s.push_back(OnAfterGetWebVisitorMessages.Subscribe([this](qint32 id, qint32 count) {
            Entries << QStringLiteral("after-page %1 %2").arg(id).arg(count);
        }));
        return s;
    }();
};

// Each test gets its own server, signed-in client and notice log. The tests act either as the
// visitor, through Page, or as the receptionist, through Client, and then wait for the other side
// to notice.
class WebVisitorsTest : public ::testing::Test {
protected:
    // A failed assertion here skips the test body, but TearDown still runs, so Logout must cope
    // with a client that never signed in.
    void SetUp() override
    {
        ASSERT_TRUE(Server.Started());
        // Only removals are recorded, so the number of recorded requests is the number of removals
        // that reached the server.
        ASSERT_TRUE(Hooks.RecordRequests("WebVisitors.RemoveWebVisitor"));
        PointAtServer(Client, Server.Port());
        ASSERT_TRUE(SignIn());
    }
    void TearDown() override { Client.Logout(); }

    bool SignIn() { return SignInAs(Client, QStringLiteral("test01")); }
    TWebVisitorManager *Visitors() { return Client.WebVisitorManager(); }
    TWebVisitor *Find(qint32 id) { return Visitors()->FindWebVisitor(id); }
    // Has the server send the given document back to this client, which then handles it like the
    // server's own news or reply. That produces cases a real visitor cannot easily cause. The call
    // does not wait, so a test must wait for an effect of the document.
    void PushBack(const QByteArray &document)
    {
        TBitDocument request;
        request.SetName(QStringLiteral("Test.PushDocument"));
        TBitDocument::CreateNode<TBitNode_Binary>(request.Root(), QStringLiteral("document"))
            ->SetMemory(document);
        Client.SendMainCmdData(request).Background();
    }

    // The order of these members matters: Hooks and Page take their ports from Server, and Notices
    // goes before Client does on destruction. Notices also exists before SetUp signs in, so the
    // "clear" of the first sign-in is already in its log.
    FreshHome Home;
    TestServer Server{{"--demo", "--test-hooks"}};
    HookConnection Hooks{Server.Port()};
    TGlobalClient Client;
    VisitorNotices Notices;
    VisitorPage Page{Server.ServicePort("http")};
};

} // namespace

TEST_F(WebVisitorsTest, AVisitorChatsWithTheReceptionistBothWaysUntilHeLeaves)
{
    ASSERT_TRUE(Page.Begin());
    const QString begin = QStringLiteral("begin %1").arg(Page.Id);
    ASSERT_TRUE(Notices.WaitFor(begin));
    // This pointer is used only until the removal below; after that the visitor is looked up
    // afresh by his id.
    TWebVisitor *visitor = Find(Page.Id);
    ASSERT_TRUE(visitor);
    EXPECT_EQ(Visitors()->WebVisitors().front().get(), visitor);
    EXPECT_EQ(visitor->IsActive, 1);
    EXPECT_EQ(visitor->LoginTimes, 1);
    EXPECT_EQ(visitor->ClientIPAddr, "127.0.0.1");
    EXPECT_EQ(visitor->ClientLocation, "本机");
    EXPECT_EQ(visitor->SrcURL, "https://www.example.com/价格");
    EXPECT_EQ(visitor->GetShowName(), QStringLiteral("访客%1").arg(Page.Id));

    // The message is followed by a second "begin" for the same visitor. With the first one cleared
    // away, exactly two entries are expected.
    Notices.Entries.clear();
    ASSERT_EQ(Page.Send("你好，请问价格？"), 200);
    ASSERT_TRUE(WaitUntil([&] { return Notices.Entries.size() == 2; }));
    EXPECT_EQ(Notices.Entries,
              QStringList({QStringLiteral("message %1 1 你好，请问价格？").arg(Page.Id), begin}));
    // The counters are seen from the visitor's side: SendMsgs counts what he wrote, RecvMsgs what
    // he was answered.
    EXPECT_EQ(visitor->SendMsgs, 1);

    ASSERT_EQ(
        Visitors()->MessageToWebVisitor(Page.Id, QStringLiteral("r1"), "您好，请稍等！", Now()),
        TSendResult::Sent);
    EXPECT_EQ(visitor->RecvMsgs, 1); // counted before the server has it
    ASSERT_TRUE(WaitUntil([&] { return Page.Messages().size() == 2; }));
    EXPECT_EQ(Page.Messages(), QStringList({"me:你好，请问价格？", "staff:您好，请稍等！"}));

    // An active visitor cannot be removed: nothing is asked of the server.
    EXPECT_EQ(OutcomeOf(Visitors()->RemoveWebVisitor(Page.Id)).Outcome, TRequestOutcome::Refused);
    ASSERT_TRUE(Page.Leave());
    ASSERT_TRUE(Notices.WaitFor(QStringLiteral("end %1").arg(Page.Id)));
    EXPECT_EQ(visitor->IsActive, 0);
    // Once the visit has ended the server turns the page's message down with status 409, so this
    // text adds nothing to the server's count.
    EXPECT_EQ(Page.Send("还在吗？"), 409);
    // A message push raises the count even after the visit has ended.
    PushBack(MakeDocument("Server:MessageFromWebVisitor", [&](TBitNode *root) {
        TBitDocument::CreateNode<TBitNode_Int32>(root, "visitorid")->SetValue(Page.Id);
        TBitDocument::CreateNode<TBitNode_Int16>(root, "senderisvisitor")->SetValue(1);
        TBitDocument::CreateNode<TBitNode_String>(root, "content")->SetValue("晚到的");
        TBitDocument::CreateNode<TBitNode_Float64>(root, "createtime")->SetValue(46000.5);
    }));
    ASSERT_TRUE(WaitUntil([&] { return visitor->SendMsgs == 2; }));

    Visitors()->RemoveWebVisitor(Page.Id).Background();
    ASSERT_TRUE(Notices.WaitFor(QStringLiteral("remove %1").arg(Page.Id)));
    EXPECT_EQ(Find(Page.Id), nullptr);
    // Two removals were tried but one was recorded: the refusal during the visit was decided in
    // the client.
    EXPECT_EQ(Hooks.Recorded().size(), 1u);

    // He comes back with his key: the same visitor, another visit, first in the list again.
    Notices.Entries.clear();
    // The log was emptied first because it still held the same "begin" entry from the first visit,
    // which would have ended the wait at once.
    ASSERT_TRUE(Page.Begin());
    ASSERT_TRUE(Notices.WaitFor(begin));
    ASSERT_TRUE(Find(Page.Id));
    EXPECT_EQ(Find(Page.Id)->LoginTimes, 2);
    // The client had counted two, but the second was only a pushed document. The fresh entry takes
    // the server's count, which is the one message really sent.
    EXPECT_EQ(Find(Page.Id)->SendMsgs, 1);
    EXPECT_EQ(Find(Page.Id)->IsActive, 1);
}

TEST_F(WebVisitorsTest, CountersPagesAndRemarks)
{
    // This visitor begins before Page does, so Page is the newer one and must stand at the front.
    VisitorPage other(Server.ServicePort("http"));
    ASSERT_TRUE(other.Begin());
    ASSERT_TRUE(Page.Begin());
    ASSERT_TRUE(Notices.WaitFor(QStringLiteral("begin %1").arg(Page.Id)));
    // The newest visitor comes first; one announced again keeps his place.
    ASSERT_EQ(Visitors()->WebVisitors().size(), 2u);
    EXPECT_EQ(Visitors()->WebVisitors()[0]->VisitorID, Page.Id);
    // A message announces its sender again, which must not move him ahead of Page.
    ASSERT_EQ(other.Send("先来的"), 200);
    ASSERT_TRUE(WaitUntil([&] { return Find(other.Id)->SendMsgs == 1; }));
    EXPECT_EQ(Visitors()->WebVisitors()[0]->VisitorID, Page.Id);

    for (int i = 1; i <= 5; ++i)
        ASSERT_EQ(Page.Send(QStringLiteral("问题%1").arg(i)), 200);
    // All five questions are in before the first answer goes out, which fixes the order of the
    // history: 问题1 to 问题5, then 回答1 and 回答2.
    ASSERT_TRUE(WaitUntil([&] { return Find(Page.Id)->SendMsgs == 5; }));
    for (const char *answer : {"回答1", "回答2"})
        ASSERT_EQ(Visitors()->MessageToWebVisitor(Page.Id, QString::fromUtf8(answer),
                                                  QString::fromUtf8(answer), Now()),
                  TSendResult::Sent);
    ASSERT_TRUE(WaitUntil([&] { return Page.Messages().size() == 7; }));
    EXPECT_EQ(Find(Page.Id)->RecvMsgs, 2);

    Notices.Entries.clear();
    Visitors()->GetRecentWebVisitorMessages(Page.Id);
    ASSERT_TRUE(Notices.WaitFor(QStringLiteral("after-recent %1").arg(Page.Id)));
    // Seven messages, oldest first, and the closing notice make eight; index 6 is therefore the
    // last message.
    EXPECT_EQ(Notices.Entries.size(), 8);
    EXPECT_EQ(Notices.Entries.first(), QStringLiteral("recent %1 1 问题1").arg(Page.Id));
    EXPECT_EQ(Notices.Entries[6], QStringLiteral("recent %1 0 回答2").arg(Page.Id));

    struct Case {
        qint32 pageSize, pageIndex, count, maxPageIndex;
        const char *first;
    };
    // Seven messages at three a page make three pages: 问题1 to 问题3, then 问题4, 问题5 and 回答1, then 回答2
    // alone. Index -1 gives the last page, 0 with a size of ten gives all seven, and 5 lies past
    // the end and gives none.
    const Case cases[] = {
        {3, 1, 3, 3, "问题1"},  {3, 2, 3, 3, "问题4"},  {3, 3, 1, 3, "回答2"},
        {3, -1, 1, 3, "回答2"}, {10, 0, 7, 1, "问题1"}, {3, 5, 0, 3, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QStringLiteral("page size %1, page %2")
                         .arg(c.pageSize)
                         .arg(c.pageIndex)
                         .toStdString());
        // Neighbouring cases can close with the same entry, as pages 3 and -1 both do with a count
        // of 1, so a leftover would end the next wait too early.
        Notices.Entries.clear();
        Visitors()->GetWebVisitorMessages(Page.Id, c.pageSize, c.pageIndex);
        // An empty page closes without naming the visitor: both values are 0.
        const QString after = c.count == 0
                                  ? QStringLiteral("after-page 0 0")
                                  : QStringLiteral("after-page %1 %2").arg(Page.Id).arg(c.count);
        ASSERT_TRUE(Notices.WaitFor(after));
        ASSERT_EQ(Notices.Entries.size(), c.count + 1);
        // The page past the end has no message to compare, so its highest page index goes
        // unchecked too.
        if (c.first) {
            EXPECT_EQ(Notices.Entries.first(),
                      QStringLiteral("page-message %1 %2 %3 max %4")
                          .arg(Page.Id)
                          .arg(QString::fromUtf8(c.first).startsWith(u'问') ? 1 : 0)
                          .arg(QString::fromUtf8(c.first))
                          .arg(c.maxPageIndex));
        }
    }

    // A remark goes whole, without the blanks at its ends, or not at all: one longer than
    // the server keeps is never cut.
    Notices.Entries.clear();
    // Looks at the outcome at once, without waiting for a reply, so only a refusal made by the
    // client itself counts.
    const auto refusedHere = [](TRequest ARequest) {
        ARequest.Background();
        return ARequest.Resolved() && ARequest.Result().Outcome == TRequestOutcome::Refused;
    };
    // Both are one character over the limit: a name may have 20, a text 1024.
    EXPECT_TRUE(refusedHere(Visitors()->ChangeWebVisitorRemarkName(Page.Id, QString(21, u'名'))));
    EXPECT_TRUE(refusedHere(Visitors()->ChangeWebVisitorRemarkText(Page.Id, QString(1025, u'x'))));
    // With its blanks this name has 24 characters; it passes because they are taken off before the
    // length is judged.
    Visitors()->ChangeWebVisitorRemarkName(Page.Id, "  " + QString(20, u'名') + "  ").Background();
    Visitors()->ChangeWebVisitorRemarkText(Page.Id, QString(1024, u'x')).Background();
    ASSERT_TRUE(Notices.WaitFor(QStringLiteral("text %1").arg(Page.Id)));
    // The exact list also shows that the two refused remarks fired no notice.
    EXPECT_EQ(Notices.Entries, QStringList({QStringLiteral("name %1").arg(Page.Id),
                                            QStringLiteral("text %1").arg(Page.Id)}));
    EXPECT_EQ(Find(Page.Id)->RemarkName, QString(20, u'名'));
    EXPECT_EQ(Find(Page.Id)->RemarkText, QString(1024, u'x'));
    EXPECT_EQ(Find(Page.Id)->GetShowName(),
              QStringLiteral("访客%1(%2)").arg(Page.Id).arg(QString(20, u'名')));

    // The next sign-in lists both visitors with their counters and names.
    Client.Logout();
    ASSERT_TRUE(SignIn());
    // The log was emptied before the remarks, so this "clear" can only come from the sign-in just
    // made.
    ASSERT_TRUE(Notices.Entries.contains("clear"));
    ASSERT_EQ(Visitors()->WebVisitors().size(), 2u);
    EXPECT_EQ(Find(Page.Id)->SendMsgs, 5);
    EXPECT_EQ(Find(Page.Id)->RecvMsgs, 2);
    EXPECT_EQ(Find(Page.Id)->RemarkName, QString(20, u'名'));
}

TEST_F(WebVisitorsTest, NewsOfUnknownVisitorsAndFailedRepliesChangeNothing)
{
    const auto int32 = [](TBitNode *root, const char *name, qint32 value) {
        TBitDocument::CreateNode<TBitNode_Int32>(root, name)->SetValue(value);
    };
    // No page has begun a visit in this test, so the visitor list is empty and 999 matches nobody.
    PushBack(MakeDocument("Server:EndWebVisitorSession",
                          [&](TBitNode *root) { int32(root, "visitorid", 999); }));
    PushBack(MakeDocument("Server:MessageFromWebVisitor", [&](TBitNode *root) {
        int32(root, "visitorid", 999);
        TBitDocument::CreateNode<TBitNode_Int16>(root, "senderisvisitor")->SetValue(1);
        TBitDocument::CreateNode<TBitNode_String>(root, "content")->SetValue("?");
        TBitDocument::CreateNode<TBitNode_Float64>(root, "createtime")->SetValue(46000.5);
    }));
    // With error code 0 an empty page would fire "after-page 0 0"; the error code must keep even
    // that from happening.
    PushBack(MakeDocument("WebVisitors.GetWebVisitorMessages[ACK]", [&](TBitNode *root) {
        int32(root, "errorcode", 4);
        int32(root, "maxpageindex", 0);
        TBitDocument::CreateNode<TBitNode_Directory>(root, "messages");
    }));
    // A sentinel after them: once it arrives, the others have been handled.
    PushBack(MakeDocument("WebVisitors.GetRecentWebVisitorMessages[ACK]", [&](TBitNode *root) {
        int32(root, "errorcode", 0);
        TBitDocument::CreateNode<TBitNode_Directory>(root, "messages");
    }));
    ASSERT_TRUE(Notices.WaitFor("after-recent 0"));
    // The "clear" dates from the sign-in in SetUp. Comparing the whole list proves that the three
    // documents before the sentinel fired nothing.
    EXPECT_EQ(Notices.Entries, QStringList({"clear", "after-recent 0"}));
    EXPECT_TRUE(Visitors()->WebVisitors().empty());
}

TEST_F(WebVisitorsTest, AVisitWhosePageFallsSilentEnds)
{
    // Set before the visit begins, so that 300 ms of silence are enough and the test stays short.
    const auto reply = Hooks.Request("Test.SetVisitorLapse", [](TBitNode *root) {
        TBitDocument::CreateNode<TBitNode_Int32>(root, "ms")->SetValue(300);
    });
    // A reply without an error code reads as -1 and so counts as a failure.
    ASSERT_TRUE(reply && reply->GetInt32(u"errorcode", -1) == 0);
    ASSERT_TRUE(Page.Begin());
    ASSERT_TRUE(Notices.WaitFor(QStringLiteral("begin %1").arg(Page.Id)));
    // The page never asks again, as when its window was closed without a word.
    ASSERT_TRUE(Notices.WaitFor(QStringLiteral("end %1").arg(Page.Id)));
    EXPECT_EQ(Find(Page.Id)->IsActive, 0);
    // A visit that lapsed is closed to the page just like one it left itself: the same 409.
    EXPECT_EQ(Page.Send("还在吗？"), 409);
}
