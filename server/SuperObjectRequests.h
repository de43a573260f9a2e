// The pictures and voice clips of messages as the server keeps them (one-to-one, group and
// room), uploaded and downloaded over sub-command connections and announced to those who may
// fetch them.
#pragma once

#include "Server.h"

#include <QString>

namespace tolvaserver {

// The kinds, numbered as the clients number them.
enum class SuperObjectKind { Chat = 0, Group = 1, Room = 2 };

// Announces the objects of one handed-out message on the connection: "id" is the receiver of
// a one-to-one message, else the group or room.
void AnnounceSuperObjects(ServerConnection &connection, SuperObjectKind kind, qint32 id,
                          qint32 senderId, const QString &msgId);

} // namespace tolvaserver
