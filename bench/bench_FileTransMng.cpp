// The transfer manager window with 1,000 sessions, 500 of them moving: one round of the
// manager's refresh (every moving session's notice, then the list painted), as it comes every
// 300 ms. Aim: the longest round under 50 ms, so the window never stalls.
#include "WidgetBench.h"
#include "core/GlobalClient.h"
#include "dialogs/FileTransMngFrm.h"
#include "peer/FileTrans.h"
#include "peer/FileTransNotices.h"

#include <QElapsedTimer>

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

// Runs the manager's refresh against a live window. One fixture creates the sessions and the
// window and announces each session by a notice; the benchmark then changes the same session
// objects in place and fires a refresh notice for each moving one. Notices carry bare pointers, so
// the fixture has to keep the sessions alive. The slowest round is kept apart because a mean would
// hide a single stall.
constexpr int Sessions = 1000;

struct TFixture {
    TFixture()
    {
        for (int i = 0; i < Sessions; ++i) {
            auto s = std::make_unique<TFileTransSession>(Client.FileTransManager());
            s->FSID = QStringLiteral("sid%1").arg(i);
            s->FSenderIsMe = i % 2;
            s->FSender_UserId = 10002;
            s->FReceiver_UserId = 10001;
            s->FSender_ActualName = QStringLiteral("李四%1").arg(i);
            s->FReceiver_ActualName = QStringLiteral("张三%1").arg(i);
            s->FFileShowName = QStringLiteral("季度报告%1.docx").arg(i);
            // Together with i % 2 above this gives 250 moving sessions each way: 4 moves with
            // FSenderIsMe false, 5 moves with it true, 6 and 7 wait.
            s->FSessionState = i % 4 < 2 ? ftssTransmiting : ftssWaiting;
            s->FPercentage = i % 100;
            s->FRate = 1000 + i;
            Items.push_back(std::move(s));
        }
        Form = std::make_unique<TfrmFileTransMng>();
        Form->show();
        for (auto &s : Items)
            Notices::OnNewFileTransSession.Fire(s.get());
    }

    // Destroyed in reverse order: the window first, then the sessions, and last the client whose
    // manager they were built with.
    TGlobalClient Client;
    std::vector<std::unique_ptr<TFileTransSession>> Items;
    std::unique_ptr<TfrmFileTransMng> Form;
};

std::unique_ptr<TFixture> Fixture;

void BM_RefreshRound(benchmark::State &AState)
{
    double longest = 0;
    for (auto _ : AState) {
        QElapsedTimer round;
        round.start();
        for (auto &s : Fixture->Items) {
            if (s->FSessionState != ftssTransmiting)
                continue;
            s->FPercentage = (s->FPercentage + 1) % 100;
            Notices::OnRefreshFileTransSession.Fire(s.get());
        }
        // repaint() paints before it returns, where update() would only queue the work, so the
        // painting falls inside the round.
        Fixture->Form->zvRecvFiles->repaint();
        Fixture->Form->zvSendFiles->repaint();
        QApplication::processEvents();
        longest = std::max(longest, round.nsecsElapsed() / 1e6);
    }
    AState.counters["sessions"] = Sessions;
    AState.counters["longest_ms"] = longest;
}
BENCHMARK(BM_RefreshRound)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return RunListBenchmarks(argc, argv, Fixture);
}
