// SIGTERM and SIGINT reach the event loop; a process whose UI thread never comes back to its
// loop is ended by the signal once the grace time has passed, and one that ends in time is
// not. Each case runs in a process of its own (a death test).
#include "platform/QuitSignals.h"

#include <QCoreApplication>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <thread>

using namespace std::chrono_literals;

namespace {

class QuitSignals : public ::testing::Test {
protected:
    // The child processes start afresh rather than as forks of this one, whose event loop and
    // threads they must not share.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

} // namespace

TEST_F(QuitSignals, TheLoopHearsTheSignalAndTheProgramEndsThroughItsTeardown)
{
    for (const int signal : {SIGTERM, SIGINT}) {
        EXPECT_EXIT(
            {
                int heard = 0;
                {
                    TQuitSignals quit([&] {
                        ++heard;
                        QCoreApplication::exit(0);
                    });
                    if (!quit.Installed())
                        std::_Exit(2);
                    QTimer::singleShot(0, [signal] { std::raise(signal); });
                    QCoreApplication::exec();
                }
                std::_Exit(heard == 1 ? 0 : 3);
            },
            ::testing::ExitedWithCode(0), "");
    }
}

TEST_F(QuitSignals, AStuckUIThreadIsEndedByTheSignalAfterTheGraceTime)
{
    for (const int signal : {SIGTERM, SIGINT}) {
        EXPECT_EXIT(
            {
                TQuitSignals quit([] { std::_Exit(4); }, 200ms);
                if (!quit.Installed())
                    std::_Exit(2);
                std::raise(signal);
                // Stuck in long work: the loop never runs again.
                for (;;)
                    std::this_thread::sleep_for(1s);
            },
            ::testing::KilledBySignal(signal), "");
    }
}
