// The names and operations in which groups and rooms differ, so that one test story runs
// for both: typed tests take GroupKind and RoomKind.
#pragma once

#include "common/NoticeRecorder.h"
#include "common/TeamRequestOutcome.h"
#include "core/BindingEvents.h"
#include "core/GlobalClient.h"
#include "directory/DirectoryNotices.h"
#include "directory/Groups.h"
#include "directory/Rooms.h"
#include "messaging/Database.h"

#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <vector>

// Readable failures.
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace TeamKinds {

constexpr qint32 Me = 10001;

struct GroupKind {
    using Manager = TGroupManager;
    using Team = TGroup;
    static constexpr const char *Word = "Group";
    static constexpr const char *Area = "Groups";
    static constexpr quint8 RecentType = 2;
    static constexpr const TTeamNotices &TeamNotices = ::Notices::Group;
    static Manager *Of(TGlobalClient &c) { return c.GroupManager(); }
    static Team *Find(Manager *m, qint32 id) { return m->FindGroup(id, true); }
    static int Count(Manager *m) { return m->Groups()->Count(); }
    static std::shared_ptr<Team> Shared(Manager *m, int i) { return m->Groups()->Shared(i); }
    static QString NameOf(const Team *t) { return t->GroupName(); }
    static TTeamRequest Add(Manager *m, const QString &name,
                            const QString &members = "10002,10003")
    {
        return Outcome(m->AddGroup(name, " i ", " n ", 1, members));
    }
    static TTeamRequest Modify(Manager *m, qint32 id, const QString &name = " n ")
    {
        return Outcome(m->ModifyGroup(id, name, "i", "", 2));
    }
    static TTeamRequest Remove(Manager *m, qint32 id) { return Outcome(m->RemoveGroup(id)); }
    static TTeamRequest Exit(Manager *m, qint32 id) { return Outcome(m->ExitGroup(id)); }
    static TTeamRequest ChangeOwner(Manager *m, qint32 id, qint32 to)
    {
        return Outcome(m->ChangeGroupOwner(id, to));
    }
    static void GetMembers(Manager *m, qint32 id) { m->GetGroupMembers(id); }
    static TTeamRequest AddMember(Manager *m, qint32 id, qint32 u)
    {
        return Outcome(m->AddGroupMember(id, u));
    }
    static TTeamRequest ModifyMember(Manager *m, qint32 id, qint32 u)
    {
        return Outcome(m->ModifyGroupMember(id, u, 2, 0, "卡", 3, "n", "e", "r"));
    }
    static TTeamRequest ModifyHint(Manager *m, qint32 id)
    {
        return Outcome(m->ModifyGroupMsgHint(id, gmhsAutoOpen));
    }
    static TTeamRequest RemoveMember(Manager *m, qint32 id, qint32 u)
    {
        return Outcome(m->RemoveGroupMember(id, u));
    }
    static TTeamRequest SetManager(Manager *m, qint32 id, qint32 u, qint16 v)
    {
        return Outcome(m->SetGroupManager(id, u, v));
    }
    static void Around(Manager *m, const QString &msgid)
    {
        m->GetGroupMessageAroundByMsgId(msgid);
    }
    static void Store(TDatabaseManager *db, const QString &msgid, int id, TDateTime time)
    {
        EXPECT_TRUE(
            db->AddGroupMessage(msgid, id, mlNormal, "text", "", Me, "n", "a", time, 0, ""));
    }
};

struct RoomKind {
    using Manager = TRoomManager;
    using Team = TRoom;
    static constexpr const char *Word = "Room";
    static constexpr const char *Area = "Rooms";
    static constexpr quint8 RecentType = 3;
    static constexpr const TTeamNotices &TeamNotices = ::Notices::Room;
    static Manager *Of(TGlobalClient &c) { return c.RoomManager(); }
    static Team *Find(Manager *m, qint32 id) { return m->FindRoom(id, true); }
    static int Count(Manager *m) { return m->Rooms()->Count(); }
    static std::shared_ptr<Team> Shared(Manager *m, int i) { return m->Rooms()->Shared(i); }
    static QString NameOf(const Team *t) { return t->RoomName(); }
    static TTeamRequest Add(Manager *m, const QString &name,
                            const QString &members = "10002,10003")
    {
        return Outcome(m->AddRoom(name, " i ", " n ", 1, members));
    }
    static TTeamRequest Modify(Manager *m, qint32 id, const QString &name = " n ")
    {
        return Outcome(m->ModifyRoom(id, name, "i", "", 2));
    }
    static TTeamRequest Remove(Manager *m, qint32 id) { return Outcome(m->RemoveRoom(id)); }
    static TTeamRequest Exit(Manager *m, qint32 id) { return Outcome(m->ExitRoom(id)); }
    static TTeamRequest ChangeOwner(Manager *m, qint32 id, qint32 to)
    {
        return Outcome(m->ChangeRoomOwner(id, to));
    }
    static void GetMembers(Manager *m, qint32 id) { m->GetRoomMembers(id); }
    static TTeamRequest AddMember(Manager *m, qint32 id, qint32 u)
    {
        return Outcome(m->AddRoomMember(id, u));
    }
    static TTeamRequest ModifyMember(Manager *m, qint32 id, qint32 u)
    {
        return Outcome(m->ModifyRoomMember(id, u, 2, 0, "卡", 3, "n", "e", "r"));
    }
    static TTeamRequest ModifyHint(Manager *m, qint32 id)
    {
        return Outcome(m->ModifyRoomMsgHint(id, rmhsAutoOpen));
    }
    static TTeamRequest RemoveMember(Manager *m, qint32 id, qint32 u)
    {
        return Outcome(m->RemoveRoomMember(id, u));
    }
    static TTeamRequest SetManager(Manager *m, qint32 id, qint32 u, qint16 v)
    {
        return Outcome(m->SetRoomManager(id, u, v));
    }
    static void Around(Manager *m, const QString &msgid) { m->GetRoomMessageAroundByMsgId(msgid); }
    static void Store(TDatabaseManager *db, const QString &msgid, int id, TDateTime time)
    {
        EXPECT_TRUE(
            db->AddRoomMessage(msgid, id, mlNormal, "text", "", Me, "n", "a", time, 0, ""));
    }
};

template <class K> QString N(const char *pattern)
{
    return QString::fromLatin1(pattern)
        .replace(QStringLiteral("%1"), QLatin1String(K::Word))
        .replace(QStringLiteral("%2"), QLatin1String(K::Area));
}

template <class K> QString Lower(const char *pattern)
{
    return N<K>(pattern).toLower();
}

// Every notice of the kind (and the recent-item removal), as "Name first second".
template <class K> class TeamNoticeLog {
public:
    TeamNoticeLog()
    {
        const TTeamNotices &n = K::TeamNotices;
        FRecorder.ListenAll(n.OnAdd, n.OnAddError, n.OnModify, n.OnRemove, n.OnDismiss,
                            n.OnKickOut, n.OnChangeOwner, n.OnAddMember, n.OnModifyMember,
                            n.OnRemoveMember, n.OnMemberExit, n.OnSetManager, n.OnBecomeManager,
                            n.OnUpdateUnReadMsgNum, ::Notices::OnRemoveRecentItem);
    }
    QStringList Take()
    {
        QStringList taken = Entries;
        Entries.clear();
        return taken;
    }
    QStringList Entries;
    std::function<void(const QString &name)> OnEach;

private:
    NoticeRecorder FRecorder{[this](const QString &name, qint64 first, qint64 second) {
        Entries << QStringLiteral("%1 %2 %3").arg(name.mid(7)).arg(first).arg(second);
        if (OnEach)
            OnEach(name);
    }};
};

} // namespace TeamKinds
