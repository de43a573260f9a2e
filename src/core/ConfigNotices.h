// The notices of the user's settings: the options were saved by the options dialog (the
// main window and the other users of an option apply them now), and a new audio or video
// device was chosen.
#pragma once

#include "core/Notice.h"

namespace Notices {

inline constexpr TNotice<> OnConfigChanged{"Client:OnConfigChanged"};
inline constexpr TNotice<> OnDeviceChanged{"DeviceForm:OnDeviceChanged"};

} // namespace Notices
