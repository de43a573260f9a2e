// Waiting in a test: the event loop runs (the pages, the windows and the session's hand-overs)
// until the condition holds or the time runs out. Every test waits through this one routine.
//
// The loop sleeps only while no event is due. The browser engine runs its own steps as events
// on this thread, one after another: a pause after each pass of the loop (as QTest::qWaitFor
// and QTest::qWait make) lies between every two of its steps, which made a page take seconds
// to load in a test and, on a busy machine, longer than any wait.
#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QEventLoop>
#include <QTimer>

#include <chrono>
#include <functional>

// True once the condition holds; false when it still does not after the time given. The
// condition is looked at after every pass of the loop, and at least every few milliseconds
// for what changes without an event (a file, another process). The default leaves room for a
// busy machine.
inline bool Until(const std::function<bool()> &ACondition,
                  std::chrono::milliseconds ATimeout = std::chrono::seconds(30))
{
    // A condition that already holds runs nothing: the events it would run might undo it.
    if (ACondition())
        return true;
    const QDeadlineTimer deadline(ATimeout);
    QTimer look;
    look.start(5);
    for (;;) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        // What was closed and left for deletion goes, as it would in the program's own loop.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (ACondition())
            return true;
        if (deadline.hasExpired())
            return false;
    }
}

// Runs the event loop for the time given, for checks that something does not happen.
inline void RunEventsFor(std::chrono::milliseconds ATime)
{
    (void)Until([] { return false; }, ATime);
}
