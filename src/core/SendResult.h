// What became of a message the person sent. Every operation that sends or keeps a message
// answers with a TSendResult that its caller cannot ignore, so that a window never shows as
// sent what did not leave; every later change of the message's state (sent, waiting for the
// connection, not sent) reaches the window of its conversation as an outcome.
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
    Waiting, // kept, and goes by itself once signed in again (typed while signed out)
    Refused, // not sent (too long, black-listed, a part that could not be kept); a kind
             // with a history keeps it there as not sent, with its resend link
    NotKept, // not sent, and the history could not keep it either (a full disk): only the
             // window that sent it still holds the text
};

// Where a message the person sent stands; its bubble shows it at a glance.
enum class TMessageState {
    Sending, // on its way: its pictures going up, or its text waiting for the server's answer
    Waiting, // the connection is gone: it goes by itself at the next sign-in, exactly once
    Sent,    // the server holds all of it, pictures and files included
    NotSent, // it never will by itself: the reason, and one resend link
};

// The conversations a message the person sends belongs to. Chat is one-to-one, the own
// devices included (the user's own id).
enum class TSendKind { Chat, Group, Room, SMS, WebVisitor };

// A message whose state changed: told once per change, to whatever shows its conversation.
// Alive only while its notice runs.
struct TSendOutcome {
    TSendKind Kind = TSendKind::Group;
    // The peer, group, room or visitor; for an SMS the address-list entry (0 for a user or a
    // typed number).
    qint32 Id = 0;
    QString MsgId;
    TMessageState State = TMessageState::NotSent;
    // An SMS the server took and the SMS log could not keep (Reason says so).
    bool Taken = false;
    // The person's sentence for a message not sent, or waiting: what became of it.
    QString Reason;
    // The message as it was sent, for a window that shows it as not sent without having
    // shown it (empty where the history keeps it).
    QString Content;
    QString FontString;
    // Set by a window that shows the message: the person hears of it there, and the
    // program's own report (a toast for conversations no window shows) is left out.
    mutable bool Shown = false;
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
