// The cases every typed field is tried with, wherever its text is read (the box, the client's
// check, the server, a later start): a text of the field's limit, one character more, the
// limit framed in blanks, full-width digits and a "\". Each says what the field keeps of it and
// why it refuses it, by the field's kind: a telephone number's field takes digits only.
#pragma once

#include "core/FieldLimits.h"

#include <QString>

#include <vector>

namespace FieldCases {

struct TCase {
    const char *Label;
    QString Typed;     // as the person types or pastes it
    QString Kept;      // what the field keeps when it takes it
    TFieldFault Fault; // why the field refuses it (None: it takes it)
};

// ALength characters of the field's kind that no other seed gives: digits for a telephone
// number, letters of a host name for a server's address, else CJK characters.
inline QString TextOf(TTextField AField, int ALength, int ASeed)
{
    QString text;
    switch (FieldLimit(AField).Kind) {
    case TFieldKind::Telephone:
        for (int i = 0; i < ALength; ++i)
            text += QChar(u'0' + (ASeed * 7 + i * 3) % 10);
        break;
    case TFieldKind::HostName:
        for (int i = 0; i < ALength; ++i)
            text += QChar(u'a' + (ASeed * 5 + i) % 26);
        break;
    case TFieldKind::Text:
        for (int i = 0; i < ALength; ++i)
            text += QChar(char16_t(0x4E00 + (ASeed * 131 + i) % 3000));
        break;
    }
    return text;
}

inline std::vector<TCase> Of(TTextField AField, int ASeed)
{
    const int limit = MaxFieldLength(AField);
    const TFieldKind kind = FieldLimit(AField).Kind;
    const QString whole = TextOf(AField, limit, ASeed);
    const QString over = TextOf(AField, limit + 1, ASeed + 1);
    const QString framed = TextOf(AField, limit, ASeed + 2);
    // A number in full-width digits, as an input method gives it (no longer than the field),
    // and one with a "\" in it.
    QString wide;
    for (const QChar digit : TextOf(TTextField::Mobile, std::min(limit, 11), ASeed + 3))
        wide += QChar(char16_t(0xFF10 + digit.unicode() - u'0'));
    const QString backslash = TextOf(TTextField::Mobile, 2, ASeed + 4) + QStringLiteral("\\")
                              + TextOf(TTextField::Mobile, 3, ASeed + 5);
    const TFieldFault notOfKind = kind == TFieldKind::Telephone  ? TFieldFault::NotTelephone
                                  : kind == TFieldKind::HostName ? TFieldFault::NotHostName
                                                                 : TFieldFault::None;
    return {
        {"at the limit", whole, whole, TFieldFault::None},
        {"one over", over, QString(), TFieldFault::TooLong},
        {"blanks round it", QStringLiteral("  ") + framed + QStringLiteral("\u3000 "), framed,
         TFieldFault::None},
        {"full-width digits", wide, wide, notOfKind},
        {"backslash", backslash, backslash, notOfKind},
    };
}

} // namespace FieldCases
