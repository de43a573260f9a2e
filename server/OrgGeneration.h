// How far the organisation has changed: a number that grows with every row of the users or
// departments the store writes (and with every opening of a state file). What is built from
// them, such as the sign-in reply's organisation sections, is stale once it has moved.
#pragma once

#include <QtGlobal>

namespace tolvaserver {

quint64 OrgGeneration();

} // namespace tolvaserver
