// The notices of messaging: one-to-one conversations, the message box and its blinking.
// The conversation notices of groups and rooms are those of their team kind
// (directory/DirectoryNotices.h).
#pragma once

#include "core/Notice.h"

#include <QString>

struct TStoredMessage;
struct TSMSMessage;

namespace Notices {

// Whether the conversation window of a peer is open (keyed by the peer's id), and new
// messages for it.
inline constexpr TKeyedNotice<> OnQueryChatForm{"Client:OnQueryChatForm_"};
inline constexpr TKeyedNotice<> OnDeliverChatMsg{"Client:OnDeliverChatMsg_"};
// The same for the window of the user's own devices.
inline constexpr TNotice<> OnQueryDeviceForm{"Client:OnQueryDeviceForm"};
inline constexpr TNotice<> OnDeliverDeviceMsg{"Client:OnDeliverDeviceMsg"};
// A sent message that got no receipt in time; it lives only while the notice runs.
inline constexpr TNotice<TStoredMessage *> OnLossMessage{"Client:OnLossMessage"};
// A received message could not be written to the history (a full disk): it was not
// confirmed, so the server keeps it, and it is fetched again once writing works. Fired once
// until a message is stored again.
inline constexpr TNotice<> OnMessageStoreFailed{"Client:OnMessageStoreFailed"};
// The history page that holds a message, and the message id (alive while it runs).
inline constexpr TNotice<int, const QString *> OnGetMessageAround{"Client:OnGetMessageAround"};
// By sender id.
inline constexpr TNotice<qint32> OnReceivedShakeWindow{"Client:OnReceivedShakeWindow"};
// The sender and whether the sender is typing (1) or stopped (0).
inline constexpr TNotice<qint32, int> OnReceivedWritingStatus{"Client:OnReceivedWritingStatus"};
// By address-list entry.
inline constexpr TNotice<qint32> OnOpenSMSChatForm{"Client:OnOpenSMSChatForm"};
// The SMS lives only while the notice runs.
inline constexpr TNotice<TSMSMessage *> OnReceivedSMS{"Client:OnReceivedSMS"};

// The message box.
inline constexpr TNotice<> OnMsgBoxBeforeChange{"Client:OnMsgBoxBeforeChange"};
inline constexpr TNotice<> OnMsgBoxAfterChange{"Client:OnMsgBoxAfterChange"};
// Blinking of a contact's face, by user id; the group and room blinking belong to their
// team kind.
inline constexpr TNotice<qint32> OnStartBlinkUserFace{"Client:OnStartBlinkUserFace"};
inline constexpr TNotice<qint32> OnStopBlinkUserFace{"Client:OnStopBlinkUserFace"};
inline constexpr TNotice<> OnStopAllBlink{"Client:OnStopAllBlink"};

} // namespace Notices
