// Sizes and transfer rates as the program writes them in every list, row and card.
#pragma once

#include <QString>

// "1023B", "1.50KB", "1.00MB", "5.00GB": bytes below 1024, otherwise kilobytes, megabytes or
// gigabytes with two decimals.
QString FileSizeText(qint64 ASize);
// A rate in kilobytes per second: "512.00KB/S" below 1024, otherwise "1.50MB/S".
QString TransferRateText(double ARate);
// "42%, 1.50MB/S": how far a transfer is and its rate.
QString TransferProgressText(int APercentage, double ARate);
