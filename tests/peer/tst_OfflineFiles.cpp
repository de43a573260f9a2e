// Offline files end to end through a real tolva-server: this process's session object plays
// one user at a time (sender, then receiver after a server restart), raw clients play the
// others and speak the sub-command requests themselves to try what a client never would.
#include "common/FreshHome.h"
#include "common/FullDisk.h"
#include "common/PointAtServer.h"
#include "common/RawClient.h"
#include "common/SignIn.h"
#include "common/TestFiles.h"
#include "common/TestServer.h"

#include "core/BindingEvents.h"
#include "core/BitDocument.h"
#include "core/GlobalClient.h"
#include "core/UserPrompt.h"
#include "peer/FileTrans.h"
#include "peer/FileTransNotices.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace std::chrono_literals;

namespace {

constexpr qint32 test01 = 10001;
constexpr qint32 test02 = 10002;
constexpr qint32 test03 = 10003;
const QString Guid = QStringLiteral("{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}");

void WriteFile(const QString &path, const QByteArray &bytes)
{
    ASSERT_TRUE(WriteTestFile(path, bytes));
}

template <typename Node, typename Value> void Add(TBitNode *parent, const char *name, Value value)
{
    TBitDocument::CreateNode<Node>(parent, QString::fromLatin1(name))->SetValue(value);
}

void Head(TBitNode *root, const QString &sid, qint32 sender, qint32 receiver)
{
    Add<TBitNode_String>(root, "sid", sid);
    Add<TBitNode_Int32>(root, "sender_userid", sender);
    Add<TBitNode_Int32>(root, "receiver_userid", receiver);
    Add<TBitNode_String>(root, "filenameordir", QStringLiteral("note.txt"));
    Add<TBitNode_Bool32>(root, "isdir", false);
}

qint32 Code(const std::unique_ptr<TBitDocument> &reply)
{
    return reply ? reply->GetInt32(u"errorcode", -100) : -100;
}

// test01's block of "note.txt" for test02, answered on a sub-command connection of its own.
qint32 UploadBlock(std::uint16_t port, const QString &sid, qint64 fileSize, qint64 offset,
                   const QByteArray &data)
{
    return Code(SubCmdExchange(port, "FileTrans.UploadOfflineFilesData", [&](TBitNode *r) {
        Head(r, sid, test01, test02);
        TBitNode *entry = TBitDocument::CreateNode<TBitNode_Directory>(
            TBitDocument::CreateNode<TBitNode_Directory>(r, "transmitfiles"), "1");
        Add<TBitNode_Int32>(entry, "fileindex", 1);
        Add<TBitNode_String>(entry, "filename", QStringLiteral("note.txt"));
        Add<TBitNode_Int64>(entry, "filesize", fileSize);
        Add<TBitNode_Bool32>(entry, "isdir", false);
        Add<TBitNode_Int64>(entry, "blockoffset", offset);
        TBitDocument::CreateNode<TBitNode_Binary>(entry, "blockdata")->SetMemory(data);
    }));
}

// The start or the end (AName) of test01's upload of "note.txt" for test02, of that size.
qint32 UploadEdge(std::uint16_t port, const char *AName, const QString &sid, qint64 fileSize)
{
    return Code(SubCmdExchange(port, AName, [&](TBitNode *r) {
        Head(r, sid, test01, test02);
        Add<TBitNode_Int32>(r, "allfilecount", 1);
        Add<TBitNode_Int64>(r, "allfilesize", fileSize);
    }));
}

class OfflineFiles : public ::testing::Test {
protected:
    void TearDown() override { SetConfirmHandler({}); }

    QStringList Arguments() const
    {
        return {"--demo", "--test-hooks", "--data", state.filePath("state.db")};
    }
    void StartServer()
    {
        server = std::make_unique<TestServer>(Arguments());
        ASSERT_TRUE(server->Started());
    }
    std::uint16_t SubCmdPort() const { return server->ServicePort("subcmd"); }

    // A session object signed in as the user, with its completions recorded.
    std::unique_ptr<TGlobalClient> SignIn(const QString &login)
    {
        auto client = std::make_unique<TGlobalClient>();
        PointAtServer(*client, server->Port());
        EXPECT_TRUE(SignInAs(*client, login));
        return client;
    }
    // The sessions of the manager by sid, read under its lock.
    TFileTransSession *Find(TGlobalClient &client, const QString &sid)
    {
        return client.FileTransManager()->FindSessionBySID(sid, true);
    }
    bool WaitForSession(TGlobalClient &client, const QString &sid)
    {
        return WaitUntil([&] { return Find(client, sid) != nullptr; }, 30s);
    }

    FreshHome home;
    QTemporaryDir state;
    QTemporaryDir outbox;
    QTemporaryDir received;
    std::unique_ptr<TestServer> server;
    QStringList completed;
    QStringList serverDeleted;
    int activations = 0;
    std::vector<std::unique_ptr<TBindingEvent>> events{[this] {
        std::vector<std::unique_ptr<TBindingEvent>> list;
        list.push_back(Notices::OnCompleteFileTransSession.Subscribe(
            [this](TFileTransSession *s) { completed << s->FSID; }));
        list.push_back(Notices::OnServerDeleteFileTransSession.Subscribe(
            [this](TFileTransSession *s) { serverDeleted << s->FSID; }));
        list.push_back(Notices::OnActiveFileTransMng.Subscribe([this] { ++activations; }));
        return list;
    }()};
};

} // namespace

TEST(OfflineReceipt, NamesTheFileWithoutItsGuidTailOnOneLineInItsOrder)
{
    struct Case {
        const char *name;
        const char *receipt;
    };
    const Case cases[] = {
        {"report-{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}.pdf", " 对方已接收了文件 report.pdf"},
        {"a-b-{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}", " 对方已接收了文件 a-b"},
        {"plain.txt", " 对方已接收了文件 plain.txt"},
        // Not a GUID: kept whole.
        {"x-{not-a-guid}.txt", " 对方已接收了文件 x-{not-a-guid}.txt"},
        // A GUID without the "-{" that sets a tail apart is the file's own name.
        {"0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}.txt",
         " 对方已接收了文件 0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}.txt"},
        // What could reorder or break the receipt is dropped; typed text keeps its content
        // form.
        {"evil\u202Etxt.sh", " 对方已接收了文件 eviltxt.sh"},
        {"a\nb\x07\u2066c.txt", " 对方已接收了文件 a bc.txt"},
        {"say \"hi\".txt", " 对方已接收了文件 say \\\"hi\\\".txt"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TFileTransManager::ReceiptText(QString::fromUtf8(c.name)),
                  QString::fromUtf8(c.receipt))
            << c.name;
}

TEST_F(OfflineFiles, SentWhileTheReceiverIsOfflineArrivesWholeAfterARestart)
{
    StartServer();
    // The block edges, an empty file, and a folder with a nested file, an empty file and an
    // empty folder.
    struct Sent {
        QString name;
        QByteArray bytes;
        QString sid;
    };
    std::vector<Sent> files{{"edge-" + Guid + ".bin", RandomTestBytes(262144), {}},
                            {"over.bin", RandomTestBytes(262145), {}},
                            {"empty.txt", QByteArray(), {}}};
    const QString folder = outbox.filePath("相册");
    WriteFile(folder + "/a.bin", RandomTestBytes(600000));
    WriteFile(folder + "/sub/b.txt", "bee");
    WriteFile(folder + "/sub/empty", QByteArray());
    QDir().mkpath(folder + "/sub/nothing");
    QString folderSid;
    {
        std::unique_ptr<TGlobalClient> a = SignIn("test01");
        TFileTransManager *files1 = a->FileTransManager();
        for (Sent &file : files) {
            const QString path = outbox.filePath(file.name);
            WriteFile(path, file.bytes);
            const QString code = "[Msg_File]" + file.name + "[/Msg_File]";
            ASSERT_TRUE(files1->SendInputBoxFile(test02, path, file.sid, code, "msg" + file.name,
                                                 "text", QString()));
            files1->SendInputBoxFileByOffline(file.sid);
        }
        ASSERT_TRUE(files1->SendFile(test02, folder, folderSid, QString()));
        files1->SendFileByOffline(folderSid);
        for (const QString &sid : {files[0].sid, files[1].sid, files[2].sid, folderSid})
            ASSERT_TRUE(WaitUntil([&] { return completed.contains(sid); }, 60s))
                << sid.toStdString() << server->Log().toStdString();
        TFileTransSession *session = Find(*a, folderSid);
        EXPECT_TRUE(session->FIsOfflineFiles);
        EXPECT_TRUE(session->FTransmitCompleted);
        EXPECT_FALSE(session->FSessionError);
        a->Logout();
    }

    // The server keeps them across a restart; test02 learns of them at his sign-in.
    ASSERT_EQ(server->Terminate(), std::optional<int>(0));
    StartServer();
    RawClient sender(server->Port(), "test01");
    ASSERT_TRUE(sender.SignedIn());
    const int mark = sender.Mark();
    std::unique_ptr<TGlobalClient> b = SignIn("test02");
    for (const QString &sid : {files[0].sid, files[1].sid, files[2].sid, folderSid})
        ASSERT_TRUE(WaitForSession(*b, sid)) << sid.toStdString();
    EXPECT_EQ(activations, 0); // the sign-in list fires nothing
    TFileTransManager *files2 = b->FileTransManager();
    {
        TFileTransSession *first = Find(*b, files[0].sid);
        EXPECT_EQ(first->FFileNameOrDir, files[0].name);
        EXPECT_EQ(first->FSender_UserId, test01);
        EXPECT_TRUE(first->FIsOfflineFiles);
        EXPECT_EQ(first->FSessionState, ftssWaiting);
        EXPECT_TRUE(Find(*b, folderSid)->FIsDir);
    }
    completed.clear();
    for (const Sent &file : files)
        files2->AcceptFile(file.sid, true, received.filePath(file.name));
    files2->AcceptFile(folderSid, true, received.path());
    for (const QString &sid : {files[0].sid, files[1].sid, files[2].sid, folderSid})
        ASSERT_TRUE(WaitUntil([&] { return completed.contains(sid); }, 60s))
            << sid.toStdString() << server->Log().toStdString();

    // Byte for byte; the GUID tail is gone from the stored name.
    EXPECT_EQ(ReadTestFile(received.filePath("edge.bin")), files[0].bytes);
    EXPECT_EQ(ReadTestFile(received.filePath("over.bin")), files[1].bytes);
    EXPECT_EQ(ReadTestFile(received.filePath("empty.txt")), QByteArray());
    EXPECT_EQ(FileTree(received.filePath("相册")), FileTree(folder));
    EXPECT_EQ(Find(*b, files[0].sid)->FTargetPath, received.filePath("edge.bin"));

    // Each download tells the sender, naming the file without its GUID tail.
    QStringList receipts;
    ASSERT_TRUE(WaitUntil([&] {
        receipts.clear();
        for (const auto &doc : sender.Documents(mark)) {
            if (doc->Name() == u"Server:ReceivedMessage")
                receipts << doc->GetString(u"content");
        }
        return receipts.size() == 4;
    }));
    receipts.sort();
    EXPECT_EQ(receipts, QStringList({" 对方已接收了文件 edge.bin", " 对方已接收了文件 empty.txt",
                                     " 对方已接收了文件 over.bin", " 对方已接收了文件 相册"}));

    // The local copy deleted: asking again without a message box set does nothing; with
    // a yes the file comes again as a new session in the first place.
    const QString edge = received.filePath("edge.bin");
    ASSERT_TRUE(QFile::remove(edge));
    TFileTransSession *old = Find(*b, files[0].sid);
    files2->AcceptFile(files[0].sid, true, edge);
    EXPECT_EQ(Find(*b, files[0].sid), old);
    QStringList asked;
    SetConfirmHandler([&](const QString &text, TPromptIcon icon) {
        asked << text;
        EXPECT_EQ(icon, TPromptIcon::Warning);
        return true;
    });
    completed.clear();
    files2->AcceptFile(files[0].sid, true, edge);
    EXPECT_EQ(asked, QStringList{"该文件已下载，是否重新下载？"});
    files2->Lock();
    TFileTransSession *again = files2->Sessions().front().get();
    EXPECT_EQ(again->FSID, files[0].sid);
    EXPECT_EQ(again->FSessionState, ftssTransmiting);
    files2->UnLock();
    ASSERT_TRUE(WaitUntil([&] { return completed.contains(files[0].sid); }, 60s));
    EXPECT_EQ(ReadTestFile(edge), files[0].bytes);
    b->Logout();
}

TEST_F(OfflineFiles, AnnouncedAtOnceToASignedInReceiverAndOnlyHisToFetch)
{
    StartServer();
    RawClient sender(server->Port(), "test01");
    RawClient other(server->Port(), "test03");
    ASSERT_TRUE(sender.SignedIn() && other.SignedIn());
    std::unique_ptr<TGlobalClient> b = SignIn("test02");
    QString sid = QStringLiteral("0123456789abcdef0123456789abcdef");
    const QByteArray bytes = RandomTestBytes(1000);

    const auto start = [&](qint32 receiver, qint64 size) {
        return Code(
            SubCmdExchange(SubCmdPort(), "FileTrans.UploadOfflineFilesStart", [&](TBitNode *r) {
                Head(r, sid, test01, receiver);
                Add<TBitNode_Int32>(r, "allfilecount", 1);
                Add<TBitNode_Int64>(r, "allfilesize", size);
            }));
    };
    const auto block = [&](qint64 offset, const QByteArray &data) {
        return UploadBlock(SubCmdPort(), sid, bytes.size(), offset, data);
    };
    const auto complete = [&] {
        return UploadEdge(SubCmdPort(), "FileTrans.UploadOfflineFilesComplete", sid, bytes.size());
    };

    // Nothing is taken in the name of a user who is not signed in, more than was announced,
    // past a gap, or before every byte has come.
    EXPECT_EQ(Code(SubCmdExchange(SubCmdPort(), "FileTrans.UploadOfflineFilesStart",
                                  [&](TBitNode *r) { Head(r, sid, test03 + 10, test02); })),
              -3);
    ASSERT_EQ(start(test02, bytes.size()), 0);
    EXPECT_EQ(block(10, bytes.mid(10, 100)), 3);
    EXPECT_EQ(block(0, bytes + "more"), 3);
    ASSERT_EQ(block(0, bytes.left(500)), 0);
    EXPECT_EQ(complete(), 26);
    ASSERT_EQ(block(500, bytes.mid(500)), 0);
    ASSERT_EQ(complete(), 0);

    // test02 is signed in: the push makes his session at once and brings the window up.
    ASSERT_TRUE(WaitForSession(*b, sid));
    EXPECT_EQ(activations, 1);

    // Another user can neither list nor fetch it.
    const auto download = [&](qint32 receiver, const char *name) {
        return SubCmdExchange(SubCmdPort(), QString::fromLatin1(name),
                              [&](TBitNode *r) { Head(r, sid, test01, receiver); });
    };
    EXPECT_EQ(Code(download(test03, "FileTrans.DownloadOfflineFilesStart")), -5);
    EXPECT_EQ(Code(download(test03, "FileTrans.DownloadOfflineFilesComplete")), -5);
    auto list = other.Call(Request("FileTrans.GetOfflineFiles", {}));
    ASSERT_TRUE(list);
    EXPECT_EQ(list->GetInt32(u"errorcode", -1), 0);
    EXPECT_EQ(list->FindNode(u"offlinefiles")->ChildNodes()->Count(), 0);

    b->FileTransManager()->AcceptFile(sid, true, received.filePath("note.txt"));
    ASSERT_TRUE(WaitUntil([&] { return completed.contains(sid); }, 30s));
    EXPECT_EQ(ReadTestFile(received.filePath("note.txt")), bytes);

    // One he turns down is dropped: the server holds it no more.
    sid = QStringLiteral("00000000000000000000000000000002");
    ASSERT_EQ(start(test02, bytes.size()), 0);
    ASSERT_EQ(block(0, bytes), 0);
    ASSERT_EQ(complete(), 0);
    ASSERT_TRUE(WaitForSession(*b, sid));
    b->FileTransManager()->AcceptFile(sid, false, QString());
    EXPECT_FALSE(Find(*b, sid));
    ASSERT_TRUE(WaitUntil([&] {
        const auto listed = download(test02, "FileTrans.DownloadOfflineFilesStart");
        return Code(listed) == 0 && listed->FindNode(u"offlinefiles")->ChildNodes()->Count() == 0;
    }));

    // One whose record he cleared from his list is taken again from the message that named
    // it: the record added back fetches the file whole.
    sid = QStringLiteral("00000000000000000000000000000003");
    ASSERT_EQ(start(test02, bytes.size()), 0);
    ASSERT_EQ(block(0, bytes), 0);
    ASSERT_EQ(complete(), 0);
    ASSERT_TRUE(WaitForSession(*b, sid));
    TFileTransManager *files = b->FileTransManager();
    {
        auto guard = files->Guard();
        files->RemoveSession(Find(*b, sid));
    }
    TFileTransSession *added = files->AddOfflineFileSession(sid, "note.txt", "m3", test01, test02);
    ASSERT_TRUE(added);
    EXPECT_EQ(files->Sessions().front().get(), added);
    EXPECT_EQ(files->AddOfflineFileSession(sid, "other.txt", "m4", test01, test02), added);
    EXPECT_EQ(added->FMsgId, QStringLiteral("m3"));
    EXPECT_TRUE(added->FIsOfflineFiles && !added->FSenderIsMe);
    files->AcceptFile(sid, true, received.filePath("again.txt"));
    ASSERT_TRUE(WaitUntil([&] { return completed.contains(sid); }, 30s));
    EXPECT_EQ(ReadTestFile(received.filePath("again.txt")), bytes);
    b->Logout();
}

// A file taken into a file that is there: accepted into the file the person chose in the
// save dialog (which asked before replacing it), it takes that file's place, once whole; taken
// by the plain accept, it takes a free name beside it and the file there stays as it was.
TEST_F(OfflineFiles, AFileChosenToBeReplacedIsReplacedAndNoOtherIs)
{
    StartServer();
    RawClient sender(server->Port(), "test01");
    ASSERT_TRUE(sender.SignedIn());
    std::unique_ptr<TGlobalClient> b = SignIn("test02");
    const QByteArray bytes = RandomTestBytes(3000);
    struct TCase {
        const char *Sid;
        bool Chosen;
        const char *Holds;    // what the chosen path holds at the end
        const char *Numbered; // what its numbered form holds at the end ("" : no such file)
    };
    const TCase cases[] = {
        {"10000000000000000000000000000001", true, "new", ""},
        {"10000000000000000000000000000002", false, "old", "new"},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Sid);
        const QString sid = QString::fromLatin1(c.Sid);
        const QString target = received.filePath(QStringLiteral("%1/方案.txt").arg(c.Chosen));
        QDir().mkpath(QFileInfo(target).absolutePath());
        WriteFile(target, "the old file");
        ASSERT_EQ(UploadEdge(SubCmdPort(), "FileTrans.UploadOfflineFilesStart", sid, bytes.size()),
                  0);
        ASSERT_EQ(UploadBlock(SubCmdPort(), sid, bytes.size(), 0, bytes), 0);
        ASSERT_EQ(
            UploadEdge(SubCmdPort(), "FileTrans.UploadOfflineFilesComplete", sid, bytes.size()),
            0);
        ASSERT_TRUE(WaitForSession(*b, sid));
        if (c.Chosen)
            b->FileTransManager()->AcceptFileAs(sid, target);
        else
            b->FileTransManager()->AcceptFile(sid, true, target);
        ASSERT_TRUE(WaitUntil([&] { return completed.contains(sid); }, 30s));
        const auto holds = [&](const QString &APath, const char *AWhat) {
            const QByteArray what(AWhat);
            if (what.isEmpty())
                return !QFileInfo::exists(APath);
            return ReadTestFile(APath) == (what == "new" ? bytes : QByteArray("the old file"));
        };
        EXPECT_TRUE(holds(target, c.Holds));
        const QString numbered = QFileInfo(target).absolutePath() + QStringLiteral("/方案(1).txt");
        EXPECT_TRUE(holds(numbered, c.Numbered));
        // Nothing of the download is left beside them.
        EXPECT_EQ(QDir(QFileInfo(target).absolutePath()).entryList(QDir::Files).size(),
                  QByteArray(c.Numbered).isEmpty() ? 1 : 2);
        TFileTransSession *session = Find(*b, sid);
        ASSERT_TRUE(session);
        EXPECT_EQ(session->FTargetPath, QByteArray(c.Numbered).isEmpty() ? target : numbered);
    }
    b->Logout();
}

TEST_F(OfflineFiles, RefusalsMarkTheSessionFailed)
{
    StartServer();
    // test02 has blocked test01: the server refuses test01's offline file for him.
    RawClient blocker(server->Port(), "test02");
    ASSERT_TRUE(blocker.SignedIn());
    ASSERT_EQ(blocker.Code(Request("Contacts.MoveToBlackList", {{"contactid", test01}})), 0);
    std::unique_ptr<TGlobalClient> a = SignIn("test01");
    const QString path = outbox.filePath("note.txt");
    WriteFile(path, "hello");
    QString sid;
    ASSERT_TRUE(a->FileTransManager()->SendInputBoxFile(test02, path, sid, QString(), "m1", "text",
                                                        QString()));
    a->FileTransManager()->SendInputBoxFileByOffline(sid);
    ASSERT_TRUE(WaitUntil([&] { return Find(*a, sid)->FSessionError.load(); }, 30s));
    EXPECT_EQ(Find(*a, sid)->FSessionState, ftssTransmiting);
    EXPECT_FALSE(completed.contains(sid));
    EXPECT_TRUE(server->WaitForLog("blocked"));

    // To test03 it goes; the server forgetting it meanwhile (here: never holding it for
    // the one who asks) is told as a deleted session. A made-up sid stands for it.
    a->Logout();
    a.reset();
    std::unique_ptr<TGlobalClient> c = SignIn("test03");
    const QString unknown = QStringLiteral("fedcba9876543210fedcba9876543210");
    TBitDocument push;
    push.SetName(QStringLiteral("Server:UploadOfflineFilesComplete"));
    Add<TBitNode_String>(push.Root(), "sid", unknown);
    Add<TBitNode_Int32>(push.Root(), "sender_userid", test01);
    Add<TBitNode_String>(push.Root(), "filenameordir", QStringLiteral("gone.txt"));
    Add<TBitNode_Bool32>(push.Root(), "isdir", false);
    FireEvent(push.Name(), &push);
    ASSERT_TRUE(Find(*c, unknown));
    // A name that is not a plain name is never announced.
    push.Root()->ChildNodes()->FindNode(u"sid")->AsString()->SetValue("x1");
    push.Root()->ChildNodes()->FindNode(u"filenameordir")->AsString()->SetValue("../evil");
    FireEvent(push.Name(), &push);
    EXPECT_FALSE(Find(*c, "x1"));

    c->FileTransManager()->AcceptFile(unknown, true, received.filePath("gone.txt"));
    ASSERT_TRUE(WaitUntil([&] { return serverDeleted.contains(unknown); }, 30s));
    EXPECT_TRUE(Find(*c, unknown)->FSessionError);
    EXPECT_FALSE(QFile::exists(received.filePath("gone.txt")));
    c->Logout();
}

// An offline file fetched onto a disk that is full fails for that reason and may be tried
// again; once room is made, 重试 fetches it whole.
TEST_F(OfflineFiles, ADownloadOntoAFullDiskIsTriedAgainOnceThereIsRoom)
{
    FullDisk disk(8 << 20);
    if (!disk.Mounted())
        GTEST_SKIP() << "a small disk of its own needs the right to mount: "
                     << disk.Error().toStdString();
    StartServer();
    const QByteArray bytes = RandomTestBytes(300 * 1024);
    WriteFile(outbox.filePath("note.txt"), bytes);
    QString sid;
    {
        std::unique_ptr<TGlobalClient> a = SignIn("test01");
        ASSERT_TRUE(a->FileTransManager()->SendInputBoxFile(
            test02, outbox.filePath("note.txt"), sid, QString(), "m1", "text", QString()));
        a->FileTransManager()->SendInputBoxFileByOffline(sid);
        ASSERT_TRUE(WaitUntil([&] { return completed.contains(sid); }, 30s));
        a->Logout();
    }
    completed.clear();
    std::unique_ptr<TGlobalClient> b = SignIn("test02");
    ASSERT_TRUE(WaitForSession(*b, sid));
    TFileTransManager *files = b->FileTransManager();
    const QString target = disk.FilePath(QStringLiteral("note.txt"));

    disk.Fill();
    files->AcceptFile(sid, true, target);
    TFileTransSession *session = Find(*b, sid);
    ASSERT_TRUE(WaitUntil([&] { return session->FSessionError.load(); }, 30s));
    EXPECT_EQ(session->FErrorText, QStringLiteral("磁盘空间不足"));
    EXPECT_TRUE(session->RetryableReceive());
    EXPECT_FALSE(QFile::exists(target));

    disk.Free();
    files->RetrySession(sid);
    EXPECT_FALSE(session->FSessionError);
    ASSERT_TRUE(WaitUntil([&] { return completed.contains(sid); }, 30s));
    EXPECT_EQ(ReadTestFile(target), bytes);
    b->Logout();
}

// The server killed in the middle of an upload: every block it answered is still there after
// the restart, so the sender goes on from the first block left unanswered; and a session that
// the crash signed out sends the file again once signed in. Both arrive byte for byte.
TEST_F(OfflineFiles, AnUploadCutByAServerCrashArrivesWholeAfterTheRestart)
{
    constexpr qint64 Block = 262144;
    StartServer();
    const QString sid = QStringLiteral("0123456789abcdef0123456789abcdef");
    const QByteArray bytes = RandomTestBytes(3 * Block + 1000);
    const auto block = [&](qint64 offset) {
        return UploadBlock(SubCmdPort(), sid, bytes.size(), offset, bytes.mid(offset, Block));
    };
    {
        RawClient sender(server->Port(), "test01");
        ASSERT_TRUE(sender.SignedIn());
        ASSERT_EQ(UploadEdge(SubCmdPort(), "FileTrans.UploadOfflineFilesStart", sid, bytes.size()),
                  0);
        ASSERT_EQ(block(0), 0);
        ASSERT_EQ(block(Block), 0);
        ASSERT_TRUE(server->Restart());
    }
    RawClient sender(server->Port(), "test01");
    ASSERT_TRUE(sender.SignedIn());
    // A block past what was answered is still a gap; the first unanswered one goes on.
    EXPECT_EQ(block(3 * Block), 3);
    ASSERT_EQ(block(2 * Block), 0);
    ASSERT_EQ(block(3 * Block), 0);
    ASSERT_EQ(UploadEdge(SubCmdPort(), "FileTrans.UploadOfflineFilesComplete", sid, bytes.size()),
              0);

    // A real session cut by the crash wherever it is: signed out, it sends the file again.
    const QString path = outbox.filePath("big.bin");
    const QByteArray big = RandomTestBytes(24 * Block + 7);
    WriteFile(path, big);
    std::unique_ptr<TGlobalClient> a = SignIn("test01");
    QString first;
    ASSERT_TRUE(a->FileTransManager()->SendFile(test02, path, first, QString()));
    a->FileTransManager()->SendFileByOffline(first);
    const QString stored = state.filePath("state.db.offlinefiles");
    ASSERT_TRUE(WaitUntil([&] {
        for (const QFileInfo &upload :
             QDir(stored).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot))
            if (QFileInfo(upload.filePath() + "/1").size() > 0)
                return true;
        return completed.contains(first);
    }));
    ASSERT_TRUE(server->Restart());
    ASSERT_TRUE(WaitUntil([&] { return !a->Logined(); }));
    ASSERT_TRUE(SignInAs(*a, "test01"));
    QString again;
    ASSERT_TRUE(a->FileTransManager()->SendFile(test02, path, again, QString()));
    a->FileTransManager()->SendFileByOffline(again);
    ASSERT_TRUE(WaitUntil([&] { return completed.contains(again); }, 60s))
        << server->Log().toStdString();
    a->Logout();

    std::unique_ptr<TGlobalClient> b = SignIn("test02");
    for (const QString &offered : {sid, again})
        ASSERT_TRUE(WaitForSession(*b, offered)) << offered.toStdString();
    completed.clear();
    b->FileTransManager()->AcceptFile(sid, true, received.filePath("note.txt"));
    b->FileTransManager()->AcceptFile(again, true, received.filePath("big.bin"));
    ASSERT_TRUE(
        WaitUntil([&] { return completed.contains(sid) && completed.contains(again); }, 60s));
    EXPECT_EQ(ReadTestFile(received.filePath("note.txt")), bytes);
    EXPECT_EQ(ReadTestFile(received.filePath("big.bin")), big);
    b->Logout();
}
