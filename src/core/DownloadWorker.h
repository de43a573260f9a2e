// The skeleton shared by the background download workers (faces, photos, web-application
// icons): a thread that sleeps on a manual-reset event until work is queued, and a stop that
// keeps serving the thread's hand-overs to the UI thread while it waits for the end. Also
// the queue steps they share over their lists of tasks.
#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class TDownloadWorker {
public:
    // ABody runs on the thread from Start on; it loops on WaitForDownloadEvent.
    explicit TDownloadWorker(std::function<void()> ABody);
    // Stops the thread when it still runs.
    ~TDownloadWorker();
    TDownloadWorker(const TDownloadWorker &) = delete;
    TDownloadWorker &operator=(const TDownloadWorker &) = delete;

    void Start();
    // Tells the thread to stop, wakes it and waits for its end; on the UI thread the
    // hand-overs the thread makes meanwhile are served.
    void Stop();
    void SetDownloadEvent();
    // Waits for the event and resets it; false once the thread is told to stop.
    bool WaitForDownloadEvent();
    bool Terminated() const { return FTerminated; }

private:
    std::function<void()> FBody;
    std::thread FThread;
    std::atomic<bool> FTerminated = false;
    std::atomic<bool> FFinished = false;
    std::mutex FEventLock;
    std::condition_variable FEventChanged;
    bool FEventSignalled = false;
};

// The queue steps of the workers, over a list that owns its tasks.
template <typename Task>
void MoveDownloadTaskToEnd(std::vector<std::unique_ptr<Task>> &AList, const Task *ATask)
{
    const auto found = std::find_if(AList.begin(), AList.end(),
                                    [&](const auto &task) { return task.get() == ATask; });
    if (found != AList.end())
        std::rotate(found, found + 1, AList.end());
}

template <typename Task>
void RemoveDownloadTask(std::vector<std::unique_ptr<Task>> &AList, const Task *ATask)
{
    std::erase_if(AList, [&](const auto &task) { return task.get() == ATask; });
}
