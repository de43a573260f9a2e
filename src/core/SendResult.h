// What became of a message the person sent. Every operation that sends or keeps a message
// answers with a TSendResult that its caller cannot ignore, so that a window never shows as
// sent what did not leave; what the server refuses after the message left, or never confirms
// because the connection ended first, reaches the window of its conversation as an outcome.
#pragma once

#include "core/Notice.h"

#include <QString>

#include <algorithm>
#include <optional>
#include <vector>

// The formatter takes the attribute for the start of a braced initialiser.
// clang-format off
enum class [[nodiscard]] TSendResult {
    // clang-format on
    Sent,    // on its way to the server, and kept wherever its kind keeps what was sent
    Refused, // not sent (signed out, too long, black-listed); a kind with a history keeps it
             // there as unsent, with its resend link
    NotKept, // not sent, and the history could not keep it either (a full disk): only the
             // window that sent it still holds the text
};

// The conversations whose messages learn their fate only after they left.
enum class TSendKind { Group, Room, SMS, WebVisitor };

// How a message ended that did not end as sent and kept: the server refused it, the
// connection ended before the server confirmed it, or the server took it and the history
// could not keep it (Taken). Alive only while its notice runs.
struct TSendOutcome {
    TSendKind Kind = TSendKind::Group;
    // The group, room or visitor; for an SMS the address-list entry (0 for a user or a typed
    // number).
    qint32 Id = 0;
    QString MsgId;
    bool Taken = false;
    // The person's sentence: what became of it.
    QString Reason;
    // The message as it was sent, for a window that shows it as not sent without having
    // shown it (empty where the history keeps it).
    QString Content;
    QString FontString;
};

namespace Notices {
inline constexpr TNotice<const TSendOutcome *> OnSendOutcome{"Client:OnSendOutcome"};
} // namespace Notices

// The waiting message (one with a MsgId) that a server's answer settles, taken out of
// APending: the one its "msgid" names, or, from a server that does not name it, the oldest,
// since a server answers one connection's requests in their order. Nothing when none waits.
template <typename Item, typename Document>
std::optional<Item> TakeAnswered(std::vector<Item> &APending, const Document &AAnswer)
{
    auto found = APending.begin();
    if (AAnswer.FindNode(u"msgid")) {
        const QString msgId = AAnswer.GetString(u"msgid");
        found = std::find_if(APending.begin(), APending.end(),
                             [&](const Item &AItem) { return AItem.MsgId == msgId; });
    }
    if (found == APending.end())
        return std::nullopt;
    Item item = std::move(*found);
    APending.erase(found);
    return item;
}
