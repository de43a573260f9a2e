// Every test runs inside a QCoreApplication (so UI-thread hand-overs take the real path)
// and with TOLVA_HOME on a fresh temporary folder and local endpoint ports of its own.
#include "common/LocalPorts.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    QTemporaryDir home;
    qputenv("TOLVA_HOME", home.path().toUtf8());
    QCoreApplication app(argc, argv);
    UseOwnLocalPortBlock();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
