// Reading a frame payload, as the server and the session both do: the first byte picks the
// frame's mark (plain, compressed wrapper, or unknown), the rest is the payload.
#include "core/DocumentPayload.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    const quint32 mark = data[0] % 3;
    const QByteArray payload(reinterpret_cast<const char *>(data + 1),
                             static_cast<qsizetype>(size - 1));
    TBitDocument document;
    QString error;
    if (DecodeDocumentPayload(payload, mark, document, &error)) {
        // What decodes must encode again, plain and compressed.
        EncodeDocumentPayload(document, false);
        EncodeDocumentPayload(document, true);
    }
    return 0;
}
