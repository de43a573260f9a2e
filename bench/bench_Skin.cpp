// Skin costs: a theme switch with twenty open skinned windows (until every window has
// repainted), and a nine-slice paint of a full-HD background beside a plain drawImage.
#include "UI/CustomControl.h"
#include "UI/SkinHelper.h"
#include "UI/SkinManager.h"
#include "WidgetBench.h"

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

// A skinned window that repaints from the current backgrounds when the skin changes.
class SkinnedWindow : public TRyCustomControl {
public:
    SkinnedWindow()
    {
        SetTransparent(false);
        resize(400, 300);
        // The destructor undoes this registration, so the manager isn't left holding a listener
        // that has been destroyed when the benchmark drops its windows.
        SkinManager->RegisterSkinListener(this);
    }
    ~SkinnedWindow() override { SkinManager->UnRegisterSkinListener(this); }
    // Zeroed by the benchmark before each switch and raised in CustomPaint; zero therefore means
    // the window hasn't repainted since the switch began.
    int Paints = 0;

protected:
    bool event(QEvent *AEvent) override
    {
        // update() only queues a repaint, so the painting itself happens later, when the benchmark
        // processes events. The event still goes on to the base class.
        if (AEvent->type() == SkinChangeEventType(WM_CHANGESKINTHEME))
            update();
        return TRyCustomControl::event(AEvent);
    }
    void CustomPaint(QPainter &APainter, const QRect &ADrawRect) override
    {
        // The same rectangle serves as target and source, so the background is copied unscaled,
        // and it is fetched anew on each paint.
        APainter.drawImage(ADrawRect, SkinManager->NormalBackground(), ADrawRect);
        ++Paints;
    }
};

QImage NineSliceSource()
{
    QImage image(24, 24, QImage::Format_ARGB32_Premultiplied);
    // Alpha 200 makes the paint a blend rather than a plain copy; BM_DrawImageFullHD fills its
    // source with the same colour to match.
    image.fill(QColor(40, 90, 200, 200));
    return image;
}

void BM_ThemeSwitchTwentyWindows(benchmark::State &state)
{
    std::vector<std::unique_ptr<SkinnedWindow>> windows;
    for (int i = 0; i < 20; ++i) {
        windows.push_back(std::make_unique<SkinnedWindow>());
        windows.back()->show();
    }
    // Gets the events of the first show handled before timing starts.
    QCoreApplication::processEvents();
    bool dark = false;
    for (auto _ : state) {
        for (auto &window : windows)
            window->Paints = 0;
        // Flipping the flag makes each pass a real change: Dark on the first, Light on the second,
        // and so on.
        dark = !dark;
        SkinManager->ChangeSkinTheme(dark ? QStringLiteral("Dark") : QStringLiteral("Light"));
        auto allPainted = [&] {
            for (auto &window : windows)
                if (window->Paints == 0)
                    return false;
            return true;
        };
        // Polls without sleeping until each of the twenty windows has painted at least once, so
        // the slowest window sets the measured time.
        while (!allPainted())
            QCoreApplication::processEvents();
    }
}
BENCHMARK(BM_ThemeSwitchTwentyWindows)->Unit(benchmark::kMillisecond);

void BM_NineSliceFullHD(benchmark::State &state)
{
    const QImage source = NineSliceSource();
    QImage target(1920, 1080, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        // The painter is created and ended inside the timed loop, here and in the drawImage
        // benchmark, so its setup weighs equally on both.
        QPainter painter(&target);
        TSkinHelper::DrawButton(painter, source, target.rect(), 6);
    }
}
BENCHMARK(BM_NineSliceFullHD)->Unit(benchmark::kMillisecond);

void BM_DrawImageFullHD(benchmark::State &state)
{
    // Source and target have the same size, so no scaling enters the baseline.
    QImage source(1920, 1080, QImage::Format_ARGB32_Premultiplied);
    source.fill(QColor(40, 90, 200, 200));
    QImage target(1920, 1080, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        QPainter painter(&target);
        painter.drawImage(0, 0, source);
    }
}
BENCHMARK(BM_DrawImageFullHD)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return RunWidgetBenchmarks(argc, argv, [](const QTemporaryDir &home) {
        QDir().mkpath(home.filePath(QStringLiteral("Skins/Style")));
        QFile themes(home.filePath(QStringLiteral("Skins/Themes.xml")));
        if (!themes.open(QIODevice::WriteOnly))
            return false;
        themes.write("<Themes><Item IsDefault=\"True\"><ThemeName>Light</ThemeName>"
                     "<Color>#F0F0F0</Color></Item><Item><ThemeName>Dark</ThemeName>"
                     "<Color>#302020</Color></Item></Themes>");
        // Closing flushes the XML to disk, which has to happen before Init is called on that
        // directory.
        themes.close();
        SkinManager->SetInitialDir(home.filePath(QStringLiteral("Skins")));
        return SkinManager->Init();
    });
}
