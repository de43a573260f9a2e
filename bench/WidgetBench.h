// The start of the benchmarks that draw widgets: a fresh home folder, the offscreen platform
// unless one is set, and a widget application around the run.
#pragma once

#include "ProcessMemory.h"

#include "common/Until.h"

#include "UI/CustomControl.h"
#include "UI/Resource.h"
#include "UI/SkinManager.h"
#include "UI/ZoneView.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>
#include <memory>

// The shipped skins, for benchmarks that draw with them; false when they do not load.
inline bool InitShippedSkins()
{
    SkinManager->SetInitialDir(ShippedSkinsDir());
    return SkinManager->Init();
}

// The shipped skins and the resource pack the build wrote beside the programs, for the lists
// that draw the pack's pictures.
inline bool InitShippedSkinsAndPack()
{
    return InitShippedSkins()
           && ResourceManager->Init(QStringLiteral(TOLVA_BIN_DIR "/Resource.dat"));
}

// An opaque 280 x 600 panel filled by a zone view, the size of the main window's lists.
struct TListPanel {
    TListPanel()
    {
        Panel.SetTransparent(false);
        Panel.resize(280, 600);
        View = new TRyZoneView(&Panel);
        View->setGeometry(0, 0, 280, 600);
    }
    // Shows the panel and paints the view once.
    void Show()
    {
        Panel.show();
        View->repaint();
    }

    TRyCustomControl Panel;
    TRyZoneView *View = nullptr;
};

// Runs the benchmarks named on the command line. ASetUp (given the home folder) prepares
// what they need once the application exists, false ends the program with 1; ATearDown
// frees it while the application still exists.
inline int RunWidgetBenchmarks(int argc, char **argv,
                               const std::function<bool(const QTemporaryDir &)> &ASetUp = {},
                               const std::function<void()> &ATearDown = {})
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    qputenv("TOLVA_HOME", home.path().toUtf8());
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (ASetUp && !ASetUp(home))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    if (ATearDown)
        ATearDown();
    benchmark::Shutdown();
    return 0;
}

// Runs the list benchmarks over one fixture, made once the skins and the pack are loaded and
// freed while the application still exists.
template <class TFixture>
int RunListBenchmarks(int argc, char **argv, std::unique_ptr<TFixture> &AFixture)
{
    return RunWidgetBenchmarks(
        argc, argv,
        [&AFixture](const QTemporaryDir &) {
            if (!InitShippedSkinsAndPack())
                return false;
            AFixture = std::make_unique<TFixture>();
            return true;
        },
        [&AFixture] { AFixture.reset(); });
}
