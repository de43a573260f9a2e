// The message document: its exact binary form, path look-up, copies and files, and how it
// refuses damaged input.
#include "core/BitDocument.h"
#include "core/DocumentPayload.h"
#include "core/Exception.h"

#include <QBuffer>
#include <QDir>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>

namespace {

QByteArray Hex(const char *text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

QString LoadError(const QByteArray &bytes)
{
    TBitDocument doc;
    try {
        doc.LoadFromBytes(bytes);
    } catch (const Exception &e) {
        return e.Message();
    }
    return QString();
}

QByteArray NodeRecord(quint8 kind, qint32 children, const QString &name, const QByteArray &data)
{
    QByteArray r;
    r.append(char(kind));
    r.append(reinterpret_cast<const char *>(&children), 4);
    const quint8 nameLength = name.isEmpty() ? 0 : quint8(name.size() * 2 + 2);
    r.append(char(nameLength));
    const qint32 dataSize = qint32(data.size());
    r.append(reinterpret_cast<const char *>(&dataSize), 4);
    if (nameLength) {
        r.append(reinterpret_cast<const char *>(name.utf16()), name.size() * 2);
        r.append(2, '\0');
    }
    return r + data;
}

const QByteArray EmptyHeader = Hex("55 55 64 00");

} // namespace

TEST(BitDocument, BinaryFormMatchesTheWireLayout)
{
    TBitDocument empty;
    EXPECT_EQ(empty.Size(), 18);
    EXPECT_EQ(empty.SaveToBytes(), Hex("55 55 64 00  00 00000000 04 00000000 2F00 0000"));

    TBitDocument login;
    login.SetName("Users.Login");
    EXPECT_EQ(quint8(login.SaveToBytes()[3]), 24);

    TBitDocument doc;
    TBitDocument::CreateNode<TBitNode_String>(doc.Root(), "s")->SetValue("abc");
    TBitDocument::CreateNode<TBitNode_String>(doc.Root(), "e")->SetValue("");
    TBitDocument::CreateNode<TBitNode_Bool32>(doc.Root(), "b")->SetValue(true);
    TBitDocument::CreateNode<TBitNode_Int64>(doc.Root(), "i")->SetValue(0x0102030405060708LL);
    const QByteArray bytes = doc.SaveToBytes();
    EXPECT_EQ(bytes.size(), doc.Size());
    EXPECT_TRUE(bytes.contains(Hex("0E 00000000 04 08000000 7300 0000 6100 6200 6300 0000")));
    EXPECT_TRUE(bytes.contains(Hex("0E 00000000 04 00000000 6500 0000")));
    EXPECT_TRUE(bytes.contains(Hex("0D 00000000 04 04000000 6200 0000 FFFFFFFF")));
    EXPECT_TRUE(bytes.contains(Hex("6900 0000 0807060504030201")));
    // The root record announces its four children.
    EXPECT_TRUE(bytes.startsWith(Hex("55 55 64 00  00 04000000 04 00000000 2F00 0000")));
}

TEST(BitDocument, EveryKindRoundTripsInOrderWithDuplicates)
{
    TBitDocument doc;
    doc.SetName("Test.Kinds");
    TBitNode *dir = TBitDocument::CreateNode(bntDirectory, doc.Root(), "dir");
    TBitDocument::CreateNode<TBitNode_Int8>(dir, "i8")->SetValue(-5);
    TBitDocument::CreateNode<TBitNode_Int16>(dir, "i16")->SetValue(-300);
    TBitDocument::CreateNode<TBitNode_Int32>(dir, "i32")->SetValue(-70000);
    TBitDocument::CreateNode<TBitNode_Int64>(dir, "i64")->SetValue(-(1LL << 40));
    TBitDocument::CreateNode<TBitNode_UInt8>(dir, "u8")->SetValue(250);
    TBitDocument::CreateNode<TBitNode_UInt16>(dir, "u16")->SetValue(65000);
    TBitDocument::CreateNode<TBitNode_UInt32>(dir, "u32")->SetValue(4000000000u);
    TBitDocument::CreateNode<TBitNode_UInt64>(dir, "u64")->SetValue(~0ULL);
    TBitDocument::CreateNode<TBitNode_Float32>(dir, "f32")->SetValue(1.5f);
    TBitDocument::CreateNode<TBitNode_Float64>(dir, "f64")->SetValue(45000.25);
    TBitDocument::CreateNode<TBitNode_Bool8>(dir, "b8")->SetValue(true);
    TBitDocument::CreateNode<TBitNode_Bool16>(dir, "b16")->SetValue(false);
    TBitDocument::CreateNode<TBitNode_String>(dir, "dup")->SetValue(QStringLiteral("张三"));
    TBitDocument::CreateNode<TBitNode_String>(dir, "dup")->SetValue("second");
    auto *bin = TBitDocument::CreateNode<TBitNode_Binary>(dir, "bin");
    bin->SetMemory(QByteArray("\x00\x01\xff", 3));

    TBitDocument copy;
    copy.Assign(doc);
    EXPECT_EQ(copy.Name(), "Test.Kinds");
    EXPECT_EQ(copy.SaveToBytes(), doc.SaveToBytes());
    TBitNode *d = copy.FindNode(u"dir");
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(d->ChildNodes()->Count(), 15);
    EXPECT_EQ(d->ChildNodes()->Items(0)->AsInt8()->Value(), -5);
    EXPECT_EQ(d->ChildNodes()->Items(1)->AsInt16()->Value(), -300);
    EXPECT_EQ(d->ChildNodes()->Items(2)->AsInt32()->Value(), -70000);
    EXPECT_EQ(d->ChildNodes()->Items(3)->AsInt64()->Value(), -(1LL << 40));
    EXPECT_EQ(d->ChildNodes()->Items(4)->AsUInt8()->Value(), 250);
    EXPECT_EQ(d->ChildNodes()->Items(5)->AsUInt16()->Value(), 65000);
    EXPECT_EQ(d->ChildNodes()->Items(6)->AsUInt32()->Value(), 4000000000u);
    EXPECT_EQ(d->ChildNodes()->Items(7)->AsUInt64()->Value(), ~0ULL);
    EXPECT_EQ(d->ChildNodes()->Items(8)->AsFloat32()->Value(), 1.5f);
    EXPECT_EQ(d->ChildNodes()->Items(9)->AsFloat64()->Value(), 45000.25);
    EXPECT_TRUE(d->ChildNodes()->Items(10)->AsBool8()->Value());
    EXPECT_FALSE(d->ChildNodes()->Items(11)->AsBool16()->Value());
    EXPECT_EQ(d->ChildNodes()->Items(12)->AsString()->Value(), QStringLiteral("张三"));
    EXPECT_EQ(d->ChildNodes()->Items(13)->AsString()->Value(), "second");
    EXPECT_EQ(d->ChildNodes()->Items(14)->AsBinary()->Memory(), QByteArray("\x00\x01\xff", 3));
    EXPECT_THROW(d->ChildNodes()->Items(15), Exception);
    EXPECT_THROW(d->ChildNodes()->Items(0)->AsInt32(), Exception);
}

// A binary value filled in place (a file's block read straight into a request) encodes as
// the same bytes set whole would, whether it grows, keeps its size, or fits the value word.
TEST(BitDocument, ABinaryFilledInPlaceEncodesAsItsBytes)
{
    TBitDocument filled;
    TBitDocument set;
    auto *inPlace = TBitDocument::CreateNode<TBitNode_Binary>(filled.Root(), "blockdata");
    auto *whole = TBitDocument::CreateNode<TBitNode_Binary>(set.Root(), "blockdata");
    for (const int size : {300, 300, 5, 70000, 0}) {
        QByteArray bytes(size, Qt::Uninitialized);
        for (int i = 0; i < size; ++i)
            bytes[i] = char(i * 7 + size);
        char *data = inPlace->Resize(size);
        if (size > 0)
            std::memcpy(data, bytes.constData(), std::size_t(size));
        whole->SetMemory(bytes);
        EXPECT_EQ(inPlace->RawBytes(), bytes) << size;
        EXPECT_EQ(filled.SaveToBytes(), set.SaveToBytes()) << size;
    }
}

TEST(BitDocument, ValuesAreReadByWidthWhateverTheKind)
{
    TBitDocument doc;
    TBitDocument::CreateNode<TBitNode_Int64>(doc.Root(), "big")->SetValue(0x1234567800000005LL);
    TBitDocument::CreateNode<TBitNode_Int8>(doc.Root(), "neg")->SetValue(-1);
    TBitDocument::CreateNode<TBitNode_UInt8>(doc.Root(), "byte")->SetValue(200);
    TBitDocument::CreateNode<TBitNode_Int32>(doc.Root(), "two")->SetValue(2);
    EXPECT_EQ(doc.GetInt32(u"big"), 5);
    EXPECT_EQ(doc.GetInt32(u"neg"), -1);
    EXPECT_EQ(doc.GetInt32(u"byte"), 200);
    EXPECT_TRUE(doc.GetBool(u"two"));
    EXPECT_EQ(doc.GetInt32(u"missing", 7), 7);
    EXPECT_EQ(doc.GetString(u"two"), QString());
}

TEST(BitDocument, PathLookUp)
{
    TBitDocument doc;
    TBitNode *a = TBitDocument::CreateNode(bntDirectory, doc.Root(), "a");
    TBitNode *b = TBitDocument::CreateNode(bntInt32, a, "b");
    TBitNode *server = TBitDocument::CreateNode(bntDirectory, doc.Root(), "ServerInfo");
    TBitNode *subcmd = TBitDocument::CreateNode(bntInt32, server, "SubCmd");
    TBitDocument::CreateNode(bntInt32, doc.Root(), "errorcode");
    // Two siblings named x, only the second with a child y.
    TBitNode *x1 = TBitDocument::CreateNode(bntDirectory, doc.Root(), "x");
    TBitNode *x2 = TBitDocument::CreateNode(bntDirectory, doc.Root(), "x");
    TBitNode *y = TBitDocument::CreateNode(bntInt32, x2, "y");
    TBitNode *dirWithSlash = TBitDocument::CreateNode(bntDirectory, doc.Root(), "p\\q");
    TBitNode *r = TBitDocument::CreateNode(bntInt32, dirWithSlash, "r");

    const struct {
        const char16_t *path;
        TBitNode *expected;
    } cases[] = {
        {u"/a/b/", b},
        {u"a/b", b},
        {u"a\\b", b},
        {u"\\a\\b\\", b},
        {u"a", a},
        {u"ServerInfo\\SubCmd", subcmd},
        {u"x/y", y},
        {u"x", x1},
        {u"ErrorCode", nullptr},
        {u"", nullptr},
        {u"//\\", nullptr},
        {u"a//b", nullptr},
        {u"a/c", nullptr},
        // With a "/" in the path, "\" is part of a name.
        {u"p\\q/r", r},
    };
    for (const auto &c : cases)
        EXPECT_EQ(doc.FindNode(c.path), c.expected) << QString::fromUtf16(c.path).toStdString();
}

TEST(BitDocument, NamesAreCutAndUnnamedRecordsReadAsNoname)
{
    TBitDocument doc;
    doc.SetName(QString(100, u'n'));
    EXPECT_EQ(doc.Name().size(), 80);
    TBitNode *node = TBitDocument::CreateNode(bntInt32, doc.Root(), "x");
    node->SetNodeName(QString(100, u'm'));
    EXPECT_EQ(node->NodeName().size(), 80);
    EXPECT_THROW(TBitDocument::CreateNode(bntInt32, doc.Root(), ""), Exception);
    EXPECT_THROW(TBitDocument::CreateNode(16, doc.Root(), "z"), Exception);

    const qint32 five = 5;
    const QByteArray bytes =
        EmptyHeader + NodeRecord(0, 2, "/", {}) + NodeRecord(3, 0, "", {})
        + NodeRecord(3, 0, "n", QByteArray(reinterpret_cast<const char *>(&five), 4));
    TBitDocument read;
    read.LoadFromBytes(bytes);
    ASSERT_EQ(read.Root()->ChildNodes()->Count(), 2);
    EXPECT_EQ(read.Root()->ChildNodes()->Items(0)->NodeName(), "NONAME");
    EXPECT_EQ(read.Root()->ChildNodes()->Items(0)->ReadInt32(), 0);
    EXPECT_EQ(read.GetInt32(u"n"), 5);
}

TEST(BitDocument, DamagedInputRaisesAndNeverReadsPastTheBytes)
{
    const QByteArray good = [] {
        TBitDocument doc;
        doc.SetName("Users.Login");
        TBitNode *dir = TBitDocument::CreateNode(bntDirectory, doc.Root(), "data");
        TBitDocument::CreateNode<TBitNode_String>(dir, "name")->SetValue("test01");
        TBitDocument::CreateNode<TBitNode_Int32>(dir, "id")->SetValue(7);
        return doc.SaveToBytes();
    }();
    EXPECT_EQ(LoadError(good), QString());

    EXPECT_EQ(LoadError(Hex("55 55 64")), "Invalid BitDocument");
    EXPECT_EQ(LoadError(Hex("55 55 65 00") + good.mid(4)), "Invalid BitDocument Version");
    EXPECT_EQ(LoadError(Hex("54 55 64 00") + good.mid(4)), "Invalid BitDocument Code");
    EXPECT_EQ(LoadError(EmptyHeader + NodeRecord(16, 0, "/", {})), "Invalid BitDocument Node");
    // Every truncation of a good document is refused.
    for (int cut = 0; cut < good.size(); ++cut) {
        // Copy into an exact-size heap buffer so that a sanitizer sees any over-read.
        QByteArray part(good.constData(), cut);
        EXPECT_FALSE(LoadError(part).isEmpty()) << cut;
    }
    // Counts and sizes that run past the end.
    EXPECT_EQ(LoadError(EmptyHeader + NodeRecord(0, 0x7FFFFFFF, "/", {})), "Invalid BitDocument");
    QByteArray hugeData = EmptyHeader + NodeRecord(15, 0, "/", {});
    hugeData[4 + 6] = char(0xFF); // data size 0x7FFFFFFF... announced, no bytes behind it
    hugeData[4 + 9] = char(0x7F);
    EXPECT_EQ(LoadError(hugeData), "Invalid BitDocument");
    QByteArray negative = EmptyHeader + NodeRecord(15, 0, "/", {});
    negative[4 + 9] = char(0x80); // negative data size: no value
    EXPECT_EQ(LoadError(negative), QString());
    QByteArray longName = Hex("55 55 64 FE") + QByteArray(10, 'a');
    EXPECT_EQ(LoadError(longName), "Invalid BitDocument");

    // A document nested deeper than any real one is refused, not recursed into.
    QByteArray deep = EmptyHeader;
    for (int i = 0; i < 100000; ++i)
        deep += NodeRecord(0, 1, "d", {});
    EXPECT_EQ(LoadError(deep), "Invalid BitDocument Node");
}

TEST(BitDocument, AFailedLoadLeavesAUsableDocument)
{
    TBitDocument doc;
    doc.SetName("Kept");
    TBitDocument::CreateNode(bntInt32, doc.Root(), "old");
    EXPECT_THROW(doc.LoadFromBytes(Hex("54 55 64 00")), Exception);
    EXPECT_EQ(doc.Name(), "Kept");
    ASSERT_NE(doc.Root(), nullptr);
    EXPECT_EQ(doc.Root()->ChildNodes()->Count(), 0);

    // A node record that fails leaves the nodes read before it.
    const QByteArray bytes = EmptyHeader + NodeRecord(0, 3, "/", {}) + NodeRecord(3, 0, "ok", {})
                             + NodeRecord(99, 0, "bad", {});
    EXPECT_THROW(doc.LoadFromBytes(bytes), Exception);
    ASSERT_NE(doc.FindNode(u"ok"), nullptr);
    TBitDocument::CreateNode(bntInt32, doc.Root(), "more");
    EXPECT_GT(doc.Size(), 0);
}

TEST(BitDocument, OversizedFixedWidthValuesTakeTheirOwnWidth)
{
    const QByteArray bytes = EmptyHeader + NodeRecord(0, 2, "/", {})
                             + NodeRecord(1, 0, "i8", Hex("7F 01 02 03"))
                             + NodeRecord(3, 0, "short", Hex("05 01"));
    TBitDocument doc;
    doc.LoadFromBytes(bytes);
    EXPECT_EQ(doc.FindNode(u"i8")->AsInt8()->Value(), 127);
    EXPECT_EQ(doc.GetInt32(u"short"), 0x105);
}

// A small compressed frame must not unfold into millions of nodes: the decoder's budget
// grows with the frame, and what fits the budget still loads.
TEST(BitDocument, PayloadsAreDecodedWithinTheBudgetOfTheirFrame)
{
    auto emptyNodes = [](int count) {
        TBitDocument document;
        document.SetName(QStringLiteral("Bomb"));
        for (int i = 0; i < count; ++i)
            TBitDocument::CreateNode<TBitNode_Directory>(document.Root(), QStringLiteral("n"));
        return EncodeDocumentPayload(document, true);
    };
    TBitDocument loaded;
    QString error;
    const QByteArray bomb = emptyNodes(300000);
    EXPECT_LT(bomb.size(), 64 * 1024);
    EXPECT_FALSE(DecodeDocumentPayload(bomb, 1, loaded, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("beyond")) || error.contains("too many nodes"))
        << error.toStdString();
    // Within the budget of the same frame size, and with a budget given by the caller.
    const QByteArray fair = emptyNodes(4000);
    EXPECT_TRUE(DecodeDocumentPayload(fair, 1, loaded, &error)) << error.toStdString();
    EXPECT_EQ(loaded.Root()->ChildNodes()->Count(), 4000);
    const QByteArray plain = loaded.SaveToBytes(); // 4001 nodes with the root
    PayloadLimits tight = PayloadLimits::ForFrame(fair.size());
    tight.maxNodes = 100;
    EXPECT_FALSE(DecodeDocumentPayload(fair, 1, loaded, &error, tight));
    EXPECT_TRUE(error.contains(QStringLiteral("too many nodes"))) << error.toStdString();
    EXPECT_THROW(loaded.LoadFromBuffer(plain.constData(), plain.size(), 4000), Exception);
    EXPECT_NO_THROW(loaded.LoadFromBuffer(plain.constData(), plain.size(), 4001));
}

// The inflater sizes its buffer from an estimate and grows it when a stream compresses better
// than that: the bytes come out whole at any ratio, a stream of exactly the limit fits, one
// byte more does not, and broken, cut or followed streams fail.
TEST(BitDocument, StreamsInflateWholeUpToTheirLimit)
{
    QByteArray varied(300000, Qt::Uninitialized);
    for (qsizetype i = 0; i < varied.size(); ++i)
        varied[i] = char((i * 7919) >> 5);
    const QByteArray zeros(5 * 1024 * 1024, '\0'); // about a thousand times smaller deflated
    struct Case {
        const char *what;
        QByteArray plain;
        qint64 limit;
        bool fits;
    };
    const Case cases[] = {
        {"varied", varied, MaxInflatedSize, true},
        {"far beyond the estimate", zeros, MaxInflatedSize, true},
        {"exactly the limit", zeros, zeros.size(), true},
        {"one byte over the limit", zeros, zeros.size() - 1, false},
        {"empty", QByteArray(), 0, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QByteArray out;
        QString error;
        EXPECT_EQ(InflateBounded(DeflateStream(c.plain), c.limit, &out, &error), c.fits)
            << error.toStdString();
        if (c.fits)
            EXPECT_EQ(out, c.plain);
        else
            EXPECT_TRUE(error.contains(QStringLiteral("beyond"))) << error.toStdString();
    }
    const QByteArray stream = DeflateStream(varied);
    QByteArray out;
    QString error;
    EXPECT_FALSE(InflateBounded(stream.left(stream.size() / 2), MaxInflatedSize, &out, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("cut short"))) << error.toStdString();
    EXPECT_FALSE(InflateBounded(stream + "x", MaxInflatedSize, &out, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("follow"))) << error.toStdString();
    QByteArray broken = stream;
    broken[10] = char(broken[10] ^ 0xFF);
    EXPECT_FALSE(InflateBounded(broken, MaxInflatedSize, &out, &error));
}

// A compressed payload's document is read as it inflates, through a window far smaller than
// the document: records and values across the window's edge, a value larger than the window
// and names met before the window moved come out as written. The decoder hands back the bytes
// the document came in (the payload itself, or the zlib stream), which write out as the
// document's binary form.
TEST(BitDocument, PayloadsLoadAsTheyInflateAndWriteOutTheirBinaryForm)
{
    TBitDocument document;
    document.SetName(QStringLiteral("Users.Login[ACK]"));
    TBitNode *rows = TBitDocument::CreateNode<TBitNode_Directory>(document.Root(), "rows");
    for (int i = 0; i < 20000; ++i) {
        TBitNode *row = TBitDocument::CreateNode<TBitNode_Directory>(rows, "row");
        TBitDocument::CreateNode<TBitNode_Int32>(row, "$1")->SetValue(i);
        TBitDocument::CreateNode<TBitNode_String>(row, "$2")->SetValue(
            QStringLiteral("用户%1").arg(i));
    }
    QByteArray large(700 * 1024, Qt::Uninitialized);
    for (qsizetype i = 0; i < large.size(); ++i)
        large[i] = char((i * 7919) >> 5);
    TBitDocument::CreateNode<TBitNode_Binary>(document.Root(), "large")->SetMemory(large);
    TBitDocument::CreateNode<TBitNode_String>(document.Root(), "$2")->SetValue("last");
    const QByteArray plain = document.SaveToBytes();
    for (const bool compressed : {false, true}) {
        SCOPED_TRACE(compressed);
        TBitDocument loaded;
        QString error;
        QByteArray carried;
        ASSERT_TRUE(DecodeDocumentPayload(EncodeDocumentPayload(document, compressed),
                                          compressed ? 1 : 0, loaded, &error, &carried))
            << error.toStdString();
        EXPECT_EQ(loaded.SaveToBytes(), plain);
        EXPECT_EQ(loaded.FindNode(u"rows")
                      ->ChildNodes()
                      ->Items(19999)
                      ->ChildNodes()
                      ->Items(1)
                      ->ReadString(),
                  QStringLiteral("用户19999"));
        EXPECT_EQ(carried.startsWith(plain.left(2)), !compressed);
        QBuffer written;
        written.open(QIODevice::WriteOnly);
        WriteDocumentBytes(carried, written);
        EXPECT_EQ(written.data(), plain);
    }
}

TEST(BitDocument, NodesMoveBetweenParents)
{
    TBitDocument doc;
    TBitNode *a = TBitDocument::CreateNode(bntDirectory, doc.Root(), "a");
    TBitNode *b = TBitDocument::CreateNode(bntDirectory, doc.Root(), "b");
    TBitNode *n = TBitDocument::CreateNode(bntInt32, a, "n");
    n->SetParentNode(b);
    EXPECT_EQ(a->ChildNodes()->Count(), 0);
    EXPECT_EQ(b->ChildNodes()->IndexOf(n), 0);
    EXPECT_EQ(b->ChildNodes()->Add(n), 0);
    EXPECT_EQ(b->ChildNodes()->Remove(n), 0);
    EXPECT_EQ(n->ParentNode(), nullptr);
    EXPECT_EQ(b->ChildNodes()->Remove(n), -1);
    delete n;
    EXPECT_THROW(TBitNodeList(nullptr), Exception);
}

TEST(BitDocument, StreamsFilesAndPrefetch)
{
    TBitDocument doc;
    doc.SetName("Cache");
    TBitDocument::CreateNode<TBitNode_String>(doc.Root(), "k")->SetValue("v");

    QTemporaryDir dir;
    const QString path = dir.filePath("doc.btdoc");
    {
        QFile longer(path);
        ASSERT_TRUE(longer.open(QIODevice::WriteOnly));
        longer.write(QByteArray(1000, 'x')); // replaced, not overwritten in place
    }
    doc.SaveToFile(path);
    EXPECT_EQ(QFileInfo(path).size(), doc.Size());
    TBitDocument read;
    read.LoadFromFile(path);
    EXPECT_EQ(read.Name(), "Cache");
    EXPECT_EQ(read.GetString(u"k"), "v");

    QBuffer three;
    three.setData(QByteArray(3, 'x'));
    three.open(QIODevice::ReadOnly);
    try {
        read.LoadFromStream(three);
        ADD_FAILURE();
    } catch (const Exception &e) {
        EXPECT_EQ(e.Message(), "Invalid BitDocument");
    }

    const QByteArray bytes = doc.SaveToBytes();
    quint16 code = 0;
    quint8 version = 0;
    QString name;
    EXPECT_TRUE(TBitDocument::PrefetchDocumentHeader(bytes.constData(), bytes.size(), code,
                                                     version, name));
    EXPECT_EQ(code, 0x5555);
    EXPECT_EQ(version, 100);
    EXPECT_EQ(name, "Cache");
    const QByteArray bad = Hex("54 55 64 00");
    name = "untouched";
    EXPECT_FALSE(
        TBitDocument::PrefetchDocumentHeader(bad.constData(), bad.size(), code, version, name));
    EXPECT_EQ(name, "untouched");
    EXPECT_FALSE(TBitDocument::PrefetchDocumentHeader(bytes.constData(), 5, code, version, name));
}

TEST(BitDocument, RandomDocumentsRoundTrip)
{
    QRandomGenerator rng(42);
    for (int round = 0; round < 50; ++round) {
        TBitDocument doc;
        doc.SetName(QStringLiteral("Doc.%1").arg(round));
        std::vector<TBitNode *> parents{doc.Root()};
        for (int i = 0; i < 200; ++i) {
            TBitNode *parent = parents[rng.bounded(int(parents.size()))];
            const int kind = rng.bounded(16);
            TBitNode *node = TBitDocument::CreateNode(kind, parent, QStringLiteral("n%1").arg(i));
            if (kind == bntDirectory) {
                parents.push_back(node);
            } else if (kind == bntString) {
                node->AsString()->SetValue(QString(rng.bounded(20), QChar(0x4e00 + i)));
            } else {
                const quint64 v = rng.generate64();
                node->WriteValue(&v, 8);
            }
        }
        TBitDocument copy;
        copy.LoadFromBytes(doc.SaveToBytes());
        EXPECT_EQ(copy.SaveToBytes(), doc.SaveToBytes());
    }
}

// A large document keeps its nodes together; a node taken out of it, or moved into another
// document, stays whole after the document it came from is gone.
TEST(BitDocument, NodesTakenOutOfALargeDocumentOutliveIt)
{
    TBitDocument source;
    TBitNode *rows = TBitDocument::CreateNode(bntDirectory, source.Root(), "rows");
    for (int i = 0; i < 3000; ++i) {
        TBitNode *row = TBitDocument::CreateNode(bntDirectory, rows, "row");
        TBitDocument::CreateNode<TBitNode_Int32>(row, "$1")->SetValue(i);
        TBitDocument::CreateNode<TBitNode_String>(row, "$2")->SetValue(
            QStringLiteral("a longer text %1").arg(i));
    }
    const QByteArray bytes = source.SaveToBytes();
    ASSERT_GT(bytes.size(), 64 * 1024);

    TBitNode *detached = nullptr;
    TBitDocument target;
    {
        auto read = std::make_unique<TBitDocument>();
        read->LoadFromBytes(bytes);
        TBitNode *readRows = read->FindNode(u"rows");
        detached = readRows->ChildNodes()->Items(5);
        EXPECT_EQ(readRows->ChildNodes()->Remove(detached), 5);
        readRows->ChildNodes()->Items(7)->SetParentNode(target.Root());
        // Values changed after reading, and children added to a full list.
        readRows->ChildNodes()->Items(0)->ChildNodes()->Items(1)->AsString()->SetValue("x");
        TBitDocument::CreateNode<TBitNode_String>(readRows->ChildNodes()->Items(1), "$3")
            ->SetValue(QString(40, u'y'));
        TBitDocument copy;
        copy.Assign(*read);
        read.reset();
        EXPECT_EQ(copy.FindNode(u"rows")->ChildNodes()->Count(), 2998);
        EXPECT_EQ(copy.GetString(u"rows/row/$2"), "x");
        const TBitNode *second = copy.FindNode(u"rows")->ChildNodes()->Items(1);
        EXPECT_EQ(second->ChildNodes()->Items(2)->ReadString(), QString(40, u'y'));
    }
    EXPECT_EQ(detached->ParentNode(), nullptr);
    EXPECT_EQ(detached->ChildNodes()->Items(0)->ReadInt32(), 5);
    EXPECT_EQ(detached->ChildNodes()->Items(1)->ReadString(), "a longer text 5");
    delete detached;
    EXPECT_EQ(target.GetInt32(u"row/$1"), 8);
    EXPECT_EQ(target.GetString(u"row/$2"), "a longer text 8");
    target.Clear();
}
