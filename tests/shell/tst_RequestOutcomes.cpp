// Every request a person asks for, from the window, list, menu or toast that asks it, refused by
// the server, asked while signed out, and lost with the server frozen: the person is told in
// words, where they asked, and what they typed is still there. The rows come from each area's
// RequestRows_<Area>.cpp; every request the program's table marks as asked has a row.
#include "LoginTestKit.h"
#include "MainWindowTest.h"
#include "RequestRows.h"

#include "UI/Button.h"
#include "UI/MessageBox.h"
#include "UI/PopupForms.h"
#include "UI/RequestFailureBox.h"
#include "UI/ZoneView.h"
#include "common/HookConnection.h"
#include "common/RawClient.h"
#include "common/Until.h"
#include "conversations/ConversationForms.h"
#include "core/BitDocument.h"
#include "core/GlobalClient.h"
#include "core/Notices.h"
#include "core/RefusalTexts.h"
#include "core/Request.h"
#include "core/RequestNames.h"
#include "dialogs/FileTransToasts.h"
#include "groupchat/GroupChatFrm.h"
#include "groupchat/TeamChatCommands.h"
#include "messaging/Chat.h"
#include "messaging/Database.h"
#include "messaging/MessagingNotices.h"
#include "peer/FileTrans.h"
#include "shell/AutoConnect.h"
#include "shell/HintFrm.h"
#include "shell/ProgramStart.h"

#include <QApplication>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

enum class TMode { Refused, NotSent, Lost };

struct TCase {
    const TRequestRow *Row;
    TMode Mode;
};

std::vector<TCase> Cases()
{
    std::vector<TCase> cases;
    for (const TRequestRow &row : RequestRows())
        for (const TMode mode : {TMode::Refused, TMode::NotSent, TMode::Lost})
            if (mode != TMode::NotSent || !row.SignsInWhenSignedOut)
                cases.push_back({&row, mode});
    return cases;
}

std::string CaseName(const ::testing::TestParamInfo<TCase> &AInfo)
{
    static const char *const modes[] = {"refused", "not_sent", "lost"};
    QString name = AInfo.param.Row->Name;
    name.replace(u'.', u'_');
    return name.toStdString() + "_" + modes[int(AInfo.param.Mode)];
}

class RequestOutcomes : public MainWindowTestOf<::testing::TestWithParam<TCase>> {
protected:
    void SetUp() override
    {
        LoginTestKit::LoadLook();
        ASSERT_TRUE(Server.Started());
        StartSession(&Server);
        StartWindows();
        // Every window the program has, as it registers them.
        RegisterConversationForms(*Wizard);
        RegisterShellWindows(*Wizard);
        ASSERT_NO_FATAL_FAILURE(SignIn(QStringLiteral("test01")));
        // The reconnection is the test's to make.
        Form->tmAutoConnect->SetInterval(3600000);
        Scene = std::make_unique<TRequestScene>(
            TRequestScene{Server, *Session->Client, *Wizard, *Form, nullptr, QString()});
    }
    void TearDown() override
    {
        Boxes.reset();
        Server.Resume();
        CloseAllHintForms();
        MainWindowTestOf::TearDown();
    }

    bool FailNext(const QString &AName)
    {
        TBitDocument doc;
        doc.SetName(QStringLiteral("Test.FailRequests"));
        TBitDocument::CreateNode<TBitNode_String>(doc.Root(), QStringLiteral("name"))
            ->SetValue(AName);
        TBitDocument::CreateNode<TBitNode_Int32>(doc.Root(), QStringLiteral("count"))->SetValue(1);
        bool done = false;
        Session->Client->SendMainCmdData(doc).Then(
            [&](const TRequestResult &AResult) { done = AResult.Done(); });
        return Until([&] { return done; });
    }

    // What the person is told, waited for.
    QString Told(const TRequestRow &ARow)
    {
        QString text;
        (void)Until([&] {
            switch (ARow.Where) {
            case TRequestTold::Box:
                text = Boxes ? Boxes->Texts() : QString();
                break;
            case TRequestTold::Toast:
                text = ToastText();
                break;
            case TRequestTold::Own:
                text = ARow.Told(*Scene);
                break;
            }
            return !text.isEmpty();
        });
        return text;
    }

    QTemporaryDir Folder;
    TestServer Server{{"--demo", "--test-hooks", "--data", Folder.filePath("state.db")}};
    std::unique_ptr<TRequestScene> Scene;
    std::unique_ptr<TBoxWatch> Boxes;
};

// Whether a widget was held still at some moment while watched (a box greyed, a window with
// its pointer busy over its greyed controls): the moment can be shorter than a wait's step.
class THoldWatch : public QObject {
public:
    explicit THoldWatch(QWidget *AWidget) : FWidget(AWidget)
    {
        if (AWidget)
            AWidget->installEventFilter(this);
    }
    bool Seen() const { return FSeen; }

protected:
    bool eventFilter(QObject *AObject, QEvent *AEvent) override
    {
        if (FWidget && IsHeldWhileWaiting(FWidget))
            FSeen = true;
        return QObject::eventFilter(AObject, AEvent);
    }

private:
    QPointer<QWidget> FWidget;
    bool FSeen = false;
};

TEST_P(RequestOutcomes, TheFailureIsToldInWordsWhereItWasAskedAndWhatWasTypedStays)
{
    const TRequestRow &row = *GetParam().Row;
    const TMode mode = GetParam().Mode;
    QString expected;
    switch (mode) {
    case TMode::Refused:
        ASSERT_TRUE(row.Refuse ? row.Refuse(*Scene) : FailNext(row.Name));
        expected = row.RefusedReason.isEmpty() ? RefusalText(row.Name, -2) : row.RefusedReason;
        break;
    case TMode::NotSent:
        expected = row.NotSentReason.isEmpty() ? RequestTexts::NotSignedIn() : row.NotSentReason;
        break;
    case TMode::Lost:
        expected = row.LostReason.isEmpty() ? RequestTexts::NoAnswer() : row.LostReason;
        break;
    }
    if (row.Open) {
        ASSERT_NO_FATAL_FAILURE(row.Open(*Scene));
    }
    if (mode == TMode::NotSent) {
        Server.Kill();
        ASSERT_TRUE(Until([&] { return !Session->Client->Logined(); }));
    } else if (mode == TMode::Lost) {
        Session->Client->Timings().RequestAnswerWait = 1s;
        Server.Pause();
    }
    // A row that says itself watches its own boxes: two watches would race for one box, and
    // the one that took it need not be the one the row reads.
    if (row.Where != TRequestTold::Own)
        Boxes = std::make_unique<TBoxWatch>();
    QPointer<QWidget> held = row.Held                         ? row.Held(*Scene)
                             : row.Where == TRequestTold::Box ? Scene->Window
                                                              : nullptr;
    THoldWatch hold(held);
    // A refusal comes back in a moment, and on a busy machine it can be in before the window
    // gets to hold itself (which it then rightly does not): the server waits until the window
    // has been seen held, so that there is an answer on its way to hold for.
    const bool answerWaits = held && mode == TMode::Refused;
    if (answerWaits)
        Server.Pause();
    ASSERT_NO_FATAL_FAILURE(row.Ask(*Scene));
    if (answerWaits) {
        EXPECT_TRUE(Until([&] { return hold.Seen(); }, 10s))
            << "it took input while the answer was on its way";
        Server.Resume();
    }
    const QString told = Told(row);
    EXPECT_TRUE(told.contains(expected.toHtmlEscaped()) || told.contains(expected))
        << "told: " << told.toStdString() << "\nexpected: " << expected.toStdString();
    // A lost request left, and the server may well have taken it: it is never told as not
    // sent, not saved or not done.
    if (mode == TMode::Lost) {
        for (const char *notDone : {"未能发送", "未发送", "没有发出", "未能送达", "未能保存",
                                    "未能添加", "未能更换", "未能修改", "未完成"}) {
            const QString phrase = QString::fromUtf8(notDone);
            for (qsizetype at = told.indexOf(phrase); at >= 0; at = told.indexOf(phrase, at + 1)) {
                EXPECT_EQ(told.mid(at - 2, 2), QStringLiteral("可能"))
                    << "told as not done: " << told.toStdString();
            }
        }
    }
    if (row.Kept) {
        EXPECT_TRUE(row.Kept(*Scene)) << "what was typed is gone";
    }
    // What asked took no input while its answer was on its way, and takes it again after.
    if (held && mode != TMode::NotSent) {
        EXPECT_TRUE(hold.Seen()) << "it took input while the answer was on its way";
    }
    if (held && held->isVisible()) {
        EXPECT_TRUE(held->isEnabled() && !IsHeldWhileWaiting(held))
            << "it stays held after the outcome";
    }
    if (mode == TMode::Lost)
        Server.Resume();
    if (row.Close)
        row.Close(*Scene);
}

GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(RequestOutcomes);
INSTANTIATE_TEST_SUITE_P(Rows, RequestOutcomes, ::testing::ValuesIn(Cases()), CaseName);

// Many failures of one cause are told in one toast that names what failed and for whom, not
// in a toast each: members added in one go with two refused (asked twice: each counted), the
// messages one full disk refused, the offers one lost connection ended.
class OneToastPerCause : public MainWindowTestOf<::testing::Test> {
protected:
    void SetUp() override
    {
        LoginTestKit::LoadLook();
        ASSERT_TRUE(Server.Started());
        StartSession(&Server);
        StartWindows();
        RegisterConversationForms(*Wizard);
        RegisterShellWindows(*Wizard);
        ASSERT_NO_FATAL_FAILURE(SignIn(QStringLiteral("test01")));
        Form->tmAutoConnect->SetInterval(3600000);
    }
    void TearDown() override
    {
        TeamChatCommands().SelectContacts = nullptr;
        CloseAllHintForms();
        CloseAllFileTransCompletedForms();
        MainWindowTestOf::TearDown();
    }
    bool FailNext(const QString &AName, int ACount)
    {
        return HookConnection(Server.Port()).FailRequests(AName, ACount);
    }
    // The toasts that show, by their keys, and their scripts.
    static QStringList Toasts(const QString &AKey)
    {
        QStringList shown;
        for (TfrmHint *hint : HintForms())
            if (hint->isVisible() && hint->Key() == AKey)
                shown << hint->Html();
        return shown;
    }

    QTemporaryDir Folder;
    TestServer Server{{"--demo", "--test-hooks", "--data", Folder.filePath("state.db")}};
};

TEST_F(OneToastPerCause, FailuresOfOneCauseAreToldInOneToastNamingEach)
{
    TGlobalClient &client = *Session->Client;
    const QList<qint32> picked{10010, 10011, 10012, 10013};
    QStringList names;
    for (const qint32 id : picked)
        names << client.ShownNameOf(id);
    RawClient peer(Server.Port(), QStringLiteral("test02"));
    ASSERT_TRUE(peer.SignedIn());
    QTemporaryDir outbox;
    int memberFailures = 0;
    auto memberFailed = Notices::OnRequestFailed.Subscribe([&](const TRequestResult *AResult) {
        memberFailures += AResult->Name == u"Groups.AddGroupMember";
    });

    const struct {
        const char *Name;
        std::function<void()> Cause;
        std::function<bool()> Told;
    } causes[] = {
        {"members added in one go, two refused, twice",
         [&] {
             OpenGroupChatForm(102);
             TfrmTeamChat *form = FindGroupChatForm(102);
             ASSERT_TRUE(form);
             ASSERT_TRUE(Until([&] { return form->MemberIds().contains(10002); }));
             TeamChatCommands().SelectContacts = [&](QWidget *, const QStringList &) {
                 QStringList ids;
                 for (const qint32 id : picked)
                     ids << QString::number(id);
                 return ids;
             };
             // The first two asked are refused; the others join. Asked again, the two are
             // refused once more.
             for (int round = 1; round <= 2; ++round) {
                 ASSERT_TRUE(FailNext(QStringLiteral("Groups.AddGroupMember"), 2));
                 QTest::mouseClick(form->btnAddMember, Qt::LeftButton);
                 // The second click must see the two who joined, or it asks for them again
                 // and the server refuses them as members already.
                 ASSERT_TRUE(Until([&] {
                     return memberFailures == 2 * round && form->MemberIds().contains(picked[2])
                            && form->MemberIds().contains(picked[3]);
                 }));
             }
             form->close();
         },
         [&] {
             const QStringList shown = Toasts(QStringLiteral("request-Groups.AddGroupMember"));
             if (shown.size() != 1)
                 return false;
             const QString &text = shown.front();
             return text.contains(QStringLiteral("添加群成员未完成"))
                    && text.contains(names[0] + QStringLiteral("（2 次）"))
                    && text.contains(names[1] + QStringLiteral("（2 次）"))
                    && !text.contains(names[2]) && !text.contains(names[3])
                    && text.contains(RefusalText(u"Groups.AddGroupMember", -2));
         }},
        // The history tells of each store that fails anew (writing worked in between, or the
        // session was signed in again): one outage, told once.
        {"messages one full disk refused, told four times",
         [&] {
             for (int i = 0; i < 4; ++i)
                 Notices::OnMessageStoreFailed.Fire();
         },
         [&] {
             const QStringList shown = Toasts(QStringLiteral("message-store-failed"));
             return shown.size() == 1 && shown.front().contains(QStringLiteral("收到的 4 条消息"));
         }},
        {"offers one lost connection ended",
         [&] {
             QStringList sids;
             for (int i = 1; i <= 3; ++i) {
                 const QString path = outbox.filePath(QStringLiteral("offer%1.bin").arg(i));
                 QFile file(path);
                 ASSERT_TRUE(file.open(QIODevice::WriteOnly));
                 file.write(QByteArray(1000, 'x'));
                 file.close();
                 QString sid;
                 ASSERT_TRUE(client.FileTransManager()->SendFile(10002, path, sid, QString()));
             }
             Server.Kill();
         },
         [&] {
             if (FileTransCompletedForms().size() != 1)
                 return false;
             const QString text = FileTransCompletedForms().front()->Text();
             return text.contains(QStringLiteral("offer1.bin、offer2.bin、offer3.bin"))
                    || text.contains(QStringLiteral("offer3.bin、offer2.bin、offer1.bin"));
         }},
    };
    for (const auto &cause : causes) {
        SCOPED_TRACE(cause.Name);
        ASSERT_NO_FATAL_FAILURE(cause.Cause());
        EXPECT_TRUE(Until(cause.Told)) << "one toast naming every item";
    }
    // Each cause kept to its one toast.
    EXPECT_EQ(Toasts(QStringLiteral("request-Groups.AddGroupMember")).size(), 1);
    EXPECT_EQ(Toasts(QStringLiteral("message-store-failed")).size(), 1);
    EXPECT_EQ(FileTransCompletedForms().size(), 1);
}

// The inventory: every request the program marks as asked by a person has its row.
TEST(RequestInventory, EveryAskedRequestHasARow)
{
    QStringList covered;
    for (const TRequestRow &row : RequestRows())
        covered << row.Name << row.AlsoCovers;
    QStringList missing;
    for (const TRequestName &name : RequestNames::All()) {
        if (name.Role == TRequestRole::Asked && !covered.contains(QLatin1String(name.Name)))
            missing << QLatin1String(name.Name);
    }
    EXPECT_TRUE(missing.isEmpty()) << "no row: " << missing.join(u' ').toStdString();
}

} // namespace
