// The steady clock that the waits tests must be able to run out are measured on: the
// system's steady clock plus whatever a test skipped. A test sets such a limit far beyond any
// pause of a busy machine and skips the clock past it when it chooses, instead of waiting.
#pragma once

#include <chrono>

namespace SteadyClock {

std::chrono::steady_clock::time_point Now();
// Moves the clock of the whole process on; only tests do.
void Skip(std::chrono::steady_clock::duration ATime);

} // namespace SteadyClock
