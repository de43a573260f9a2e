// The ANSI text cipher: code page 936 bytes, PKCS #7 padding, AES-128 ECB, hex text.
#include "core/AnsiAES.h"

#include "core/AES.h"
#include "core/Common.h"

#include <algorithm>

QString AESEncryptAnsiString(const QString &text, const QByteArray &ansiKey)
{
    QByteArray data = ToAnsi(text);
    // PKCS #7: 1 to 16 bytes, each holding the count; a whole block when already aligned.
    const int fill = 16 - int(data.size() % 16);
    data.append(fill, char(fill));

    TAESKey128 key{};
    std::copy_n(ansiKey.constData(), std::min<qsizetype>(16, ansiKey.size()), key.begin());
    auto *bytes = reinterpret_cast<uint8_t *>(data.data());
    AES128ECB(key, true, bytes, data.size());
    return BytesToHexText(bytes, data.size());
}
