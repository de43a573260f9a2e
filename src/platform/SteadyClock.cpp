/*
 * Adds one shared atomic offset to the system's steady clock; repeated skips accumulate, and each
 * reading of the clock includes their sum.
 */
#include "platform/SteadyClock.h"

#include <atomic>

namespace {

std::atomic<std::chrono::steady_clock::rep> skipped{0};

} // namespace

namespace SteadyClock {

std::chrono::steady_clock::time_point Now()
{
    return std::chrono::steady_clock::now() + std::chrono::steady_clock::duration(skipped.load());
}

void Skip(std::chrono::steady_clock::duration ATime)
{
    skipped += ATime.count();
}

} // namespace SteadyClock
