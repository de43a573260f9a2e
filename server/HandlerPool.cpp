#include "HandlerPool.h"

#include "Server.h"

namespace tolvaserver {

HandlerPool::HandlerPool(int threads)
{
    for (int i = 0; i < threads; ++i)
        FThreads.emplace_back([this] { Run(); });
}

HandlerPool::~HandlerPool()
{
    Stop();
}

void HandlerPool::Post(int priority, std::function<void()> work)
{
    {
        std::lock_guard guard(FLock);
        FWaiting.push(Item{priority, FOrder++, std::move(work)});
    }
    FChanged.notify_one();
}

bool HandlerPool::HasWaiting()
{
    std::lock_guard guard(FLock);
    return !FWaiting.empty();
}

void HandlerPool::Stop()
{
    {
        std::lock_guard guard(FLock);
        FStopping = true;
    }
    FChanged.notify_all();
    for (std::thread &thread : FThreads) {
        if (thread.joinable())
            thread.join();
    }
    FThreads.clear();
}

void HandlerPool::Run()
{
    for (;;) {
        std::function<void()> work;
        {
            std::unique_lock lock(FLock);
            FChanged.wait(lock, [this] { return FStopping || !FWaiting.empty(); });
            if (FWaiting.empty())
                return;
            work = std::move(const_cast<Item &>(FWaiting.top()).work);
            FWaiting.pop();
        }
        try {
            work();
        } catch (const std::exception &error) {
            // Memory running out, most likely: this piece of work is lost, the server goes on.
            ServerLogLimited("pool-failure", QStringLiteral("a request's work failed: %1")
                                                 .arg(QString::fromUtf8(error.what())));
        }
    }
}

} // namespace tolvaserver
