#include "listviews/ZVS_Rooms.h"

#include "directory/DirectoryNotices.h"

#include <QCoreApplication>

TZVS_Rooms *gZVS_Rooms = nullptr;

namespace {

const TTeamListKind RoomListKind{true,
                                 "ZVS_Rooms",
                                 "TZVS_Rooms",
                                 QT_TRANSLATE_NOOP("TZVS_TeamList", "我的讨论组"),
                                 "RoomImages\\room_large.png",
                                 "RoomImages\\room_small.png",
                                 QT_TRANSLATE_NOOP("TZVS_TeamList", "%1条未读消息"),
                                 true,
                                 false,
                                 false,
                                 Notices::Room};

} // namespace

TZVS_Rooms::TZVS_Rooms(QObject *AOwner) : TZVS_TeamList<TRoomTraits>(AOwner, RoomListKind) {}

TZVS_Rooms::~TZVS_Rooms()
{
    if (gZVS_Rooms == this)
        gZVS_Rooms = nullptr;
}

void InitZVS_Rooms(TRyZonePage *APage)
{
    InitListSource(gZVS_Rooms, APage);
}
