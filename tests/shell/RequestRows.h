// The rows of the request-outcome table: for each request a person asks for, how the person
// asks (the window opened and filled in, the click or key that sends) and where its failure is
// told. Each area's rows live in a file of their own (RequestRows_<Area>.cpp) and register
// themselves; tst_RequestOutcomes runs every row refused, not sent and lost.
#pragma once

#include "common/TestServer.h"

#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <memory>
#include <vector>

class TGlobalClient;
class TDialogWizard;
class QWidget;
class TZone;

// What a row works with: the signed-in program (test01, with its main window), the stand-in
// server (demo organisation, test hooks) and a place for what the row opened and typed.
struct TRequestScene {
    TestServer &Server;
    TGlobalClient &Client;
    TDialogWizard &Wizard;
    QWidget &MainWindow;
    // The window the row opened (Open), which its failure is told over.
    QWidget *Window = nullptr;
    // What the row typed, which the window must still show after a failure.
    QString Typed;
};

// Where the person learns of a failure.
enum class TRequestTold {
    Box,   // a message box over the window that asked, which stays open
    Toast, // the toast of failed requests: asked from a list, a menu or a toast
    Own,   // the row says itself (Told): a conversation's notice, a row's state, or the
           // boxes it watches itself (the runner then watches none)
};

struct TRequestRow {
    // The request the row asks for, and those the same asking sends besides (the steps of an
    // upload), which the row answers for in the inventory.
    QString Name;
    QStringList AlsoCovers;
    TRequestTold Where = TRequestTold::Box;
    // Opens the window and fills it in (may be empty: a menu needs nothing first).
    std::function<void(TRequestScene &)> Open;
    // Asks as the person does: the click or key.
    std::function<void(TRequestScene &)> Ask;
    // For Own rows: the text the person sees of the failure, empty while there is none.
    std::function<QString(TRequestScene &)> Told;
    // Whether what was typed is still there (Box rows; empty: nothing is typed).
    std::function<bool(TRequestScene &)> Kept;
    // Closes what Open opened.
    std::function<void(TRequestScene &)> Close;
    // Makes the server refuse the next such request (default: its "Test.FailRequests" hook,
    // for requests of the main connection), and the reason expected then (default: the
    // refusal's sentence for -2).
    std::function<bool(TRequestScene &)> Refuse;
    QString RefusedReason;
    // The sentence told when asked while signed out, for a window that checks first and says so
    // in its own words (default: the layer's "not signed in" sentence).
    QString NotSentReason;
    // The sentence told when the server is frozen after it was asked, for a road that words it
    // itself (a transfer on its own connection; default: the layer's "no answer" sentence).
    QString LostReason;
    // What holds still while the answer waits (the window that asked, or the box a change
    // was typed in), so that nothing typed meanwhile is lost or taken as saved; returning
    // nullptr: nothing does (a window that goes on, such as a conversation). Box rows hold
    // their window unless they say.
    std::function<QWidget *(TRequestScene &)> Held;
    // Signed out, the road signs in with what was asked instead of sending it (a status chosen
    // while signed out): it has no "not sent" case.
    bool SignsInWhenSignedOut = false;
};

// The window the row opened, for rows whose window holds still while the answer waits.
inline QWidget *HeldWindow(TRequestScene &AScene)
{
    return AScene.Window;
}

// Registers an area's rows while static objects are built.
struct TRequestRowsRegistration {
    explicit TRequestRowsRegistration(std::vector<TRequestRow> ARows);
};

const std::vector<TRequestRow> &RequestRows();

// A right-click on the zone, as the person makes it, with the menu it pops closed again: the
// menu's commands then act on the zone (run through the data module, as the menu item would).
void RightClick(TZone *AZone);

// Takes the message boxes as they show. A window tells a failure in a box whose own modal loop
// runs inside the event that delivered the answer, so the box is looked for by a timer, which
// that loop runs too, not only between the steps of a wait. (A row that says itself makes its
// own watch, when its road tells some failures in a box.)
class TBoxWatch {
public:
    TBoxWatch();
    QString Texts() const { return FTexts.join(u'\n'); }

private:
    QTimer FTimer;
    QStringList FTexts;
};

// The script of the toast of failed requests, when one shows.
QString ToastText();
