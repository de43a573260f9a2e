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

// Where the place holders of the organisation's sections lie in the reply's binary form: the
// sections themselves are kept ready to send and put in their places by EncodeLoginReply.
struct OrgSectionPlaces {
    qint64 start = 0;
    qint64 departmentsEnd = 0;
    qint64 usersEnd = 0;
};

// Adds everything after "errorcode" for the user, whose record is read before the sign-in
// is recorded (so that its last sign-in is the previous one). Nodes added to the root later
// follow the reply's own, after the sections.
[[nodiscard]] OrgSectionPlaces FillLoginReply(TBitDocument &reply, OrgStore &store,
                                              const UserRecord &user, const Session &session,
                                              const SignInFacts &facts);
// The payload of the filled reply's frame, with the sections in their places; compressed (in
// the wrapper) when it is larger than compressAbove bytes. Under the same handler lock as
// FillLoginReply, before another sign-in fills its reply.
QByteArray EncodeLoginReply(const TBitDocument &reply, const OrgSectionPlaces &places,
                            qint64 compressAbove, bool *compressed);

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
// The fields of that row, added to an empty row.
void FillDepartmentUserRow(TBitNode *userRow, const UserRecord &user);

} // namespace tolvaserver
