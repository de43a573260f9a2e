// Texts from outside (addresses from pages, ANSI bytes, date-times from the server) through
// the shared decoders: none may crash, and decoding what was encoded gives it back.
#include "core/Common.h"
#include "core/Exception.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));

    const QByteArray decoded = URLDecodeAnsi(bytes);
    if (decoded.size() > bytes.size())
        std::abort();
    if (URLDecodeAnsi(URLEncodeAnsi(bytes)) != bytes)
        std::abort();

    const QString text = FromAnsi(bytes);
    ToAnsi(text);

    try {
        const TDateTime value = StdStrToDateTime(QString::fromLatin1(bytes));
        if (StdStrToDateTime(DateTimeToStdStr(value)) != value)
            std::abort();
    } catch (const Exception &) {
    }
    ExtractLastPathName(text);
    GetNumberedFileName(text, 1);
    IsExecutableFileExt(text);
    return 0;
}
