// Qt's own dialogs (the file and colour dialogs the program opens) in the look of the current
// theme: the dark style's colours while the windows are dark, so that no light window with
// light fields opens over them, and a file list whose size, type and date columns are as wide
// as what they show.
#pragma once

class QDialog;
class QPalette;

// The colours Qt's own widgets take under the current theme: the dark style's surfaces and
// texts on a dark theme, the application's own palette otherwise.
QPalette QtDialogPalette();
// Gives the dialog those colours and, for a file dialog, columns that show their whole texts.
void DressQtDialog(QDialog &ADialog);
// From now on every Qt file and colour dialog of the application is dressed each time it
// shows. Needs the application object; a second call adds nothing.
void FollowThemeInQtDialogs();
