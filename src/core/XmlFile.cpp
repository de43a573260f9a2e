#include "core/XmlFile.h"

#include "core/Exception.h"
#include "core/SafePath.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLockFile>
#include <QStringDecoder>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <QtEndian>

#include <algorithm>
#include <cerrno>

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

TXmlElement *TXmlElement::AddCopy(const TXmlElement &AElement)
{
    TXmlElement *copy = AddChild(AElement.FName, AElement.FText);
    for (const auto &child : AElement.FChildren)
        copy->AddCopy(*child);
    return copy;
}

bool TXmlElement::SameAs(const TXmlElement &AOther) const
{
    if (FName != AOther.FName || FText != AOther.FText
        || FChildren.size() != AOther.FChildren.size())
        return false;
    for (size_t i = 0; i < FChildren.size(); ++i) {
        if (!FChildren[i]->SameAs(*AOther.FChildren[i]))
            return false;
    }
    return true;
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

// ---- Files that every copy of the program on this home shares ----------------------------

std::unique_ptr<TXmlElement> MergeSettings(const TXmlElement &ABase, const TXmlElement &AOurs,
                                           const TXmlElement &ADisk, int ALevels)
{
    static const TXmlElement none;
    auto merged = std::make_unique<TXmlElement>(AOurs.Name(), AOurs.Text());
    for (int i = 0; i < AOurs.ChildCount(); ++i) {
        const TXmlElement &ours = *AOurs.Child(i);
        const TXmlElement *base = ABase.FindChild(ours.Name());
        const TXmlElement *disk = ADisk.FindChild(ours.Name());
        if (ALevels > 1) {
            const std::unique_ptr<TXmlElement> section =
                MergeSettings(base ? *base : none, ours, disk ? *disk : none, ALevels - 1);
            merged->AddCopy(*section);
        } else if (disk && base && ours.SameAs(*base)) {
            merged->AddCopy(*disk);
        } else {
            merged->AddCopy(ours);
        }
    }
    return merged;
}

namespace {

// Where the AOccurrence-th entry of the key stands in the list, -1 when it has fewer.
int FindEntry(const TXmlEntries &AList, const QString &AKey, int AOccurrence)
{
    for (size_t i = 0; i < AList.size(); ++i) {
        if (AList[i].Key == AKey && AOccurrence-- == 0)
            return int(i);
    }
    return -1;
}

} // namespace

TXmlEntries MergeEntries(const TXmlEntries &ABase, const TXmlEntries &AOurs,
                         const TXmlEntries &ADisk, const QString &AFirst)
{
    TXmlEntries merged = ADisk;
    QHash<QString, int> baseCount, oursCount;
    for (const TXmlEntry &entry : ABase)
        ++baseCount[entry.Key];
    for (const TXmlEntry &entry : AOurs)
        ++oursCount[entry.Key];
    // Removed here: the base held more entries of the key than this copy holds now.
    for (auto it = baseCount.cbegin(); it != baseCount.cend(); ++it) {
        for (int n = it.value() - oursCount.value(it.key()); n > 0; --n) {
            const auto last = std::find_if(merged.rbegin(), merged.rend(),
                                           [&](const TXmlEntry &e) { return e.Key == it.key(); });
            if (last != merged.rend())
                merged.erase(std::next(last).base());
        }
    }
    QHash<QString, int> seen;
    for (const TXmlEntry &ours : AOurs) {
        const int occurrence = seen[ours.Key]++;
        const int base = FindEntry(ABase, ours.Key, occurrence);
        const bool first = !AFirst.isNull() && ours.Key == AFirst && occurrence == 0;
        if (!first && base >= 0 && ours.Element->SameAs(*ABase[size_t(base)].Element))
            continue;
        const int place = FindEntry(merged, ours.Key, occurrence);
        if (place >= 0)
            merged[size_t(place)] = ours;
        else
            merged.push_back(ours);
    }
    if (!AFirst.isNull()) {
        const int place = FindEntry(merged, AFirst, 0);
        if (place > 0)
            std::rotate(merged.begin(), merged.begin() + place, merged.begin() + place + 1);
    }
    return merged;
}

namespace {

// A save holds the lock for the few milliseconds one small file takes. A lock left by a copy
// that died on this machine is seen as such at once; one older than this was left by a copy
// that hung, or died on another machine that shares the home.
constexpr int SharedLockStaleMs = 10000;
// Long enough for a stale lock to be taken over, so that a save waits rather than fails.
constexpr int SharedLockWaitMs = 12000;

} // namespace

QString SharedFileLockName(const QString &AFileName)
{
    return AFileName + QStringLiteral(".lock");
}

TFileWrite SaveSharedXmlFile(
    const QString &AFileName, const TXmlElement &AOurs,
    const std::function<std::unique_ptr<TXmlElement>(const TXmlElement &ADisk)> &AMerge)
{
    if (AFileName.isEmpty())
        return TFileWrite::Failed(AFileName, QStringLiteral("no file name"));
    const QString folder = QFileInfo(AFileName).absolutePath();
    if (!ForcePrivateDirectories(folder))
        return TFileWrite::Failed(AFileName, QStringLiteral("cannot create the folder ") + folder,
                                  errno);
    QLockFile lock(SharedFileLockName(AFileName));
    lock.setStaleLockTime(SharedLockStaleMs);
    if (!lock.tryLock(SharedLockWaitMs) && lock.error() == QLockFile::LockFailedError)
        return TFileWrite::Failed(AFileName,
                                  QStringLiteral("another copy of the program holds its lock"));
    // A lock that cannot be made at all (a full disk, a folder this user may not write) is no
    // reason to give up: the write below meets the same cause and says so.
    std::unique_ptr<TXmlElement> disk;
    try {
        if (QFileInfo::exists(AFileName))
            disk = LoadXmlFile(AFileName);
    } catch (const Exception &) {
        // A damaged file holds nothing to keep: this copy's whole content replaces it.
        disk.reset();
    }
    if (!disk)
        return SaveXmlFile(AFileName, AOurs);
    const std::unique_ptr<TXmlElement> merged = AMerge(*disk);
    return SaveXmlFile(AFileName, *merged);
}
