// Waiting in a window test: the event loop runs (the pages, the windows and the session's
// hand-overs) until the condition holds or the time runs out.
#pragma once

#include <QTest>

#include <chrono>
#include <functional>

// True once the condition holds; false when it still does not after the time given. The
// default leaves room for a busy machine.
inline bool Until(const std::function<bool()> &ACondition,
                  std::chrono::milliseconds ATimeout = std::chrono::seconds(30))
{
    return QTest::qWaitFor(ACondition, int(ATimeout.count()));
}
