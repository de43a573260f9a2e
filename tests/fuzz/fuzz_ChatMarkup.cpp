// The super-object list of a received message content: any content must be scanned in
// finite time into lines whose elements all come from the content.
#include "messaging/Chat.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static TChatManager chat;
    const QString content =
        QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString list =
        chat.GetSuperObjectsFromContent(content, QString(), int(size % 3), QString());
    for (const QString &line : list.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts)) {
        // Inner texts may hold "|" themselves: the element ends with its own closing tag.
        const QString open = line.left(line.indexOf(u']') + 1);
        const QString close = QStringLiteral("[/") + open.mid(1);
        const qsizetype end = line.indexOf(close);
        if (!open.startsWith(QStringLiteral("[Msg_")) || end < 0
            || !content.contains(line.left(end + close.size())))
            std::abort();
    }
    chat.GetFileNameFromSuperObjectCode(content);
    return 0;
}
