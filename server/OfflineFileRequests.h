// Offline files kept for users who were away (OfflineFileRequests.cpp).
#pragma once

#include <QString>

namespace tolvaserver {

// The receiver turned the waiting offline file down: it is dropped. False when the sid is
// no offline file waiting for him.
bool RefuseOfflineFile(const QString &sid, qint32 receiver);

} // namespace tolvaserver
