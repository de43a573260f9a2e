// The notices of voice and video calls, to the windows. Each carries the peer's user id
// first.
#pragma once

#include "core/Notice.h"
#include "peer/PeerEnd.h"

namespace Notices {

// An invitation arrived; 1 for a voice-only call, else 0.
inline constexpr TNotice<qint32, int> OnAVChatRequest{"Client:OnAVChatRequest"};
// The peer answered: 1 accepted, 0 refused.
inline constexpr TNotice<qint32, int> OnAVChatAccept{"Client:OnAVChatAccept"};
// After an acceptance, once the connection step has started.
inline constexpr TNotice<qint32, int> OnAVChatConnect{"Client:OnAVChatConnect"};
// The call ended from the other side, and why: the peer cancelled it, signed out, or went
// silent for too long. Fired before the call is removed.
inline constexpr TNotice<qint32, TPeerEnd> OnAVChatCancel{"Client:OnAVChatCancel"};
// The devices are being opened.
inline constexpr TNotice<qint32, int> OnAVChatOpenDevice{"Client:OnAVChatOpenDevice"};
// The peer is ready to receive and sending has started.
inline constexpr TNotice<qint32, int> OnAVChatStart{"Client:OnAVChatStart"};

} // namespace Notices
