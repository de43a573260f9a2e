// The quick lookup over what the client already knows of its directory: department users,
// contacts, groups, rooms and (for the main window's box) departments, found by a typed text
// without asking the server. The lookup popups of the main window, the message manager and
// the combined chat window all list what this finds.
#pragma once

#include <QString>

#include <memory>
#include <vector>

class TContact;
class TContactManager;
class TDepartNode;
class TDepartmentManager;
class TGlobalClient;
class TOtherUser;
class TGroup;
class TGroupManager;
class TRoom;
class TRoomManager;

// Where the lookup searches; a missing manager is skipped.
struct TDirectoryLookupSources {
    TDepartmentManager *Departments = nullptr;
    TContactManager *Contacts = nullptr;
    TGroupManager *Groups = nullptr;
    TRoomManager *Rooms = nullptr;

    // The session's managers (none without a session).
    static TDirectoryLookupSources Of(const TGlobalClient *AClient);
};

// The matches, each kind in the order it was found; the objects are shared so that a list
// outlives a sign-in that rebuilds the managers.
struct TDirectoryLookupResult {
    std::vector<std::shared_ptr<TDepartNode>> DepartUsers;
    std::vector<std::shared_ptr<TContact>> Contacts;
    std::vector<std::shared_ptr<TGroup>> Groups;
    std::vector<std::shared_ptr<TRoom>> Rooms;
    std::vector<std::shared_ptr<TDepartNode>> Departments;

    bool IsEmpty() const
    {
        return DepartUsers.empty() && Contacts.empty() && Groups.empty() && Rooms.empty()
               && Departments.empty();
    }
};

// A user, group or room matches when its decimal id contains the text, or when the spelling
// match (MatchSpellCode) holds for one of its names.
bool LookupMatches(const QString &AText, qint32 AId, const QString &AName1,
                   const QString &AName2 = QString(), const QString &AName3 = QString());
// A person matches by id, nickname, actual name (or their pinyin and initials), the remark
// given, and by the account name ("test03"), letters compared without regard to case: every
// box that looks people up finds them by this one rule.
bool LookupMatchesUser(const QString &AText, const TOtherUser &AUser,
                       const QString &ARemark = QString());

// Searches the sources for AText. Department users come first; a person found there is not
// listed again as a contact, and a contact in several contact groups is listed once. With
// ADepartments, departments whose name contains the text (as typed) are listed too. An empty
// text finds nothing.
TDirectoryLookupResult LookupDirectory(const QString &AText,
                                       const TDirectoryLookupSources &ASources,
                                       bool ADepartments = false);

// A department path as the lookup lists show it: without its first, root department, which
// every path of the organisation shares ("公司/研发部/一组" shows "研发部/一组").
QString ShowDepartPath(const QString &ALongDepartName);
