// A member or team request that the server refused: the team the answer names (0 when it
// names none) and the error code. The windows of the team tell the user.
#pragma once

#include "core/Notice.h"

namespace Notices {

inline constexpr TNotice<qint32, int> GroupRequestRefused{"Client:OnGroupRequestRefused"};
inline constexpr TNotice<qint32, int> RoomRequestRefused{"Client:OnRoomRequestRefused"};

} // namespace Notices
