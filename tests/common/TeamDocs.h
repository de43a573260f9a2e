// Builders of the documents that groups and rooms receive (sign-in rows, member records,
// replies and pushes), for tests that feed a session's managers without a server.
#pragma once

#include "core/BitDocument.h"
#include "core/Nodes.h"

#include <QString>

namespace TeamDocs {

using namespace ::Nodes;

// A team's sign-in row, "$1" to "$19".
inline void SignInRow(TBitNode *list, qint32 id, const QString &name, qint32 ownerId,
                      qint16 meIsManager, quint8 joinSetting = 1)
{
    TBitNode *row = Directory(list, QStringLiteral("row"));
    auto key = [](int n) { return QStringLiteral("$%1").arg(n); };
    Int32(row, key(1), id);
    String(row, key(2), name);
    String(row, key(3), QStringLiteral("intro of ") + name);
    String(row, key(4), QStringLiteral("notice of ") + name);
    UInt8(row, key(5), joinSetting);
    Int32(row, key(6), ownerId);
    Int32(row, key(7), ownerId);
    Int16(row, key(8), 2);
    Float64(row, key(9), 45000.5);
    Int16(row, key(10), meIsManager);
    Int64(row, key(11), 900);
    UInt8(row, key(12), 1);
    Int16(row, key(13), 1);
    String(row, key(14), QStringLiteral("my card"));
    UInt8(row, key(15), 2);
    String(row, key(16), QStringLiteral("No.7"));
    String(row, key(17), QStringLiteral("me@example.org"));
    String(row, key(18), QStringLiteral("remark"));
    Float64(row, key(19), 45001.5);
}

// The membership and card nodes of a member record.
inline void Membership(TBitNode *parent, qint16 isManager, const QString &cardName = {})
{
    Int16(parent, QStringLiteral("ismanager"), isManager);
    UInt8(parent, QStringLiteral("msghintsetting"), 2);
    Int16(parent, QStringLiteral("modifycardbymng"), 1);
    Int64(parent, QStringLiteral("lastrecvmsgsid"), 77);
    String(parent, QStringLiteral("card_name"), cardName);
    String(parent, QStringLiteral("card_number"), QStringLiteral("N1"));
    String(parent, QStringLiteral("card_email"), QStringLiteral("card@example.org"));
    String(parent, QStringLiteral("card_remark"), QStringLiteral("R"));
    UInt8(parent, QStringLiteral("card_sex"), 1);
    Float64(parent, QStringLiteral("jointime"), 45002.5);
}

// A whole member record: "memberid", the membership and the profile.
inline void Member(TBitNode *parent, qint32 id, const QString &userName, qint16 isManager = 0,
                   bool withIdNumbers = true, bool withClientType = true)
{
    Int32(parent, QStringLiteral("memberid"), id);
    Membership(parent, isManager, QStringLiteral("card of ") + userName);
    String(parent, QStringLiteral("username"), userName);
    for (const char *name : {"nickname", "signature", "actualname"})
        String(parent, QLatin1String(name), userName + u'.' + QLatin1String(name));
    Int16(parent, QStringLiteral("usertype"), 1);
    Int16(parent, QStringLiteral("sex"), 2);
    for (const char *name :
         {"age", "birth_year", "birth_month", "birth_day", "country", "province", "city", "area"})
        Int16(parent, QLatin1String(name), 3);
    for (const char *name :
         {"address",      "telephone",    "telephone_short", "telephone2",    "telephone2_short",
          "mobile",       "mobile_short", "mobile2",         "mobile2_short", "fax",
          "qq",           "weixin",       "weibo",           "email",         "roomname",
          "roomnumber",   "homepage",     "departname",      "jobtitle",      "jobnumber",
          "introduction", "facefile",     "photofile"})
        String(parent, QLatin1String(name), QLatin1String(name) + u'-' + userName);
    if (withIdNumbers) {
        String(parent, QStringLiteral("idnumber"), QStringLiteral("ID-") + userName);
        String(parent, QStringLiteral("carnumber"), QStringLiteral("CAR-") + userName);
    }
    Int32(parent, QStringLiteral("departid"), 12);
    UInt8(parent, QStringLiteral("loginstatus"), 1);
    if (withClientType)
        UInt8(parent, QStringLiteral("clienttype"), 4);
}

} // namespace TeamDocs
