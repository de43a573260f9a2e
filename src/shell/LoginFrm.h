// The sign-in window: at most one exists; it is created again after every sign-out.
#pragma once

#include <QString>

// Creates the window if there is none, sets its bounds when all four numbers are above 0,
// restores, shows and raises it. ACanAutoLogin lets the first remembered account sign in
// by itself.
void OpenLoginForm(int ALeft, int ATop, int AWidth, int AHeight, bool ACanAutoLogin);
// Hides and frees the window if one exists.
void CloseLoginForm();
// The program start takes the "pwd" switch's value out of the argument memory before the
// application object copies the arguments, and hands it here; the window reads the other
// switches ("user", "chat") from the application's arguments.
void SetCommandLinePassword(const QString &APassword);
