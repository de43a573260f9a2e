#include "core/BitDocument.h"

#include "core/DocumentPayload.h"
#include "core/Exception.h"
#include "core/FileWrite.h"

#include <QBuffer>
#include <QFile>
#include <QFileDevice>

#include <QHash>

#include <algorithm>
#include <array>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace {

// Writes what ASave streams as the file's whole content, replacing it only once all is on the
// disk: a full disk leaves the older file as it was and throws.
void SaveStreamWhole(const QString &AFileName, const std::function<void(QIODevice &)> &ASave)
{
    const TFileWrite written = WriteWholeFile(
        AFileName,
        [&ASave](QIODevice &AFile) {
            ASave(AFile);
            return true;
        },
        TFileAccess::Kept);
    if (!written)
        throw Exception(written.LogText());
}

constexpr int MaxNameLength = 80;
// A name length is one byte: 2 x characters + 2 must stay below 256.
constexpr int MaxWrittenNameChars = 126;
constexpr int NodeHeaderSize = 10;
constexpr int DocHeaderSize = 4;
constexpr qint64 ArenaThreshold = 16 * 1024;

constexpr bool IsSignedKind(int type)
{
    return type == bntInt8 || type == bntInt16 || type == bntInt32 || type == bntInt64;
}

// Copies the bytes of a name or a value. Most are a few bytes long, and a call to memcpy for
// each cost more than the copy itself (it held decoding to a fifth of its speed): short ones
// go word by word, the last word overlapping the one before, or byte by byte below a word.
void CopyBytes(char *dest, const char *source, qint64 size)
{
    if (size > 256) {
        std::memcpy(dest, source, size_t(size));
        return;
    }
    if (size < 8) {
        for (qint64 i = 0; i < size; ++i)
            dest[i] = source[i];
        return;
    }
    qint64 at = 0;
    for (; at + 8 < size; at += 8) {
        quint64 word;
        std::memcpy(&word, source + at, 8);
        std::memcpy(dest + at, &word, 8);
        // Keeps the compiler from turning the loop back into a call to memcpy.
        asm volatile("" ::: "memory");
    }
    quint64 last;
    std::memcpy(&last, source + size - 8, 8);
    std::memcpy(dest + size - 8, &last, 8);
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
    CopyBytes(out, reinterpret_cast<const char *>(name.constData()), qint64(chars) * 2);
    out += 2 * chars;
    *out++ = 0;
    *out++ = 0;
}

template <typename T> T ReadLE(const char *p)
{
    T value;
    std::memcpy(&value, p, sizeof value);
    return value;
}

template <typename T> void WriteLE(char *&out, T value)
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

// Node names are few and repeat endlessly ("row", "$1", ...): every distinct name is kept
// once for the whole process and a node holds its number. The numbers are 16 bits wide; once
// they run out, further distinct names (which only a crafted peer would send) are kept per
// node beside the table.
class TNameTable {
public:
    static constexpr quint16 Overflow = 0xFFFF;
    static constexpr quint16 NoNameIndex = 0; // "NONAME"

    // Never destroyed: documents held by other process-wide objects may outlive it.
    static TNameTable &Instance()
    {
        static TNameTable *table = new TNameTable;
        return *table;
    }

    // The number of a name, or Overflow when the table is full.
    quint16 Intern(const QString &AName)
    {
        std::lock_guard guard(FLock);
        const auto it = FIndex.constFind(AName);
        if (it != FIndex.constEnd())
            return it.value();
        if (FCount == Overflow)
            return Overflow;
        const quint16 index = quint16(FCount);
        auto &segment = FSegments[index / SegmentSize];
        if (!segment)
            segment = std::make_unique<QString[]>(SegmentSize);
        segment[index % SegmentSize] = AName;
        FIndex.insert(AName, index);
        ++FCount;
        return index;
    }

    // A slot is written once, before its number is handed out, and never again.
    const QString &At(quint16 AIndex) const
    {
        return FSegments[AIndex / SegmentSize][AIndex % SegmentSize];
    }

    const QString &OverflowName(const TBitNode *ANode)
    {
        std::lock_guard guard(FLock);
        return FOverflow[ANode];
    }
    void SetOverflowName(const TBitNode *ANode, const QString &AName)
    {
        std::lock_guard guard(FLock);
        FOverflow[ANode] = AName;
    }
    void DropOverflowName(const TBitNode *ANode)
    {
        std::lock_guard guard(FLock);
        FOverflow.erase(ANode);
    }

private:
    static constexpr int SegmentSize = 256;

    TNameTable() { Intern(QStringLiteral("NONAME")); }

    std::mutex FLock;
    QHash<QString, quint16> FIndex;
    std::unique_ptr<QString[]> FSegments[65536 / SegmentSize];
    int FCount = 0;
    std::unordered_map<const TBitNode *, QString> FOverflow;
};

quint16 InternName(const TBitNode *ANode, const QString &AName)
{
    TNameTable &table = TNameTable::Instance();
    const quint16 index = table.Intern(AName);
    if (index == TNameTable::Overflow)
        table.SetOverflowName(ANode, AName);
    return index;
}

} // namespace

// The memory of the nodes, child lists and values of one large document read at once: a
// bump allocator over chunks, freed as a whole. The arena lives while its document reads from
// it or a node taken out of its tree is alive. Such a node finds its arena through the
// registry of chunks; that look-up happens only when a node leaves its tree or is freed
// after leaving it.
class TBitArena {
public:
    TBitArena() = default;
    TBitArena(const TBitArena &) = delete;
    TBitArena &operator=(const TBitArena &) = delete;

    static TBitArena *Of(const TBitNode *ANode)
    {
        const auto address = reinterpret_cast<uintptr_t>(ANode);
        TRegistry &registry = Registry();
        std::lock_guard guard(registry.Lock);
        auto it = registry.Chunks.upper_bound(address);
        if (it == registry.Chunks.begin())
            return nullptr;
        --it;
        return address < it->first + it->second.Size ? it->second.Arena : nullptr;
    }

    void AddRef() { FRefs.fetch_add(1, std::memory_order_relaxed); }
    void Release()
    {
        if (FRefs.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete this;
    }

    // 8-byte aligned. Nodes are small and always come from a chunk; large values get a
    // block of their own.
    [[gnu::always_inline]] void *Allocate(size_t ASize)
    {
        ASize = (ASize + 7) & ~size_t(7);
        if (ASize > LargeSize) {
            FLarge.push_back(::operator new(ASize));
            return FLarge.back();
        }
        if (size_t(FEnd - FNext) < ASize)
            NewChunk();
        void *result = FNext;
        FNext += ASize;
        return result;
    }

private:
    // The first chunk stays below the C library's threshold for mapping blocks of their own,
    // so that a document just over the arena threshold costs no system call; each further
    // chunk doubles, up to a ceiling, so that a sign-in reply of a large organisation takes
    // its half a million nodes from a few dozen chunks instead of a thousand.
    static constexpr size_t FirstChunkSize = 64 * 1024 - 64;
    static constexpr size_t MaxChunkSize = 4 * 1024 * 1024;
    static constexpr size_t LargeSize = FirstChunkSize / 8;

    struct TChunk {
        TBitArena *Arena;
        size_t Size;
    };
    struct TRegistry {
        std::mutex Lock;
        std::map<uintptr_t, TChunk> Chunks;
    };
    static TRegistry &Registry()
    {
        static TRegistry *registry = new TRegistry; // never destroyed, like the name table
        return *registry;
    }

    ~TBitArena()
    {
        {
            TRegistry &registry = Registry();
            std::lock_guard guard(registry.Lock);
            for (char *chunk : FChunks)
                registry.Chunks.erase(reinterpret_cast<uintptr_t>(chunk));
        }
        for (char *chunk : FChunks)
            ::operator delete(chunk);
        for (void *block : FLarge)
            ::operator delete(block);
    }

    [[gnu::noinline]] void NewChunk()
    {
        const size_t size =
            FChunks.empty() ? FirstChunkSize : std::min(MaxChunkSize, 2 * FLastChunkSize);
        FChunks.reserve(FChunks.size() + 1);
        char *chunk = static_cast<char *>(::operator new(size));
        FChunks.push_back(chunk);
        {
            TRegistry &registry = Registry();
            std::lock_guard guard(registry.Lock);
            registry.Chunks.emplace(reinterpret_cast<uintptr_t>(chunk), TChunk{this, size});
        }
        FLastChunkSize = size;
        FNext = chunk;
        FEnd = chunk + size;
    }

    std::atomic<int> FRefs{1};
    std::vector<char *> FChunks;
    size_t FLastChunkSize = 0;
    char *FNext = nullptr;
    char *FEnd = nullptr;
    std::vector<void *> FLarge;
};

// Defined ahead of the reader, which makes a node of every record, so that they are inlined
// there.
TBitNodeList::TBitNodeList(TBitNode *AOwnerNode)
{
    if (!AOwnerNode)
        throw Exception(QStringLiteral("AOwnerNode can not = nil"));
}

TBitNode::TBitNode(TBitNode *AParentNode, TNameId AName, TBitNodeType AType, qint32 AWidth)
    : TBitNodeList(this), FRaw(0), FDataSize(AWidth), FName(AName.Index), FNodeType(AType)
{
    if (AParentNode) {
        AParentNode->Append(this);
        FParentNode = AParentNode;
    }
}

// Reads node records from a bounded buffer; every count and length is checked against the
// bytes left before it is used. With an arena, the nodes, their child lists and their values
// are placed in it.
//
// A document read from a source comes through a window of the source's bytes that slides
// on as nodes are read: the whole binary form is never held at once.
struct TBitNodeLoader {
    TBitNodeLoader(const char *data, qint64 size, qint64 maxNodes)
        : FData(data), FSize(size), FNodesLeft(maxNodes), FMaxSize(size)
    {
    }
    TBitNodeLoader(TBitByteSource &source, qint64 maxSize, qint64 maxNodes)
        : FNodesLeft(maxNodes), FSource(&source), FMaxSize(maxSize)
    {
    }

    // The document header: code, version and name; raises on a bad one.
    void ReadHeader(quint16 &code, quint8 &version, QString &name)
    {
        Need(DocHeaderSize);
        const char *header = FData + FPos;
        code = ReadLE<quint16>(header);
        version = quint8(header[2]);
        const int nameLength = quint8(header[3]);
        if (code != TBitDocument::DocumentCode)
            throw Exception(QStringLiteral("Invalid BitDocument Code"));
        if (version != TBitDocument::DocumentVersion)
            throw Exception(QStringLiteral("Invalid BitDocument Version"));
        FPos += DocHeaderSize;
        Need(nameLength);
        name = ReadNameField(FData + FPos, nameLength);
        FPos += nameLength;
    }

    // Whether the document is large enough for an arena: what is left to read of a buffer, or
    // what a source has produced so far.
    bool WantsArena()
    {
        if (FSource && FSize - FPos < ArenaThreshold) {
            try {
                Need(ArenaThreshold);
            } catch (const Exception &) {
                // A short document; its end is reported where a node misses it.
            }
        }
        return FSize - FPos >= ArenaThreshold;
    }
    void SetArena(TBitArena *arena) { FArena = arena; }

    // Replaces the document's content with the document the reader reads.
    static void Load(TBitDocument &ADocument, TBitNodeLoader &AReader);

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

        quint16 name = TNameTable::NoNameIndex;
        QString overflowName;
        if (nameLength > 0) {
            Need(nameLength);
            name = NameIndex(FData + FPos, nameLength, overflowName);
            FPos += nameLength;
        }
        TBitNode *node = NewNode(type, parent, TBitNode::TNameId{name});
        if (name == TNameTable::Overflow)
            TNameTable::Instance().SetOverflowName(node, overflowName);
        if (dataSize > 0) {
            Need(dataSize);
            const qint32 width = BitNodeWidth(type);
            if (node->IsBufferKind() && FArena && dataSize > qint32(sizeof node->FRaw)) {
                // A new node holds no value yet: its bytes go to the arena beside it.
                node->FData = static_cast<char *>(FArena->Allocate(size_t(dataSize)));
                CopyBytes(node->FData, FData + FPos, dataSize);
                node->FDataSize = dataSize;
            } else if (node->IsBufferKind()) {
                node->SetBuffer(FData + FPos, dataSize, FArena);
            } else if (dataSize == width) {
                node->FRaw = FixedValue(type, width, FData + FPos);
            } else if (width > 0 && dataSize < width) {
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
            // Room for no more children than the bytes left could hold, nor more than the
            // nodes still allowed.
            qint64 possible = (FMaxSize - Consumed()) / NodeHeaderSize;
            if (FNodesLeft >= 0)
                possible = std::min(possible, FNodesLeft);
            const int capacity = int(std::min<qint64>(childCount, possible));
            if (FArena && capacity > 0) {
                auto *block = static_cast<TBitNodeList::Block *>(FArena->Allocate(
                    sizeof(TBitNodeList::Block) + sizeof(TBitNode *) * size_t(capacity)));
                block->Count = 0;
                block->Capacity = quint32(capacity);
                block->OnHeap = 0;
                node->FBlock = block;
            } else {
                node->ChildNodes()->Reserve(capacity);
            }
        }
        for (qint32 i = 0; i < childCount; ++i)
            ReadNode(node, depth + 1);
        return node;
    }

private:
    // A fixed-width value of exactly its width, as WriteValue widens it.
    static quint64 FixedValue(int type, qint32 width, const char *data)
    {
        switch (width) {
        case 1:
            return IsSignedKind(type) ? quint64(qint64(qint8(data[0]))) : quint8(data[0]);
        case 2:
            return IsSignedKind(type) ? quint64(qint64(ReadLE<qint16>(data)))
                                      : ReadLE<quint16>(data);
        case 4:
            return IsSignedKind(type) ? quint64(qint64(ReadLE<qint32>(data)))
                                      : ReadLE<quint32>(data);
        default:
            return ReadLE<quint64>(data);
        }
    }

    template <typename Kind> TBitNode *Make(TBitNode *parent, TBitNode::TNameId name)
    {
        static_assert(sizeof(Kind) == sizeof(TBitNode));
        if (!FArena)
            return new Kind(parent, name);
        // The parent's child list was made as long as its count: the node goes straight in.
        TBitNodeList::Block *block = parent->FBlock;
        const bool room = block && quint32(block->Count) < block->Capacity;
        TBitNode *node =
            ::new (FArena->Allocate(sizeof(Kind))) Kind(room ? nullptr : parent, name);
        if (room) {
            block->Items()[block->Count++] = node;
            node->FParentNode = parent;
        }
        node->FStorage |= TBitNode::stInArena;
        return node;
    }

    [[gnu::always_inline]] TBitNode *NewNode(int type, TBitNode *parent, TBitNode::TNameId name)
    {
        switch (type) {
        case bntDirectory:
            return Make<TBitNode_Directory>(parent, name);
        case bntInt8:
            return Make<TBitNode_Int8>(parent, name);
        case bntInt16:
            return Make<TBitNode_Int16>(parent, name);
        case bntInt32:
            return Make<TBitNode_Int32>(parent, name);
        case bntInt64:
            return Make<TBitNode_Int64>(parent, name);
        case bntUInt8:
            return Make<TBitNode_UInt8>(parent, name);
        case bntUInt16:
            return Make<TBitNode_UInt16>(parent, name);
        case bntUInt32:
            return Make<TBitNode_UInt32>(parent, name);
        case bntUInt64:
            return Make<TBitNode_UInt64>(parent, name);
        case bntFloat32:
            return Make<TBitNode_Float32>(parent, name);
        case bntFloat64:
            return Make<TBitNode_Float64>(parent, name);
        case bntBool8:
            return Make<TBitNode_Bool8>(parent, name);
        case bntBool16:
            return Make<TBitNode_Bool16>(parent, name);
        case bntBool32:
            return Make<TBitNode_Bool32>(parent, name);
        case bntString:
            return Make<TBitNode_String>(parent, name);
        case bntBinary:
            return Make<TBitNode_Binary>(parent, name);
        default:
            throw Exception(QStringLiteral("Invalid BitDocument Node"));
        }
    }

    // The number of the name in the name field at data. The names of one document repeat:
    // a small cache of the fields seen spares most look-ups in the shared table. Names are
    // cut to 80 characters; a field with no character is "NONAME".
    quint16 NameIndex(const char *data, int length, QString &overflowName)
    {
        // Most names are a few characters: their field is taken as two words (read whole when
        // the buffer holds 16 bytes from it) and found in a cache of its own with two
        // comparisons, without hashing byte by byte.
        if (length <= 16 && FSize - FPos >= 16) {
            quint64 low = ReadLE<quint64>(data);
            quint64 high = ReadLE<quint64>(data + 8);
            if (length < 8) {
                low &= (quint64(1) << (8 * length)) - 1;
                high = 0;
            } else if (length < 16) {
                high &= (quint64(1) << (8 * (length - 8))) - 1;
            }
            const quint64 key =
                ((low ^ (high * 0x9E3779B97F4A7C15ull)) + quint64(length)) * 0xFF51AFD7ED558CCDull;
            ShortEntry &entry = FShortCache[key >> (64 - ShortCacheBits)];
            if (entry.Low == low && entry.High == high && entry.Length == length)
                return entry.Index;
            const quint16 index = LongNameIndex(data, length, overflowName);
            if (index != TNameTable::Overflow)
                entry = {low, high, length, index};
            return index;
        }
        return LongNameIndex(data, length, overflowName);
    }

    quint16 LongNameIndex(const char *data, int length, QString &overflowName)
    {
        quint32 hash = 2166136261u;
        for (int i = 0; i < length; ++i)
            hash = (hash ^ quint8(data[i])) * 16777619u;
        CacheEntry &entry = FCache[hash % FCache.size()];
        if (entry.Length == length && std::memcmp(entry.Bytes, data, size_t(length)) == 0)
            return entry.Index;
        const QString name = ReadNameField(data, length).left(MaxNameLength);
        if (name.isEmpty())
            return TNameTable::NoNameIndex;
        const quint16 index = TNameTable::Instance().Intern(name);
        if (index == TNameTable::Overflow) {
            overflowName = name;
            return index;
        }
        // The window of a source moves on: the cache keeps copies of the (short) fields.
        if (length <= int(sizeof entry.Bytes)) {
            std::memcpy(entry.Bytes, data, size_t(length));
            entry.Length = length;
            entry.Index = index;
        }
        return index;
    }

    // Makes sure that the next bytes are in the window; raises when the document ends first.
    void Need(qint64 bytes)
    {
        if (bytes >= 0 && FSize - FPos >= bytes)
            return;
        if (bytes < 0 || !FSource || Consumed() + bytes > FMaxSize)
            throw Exception(QStringLiteral("Invalid BitDocument"));
        Slide(bytes);
    }

    // The bytes read before the current position.
    qint64 Consumed() const { return FWindowStart + FPos; }

    // Moves the unread bytes to the front of the window (grown when a value needs more) and
    // fills the rest from the source.
    void Slide(qint64 bytes)
    {
        const qint64 kept = FSize - FPos;
        if (qint64(FWindow.size()) < bytes || FWindow.empty()) {
            std::vector<char> larger(size_t(std::max<qint64>(bytes, WindowSize)));
            if (kept > 0)
                std::memcpy(larger.data(), FData + FPos, size_t(kept));
            FWindow = std::move(larger);
        } else {
            std::memmove(FWindow.data(), FData + FPos, size_t(kept));
        }
        FWindowStart += FPos;
        FData = FWindow.data();
        FPos = 0;
        FSize = kept;
        while (FSize < bytes) {
            const qint64 read =
                FSource->Read(FWindow.data() + FSize, qint64(FWindow.size()) - FSize);
            if (read <= 0)
                throw Exception(QStringLiteral("Invalid BitDocument"));
            FSize += read;
        }
    }

    static constexpr qint64 WindowSize = 256 * 1024;

    struct CacheEntry {
        char Bytes[64];
        int Length = -1;
        quint16 Index = 0;
    };
    struct ShortEntry {
        quint64 Low = 0;
        quint64 High = 0;
        int Length = 0;
        quint16 Index = 0;
    };
    static constexpr int ShortCacheBits = 8;

    const char *FData = nullptr;
    qint64 FSize = 0;  // the bytes in the window
    qint64 FPos = 0;   // the next byte in the window
    qint64 FNodesLeft; // negative: no bound
    TBitByteSource *FSource = nullptr;
    qint64 FMaxSize;         // the most bytes the document may have
    qint64 FWindowStart = 0; // the bytes read before the window
    std::vector<char> FWindow;
    TBitArena *FArena = nullptr;
    std::array<CacheEntry, 1024> FCache{};
    std::array<ShortEntry, 1 << ShortCacheBits> FShortCache{};
};

// ---- TBitNodeList --------------------------------------------------------------------------

TBitNodeList::~TBitNodeList()
{
    Clear();
    FreeBlock();
}

TBitNode *TBitNodeList::Owner()
{
    return static_cast<TBitNode *>(this);
}

TBitNode *TBitNodeList::Items(int index) const
{
    if (index < 0 || index >= Count())
        throw Exception(QStringLiteral("List index out of bounds (%1)").arg(index));
    return FBlock->Items()[index];
}

void TBitNodeList::Reserve(int ACount)
{
    if (ACount <= 0 || (FBlock && qint64(FBlock->Capacity) >= ACount))
        return;
    auto *block =
        static_cast<Block *>(::operator new(sizeof(Block) + sizeof(TBitNode *) * size_t(ACount)));
    block->Count = Count();
    block->Capacity = quint32(ACount);
    block->OnHeap = 1;
    if (FBlock)
        std::memcpy(block->Items(), FBlock->Items(), sizeof(TBitNode *) * size_t(Count()));
    FreeBlock();
    FBlock = block;
}

void TBitNodeList::FreeBlock()
{
    if (FBlock && FBlock->OnHeap)
        ::operator delete(FBlock);
    FBlock = nullptr;
}

void TBitNodeList::Append(TBitNode *ANode)
{
    if (!FBlock || quint32(FBlock->Count) == FBlock->Capacity)
        Reserve(std::max(4, 2 * Count()));
    FBlock->Items()[FBlock->Count++] = ANode;
}

int TBitNodeList::Add(TBitNode *ANode)
{
    const int existing = IndexOf(ANode);
    if (existing >= 0)
        return existing;
    if (ANode->FParentNode)
        ANode->FParentNode->Remove(ANode);
    Append(ANode);
    ANode->FParentNode = Owner();
    return Count() - 1;
}

int TBitNodeList::Remove(TBitNode *ANode)
{
    const int index = IndexOf(ANode);
    if (index < 0)
        return -1;
    TBitNode **items = FBlock->Items();
    std::memmove(items + index, items + index + 1,
                 sizeof(TBitNode *) * size_t(FBlock->Count - index - 1));
    --FBlock->Count;
    ANode->FParentNode = nullptr;
    ANode->DetachFromArena();
    return index;
}

int TBitNodeList::IndexOf(const TBitNode *ANode) const
{
    const auto it = std::find(begin(), end(), ANode);
    return it == end() ? -1 : int(it - begin());
}

TBitNode *TBitNodeList::FindNode(QStringView ANodeName) const
{
    for (TBitNode *node : *this) {
        if (node->NodeName() == ANodeName)
            return node;
    }
    return nullptr;
}

void TBitNodeList::Clear()
{
    if (!FBlock)
        return;
    const int count = FBlock->Count;
    FBlock->Count = 0;
    TBitNode **items = FBlock->Items();
    for (int i = 0; i < count; ++i) {
        TBitNode *node = items[i];
        // A leaf that lives wholly in its document's arena owns nothing: the arena frees it.
        if (node->FStorage == TBitNode::stInArena && !node->Count()
            && node->FName != TNameTable::Overflow)
            continue;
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
    : TBitNodeList(this), FRaw(0), FDataSize(AWidth), FNodeType(AType)
{
    if (ANodeName.isEmpty())
        throw Exception(QStringLiteral("Invalid BitDocument NodeName"));
    FName = InternName(this, ANodeName);
    if (AParentNode) {
        // A new node cannot be in the list yet: append without searching.
        AParentNode->Append(this);
        FParentNode = AParentNode;
    }
}

TBitNode::~TBitNode()
{
    ChildNodes()->Clear();
    FreeBlock();
    FreeBuffer();
    if (FName == TNameTable::Overflow)
        TNameTable::Instance().DropOverflowName(this);
    if (FParentNode)
        FParentNode->Remove(this);
}

void TBitNode::operator delete(TBitNode *ANode, std::destroying_delete_t)
{
    // Out of its tree first, so that the storage read below is final.
    if (ANode->FParentNode)
        ANode->FParentNode->Remove(ANode);
    const quint8 storage = ANode->FStorage;
    TBitArena *arena = (storage & stInArena) ? TBitArena::Of(ANode) : nullptr;
    // The kinds add no fields of their own: the base destructor frees everything a node owns.
    ANode->~TBitNode();
    if (!arena)
        ::operator delete(ANode);
    else if (storage & stHoldsArena)
        arena->Release();
}

void TBitNode::DetachFromArena()
{
    if ((FStorage & stInArena) && !(FStorage & stHoldsArena)) {
        TBitArena::Of(this)->AddRef();
        FStorage |= stHoldsArena;
    }
}

const QString &TBitNode::NodeName() const
{
    TNameTable &table = TNameTable::Instance();
    return FName == TNameTable::Overflow ? table.OverflowName(this) : table.At(FName);
}

void TBitNode::FreeBuffer()
{
    if (!IsBufferKind())
        return;
    if ((FStorage & stValueOnHeap) && FDataSize > qint32(sizeof FRaw))
        ::operator delete(FData);
    FStorage &= quint8(~stValueOnHeap);
    FRaw = 0;
    FDataSize = 0;
}

void TBitNode::SetBuffer(const void *ASource, qint32 ACount, TBitArena *AArena)
{
    FreeBuffer();
    if (ACount <= 0)
        return;
    char *dest;
    if (ACount <= qint32(sizeof FRaw)) {
        dest = reinterpret_cast<char *>(&FRaw);
    } else if (AArena) {
        dest = static_cast<char *>(AArena->Allocate(size_t(ACount)));
        FData = dest;
    } else {
        dest = static_cast<char *>(::operator new(size_t(ACount)));
        FData = dest;
        FStorage |= stValueOnHeap;
    }
    if (ASource)
        std::memcpy(dest, ASource, size_t(ACount));
    FDataSize = ACount;
}

void TBitNode::Clear()
{
    if (IsBufferKind())
        FreeBuffer();
    else if (FNodeType != bntDirectory)
        FRaw = 0;
}

void TBitNode::ReadValue(void *ADest) const
{
    if (FDataSize <= 0)
        return;
    if (IsBufferKind())
        CopyBytes(static_cast<char *>(ADest), BufferData(), FDataSize);
    else
        CopyBytes(static_cast<char *>(ADest), reinterpret_cast<const char *>(&FRaw),
                  std::min<qint32>(FDataSize, 8));
}

void TBitNode::WriteValue(const void *ASource, int ACount)
{
    if (IsBufferKind()) {
        if (ACount > 0)
            SetBuffer(ASource, ACount, nullptr);
        return;
    }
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
        FParentNode->Remove(this);
    if (AParentNode)
        AParentNode->Add(this);
}

void TBitNode::SetNodeName(const QString &AName)
{
    if (AName.isEmpty())
        throw Exception(QStringLiteral("Invalid BitDocument NodeName"));
    if (FName == TNameTable::Overflow)
        TNameTable::Instance().DropOverflowName(this);
    FName = InternName(this, AName.left(MaxNameLength));
}

float TBitNode::ReadFloat32() const
{
    const quint32 bits = quint32(FixedRaw());
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

double TBitNode::ReadFloat64() const
{
    const quint64 raw = FixedRaw();
    double value;
    std::memcpy(&value, &raw, sizeof value);
    return value;
}

QString TBitNode::ReadString() const
{
    if (FNodeType != bntString)
        return QString();
    return static_cast<const TBitNode_String *>(this)->Value();
}

namespace {
template <typename NodeClass> NodeClass *CheckedCast(TBitNode *node, TBitNodeType type)
{
    if (node->NodeType() != type)
        throw Exception(QStringLiteral("Check BitDocument Node Error"));
    return static_cast<NodeClass *>(node);
}
} // namespace

TBitNode_Int8 *TBitNode::AsInt8()
{
    return CheckedCast<TBitNode_Int8>(this, bntInt8);
}
TBitNode_Int16 *TBitNode::AsInt16()
{
    return CheckedCast<TBitNode_Int16>(this, bntInt16);
}
TBitNode_Int32 *TBitNode::AsInt32()
{
    return CheckedCast<TBitNode_Int32>(this, bntInt32);
}
TBitNode_Int64 *TBitNode::AsInt64()
{
    return CheckedCast<TBitNode_Int64>(this, bntInt64);
}
TBitNode_UInt8 *TBitNode::AsUInt8()
{
    return CheckedCast<TBitNode_UInt8>(this, bntUInt8);
}
TBitNode_UInt16 *TBitNode::AsUInt16()
{
    return CheckedCast<TBitNode_UInt16>(this, bntUInt16);
}
TBitNode_UInt32 *TBitNode::AsUInt32()
{
    return CheckedCast<TBitNode_UInt32>(this, bntUInt32);
}
TBitNode_UInt64 *TBitNode::AsUInt64()
{
    return CheckedCast<TBitNode_UInt64>(this, bntUInt64);
}
TBitNode_Float32 *TBitNode::AsFloat32()
{
    return CheckedCast<TBitNode_Float32>(this, bntFloat32);
}
TBitNode_Float64 *TBitNode::AsFloat64()
{
    return CheckedCast<TBitNode_Float64>(this, bntFloat64);
}
TBitNode_Bool8 *TBitNode::AsBool8()
{
    return CheckedCast<TBitNode_Bool8>(this, bntBool8);
}
TBitNode_Bool16 *TBitNode::AsBool16()
{
    return CheckedCast<TBitNode_Bool16>(this, bntBool16);
}
TBitNode_Bool32 *TBitNode::AsBool32()
{
    return CheckedCast<TBitNode_Bool32>(this, bntBool32);
}
TBitNode_String *TBitNode::AsString()
{
    return CheckedCast<TBitNode_String>(this, bntString);
}
TBitNode_Binary *TBitNode::AsBinary()
{
    return CheckedCast<TBitNode_Binary>(this, bntBinary);
}

TBitNode *CreateBitNode(int ANodeType, TBitNode *AParentNode, const QString &ANodeName)
{
    switch (ANodeType) {
    case bntDirectory:
        return new TBitNode_Directory(AParentNode, ANodeName);
    case bntInt8:
        return new TBitNode_Int8(AParentNode, ANodeName);
    case bntInt16:
        return new TBitNode_Int16(AParentNode, ANodeName);
    case bntInt32:
        return new TBitNode_Int32(AParentNode, ANodeName);
    case bntInt64:
        return new TBitNode_Int64(AParentNode, ANodeName);
    case bntUInt8:
        return new TBitNode_UInt8(AParentNode, ANodeName);
    case bntUInt16:
        return new TBitNode_UInt16(AParentNode, ANodeName);
    case bntUInt32:
        return new TBitNode_UInt32(AParentNode, ANodeName);
    case bntUInt64:
        return new TBitNode_UInt64(AParentNode, ANodeName);
    case bntFloat32:
        return new TBitNode_Float32(AParentNode, ANodeName);
    case bntFloat64:
        return new TBitNode_Float64(AParentNode, ANodeName);
    case bntBool8:
        return new TBitNode_Bool8(AParentNode, ANodeName);
    case bntBool16:
        return new TBitNode_Bool16(AParentNode, ANodeName);
    case bntBool32:
        return new TBitNode_Bool32(AParentNode, ANodeName);
    case bntString:
        return new TBitNode_String(AParentNode, ANodeName);
    case bntBinary:
        return new TBitNode_Binary(AParentNode, ANodeName);
    default:
        throw Exception(QStringLiteral("Invalid BitDocument Node"));
    }
}

TBitNode_Directory::TBitNode_Directory(TBitNode *AParentNode, const QString &ANodeName)
    : TBitNode(AParentNode, ANodeName, bntDirectory, 0)
{
}

// ---- String and Binary ---------------------------------------------------------------------

TBitNode_String::TBitNode_String(TBitNode *AParentNode, const QString &ANodeName)
    : TBitNode_Buffer(AParentNode, ANodeName, bntString, 0)
{
}

QString TBitNode_String::Value() const
{
    if (FDataSize == 0)
        return QString();
    return ReadNameField(BufferData(), FDataSize);
}

void TBitNode_String::SetValue(const QString &AValue)
{
    FreeBuffer();
    if (AValue.isEmpty())
        return;
    const qint32 count = qint32(AValue.size()) * 2 + 2;
    SetBuffer(nullptr, count, nullptr);
    char *dest = count <= qint32(sizeof FRaw) ? reinterpret_cast<char *>(&FRaw) : FData;
    std::memcpy(dest, AValue.constData(), size_t(count) - 2);
    dest[count - 2] = 0;
    dest[count - 1] = 0;
}

TBitNode_Binary::TBitNode_Binary(TBitNode *AParentNode, const QString &ANodeName)
    : TBitNode_Buffer(AParentNode, ANodeName, bntBinary, 0)
{
}

void TBitNode_Binary::SetMemory(const QByteArray &AData)
{
    SetBuffer(AData.constData(), qint32(AData.size()), nullptr);
}

char *TBitNode_Binary::Resize(qint32 ASize)
{
    // A block of the same size as the last reuses its buffer.
    const bool reusable = ASize == FDataSize && (FStorage & stValueOnHeap);
    if (!reusable)
        SetBuffer(nullptr, ASize, nullptr);
    return const_cast<char *>(BufferData());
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
        Stream.write(BufferData(), FDataSize);
}

void TBitNode_Binary::LoadFromFile(const QString &FileName)
{
    QFile file(FileName);
    if (!file.open(QIODevice::ReadOnly))
        throw Exception(
            QStringLiteral("Cannot open file \"%1\". %2").arg(FileName, file.errorString()));
    LoadFromStream(file);
}

void TBitNode_Binary::SaveToFile(const QString &FileName) const
{
    SaveStreamWhole(FileName, [this](QIODevice &AFile) { SaveToStream(AFile); });
}

// ---- TBitDocument --------------------------------------------------------------------------

TBitDocument::TBitDocument() : FRoot(new TBitNode_Directory(nullptr, QStringLiteral("/"))) {}

TBitDocument::~TBitDocument()
{
    delete FRoot;
    ReleaseArena();
}

void TBitDocument::ReleaseArena()
{
    if (FArena) {
        FArena->Release();
        FArena = nullptr;
    }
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
    TBitNodeLoader reader(ASource, ASize, AMaxNodes);
    TBitNodeLoader::Load(*this, reader);
}

void LoadDocumentFromSource(TBitDocument &ADocument, TBitByteSource &ASource, qint64 AMaxSize,
                            qint64 AMaxNodes)
{
    TBitNodeLoader reader(ASource, AMaxSize, AMaxNodes);
    TBitNodeLoader::Load(ADocument, reader);
}

void TBitNodeLoader::Load(TBitDocument &ADocument, TBitNodeLoader &AReader)
{
    ADocument.Clear();
    quint16 code = 0;
    quint8 version = 0;
    QString name;
    AReader.ReadHeader(code, version, name);
    ADocument.FCode = code;
    ADocument.FVersion = version;
    ADocument.FName = name;

    delete ADocument.FRoot;
    ADocument.FRoot = nullptr;
    ADocument.ReleaseArena();
    // Small documents (most requests and pushes) take their nodes from the heap; a large one
    // gets an arena of its own.
    if (AReader.WantsArena())
        ADocument.FArena = new TBitArena;
    AReader.SetArena(ADocument.FArena);
    // The root is read under a holder and then taken out of it; should its record fail, the
    // document keeps what was read, or an empty root, so that it stays usable.
    TBitNode_Directory holder(nullptr, QStringLiteral("/"));
    TBitNode *&root = ADocument.FRoot;
    try {
        root = AReader.ReadNode(&holder, 0);
        root->SetParentNode(nullptr);
    } catch (...) {
        if (holder.ChildNodes()->Count()) {
            root = holder.ChildNodes()->Items(0);
            root->SetParentNode(nullptr);
        } else {
            root = new TBitNode_Directory(nullptr, QStringLiteral("/"));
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
    SaveStreamWhole(FileName, [this](QIODevice &AFile) { SaveToStream(AFile); });
}

void TBitDocument::LoadFromFile(const QString &FileName)
{
    QFile file(FileName);
    if (!file.open(QIODevice::ReadOnly))
        throw Exception(
            QStringLiteral("Cannot open file \"%1\". %2").arg(FileName, file.errorString()));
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
