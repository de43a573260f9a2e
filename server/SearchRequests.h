// What the sign-in reply takes from the join requests: the requests and answers that came
// while the user was not signed in.
#pragma once

#include <QtGlobal>

class TBitNode;

namespace tolvaserver {

// The six join sections of the sign-in reply ("joinrequests" to "joinroomresponses"), with
// what waits for the user; from then on it counts as delivered.
void AddUndeliveredJoinMessages(TBitNode *root, qint32 userId);

} // namespace tolvaserver
