// What the person is told when a team or address-list change does not go through: every
// window that asks for one passes the outcome here, so that nothing closes or goes on as if it
// had been done.
#pragma once

#include <QString>

class QWidget;

// Tells a request's failure in a message box over the window that asked, once the handling of
// the answer that brought it is over (its sender never waits for the person).
void TellRequestFailure(QWidget *AWindow, const QString &AReason);

// True when the address-list request was sent; otherwise tells the person that it was not
// (nothing leaves while signed out) and returns false.
bool TellAddrLstRequest(bool ASent);
// The sentence for an address-list change the server refused with the code.
QString AddrLstRefusalNote(int ACode);
