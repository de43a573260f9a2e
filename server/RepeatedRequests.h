// What a person asked, recognised when it comes again: a client that lost the answer of a
// request (its connection ended, or no answer came in time) and asks again unchanged sends it
// with the same "requestkey". The repeat gets the first one's answer and changes nothing, so
// that a join request, an answer to one or a new entry is taken once.
#pragma once

#include "core/BitDocument.h"

#include <QString>

#include <memory>

namespace tolvaserver {

namespace RepeatedRequests {

// The answer kept for the user's request of that name and key, or null.
std::shared_ptr<const TBitDocument> Find(qint32 userId, const QString &name, const QString &key);
// Keeps the answer of a request done (a refused one changed nothing: asked again, it is
// handled again). The oldest go first: only a few thousand are kept, for an hour at most.
void Keep(qint32 userId, const QString &name, const QString &key,
          std::shared_ptr<const TBitDocument> answer);

} // namespace RepeatedRequests

} // namespace tolvaserver
