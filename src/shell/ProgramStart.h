// The program's start and end: the program-wide values and edition switches, the update
// check, the browser runtime, the device layer, the resource pack and the skins, the
// long-lived objects and the login window; after the message loop, the teardown.
#pragma once

#include "dialogwizard/ProgramPages.h"

#include <QString>

// ---- Program-wide values, written once by the start before any long-lived object exists.
// (The supported server version, the default network entry, the interface-font candidates
// and the resource pack's key live beside their readers in the engine and the toolkit.)

// The application's title and the pages of the server's web service are in ProgramPages.h.

// Edition switches: each hides or shows a whole feature.
extern bool Show_HomePage;
extern bool Show_BBS;
extern bool Show_BugReport;
extern bool Show_SoftUpdate;
extern bool Show_About;
extern bool Show_NetWork; // never set by the start: stays off
extern bool Show_RegisterLinks;
extern bool Use_BottomStartMenu;
extern bool Use_WebAccountPages;
extern bool Use_WebPasswordChange;
extern bool SMS_Enabled;

// The port of the server's web pages and of its version text.
constexpr int ProductWebPort = 6680;

// Fills the values above, the supported server version, the default network entry, the
// interface-font candidates and the resource pack's key with their defaults. The web
// addresses name the server of the first network entry (the default entry's when there is
// none).
void InitProgramValues();
// Qt's own dialogs and texts (the colour and file dialogs, standard buttons) in the
// program's language, Chinese, from Qt's translations, the program's locale and the file
// dialog's Chinese list. Without them the dialogs stay in English. Needs the application
// object.
void InstallQtTranslations();

// "http://HOST:6680" for a server host.
QString ProductWebRoot(const QString &AServerHost);

// The update check: the server's version text against this program's own. It only tells:
// nothing is downloaded, replaced or started. The server is the first network entry's host;
// any failure gives it "1.0.0.0" and sets Failed (the server could not be asked, or did not
// answer with a version). Versions compare as four numbers; a malformed text is never newer.
struct TUpdateCheck {
    QString ServerVersion;
    QString OwnVersion;
    bool Newer = false;
    bool Failed = false;
};
TUpdateCheck CheckForUpdate(int AHttpPort = ProductWebPort);

// Hands the one-to-one chat window's routines to the wizard and the wizard's to the window.
class TDialogWizard;
void RegisterChatForms(TDialogWizard &AWizard);
// Hands the shell's own windows (hints, reminders, system messages, the message-box popup)
// to the wizard and the main window.
void RegisterShellWindows(TDialogWizard &AWizard);

// The whole program: the start, the message loop and the teardown. Returns the exit
// status: 0 after a normal end, 1 when a start step failed (its message was shown).
// The loop ends only when the application is told to quit (SIGINT and SIGTERM do so).
int RunProgram(int &argc, char **argv);
