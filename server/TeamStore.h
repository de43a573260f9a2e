// The changes and look-ups of groups, rooms and recent items that the team and recent-item
// requests make on the state file. Groups and rooms share every statement; only their tables
// differ.
#pragma once

#include "OrgStore.h"

#include <optional>
#include <vector>

namespace tolvaserver {

namespace TeamStore {

std::optional<TeamRecord> FindTeam(TeamKind kind, qint32 teamId);
std::optional<TeamMemberRecord> FindMember(TeamKind kind, qint32 teamId, qint32 userId);
// Every member, in the order they joined.
std::vector<TeamMemberRecord> Members(TeamKind kind, qint32 teamId);

// How many teams of the kind the user owns.
int OwnedCount(TeamKind kind, qint32 userId);
// A new team with its owner (a manager) and the other members; returns its id.
qint32 Create(TeamKind kind, const TeamRecord &team, const std::vector<qint32> &others,
              double nowUTC);
void Update(TeamKind kind, qint32 teamId, const QString &name, const QString &introduction,
            const QString &notice, qint32 joinSetting);
// The team and its memberships; each member but the owner is told at the next sign-in that
// it was dissolved (DissolvedSince).
void Delete(TeamKind kind, qint32 teamId, qint32 ownerId);
// The teams of the kind dissolved since the user last signed in, told once.
std::vector<qint32> DissolvedSince(TeamKind kind, qint32 userId);
void AddMember(TeamKind kind, qint32 teamId, qint32 userId, double nowUTC);
void RemoveMember(TeamKind kind, qint32 teamId, qint32 userId);
// The new owner becomes a manager; the old one an ordinary member.
void ChangeOwner(TeamKind kind, qint32 teamId, qint32 oldOwner, qint32 newOwner);
void SetManager(TeamKind kind, qint32 teamId, qint32 userId, qint32 isManager);
// The member's message hint, card flag and card.
void UpdateCard(TeamKind kind, qint32 teamId, const TeamMemberRecord &card);

struct RecentItem {
    qint64 sid = 0;
    qint32 ownerId = 0;
    qint32 itemType = 0;
    QString itemValue;
    double createTime = 0;
};
std::optional<RecentItem> FindRecent(qint32 ownerId, qint32 itemType, const QString &itemValue);
std::optional<RecentItem> FindRecentBySid(qint64 sid);
// Puts the entry on top: an existing entry of that kind and value keeps its sid.
RecentItem TouchRecent(qint32 ownerId, qint32 itemType, const QString &itemValue, double nowUTC);
void DeleteRecent(qint64 sid);

} // namespace TeamStore

} // namespace tolvaserver
