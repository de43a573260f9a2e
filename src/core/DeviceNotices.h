// The notices that the signed-in account signed in or out on a mobile device, fired after
// the main window has shown its note and updated the own contact entry; the own-device
// conversation follows them.
#pragma once

#include "core/Notice.h"

namespace Notices {

inline constexpr TNotice<> DeviceLogin{"Client:DeviceLogin"};
inline constexpr TNotice<> DeviceLogout{"Client:DeviceLogout"};

} // namespace Notices
