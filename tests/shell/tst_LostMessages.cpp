// Sent messages that await their receipts after a long absence: test02 bursts messages to
// signed-out test01 and to test03, who has black-listed test02, from tolva-senderpeer on the
// home the program then signs in with. The server holds every message to test01; only those
// to test03 are lost. In the main window: one toast for test03's conversation with its count,
// and the conversation offering each resend. The program itself: it settles them all and
// ends at once on SIGTERM. The toast's shot lands in build/shots/main.
#include "LoginTestKit.h"
#include "MainWindowTest.h"

#include "common/PageScript.h"
#include "common/RawClient.h"
#include "common/SenderBurst.h"
#include "common/Until.h"
#include "common/ViewScript.h"

#include "chatwindows/ChatFrm.h"
#include "core/Config.h"
#include "core/GlobalClient.h"
#include "messaging/Chat.h"
#include "messaging/Database.h"
#include "shell/HintFrm.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPainter>
#include <QProcess>
#include <QQuickWidget>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <signal.h>

using namespace std::chrono_literals;

namespace {

constexpr qint32 test01 = 10001;
constexpr qint32 test02 = 10002;
constexpr qint32 test03 = 10003;
constexpr int kBlocked = 5;

// test03 puts test02 on the black list while test02 is signed out: test02's sessions learn
// nothing of it, and the server drops what test02 sends test03.
bool BlackListTest02(const TestServer &AServer)
{
    RawClient test03(AServer.Port(), QStringLiteral("test03"));
    return test03.SignedIn()
           && test03.Code(Request(QStringLiteral("Contacts.MoveToBlackList"),
                                  {{QStringLiteral("contactid"), test02}}))
                  == 0;
}

// The server keeps its receipts and answers to sent messages from their senders, or gives
// them again.
bool WithholdAnswers(const TestServer &AServer, bool AOn)
{
    RawClient hooks(AServer.Port());
    return hooks.Connected()
           && hooks.Code(Request(QStringLiteral("Test.WithholdReceipts"),
                                 {{QStringLiteral("on"), AOn ? 1 : 0}}))
                  == 0;
}

// test02's history in AHome: every message to test01 settled, and the count of those to
// test03 kept as unsent (-1 while any message to test01 is not settled, or the file cannot
// be read now). The running program holds its files alone: a copy of them is read, as they
// are at that moment.
int UnsentToTest03WhenAllSettled(const QString &AHome, int ACount)
{
    QTemporaryDir copy;
    const QDir files(QDir(AHome).filePath(QStringLiteral("Users/10002")));
    for (const QString &name :
         files.entryList({QStringLiteral("*.db3"), QStringLiteral("*.db3-wal")}, QDir::Files)) {
        if (!QFile::copy(files.filePath(name), QDir(copy.path()).filePath(name)))
            return -1;
    }
    TDatabaseManager history;
    history.SetDBPath(copy.path());
    if (!history.OpenDatabase())
        return -1;
    QList<TDB_Message> toTest01, toTest03;
    int pages = 0;
    history.GetMessages(test02, test01, ACount + 10, 1, toTest01, pages);
    history.GetMessages(test02, test03, 10, 1, toTest03, pages);
    if (toTest01.size() != ACount
        || std::any_of(toTest01.begin(), toTest01.end(),
                       [](const TDB_Message &m) { return m.SendState != ssSettled; }))
        return -1;
    return int(std::count_if(toTest03.begin(), toTest03.end(),
                             [](const TDB_Message &m) { return m.SendState == ssUnsent; }));
}

class LostMessages : public MainWindowTest {
protected:
    void SetUp() override
    {
        LoginTestKit::LoadLook();
        ASSERT_TRUE(Server.Started());
    }
    void TearDown() override
    {
        CloseAllHintForms();
        MainWindowTest::TearDown();
    }

    TestServer Server{{QStringLiteral("--demo"), QStringLiteral("--test-hooks")}};
};

} // namespace

TEST_F(LostMessages, OnlyTheRealLossIsToldInOneToastForItsConversation)
{
    ASSERT_TRUE(BlackListTest02(Server));
    StartSession(&Server);
    // The sender ends before the server answers: everything it sent still awaits the server.
    ASSERT_TRUE(WithholdAnswers(Server, true));
    ASSERT_TRUE(SendBurstsFromHome(Server.Port(), QStringLiteral("test02"), Session->Home.Path(),
                                   {{test01, 600}, {test03, kBlocked}}));
    ASSERT_TRUE(WithholdAnswers(Server, false));
    StartWindows();
    RegisterHintForms(*Wizard);
    TChatManager *chat = GlobalClient->ChatManager();
    chat->Timings().StoredMessageInterval = 20ms;
    chat->Timings().LossTimeOut = 300ms;
    SignIn(QStringLiteral("test02"));
    TDatabaseManager *history = GlobalClient->DatabaseManager();
    ASSERT_TRUE(Until(
        [&] {
            return history->AwaitingMessages(test02).isEmpty() && chat->StoredMessageCount() == 0;
        },
        std::chrono::seconds(300)));

    // One toast, for test03's conversation, counting its five lost messages.
    QCoreApplication::processEvents();
    QList<TfrmHint *> toasts = HintForms();
    toasts.removeIf([](TfrmHint *AToast) { return AToast->windowTitle() != u"消息未送达"; });
    ASSERT_EQ(toasts.size(), 1);
    TfrmHint *toast = toasts.front();
    EXPECT_EQ(toast->Told(), kBlocked);
    TOtherUser *peer = GlobalClient->FindOtherUser(QString::number(test03));
    ASSERT_TRUE(peer);
    const auto page = [&] {
        return RunPageScript(toast->WebBrowserBox->WebBrowser()->page(),
                             QStringLiteral("document.body.innerText"), 10s)
            .toString();
    };
    ASSERT_TRUE(Until([&] { return page().contains(QStringLiteral("%1 条消息").arg(kBlocked)); },
                      std::chrono::seconds(20)))
        << page().toStdString();
    EXPECT_TRUE(page().contains(peer->GetShowTrueName(false)));
    {
        QImage image = toast->grab().toImage();
        auto *surface = toast->WebBrowserBox->findChild<QQuickWidget *>();
        if (surface) {
            QPainter painter(&image);
            painter.drawImage(
                QRect(toast->WebBrowserBox->mapTo(toast, QPoint()), toast->WebBrowserBox->size()),
                SurfaceFrame(surface));
        }
        const QString folder = QStringLiteral(TOLVA_BIN_DIR "/../shots/main");
        QDir().mkpath(folder);
        EXPECT_TRUE(image.save(QDir(folder).filePath(QStringLiteral("lost-messages.png"))));
    }

    // The conversation shows each with its resend link.
    DialogWizard->OpenChatForm(test03, false);
    TfrmChat *form = FindChatForm(test03);
    ASSERT_TRUE(form);
    ASSERT_TRUE(Until([&] { return form->PageReady(); }, std::chrono::seconds(30)));
    EXPECT_TRUE(Until(
        [&] {
            return Evaluate(form->ChatBox, QStringLiteral("document.querySelectorAll('.resend')"
                                                          ".length"))
                       .toInt()
                   == kBlocked;
        },
        std::chrono::seconds(20)));
    CloseAllChatForms();
}

// The program itself, with the production waits: it checks the 3,000 awaiting messages with
// the server after the receipts' wait, settles them, and ends at once on SIGTERM.
TEST(ProgramWithABurst, SettlesEveryMessageTheServerHoldsAndEndsOnSigterm)
{
    constexpr int count = 3000;
    FreshHome home;
    TestServer server({"--demo", "--test-hooks"});
    ASSERT_TRUE(server.Started());
    ASSERT_TRUE(BlackListTest02(server));
    // The sender ends before the server answers: everything it sent still awaits the server.
    ASSERT_TRUE(WithholdAnswers(server, true));
    ASSERT_TRUE(SendBurstsFromHome(server.Port(), QStringLiteral("test02"), home.Path(),
                                   {{test01, count}, {test03, kBlocked}}));
    ASSERT_TRUE(WithholdAnswers(server, false));
    {
        TNetworkOptions networks(nullptr);
        networks.Clear();
        TNetworkItem *item = networks.Add();
        item->SetNetworkName(QStringLiteral("test"));
        item->SetAddress(QStringLiteral("127.0.0.1"));
        item->SetPort(server.Port());
        EXPECT_TRUE(networks.SaveData().Ok());
    }
    QProcess program;
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.setStandardOutputFile(QProcess::nullDevice());
    program.start(QStringLiteral(TOLVA_BIN_DIR "/tolva"),
                  {QStringLiteral("-user"), QStringLiteral("test02"), QStringLiteral("-pwd"),
                   QStringLiteral("tolva-demo")});
    ASSERT_TRUE(program.waitForStarted(10000));
    const auto stop = qScopeGuard([&] {
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished(5000);
        }
    });

    // A minute for the receipts, then the server's answer: read from the program's history.
    EXPECT_TRUE(Until(
        [&] {
            return program.state() == QProcess::Running
                   && UnsentToTest03WhenAllSettled(home.Path(), count) == kBlocked;
        },
        std::chrono::milliseconds(5min)));
    ASSERT_EQ(program.state(), QProcess::Running);
    qint64 kilobytes = 0;
    QFile status(QStringLiteral("/proc/%1/status").arg(program.processId()));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : status.readAll().split('\n'))
            if (line.startsWith("VmRSS:"))
                kilobytes = line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    RecordProperty("program_rss_kb", int(kilobytes));

    QElapsedTimer ending;
    ending.start();
    ::kill(pid_t(program.processId()), SIGTERM);
    ASSERT_TRUE(program.waitForFinished(20000)) << "still running after SIGTERM";
    RecordProperty("ended_after_ms", int(ending.elapsed()));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
}
