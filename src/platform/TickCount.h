// The system's millisecond tick: a monotonic counter that wraps at 2 to the 32nd.
#pragma once

#include <QtGlobal>

quint32 GetTickCount();
