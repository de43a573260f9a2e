// The file channel's two ends without a network: the sender's blocks, and the receiver's
// data file, resume record and completion as blocks are handed to it in order.
#include "peer/P2PFileClient.h"

#include "core/Exception.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <limits>

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

QByteArray Pattern(qint64 size)
{
    QByteArray bytes(size, '\0');
    for (qint64 i = 0; i < size; ++i)
        bytes[i] = char((i * 7 + i / 65536) & 0xFF);
    return bytes;
}

void WriteFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

QByteArray ReadFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A mark of the form a sender's content mark has, and what a file of it is known by.
const QString SomeMark = QString(64, u'a');
TP2PFileIdentity Known(const QString &AName, qint64 ASize)
{
    return TP2PFileIdentity::Of(10002, AName, ASize, SomeMark);
}

// A receiver whose deliveries the test makes itself, as the channel's reassembly would.
class TestReceiver : public TP2PFileReceiver {
public:
    void Deliver(const QByteArray &block) { RecvData(block.constData(), block.size()); }
};

// Hands the blocks first..last of the bytes to the receiver.
void DeliverBlocks(TestReceiver &receiver, const QByteArray &bytes, qint64 first, qint64 last)
{
    for (qint64 id = first; id <= last; ++id)
        receiver.Deliver(bytes.mid((id - 1) * P2PFileBlockSize, P2PFileBlockSize));
}

TEST(P2PFileSender, CutsTheFileIntoBlocksOf65536Bytes)
{
    QTemporaryDir dir;
    struct Case {
        qint64 size;
        qint64 blocks;
        qint64 lastBlockBytes;
    };
    for (const Case &c : {Case{1, 1, 1}, Case{65536, 1, 65536}, Case{65537, 2, 1},
                          Case{3 * 65536, 3, 65536}, Case{3 * 65536 + 5, 4, 5}}) {
        SCOPED_TRACE(c.size);
        const QByteArray bytes = Pattern(c.size);
        WriteFile(dir.filePath("f"), bytes);
        TP2PFileSender sender;
        ASSERT_TRUE(sender.AssignFile(dir.filePath("f")));
        EXPECT_EQ(sender.FileBlocks(), c.blocks);
        const auto last = sender.ReadFileBlock(c.blocks, c.blocks);
        ASSERT_TRUE(last);
        EXPECT_EQ(last->Buffer, bytes.right(c.lastBlockBytes));
        // Past the end there is nothing to send.
        EXPECT_FALSE(sender.ReadFileBlock(c.blocks + 1, c.blocks + 1));
        // Several blocks at once come back as the first, the rest kept in the buffer.
        const auto first = sender.ReadFileBlock(1, c.blocks);
        ASSERT_TRUE(first);
        EXPECT_EQ(first->Buffer, bytes.left(P2PFileBlockSize));
        EXPECT_LE(sender.FileBufferBytes(), sender.FileBufferSize());
    }
    TP2PFileSender sender;
    EXPECT_FALSE(sender.AssignFile(QStringLiteral("  ")));
    EXPECT_FALSE(sender.AssignFile(dir.filePath("missing")));
    EXPECT_FALSE(sender.AssignFile(dir.path()));
}

// A file that became shorter than when it was assigned: the read names the reason, not a
// stale system error.
TEST(P2PFileSender, AShrunkFileIsAReadErrorWithItsReason)
{
    QTemporaryDir dir;
    WriteFile(dir.filePath("f"), Pattern(3 * P2PFileBlockSize));
    TP2PFileSender sender;
    ASSERT_TRUE(sender.AssignFile(dir.filePath("f")));
    ASSERT_TRUE(QFile::resize(dir.filePath("f"), P2PFileBlockSize + 10));
    EXPECT_TRUE(sender.ReadFileBlock(1, 1));
    try {
        sender.ReadFileBlock(2, 2);
        ADD_FAILURE() << "no error";
    } catch (const Exception &error) {
        EXPECT_TRUE(error.Message().contains(QStringLiteral("shorter"))) << error.what();
    }
}

// A block that cannot be written (a full disk) stops the receiver: the error is reported
// once, later blocks are not taken, and the record ends at the last block written, so a new
// receiver resumes at the lost block and the file ends whole.
TEST(P2PFileReceiver, AFailedWriteStopsAtTheLostBlock)
{
    QTemporaryDir dir;
    const QString target = dir.filePath("full.bin");
    const QByteArray bytes = Pattern(6 * P2PFileBlockSize);
    const TP2PFileIdentity identity = Known(QStringLiteral("full.bin"), bytes.size());
    std::vector<EP2PFileError> errors;
    {
        TestReceiver receiver;
        receiver.SetOnError(
            [&](TP2PFileChannel *, const EP2PFileError &AError) { errors.push_back(AError); });
        receiver.SetBlockWriter(
            [](int AHandle, const char *ABuffer, qint64 ACount, qint64 AOffset) {
                if (AOffset == 2 * P2PFileBlockSize) {
                    errno = ENOSPC;
                    return false;
                }
                return ::pwrite(AHandle, ABuffer, size_t(ACount), off_t(AOffset)) == ACount;
            });
        ASSERT_TRUE(receiver.AssignFile(target, bytes.size(), identity));
        receiver.Start();
        DeliverBlocks(receiver, bytes, 1, 6);
        EXPECT_EQ(receiver.RecvBytes(), 2 * P2PFileBlockSize);
    }
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].Message().contains(QString::fromLocal8Bit(std::strerror(ENOSPC))))
        << errors[0].what();
    // The user reads the cause; a full disk is not worth keeping the bytes for.
    EXPECT_EQ(errors[0].Reason, QStringLiteral("磁盘空间不足"));
    EXPECT_FALSE(errors[0].Resumable);
    TestReceiver receiver;
    ASSERT_TRUE(receiver.AssignFile(target, bytes.size(), identity));
    EXPECT_EQ(receiver.LastRecvedBlockID(), 3);
    receiver.Start();
    DeliverBlocks(receiver, bytes, 3, 6);
    EXPECT_EQ(ReadFile(target), bytes);
}

TEST(P2PFileReceiver, OneByteFileCompletesOnceUnderItsOwnName)
{
    QTemporaryDir dir;
    const QString target = dir.filePath("sub/one.txt");
    TestReceiver receiver;
    int completions = 0;
    receiver.SetOnComplete([&](TP2PFileChannel *) { ++completions; });
    ASSERT_TRUE(receiver.AssignFile(target, 1));
    EXPECT_EQ(receiver.RecvFileInfo().lBlocks, 1);
    EXPECT_EQ(receiver.BlockBitmap().size(), 1);
    EXPECT_EQ(QFileInfo(target + ".info.tmp").size(), 25);
    receiver.Start();
    receiver.Deliver(QByteArray("x"));
    receiver.Deliver(QByteArray("y")); // nothing more is taken after the last byte
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(ReadFile(target), QByteArray("x"));
    EXPECT_FALSE(QFileInfo::exists(target + ".info.tmp"));
    EXPECT_FALSE(QFileInfo::exists(target + ".data.tmp"));
    EXPECT_FALSE(QFileInfo(target).permissions() & QFile::ExeOwner);
}

// A file that took the name meanwhile is left alone, and the transfer fails with its cause
// rather than reporting a file received that is not there; the bytes stay in the data file.
TEST(P2PFileReceiver, AFinalNameTakenMeanwhileIsAFailureAndKeepsTheBytes)
{
    QTemporaryDir dir;
    const QString target = dir.filePath("late.txt");
    TestReceiver receiver;
    int completions = 0;
    std::vector<EP2PFileError> errors;
    receiver.SetOnComplete([&](TP2PFileChannel *) { ++completions; });
    receiver.SetOnError(
        [&](TP2PFileChannel *, const EP2PFileError &AError) { errors.push_back(AError); });
    ASSERT_TRUE(receiver.AssignFile(target, 1));
    WriteFile(target, "someone else's");
    receiver.Start();
    receiver.Deliver(QByteArray("x"));
    EXPECT_EQ(completions, 0);
    ASSERT_EQ(errors.size(), size_t(1));
    EXPECT_FALSE(errors[0].Reason.isEmpty());
    EXPECT_EQ(ReadFile(target), QByteArray("someone else's"));
    EXPECT_EQ(ReadFile(target + ".data.tmp"), QByteArray("x"));
}

TEST(P2PFileReceiver, ResumesAfterThreeBlocksAndFinishesWhole)
{
    QTemporaryDir dir;
    const QString target = dir.filePath("big.bin");
    const QByteArray bytes = Pattern(5 * P2PFileBlockSize - 100);
    const TP2PFileIdentity identity = Known(QStringLiteral("big.bin"), bytes.size());
    {
        TestReceiver receiver;
        ASSERT_TRUE(receiver.AssignFile(target, bytes.size(), identity));
        receiver.Start();
        DeliverBlocks(receiver, bytes, 1, 3);
        EXPECT_EQ(receiver.BlockBitmap().at(0), char(0xE0));
    }
    // The record: its head, one byte of bitmap, then what the file is known by.
    QFile record(target + ".info.tmp");
    ASSERT_TRUE(record.open(QIODevice::ReadOnly));
    const QByteArray head = record.readAll();
    ASSERT_EQ(head.size(), 25 + 4 + 32);
    EXPECT_EQ(qFromLittleEndian<qint64>(head.constData()), bytes.size());
    EXPECT_EQ(qFromLittleEndian<qint64>(head.constData() + 8), 196608);
    EXPECT_EQ(qFromLittleEndian<qint64>(head.constData() + 16), 5);
    EXPECT_EQ(head.at(24), char(0xE0));
    EXPECT_EQ(head.mid(25), QByteArray("TFID") + identity.Digest());

    TestReceiver receiver;
    int completions = 0;
    receiver.SetOnComplete([&](TP2PFileChannel *) { ++completions; });
    ASSERT_TRUE(receiver.AssignFile(target, bytes.size(), identity));
    EXPECT_EQ(receiver.RecvBytes(), 196608);
    EXPECT_EQ(receiver.LastRecvedBlockID(), 4);
    receiver.Start();
    DeliverBlocks(receiver, bytes, 4, 5);
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(ReadFile(target), bytes);
}

// Data kept of one file is gone on with only by that file: any other file of the name (another
// sender's, another content's, another size, one whose sender gave no mark) is refused there
// and leaves the kept data as it was, as does a record written before files were known.
TEST(P2PFileReceiver, KeptDataGoesOnOnlyWithTheSameFile)
{
    const qint64 size = 4 * P2PFileBlockSize;
    const QString name = QStringLiteral("f.bin");
    const QString otherMark = QString(64, u'b');
    const TP2PFileIdentity kept = Known(name, size);
    const struct {
        const char *Name;
        TP2PFileIdentity Identity;
        qint64 Size;
        bool Unmarked; // the record was written without the file's identity
        bool GoesOn;
    } cases[] = {
        {"the same file", kept, size, false, true},
        {"another sender", TP2PFileIdentity::Of(10003, name, size, SomeMark), size, false, false},
        {"another content", TP2PFileIdentity::Of(10002, name, size, otherMark), size, false,
         false},
        {"another name", TP2PFileIdentity::Of(10002, QStringLiteral("g.bin"), size, SomeMark),
         size, false, false},
        {"another size", TP2PFileIdentity::Of(10002, name, size - 1, SomeMark), size - 1, false,
         false},
        {"no mark", TP2PFileIdentity::Of(10002, name, size, QString()), size, false, false},
        {"a forged mark", TP2PFileIdentity::Of(10002, name, size, SomeMark.toUpper()), size, false,
         false},
        {"an unmarked record", kept, size, true, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        QTemporaryDir dir;
        const QString target = dir.filePath(name);
        {
            TestReceiver receiver;
            ASSERT_TRUE(receiver.AssignFile(target, size, kept));
            receiver.Start();
            DeliverBlocks(receiver, Pattern(size), 1, 2);
        }
        if (c.Unmarked) {
            ASSERT_TRUE(QFile::resize(target + ".info.tmp", 24 + 1));
        }
        const QByteArray data = ReadFile(target + ".data.tmp");
        const QByteArray record = ReadFile(target + ".info.tmp");
        EXPECT_EQ(P2PFileTemporariesAreOf(target, c.Size, c.Identity), c.GoesOn);

        TestReceiver receiver;
        if (c.GoesOn) {
            ASSERT_TRUE(receiver.AssignFile(target, c.Size, c.Identity));
            EXPECT_EQ(receiver.LastRecvedBlockID(), 3);
            continue;
        }
        EXPECT_THROW(receiver.AssignFile(target, c.Size, c.Identity), EP2PFileError);
        EXPECT_TRUE(receiver.FileName().isEmpty());
        EXPECT_EQ(ReadFile(target + ".data.tmp"), data);
        EXPECT_EQ(ReadFile(target + ".info.tmp"), record);
    }
}

// A sender's mark of its file: the same for the same file, another for another content of the
// same size or the same bytes written anew; of the form a receiver takes.
TEST(P2PFileSender, MarksTheContentOfItsFile)
{
    QTemporaryDir dir;
    const QByteArray bytes = Pattern(20 * P2PFileBlockSize + 3);
    QByteArray changed = bytes;
    changed[0] = char(~changed[0]);
    WriteFile(dir.filePath("a"), bytes);
    WriteFile(dir.filePath("b"), changed);
    const auto markOf = [&](const QString &APath) {
        TP2PFileSender sender;
        return sender.AssignFile(APath) ? sender.ContentMark() : QString();
    };
    const QString mark = markOf(dir.filePath("a"));
    EXPECT_EQ(mark.size(), 64);
    EXPECT_TRUE(TP2PFileIdentity::Of(10002, QStringLiteral("a"), bytes.size(), mark).Known());
    EXPECT_EQ(markOf(dir.filePath("a")), mark);
    EXPECT_NE(markOf(dir.filePath("b")), mark);
    QFile file(dir.filePath("a"));
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(file.fileTime(QFileDevice::FileModificationTime).addSecs(-60),
                                 QFileDevice::FileModificationTime));
    file.close();
    EXPECT_NE(markOf(dir.filePath("a")), mark);
    EXPECT_EQ(TP2PFileSender().ContentMark(), QString());
}

TEST(P2PFileReceiver, RefusesEmptyFilesAndNeverReplacesOne)
{
    QTemporaryDir dir;
    TestReceiver receiver;
    EXPECT_FALSE(receiver.AssignFile(dir.filePath("zero"), 0));
    EXPECT_FALSE(receiver.AssignFile(QStringLiteral(" "), 10));
    EXPECT_TRUE(QDir(dir.path()).isEmpty());

    WriteFile(dir.filePath("mine.txt"), "precious");
    EXPECT_THROW(receiver.AssignFile(dir.filePath("mine.txt"), 10), EP2PFileError);
    EXPECT_EQ(ReadFile(dir.filePath("mine.txt")), QByteArray("precious"));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("mine.txt.data.tmp")));

    // A data file that cannot take the size is not left behind.
    try {
        receiver.AssignFile(dir.filePath("huge.bin"), std::numeric_limits<qint64>::max());
        ADD_FAILURE() << "no error";
    } catch (const EP2PFileError &error) {
        EXPECT_FALSE(error.Reason.isEmpty());
    }
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"mine.txt"});
}

// A name up to the file system's limit gets temporary files under a shortened name, the same
// each time, so the file arrives whole and a resume finds them; discarding removes both.
TEST(P2PFileReceiver, LongNamesKeepTheirNameAndTemporaryFilesFit)
{
    QTemporaryDir dir;
    const QString name = QString(83, QChar(0x957F)) + QStringLiteral("abcd.bin");  // 257 bytes
    const QString shorter = QString(83, QChar(0x957F)) + QStringLiteral("ab.bin"); // 255 bytes
    ASSERT_EQ(QFile::encodeName(shorter).size(), 255);
    const QString data = P2PFileTempName(dir.filePath(shorter), QStringLiteral(".data.tmp"));
    EXPECT_LE(QFile::encodeName(QFileInfo(data).fileName()).size(), 255);
    EXPECT_TRUE(data.endsWith(QStringLiteral(".data.tmp")));
    EXPECT_EQ(data, P2PFileTempName(dir.filePath(shorter), QStringLiteral(".data.tmp")));
    EXPECT_NE(data, P2PFileTempName(dir.filePath(name), QStringLiteral(".data.tmp")));
    EXPECT_EQ(P2PFileTempName(dir.filePath("a.bin"), QStringLiteral(".info.tmp")),
              dir.filePath("a.bin.info.tmp"));

    const QString target = dir.filePath(shorter);
    const QByteArray bytes = Pattern(3 * P2PFileBlockSize);
    const TP2PFileIdentity identity = Known(shorter, bytes.size());
    {
        TestReceiver receiver;
        ASSERT_TRUE(receiver.AssignFile(target, bytes.size(), identity));
        receiver.Start();
        DeliverBlocks(receiver, bytes, 1, 1);
    }
    EXPECT_TRUE(QFileInfo::exists(data));
    {
        TestReceiver receiver;
        ASSERT_TRUE(receiver.AssignFile(target, bytes.size(), identity));
        EXPECT_EQ(receiver.LastRecvedBlockID(), 2);
        receiver.DiscardTemporaryFiles();
    }
    EXPECT_TRUE(QDir(dir.path()).isEmpty());
    TestReceiver receiver;
    ASSERT_TRUE(receiver.AssignFile(target, bytes.size(), identity));
    receiver.Start();
    DeliverBlocks(receiver, bytes, 1, 3);
    EXPECT_EQ(ReadFile(target), bytes);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{shorter});
}

// A block longer than its place in the file is cut there; nothing is written past the end.
TEST(P2PFileReceiver, OversizedLastBlockIsCut)
{
    QTemporaryDir dir;
    const QString target = dir.filePath("short.bin");
    TestReceiver receiver;
    ASSERT_TRUE(receiver.AssignFile(target, 10));
    receiver.Start();
    receiver.Deliver(Pattern(5000));
    EXPECT_EQ(ReadFile(target), Pattern(10));
}

} // namespace
