// The state behind the join requests: requests and answers waiting for a user who was not
// signed in when they came, the requests still to be answered, and who agreed to be added
// by whom. Lives in the state file; every value reaches SQL as a bound parameter.
#pragma once

#include "sql/SqlConnection.h"

#include <QString>

#include <optional>
#include <vector>

namespace tolvaserver {

// The kinds of join messages, named as the sign-in reply's sections name them.
enum class JoinKind { Request, Response, GroupRequest, GroupResponse };

struct JoinMessage {
    qint64 seq = 0;
    JoinKind kind = JoinKind::Request;
    qint32 toUser = 0;
    qint32 sender = 0;
    qint32 groupId = 0;
    QString content;
    qint32 agree = 0;
};

namespace JoinStore {

void CreateSchema(SqlConnection &ADatabase);

// Keeps the message; `delivered` says whether it reached a signed-in receiver already.
void Add(SqlConnection &ADatabase, const JoinMessage &AMessage, bool ADelivered);
// The messages that have not reached the user, oldest first, but for requests answered
// meanwhile (another manager answered a group's); they count as delivered from now on.
std::vector<JoinMessage> TakeUndelivered(SqlConnection &ADatabase, qint32 AUserId);

// The request of that kind from the sender still waiting for an answer (to the user, or to
// the group's managers), which the answer closes.
bool CloseOpenRequest(SqlConnection &ADatabase, JoinKind AKind, qint32 AToUser, qint32 ASender,
                      qint32 AGroupId);

// The user agreed that the other may add him as a contact.
void RecordConsent(SqlConnection &ADatabase, qint32 AUserId, qint32 AAllowedId);
bool HasConsent(SqlConnection &ADatabase, qint32 AUserId, qint32 AAllowedId);

} // namespace JoinStore

} // namespace tolvaserver
