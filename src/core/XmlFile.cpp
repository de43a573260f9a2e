#include "core/XmlFile.h"

#include "core/Exception.h"
#include "core/SafePath.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <QtEndian>

#include <sys/stat.h>

namespace {

// Settings files are a few kilobytes; anything far larger is not one of ours.
constexpr qint64 MaxXmlFileSize = 16 * 1024 * 1024;

QString DecodeXmlBytes(const QByteArray &bytes)
{
    const auto *b = reinterpret_cast<const unsigned char *>(bytes.constData());
    const qsizetype n = bytes.size();
    QStringConverter::Encoding encoding = QStringConverter::Utf8;
    qsizetype skip = 0;
    if (n >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) {
        skip = 3;
    } else if (n >= 2 && b[0] == 0xFF && b[1] == 0xFE) {
        encoding = QStringConverter::Utf16LE;
        skip = 2;
    } else if (n >= 2 && b[0] == 0xFE && b[1] == 0xFF) {
        encoding = QStringConverter::Utf16BE;
        skip = 2;
    } else if (n >= 2 && b[0] != 0 && b[1] == 0) {
        encoding = QStringConverter::Utf16LE;
    } else if (n >= 2 && b[0] == 0 && b[1] != 0) {
        encoding = QStringConverter::Utf16BE;
    }
    if (encoding != QStringConverter::Utf8 && (n - skip) % 2 != 0)
        throw Exception(QStringLiteral("XML text of odd length in UTF-16"));
    QStringDecoder decoder(encoding, QStringConverter::Flag::Stateless);
    QString text = decoder(QByteArrayView(bytes).sliced(skip));
    if (decoder.hasError())
        throw Exception(QStringLiteral("XML text that is not valid in its encoding"));
    return text;
}

// XML 1.0 allows tab, line feed, carriage return and the characters from U+0020 on, except
// lone surrogates and U+FFFE/U+FFFF.
QString XmlSafeText(const QString &text)
{
    QString result;
    result.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < text.size()
            && QChar::isLowSurrogate(text.at(i + 1).unicode())) {
            result += text.at(i);
            result += text.at(++i);
            continue;
        }
        if (QChar::isSurrogate(c) || c == 0xFFFE || c == 0xFFFF)
            continue;
        if (c < 0x20 && c != u'\t' && c != u'\n' && c != u'\r')
            continue;
        result += QChar(c);
    }
    return result;
}

void WriteElement(QXmlStreamWriter &writer, const TXmlElement &element)
{
    writer.writeStartElement(element.Name());
    if (!element.Text().isEmpty())
        writer.writeCharacters(XmlSafeText(element.Text()));
    for (int i = 0; i < element.ChildCount(); ++i)
        WriteElement(writer, *element.Child(i));
    writer.writeEndElement();
}

} // namespace

TXmlElement::TXmlElement(const QString &AName, const QString &AText) : FName(AName), FText(AText)
{
}

TXmlElement *TXmlElement::FindChild(QStringView AName) const
{
    for (const auto &child : FChildren) {
        if (child->FName == AName)
            return child.get();
    }
    return nullptr;
}

TXmlElement *TXmlElement::AddChild(const QString &AName, const QString &AText)
{
    FChildren.push_back(std::make_unique<TXmlElement>(AName, AText));
    return FChildren.back().get();
}

std::unique_ptr<TXmlElement> ParseXml(const QByteArray &ABytes)
{
    const QString text = DecodeXmlBytes(ABytes);
    QXmlStreamReader reader(text);
    std::unique_ptr<TXmlElement> root;
    std::vector<TXmlElement *> open;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement: {
            const QString name = reader.name().toString();
            if (open.empty()) {
                root = std::make_unique<TXmlElement>(name);
                open.push_back(root.get());
            } else {
                open.push_back(open.back()->AddChild(name));
            }
            break;
        }
        case QXmlStreamReader::EndElement:
            open.pop_back();
            break;
        case QXmlStreamReader::Characters:
            if (!open.empty())
                open.back()->FText += reader.text();
            break;
        default:
            break;
        }
    }
    if (reader.hasError()) {
        throw Exception(QStringLiteral("Malformed XML at line %1: %2")
                            .arg(reader.lineNumber())
                            .arg(reader.errorString()));
    }
    if (!root)
        throw Exception(QStringLiteral("XML without a document element"));
    return root;
}

std::unique_ptr<TXmlElement> LoadXmlFile(const QString &AFileName)
{
    QFile file(AFileName);
    if (!file.open(QIODevice::ReadOnly))
        throw Exception(QStringLiteral("Cannot open %1: %2").arg(AFileName, file.errorString()));
    if (file.size() > MaxXmlFileSize)
        throw Exception(QStringLiteral("%1 is too large for a settings file").arg(AFileName));
    const QByteArray bytes = file.readAll();
    return ParseXml(bytes);
}

QByteArray WriteXml(const TXmlElement &ARoot)
{
    QString text = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n");
    {
        QXmlStreamWriter writer(&text);
        writer.setAutoFormatting(true);
        writer.setAutoFormattingIndent(2);
        WriteElement(writer, ARoot);
    }
    if (!text.endsWith(u'\n'))
        text += u'\n';
    QByteArray bytes(2 + text.size() * 2, Qt::Uninitialized);
    bytes[0] = char(0xFF);
    bytes[1] = char(0xFE);
    qToLittleEndian<quint16>(text.utf16(), text.size(), bytes.data() + 2);
    return bytes;
}

namespace {

// True when the file, private to its owner, already holds exactly these bytes.
bool HoldsPrivately(const QString &AFileName, const QByteArray &ABytes)
{
    const QFileInfo info(AFileName);
    const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup
                                      | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    if (!info.isFile() || info.size() != ABytes.size() || (info.permissions() & others))
        return false;
    QFile file(AFileName);
    return file.open(QIODevice::ReadOnly) && file.readAll() == ABytes;
}

} // namespace

TFileWrite SaveXmlFile(const QString &AFileName, const TXmlElement &ARoot)
{
    const QByteArray bytes = WriteXml(ARoot);
    // Every sign-in saves each option file, mostly unchanged: one that already holds these
    // very bytes is left alone instead of being written and flushed to disk again.
    if (HoldsPrivately(AFileName, bytes))
        return TFileWrite::Done();
    return WritePrivateFile(AFileName, bytes);
}
