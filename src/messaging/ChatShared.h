// What the parts of the chat manager share: its logging scope and the session's state.
#pragma once

#include "core/BitDocument.h"
#include "core/CurrentUser.h"
#include "core/ExceptionLogger.h"
#include "core/GlobalClient.h"

class TDatabaseManager;

namespace ChatShared {

inline const TLogScope ChatLog{"Client.Chat", "TChatManager"};

inline bool SignedIn()
{
    return GlobalClient && GlobalClient->Logined();
}

inline qint32 CurrentUserId()
{
    return GlobalClient ? GlobalClient->CurrentUser()->UserId() : 0;
}

inline TDatabaseManager *Db()
{
    return GlobalClient->DatabaseManager();
}

inline void Send(const TBitDocument &document)
{
    GlobalClient->SendMainCmdData(document);
}

} // namespace ChatShared
