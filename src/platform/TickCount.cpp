/*
 * Cuts the steady clock's millisecond count to its low 32 bits, which start over after about 49.7
 * days.
 */
#include "platform/TickCount.h"

#include <chrono>

quint32 GetTickCount()
{
    using namespace std::chrono;
    return quint32(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}
