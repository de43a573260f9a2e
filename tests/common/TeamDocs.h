// Builders of the documents that groups and rooms receive (sign-in rows, member records,
// replies and pushes), for tests that feed a session's managers without a server.
#pragma once

#include "core/BitDocument.h"

#include <QString>

namespace TeamDocs {

inline TBitNode *Dir(TBitNode *parent, const QString &name)
{
    return TBitDocument::CreateNode<TBitNode_Directory>(parent, name);
}
inline void Str(TBitNode *parent, const QString &name, const QString &value)
{
    TBitDocument::CreateNode<TBitNode_String>(parent, name)->SetValue(value);
}
inline void U8(TBitNode *parent, const QString &name, quint8 value)
{
    TBitDocument::CreateNode<TBitNode_UInt8>(parent, name)->SetValue(value);
}
inline void I16(TBitNode *parent, const QString &name, qint16 value)
{
    TBitDocument::CreateNode<TBitNode_Int16>(parent, name)->SetValue(value);
}
inline void U16(TBitNode *parent, const QString &name, quint16 value)
{
    TBitDocument::CreateNode<TBitNode_UInt16>(parent, name)->SetValue(value);
}
inline void I32(TBitNode *parent, const QString &name, qint32 value)
{
    TBitDocument::CreateNode<TBitNode_Int32>(parent, name)->SetValue(value);
}
inline void I64(TBitNode *parent, const QString &name, qint64 value)
{
    TBitDocument::CreateNode<TBitNode_Int64>(parent, name)->SetValue(value);
}
inline void F64(TBitNode *parent, const QString &name, double value)
{
    TBitDocument::CreateNode<TBitNode_Float64>(parent, name)->SetValue(value);
}

// A team's sign-in row, "$1" to "$19".
inline void SignInRow(TBitNode *list, qint32 id, const QString &name, qint32 ownerId,
                      qint16 meIsManager, quint8 joinSetting = 1)
{
    TBitNode *row = Dir(list, QStringLiteral("row"));
    auto key = [](int n) { return QStringLiteral("$%1").arg(n); };
    I32(row, key(1), id);
    Str(row, key(2), name);
    Str(row, key(3), QStringLiteral("intro of ") + name);
    Str(row, key(4), QStringLiteral("notice of ") + name);
    U8(row, key(5), joinSetting);
    I32(row, key(6), ownerId);
    I32(row, key(7), ownerId);
    I16(row, key(8), 2);
    F64(row, key(9), 45000.5);
    I16(row, key(10), meIsManager);
    I64(row, key(11), 900);
    U8(row, key(12), 1);
    I16(row, key(13), 1);
    Str(row, key(14), QStringLiteral("my card"));
    U8(row, key(15), 2);
    Str(row, key(16), QStringLiteral("No.7"));
    Str(row, key(17), QStringLiteral("me@example.org"));
    Str(row, key(18), QStringLiteral("remark"));
    F64(row, key(19), 45001.5);
}

// The membership and card nodes of a member record.
inline void Membership(TBitNode *parent, qint16 isManager, const QString &cardName = {})
{
    I16(parent, QStringLiteral("ismanager"), isManager);
    U8(parent, QStringLiteral("msghintsetting"), 2);
    I16(parent, QStringLiteral("modifycardbymng"), 1);
    I64(parent, QStringLiteral("lastrecvmsgsid"), 77);
    Str(parent, QStringLiteral("card_name"), cardName);
    Str(parent, QStringLiteral("card_number"), QStringLiteral("N1"));
    Str(parent, QStringLiteral("card_email"), QStringLiteral("card@example.org"));
    Str(parent, QStringLiteral("card_remark"), QStringLiteral("R"));
    U8(parent, QStringLiteral("card_sex"), 1);
    F64(parent, QStringLiteral("jointime"), 45002.5);
}

// A whole member record: "memberid", the membership and the profile.
inline void Member(TBitNode *parent, qint32 id, const QString &userName, qint16 isManager = 0,
                   bool withIdNumbers = true, bool withClientType = true)
{
    I32(parent, QStringLiteral("memberid"), id);
    Membership(parent, isManager, QStringLiteral("card of ") + userName);
    Str(parent, QStringLiteral("username"), userName);
    for (const char *name : {"nickname", "signature", "actualname"})
        Str(parent, QLatin1String(name), userName + u'.' + QLatin1String(name));
    I16(parent, QStringLiteral("usertype"), 1);
    I16(parent, QStringLiteral("sex"), 2);
    for (const char *name :
         {"age", "birth_year", "birth_month", "birth_day", "country", "province", "city", "area"})
        I16(parent, QLatin1String(name), 3);
    for (const char *name :
         {"address",      "telephone",    "telephone_short", "telephone2",    "telephone2_short",
          "mobile",       "mobile_short", "mobile2",         "mobile2_short", "fax",
          "qq",           "weixin",       "weibo",           "email",         "roomname",
          "roomnumber",   "homepage",     "departname",      "jobtitle",      "jobnumber",
          "introduction", "facefile",     "photofile"})
        Str(parent, QLatin1String(name), QLatin1String(name) + u'-' + userName);
    if (withIdNumbers) {
        Str(parent, QStringLiteral("idnumber"), QStringLiteral("ID-") + userName);
        Str(parent, QStringLiteral("carnumber"), QStringLiteral("CAR-") + userName);
    }
    I32(parent, QStringLiteral("departid"), 12);
    U8(parent, QStringLiteral("loginstatus"), 1);
    if (withClientType)
        U8(parent, QStringLiteral("clienttype"), 4);
}

} // namespace TeamDocs
