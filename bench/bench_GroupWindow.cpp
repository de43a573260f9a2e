// The group window over a group of 500 members: the time from opening the window to its
// first screen (the page ready and the whole member list in), and 100 messages a second
// arriving while the window is open, with the longest time the window's event loop went
// without turning. Aims: first screen under 300 ms, no stall over 50 ms. Signed in to a
// stand-in server with a generated organisation, whose one group holds every user.
#include "groupchat/GroupChatFrm.h"

#include "common/PointAtServer.h"
#include "common/RawClient.h"
#include "common/SignIn.h"
#include "common/TestServer.h"

#include "UI/BaseSkinForm.h"
#include "UI/Resource.h"
#include "UI/SkinManager.h"
#include "chatview/ChatBox.h"
#include "chatview/WebBrowser.h"
#include "chatview/WebEngineSetup.h"
#include "core/BitDocument.h"
#include "core/GlobalClient.h"
#include "directory/Groups.h"
#include "messaging/Chat.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <QWebEnginePage>

#include <benchmark/benchmark.h>

#include <memory>

using namespace std::chrono_literals;

namespace {

constexpr int Members = 500;

bool Until(const std::function<bool()> &ACondition, std::chrono::milliseconds ATimeout)
{
    QDeadlineTimer deadline(ATimeout);
    while (!ACondition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    }
    return true;
}

struct TFixture {
    TestServer Server{{QStringLiteral("--users"), QString::number(Members),
                       QStringLiteral("--departments"), QStringLiteral("1")}};
    std::unique_ptr<TGlobalClient> Client;
    std::unique_ptr<RawClient> Owner;
    qint32 GroupId = 0;
};
std::unique_ptr<TFixture> Fixture;

int Entries(TfrmTeamChat *AForm)
{
    bool done = false;
    int count = 0;
    AForm->ChatBox->WebBrowser()->page()->runJavaScript(
        QStringLiteral("document.querySelectorAll('.content_text').length"),
        [&](const QVariant &AValue) {
            count = AValue.toInt();
            done = true;
        });
    Until([&] { return done; }, 10s);
    return count;
}

TfrmTeamChat *OpenFirstScreen()
{
    OpenGroupChatForm(Fixture->GroupId);
    TfrmTeamChat *form = FindGroupChatForm(Fixture->GroupId);
    if (!form
        || !Until([&] { return form->PageReady() && form->MemberIds().size() == Members; }, 60s))
        return nullptr;
    return form;
}

void BM_GroupFirstScreen500Members(benchmark::State &AState)
{
    // The browser engine's own start belongs to the first view of the process.
    if (!OpenFirstScreen()) {
        AState.SkipWithError("the window never showed its first screen");
        return;
    }
    CloseAllGroupChatForms();
    for (auto _ : AState) {
        QElapsedTimer clock;
        clock.start();
        TfrmTeamChat *form = OpenFirstScreen();
        AState.SetIterationTime(clock.nsecsElapsed() / 1e9);
        if (!form) {
            AState.SkipWithError("the first screen did not come");
            break;
        }
        CloseAllGroupChatForms();
    }
    AState.counters["members"] = Members;
}
BENCHMARK(BM_GroupFirstScreen500Members)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

void BM_Incoming100MessagesPerSecond(benchmark::State &AState)
{
    TfrmTeamChat *form = OpenFirstScreen();
    if (!form) {
        AState.SkipWithError("the window never showed its first screen");
        return;
    }
    constexpr int Messages = 100;
    for (auto _ : AState) {
        const int before = Entries(form);
        // The owner sends one message every 10 ms; a 1 ms timer of the window's thread
        // notes the longest time between two of its turns.
        int sent = 0;
        QTimer sender;
        sender.setInterval(10);
        QObject::connect(&sender, &QTimer::timeout, [&] {
            const QString id = Fixture->Client->ChatManager()->GetNewMsgId();
            Fixture->Owner->Send(MakeDocument("GroupChat.SendGroupMessage", [&](TBitNode *root) {
                TBitDocument::CreateNode<TBitNode_Int32>(root, "groupid")
                    ->SetValue(Fixture->GroupId);
                TBitDocument::CreateNode<TBitNode_String>(root, "msgid")->SetValue(id);
                TBitDocument::CreateNode<TBitNode_Int16>(root, "msglevel")->SetValue(0);
                TBitDocument::CreateNode<TBitNode_String>(root, "content")
                    ->SetValue(QStringLiteral("第 %1 条：评审会改到三楼。").arg(sent));
                TBitDocument::CreateNode<TBitNode_String>(root, "fontstring")->SetValue(QString());
            }));
            if (++sent == Messages)
                sender.stop();
        });
        QElapsedTimer turn;
        qint64 longest = 0;
        QTimer watch;
        watch.setInterval(1);
        QObject::connect(&watch, &QTimer::timeout,
                         [&] { longest = std::max(longest, turn.restart()); });
        QElapsedTimer clock;
        clock.start();
        turn.start();
        watch.start();
        sender.start();
        const bool all = Until([&] { return Entries(form) >= before + Messages; }, 60s);
        watch.stop();
        AState.SetIterationTime(clock.nsecsElapsed() / 1e9);
        AState.counters["max_stall_ms"] = double(longest);
        if (!all) {
            AState.SkipWithError("not every message was shown");
            break;
        }
    }
    CloseAllGroupChatForms();
}
BENCHMARK(BM_Incoming100MessagesPerSecond)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

bool SetUp()
{
    if (!ResourceManager->Init(QStringLiteral(TOLVA_BIN_DIR "/Resource.dat")))
        return false;
    SkinManager->SetInitialDir(ShippedSkinsDir());
    if (!SkinManager->Init())
        return false;
    SetLayeredWindowsAvailable(false);
    Fixture = std::make_unique<TFixture>();
    if (!Fixture->Server.Started())
        return false;
    Fixture->Client = std::make_unique<TGlobalClient>();
    PointAtServer(*Fixture->Client, Fixture->Server.Port());
    if (!SignInAs(*Fixture->Client, QStringLiteral("user000002")))
        return false;
    Fixture->Owner =
        std::make_unique<RawClient>(Fixture->Server.Port(), QStringLiteral("user000001"));
    if (!Fixture->Owner->SignedIn())
        return false;
    TGroupManager *groups = Fixture->Client->GroupManager();
    auto guard = groups->Guard();
    if (groups->Groups()->Count() == 0)
        return false;
    Fixture->GroupId = groups->Groups()->Items(0)->GroupId();
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    qputenv("TOLVA_HOME", home.path().toUtf8());
    PrepareWebEngine();
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (!SetUp())
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    CloseAllGroupChatForms();
    if (Fixture && Fixture->Client)
        Fixture->Client->Logout();
    Fixture.reset();
    benchmark::Shutdown();
    return 0;
}
