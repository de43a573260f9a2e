/*
 * Sends each debug line to the installed sink or else to standard error, with the one process-wide
 * sink guarded by a mutex.
 */
#include "platform/DebugOutput.h"

#include <cstdio>
#include <mutex>

namespace {
std::mutex sinkMutex;
DebugOutputSink currentSink;
} // namespace

void OutputDebugString(const QString &line)
{
    try {
        DebugOutputSink sink;
        {
            // Only the copy is made under the lock, so a sink may call SetDebugOutputSink without
            // deadlocking.
            std::lock_guard guard(sinkMutex);
            sink = currentSink;
        }
        if (sink) {
            sink(line);
            return;
        }
        const QByteArray utf8 = line.toUtf8();
        std::fprintf(stderr, "%s\n", utf8.constData());
    } catch (...) {
        // Debug output must never take the caller down.
    }
}

DebugOutputSink SetDebugOutputSink(DebugOutputSink sink)
{
    std::lock_guard guard(sinkMutex);
    DebugOutputSink previous = std::move(currentSink);
    currentSink = std::move(sink);
    return previous;
}
