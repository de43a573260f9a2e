// The worker shape: told to stop, a waiting loop wakes and ends; the UI thread that stops a
// worker still serves the worker's hand-over; a loop that throws is reported and ends.
#include "platform/Worker.h"

#include "platform/DebugOutput.h"
#include "platform/UIDispatcher.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

using namespace std::chrono_literals;

TEST(Worker, StopWakesTheLoopAndEveryWakeIsServedOnce)
{
    TWorker worker("test worker");
    std::atomic<int> rounds = 0;
    worker.Start([&] {
        for (;;) {
            worker.WakeEvent().WaitFor();
            if (worker.Terminated())
                return;
            ++rounds;
        }
    });
    worker.WakeEvent().Set();
    ASSERT_TRUE(UIDispatcher::waitPumping([&] { return rounds.load() == 1; }, 10s));
    worker.Stop();
    EXPECT_TRUE(worker.Finished());
    EXPECT_EQ(rounds.load(), 1);
}

TEST(Worker, StoppingFromTheUIThreadServesTheWorkersHandOver)
{
    TWorker worker("test worker");
    TWakeEvent other; // what the loop blocks on besides its own event
    worker.SetOnStop([&] { other.Set(); });
    std::atomic<bool> handedOver = false;
    worker.Start([&] {
        other.WaitFor();
        // Told to stop while the UI thread waits for the end: the hand-over must still run.
        UIDispatcher::RunOnUIThread([&] { handedOver = true; });
    });
    worker.Stop();
    EXPECT_TRUE(handedOver.load());
    EXPECT_TRUE(worker.Finished());
}

TEST(Worker, ALoopThatThrowsIsReportedAndEnds)
{
    QStringList lines;
    const DebugOutputSink previous = SetDebugOutputSink([&](const QString &l) { lines << l; });
    QString failure;
    {
        TWorker worker("test worker");
        worker.Start([] { throw std::runtime_error("out of sockets"); },
                     [&](const QString &what) { failure = what; });
        ASSERT_TRUE(UIDispatcher::waitPumping([&] { return worker.Finished(); }, 10s));
    }
    SetDebugOutputSink(previous);
    EXPECT_EQ(failure, QStringLiteral(": out of sockets"));
    EXPECT_EQ(lines, QStringList{"test worker ended by an exception: out of sockets"});
}
