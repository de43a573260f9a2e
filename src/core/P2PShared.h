// What the two parts of the peer-to-peer base (the client in P2PBase.cpp, the channels in
// P2PChannels.cpp) share: the unit's logging scope.
#pragma once

#include "core/ExceptionLogger.h"

namespace P2PShared {

// The unit's threads and handlers name their class with the method.
inline const TLogScope P2PLog{"Client.P2PBase", ""};

} // namespace P2PShared
