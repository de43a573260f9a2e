// Conversation-view tests run a QApplication on the offscreen platform with the embedded
// browser prepared as the program prepares it (renderers in processes of their own, no GPU,
// no sandbox as root), and TOLVA_HOME on a fresh temporary folder.
#include "chatview/WebEngineSetup.h"

#include <QApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    QTemporaryDir home;
    qputenv("TOLVA_HOME", home.path().toUtf8());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    PrepareWebEngine();
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
