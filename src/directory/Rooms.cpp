#include "directory/Rooms.h"

#include "core/Config.h"
#include "core/FieldLimits.h"
#include "directory/DirectoryNotices.h"
#include "directory/TeamsImpl.h"

#include <QCoreApplication>
#include <QDate>

#include <algorithm>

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

QString QuickRoomName(const QDate &ADay, const QString &AActualName)
{
    const QString day = ADay.toString(QStringLiteral("yyyy-MM-dd"));
    const QString ending = QCoreApplication::translate("TRoomManager", "创建的讨论组");
    const int room =
        std::max(0, MaxFieldLength(TTextField::TeamName) - int(day.size()) - int(ending.size()));
    return (day + AActualName.trimmed().left(room) + ending).trimmed();
}
