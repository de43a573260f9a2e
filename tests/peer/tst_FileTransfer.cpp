// File transfers end to end: this process's session (test01) and a second client in its own
// process (test02, tests/peer/FileTransPeer.cpp) through a real tolva-server, directly and
// over the server's relay; a third user (test03) speaks the raw protocol to forge what a
// client never would.
#include "common/FreshHome.h"
#include "common/FullDisk.h"
#include "common/HookConnection.h"
#include "common/PointAtServer.h"
#include "common/RawClient.h"
#include "common/SignIn.h"
#include "common/TestFiles.h"
#include "common/TestServer.h"
#include "common/Until.h"

#include "core/BindingEvents.h"
#include "core/BitDocument.h"
#include "core/Common.h"
#include "core/Config.h"
#include "core/GlobalClient.h"
#include "core/Request.h"
#include "messaging/Chat.h"
#include "messaging/Database.h"
#include "peer/FileTrans.h"
#include "peer/FileTransNotices.h"
#include "peer/P2PFileClient.h"
#include "platform/DebugOutput.h"
#include "platform/UIDispatcher.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

using namespace std::chrono_literals;

namespace {

constexpr qint32 test01 = 10001;
constexpr qint32 test02 = 10002;

// The second client, in its own process.
class Peer {
public:
    Peer(std::uint16_t port, const QString &home, bool relay, const QString &login)
    {
        QStringList arguments{QString::number(port), login, home};
        if (relay)
            arguments << QStringLiteral("--relay");
        FProcess.setProgram(QStringLiteral(TOLVA_BIN_DIR) + QStringLiteral("/filetrans_peer"));
        FProcess.setArguments(arguments);
        FProcess.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        FProcess.start();
    }
    ~Peer()
    {
        if (FProcess.state() == QProcess::NotRunning)
            return;
        FProcess.closeWriteChannel();
        if (!WaitUntil([&] { return FProcess.waitForFinished(5); }, 15s))
            FProcess.kill();
        FProcess.waitForFinished(5000);
    }

    QString Output()
    {
        FOutput += QString::fromUtf8(FProcess.readAllStandardOutput());
        return FOutput;
    }
    bool WaitFor(const QString &text, std::chrono::milliseconds timeout = 60s)
    {
        return WaitUntil(
            [&] {
                FProcess.waitForReadyRead(2);
                return Output().contains(text);
            },
            timeout);
    }
    // Waits until the line has been said ACount times in all.
    bool WaitForLines(const QString &ALine, int ACount)
    {
        return WaitUntil(
            [&] {
                FProcess.waitForReadyRead(2);
                return Output().split(u'\n').count(ALine) >= ACount;
            },
            60s);
    }
    // The value after "KEY " on the last line that starts so, waiting for one.
    QString Last(const QString &key)
    {
        const QStringList lines = Output().split(u'\n');
        for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
            if (line->startsWith(key + u' '))
                return line->mid(key.size() + 1);
        }
        return QString();
    }
    void Command(const QString &line)
    {
        FProcess.write((line + u'\n').toUtf8());
        FProcess.waitForBytesWritten(5000);
    }
    void Kill()
    {
        FProcess.kill();
        FProcess.waitForFinished(5000);
    }
    // Stops the program where it is (SIGSTOP) or lets it go on (SIGCONT).
    void Signal(int ASignal) { ::kill(pid_t(FProcess.processId()), ASignal); }

private:
    QProcess FProcess;
    QString FOutput;
};

void WriteFile(const QString &path, const QByteArray &bytes)
{
    ASSERT_TRUE(WriteTestFile(path, bytes));
}

// A file of the size that takes no room: what it holds is never looked at.
QString SparseFile(const QString &APath, qint64 ASize)
{
    QFile file(APath);
    if (!file.open(QIODevice::WriteOnly) || !file.resize(ASize))
        return QString();
    return APath;
}

constexpr qint64 OneGiB = qint64(1) << 30;

// What a sender speaking the raw protocol to test01 sends once its offer is accepted: the
// link's request, to an address where nothing answers (the receiver falls back on the relay),
// then one request for the items, each a file of the size given, without a mark of its
// content. The receiver's answer to the items, or nothing.
std::unique_ptr<TBitDocument> RawTransmit(RawClient &ASender, const QString &ASID,
                                          const std::vector<std::pair<QString, qint64>> &AItems)
{
    int mark = ASender.Mark();
    ASender.Send(Request("FileTrans.FileTransP2PRequest", {{"receiver_userid", test01},
                                                           {"sid", ASID},
                                                           {"remotenetip", "127.0.0.1"},
                                                           {"remotenetport", 9},
                                                           {"remotelocalport", 9},
                                                           {"remotechannelid", 1},
                                                           {"networkdevicenum", 0}}));
    if (!ASender.WaitFor(QStringLiteral("Server:FileTransP2PResponse"), mark))
        return nullptr;
    mark = ASender.Mark();
    ASender.Send(MakeDocument("FileTrans.TransmitFilesRequest", [&](TBitNode *root) {
        TBitDocument::CreateNode<TBitNode_Int32>(root, "receiver_userid")->SetValue(test01);
        TBitDocument::CreateNode<TBitNode_String>(root, "sid")->SetValue(ASID);
        TBitDocument::CreateNode<TBitNode_Int32>(root, "filecount")
            ->SetValue(qint32(AItems.size()));
        TBitNode *entries = TBitDocument::CreateNode<TBitNode_Directory>(root, "transmitfiles");
        for (std::size_t i = 0; i < AItems.size(); ++i) {
            TBitNode *entry =
                TBitDocument::CreateNode<TBitNode_Directory>(entries, QString::number(i + 1));
            TBitDocument::CreateNode<TBitNode_Int32>(entry, "fileindex")->SetValue(qint32(i + 1));
            TBitDocument::CreateNode<TBitNode_String>(entry, "filename")
                ->SetValue(AItems[i].first);
            TBitDocument::CreateNode<TBitNode_Int64>(entry, "filesize")
                ->SetValue(AItems[i].second);
            TBitDocument::CreateNode<TBitNode_Bool32>(entry, "isdir")->SetValue(false);
        }
    }));
    return ASender.WaitFor(QStringLiteral("Server:TransmitFilesResponse"), mark);
}

int ThreadCount()
{
    return int(QDir(QStringLiteral("/proc/self/task"))
                   .entryList(QDir::Dirs | QDir::NoDotAndDotDot)
                   .size());
}

class FileTransfer : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.Started());
        PointAtServer(client, server.Port());
        ASSERT_TRUE(SignInAs(client, QStringLiteral("test01")));
        events.push_back(
            Notices::OnCompleteFileTransSession.Subscribe([this](TFileTransSession *s) {
                completed << s->FSID;
                if (s->P2PFileClient())
                    direct[s->FSID] = s->P2PFileClient()->P2PConnected();
                startBlocks[s->FSID] = s->FLastStartBlockId.load();
            }));
        events.push_back(
            Notices::OnRefreshFileTransSession.Subscribe([this](TFileTransSession *s) {
                if (s->P2PFileClient() && s->FSessionState == ftssTransmiting)
                    direct[s->FSID] = s->P2PFileClient()->P2PConnected();
                startBlocks[s->FSID] = s->FLastStartBlockId.load();
            }));
    }

    TFileTransManager *Files() { return client.FileTransManager(); }

    // From now on this side takes every file offered to it into AFolder, under its name;
    // the sid of the last offer is kept in offered.
    void AcceptInto(const QString &AFolder)
    {
        events.push_back(Notices::OnNewFileTransSession.Subscribe([this, AFolder](
                                                                      TFileTransSession *s) {
            if (s->FSenderIsMe)
                return;
            offered = s->FSID;
            const QString sid = s->FSID, target = QDir(AFolder).filePath(s->FFileNameOrDir);
            UIDispatcher::Post([this, sid, target] { Files()->AcceptFile(sid, true, target); });
        }));
    }

    // Starts the transfer of a file one way or the other and waits until its data moves:
    // this side's session is returned by its sid.
    QString StartMoving(Peer &peer, const QString &path, bool peerSends)
    {
        QString sid;
        if (peerSends) {
            offered.clear();
            peer.Command(QStringLiteral("send %1 %2").arg(test01).arg(path));
            EXPECT_TRUE(WaitUntil([&] { return !offered.isEmpty(); })) << peer.Output().toStdString();
            sid = offered;
        } else {
            EXPECT_TRUE(Files()->SendFile(test02, path, sid, QString()));
        }
        EXPECT_TRUE(WaitUntil(
            [&] {
                const TFileTransSession *session = Files()->FindSessionBySID(sid, true);
                return session && session->FSessionState == ftssTransmiting
                       && session->FPercentage >= 2;
            },
            60s))
            << peer.Output().toStdString();
        return sid;
    }

    // test02, or another user in a home of its own.
    std::unique_ptr<Peer> StartPeer(bool relay = false,
                                    const QString &login = QStringLiteral("test02"))
    {
        const QString home = login == u"test02" ? peerHome.path() : otherHome.filePath(login);
        QDir().mkpath(home);
        auto peer = std::make_unique<Peer>(server.Port(), home, relay, login);
        EXPECT_TRUE(peer->WaitFor(QStringLiteral("signedin")));
        peer->Command(QStringLiteral("accept ") + received.path());
        EXPECT_TRUE(peer->WaitFor(QStringLiteral("accepting ") + received.path()));
        return peer;
    }

    // Sends the path to test02 and waits until both sides report the session complete.
    QString SendAndComplete(Peer &peer, const QString &path)
    {
        QString sid;
        EXPECT_TRUE(Files()->SendFile(test02, path, sid, QString()));
        EXPECT_TRUE(WaitUntil([&] { return completed.contains(sid); }, 120s)) << sid.toStdString();
        EXPECT_TRUE(peer.WaitFor(QStringLiteral("complete ") + sid))
            << peer.Output().toStdString() << server.Log().toStdString();
        return sid;
    }

    FreshHome home;
    // The relay holds each datagram 10 ms: relayed transfers are slow enough to be caught
    // half-way, direct ones are not slowed.
    TestServer server{{QStringLiteral("--demo"), QStringLiteral("--test-hooks"),
                       QStringLiteral("--p2p-delay-ms"), QStringLiteral("10")}};
    TGlobalClient client;
    QTemporaryDir peerHome;
    QTemporaryDir otherHome;
    QTemporaryDir outbox;
    QTemporaryDir received;
    QStringList completed;
    QString offered;
    QMap<QString, bool> direct;
    QMap<QString, qint64> startBlocks;
    std::vector<std::unique_ptr<TBindingEvent>> events;
};

// A file and a folder tree arrive byte for byte, over a direct link and over the relay.
TEST_F(FileTransfer, FileAndFolderArriveWholeDirectlyAndRelayed)
{
    const QByteArray data = RandomTestBytes(3 * P2PFileBlockSize + 12345);
    WriteFile(outbox.filePath("report.bin"), data);
    WriteFile(outbox.filePath("tree/a.txt"), RandomTestBytes(5000));
    WriteFile(outbox.filePath("tree/sub/b.bin"), RandomTestBytes(P2PFileBlockSize));
    WriteFile(outbox.filePath("tree/sub/empty.txt"), QByteArray());
    QDir().mkpath(outbox.filePath("tree/sub/nothing"));

    for (const bool relay : {false, true}) {
        SCOPED_TRACE(relay ? "relayed" : "direct");
        QDir(received.path()).removeRecursively();
        QDir().mkpath(received.path());
        const std::unique_ptr<Peer> peer = StartPeer(relay);
        const QString file = SendAndComplete(*peer, outbox.filePath("report.bin"));
        EXPECT_EQ(ReadTestFile(received.filePath("report.bin")), data);
        ASSERT_TRUE(direct.contains(file));
        EXPECT_EQ(direct.value(file), !relay);
        EXPECT_EQ(peer->Last(QStringLiteral("link ") + file), relay ? u"0" : u"1");

        SendAndComplete(*peer, outbox.filePath("tree"));
        EXPECT_EQ(FileTree(received.filePath("tree")), FileTree(outbox.filePath("tree")));
        // Once every transfer's last change was told, nothing ticks any more.
        EXPECT_TRUE(Until([&] { return !Files()->RefreshSessionTimerActive(); }));
        // Nothing else was written beside them.
        EXPECT_EQ(QDir(received.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                  (QStringList{"report.bin", "tree"}));
    }
}

// 250 empty files travel in batches of 100, 100 and 50, none of them with data.
TEST_F(FileTransfer, EmptyFilesGoInBatchesOfAHundred)
{
    for (int i = 0; i < 250; ++i)
        WriteFile(outbox.filePath(QStringLiteral("many/f%1.txt").arg(i, 3, 10, QChar(u'0'))),
                  QByteArray());
    const std::unique_ptr<Peer> peer = StartPeer();
    const QString sid = SendAndComplete(*peer, outbox.filePath("many"));
    const QRegularExpression batch(QStringLiteral("batch ") + sid + QStringLiteral(" (\\d+)"));
    QStringList sizes;
    for (auto it = batch.globalMatch(peer->Output()); it.hasNext();)
        sizes << it.next().captured(1);
    EXPECT_EQ(sizes, (QStringList{"100", "100", "50"}));
    EXPECT_EQ(QDir(received.filePath("many")).entryList(QDir::Files).size(), 250);
}

// The receiver dies half-way through a relayed transfer; the next offer of the same file goes on
// at the block after the last one it had written, and the file arrives whole.
TEST_F(FileTransfer, KilledReceiverResumesAtTheRightBlock)
{
    const QByteArray data = RandomTestBytes(100 * P2PFileBlockSize + 777);
    WriteFile(outbox.filePath("big.bin"), data);
    const QString target = received.filePath("big.bin");
    {
        std::unique_ptr<Peer> peer = StartPeer(true);
        QString sid;
        ASSERT_TRUE(Files()->SendFile(test02, outbox.filePath("big.bin"), sid, QString()));
        ASSERT_TRUE(WaitUntil(
            [&] {
                peer->WaitFor(QStringLiteral("\n"), 5ms);
                const int percent = peer->Last(QStringLiteral("progress ") + sid).toInt();
                return percent >= 10;
            },
            60s));
        peer->Kill();
        ASSERT_FALSE(QFileInfo::exists(target));
        Files()->CancelFile(sid);
    }
    QFile record(target + QStringLiteral(".info.tmp"));
    ASSERT_TRUE(record.open(QIODevice::ReadOnly));
    const QByteArray head = record.read(24);
    ASSERT_EQ(head.size(), 24);
    const qint64 held = qFromLittleEndian<qint64>(head.constData() + 8);
    ASSERT_GT(held, 0);
    ASSERT_LT(held, data.size());
    EXPECT_EQ(held % P2PFileBlockSize, 0);
    record.close();

    const std::unique_ptr<Peer> peer = StartPeer();
    const QString sid = SendAndComplete(*peer, outbox.filePath("big.bin"));
    EXPECT_EQ(startBlocks.value(sid), held / P2PFileBlockSize + 1);
    EXPECT_EQ(ReadTestFile(target), data);
    EXPECT_FALSE(QFileInfo::exists(target + QStringLiteral(".info.tmp")));
    EXPECT_FALSE(QFileInfo::exists(target + QStringLiteral(".data.tmp")));
}

// A broken transfer left "same.bin.data.tmp" beside the user's finished "same.bin": a new
// transfer of that name keeps the user's file and arrives under a free name.
TEST_F(FileTransfer, LeftoverTemporaryBesideAFinishedFileTakesAFreeName)
{
    const QByteArray data = RandomTestBytes(2 * P2PFileBlockSize + 99);
    WriteFile(outbox.filePath("same.bin"), data);
    WriteFile(received.filePath("same.bin"), "the user's own file");
    WriteFile(received.filePath("same.bin.data.tmp"), RandomTestBytes(P2PFileBlockSize));
    const std::unique_ptr<Peer> peer = StartPeer();
    SendAndComplete(*peer, outbox.filePath("same.bin"));
    EXPECT_EQ(ReadTestFile(received.filePath("same.bin")), "the user's own file");
    EXPECT_EQ(ReadTestFile(received.filePath("same(1).bin")), data);
}

// The file being sent becomes shorter half-way: the send ends as failed on this side, logged
// once with the detail, and the receiver is told why and drops what it had; nothing repeats
// the failed read.
TEST_F(FileTransfer, ASourceThatShrinksEndsTheSendOnBothSides)
{
    std::mutex linesLock;
    QStringList lines;
    const DebugOutputSink previous = SetDebugOutputSink([&](const QString &line) {
        std::lock_guard guard(linesLock);
        lines << line;
    });
    const auto readFailures = [&] {
        std::lock_guard guard(linesLock);
        return lines.filter(QStringLiteral("cannot read")).size();
    };
    const QString path = outbox.filePath("shrinks.bin");
    WriteFile(path, RandomTestBytes(200 * P2PFileBlockSize));
    const std::unique_ptr<Peer> peer = StartPeer(true);
    QString sid;
    ASSERT_TRUE(Files()->SendFile(test02, path, sid, QString()));
    ASSERT_TRUE(WaitUntil(
        [&] {
            peer->WaitFor(QStringLiteral("\n"), 5ms);
            return peer->Last(QStringLiteral("progress ") + sid).toInt() >= 5;
        },
        60s));
    ASSERT_TRUE(QFile::resize(path, P2PFileBlockSize));
    EXPECT_TRUE(WaitUntil([&] {
        const TFileTransSession *session = Files()->FindSessionBySID(sid, true);
        return session && session->FSessionError;
    }));
    EXPECT_EQ(Files()->FindSessionBySID(sid, true)->FErrorText,
              QStringLiteral("文件在发送过程中被修改"));
    EXPECT_TRUE(
        peer->WaitFor(QStringLiteral("failed %1 对方出错：文件在发送过程中被修改").arg(sid)))
        << peer->Output().toStdString();
    EXPECT_FALSE(peer->Output().contains(QStringLiteral("cancelled ") + sid));
    EXPECT_FALSE(QFileInfo::exists(received.filePath("shrinks.bin.data.tmp")));
    SetDebugOutputSink(previous);
    EXPECT_EQ(readFailures(), 1) << lines.join(u'\n').toStdString();
    EXPECT_TRUE(
        lines.filter(QStringLiteral("cannot read")).value(0).contains(QStringLiteral("shorter")));
    EXPECT_FALSE(completed.contains(sid));
}

// The receiver cannot write block 5: both sides end the transfer as failed, each saying why.
// A full disk keeps nothing (what was kept would keep the disk full) and the next offer starts
// afresh; after a disk error the row says the next offer goes on, and it resumes at block 5,
// so the file arrives without a hole.
TEST_F(FileTransfer, AFailedWriteEndsBothSidesAsFailedAndOnlyADiskErrorResumes)
{
    QStringList cancelled, failed;
    events.push_back(Notices::OnCancelFileTransSession.Subscribe(
        [&](TFileTransSession *s) { cancelled << s->FSID; }));
    events.push_back(Notices::OnFailFileTransSession.Subscribe(
        [&](TFileTransSession *s) { failed << s->FSID; }));
    const QByteArray data = RandomTestBytes(30 * P2PFileBlockSize + 5);
    WriteFile(outbox.filePath("full.bin"), data);
    const std::unique_ptr<Peer> peer = StartPeer();
    const struct {
        const char *Error;
        QString PeerReason;
        QString Reason;
        qint64 ResumeBlock;
    } cases[] = {
        {"ENOSPC", QStringLiteral("磁盘空间不足"), QStringLiteral("对方出错：磁盘空间不足"), 1},
        {"EIO",
         QStringLiteral("无法写入文件（%1），再次接收此文件时将从中断处继续")
             .arg(QString::fromLocal8Bit(std::strerror(EIO))),
         QStringLiteral("对方出错：无法写入文件（%1）")
             .arg(QString::fromLocal8Bit(std::strerror(EIO))),
         5},
    };
    int round = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Error);
        ++round;
        QFile::remove(received.filePath("full.bin"));
        peer->Command(QStringLiteral("failwrite 5 ") + QString::fromLatin1(c.Error));
        ASSERT_TRUE(peer->WaitForLines(QStringLiteral("failingwrite 5"), round));
        QString first;
        ASSERT_TRUE(Files()->SendFile(test02, outbox.filePath("full.bin"), first, QString()));
        ASSERT_TRUE(peer->WaitFor(QStringLiteral("failed %1 %2").arg(first, c.PeerReason)))
            << peer->Output().toStdString();
        ASSERT_TRUE(WaitUntil([&] { return failed.contains(first); }));
        const TFileTransSession *session = Files()->FindSessionBySID(first, true);
        ASSERT_NE(session, nullptr);
        EXPECT_EQ(session->FErrorText, c.Reason);
        EXPECT_TRUE(session->Finished());
        EXPECT_FALSE(Files()->HasUnfinishedSession(test02));
        EXPECT_FALSE(cancelled.contains(first));
        EXPECT_FALSE(completed.contains(first));
        EXPECT_FALSE(QFileInfo::exists(received.filePath("full.bin")));
        EXPECT_EQ(QFileInfo::exists(received.filePath("full.bin.data.tmp")), c.ResumeBlock > 1);
        EXPECT_EQ(QFileInfo::exists(received.filePath("full.bin.info.tmp")), c.ResumeBlock > 1);
        // The receiver clears its failed entry, so the next offer takes the same name.
        peer->Command(QStringLiteral("cancel"));
        ASSERT_TRUE(peer->WaitForLines(QStringLiteral("cleared"), 2 * round - 1));

        const QString second = SendAndComplete(*peer, outbox.filePath("full.bin"));
        EXPECT_EQ(startBlocks.value(second), c.ResumeBlock);
        EXPECT_EQ(ReadTestFile(received.filePath("full.bin")), data);
        peer->Command(QStringLiteral("cancel"));
        ASSERT_TRUE(peer->WaitForLines(QStringLiteral("cleared"), 2 * round));
    }
}

// Names up to the file system's limit arrive whole, their temporary files under a shorter
// name; a target that cannot be written ends the transfer as failed on both sides with the
// reason, and leaves nothing behind.
TEST_F(FileTransfer, LongNamesArriveAndAnUnwritableTargetFailsBothSides)
{
    const std::unique_ptr<Peer> peer = StartPeer();
    for (const int bytes : {250, 255}) {
        // 82 three-byte characters, then ASCII up to the length with ".bin".
        const QString name =
            QString(82, QChar(0x957F)) + QString(bytes - 246 - 4, u'a') + QStringLiteral(".bin");
        ASSERT_EQ(QFile::encodeName(name).size(), bytes);
        const QByteArray data = RandomTestBytes(2 * P2PFileBlockSize + bytes);
        WriteFile(outbox.filePath(name), data);
        SendAndComplete(*peer, outbox.filePath(name));
        EXPECT_EQ(ReadTestFile(received.filePath(name)), data) << bytes;
    }
    EXPECT_EQ(QDir(received.path()).entryList(QDir::Files).size(), 2);

    WriteFile(outbox.filePath("notes.txt"), RandomTestBytes(3000));
    WriteFile(received.filePath("blocker"), "a file where the folder should be");
    peer->Command(QStringLiteral("accept ") + received.filePath("blocker/in"));
    ASSERT_TRUE(peer->WaitFor(QStringLiteral("accepting ") + received.filePath("blocker/in")));
    QString sid;
    ASSERT_TRUE(Files()->SendFile(test02, outbox.filePath("notes.txt"), sid, QString()));
    const QString reason =
        QStringLiteral("无法创建文件（%1）").arg(QString::fromLocal8Bit(std::strerror(ENOTDIR)));
    EXPECT_TRUE(peer->WaitFor(QStringLiteral("failed %1 %2").arg(sid, reason)))
        << peer->Output().toStdString();
    EXPECT_TRUE(WaitUntil([&] {
        const TFileTransSession *session = Files()->FindSessionBySID(sid, true);
        return session && session->FErrorText == QStringLiteral("对方出错：") + reason;
    }));
    EXPECT_FALSE(Files()->HasUnfinishedSession(0));
    EXPECT_EQ(QDir(received.path()).entryList(QDir::Files).size(), 3);
}

// A received program is stored under its name with ".重命名" appended; a second one of that
// name, once the first has left the list, is numbered before its extension.
TEST_F(FileTransfer, ReceivedProgramsAreStoredRenamedAndNumbered)
{
    const std::unique_ptr<Peer> peer = StartPeer();
    peer->Command(QStringLiteral("safelevel 0"));
    peer->Command(QStringLiteral("renameexe 1"));
    WriteFile(outbox.filePath("setup.exe"), RandomTestBytes(5000));
    int round = 0;
    for (const char *stored : {"setup.exe.重命名", "setup(1).exe.重命名"}) {
        const QString sid = SendAndComplete(*peer, outbox.filePath("setup.exe"));
        EXPECT_EQ(peer->Last(QStringLiteral("complete ") + sid),
                  received.filePath(QString::fromUtf8(stored)));
        EXPECT_TRUE(QFileInfo::exists(received.filePath(QString::fromUtf8(stored))));
        peer->Command(QStringLiteral("cancel"));
        ASSERT_TRUE(peer->WaitForLines(QStringLiteral("cleared"), ++round));
    }
}

// Cancelling a running transfer ends its session and threads on both sides; a third user's
// forged cancel before that changes nothing.
TEST_F(FileTransfer, CancelStopsBothSidesAndOnlyThePeerMayCancel)
{
    // Long enough (several seconds through the slowed relay) to be still running after the
    // forger's steps on a loaded machine.
    WriteFile(outbox.filePath("long.bin"), RandomTestBytes(400 * P2PFileBlockSize));
    const std::unique_ptr<Peer> peer = StartPeer(true);
    RawClient forger(server.Port(), QStringLiteral("test03"));
    ASSERT_TRUE(forger.SignedIn());
    const int threadsBefore = ThreadCount();
    QString sid;
    ASSERT_TRUE(Files()->SendFile(test02, outbox.filePath("long.bin"), sid, QString()));
    // The peer's first refresh comes with its acceptance; data moves once the sender's
    // session has its link.
    ASSERT_TRUE(WaitUntil([&] {
        const TFileTransSession *sending = Files()->FindSessionBySID(sid, true);
        return sending && sending->FSessionState == ftssTransmiting;
    }));

    // The forger names the transfer and the user; the server refuses, and a push that
    // claims another sender is ignored by the session itself.
    for (const char *name : {"FileTrans.CancelFile", "FileTrans.TransmitFilesResponse"})
        forger.Send(Request(
            QString::fromLatin1(name),
            {{"userid", test01}, {"sender_userid", test01}, {"sid", sid}, {"needtransmit", 0}}));
    EXPECT_TRUE(server.WaitForLog(QStringLiteral("refused FileTrans.CancelFile")));
    TBitDocument forged;
    forged.SetName(QStringLiteral("Server:CancelFile"));
    TBitDocument::CreateNode<TBitNode_Int32>(forged.Root(), "sender_userid")->SetValue(10003);
    TBitDocument::CreateNode<TBitNode_String>(forged.Root(), "sid")->SetValue(sid);
    FireEvent(QStringLiteral("Server:CancelFile"), &forged);
    TFileTransSession *session = Files()->FindSessionBySID(sid, true);
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(session->FSessionState, ftssTransmiting);

    Files()->CancelFile(sid);
    EXPECT_EQ(Files()->FindSessionBySID(sid, true), nullptr);
    EXPECT_TRUE(WaitUntil([&] { return ThreadCount() <= threadsBefore; }, 10s))
        << ThreadCount() << " threads, " << threadsBefore << " before";
    EXPECT_TRUE(peer->WaitFor(QStringLiteral("cancelled ") + sid));
    EXPECT_TRUE(peer->WaitFor(QStringLiteral("removed ") + sid));
    EXPECT_FALSE(completed.contains(sid));
}

// An offer nobody accepted yet ends with the sender's session: the server and the peer drop
// it, so no answer can come to it any more.
TEST_F(FileTransfer, AnOfferNobodyTookEndsWhenTheSendersSessionEnds)
{
    WriteFile(outbox.filePath("waiting.bin"), RandomTestBytes(1000));
    RawClient receiver(server.Port(), QStringLiteral("test02"));
    ASSERT_TRUE(receiver.SignedIn());
    QString sid;
    ASSERT_TRUE(Files()->SendFile(test02, outbox.filePath("waiting.bin"), sid, QString()));
    const TFileTransSession *offer = Files()->FindSessionBySID(sid, true);
    ASSERT_NE(offer, nullptr);
    ASSERT_EQ(offer->FSessionState, ftssWaiting);
    client.Logout();
    offer = Files()->FindSessionBySID(sid, true);
    ASSERT_NE(offer, nullptr);
    EXPECT_TRUE(offer->FSessionError);
    EXPECT_EQ(offer->FErrorText,
              QStringLiteral("与服务器的连接已中断，对方未能接收此文件，请重新发送"));
}

// No side waits on a transfer the other has ended: a cancel that did not reach the receiver
// is told where it was made (the file named) and answered with another one when the receiver
// accepts after all; a link nobody sets up ends at its time with its reason, and the peer
// hears of it.
TEST_F(FileTransfer, NoSideWaitsOnATransferTheOtherEnded)
{
    WriteFile(outbox.filePath("withdrawn.bin"), RandomTestBytes(1000));
    RawClient peer(server.Port(), QStringLiteral("test02"));
    ASSERT_TRUE(peer.SignedIn());
    HookConnection hooks(server.Port());
    std::vector<TRequestResult> told;
    events.push_back(Notices::OnRequestFailed.Subscribe([&](const TRequestResult *AResult) {
        told.push_back(*AResult);
        told.back().Reply = nullptr;
    }));

    // test01 withdraws an offer; the server refuses the cancel, so test02 still holds it.
    QString sid;
    int mark = peer.Mark();
    ASSERT_TRUE(Files()->SendFile(test02, outbox.filePath("withdrawn.bin"), sid, QString()));
    ASSERT_TRUE(peer.WaitFor(QStringLiteral("Server:SendFile"), mark));
    ASSERT_TRUE(hooks.FailRequests(QStringLiteral("FileTrans.CancelFile")));
    Files()->CancelFile(sid);
    EXPECT_EQ(Files()->FindSessionBySID(sid, true), nullptr);
    ASSERT_TRUE(WaitUntil([&] { return !told.empty(); }));
    EXPECT_EQ(told.front().Name, QStringLiteral("FileTrans.CancelFile"));
    EXPECT_EQ(told.front().About, QStringLiteral("withdrawn.bin"));
    // test02 accepts: test01 holds no such transfer and says so at once.
    mark = peer.Mark();
    peer.Send(Request(QStringLiteral("FileTrans.AcceptFile"), {{"sender_userid", test01},
                                                               {"sid", sid},
                                                               {"accepted", -1},
                                                               {"isofflinefiles", -1},
                                                               {"refusebysafelevel", 0}}));
    const auto cancel = peer.WaitFor(QStringLiteral("Server:CancelFile"), mark);
    ASSERT_TRUE(cancel);
    EXPECT_EQ(cancel->GetString(u"sid"), sid);

    // test02 offers a file and never sets up the link test01's acceptance asks for: the
    // receiver's "正在建立连接..." ends with its reason, and test02 hears the end.
    Files()->Timings().ConnectWait = 300;
    const QString offered = QStringLiteral("0123456789abcdef0123456789abcdef");
    peer.Send(Request(QStringLiteral("FileTrans.SendFile"), {{"receiver_userid", test01},
                                                             {"sid", offered},
                                                             {"filename", "silent.bin"},
                                                             {"isdir", 0}}));
    TFileTransSession *session = nullptr;
    ASSERT_TRUE(WaitUntil([&] { return (session = Files()->FindSessionBySID(offered, true)); }));
    QTemporaryDir inbox;
    mark = peer.Mark();
    Files()->AcceptFile(offered, true, inbox.filePath("silent.bin"));
    EXPECT_EQ(session->FSessionState, ftssP2PBuilding);
    // The manager looks at its transfers on its timer: the event loop runs.
    ASSERT_TRUE(Until([&] { return session->FSessionError.load(); }, 10s));
    EXPECT_EQ(session->FErrorText, QStringLiteral("未能在规定时间内与对方建立连接"));
    const auto ended = peer.WaitFor(QStringLiteral("Server:CancelFile"), mark);
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->GetString(u"sid"), offered);
    EXPECT_EQ(ended->GetString(u"failreason"), QStringLiteral("未能在规定时间内与对方建立连接"));
}

// Offers to this user at the medium safety level: programs and scripts, Windows and Linux
// kinds, are refused at once; names that leave the folder are refused; a picture and a name
// with ":" (an ordinary character here) are listed.
TEST_F(FileTransfer, SafetyLevelAndOfferedNames)
{
    client.Config()->FileTransOptions()->SetSafeLevel(slMedium);
    QStringList offered;
    events.push_back(Notices::OnNewFileTransSession.Subscribe(
        [&](TFileTransSession *s) { offered << s->FFileNameOrDir; }));
    RawClient sender(server.Port(), QStringLiteral("test02"));
    ASSERT_TRUE(sender.SignedIn());
    const QStringList names{"setup.EXE",        "run.sh",      "app.desktop", "../evil.txt",
                            "..\\..\\evil.txt", "/etc/passwd", "photo.jpg",   "会议 10:30.txt"};
    const int mark = sender.Mark();
    for (int i = 0; i < names.size(); ++i)
        sender.Send(Request("FileTrans.SendFile", {{"receiver_userid", test01},
                                                   {"sid", QStringLiteral("s%1").arg(i)},
                                                   {"filename", names[i]},
                                                   {"isdir", 0}}));
    ASSERT_TRUE(WaitUntil([&] { return offered.size() == 2; }));
    EXPECT_EQ(offered, (QStringList{"photo.jpg", "会议 10:30.txt"}));
    ASSERT_TRUE(WaitUntil(
        [&] { return sender.Pushes(QStringLiteral("Server:AcceptFile"), mark).size() >= 6; }));
    int refusals = 0;
    for (const auto &doc : sender.Documents(mark)) {
        if (doc->Name() != u"Server:AcceptFile")
            continue;
        EXPECT_EQ(doc->GetInt32(u"accepted"), 0);
        EXPECT_NE(doc->GetInt32(u"refusebysafelevel"), 0);
        EXPECT_NE(doc->GetString(u"sid"), u"s6");
        EXPECT_NE(doc->GetString(u"sid"), u"s7");
        ++refusals;
    }
    EXPECT_EQ(refusals, 6);
}

// Offered files and folders are stored under their own names, numbered only by what is on
// disk: names that differ in case do not clash here, whatever else waits beside them; a "\"
// in a file's name is a character of it, on both sides; a file received again is numbered,
// and a folder received again goes beside the chosen folder.
TEST_F(FileTransfer, OfferedNamesAreStoredAsTheyAreNumberedByWhatIsOnDisk)
{
    QMap<QString, QString> offers; // name -> sid of the last offer of it
    events.push_back(Notices::OnNewFileTransSession.Subscribe([&](TFileTransSession *s) {
        if (!s->FSenderIsMe)
            offers[s->FFileNameOrDir] = s->FSID;
    }));
    const QString backslash = QStringLiteral("back\\slash.txt");
    const QByteArray lower = RandomTestBytes(3000), upper = RandomTestBytes(3001);
    const QByteArray slashed = RandomTestBytes(3002);
    WriteFile(outbox.filePath("case.txt"), lower);
    WriteFile(outbox.filePath("Case.txt"), upper);
    WriteFile(outbox.filePath(backslash), slashed);
    WriteFile(outbox.filePath("box/x.txt"), lower);
    WriteFile(outbox.filePath("Box/y.txt"), upper);
    QTemporaryDir inbox;
    const QString into = inbox.filePath("in");
    const std::unique_ptr<Peer> peer = StartPeer();
    const auto offer = [&](const QStringList &ANames) {
        offers.clear();
        for (const QString &name : ANames)
            peer->Command(QStringLiteral("send %1 %2").arg(test01).arg(outbox.filePath(name)));
        ASSERT_TRUE(WaitUntil([&] { return offers.size() == ANames.size(); }))
            << peer->Output().toStdString();
        QStringList names = ANames;
        names.sort();
        ASSERT_EQ(offers.keys(), names);
    };
    // One by one, in the order given, each received whole before the next is accepted.
    const auto accept = [&](const QStringList &ANames) {
        for (const QString &name : ANames) {
            const QString sid = offers.value(name);
            const TFileTransSession *session = Files()->FindSessionBySID(sid, true);
            ASSERT_NE(session, nullptr) << name.toStdString();
            Files()->AcceptFile(
                sid, true, session->FIsDir ? into : TFileTransManager::ReceiveTarget(into, name));
            ASSERT_TRUE(WaitUntil([&] { return completed.contains(sid); }))
                << name.toStdString() << peer->Output().toStdString();
        }
    };
    // The older of each pair first: the newer one of the other case waits meanwhile.
    offer({"case.txt", "Case.txt", backslash, "box", "Box"});
    accept({"case.txt", "Case.txt", backslash, "box", "Box"});
    offer({"case.txt", "box"});
    accept({"case.txt", "box"});

    const QMap<QString, QByteArray> expected{
        {"in", "<dir>"},           {"in/case.txt", lower},
        {"in/Case.txt", upper},    {QStringLiteral("in/") + backslash, slashed},
        {"in/box", "<dir>"},       {"in/box/x.txt", lower},
        {"in/Box", "<dir>"},       {"in/Box/y.txt", upper},
        {"in/case(1).txt", lower}, {"in(1)", "<dir>"},
        {"in(1)/box", "<dir>"},    {"in(1)/box/x.txt", lower},
    };
    EXPECT_EQ(FileTree(inbox.path()), expected);
}

// An accepted folder whose items name places outside it: those items are skipped, the
// rest arrives inside the chosen folder.
TEST_F(FileTransfer, FolderItemsStayInsideTheFolder)
{
    Files()->Timings().LanPunchWait = 0;
    Files()->Timings().NetPunchWait = 0;
    RawClient sender(server.Port(), QStringLiteral("test02"));
    ASSERT_TRUE(sender.SignedIn());
    sender.Send(Request(
        "FileTrans.SendFile",
        {{"receiver_userid", test01}, {"sid", "tree1"}, {"filename", "box"}, {"isdir", 1}}));
    ASSERT_TRUE(WaitUntil([&] { return Files()->FindSessionBySID("tree1", true); }));
    Files()->AcceptFile(QStringLiteral("tree1"), true, received.path());
    const auto response = RawTransmit(sender, QStringLiteral("tree1"),
                                      {{"box\\..\\..\\outside.txt", 0},
                                       {"other\\x.txt", 0},
                                       {"box\\/etc\\y.txt", 0},
                                       {"box\\inside.txt", 0}});
    ASSERT_NE(response, nullptr);
    EXPECT_EQ(response->GetInt32(u"needtransmit"), 0);
    QDir above(received.path());
    above.cdUp();
    EXPECT_FALSE(QFileInfo::exists(above.filePath("outside.txt")));
    EXPECT_EQ(FileTree(received.path()).keys(), (QStringList{"box", "box/inside.txt"}));
}

// A sender that gives no mark of its file's content (a program that does not know it) is
// answered as ever, but what arrives of its file is never gone on with: when the sender leaves
// half-way nothing is kept, and the row promises nothing.
TEST_F(FileTransfer, AFileWithoutAContentMarkIsNeverGoneOnWith)
{
    Files()->Timings().LanPunchWait = 0;
    Files()->Timings().NetPunchWait = 0;
    QTemporaryDir inbox;
    AcceptInto(inbox.path());
    QStringList failed;
    events.push_back(Notices::OnFailFileTransSession.Subscribe(
        [&](TFileTransSession *s) { failed << s->FSID; }));
    RawClient sender(server.Port(), QStringLiteral("test02"));
    ASSERT_TRUE(sender.SignedIn());
    const int mark = sender.Mark();
    sender.Send(Request(
        "FileTrans.SendFile",
        {{"receiver_userid", test01}, {"sid", "old1"}, {"filename", "same.bin"}, {"isdir", 0}}));
    ASSERT_NE(sender.WaitFor(QStringLiteral("Server:AcceptFile"), mark), nullptr);
    const auto response =
        RawTransmit(sender, QStringLiteral("old1"), {{"same.bin", 10 * P2PFileBlockSize}});
    ASSERT_NE(response, nullptr);
    EXPECT_NE(response->GetInt32(u"needtransmit"), 0);
    EXPECT_EQ(response->GetInt64(u"hasrecvbytes"), 0);
    EXPECT_EQ(FilesBelow(inbox.path()), (QStringList{"same.bin.data.tmp", "same.bin.info.tmp"}));

    sender.Disconnect();
    ASSERT_TRUE(WaitUntil([&] { return failed.contains(QStringLiteral("old1")); }));
    const TFileTransSession *session = Files()->FindSessionBySID(QStringLiteral("old1"), true);
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(session->FErrorText, QStringLiteral("对方已离线"));
    EXPECT_EQ(session->FPartialFile, QString());
    EXPECT_EQ(FilesBelow(inbox.path()), QStringList());
}

// A chat message that carries a file makes a transfer of it, holding the message's id and
// text; a message about a received file ties the transfer to its id, when its peer sent it.
TEST_F(FileTransfer, ChatMessagesAndTransfers)
{
    WriteFile(outbox.filePath("notes.txt"), "notes");
    const QString code = QStringLiteral("[Msg_File]notes.txt[/Msg_File]");
    const QString content = QStringLiteral("see ") + code + QStringLiteral(" today");
    ASSERT_EQ(client.ChatManager()->SendMessage(test02, QStringLiteral("m1"), mtChatMsg, mlNormal,
                                                content, QString(),
                                                code + u'|' + outbox.filePath("notes.txt"), Now()),
              TSendResult::Sent);
    {
        auto guard = Files()->Guard();
        TFileTransSession *session = Files()->FindSessionBySuperObjectCode(code);
        ASSERT_NE(session, nullptr);
        EXPECT_TRUE(session->FSenderIsMe);
        EXPECT_EQ(session->FReceiver_UserId, test02);
        EXPECT_EQ(session->FMsgId, u"m1");
        EXPECT_EQ(session->FSuperObjectText, content);
        EXPECT_EQ(session->FFileNameOrDir, outbox.filePath("notes.txt"));
    }

    RawClient sender(server.Port(), QStringLiteral("test02"));
    RawClient other(server.Port(), QStringLiteral("test03"));
    ASSERT_TRUE(sender.SignedIn() && other.SignedIn());
    sender.Send(Request(
        "FileTrans.SendFile",
        {{"receiver_userid", test01}, {"sid", "tie1"}, {"filename", "a.txt"}, {"isdir", 0}}));
    ASSERT_TRUE(WaitUntil([&] { return Files()->FindSessionBySID("tie1", true); }));
    const auto announce = [](const char *msgId) {
        return Request("Chat.SendMessage",
                       {{"userid", test01},
                        {"msgid", msgId},
                        {"msgtype", 0},
                        {"msglevel", 0},
                        {"content", "[Msg_ReceiveFile]tie1|a.txt[/Msg_ReceiveFile]"},
                        {"fontstring", ""}});
    };
    const int mark = other.Mark();
    other.Send(announce("from-a-stranger"));
    ASSERT_NE(other.WaitFor(QStringLiteral("Server:ReceivedMessageReport"), mark), nullptr);
    EXPECT_EQ(Files()->FindSessionBySID("tie1", true)->FMsgId, QString());
    sender.Send(announce("from-the-peer"));
    EXPECT_TRUE(WaitUntil(
        [&] { return Files()->FindSessionBySID("tie1", true)->FMsgId == u"from-the-peer"; }));
}

} // namespace

namespace {

// A 1 GB transfer whose other program is killed, or stops answering, half-way: this side's
// row ends as failed within the channel's time-out, saying why, and counts no more as
// unfinished. A receive keeps what arrived for a later transfer of the file and says so; the
// removal of its row takes that data with it.
TEST_F(FileTransfer, ATransferEndsWhenTheOtherProgramIsGone)
{
    const QString source = SparseFile(outbox.filePath("big1g.bin"), OneGiB);
    ASSERT_FALSE(source.isEmpty());
    QTemporaryDir inbox;
    AcceptInto(inbox.path());
    QStringList failed;
    events.push_back(Notices::OnFailFileTransSession.Subscribe(
        [&](TFileTransSession *s) { failed << s->FSID; }));
    const QString resumes = QStringLiteral("，再次接收此文件时将从中断处继续");
    const struct {
        const char *Name;
        bool PeerSends;
        int Signal;
        QString Reason;
    } cases[] = {
        {"receiver killed", false, SIGKILL, QStringLiteral("对方已离线")},
        {"sender killed", true, SIGKILL, QStringLiteral("对方已离线") + resumes},
        {"receiver silent", false, SIGSTOP, QStringLiteral("与对方的连接已中断")},
        {"sender silent", true, SIGSTOP, QStringLiteral("与对方的连接已中断") + resumes},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        // A killed program's sign-out ends the transfer at once; a stopped one stays signed in
        // and only the channel finds it gone, after a time-out shortened here.
        const bool killed = c.Signal == SIGKILL;
        Files()->Timings().PeerTimeout = killed ? 30000 : 2000;
        const std::unique_ptr<Peer> peer = StartPeer();
        const QString sid = StartMoving(*peer, source, c.PeerSends);
        ASSERT_TRUE(Files()->HasUnfinishedSession(test02));
        if (killed)
            peer->Kill();
        else
            peer->Signal(SIGSTOP);
        ASSERT_TRUE(WaitUntil([&] { return failed.contains(sid); },
                              killed ? std::chrono::milliseconds(30000) : 60s));
        const TFileTransSession *session = Files()->FindSessionBySID(sid, true);
        ASSERT_NE(session, nullptr);
        EXPECT_EQ(session->FErrorText, c.Reason);
        EXPECT_TRUE(session->Finished());
        EXPECT_FALSE(Files()->HasUnfinishedSession(test02));
        const QString target = inbox.filePath("big1g.bin");
        if (c.PeerSends) {
            EXPECT_EQ(session->FPartialFile, target);
            EXPECT_TRUE(QFileInfo::exists(target + QStringLiteral(".data.tmp")));
            EXPECT_TRUE(QFileInfo::exists(target + QStringLiteral(".info.tmp")));
        }
        Files()->RemoveCompletedSession(sid, true);
        EXPECT_EQ(Files()->FindSessionBySID(sid, true), nullptr);
        EXPECT_EQ(FilesBelow(inbox.path()), QStringList());
        if (!killed) {
            peer->Signal(SIGCONT);
            peer->Kill();
        }
    }
}

// A file of the user's own whose peer signs out ends at once as failed, in every state the
// offer can be in, saying so; and it can still go to the server as an offline file.
TEST_F(FileTransfer, AnOfferWhosePeerSignsOutEndsInEveryStateAndCanGoOffline)
{
    // Relayed: slow enough to be caught while it sends.
    Files()->Timings().LanPunchWait = 0;
    Files()->Timings().NetPunchWait = 0;
    const QByteArray bytes = RandomTestBytes(100 * P2PFileBlockSize + 777);
    WriteFile(outbox.filePath("plan.bin"), bytes);
    QStringList failed;
    events.push_back(Notices::OnFailFileTransSession.Subscribe(
        [&](TFileTransSession *s) { failed << s->FSID; }));
    enum TStage { stOffered, stShownOffline, stLinking, stSending };
    const struct {
        const char *Name;
        TStage Stage;
        TFileTransSessionState State;
    } cases[] = {
        {"offered, not yet accepted", stOffered, ftssWaiting},
        {"offered, its receiver shown offline", stShownOffline, ftssWaiting},
        {"accepted, linking", stLinking, ftssP2PBuilding},
        {"sending", stSending, ftssTransmiting},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        QString sid;
        if (c.Stage == stSending) {
            std::unique_ptr<Peer> peer = StartPeer();
            sid = StartMoving(*peer, outbox.filePath("plan.bin"), false);
            peer.reset(); // its program signs out and ends
        } else {
            // A receiver that takes the offer and then never answers the link.
            RawClient receiver(server.Port(), QStringLiteral("test02"));
            ASSERT_TRUE(receiver.SignedIn());
            const int mark = receiver.Mark();
            ASSERT_TRUE(Files()->SendFile(test02, outbox.filePath("plan.bin"), sid, QString()));
            ASSERT_NE(receiver.WaitFor(QStringLiteral("Server:SendFile"), mark), nullptr);
            if (c.Stage == stLinking)
                receiver.Send(Request("FileTrans.AcceptFile", {{"sender_userid", test01},
                                                               {"sid", sid},
                                                               {"accepted", 1},
                                                               {"isofflinefiles", 1},
                                                               {"refusebysafelevel", 0}}));
            ASSERT_TRUE(WaitUntil([&] {
                const TFileTransSession *session = Files()->FindSessionBySID(sid, true);
                return session && session->FSessionState == c.State;
            }));
            if (c.Stage == stShownOffline) {
                // The presence notice alone says the receiver left.
                TBitDocument push;
                push.SetName(QStringLiteral("Server:OtherUserLoginStatusChanged"));
                TBitDocument::CreateNode<TBitNode_Int32>(push.Root(), "userid")->SetValue(test02);
                TBitDocument::CreateNode<TBitNode_Int16>(push.Root(), "loginstatus")
                    ->SetValue(qint16(lsOffline));
                TBitDocument::CreateNode<TBitNode_Int16>(push.Root(), "clienttype")->SetValue(1);
                FireEvent(push.Name(), &push);
                ASSERT_TRUE(WaitUntil([&] { return failed.contains(sid); }));
            }
            receiver.Disconnect();
        }
        ASSERT_TRUE(WaitUntil([&] { return failed.contains(sid); }));
        TFileTransSession *session = Files()->FindSessionBySID(sid, true);
        ASSERT_NE(session, nullptr);
        EXPECT_EQ(session->FErrorText, QStringLiteral("对方已离线"));
        EXPECT_TRUE(session->CanSendOffline());
        EXPECT_FALSE(Files()->HasUnfinishedSession(test02));

        Files()->SendFileByOffline(sid);
        ASSERT_TRUE(WaitUntil([&] { return completed.contains(sid); }, 60s));
        EXPECT_TRUE(session->FIsOfflineFiles && session->FTransmitCompleted);
        EXPECT_FALSE(session->FSessionError);
        // The server holds it for test02.
        RawClient owner(server.Port(), QStringLiteral("test02"));
        ASSERT_TRUE(owner.SignedIn());
        const auto listed = owner.Call(Request("FileTrans.GetOfflineFiles", {}));
        ASSERT_NE(listed, nullptr);
        QStringList sids;
        for (const TBitNode *item : *listed->FindNode(u"offlinefiles")->ChildNodes())
            sids << item->ChildNodes()->FindNode(u"sid")->ReadString();
        EXPECT_TRUE(sids.contains(sid)) << sids.join(u',').toStdString();
        owner.Disconnect();
    }
}

// A file received onto a disk that is full fails for that reason and offers to try again;
// once room is made, 重试 takes the offer again, the sender starts over, and the file arrives
// whole.
TEST_F(FileTransfer, AReceiveOntoAFullDiskIsTriedAgainOnceThereIsRoom)
{
    FullDisk disk(8 << 20);
    if (!disk.Mounted())
        GTEST_SKIP() << "a small disk of its own needs the right to mount: "
                     << disk.Error().toStdString();
    const QByteArray bytes = RandomTestBytes(3 * P2PFileBlockSize + 999);
    WriteFile(outbox.filePath("minutes.bin"), bytes);
    AcceptInto(disk.Path());
    QStringList failed;
    events.push_back(Notices::OnFailFileTransSession.Subscribe(
        [&](TFileTransSession *s) { failed << s->FSID; }));
    const std::unique_ptr<Peer> peer = StartPeer();
    disk.Fill();
    offered.clear();
    peer->Command(QStringLiteral("send %1 %2").arg(test01).arg(outbox.filePath("minutes.bin")));
    ASSERT_TRUE(WaitUntil([&] { return !offered.isEmpty(); }));
    const QString sid = offered;
    ASSERT_TRUE(WaitUntil([&] { return failed.contains(sid); }, 60s))
        << peer->Output().toStdString();
    TFileTransSession *session = Files()->FindSessionBySID(sid, true);
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(session->FErrorText, QStringLiteral("磁盘空间不足"));
    EXPECT_TRUE(session->RetryableReceive());
    ASSERT_TRUE(peer->WaitFor(QStringLiteral("failed ") + sid));

    disk.Free();
    Files()->RetrySession(sid);
    EXPECT_FALSE(session->FSessionError);
    ASSERT_TRUE(WaitUntil([&] { return completed.contains(sid); }, 60s))
        << peer->Output().toStdString();
    EXPECT_EQ(ReadTestFile(disk.FilePath(QStringLiteral("minutes.bin"))), bytes);
    EXPECT_TRUE(peer->WaitFor(QStringLiteral("complete ") + sid));
}

QByteArray Sha256Of(const QByteArray &ABytes)
{
    return QCryptographicHash::hash(ABytes, QCryptographicHash::Sha256).toHex();
}

// The sender of a file dies half-way: this side keeps what arrived. Only the same file from the
// same sender goes on with it, and arrives whole; another file of the same name and size, or
// the same file from another sender, takes a free name, and its cancel leaves the kept data as
// it was.
TEST_F(FileTransfer, KeptDataGoesOnOnlyWithTheSameFileFromTheSameSender)
{
    // Relayed: slow enough to be caught half-way.
    Files()->Timings().LanPunchWait = 0;
    Files()->Timings().NetPunchWait = 0;
    const qint64 size = 100 * P2PFileBlockSize + 777;
    const QByteArray first = RandomTestBytes(size);
    WriteFile(outbox.filePath("a/same.bin"), first);
    WriteFile(outbox.filePath("b/same.bin"), RandomTestBytes(size));
    QTemporaryDir inbox;
    AcceptInto(inbox.path());
    QStringList failed;
    events.push_back(Notices::OnFailFileTransSession.Subscribe(
        [&](TFileTransSession *s) { failed << s->FSID; }));
    const QString kept = inbox.filePath("same.bin");
    const QStringList keptFiles{"same.bin.data.tmp", "same.bin.info.tmp"};
    QString keeper;
    {
        const std::unique_ptr<Peer> peer = StartPeer();
        keeper = StartMoving(*peer, outbox.filePath("a/same.bin"), true);
        peer->Kill();
        ASSERT_TRUE(WaitUntil([&] { return failed.contains(keeper); }));
    }
    const auto keeperHolds = [&] {
        const TFileTransSession *session = Files()->FindSessionBySID(keeper, true);
        return session ? session->FPartialFile : QStringLiteral("<gone>");
    };
    ASSERT_EQ(keeperHolds(), kept);
    ASSERT_EQ(FilesBelow(inbox.path()), keptFiles);
    const QByteArray keptData = ReadTestFile(kept + ".data.tmp");
    const QByteArray keptRecord = ReadTestFile(kept + ".info.tmp");
    const qint64 held = qFromLittleEndian<qint64>(keptRecord.constData() + 8);
    ASSERT_GT(held, 0);
    ASSERT_LT(held, size);

    const struct {
        const char *Name;
        const char *Login;
        const char *Source;
        bool GoesOn;
    } cases[] = {
        {"another file of that name and size", "test02", "b/same.bin", false},
        {"the same file from another sender", "test03", "a/same.bin", false},
        {"the same file from its sender", "test02", "a/same.bin", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        const std::unique_ptr<Peer> peer = StartPeer(false, QString::fromLatin1(c.Login));
        const QString source = outbox.filePath(QString::fromLatin1(c.Source));
        if (!c.GoesOn) {
            const QString sid = StartMoving(*peer, source, true);
            EXPECT_EQ(Files()->FindSessionBySID(sid, true)->FTargetPath,
                      inbox.filePath("same(1).bin"));
            Files()->CancelFile(sid);
            EXPECT_EQ(FilesBelow(inbox.path()), keptFiles);
            EXPECT_EQ(ReadTestFile(kept + ".data.tmp"), keptData);
            EXPECT_EQ(ReadTestFile(kept + ".info.tmp"), keptRecord);
            EXPECT_EQ(keeperHolds(), kept);
            continue;
        }
        offered.clear();
        peer->Command(QStringLiteral("send %1 %2").arg(test01).arg(source));
        ASSERT_TRUE(
            WaitUntil([&] { return !offered.isEmpty() && completed.contains(offered); }, 60s))
            << peer->Output().toStdString();
        EXPECT_EQ(startBlocks.value(offered), held / P2PFileBlockSize + 1);
        EXPECT_EQ(Sha256Of(ReadTestFile(kept)), Sha256Of(first));
        EXPECT_EQ(FilesBelow(inbox.path()), QStringList{"same.bin"});
        // The data it kept went on: the failed transfer's row, replaced by the one that went
        // on from it, is gone.
        EXPECT_EQ(keeperHolds(), QStringLiteral("<gone>"));
    }
}

// A person's cancel of a running 1 GB receive, on either side, leaves nothing of the file in
// the receiving folder.
TEST_F(FileTransfer, ACancelledReceiveLeavesNoPartialFile)
{
    const QString source = SparseFile(outbox.filePath("del.bin"), OneGiB);
    ASSERT_FALSE(source.isEmpty());
    QTemporaryDir inbox;
    AcceptInto(inbox.path());
    const std::unique_ptr<Peer> peer = StartPeer();
    const struct {
        const char *Name;
        bool PeerSends;
        bool PeerCancels;
    } cases[] = {
        {"this side receives and cancels", true, false},
        {"this side receives, the sender cancels", true, true},
        {"the peer receives, this side cancels", false, false},
    };
    int cleared = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        const QString folder = c.PeerSends ? inbox.path() : received.path();
        const QString sid = StartMoving(*peer, source, c.PeerSends);
        ASSERT_FALSE(FilesBelow(folder).isEmpty());
        if (c.PeerCancels) {
            peer->Command(QStringLiteral("cancel"));
            ASSERT_TRUE(peer->WaitForLines(QStringLiteral("cleared"), ++cleared));
            ASSERT_TRUE(WaitUntil([&] { return !Files()->FindSessionBySID(sid, true); }));
        } else {
            Files()->CancelFile(sid);
            if (!c.PeerSends) {
                ASSERT_TRUE(peer->WaitFor(QStringLiteral("removed ") + sid));
            }
        }
        EXPECT_EQ(FilesBelow(folder), QStringList());
    }
}

// A file received, and one sent, while no window is open anywhere: each transfer writes its
// row of the conversation's history itself, and the rows are there after signing in again.
TEST_F(FileTransfer, TransfersWriteTheHistoryWithoutAWindow)
{
    WriteFile(outbox.filePath("sent.bin"), RandomTestBytes(P2PFileBlockSize + 3));
    WriteFile(outbox.filePath("got.bin"), RandomTestBytes(2 * P2PFileBlockSize + 5));
    QTemporaryDir inbox;
    AcceptInto(inbox.path());
    const std::unique_ptr<Peer> peer = StartPeer();
    const QString sent = SendAndComplete(*peer, outbox.filePath("sent.bin"));
    peer->Command(QStringLiteral("send %1 %2").arg(test01).arg(outbox.filePath("got.bin")));
    ASSERT_TRUE(WaitUntil([&] { return !offered.isEmpty() && completed.contains(offered); },
                          60s))
        << peer->Output().toStdString() << "offered " << offered.toStdString();
    const QString got = offered;

    client.Logout();
    ASSERT_TRUE(SignInAs(client, QStringLiteral("test01")));
    QList<TDB_Message> rows;
    int pages = 0;
    client.DatabaseManager()->GetMessages(test01, test02, 80, 0, rows, pages);
    QStringList contents;
    for (const TDB_Message &row : rows)
        contents << row.Content;
    EXPECT_EQ(contents.count(QStringLiteral("[Msg_File]%1[/Msg_File]|%2|成功发送...")
                                 .arg(sent, outbox.filePath("sent.bin"))),
              1)
        << contents.join(u'\n').toStdString();
    EXPECT_EQ(contents.count(QStringLiteral("[Msg_File]%1[/Msg_File]|%2|在线文件成功接收...")
                                 .arg(got, inbox.filePath("got.bin"))),
              1)
        << contents.join(u'\n').toStdString();
}

} // namespace
