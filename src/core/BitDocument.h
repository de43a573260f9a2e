// The message document: a named tree of named, typed nodes with a compact little-endian
// binary form. It is the payload of every request, reply and push, and the format of the
// user caches, the cached login reply and the resource pack.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>
#include <vector>

class QIODevice;
class TBitNode;

enum TBitNodeType : quint8 {
    bntDirectory = 0,
    bntInt8 = 1,
    bntInt16 = 2,
    bntInt32 = 3,
    bntInt64 = 4,
    bntUInt8 = 5,
    bntUInt16 = 6,
    bntUInt32 = 7,
    bntUInt64 = 8,
    bntFloat32 = 9,
    bntFloat64 = 10,
    bntBool8 = 11,
    bntBool16 = 12,
    bntBool32 = 13,
    bntString = 14,
    bntBinary = 15,
};

// The width in bytes of a fixed-width kind's value; 0 for a directory, String and Binary.
constexpr qint32 BitNodeWidth(int type)
{
    switch (type) {
    case bntInt8:
    case bntUInt8:
    case bntBool8:
        return 1;
    case bntInt16:
    case bntUInt16:
    case bntBool16:
        return 2;
    case bntInt32:
    case bntUInt32:
    case bntFloat32:
    case bntBool32:
        return 4;
    case bntInt64:
    case bntUInt64:
    case bntFloat64:
        return 8;
    default:
        return 0;
    }
}

class TBitNode_Directory;
class TBitNode_Int8;
class TBitNode_Int16;
class TBitNode_Int32;
class TBitNode_Int64;
class TBitNode_UInt8;
class TBitNode_UInt16;
class TBitNode_UInt32;
class TBitNode_UInt64;
class TBitNode_Float32;
class TBitNode_Float64;
class TBitNode_Bool8;
class TBitNode_Bool16;
class TBitNode_Bool32;
class TBitNode_String;
class TBitNode_Binary;

class TBitArena;
struct TBitNodeLoader;

// The children of one node, in insertion order. The list owns its nodes. It is the node's
// own first base, so that it finds its owner without storing it: a sign-in reply holds half
// a million nodes, and each word of a node counts.
class TBitNodeList {
public:
    // Raises "AOwnerNode can not = nil"; a list exists only as the child list of a node.
    explicit TBitNodeList(TBitNode *AOwnerNode);
    ~TBitNodeList();
    TBitNodeList(const TBitNodeList &) = delete;
    TBitNodeList &operator=(const TBitNodeList &) = delete;

    int Count() const { return FBlock ? FBlock->Count : 0; }
    // Raises Exception for an index outside the list.
    TBitNode *Items(int index) const;

    int Add(TBitNode *ANode);
    // Takes the node out without freeing it; returns its former index, or -1.
    int Remove(TBitNode *ANode);
    int IndexOf(const TBitNode *ANode) const;
    // The first direct child whose name equals ANodeName exactly, or nullptr.
    TBitNode *FindNode(QStringView ANodeName) const;
    // Frees every node, first to last, with its subtree.
    void Clear();
    void Reserve(int ACount);

    TBitNode *const *begin() const { return FBlock ? FBlock->Items() : nullptr; }
    TBitNode *const *end() const { return FBlock ? FBlock->Items() + FBlock->Count : nullptr; }

private:
    friend class TBitNode;
    friend struct TBitNodeLoader;
    // The child pointers follow this header. A block read with its document lives in the
    // document's arena; one that had to grow lives on the heap.
    struct Block {
        qint32 Count;
        quint32 Capacity : 31;
        quint32 OnHeap : 1;
        TBitNode **Items() { return reinterpret_cast<TBitNode **>(this + 1); }
        TBitNode *const *Items() const { return reinterpret_cast<TBitNode *const *>(this + 1); }
    };
    TBitNode *Owner();
    void Append(TBitNode *ANode);
    void FreeBlock();

    Block *FBlock = nullptr;
};

// Base of the sixteen node kinds. A node belongs to its parent's child list; a detached
// node belongs to whoever detached it.
//
// A node is four words: its child list, its parent, its value and a word holding the data
// size, the kind, the shared name's number and how the node is stored. The operations that
// differ by kind (Clear, ReadValue, WriteValue) dispatch on the kind byte. Nodes read from a
// large document live in the document's arena; a node taken out of its tree keeps that
// arena alive until the node is freed.
class TBitNode : private TBitNodeList {
    friend class TBitNodeList;
    friend class TBitDocument;
    friend struct TBitNodeLoader;

public:
    TBitNode(TBitNode *AParentNode, const QString &ANodeName);
    ~TBitNode();
    TBitNode(const TBitNode &) = delete;
    TBitNode &operator=(const TBitNode &) = delete;

    // Frees the node whatever its kind and wherever it is stored.
    static void operator delete(TBitNode *ANode, std::destroying_delete_t);
    // Only for a constructor that throws: the node is then not yet in any arena.
    static void operator delete(void *APointer) { ::operator delete(APointer); }
    // Paired with the delete above, so the compiler sees a matching allocation and
    // deallocation for nodes made with new.
    static void *operator new(std::size_t ASize) { return ::operator new(ASize); }

    // Sets the value back to zero (String and Binary release their buffer).
    void Clear();
    // Copies DataSize() bytes of the value, as it is written in the binary form.
    void ReadValue(void *ADest) const;
    // Takes the value from ASource: fixed-width kinds take min(ACount, width) bytes (the
    // rest zero), String and Binary take ACount bytes (nothing when ACount <= 0).
    void WriteValue(const void *ASource, int ACount);

    TBitNode *ParentNode() const { return FParentNode; }
    // Moves the node under AParentNode (appended last), or detaches it when nullptr.
    void SetParentNode(TBitNode *AParentNode);
    TBitNodeList *ChildNodes() { return this; }
    const TBitNodeList *ChildNodes() const { return this; }
    TBitNodeType NodeType() const { return FNodeType; }
    const QString &NodeName() const;
    // Cuts the text to its first 80 characters.
    void SetNodeName(const QString &AName);
    qint32 DataSize() const { return FDataSize; }

    // The node as one kind; raises "Check BitDocument Node Error" for another kind.
    TBitNode_Int8 *AsInt8();
    TBitNode_Int16 *AsInt16();
    TBitNode_Int32 *AsInt32();
    TBitNode_Int64 *AsInt64();
    TBitNode_UInt8 *AsUInt8();
    TBitNode_UInt16 *AsUInt16();
    TBitNode_UInt32 *AsUInt32();
    TBitNode_UInt64 *AsUInt64();
    TBitNode_Float32 *AsFloat32();
    TBitNode_Float64 *AsFloat64();
    TBitNode_Bool8 *AsBool8();
    TBitNode_Bool16 *AsBool16();
    TBitNode_Bool32 *AsBool32();
    TBitNode_String *AsString();
    TBitNode_Binary *AsBinary();

    // Reading by width: whatever the node's kind, the low bits of its value (signed kinds
    // are sign-extended, floats read as their bit patterns, texts and buffers as zero).
    qint8 ReadInt8() const { return qint8(FixedRaw()); }
    qint16 ReadInt16() const { return qint16(FixedRaw()); }
    qint32 ReadInt32() const { return qint32(FixedRaw()); }
    qint64 ReadInt64() const { return qint64(FixedRaw()); }
    quint8 ReadUInt8() const { return quint8(FixedRaw()); }
    quint16 ReadUInt16() const { return quint16(FixedRaw()); }
    quint32 ReadUInt32() const { return quint32(FixedRaw()); }
    quint64 ReadUInt64() const { return FixedRaw(); }
    float ReadFloat32() const;
    double ReadFloat64() const;
    // Any non-zero value is true.
    bool ReadBool() const { return FixedRaw() != 0; }
    // The text of a String node; the empty text for any other kind.
    QString ReadString() const;

protected:
    // Where the node and its value are stored.
    enum TStorage : quint8 {
        stInArena = 1,     // the node lives in a document's arena
        stHoldsArena = 2,  // the node left its tree: it keeps its arena alive
        stValueOnHeap = 4, // the value of a String or Binary node is a heap buffer
    };
    // The interned number of a node name (see NodeName()).
    struct TNameId {
        quint16 Index;
    };

    TBitNode(TBitNode *AParentNode, const QString &ANodeName, TBitNodeType AType, qint32 AWidth);
    TBitNode(TBitNode *AParentNode, TNameId AName, TBitNodeType AType, qint32 AWidth);

    bool IsBufferKind() const { return FNodeType == bntString || FNodeType == bntBinary; }
    quint64 FixedRaw() const { return IsBufferKind() ? 0 : FRaw; }
    // The bytes of a String or Binary value: inline when they fit the value word.
    const char *BufferData() const
    {
        return FDataSize <= qint32(sizeof FRaw) ? reinterpret_cast<const char *>(&FRaw) : FData;
    }
    void FreeBuffer();
    void SetBuffer(const void *ASource, qint32 ACount, TBitArena *AArena);
    void DetachFromArena();

    TBitNode *FParentNode = nullptr;
    union {
        // The value of the fixed-width kinds, widened to 64 bits (see ReadInt32 and others),
        // or a String or Binary value of up to 8 bytes.
        quint64 FRaw;
        char *FData; // a longer String or Binary value
    };
    qint32 FDataSize = 0;
    quint16 FName = 0;
    TBitNodeType FNodeType = bntDirectory;
    quint8 FStorage = 0;
};

// Creates a node of the given kind (the virtual constructor of the node classes).
// Raises "Invalid BitDocument Node" for a kind outside 0 to 15 and
// "Invalid BitDocument NodeName" for an empty name.
TBitNode *CreateBitNode(int ANodeType, TBitNode *AParentNode, const QString &ANodeName);

class TBitNode_Directory : public TBitNode {
public:
    TBitNode_Directory(TBitNode *AParentNode, const QString &ANodeName);

private:
    friend struct TBitNodeLoader;
    TBitNode_Directory(TBitNode *AParentNode, TNameId AName)
        : TBitNode(AParentNode, AName, bntDirectory, 0)
    {
    }
};

// The numeric and boolean kinds differ only by their C++ type, their kind and their width.
template <typename T, TBitNodeType Kind> class TBitNode_Fixed : public TBitNode {
public:
    TBitNode_Fixed(TBitNode *AParentNode, const QString &ANodeName)
        : TBitNode(AParentNode, ANodeName, Kind, BitNodeWidth(Kind))
    {
    }
    T Value() const;
    void SetValue(T AValue);

protected:
    friend struct TBitNodeLoader;
    TBitNode_Fixed(TBitNode *AParentNode, TNameId AName)
        : TBitNode(AParentNode, AName, Kind, BitNodeWidth(Kind))
    {
    }
};

class TBitNode_Int8 : public TBitNode_Fixed<qint8, bntInt8> {
    using TBitNode_Fixed::TBitNode_Fixed;
};
class TBitNode_Int16 : public TBitNode_Fixed<qint16, bntInt16> {
    using TBitNode_Fixed::TBitNode_Fixed;
};
class TBitNode_Int32 : public TBitNode_Fixed<qint32, bntInt32> {
    using TBitNode_Fixed::TBitNode_Fixed;
};
class TBitNode_Int64 : public TBitNode_Fixed<qint64, bntInt64> {
    using TBitNode_Fixed::TBitNode_Fixed;
};
class TBitNode_UInt8 : public TBitNode_Fixed<quint8, bntUInt8> {
    using TBitNode_Fixed::TBitNode_Fixed;
};
class TBitNode_UInt16 : public TBitNode_Fixed<quint16, bntUInt16> {
    using TBitNode_Fixed::TBitNode_Fixed;
};
class TBitNode_UInt32 : public TBitNode_Fixed<quint32, bntUInt32> {
    using TBitNode_Fixed::TBitNode_Fixed;
};
class TBitNode_UInt64 : public TBitNode_Fixed<quint64, bntUInt64> {
    using TBitNode_Fixed::TBitNode_Fixed;
};
class TBitNode_Float32 : public TBitNode_Fixed<float, bntFloat32> {
    using TBitNode_Fixed::TBitNode_Fixed;
};
class TBitNode_Float64 : public TBitNode_Fixed<double, bntFloat64> {
    using TBitNode_Fixed::TBitNode_Fixed;
};
// Booleans keep the width of their kind; Bool32 writes true as -1 (all bits set).
class TBitNode_Bool8 : public TBitNode_Fixed<bool, bntBool8> {
    using TBitNode_Fixed::TBitNode_Fixed;
};
class TBitNode_Bool16 : public TBitNode_Fixed<bool, bntBool16> {
    using TBitNode_Fixed::TBitNode_Fixed;
};
class TBitNode_Bool32 : public TBitNode_Fixed<bool, bntBool32> {
    using TBitNode_Fixed::TBitNode_Fixed;
};

// Base of the two buffer kinds: an owned byte buffer whose length is the data size.
class TBitNode_Buffer : public TBitNode {
public:
    // A copy of the buffer.
    QByteArray Bytes() const
    {
        return FDataSize > 0 ? QByteArray(BufferData(), FDataSize) : QByteArray();
    }
    // The buffer itself, without a copy; valid while the node and its value are unchanged.
    QByteArray RawBytes() const
    {
        return FDataSize > 0 ? QByteArray::fromRawData(BufferData(), FDataSize) : QByteArray();
    }

protected:
    using TBitNode::TBitNode;
};

class TBitNode_String : public TBitNode_Buffer {
public:
    TBitNode_String(TBitNode *AParentNode, const QString &ANodeName);
    // The characters up to the first zero character; empty when there is no buffer.
    QString Value() const;
    // UTF-16LE and one zero character; the empty text leaves no buffer.
    void SetValue(const QString &AValue);

private:
    friend struct TBitNodeLoader;
    TBitNode_String(TBitNode *AParentNode, TNameId AName)
        : TBitNode_Buffer(AParentNode, AName, bntString, 0)
    {
    }
};

class TBitNode_Binary : public TBitNode_Buffer {
public:
    TBitNode_Binary(TBitNode *AParentNode, const QString &ANodeName);
    // A copy of the buffer (empty when there is none).
    QByteArray Memory() const { return Bytes(); }
    void SetMemory(const QByteArray &AData);
    // Makes the buffer ASize bytes long and returns it, for the caller to fill in place (a
    // file's block read straight into the request); its bytes are undefined until written.
    char *Resize(qint32 ASize);
    // Reads the whole stream from position 0.
    void LoadFromStream(QIODevice &Stream);
    // Writes the buffer at the stream's current position.
    void SaveToStream(QIODevice &Stream) const;
    void LoadFromFile(const QString &FileName);
    void SaveToFile(const QString &FileName) const;

private:
    friend struct TBitNodeLoader;
    TBitNode_Binary(TBitNode *AParentNode, TNameId AName)
        : TBitNode_Buffer(AParentNode, AName, bntBinary, 0)
    {
    }
};

class TBitDocument {
    friend struct TBitNodeLoader;

public:
    static constexpr quint16 DocumentCode = 0x5555;
    static constexpr quint8 DocumentVersion = 100;
    // Deeper documents are refused: real documents are a few levels deep, and the limit
    // keeps a crafted one from exhausting the stack.
    static constexpr int MaxDepth = 512;

    TBitDocument();
    ~TBitDocument();
    TBitDocument(const TBitDocument &) = delete;
    TBitDocument &operator=(const TBitDocument &) = delete;

    quint16 Code() const { return FCode; }
    quint8 Version() const { return FVersion; }
    const QString &Name() const { return FName; }
    // Cuts the text to its first 80 characters.
    void SetName(const QString &AName);
    TBitNode *Root() const { return FRoot; }
    // The length of the binary form.
    qint64 Size() const;

    // Creates a node of the given kind under AParentNode (appended last) and returns it.
    static TBitNode *CreateNode(int ANodeType, TBitNode *AParentNode, const QString &ANodeName);
    // The same with the kind taken from the node class:
    // CreateNode<TBitNode_Int32>(doc.Root(), "errorcode")->SetValue(0).
    template <typename NodeClass>
    static NodeClass *CreateNode(TBitNode *AParentNode, const QString &ANodeName)
    {
        return new NodeClass(AParentNode, ANodeName);
    }

    // The node at a path of names below the root ("a/b", "\a\b\", "ServerInfo\SubCmd").
    TBitNode *FindNode(QStringView ANodePath) const;

    // Convenience reads by path with a fallback for a missing node (by width, see TBitNode).
    qint32 GetInt32(QStringView APath, qint32 ADefault = 0) const;
    qint64 GetInt64(QStringView APath, qint64 ADefault = 0) const;
    double GetFloat64(QStringView APath, double ADefault = 0) const;
    bool GetBool(QStringView APath, bool ADefault = false) const;
    QString GetString(QStringView APath, const QString &ADefault = QString()) const;
    QByteArray GetBinary(QStringView APath) const;

    // Frees every node below the root; name, code and version stay.
    void Clear();
    void Assign(const TBitDocument &Source);

    // Writes the binary form into ADest, which holds Size() bytes.
    void SaveToBuffer(char *ADest) const;
    // Replaces the content with the document in the ASize bytes at ASource. Raises
    // Exception on a bad document and never reads past ASize bytes.
    void LoadFromBuffer(const char *ASource, qint64 ASize);
    // The same, refusing a document of more than AMaxNodes nodes (-1: no bound).
    void LoadFromBuffer(const char *ASource, qint64 ASize, qint64 AMaxNodes);
    QByteArray SaveToBytes() const;
    void LoadFromBytes(const QByteArray &ABytes)
    {
        LoadFromBuffer(ABytes.constData(), ABytes.size());
    }
    // The stream holds exactly the document afterwards.
    void SaveToStream(QIODevice &Stream) const;
    // Reads the stream from its current position to its end.
    void LoadFromStream(QIODevice &Stream);
    void SaveToFile(const QString &FileName) const;
    void LoadFromFile(const QString &FileName);

    // Reads only the header: true (with code, version and name) for a valid one, false
    // otherwise; never raises.
    static bool PrefetchDocumentHeader(const char *ABitDocBuf, qint64 ASize, quint16 &ACode,
                                       quint8 &AVersion, QString &AName);

private:
    void ReleaseArena();

    quint16 FCode = DocumentCode;
    quint8 FVersion = DocumentVersion;
    QString FName;
    TBitNode *FRoot = nullptr;
    // The arena of the last large document read, or none.
    TBitArena *FArena = nullptr;
};

template <typename T, TBitNodeType Kind> T TBitNode_Fixed<T, Kind>::Value() const
{
    if constexpr (std::is_same_v<T, bool>) {
        return FRaw != 0;
    } else if constexpr (std::is_same_v<T, float>) {
        return ReadFloat32();
    } else if constexpr (std::is_same_v<T, double>) {
        return ReadFloat64();
    } else {
        return T(FRaw);
    }
}

template <typename T, TBitNodeType Kind> void TBitNode_Fixed<T, Kind>::SetValue(T AValue)
{
    if constexpr (std::is_same_v<T, bool>) {
        // The 16- and 32-bit booleans write true as all bits set; the 8-bit one as 1.
        if (!AValue)
            FRaw = 0;
        else
            FRaw = Kind == bntBool8 ? 0x1u : Kind == bntBool16 ? 0xFFFFu : 0xFFFFFFFFu;
    } else if constexpr (std::is_same_v<T, float>) {
        quint32 bits;
        std::memcpy(&bits, &AValue, sizeof bits);
        FRaw = bits;
    } else if constexpr (std::is_same_v<T, double>) {
        std::memcpy(&FRaw, &AValue, sizeof FRaw);
    } else if constexpr (std::is_signed_v<T>) {
        FRaw = quint64(qint64(AValue));
    } else {
        FRaw = quint64(AValue);
    }
}
