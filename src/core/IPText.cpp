// Dotted IPv4 text.
#include "core/IPText.h"

#include <QStringList>

#include <algorithm>
#include <cstring>

bool IsValidIP(const QString &AText)
{
    const QStringList parts = AText.split(u'.');
    if (parts.size() != 4)
        return false;
    for (const QString &part : parts) {
        if (part.isEmpty())
            return false;
        int value = 0;
        for (const QChar c : part) {
            if (c < u'0' || c > u'9')
                return false;
            value = std::min(value * 10 + (c.unicode() - '0'), 1000);
        }
        if (value > 255)
            return false;
    }
    return true;
}

void IPToStr(quint32 AIP, QString &AText)
{
    unsigned char bytes[4];
    std::memcpy(bytes, &AIP, sizeof(bytes));
    AText = QStringLiteral("%1.%2.%3.%4").arg(bytes[0]).arg(bytes[1]).arg(bytes[2]).arg(bytes[3]);
}
