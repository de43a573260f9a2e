// The ids clients give what they send through the server to the outside (an SMS, a reply to
// a web visitor). A client that never learnt whether its request went sends it again under
// the same id: one the server took before is answered as taken again and never sent twice.
#pragma once

#include <QString>

class SqlConnection;

namespace tolvaserver::TakenIds {

// Whether the user's request of that kind ("sms", "visitor") under AMsgId was taken before.
// An empty id is never taken: a client that names nothing is answered as before.
bool Taken(SqlConnection &ADatabase, qint32 AUserId, const char *AKind, const QString &AMsgId);
// Keeps the id as taken, inside the caller's transaction with what it took.
void Take(SqlConnection &ADatabase, qint32 AUserId, const char *AKind, const QString &AMsgId);

} // namespace tolvaserver::TakenIds
