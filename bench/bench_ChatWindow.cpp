// The one-to-one chat window over a long conversation: the time from opening the window to
// its first screen (the page ready with the ten newest of 100,000 stored messages), the
// memory each further open window adds (with the renderers), and a search of the chat-log
// page to its first page of hits shown. Aims: first screen under 300 ms, under 30 MB a window, a
// search under 500 ms. Signed in to a stand-in server as test01; the history is stored here.
#include "chatwindows/ChatFrm.h"
#include "chatwindows/ChatLogPage.h"

#include "common/PointAtServer.h"
#include "common/SignIn.h"
#include "common/TestServer.h"

#include "UI/BaseSkinForm.h"
#include "UI/Button.h"
#include "UI/Edit.h"
#include "UI/Resource.h"
#include "UI/SkinManager.h"
#include "chatview/ChatBox.h"
#include "chatview/WebBrowser.h"
#include "chatview/WebEngineSetup.h"
#include "core/GlobalClient.h"
#include "messaging/Database.h"

#include "WidgetBench.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QWebEnginePage>

#include <benchmark/benchmark.h>

#include <memory>

using namespace std::chrono_literals;

namespace {

constexpr qint32 test01 = 10001;
constexpr qint32 test02 = 10002;
constexpr int StoredMessages = 100000;

struct TFixture {
    TestServer Server{{QStringLiteral("--demo")}};
    std::unique_ptr<TGlobalClient> Client;
};
std::unique_ptr<TFixture> Fixture;

// The number of message entries the window's page shows.
int Entries(TfrmChat *AForm)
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

// Opens the window and waits for its first screen; the window, or null.
TfrmChat *OpenFirstScreen(qint32 APeer)
{
    OpenChatForm(APeer, false);
    TfrmChat *form = FindChatForm(APeer);
    if (!form || !Until([&] { return form->PageReady(); }, 60s))
        return nullptr;
    Until([&] { return Entries(form) >= 10; }, 10s);
    return form;
}

void BM_FirstScreenOver100kMessages(benchmark::State &AState)
{
    // The browser engine's own start belongs to the first view of the process, not to the
    // window: one window opens and closes before the clock runs.
    if (!OpenFirstScreen(test02)) {
        AState.SkipWithError("the window never showed its first screen");
        return;
    }
    CloseAllChatForms();
    for (auto _ : AState) {
        QElapsedTimer clock;
        clock.start();
        TfrmChat *form = OpenFirstScreen(test02);
        AState.SetIterationTime(clock.nsecsElapsed() / 1e9);
        if (!form || Entries(form) < 10) {
            AState.SkipWithError("the first screen did not show ten messages");
            break;
        }
        CloseAllChatForms();
    }
    AState.counters["stored"] = StoredMessages;
}
BENCHMARK(BM_FirstScreenOver100kMessages)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

void BM_MemoryPerOpenWindow(benchmark::State &AState)
{
    constexpr int Windows = 5;
    for (auto _ : AState) {
        OpenFirstScreen(test02);
        const double before = ProgramMiB();
        for (int i = 1; i <= Windows; ++i)
            OpenFirstScreen(test02 + i);
        const double after = ProgramMiB();
        AState.counters["MiB_per_window"] = (after - before) / Windows;
        CloseAllChatForms();
    }
}
BENCHMARK(BM_MemoryPerOpenWindow)->Unit(benchmark::kMillisecond)->Iterations(1);

// The number of history rows the chat-log page shows.
int Records(TChatLogPage *APage)
{
    bool done = false;
    int count = 0;
    APage->ChatBox_ChatLogs->WebBrowser()->page()->runJavaScript(
        QStringLiteral("document.querySelectorAll('.record').length"),
        [&](const QVariant &AValue) {
            count = AValue.toInt();
            done = true;
        });
    Until([&] { return done; }, 10s);
    return count;
}

// Searches the chat-log page for a text (range 0: one message holds it, range 1: every
// message) and waits until the last page of hits shows.
void BM_ChatLogSearchOver100kMessages(benchmark::State &AState)
{
    const bool everyMessage = AState.range(0) == 1;
    const QString text = everyMessage ? QStringLiteral("评审会") : QStringLiteral("第 54321 条");
    const int shown = everyMessage ? 80 : 1;
    TfrmChat *form = OpenFirstScreen(test02);
    if (!form) {
        AState.SkipWithError("the window never showed its first screen");
        return;
    }
    form->btnChatLogs->Click();
    TChatLogPage *page = form->ChatLogPage();
    Until([&] { return page->ChatBox_ChatLogs->HasInitWebBrowser() && Records(page) == 10; }, 30s);
    for (auto _ : AState) {
        // From the plain last page, the search bar just opened.
        page->btn_chatlogs_search->Click();
        page->edt_chatlogs_search_content->setText(text);
        QElapsedTimer clock;
        clock.start();
        page->btn_chatlogs_doSearchClick();
        const bool ok = Until([&] { return Records(page) == shown; }, 30s);
        AState.SetIterationTime(clock.nsecsElapsed() / 1e9);
        if (!ok) {
            AState.SkipWithError("the hits never showed");
            break;
        }
        page->btn_chatlogs_cancel->Click();
        Until([&] { return Records(page) == 10; }, 10s);
    }
    AState.counters["hits"] = page->SearchTotalCount();
    CloseAllChatForms();
}
BENCHMARK(BM_ChatLogSearchOver100kMessages)
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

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
    if (!SignInAs(*Fixture->Client, QStringLiteral("test01")))
        return false;
    TDatabaseManager *db = Fixture->Client->DatabaseManager();
    for (int n = 0; n < StoredMessages; ++n) {
        const bool mine = n % 3 == 0;
        if (!db->AddMessage(QStringLiteral("bench%1").arg(n), mtChatMsg, mlNormal,
                            QStringLiteral("第 %1 条消息：下午三点的评审会在三楼会议室。").arg(n),
                            QString(), mine ? test01 : test02, QString(), QString(),
                            mine ? test02 : test01, QString(), QString(), 0, 0, QString()))
            return false;
    }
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
    CloseAllChatForms();
    if (Fixture && Fixture->Client)
        Fixture->Client->Logout();
    Fixture.reset();
    benchmark::Shutdown();
    return 0;
}
