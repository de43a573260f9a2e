// What the person is told when a team change does not leave for the server:
// every window and menu action that asks for one passes the manager's answer here, so that
// nothing closes or goes on as if it had been done.
#pragma once

#include "directory/Teams.h"

#include <QString>

// The sentence for a team request that did not leave; empty for one that was sent.
QString TeamRequestNote(const TTeamKind &AKind, TTeamRequest AResult);
// True when the request was sent; otherwise tells the person why and returns false.
bool TellTeamRequest(const TTeamKind &AKind, TTeamRequest AResult);
