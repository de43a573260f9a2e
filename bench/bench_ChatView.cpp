// The conversation view's start: the time from creating a view to its ready notice, cold
// (the first view starts the browser engine) and warm, and the resident memory of the process
// with one and with ten ready views (the engine runs in this process).
#include "chatview/ChatBox.h"
#include "chatview/WebEngineSetup.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

double ResidentMiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return 0;
}

// Creates a view, loads its layout and runs the event loop until its ready notice; the time
// in milliseconds, or -1 when it never came.
double ReadyView(std::vector<std::unique_ptr<TRyDcefChatBox>> &AViews)
{
    QElapsedTimer clock;
    clock.start();
    auto view = std::make_unique<TRyDcefChatBox>();
    view->resize(480, 400);
    view->show();
    bool ready = false;
    QObject::connect(view.get(), &TRyDcefChatBox::OnInitWebBrowser, [&] { ready = true; });
    view->InitWebBrowser();
    QDeadlineTimer deadline(60000);
    while (!ready && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    const double ms = ready ? clock.nsecsElapsed() / 1e6 : -1;
    AViews.push_back(std::move(view));
    return ms;
}

void BM_ChatViewStart(benchmark::State &AState)
{
    for (auto _ : AState) {
        std::vector<std::unique_ptr<TRyDcefChatBox>> views;
        const double base = ResidentMiB();
        const double cold = ReadyView(views);
        const double one = ResidentMiB();
        double warm = 0;
        for (int i = 1; i < 10; ++i)
            warm += ReadyView(views);
        const double ten = ResidentMiB();
        AState.SetIterationTime(cold / 1000.0);
        AState.counters["cold_ready_ms"] = cold;
        AState.counters["warm_ready_ms_avg"] = warm / 9;
        AState.counters["rss_before_MiB"] = base;
        AState.counters["rss_one_view_MiB"] = one;
        AState.counters["rss_ten_views_MiB"] = ten;
        AState.counters["rss_per_extra_view_MiB"] = (ten - one) / 9;
    }
}
BENCHMARK(BM_ChatViewStart)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home;
    qputenv("TOLVA_HOME", home.path().toUtf8());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    PrepareWebEngine();
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
