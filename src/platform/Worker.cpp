#include "platform/Worker.h"

#include "platform/DebugOutput.h"
#include "platform/UIDispatcher.h"

using namespace std::chrono_literals;

void TWakeEvent::Set()
{
    {
        std::lock_guard guard(FLock);
        FSignaled = true;
    }
    FChanged.notify_one();
}

bool TWakeEvent::WaitFor(std::optional<std::chrono::milliseconds> ATimeout)
{
    std::unique_lock lock(FLock);
    if (ATimeout)
        FChanged.wait_for(lock, *ATimeout, [this] { return FSignaled; });
    else
        FChanged.wait(lock, [this] { return FSignaled; });
    const bool signaled = FSignaled;
    FSignaled = false;
    return signaled;
}

TWorker::~TWorker()
{
    if (!FThread.joinable())
        return;
    if (IsCurrentThread()) {
        FTerminated = true;
        FThread.detach();
        return;
    }
    Stop();
}

void TWorker::Start(std::function<void()> ALoop, std::function<void(const QString &)> AOnFailure)
{
    if (FThread.joinable())
        return;
    FThread = std::thread([this, loop = std::move(ALoop), onFailure = std::move(AOnFailure)] {
        const auto failed = [&](const QString &what) {
            OutputDebugString(
                QStringLiteral("%1 ended by an exception%2").arg(QLatin1String(FName), what));
            if (onFailure)
                onFailure(what);
        };
        try {
            loop();
        } catch (const std::exception &error) {
            failed(QStringLiteral(": ") + QString::fromUtf8(error.what()));
        } catch (...) {
            failed(QString());
        }
        FFinished = true;
        UIDispatcher::Wake();
    });
}

void TWorker::Terminate()
{
    FTerminated = true;
    FWake.Set();
    if (FOnStop)
        FOnStop();
}

void TWorker::WaitFor()
{
    if (!FThread.joinable() || IsCurrentThread())
        return;
    if (UIDispatcher::IsUIThread()) {
        while (!FFinished.load())
            UIDispatcher::waitPumping([this] { return FFinished.load(); }, 1000ms);
    }
    FThread.join();
}

void TWorker::Stop()
{
    Terminate();
    WaitFor();
}
