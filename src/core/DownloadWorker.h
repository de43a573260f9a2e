// The skeleton shared by the background download workers (faces, photos, web-application
// icons): a worker that sleeps on its wake event until work is queued, and a stop that
// keeps serving the thread's hand-overs to the UI thread while it waits for the end. Also
// the queue steps they share over their lists of tasks.
#pragma once

#include "platform/Worker.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

class TDownloadWorker {
public:
    // ABody runs on the thread from Start on; it loops on WaitForDownloadEvent.
    explicit TDownloadWorker(std::function<void()> ABody) : FBody(std::move(ABody)) {}
    TDownloadWorker(const TDownloadWorker &) = delete;
    TDownloadWorker &operator=(const TDownloadWorker &) = delete;

    void Start() { FWorker.Start(FBody); }
    // Tells the thread to stop, wakes it and waits for its end; on the UI thread the
    // hand-overs the thread makes meanwhile are served.
    void Stop() { FWorker.Stop(); }
    void SetDownloadEvent() { FWorker.WakeEvent().Set(); }
    // Waits for the event and resets it; false once the thread is told to stop.
    bool WaitForDownloadEvent()
    {
        FWorker.WakeEvent().WaitFor();
        return !FWorker.Terminated();
    }
    bool Terminated() const { return FWorker.Terminated(); }

private:
    std::function<void()> FBody;
    // Stops the thread when it still runs.
    TWorker FWorker{"Download thread"};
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
