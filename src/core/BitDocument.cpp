#include "core/BitDocument.h"

#include "core/Exception.h"

#include <QBuffer>
#include <QFile>
#include <QFileDevice>

#include <algorithm>
#include <string_view>
#include <unordered_map>

namespace {

constexpr int MaxNameLength = 80;
// A name length is one byte: 2 x characters + 2 must stay below 256.
constexpr int MaxWrittenNameChars = 126;
constexpr int NodeHeaderSize = 10;
constexpr int DocHeaderSize = 4;

constexpr bool IsSignedKind(int type)
{
    return type == bntInt8 || type == bntInt16 || type == bntInt32 || type == bntInt64;
}

// The name as written: at most 126 characters.
int WrittenNameChars(const QString &name)
{
    return std::min<int>(int(name.size()), MaxWrittenNameChars);
}

int WrittenNameLength(const QString &name)
{
    const int chars = WrittenNameChars(name);
    return chars == 0 ? 0 : 2 * chars + 2;
}

// The characters of a UTF-16LE name field, up to the first zero character.
QString ReadNameField(const char *data, int length)
{
    const int maxChars = length / 2;
    int chars = 0;
    while (chars < maxChars) {
        const quint16 c = quint16(quint8(data[2 * chars]) | (quint8(data[2 * chars + 1]) << 8));
        if (c == 0)
            break;
        ++chars;
    }
    QString result(chars, Qt::Uninitialized);
    std::memcpy(result.data(), data, size_t(chars) * 2);
    return result;
}

void WriteNameField(char *&out, const QString &name)
{
    const int chars = WrittenNameChars(name);
    if (chars == 0)
        return;
    std::memcpy(out, name.constData(), size_t(chars) * 2);
    out += 2 * chars;
    *out++ = 0;
    *out++ = 0;
}

template <typename T>
T ReadLE(const char *p)
{
    T value;
    std::memcpy(&value, p, sizeof value);
    return value;
}

template <typename T>
void WriteLE(char *&out, T value)
{
    std::memcpy(out, &value, sizeof value);
    out += sizeof value;
}

qint64 SubtreeSize(const TBitNode *node, int depth)
{
    if (depth > TBitDocument::MaxDepth)
        throw Exception(QStringLiteral("Invalid BitDocument Node"));
    qint64 size = NodeHeaderSize + WrittenNameLength(node->NodeName()) + node->DataSize();
    for (const TBitNode *child : *node->ChildNodes())
        size += SubtreeSize(child, depth + 1);
    return size;
}

void WriteSubtree(const TBitNode *node, char *&out)
{
    *out++ = char(node->NodeType());
    WriteLE<qint32>(out, node->ChildNodes()->Count());
    *out++ = char(quint8(WrittenNameLength(node->NodeName())));
    WriteLE<qint32>(out, node->DataSize());
    WriteNameField(out, node->NodeName());
    if (node->DataSize() > 0) {
        node->ReadValue(out);
        out += node->DataSize();
    }
    for (const TBitNode *child : *node->ChildNodes())
        WriteSubtree(child, out);
}

// Reads node records from a bounded buffer; every count and length is checked against the
// bytes left before it is used.
class NodeReader {
public:
    NodeReader(const char *data, qint64 size, qint64 pos, qint64 maxNodes)
        : FData(data), FSize(size), FPos(pos), FNodesLeft(maxNodes)
    {
    }

    TBitNode *ReadNode(TBitNode *parent, int depth)
    {
        if (depth > TBitDocument::MaxDepth)
            throw Exception(QStringLiteral("Invalid BitDocument Node"));
        if (FNodesLeft == 0)
            throw Exception(QStringLiteral("Invalid BitDocument: too many nodes"));
        --FNodesLeft;
        Need(NodeHeaderSize);
        const char *header = FData + FPos;
        const int type = quint8(header[0]);
        const qint32 childCount = ReadLE<qint32>(header + 1);
        const int nameLength = quint8(header[5]);
        const qint32 dataSize = ReadLE<qint32>(header + 6);
        FPos += NodeHeaderSize;

        QString name;
        if (nameLength > 0) {
            Need(nameLength);
            name = CachedName(FData + FPos, nameLength);
            FPos += nameLength;
        }
        TBitNode *node = CreateBitNode(type, parent, name.isEmpty() ? NoName() : name);
        if (dataSize > 0) {
            Need(dataSize);
            const qint32 width = BitNodeWidth(type);
            if (width > 0 && dataSize < width) {
                // A short fixed-width value: take what is there, the rest stays zero.
                char padded[8] = {};
                std::memcpy(padded, FData + FPos, size_t(dataSize));
                node->WriteValue(padded, width);
            } else {
                node->WriteValue(FData + FPos, dataSize);
            }
            FPos += dataSize;
        }
        if (childCount > 0) {
            // Reserve no more children than the bytes left could hold.
            const qint64 possible = (FSize - FPos) / NodeHeaderSize;
            node->ChildNodes()->Reserve(int(std::min<qint64>(childCount, possible)));
        }
        for (qint32 i = 0; i < childCount; ++i)
            ReadNode(node, depth + 1);
        return node;
    }

private:
    static const QString &NoName()
    {
        static const QString noName = QStringLiteral("NONAME");
        return noName;
    }

    // Documents repeat a few names many times ("row", "$1", ...): share one QString per
    // distinct name instead of allocating each again. Names are cut to 80 characters.
    QString CachedName(const char *data, int length)
    {
        const std::string_view key(data, size_t(length));
        const auto it = FNames.find(key);
        if (it != FNames.end())
            return it->second;
        QString name = ReadNameField(data, length).left(80);
        if (FNames.size() < 4096)
            FNames.emplace(key, name);
        return name;
    }

    void Need(qint64 bytes) const
    {
        if (bytes < 0 || FSize - FPos < bytes)
            throw Exception(QStringLiteral("Invalid BitDocument"));
    }

    const char *FData;
    qint64 FSize;
    qint64 FPos;
    qint64 FNodesLeft; // negative: no bound
    // Keys point into the buffer being read, which outlives the reader.
    std::unordered_map<std::string_view, QString> FNames;
};

} // namespace

// ---- TBitNodeList --------------------------------------------------------------------------

TBitNodeList::TBitNodeList(TBitNode *AOwnerNode) : FOwnerNode(AOwnerNode)
{
    if (!AOwnerNode)
        throw Exception(QStringLiteral("AOwnerNode can not = nil"));
}

TBitNodeList::~TBitNodeList()
{
    Clear();
}

TBitNode *TBitNodeList::Items(int index) const
{
    if (index < 0 || index >= Count())
        throw Exception(QStringLiteral("List index out of bounds (%1)").arg(index));
    return FItems[size_t(index)];
}

int TBitNodeList::Add(TBitNode *ANode)
{
    const int existing = IndexOf(ANode);
    if (existing >= 0)
        return existing;
    if (ANode->FParentNode && ANode->FParentNode != FOwnerNode)
        ANode->FParentNode->FChildNodes.Remove(ANode);
    FItems.push_back(ANode);
    ANode->FParentNode = FOwnerNode;
    return Count() - 1;
}

int TBitNodeList::Remove(TBitNode *ANode)
{
    const int index = IndexOf(ANode);
    if (index < 0)
        return -1;
    FItems.erase(FItems.begin() + index);
    ANode->FParentNode = nullptr;
    return index;
}

int TBitNodeList::IndexOf(const TBitNode *ANode) const
{
    const auto it = std::find(FItems.begin(), FItems.end(), ANode);
    return it == FItems.end() ? -1 : int(it - FItems.begin());
}

TBitNode *TBitNodeList::FindNode(QStringView ANodeName) const
{
    for (TBitNode *node : FItems) {
        if (node->NodeName() == ANodeName)
            return node;
    }
    return nullptr;
}

void TBitNodeList::Clear()
{
    std::vector<TBitNode *> items;
    items.swap(FItems);
    for (TBitNode *node : items) {
        node->FParentNode = nullptr; // already out of the list: no search on destruction
        delete node;
    }
}

// ---- TBitNode ------------------------------------------------------------------------------

TBitNode::TBitNode(TBitNode *AParentNode, const QString &ANodeName)
    : TBitNode(AParentNode, ANodeName, bntDirectory, 0)
{
}

TBitNode::TBitNode(TBitNode *AParentNode, const QString &ANodeName, TBitNodeType AType,
                   qint32 AWidth)
    : FNodeName(ANodeName), FChildNodes(this), FNodeType(AType), FDataSize(AWidth)
{
    if (ANodeName.isEmpty())
        throw Exception(QStringLiteral("Invalid BitDocument NodeName"));
    if (AParentNode) {
        // A new node cannot be in the list yet: append without searching.
        AParentNode->FChildNodes.FItems.push_back(this);
        FParentNode = AParentNode;
    }
}

TBitNode::~TBitNode()
{
    FChildNodes.Clear();
    if (FParentNode)
        FParentNode->FChildNodes.Remove(this);
}

void TBitNode::ReadValue(void *ADest) const
{
    if (FDataSize > 0)
        std::memcpy(ADest, &FRaw, size_t(std::min<qint32>(FDataSize, 8)));
}

void TBitNode::WriteValue(const void *ASource, int)
{
    const qint32 width = BitNodeWidth(FNodeType);
    if (width == 0)
        return; // a directory has no value
    quint64 raw = 0;
    std::memcpy(&raw, ASource, size_t(width));
    if (IsSignedKind(FNodeType) && width < 8) {
        const int shift = 64 - 8 * width;
        raw = quint64(qint64(raw << shift) >> shift);
    }
    FRaw = raw;
}

void TBitNode::SetParentNode(TBitNode *AParentNode)
{
    if (AParentNode == FParentNode)
        return;
    if (FParentNode)
        FParentNode->FChildNodes.Remove(this);
    if (AParentNode)
        AParentNode->FChildNodes.Add(this);
}

void TBitNode::SetNodeName(const QString &AName)
{
    if (AName.isEmpty())
        throw Exception(QStringLiteral("Invalid BitDocument NodeName"));
    FNodeName = AName.left(MaxNameLength);
}

float TBitNode::ReadFloat32() const
{
    const quint32 bits = quint32(FRaw);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

double TBitNode::ReadFloat64() const
{
    double value;
    std::memcpy(&value, &FRaw, sizeof value);
    return value;
}

QString TBitNode::ReadString() const
{
    if (FNodeType != bntString)
        return QString();
    return static_cast<const TBitNode_String *>(this)->Value();
}

namespace {
template <typename NodeClass>
NodeClass *CheckedCast(TBitNode *node, TBitNodeType type)
{
    if (node->NodeType() != type)
        throw Exception(QStringLiteral("Check BitDocument Node Error"));
    return static_cast<NodeClass *>(node);
}
} // namespace

TBitNode_Int8 *TBitNode::AsInt8() { return CheckedCast<TBitNode_Int8>(this, bntInt8); }
TBitNode_Int16 *TBitNode::AsInt16() { return CheckedCast<TBitNode_Int16>(this, bntInt16); }
TBitNode_Int32 *TBitNode::AsInt32() { return CheckedCast<TBitNode_Int32>(this, bntInt32); }
TBitNode_Int64 *TBitNode::AsInt64() { return CheckedCast<TBitNode_Int64>(this, bntInt64); }
TBitNode_UInt8 *TBitNode::AsUInt8() { return CheckedCast<TBitNode_UInt8>(this, bntUInt8); }
TBitNode_UInt16 *TBitNode::AsUInt16() { return CheckedCast<TBitNode_UInt16>(this, bntUInt16); }
TBitNode_UInt32 *TBitNode::AsUInt32() { return CheckedCast<TBitNode_UInt32>(this, bntUInt32); }
TBitNode_UInt64 *TBitNode::AsUInt64() { return CheckedCast<TBitNode_UInt64>(this, bntUInt64); }
TBitNode_Float32 *TBitNode::AsFloat32() { return CheckedCast<TBitNode_Float32>(this, bntFloat32); }
TBitNode_Float64 *TBitNode::AsFloat64() { return CheckedCast<TBitNode_Float64>(this, bntFloat64); }
TBitNode_Bool8 *TBitNode::AsBool8() { return CheckedCast<TBitNode_Bool8>(this, bntBool8); }
TBitNode_Bool16 *TBitNode::AsBool16() { return CheckedCast<TBitNode_Bool16>(this, bntBool16); }
TBitNode_Bool32 *TBitNode::AsBool32() { return CheckedCast<TBitNode_Bool32>(this, bntBool32); }
TBitNode_String *TBitNode::AsString() { return CheckedCast<TBitNode_String>(this, bntString); }
TBitNode_Binary *TBitNode::AsBinary() { return CheckedCast<TBitNode_Binary>(this, bntBinary); }

TBitNode *CreateBitNode(int ANodeType, TBitNode *AParentNode, const QString &ANodeName)
{
    switch (ANodeType) {
    case bntDirectory: return new TBitNode_Directory(AParentNode, ANodeName);
    case bntInt8: return new TBitNode_Int8(AParentNode, ANodeName);
    case bntInt16: return new TBitNode_Int16(AParentNode, ANodeName);
    case bntInt32: return new TBitNode_Int32(AParentNode, ANodeName);
    case bntInt64: return new TBitNode_Int64(AParentNode, ANodeName);
    case bntUInt8: return new TBitNode_UInt8(AParentNode, ANodeName);
    case bntUInt16: return new TBitNode_UInt16(AParentNode, ANodeName);
    case bntUInt32: return new TBitNode_UInt32(AParentNode, ANodeName);
    case bntUInt64: return new TBitNode_UInt64(AParentNode, ANodeName);
    case bntFloat32: return new TBitNode_Float32(AParentNode, ANodeName);
    case bntFloat64: return new TBitNode_Float64(AParentNode, ANodeName);
    case bntBool8: return new TBitNode_Bool8(AParentNode, ANodeName);
    case bntBool16: return new TBitNode_Bool16(AParentNode, ANodeName);
    case bntBool32: return new TBitNode_Bool32(AParentNode, ANodeName);
    case bntString: return new TBitNode_String(AParentNode, ANodeName);
    case bntBinary: return new TBitNode_Binary(AParentNode, ANodeName);
    default: throw Exception(QStringLiteral("Invalid BitDocument Node"));
    }
}

TBitNode_Directory::TBitNode_Directory(TBitNode *AParentNode, const QString &ANodeName)
    : TBitNode(AParentNode, ANodeName, bntDirectory, 0)
{
}

// ---- String and Binary ---------------------------------------------------------------------

TBitNode_Buffer::TBitNode_Buffer(TBitNode *AParentNode, const QString &ANodeName,
                                 TBitNodeType AType)
    : TBitNode(AParentNode, ANodeName, AType, 0)
{
}

void TBitNode_Buffer::Clear()
{
    FBuffer.clear();
    FDataSize = 0;
}

void TBitNode_Buffer::ReadValue(void *ADest) const
{
    if (FDataSize > 0)
        std::memcpy(ADest, FBuffer.constData(), size_t(FDataSize));
}

void TBitNode_Buffer::WriteValue(const void *ASource, int ACount)
{
    if (ACount <= 0)
        return;
    FBuffer = QByteArray(static_cast<const char *>(ASource), ACount);
    FDataSize = ACount;
}

TBitNode_String::TBitNode_String(TBitNode *AParentNode, const QString &ANodeName)
    : TBitNode_Buffer(AParentNode, ANodeName, bntString)
{
}

QString TBitNode_String::Value() const
{
    if (FDataSize == 0)
        return QString();
    return ReadNameField(FBuffer.constData(), int(FBuffer.size()));
}

void TBitNode_String::SetValue(const QString &AValue)
{
    Clear();
    if (AValue.isEmpty())
        return;
    FBuffer.resize(qsizetype(AValue.size()) * 2 + 2);
    std::memcpy(FBuffer.data(), AValue.constData(), size_t(AValue.size()) * 2);
    FBuffer[FBuffer.size() - 2] = 0;
    FBuffer[FBuffer.size() - 1] = 0;
    FDataSize = qint32(FBuffer.size());
}

TBitNode_Binary::TBitNode_Binary(TBitNode *AParentNode, const QString &ANodeName)
    : TBitNode_Buffer(AParentNode, ANodeName, bntBinary)
{
}

void TBitNode_Binary::SetMemory(const QByteArray &AData)
{
    Clear();
    if (!AData.isEmpty()) {
        FBuffer = AData;
        FDataSize = qint32(AData.size());
    }
}

void TBitNode_Binary::LoadFromStream(QIODevice &Stream)
{
    Clear();
    if (Stream.size() <= 0)
        return;
    Stream.seek(0);
    SetMemory(Stream.readAll());
}

void TBitNode_Binary::SaveToStream(QIODevice &Stream) const
{
    if (FDataSize > 0)
        Stream.write(FBuffer);
}

void TBitNode_Binary::LoadFromFile(const QString &FileName)
{
    QFile file(FileName);
    if (!file.open(QIODevice::ReadOnly))
        throw Exception(QStringLiteral("Cannot open file \"%1\". %2")
                            .arg(FileName, file.errorString()));
    LoadFromStream(file);
}

void TBitNode_Binary::SaveToFile(const QString &FileName) const
{
    QFile file(FileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw Exception(QStringLiteral("Cannot create file \"%1\". %2")
                            .arg(FileName, file.errorString()));
    SaveToStream(file);
}

// ---- TBitDocument --------------------------------------------------------------------------

TBitDocument::TBitDocument() : FRoot(new TBitNode_Directory(nullptr, QStringLiteral("/"))) {}

TBitDocument::~TBitDocument()
{
    delete FRoot;
}

void TBitDocument::SetName(const QString &AName)
{
    FName = AName.left(MaxNameLength);
}

qint64 TBitDocument::Size() const
{
    return DocHeaderSize + WrittenNameLength(FName) + SubtreeSize(FRoot, 0);
}

TBitNode *TBitDocument::CreateNode(int ANodeType, TBitNode *AParentNode, const QString &ANodeName)
{
    return CreateBitNode(ANodeType, AParentNode, ANodeName);
}

namespace {
TBitNode *FindInLevel(const TBitNodeList *level, QStringView path)
{
    qsizetype sep = path.indexOf(u'/');
    if (sep < 0)
        sep = path.indexOf(u'\\');
    const QStringView head = sep < 0 ? path : path.left(sep);
    const QStringView rest = sep < 0 ? QStringView() : path.mid(sep + 1);
    if (head.isEmpty())
        return nullptr;
    for (TBitNode *node : *level) {
        if (node->NodeName() != head)
            continue;
        if (rest.isEmpty())
            return node;
        if (TBitNode *found = FindInLevel(node->ChildNodes(), rest))
            return found;
    }
    return nullptr;
}
} // namespace

TBitNode *TBitDocument::FindNode(QStringView ANodePath) const
{
    qsizetype first = 0;
    qsizetype last = ANodePath.size();
    while (first < last && (ANodePath[first] == u'/' || ANodePath[first] == u'\\'))
        ++first;
    while (last > first && (ANodePath[last - 1] == u'/' || ANodePath[last - 1] == u'\\'))
        --last;
    if (first == last)
        return nullptr;
    return FindInLevel(FRoot->ChildNodes(), ANodePath.mid(first, last - first));
}

qint32 TBitDocument::GetInt32(QStringView APath, qint32 ADefault) const
{
    const TBitNode *node = FindNode(APath);
    return node ? node->ReadInt32() : ADefault;
}

qint64 TBitDocument::GetInt64(QStringView APath, qint64 ADefault) const
{
    const TBitNode *node = FindNode(APath);
    return node ? node->ReadInt64() : ADefault;
}

double TBitDocument::GetFloat64(QStringView APath, double ADefault) const
{
    const TBitNode *node = FindNode(APath);
    return node ? node->ReadFloat64() : ADefault;
}

bool TBitDocument::GetBool(QStringView APath, bool ADefault) const
{
    const TBitNode *node = FindNode(APath);
    return node ? node->ReadBool() : ADefault;
}

QString TBitDocument::GetString(QStringView APath, const QString &ADefault) const
{
    const TBitNode *node = FindNode(APath);
    return node ? node->ReadString() : ADefault;
}

QByteArray TBitDocument::GetBinary(QStringView APath) const
{
    const TBitNode *node = FindNode(APath);
    if (!node || (node->NodeType() != bntBinary && node->NodeType() != bntString))
        return QByteArray();
    return static_cast<const TBitNode_Buffer *>(node)->Bytes();
}

void TBitDocument::Clear()
{
    FRoot->Clear();
    FRoot->ChildNodes()->Clear();
}

void TBitDocument::Assign(const TBitDocument &Source)
{
    if (&Source == this)
        return;
    LoadFromBytes(Source.SaveToBytes());
}

void TBitDocument::SaveToBuffer(char *ADest) const
{
    char *out = ADest;
    WriteLE<quint16>(out, FCode);
    *out++ = char(FVersion);
    *out++ = char(quint8(WrittenNameLength(FName)));
    WriteNameField(out, FName);
    WriteSubtree(FRoot, out);
}

void TBitDocument::LoadFromBuffer(const char *ASource, qint64 ASize)
{
    LoadFromBuffer(ASource, ASize, -1);
}

void TBitDocument::LoadFromBuffer(const char *ASource, qint64 ASize, qint64 AMaxNodes)
{
    Clear();
    if (ASize < DocHeaderSize)
        throw Exception(QStringLiteral("Invalid BitDocument"));
    const quint16 code = ReadLE<quint16>(ASource);
    const quint8 version = quint8(ASource[2]);
    const int nameLength = quint8(ASource[3]);
    if (code != DocumentCode)
        throw Exception(QStringLiteral("Invalid BitDocument Code"));
    if (version != DocumentVersion)
        throw Exception(QStringLiteral("Invalid BitDocument Version"));
    if (ASize - DocHeaderSize < nameLength)
        throw Exception(QStringLiteral("Invalid BitDocument"));
    FCode = code;
    FVersion = version;
    FName = ReadNameField(ASource + DocHeaderSize, nameLength);

    delete FRoot;
    FRoot = nullptr;
    NodeReader reader(ASource, ASize, DocHeaderSize + nameLength, AMaxNodes);
    // The root is read without a parent; should its record fail, the document keeps an
    // empty root so that it stays usable.
    TBitNode_Directory *holder = new TBitNode_Directory(nullptr, QStringLiteral("/"));
    try {
        TBitNode *root = reader.ReadNode(holder, 0);
        root->SetParentNode(nullptr);
        delete holder;
        FRoot = root;
    } catch (...) {
        TBitNode *partial = holder->ChildNodes()->Count() ? holder->ChildNodes()->Items(0)
                                                          : nullptr;
        if (partial) {
            partial->SetParentNode(nullptr);
            delete holder;
            FRoot = partial;
        } else {
            FRoot = holder;
        }
        throw;
    }
}

QByteArray TBitDocument::SaveToBytes() const
{
    QByteArray bytes(Size(), Qt::Uninitialized);
    SaveToBuffer(bytes.data());
    return bytes;
}

void TBitDocument::SaveToStream(QIODevice &Stream) const
{
    const QByteArray bytes = SaveToBytes();
    if (auto *file = qobject_cast<QFileDevice *>(&Stream))
        file->resize(bytes.size());
    else if (auto *buffer = qobject_cast<QBuffer *>(&Stream))
        buffer->buffer().resize(bytes.size());
    Stream.seek(0);
    if (Stream.write(bytes) != bytes.size())
        throw Exception(QStringLiteral("Stream write error"));
}

void TBitDocument::LoadFromStream(QIODevice &Stream)
{
    const QByteArray bytes = Stream.readAll();
    if (bytes.size() < DocHeaderSize) {
        Clear();
        throw Exception(QStringLiteral("Invalid BitDocument"));
    }
    LoadFromBytes(bytes);
}

void TBitDocument::SaveToFile(const QString &FileName) const
{
    QFile file(FileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw Exception(QStringLiteral("Cannot create file \"%1\". %2")
                            .arg(FileName, file.errorString()));
    SaveToStream(file);
}

void TBitDocument::LoadFromFile(const QString &FileName)
{
    QFile file(FileName);
    if (!file.open(QIODevice::ReadOnly))
        throw Exception(QStringLiteral("Cannot open file \"%1\". %2")
                            .arg(FileName, file.errorString()));
    LoadFromStream(file);
}

bool TBitDocument::PrefetchDocumentHeader(const char *ABitDocBuf, qint64 ASize, quint16 &ACode,
                                          quint8 &AVersion, QString &AName)
{
    if (!ABitDocBuf || ASize < DocHeaderSize)
        return false;
    const quint16 code = ReadLE<quint16>(ABitDocBuf);
    const quint8 version = quint8(ABitDocBuf[2]);
    const int nameLength = quint8(ABitDocBuf[3]);
    if (code != DocumentCode || version != DocumentVersion || ASize - DocHeaderSize < nameLength)
        return false;
    ACode = code;
    AVersion = version;
    AName = ReadNameField(ABitDocBuf + DocHeaderSize, nameLength);
    return true;
}
