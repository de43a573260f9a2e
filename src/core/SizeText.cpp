// Sizes and transfer rates as text.
#include "core/SizeText.h"

QString FileSizeText(qint64 ASize)
{
    constexpr qint64 KiB = 1024, MiB = 1048576, GiB = 1073741824;
    if (ASize < KiB)
        return QString::number(ASize) + QLatin1Char('B');
    if (ASize < MiB)
        return QString::asprintf("%.2fKB", double(ASize) / double(KiB));
    if (ASize < GiB)
        return QString::asprintf("%.2fMB", double(ASize) / double(MiB));
    return QString::asprintf("%.2fGB", double(ASize) / double(GiB));
}

QString TransferRateText(double ARate)
{
    return ARate >= 1024 ? QString::asprintf("%.2fMB/S", ARate / 1024)
                         : QString::asprintf("%.2fKB/S", ARate);
}

QString TransferProgressText(int APercentage, double ARate)
{
    return QString::number(APercentage) + QStringLiteral("%, ") + TransferRateText(ARate);
}
