// A page switch with its slide: the frames the slide delivers per second against the screen's
// rate (aim: never below 50 under the offscreen platform), and the cost of one frame against
// the 16.7 ms a 60 Hz screen gives it. The pages hold the gallery's roster in a zone view, the
// heaviest page a window slides.
#include "UI/PageControl.h"
#include "UI/SkinManager.h"
#include "UI/ZoneView.h"
#include "WidgetBench.h"
#include "ZoneSampleRows.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QScreen>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

// A window with a page control of three roster pages, shown, sliding on every switch.
struct TSlideWindow {
    std::unique_ptr<QWidget> Window = std::make_unique<QWidget>();
    TRyPageControl *Pages = new TRyPageControl(Window.get());

    TSlideWindow()
    {
        Window->resize(300, 520);
        Pages->setGeometry(Window->rect());
        for (const char *caption : {"联系人", "群组", "最近联系人"}) {
            auto *sheet = new TRyTabSheet;
            sheet->SetCaption(QString::fromUtf8(caption));
            sheet->SetPageControl(Pages);
            auto *view = new TRyZoneView(sheet);
            view->setGeometry(sheet->rect());
            InstallSampleHandlers(view, ZoneSamplePalette(QColor(Qt::white)));
            FillSampleRoster(view, 20, 50);
        }
        Pages->SetTabAnimated(true);
        Window->show();
        QCoreApplication::processEvents();
    }
    // Switches to the next page and waits for the slide to arrive.
    void Switch()
    {
        QEventLoop loop;
        QObject::connect(&Pages->Slide(), &QVariantAnimation::finished, &loop, &QEventLoop::quit);
        Pages->SetTabIndex((Pages->TabIndex() + 1) % Pages->VisiblePageCount());
        loop.exec();
        // The last frame reaches the screen.
        QCoreApplication::processEvents();
    }
};

void BM_PageSwitchSlide(benchmark::State &AState)
{
    TSlideWindow window;
    qint64 frames = 0, elapsedNs = 0;
    for (auto _ : AState) {
        const qint64 before = window.Pages->TabAnimation()->FramesPainted();
        QElapsedTimer timer;
        timer.start();
        window.Switch();
        elapsedNs += timer.nsecsElapsed();
        frames += window.Pages->TabAnimation()->FramesPainted() - before;
    }
    AState.counters["frames_per_switch"] =
        benchmark::Counter(double(frames) / double(AState.iterations()));
    AState.counters["fps"] = benchmark::Counter(double(frames) * 1e9 / double(elapsedNs));
    AState.counters["screen_hz"] =
        benchmark::Counter(QGuiApplication::primaryScreen()->refreshRate());
}
BENCHMARK(BM_PageSwitchSlide)->Unit(benchmark::kMillisecond)->Iterations(30);

// One frame of the slide: the background and the rendered page composed at an offset.
void BM_SlideFrame(benchmark::State &AState)
{
    TSlideWindow window;
    TRyTabAnimation *slide = window.Pages->TabAnimation();
    slide->setGeometry(window.Pages->DisplayRect());
    slide->SetNewPage(window.Pages->GetPage(1));
    slide->BuildAnimation();
    int offset = 0;
    for (auto _ : AState) {
        slide->DrawAnimation(offset);
        offset = (offset + 7) % 60;
    }
}
BENCHMARK(BM_SlideFrame)->Unit(benchmark::kMicrosecond);

// Rendering the new page once per switch, the slide's set-up.
void BM_SlideBuild(benchmark::State &AState)
{
    TSlideWindow window;
    TRyTabAnimation *slide = window.Pages->TabAnimation();
    slide->setGeometry(window.Pages->DisplayRect());
    slide->SetNewPage(window.Pages->GetPage(1));
    for (auto _ : AState)
        slide->BuildAnimation();
}
BENCHMARK(BM_SlideBuild)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    return RunWidgetBenchmarks(argc, argv,
                               [](const QTemporaryDir &) { return InitShippedSkins(); });
}
