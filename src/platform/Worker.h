// The shape of the hand-written worker threads: a stop flag, a way to wake the loop, and a
// join that keeps the UI thread serving hand-overs while it waits (the worker may itself be
// waiting for the UI thread). Each worker keeps its own loop; only the life cycle is shared.
#pragma once

#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

// An auto-reset event: Set wakes one wait, or the next one to come.
class TWakeEvent {
public:
    void Set();
    // Waits until set or until the time-out passes (no time-out when not given); returns
    // whether it was set, and resets it.
    bool WaitFor(std::optional<std::chrono::milliseconds> ATimeout = std::nullopt);

private:
    std::mutex FLock;
    std::condition_variable FChanged;
    bool FSignaled = false;
};

class TWorker {
public:
    // AName goes into the line written when an exception ends the loop.
    explicit TWorker(const char *AName) : FName(AName) {}
    // Stops the worker; destroyed on its own thread, it lets the thread end by itself.
    ~TWorker();
    TWorker(const TWorker &) = delete;
    TWorker &operator=(const TWorker &) = delete;

    // Runs the loop on a new thread, once. An exception that leaves the loop is written to
    // the debugger output and handed to AOnFailure, and the worker ends.
    void Start(std::function<void()> ALoop,
               std::function<void(const QString &)> AOnFailure = nullptr);
    // What else wakes the loop when it is told to stop (shutting a socket, setting an event
    // it waits on); the worker's own wake event is always set.
    void SetOnStop(std::function<void()> AWake) { FOnStop = std::move(AWake); }

    bool Started() const { return FThread.joinable(); }
    bool Terminated() const { return FTerminated.load(); }
    bool Finished() const { return FFinished.load(); }
    bool IsCurrentThread() const { return FThread.get_id() == std::this_thread::get_id(); }
    TWakeEvent &WakeEvent() { return FWake; }

    // Sets the stop flag and wakes the loop.
    void Terminate();
    // Waits for the loop's end; does nothing on the worker's own thread.
    void WaitFor();
    // Terminate, then WaitFor.
    void Stop();

private:
    const char *FName;
    std::thread FThread;
    std::atomic<bool> FTerminated{false};
    std::atomic<bool> FFinished{false};
    TWakeEvent FWake;
    std::function<void()> FOnStop;
};
