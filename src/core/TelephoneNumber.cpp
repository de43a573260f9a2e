#include "core/TelephoneNumber.h"

#include "core/FieldLimits.h"

bool IsTelephoneNumber(const QString &AText)
{
    const QString text = KeptFieldText(AText);
    if (text.isEmpty() || FieldTooLong(TTextField::Mobile, text))
        return false;
    bool digitBefore = false; // a separator stands only between digits
    int digits = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (c >= u'0' && c <= u'9') {
            digitBefore = true;
            ++digits;
        } else if (c == u'+' && i == 0) {
            continue;
        } else if ((c == u'-' || c == u' ') && digitBefore) {
            digitBefore = false;
        } else {
            return false;
        }
    }
    return digitBefore && digits >= MinTelephoneDigits;
}

QString TelephoneDigits(const QString &AText)
{
    if (!IsTelephoneNumber(AText))
        return QString();
    QString digits;
    for (const QChar c : KeptFieldText(AText))
        if (c != u'-' && c != u' ')
            digits += c;
    return digits;
}

bool SameTelephoneNumber(const QString &A, const QString &B)
{
    const QString digits = TelephoneDigits(A);
    return !digits.isEmpty() && digits == TelephoneDigits(B);
}
