// The UI-thread hand-over: a worker's call runs on the UI thread, and the UI thread can wait
// for a worker that is itself waiting for the UI thread.
#include "platform/UIDispatcher.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

using namespace std::chrono_literals;

TEST(UIDispatcher, WorkerCallRunsOnUIThreadWhileUIThreadWaitsForWorker)
{
    ASSERT_TRUE(UIDispatcher::IsUIThread());
    std::atomic<bool> finished = false;
    QThread *ranOn = nullptr;
    std::thread worker([&] {
        EXPECT_FALSE(UIDispatcher::IsUIThread());
        UIDispatcher::RunOnUIThread([&] { ranOn = QThread::currentThread(); });
        finished = true;
        UIDispatcher::Wake();
    });
    EXPECT_TRUE(UIDispatcher::waitPumping([&] { return finished.load(); }, 10s));
    worker.join();
    EXPECT_EQ(ranOn, QCoreApplication::instance()->thread());
}

TEST(UIDispatcher, CallsFromTheUIThreadRunAtOnceAndErrorsReachTheCaller)
{
    int ran = 0;
    UIDispatcher::RunOnUIThread([&] { ++ran; });
    EXPECT_EQ(ran, 1);

    std::atomic<bool> caught = false;
    std::thread worker([&] {
        try {
            UIDispatcher::RunOnUIThread([] { throw std::runtime_error("boom"); });
        } catch (const std::runtime_error &) {
            caught = true;
        }
    });
    EXPECT_TRUE(UIDispatcher::waitPumping([&] { return caught.load(); }, 10s));
    worker.join();
}

TEST(UIDispatcher, PostedCallsRunFromTheEventLoopInOrder)
{
    QList<int> order;
    std::thread worker([&] {
        UIDispatcher::Post([&] { order << 1; });
        UIDispatcher::Post([&] { order << 2; });
    });
    worker.join();
    QCoreApplication::processEvents();
    EXPECT_EQ(order, (QList<int>{1, 2}));
}

TEST(UIDispatcher, WaitPumpingGivesUpAtItsDeadline)
{
    EXPECT_FALSE(UIDispatcher::waitPumping([] { return false; }, 20ms));
}
