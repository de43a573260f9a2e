// What other requests do to groups and rooms through the team code, so that every signed-in
// member's copy follows as it does for the team requests themselves.
#pragma once

#include "OrgStore.h"

namespace tolvaserver {

class Server;

// Makes the user a member (when he is not one yet) and pushes the addition: the new member
// first learns of the team, then the other members of him.
void AddTeamMemberAndPush(Server &server, TeamKind kind, qint32 teamId, qint32 userId);

} // namespace tolvaserver
