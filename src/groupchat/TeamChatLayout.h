// The group and room windows' tables: their three right pages and their header and tool bar,
// with the SMS button placed only while the program's SMS switch is on. The columns follow
// the conversation windows' shared scheme (ChatLayout).
#pragma once

#include "chatwindows/ChatLayout.h"

#include <span>
#include <vector>

namespace TeamLayout {

// Members (200), shared files (480) and chat logs (480).
std::span<const ChatLayout::TRightPage> RightPages(bool ARoom);
// The header and tool bar; ASMS places the SMS button before the exit button.
std::vector<ChatLayout::TFixedControl> FixedControls(bool ARoom, bool ASMS);
// The program's SMS switch, as the program start set it.
bool SMSEnabled();
// The message-record button's width at the tool bar's right end.
constexpr int ChatLogsWidth = 90;

} // namespace TeamLayout
