#include "directory/DirectoryLookup.h"

#include "core/GlobalClient.h"
#include "directory/Contacts.h"
#include "directory/Departments.h"
#include "directory/Groups.h"
#include "directory/Rooms.h"
#include "directory/SpellCode.h"

#include <QSet>

TDirectoryLookupSources TDirectoryLookupSources::Of(const TGlobalClient *AClient)
{
    if (!AClient)
        return {};
    return {AClient->DepartmentManager(), AClient->ContactManager(), AClient->GroupManager(),
            AClient->RoomManager()};
}

bool LookupMatches(const QString &AText, qint32 AId, const QString &AName1, const QString &AName2,
                   const QString &AName3)
{
    return QString::number(AId).contains(AText) || MatchSpellCode(AText, AName1)
           || MatchSpellCode(AText, AName2) || MatchSpellCode(AText, AName3);
}

bool LookupMatchesUser(const QString &AText, const TOtherUser &AUser, const QString &ARemark)
{
    return LookupMatches(AText, AUser.UserId(), AUser.NickName(), AUser.ActualName(), ARemark)
           || AUser.UserName().contains(AText, Qt::CaseInsensitive);
}

namespace {

class TLookup {
public:
    TLookup(const QString &AText, bool ADepartments) : FText(AText), FDepartments(ADepartments) {}

    // Depth first in list order: a department's subtree before the department itself.
    void WalkDepartments(const TDepartNodeList *AList)
    {
        for (int i = 0; i < AList->Count(); ++i) {
            TDepartNode *node = AList->Items(i);
            if (node->IsDepartment()) {
                if (node->ChildNodes() && node->ChildNodes()->Count() > 0)
                    WalkDepartments(node->ChildNodes());
                if (FDepartments && node->NodeName().contains(FText))
                    Result.Departments.push_back(AList->Shared(i));
            } else if (node->IsUser() && LookupMatchesUser(FText, *node) && Note(node->UserId())) {
                Result.DepartUsers.push_back(AList->Shared(i));
            }
        }
    }

    void WalkContacts(const TContactGroupList *AGroups)
    {
        for (const auto &group : *AGroups) {
            const TContactList *list = group->ContactList();
            for (int i = 0; i < list->Count(); ++i) {
                TContact *contact = list->Items(i);
                if (LookupMatchesUser(FText, *contact, contact->RemarkName())
                    && Note(contact->UserId()))
                    Result.Contacts.push_back(list->Shared(i));
            }
        }
    }

    // Groups and rooms differ only by the names of their id and name.
    template <typename TList, typename TTeam>
    void WalkTeams(const TList *ATeams, std::vector<std::shared_ptr<TTeam>> &AFound,
                   qint32 (TTeam::*AId)() const, const QString &(TTeam::*AName)() const)
    {
        for (int i = 0; i < ATeams->Count(); ++i) {
            const TTeam *team = ATeams->Items(i);
            if (LookupMatches(FText, (team->*AId)(), (team->*AName)()))
                AFound.push_back(ATeams->Shared(i));
        }
    }

    TDirectoryLookupResult Result;

private:
    // True the first time a user id is listed: a set, so that a text every id contains
    // stays one pass over a large directory.
    bool Note(qint32 AUserId)
    {
        const int before = int(FListedUsers.size());
        FListedUsers.insert(AUserId);
        return int(FListedUsers.size()) > before;
    }

    const QString &FText;
    const bool FDepartments;
    QSet<qint32> FListedUsers;
};

} // namespace

TDirectoryLookupResult LookupDirectory(const QString &AText,
                                       const TDirectoryLookupSources &ASources, bool ADepartments)
{
    TLookup lookup(AText, ADepartments);
    if (AText.isEmpty())
        return {};
    // One manager's lock at a time: a push may change a list while the user types.
    if (ASources.Departments) {
        auto guard = ASources.Departments->Guard();
        if (ASources.Departments->ChildNodes())
            lookup.WalkDepartments(ASources.Departments->ChildNodes());
    }
    if (ASources.Contacts) {
        auto guard = ASources.Contacts->Guard();
        if (ASources.Contacts->Groups())
            lookup.WalkContacts(ASources.Contacts->Groups());
    }
    if (ASources.Groups) {
        auto guard = ASources.Groups->Guard();
        lookup.WalkTeams(ASources.Groups->Groups(), lookup.Result.Groups, &TGroup::GroupId,
                         &TGroup::GroupName);
    }
    if (ASources.Rooms) {
        auto guard = ASources.Rooms->Guard();
        lookup.WalkTeams(ASources.Rooms->Rooms(), lookup.Result.Rooms, &TRoom::RoomId,
                         &TRoom::RoomName);
    }
    return std::move(lookup.Result);
}

QString ShowDepartPath(const QString &ALongDepartName)
{
    const qsizetype slash = ALongDepartName.indexOf(u'/');
    return slash < 0 ? ALongDepartName : ALongDepartName.mid(slash + 1);
}
