#include "core/NumberText.h"

#include <QCoreApplication>

int TNumberRange::MaxDigits() const
{
    return int(QString::number(Max).size());
}

TNumberReading ReadNumberText(const QString &AText, const TNumberRange &ARange)
{
    const QString text = AText.trimmed();
    if (text.isEmpty())
        return {TNumberText::ntEmpty, 0};
    for (const QChar c : text) {
        if (c < u'0' || c > u'9')
            return {TNumberText::ntNotNumber, 0};
    }
    // Leading zeros aside, more digits than the largest number has is out of range, however
    // many there are (the conversion below would overflow).
    qsizetype first = 0;
    while (first + 1 < text.size() && text.at(first) == u'0')
        ++first;
    if (text.size() - first > ARange.MaxDigits())
        return {TNumberText::ntOutOfRange, 0};
    const qint64 value = text.mid(first).toLongLong();
    if (!ARange.Contains(value))
        return {TNumberText::ntOutOfRange, 0};
    return {TNumberText::ntNumber, value};
}

QString NumberRangeText(const TNumberRange &ARange)
{
    return QCoreApplication::translate("NumberText", "%1到%2之间的整数")
        .arg(ARange.Min)
        .arg(ARange.Max);
}
