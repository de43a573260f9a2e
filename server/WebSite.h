// The organisation's web side as the server keeps it: the catalogue of web applications
// (the organisation's and each user's own) with their icons and each user's copy of his
// login settings, and the visitors of the organisation's web site with their messages.
// Visitors chat with the organisation's receptionists, named in the state file.
#pragma once

#include "OrgStore.h"

#include "core/BitDocument.h"

#include <QJsonObject>

#include <optional>
#include <utility>
#include <vector>

namespace tolvaserver {

class Server;

namespace WebSite {

// Creates the tables of the web side, when missing.
void CreateSchema(SqlConnection &ADatabase);

// Adds the demo file's "webapps" (each with an "icon": file name, colour) and
// "receptionists" (login names).
void LoadDemo(OrgStore &AStore, const QJsonObject &ARoot);

// The sign-in reply's sections: the applications the user sees below "webapps", his login
// settings below "UserConfig" (when he has uploaded any), and the visitors he holds below
// "webvisitorsessions" (receptionists only).
void AddWebApps(TBitNode *ARoot, qint32 AUserId);
void AddUserConfig(TBitNode *AUserConfig, qint32 AUserId);
void AddWebVisitorSessions(TBitNode *ARoot, qint32 AUserId);

bool IsReceptionist(qint32 AUserId);
// Sends the document to every signed-in receptionist.
void PushToReceptionists(Server &AServer, const TBitDocument &ADocument);

// ---- the visitor road: what the HTTP service's visitor page asks for ----

struct VisitorMessage {
    qint64 id = 0;
    bool fromVisitor = false;
    QString content;
    double createTime = 0; // UTC
};

// Starts a visit: the visitor of the key comes back (another visit counted), or a new one
// is made when the key is empty or unknown. Announces the visit to the receptionists.
// Returns the visitor's id and key.
std::pair<qint32, QString> BeginVisit(Server &AServer, const QString &AKey, const QString &ASrcURL,
                                      const QString &AClientIPAddr, const QString &AUserAgent);
// The visitor writes: kept, counted and pushed to the receptionists. False when the key
// names no visitor whose visit goes on.
bool VisitorWrites(Server &AServer, const QString &AKey, const QString &AContent);
// The visitor's messages, both ways, after the id; nothing for an unknown key.
std::optional<std::vector<VisitorMessage>> VisitorMessages(const QString &AKey, qint64 AAfter);
// The visitor the key names.
std::optional<qint32> VisitorOfKey(const QString &AKey);
// The visit ends; the receptionists are told (when it was going on).
void EndVisit(Server &AServer, qint32 AVisitorId);
// Whether the key names a visitor whose visit goes on.
bool VisitGoesOn(const QString &AKey);
// The visits going on, in all and begun from the address.
std::pair<int, int> OpenVisits(const QString &AClientIPAddr);
// Ends every visit at once, telling nobody: the server starts with no page listening.
void EndAllVisits();

} // namespace WebSite

} // namespace tolvaserver
