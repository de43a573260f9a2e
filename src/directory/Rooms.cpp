#include "directory/Rooms.h"

#include "core/Config.h"
#include "directory/DirectoryNotices.h"
#include "directory/TeamsImpl.h"

const TTeamKind &TTeamKind::Room()
{
    static const TTeamKind kind{
        QStringLiteral("Room"),
        QStringLiteral("Rooms"),
        QStringLiteral("roomid"),
        QStringLiteral("roomname"),
        QStringLiteral("room_"),
        QStringLiteral("rooms"),
        QStringLiteral("roommembers"),
        3,
        socRoomChat,
        2,
        Notices::Room,
        {"Client.Rooms", "TRoomManager", "TNotifyFromServer"},
        {"Client.Rooms", "TRoom"},
        &TDirectoryStore::getRoomMessageAroundByMsgid,
        &TDirectoryStore::AddRoomMessage,
        &TDirectoryStore::VerificationRoomMessage,
        &TDirectoryStore::GetLastRoomMsgSid,
        &TSoundOptions::PlaySound_RoomMessage,
    };
    return kind;
}

const TTeamKind &TRoomTraits::Kind()
{
    return TTeamKind::Room();
}

template class TTeamT<TRoomTraits>;
template class TTeamManagerT<TRoomTraits>;
