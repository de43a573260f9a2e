// The texts of a sign-in: its stages and why it failed, as the login window, the main window
// and the program without windows tell them.
#pragma once

#include <QString>

// The text shown for a stage of the sign-in (0 to 3); empty for other numbers.
QString LoginStageText(int AStage);
// The reason shown for a refused sign-in, by the reply's error code: the refusal table's
// sentence for "Users.Login" (core/RefusalTexts.h).
QString LoginErrorText(int ACode);
// Whether the server's refusal holds whatever is tried again with the same account and
// password (a wrong password, a frozen account, a version it does not take), as a full
// server, a time-out or a stale token does not.
bool LoginRefusalIsFinal(int ACode);
// The reason shown when the server cannot be reached.
QString ConnectErrorText();
