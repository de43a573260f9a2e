// The readable text of a stored message content, which the history search computes for every
// row: any content must reduce in finite time to a text no longer than itself. Its pieces as
// every view reads them put the content together again, and its typed text escaped again
// reads back as the same text.
#include "core/ContentText.h"
#include "messaging/ContentPreview.h"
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
    QString joined;
    for (const TContentPiece &piece : SplitContent(content, false))
        joined += piece.Text;
    if (joined != content)
        std::abort();
    const QString typed = ContentAsTyped(content);
    if (UnescapeTypedText(EscapeTypedText(typed)) != typed)
        std::abort();
    ContentPreview(content);
    TDatabaseManager::StripGuidTail(content);
    TDatabaseManager::split(content, QStringLiteral("-{"));
    return 0;
}
