// The sign-in reply: the signed-in user's whole starting state in one document, laid out
// as the client's initialisers read it (server information, the user's own record, and
// each directory's section, empty where the server keeps nothing for it yet).
#pragma once

#include "OrgStore.h"
#include "Sessions.h"

#include "core/BitDocument.h"

#include <vector>

namespace tolvaserver {

struct SignInFacts {
    double serverTimeUTC = 0;
    int subCmdPort = 0;
    int p2pPort = 0;
    int httpPort = 0;
    QString clientIpAddr;
    QString clientLocation;
    QString token;
};

// The organisation's sections in one reply: they belong to the server's cache of them and
// go back to it when this ends, which must come after the reply was sent and before the
// reply is destroyed (declare it after the reply).
class LentOrgSections {
public:
    LentOrgSections() = default;
    LentOrgSections(LentOrgSections &&other) noexcept : FSections(std::move(other.FSections))
    {
        other.FSections.clear();
    }
    LentOrgSections &operator=(LentOrgSections &&) = delete;
    ~LentOrgSections();

private:
    friend LentOrgSections FillLoginReply(TBitDocument &, OrgStore &, const UserRecord &,
                                          const Session &, const SignInFacts &);
    std::vector<TBitNode *> FSections;
};

// Adds everything after "errorcode" for the user, whose record is read before the sign-in
// is recorded (so that its last sign-in is the previous one).
[[nodiscard]] LentOrgSections FillLoginReply(TBitDocument &reply, OrgStore &store,
                                             const UserRecord &user, const Session &session,
                                             const SignInFacts &facts);

// Every user's status now ("userstatuses": one row per user with "userid", "loginstatus" and
// "clienttype"), for a sign-in again after a broken connection: that client takes its lists
// from its cached reply, whose statuses are those of the earlier sign-in.
void AddUserStatuses(TBitNode *root, OrgStore &store);

// The full profile of a user: the personal set, then "departid", "departname", "jobtitle",
// "jobnumber" and "introduction", each below the parent with the given prefix.
void AddFullProfile(TBitNode *parent, const UserRecord &user, const QString &prefix = {});
// The personal set only.
void AddPersonalSet(TBitNode *parent, const UserRecord &user, const QString &prefix = {});
// One user row of the department sections ("departmentuserids" of the sign-in reply,
// "departmentusers" of the department replies), appended below the parent; returns the row.
TBitNode *AddDepartmentUserRow(TBitNode *parent, const UserRecord &user);

} // namespace tolvaserver
