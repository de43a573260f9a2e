// System messages as the server keeps them: each message once, and per recipient whether it
// has gone out to him and whether he has marked it read. What has not gone out is handed out
// at the recipient's next request for his system messages.
#pragma once

#include "sql/SqlConnection.h"

#include <QString>

#include <vector>

namespace tolvaserver {

struct SysMsgRecord {
    qint64 id = 0;
    QString title;
    QString category;
    QString content;
    QString link;
    QString attachFile;
    qint32 needReaded = 0;
    qint32 needFeedback = 0;
    double sendTime = 0; // UTC
};

// Who a new message goes to.
enum class SysMsgAudience { User, Department, Everyone };

namespace SysMsgStore {

// Creates the tables when missing, and the key that the server's admin command proves itself
// with (a random one, kept in the state file, readable only by whoever may read the file).
void CreateSchema(SqlConnection &db);
QString AdminKey(SqlConnection &db);

// The users a message to that audience reaches: one user by login name or decimal id; the
// users of a department and of every department below it; every user. Empty when the user
// or department is unknown.
std::vector<qint32> Recipients(SqlConnection &db, SysMsgAudience audience, const QString &target);

// Stores the message for the recipients and returns it with its id and send time set; the
// caller holds the transaction.
SysMsgRecord Add(SqlConnection &db, SysMsgRecord message, const std::vector<qint32> &recipients);

// The user's messages that have not gone out to him, oldest first.
std::vector<SysMsgRecord> Undelivered(SqlConnection &db, qint32 userId);
void MarkDelivered(SqlConnection &db, qint64 sysMsgId, qint32 userId);
// False when the message was never sent to the user.
bool MarkReaded(SqlConnection &db, qint64 sysMsgId, qint32 userId);
bool IsReaded(SqlConnection &db, qint64 sysMsgId, qint32 userId);

} // namespace SysMsgStore

} // namespace tolvaserver
