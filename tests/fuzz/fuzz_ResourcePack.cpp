// A resource pack is a file the user may replace: reading it, enciphered or plain, and looking
// names up in it never crashes, whatever the bytes.
#include "UI/Resource.h"

#include <QByteArray>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    // The first byte picks the path: plain document or deciphered with the default key.
    ResourcePackKey = data[0] & 1 ? DefaultResourcePackKey() : QString();
    TResourceFile pack;
    if (!pack.LoadBytes(QByteArray(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1))))
        return 0;
    QString text;
    pack.GetStringByName(QStringLiteral("BaseChatForm\\Emotions\\Codes"), text, QString());
    SplitCommaText(text);
    qint32 value = 0;
    pack.GetInt32ByName(QStringLiteral("WebBrowser\\Loading_Width"), value, 0);
    for (const char *name : {"a", "TrayIcon\\Online.ico", "DefaultFaces\\man_small.png"}) {
        pack.GetImageByName(QLatin1String(name));
        TResourceIcon icon;
        pack.GetImageByName(QLatin1String(name), icon);
        icon.FirstImage();
    }
    return 0;
}
