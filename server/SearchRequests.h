// What the sign-in reply takes from the join requests: the requests and answers that came
// while the user was not signed in; and how much of a profile another user may see.
#pragma once

#include "OrgStore.h"

#include <QtGlobal>

class TBitNode;

namespace tolvaserver {

// The six join sections of the sign-in reply ("joinrequests" to "joinroomresponses"), with
// what waits for the user; from then on it counts as delivered.
void AddUndeliveredJoinMessages(TBitNode *root, qint32 userId);

// The user's profile as the viewer may see it. Identity-card and car numbers, the address
// and the birthday go only to the user himself and to those he holds as friends; telephone,
// mobile, fax, e-mail and messenger numbers also to his colleagues (members of the organisation or
// of one of its departments). Everyone else gets these fields empty (the birthday as 0).
UserRecord ProfileSeenBy(const UserRecord &user, qint32 viewerId);

} // namespace tolvaserver
