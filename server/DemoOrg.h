// Organisations for a new state file: the demo organisation described in
// server/demo/organisation.json (compiled in), and generated ones of any size for
// benchmarks, with deterministic names.
#pragma once

#include "OrgStore.h"

#include <QByteArray>

namespace tolvaserver {

// Adds the organisation described by the JSON text; raises ESqlError or
// std::runtime_error with the reason when it is malformed.
void LoadDemoOrganisation(OrgStore &store, const QByteArray &json);
// The compiled-in demo organisation.
QByteArray DemoOrganisationJson();

// Adds `departments` departments in a tree and `users` users spread over them (login names
// "user000001" on, the demo password), each with the fixed contact groups, a few contacts
// from the same department, and one group per department.
void GenerateOrganisation(OrgStore &store, int users, int departments);

} // namespace tolvaserver
