// The notices of remote-desktop sessions, to the windows. Each carries the peer's user id
// first.
#pragma once

#include "core/Notice.h"
#include "peer/PeerEnd.h"

namespace Notices {

// A peer asks for assistance: this side is to view and control the peer's screen.
inline constexpr TNotice<qint32, int> OnRemoteDesktopRequest{"Client:OnRemoteDesktopRequest"};
// The peer answered this side's request: 1 accepted, 0 refused.
inline constexpr TNotice<qint32, int> OnRemoteDesktopAccept{"Client:OnRemoteDesktopAccept"};
// After an acceptance, once the connection step has started.
inline constexpr TNotice<qint32, int> OnRemoteDesktopConnect{"Client:OnRemoteDesktopConnect"};
// The session ended from the other side, and why: the peer ended it, signed out, or went
// silent for too long. Fired before the session is removed.
inline constexpr TNotice<qint32, TPeerEnd> OnRemoteDesktopCancel{"Client:OnRemoteDesktopCancel"};
// The screen flows: the viewer on the start request, the sharer on its acknowledgement.
inline constexpr TNotice<qint32, int> OnRemoteDesktopStart{"Client:OnRemoteDesktopStart"};

} // namespace Notices
