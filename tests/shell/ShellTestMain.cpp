// The shell's tests run inside a QApplication (real windows on the offscreen platform or a
// bare X server, the embedded browser prepared as the program prepares it) with TOLVA_HOME
// on a fresh temporary folder, local endpoint ports of its own, and the desktop's settings
// (the autostart entry a sign-in writes or removes) in a folder of their own.
#include "chatview/WebEngineSetup.h"
#include "common/LocalPorts.h"

#include <QApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    QTemporaryDir home;
    qputenv("TOLVA_HOME", home.path().toUtf8());
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    // The toasts and windows with HTML boxes need the browser prepared as the program does.
    PrepareWebEngine();
    QApplication app(argc, argv);
    UseOwnLocalPortBlock();
    QApplication::setApplicationDisplayName(QStringLiteral("Tolva"));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
