// The notices the conversation windows fire for themselves: an older history page, loaded
// while the page showed its loading picture, handed to the window of that peer.
#pragma once

#include "core/Notice.h"

#include <QList>

struct TDB_Message;

namespace Notices {

// Keyed by the peer's id; the list lives while the notice runs.
inline constexpr TKeyedNotice<QList<TDB_Message> *> OnLoadMoreChatRecord{
    "Client:OnLoadMoreChatRecord_"};

} // namespace Notices
