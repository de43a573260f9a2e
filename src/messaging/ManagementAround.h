// The history page around a message, for the message-management window: it passes its own page
// size with each request (the chat windows' page size on the managers stays theirs) and the
// answer names the conversation the request was for.
#pragma once

#include <QString>

// AKind 1: the one-to-one conversation with user AId; 2: group AId; 3: room AId. Fires
// "Client:OnGetMessageManagementAround" with the page of APageSize stored messages of that
// kind that holds the message (0 when it is not stored).
void GetMessageManagementAround(int AKind, qint32 AId, const QString &AMsgId, int APageSize);
