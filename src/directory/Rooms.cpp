#include "directory/Rooms.h"

#include "directory/DirectoryNotices.h"
#include "directory/TeamsImpl.h"

const TTeamNames &TRoomTraits::Names()
{
    static const TTeamNames names{
        QStringLiteral("Room"),          QStringLiteral("Rooms"),
        QStringLiteral("roomid"),        QStringLiteral("roomname"),
        QStringLiteral("room_"),         QStringLiteral("rooms"),
        QStringLiteral("roommembers"),   QStringLiteral("Client.Rooms"),
        QStringLiteral("TRoomManager"),  QStringLiteral("TRoom"),
        3,                               &TDatabaseManager::getRoomMessageAroundByMsgid,
        Notices::Room,
    };
    return names;
}

template class TTeamT<TRoomTraits>;
template class TTeamManagerT<TRoomTraits>;
