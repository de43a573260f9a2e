// The notices the conversation windows fire for themselves: an older history page, loaded
// while the page showed its loading picture, handed to the window of that peer; and the chat
// font changed in one window, which every other window takes.
#pragma once

#include "core/Notice.h"

#include <QList>
#include <QObject>

struct TDB_Message;

namespace Notices {

// Keyed by the peer's id; the list lives while the notice runs.
inline constexpr TKeyedNotice<QList<TDB_Message> *> OnLoadMoreChatRecord{
    "Client:OnLoadMoreChatRecord_"};

// The window that made the change; it lives while the notice runs.
inline constexpr TNotice<QObject *> OnChatFontChanged{"ChatForm:OnChatFontChanged"};

} // namespace Notices
