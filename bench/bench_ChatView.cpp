// The conversation view's start: the time from creating a view to its ready notice, cold
// (the first view starts the browser engine) and warm, and the memory of the process and its
// renderers with one and with ten ready views.
#include "UI/Resource.h"
#include "chatview/ChatBox.h"
#include "chatview/LocalScheme.h"
#include "chatview/WebBrowser.h"
#include "chatview/WebEngineSetup.h"

#include "WidgetBench.h"
#include "common/PageScript.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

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
    // Connected before InitWebBrowser, so the notice cannot come before there is a listener.
    QObject::connect(view.get(), &TRyDcefChatBox::OnInitWebBrowser, [&] { ready = true; });
    view->InitWebBrowser();
    (void)Until([&] { return ready; }, std::chrono::seconds(60));
    const double ms = ready ? clock.nsecsElapsed() / 1e6 : -1;
    // The caller's vector keeps the view alive, so later memory readings include it.
    AViews.push_back(std::move(view));
    return ms;
}

void BM_ChatViewStart(benchmark::State &AState)
{
    for (auto _ : AState) {
        std::vector<std::unique_ptr<TRyDcefChatBox>> views;
        const double base = ProgramMiB();
        const double cold = ReadyView(views);
        const double one = ProgramMiB();
        double warm = 0;
        // Starts at 1 because the cold view is already there: nine more make ten, hence the
        // divisions by 9 below.
        for (int i = 1; i < 10; ++i)
            warm += ReadyView(views);
        const double ten = ProgramMiB();
        // Manual time is given in seconds, and only the cold start becomes the benchmark's time;
        // the warm average is reported as a counter.
        AState.SetIterationTime(cold / 1000.0);
        AState.counters["cold_ready_ms"] = cold;
        AState.counters["warm_ready_ms_avg"] = warm / 9;
        AState.counters["pss_before_MiB"] = base;
        AState.counters["pss_one_view_MiB"] = one;
        AState.counters["pss_ten_views_MiB"] = ten;
        // The first view's cost is left out, since it includes starting the engine. For example,
        // 300 MiB with one view and 750 with ten give 50 per extra view.
        AState.counters["pss_per_extra_view_MiB"] = (ten - one) / 9;
    }
}
// One iteration only, because the engine starts cold just once per process. This benchmark is also
// registered first, so no other view has started the engine before it.
BENCHMARK(BM_ChatViewStart)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// Appends 1,000 mixed messages (text, emotions, addresses, 50 pictures, 20 files) to a ready
// group page, one per turn of the event loop as they arrive in a conversation: the time until
// the page holds them all, and the longest gap between two turns of the UI thread's loop.
void BM_Append1000(benchmark::State &AState)
{
    QTemporaryDir dir;
    // The picture and the report are real files in this directory, so the messages refer to
    // objects that exist on disk.
    TLocalScheme::Instance().SetUserFolders(dir.path(), QString(), QString());
    const QString guid = QStringLiteral("{1B4E28BA-2FA1-11D2-883F-0016D3CCA427}");
    const QString photo = dir.filePath(guid + QStringLiteral(".png"));
    QImage image(800, 600, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    image.save(photo);
    const QString report = dir.filePath(QStringLiteral("report-") + guid + QStringLiteral(".pdf"));
    QFile file(report);
    file.open(QIODevice::WriteOnly);
    file.write("x");
    file.close();
    const QString picture =
        QStringLiteral("[Msg_Image]") + guid + QStringLiteral(".png[/Msg_Image]");
    const QString card =
        QStringLiteral("[Msg_File]report-") + guid + QStringLiteral(".pdf[/Msg_File]");
    // Without any loaded emotions the code is left empty and those messages carry only their text.
    const QString smile = ResourceManager->Emotions().empty()
                              ? QString()
                              : ResourceManager->Emotions().front().EmotionCode();

    for (auto _ : AState) {
        TRyDcefChatBox view;
        view.resize(600, 800);
        view.show();
        bool ready = false;
        QObject::connect(&view, &TRyDcefChatBox::OnInitWebBrowser, [&] { ready = true; });
        view.InitWebBrowserGroup();
        (void)Until([&] { return ready; }, std::chrono::seconds(60));

        QElapsedTimer clock, gap;
        qint64 longest = 0;
        QTimer ticker;
        ticker.setInterval(1);
        // A timer due every millisecond can fire only when the UI thread returns to its loop, so
        // the time between two firings shows how long the thread was busy. A 40 ms block shows up
        // as a gap of about 40 ms.
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            longest = qMax(longest, gap.nsecsElapsed());
            gap.restart();
        });
        int next = 0;
        QTimer feeder;
        feeder.setInterval(0);
        // A zero interval fires once per pass of the event loop, which spreads the messages over
        // separate turns instead of adding them in one block. The firing after the thousandth
        // message stops the timer.
        QObject::connect(&feeder, &QTimer::timeout, [&] {
            if (next == 1000) {
                feeder.stop();
                return;
            }
            const int i = next++;
            const QByteArray id = QByteArray::number(i);
            QString text = QStringLiteral("消息 %1: see https://example.org/%1 ").arg(i);
            QString objects;
            // Over 0 to 999 this gives 50 pictures (0, 20, ... 980) and 20 files (1, 51, ... 951).
            // The two never overlap, as the file indices are all odd. The remaining multiples of 3
            // get emotions.
            if (i % 20 == 0) {
                text += picture;
                // Pairs the tag in the text with the local path of its file, separated by a bar.
                objects = picture + u'|' + photo;
            } else if (i % 50 == 1) {
                text += card;
                objects = card + u'|' + report;
            } else if (i % 3 == 0) {
                text += smile + QStringLiteral(" 好的") + smile;
            }
            // Odd indices are sent and even ones received, so the pictures all arrive as received
            // messages and the files all go out as sent ones.
            if (i % 2)
                view.AddSendGroupMessage(QString(), QStringLiteral("我"), 1, QString(),
                                         QStringLiteral("10:00"), id, text, QString(), false,
                                         objects, false);
            else
                view.AddRecvGroupMessage(QString(), QStringLiteral("王小明"), 7, QString(),
                                         QStringLiteral("10:00"), id, text, QString(), false,
                                         objects, false);
        });
        clock.start();
        gap.start();
        ticker.start();
        feeder.start();
        int shown = 0;
        // Nothing else in this loop processes events, so the timers advance only while the script
        // call waits for its answer. The two-minute limit ends a run whose page never fills, and
        // the shown counter then stays below 1000.
        while (shown < 1000 && clock.elapsed() < 120000) {
            shown =
                RunPageScript(view.WebBrowser()->page(),
                              QStringLiteral("document.querySelectorAll('.content_text').length"))
                    .toInt();
        }
        // Includes the last page query, so the total is slightly later than the moment the last
        // message appeared.
        const double total = clock.nsecsElapsed() / 1e6;
        ticker.stop();
        AState.SetIterationTime(total / 1000.0);
        AState.counters["total_ms"] = total;
        AState.counters["longest_stall_ms"] = longest / 1e6;
        AState.counters["shown"] = shown;
    }
}
BENCHMARK(BM_Append1000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home;
    // The environment has to be set before the engine and the application object are created,
    // because they read it as they start. The temporary home also keeps the run away from a user's
    // own data.
    qputenv("TOLVA_HOME", home.path().toUtf8());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    PrepareWebEngine();
    QApplication app(argc, argv);
    // Needed before the benchmarks run, since the append benchmark takes its emotion code from
    // here.
    ResourceManager->Init();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
