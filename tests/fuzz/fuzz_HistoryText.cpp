// The readable text of a stored message content, which the history search computes for every
// row: any content must reduce in finite time to a text no longer than itself.
#include "messaging/Database.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString content =
        QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString readable = TDatabaseManager::GetReadableText(content);
    if (readable.size() > content.size())
        std::abort();
    TDatabaseManager::StripGuidTail(content);
    TDatabaseManager::split(content, QStringLiteral("-{"));
    return 0;
}
