// SIGINT and SIGTERM (Ctrl-C, the end of the desktop session) handed to the event loop, with a
// backstop: a process whose UI thread does not come back to its loop and end in time (stuck
// in long work) is ended anyway by the signal it was sent, since the session must end when
// asked.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

class QSocketNotifier;

class TQuitSignals {
public:
    // Installs the handlers: AOnQuit runs on the thread that made the object (it must run an
    // event loop) at each signal; AGrace after the first one the process ends by that signal
    // unless it has destroyed this object first.
    explicit TQuitSignals(std::function<void()> AOnQuit,
                          std::chrono::milliseconds AGrace = std::chrono::seconds(20));
    // Puts the default handlers back and stops the backstop.
    ~TQuitSignals();
    TQuitSignals(const TQuitSignals &) = delete;
    TQuitSignals &operator=(const TQuitSignals &) = delete;

    bool Installed() const { return FInstalled; }

private:
    void Watch(std::chrono::milliseconds AGrace);

    std::function<void()> FOnQuit;
    std::unique_ptr<QSocketNotifier> FNotifier;
    std::thread FBackstop;
    bool FInstalled = false;
};
