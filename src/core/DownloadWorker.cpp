#include "core/DownloadWorker.h"

#include "platform/UIDispatcher.h"

TDownloadWorker::TDownloadWorker(std::function<void()> ABody) : FBody(std::move(ABody)) {}

TDownloadWorker::~TDownloadWorker()
{
    Stop();
}

void TDownloadWorker::Start()
{
    if (FThread.joinable())
        return;
    FThread = std::thread([this] {
        FBody();
        FFinished = true;
        UIDispatcher::Wake();
    });
}

void TDownloadWorker::Stop()
{
    FTerminated = true;
    SetDownloadEvent();
    if (!FThread.joinable())
        return;
    // The thread may be handing a notice to the UI thread, or waiting for a lock the UI
    // thread's hand-overs release: serve them while waiting.
    if (UIDispatcher::IsUIThread())
        UIDispatcher::waitPumping([this] { return FFinished.load(); }, std::chrono::hours(1));
    FThread.join();
}

void TDownloadWorker::SetDownloadEvent()
{
    {
        std::lock_guard guard(FEventLock);
        FEventSignalled = true;
    }
    FEventChanged.notify_all();
}

bool TDownloadWorker::WaitForDownloadEvent()
{
    std::unique_lock lock(FEventLock);
    FEventChanged.wait(lock, [this] { return FEventSignalled || FTerminated; });
    FEventSignalled = false;
    return !FTerminated;
}
