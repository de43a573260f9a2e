// The ANSI text cipher: code page 936 bytes, PKCS #7 padding, AES-128 ECB, hex text.
#include "core/AnsiAES.h"

#include "core/AES.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>

namespace {

// Code page 936 whatever the locale. A character the code page lacks becomes "?", as the
// system's own conversion does, so one odd character never loses the whole text.
QByteArray ToCodePage936(const QString &text)
{
    QByteArray result;
    if (text.isEmpty())
        return result;
    iconv_t converter = iconv_open("CP936", "UTF-16LE");
    if (converter == iconv_t(-1))
        throw Exception(QStringLiteral("The code page 936 converter is not available"));

    QByteArray input(text.size() * 2, '\0');
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t unit = text.at(i).unicode();
        input[2 * i] = char(unit & 0xFF);
        input[2 * i + 1] = char(unit >> 8);
    }
    char *in = input.data();
    size_t inLeft = size_t(input.size());
    char buffer[256];
    while (inLeft > 0) {
        char *out = buffer;
        size_t outLeft = sizeof buffer;
        const size_t converted = iconv(converter, &in, &inLeft, &out, &outLeft);
        result.append(buffer, qsizetype(out - buffer));
        if (converted != size_t(-1) || errno == E2BIG)
            continue;
        // EILSEQ or EINVAL: skip the code unit (or surrogate pair) iconv cannot take.
        const char16_t unit = char16_t(uint8_t(in[0]) | (uint8_t(in[1]) << 8));
        size_t skip = 2;
        if (QChar::isHighSurrogate(unit) && inLeft >= 4) {
            const char16_t next = char16_t(uint8_t(in[2]) | (uint8_t(in[3]) << 8));
            if (QChar::isLowSurrogate(next))
                skip = 4;
        }
        skip = std::min(skip, inLeft);
        in += skip;
        inLeft -= skip;
        result.append('?');
    }
    iconv_close(converter);
    return result;
}

} // namespace

QString AESEncryptAnsiString(const QString &text, const QByteArray &ansiKey)
{
    QByteArray data = ToCodePage936(text);
    // PKCS #7: 1 to 16 bytes, each holding the count; a whole block when already aligned.
    const int fill = 16 - int(data.size() % 16);
    data.append(fill, char(fill));

    TAESKey128 key{};
    std::copy_n(ansiKey.constData(), std::min<qsizetype>(16, ansiKey.size()), key.begin());
    TAESExpandedKey128 expandedKey;
    ExpandAESKeyForEncryption(key, expandedKey);
    auto *bytes = reinterpret_cast<uint8_t *>(data.data());
    for (qsizetype offset = 0; offset < data.size(); offset += 16)
        EncryptAES(bytes + offset, expandedKey, bytes + offset);
    return BytesToHexText(bytes, data.size());
}
