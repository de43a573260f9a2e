// Loads arbitrary bytes as a message document: it must either load or raise, never read out
// of bounds; a loaded document must write back to bytes that load again to the same bytes.
#include "core/BitDocument.h"
#include "core/Exception.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    TBitDocument doc;
    try {
        doc.LoadFromBuffer(reinterpret_cast<const char *>(data), qint64(size));
    } catch (const Exception &) {
        return 0;
    }
    const QByteArray bytes = doc.SaveToBytes();
    TBitDocument again;
    again.LoadFromBytes(bytes);
    if (again.SaveToBytes() != bytes)
        std::abort();
    quint16 code;
    quint8 version;
    QString name;
    TBitDocument::PrefetchDocumentHeader(reinterpret_cast<const char *>(data), qint64(size), code,
                                         version, name);
    doc.FindNode(u"a/b\\c");
    return 0;
}
