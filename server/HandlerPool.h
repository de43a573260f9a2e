// The threads that run requests: a fixed number of them, taking the waiting work with the
// lowest priority number first (in arrival order among equals), so that the requests of
// addresses that keep failing to sign in wait behind everyone else's.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <queue>
#include <thread>
#include <vector>

namespace tolvaserver {

class HandlerPool {
public:
    explicit HandlerPool(int threads);
    ~HandlerPool();
    HandlerPool(const HandlerPool &) = delete;
    HandlerPool &operator=(const HandlerPool &) = delete;

    void Post(int priority, std::function<void()> work);
    // Whether work waits for a thread.
    bool HasWaiting();
    // Runs what is waiting, then ends the threads.
    void Stop();

private:
    struct Item {
        int priority;
        std::uint64_t order;
        std::function<void()> work;
        bool operator>(const Item &other) const
        {
            return priority != other.priority ? priority > other.priority : order > other.order;
        }
    };

    void Run();

    std::mutex FLock;
    std::condition_variable FChanged;
    std::priority_queue<Item, std::vector<Item>, std::greater<Item>> FWaiting;
    std::uint64_t FOrder = 0;
    bool FStopping = false;
    std::vector<std::thread> FThreads;
};

} // namespace tolvaserver
