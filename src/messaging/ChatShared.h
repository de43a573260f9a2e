// What the parts of the chat manager share: its logging scope and the session's state.
#pragma once

#include "core/BitDocument.h"
#include "core/CurrentUser.h"
#include "core/ExceptionLogger.h"
#include "core/GlobalClient.h"
#include "core/Request.h"
#include "messaging/Database.h"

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

// A new send state of a message of the user. One the history could not write leaves the
// former state, which errs towards sending the message once more (the server drops a repeated
// id) or towards offering its resend: it is logged, and the caller goes on.
void SetSendState(TDatabaseManager &history, TSuperObjectClass kind, const QString &msgId,
                  TSendState state, const char *method);

// The person's sentences for a message that did not go, from the outcome of its request (a
// lost one may have reached the server: it says so), and for a group or room message of a
// user who is no longer one of the team's members.
QString NotSentText(const TRequestResult &AResult);
QString NoLongerMemberText();
// The same for a picture of a message that the server did not store.
QString PictureNotSentText(const TRequestResult &AResult);
// What a message waiting for the connection says: it goes by itself.
QString WaitingText();

inline void Send(TBitDocument &document)
{
    GlobalClient->SendMainCmdData(document).Background();
}

} // namespace ChatShared
