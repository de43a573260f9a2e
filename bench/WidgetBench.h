// The start of the benchmarks that draw widgets: a fresh home folder, the offscreen platform
// unless one is set, and a widget application around the run.
#pragma once

#include "UI/SkinManager.h"

#include <QApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <functional>

// The shipped skins, for benchmarks that draw with them; false when they do not load.
inline bool InitShippedSkins()
{
    SkinManager->SetInitialDir(ShippedSkinsDir());
    return SkinManager->Init();
}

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
