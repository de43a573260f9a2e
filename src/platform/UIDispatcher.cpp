/*
 * Keeps one queue of calls, guarded by one mutex, that other threads fill and the UI thread
 * empties. Each new call both signals the condition variable and, if there is an application
 * object, posts a drain to its event loop, so it is served whether the UI thread sits in
 * waitPumping or in the event loop. A blocking caller sleeps on its own entry until the drain
 * marks it done.
 */
#include "platform/UIDispatcher.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

namespace UIDispatcher {
namespace {

// Captured during static initialisation, which runs on the program's main thread.
const std::thread::id mainThreadId = std::this_thread::get_id();

// Shared by the queue side and a blocking caller. The fields done and error are written and read
// under queueMutex.
struct PendingCall {
    std::function<void()> call;
    bool blocking = false;
    bool done = false;
    std::exception_ptr error;
    std::condition_variable finished;
};

std::mutex queueMutex;
std::condition_variable queueChanged;
std::deque<std::shared_ptr<PendingCall>> queue;
std::uint64_t wakeCount = 0;

// Without an application object nothing is scheduled, and the call waits for the next DrainPending
// or waitPumping. A drain that arrives after the queue was emptied just finds nothing to do.
void scheduleDrainInEventLoop()
{
    if (QCoreApplication *app = QCoreApplication::instance())
        QMetaObject::invokeMethod(
            app, [] { DrainPending(); }, Qt::QueuedConnection);
}

void enqueue(const std::shared_ptr<PendingCall> &item)
{
    {
        std::lock_guard guard(queueMutex);
        queue.push_back(item);
        ++wakeCount;
    }
    queueChanged.notify_all();
    scheduleDrainInEventLoop();
}

} // namespace

bool IsUIThread()
{
    if (QCoreApplication *app = QCoreApplication::instance())
        return QThread::currentThread() == app->thread();
    return std::this_thread::get_id() == mainThreadId;
}

void RunOnUIThread(const std::function<void()> &call)
{
    if (IsUIThread()) {
        call();
        return;
    }
    // Shared ownership matters at the end: the caller may wake and leave while the drain is still
    // notifying the entry's condition variable.
    auto item = std::make_shared<PendingCall>();
    item->call = call;
    item->blocking = true;
    enqueue(item);
    std::unique_lock lock(queueMutex);
    item->finished.wait(lock, [&] { return item->done; });
    if (item->error)
        std::rethrow_exception(item->error);
}

void Post(std::function<void()> call)
{
    auto item = std::make_shared<PendingCall>();
    item->call = std::move(call);
    enqueue(item);
}

// Takes calls in the order they were queued, including those added while it runs.
int DrainPending()
{
    int ran = 0;
    for (;;) {
        std::shared_ptr<PendingCall> item;
        {
            std::lock_guard guard(queueMutex);
            if (queue.empty())
                break;
            // Removed before it runs and run without the lock, so the call may itself post or
            // drain without deadlocking or being run twice.
            item = queue.front();
            queue.pop_front();
        }
        std::exception_ptr error;
        try {
            item->call();
        } catch (...) {
            error = std::current_exception();
        }
        ++ran;
        {
            std::lock_guard guard(queueMutex);
            item->done = true;
            // Only a blocking caller is there to receive the exception; one from a posted call is
            // dropped, and the drain goes on with the next call.
            item->error = item->blocking ? error : nullptr;
        }
        item->finished.notify_all();
    }
    return ran;
}

bool waitPumping(const std::function<bool()> &condition, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        DrainPending();
        if (condition())
            return true;
        const auto now = std::chrono::steady_clock::now();
        // The condition gets a last test at the deadline, so even a time-out of zero drains once
        // before giving its answer.
        if (now >= deadline)
            return condition();
        std::unique_lock lock(queueMutex);
        const std::uint64_t seen = wakeCount;
        // Sleeps at most 5 ms, or less if the deadline is nearer: with 2 ms left it sleeps 2. The
        // cap also covers a condition that changes without a Wake, or just before the count is
        // read.
        const auto slice = std::min<std::chrono::steady_clock::duration>(
            deadline - now, std::chrono::milliseconds(5));
        queueChanged.wait_for(lock, slice, [&] { return wakeCount != seen || !queue.empty(); });
    }
}

void Wake()
{
    {
        std::lock_guard guard(queueMutex);
        // The counter lets the waiter tell a real wake from a spurious one, as the queue may be
        // empty in both cases.
        ++wakeCount;
    }
    queueChanged.notify_all();
}

} // namespace UIDispatcher
