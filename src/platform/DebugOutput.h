// Stand-in for the debugger output channel: lines go to standard error, or to a sink that
// a test installs to read them.
#pragma once

#include <QString>
#include <functional>

using DebugOutputSink = std::function<void(const QString &line)>;

// Writes one line to the debugger output. Never throws.
void OutputDebugString(const QString &line);

// Replaces the destination of OutputDebugString (an empty sink restores standard error).
// Returns the previous sink.
DebugOutputSink SetDebugOutputSink(DebugOutputSink sink);
