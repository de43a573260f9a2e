// Signs a session in to the test server as one of the demo accounts.
#pragma once

#include <QString>

class TGlobalClient;

// Signs in with the demo password, fetching the user's data, and waits (serving the UI
// thread) for the sign-in to succeed. The session must already point at the server.
bool SignInAs(TGlobalClient &AClient, const QString &ALoginName);
// Conversations open in windows of their own instead of the combined window (the chat
// option's default): for tests of one conversation window at a time.
void KeepConversationWindowsApart(TGlobalClient &AClient);
