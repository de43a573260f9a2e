// Shared files of groups and rooms end to end: a session uploads files and folders to a real
// tolva-server, another member's session downloads them, and the server keeps them members
// only and across a restart. Also the local names of downloads, cancels, hostile names and
// blocks from the server, and the bounds of a server that does not answer.
#include "common/FreshHome.h"
#include "common/PointAtServer.h"
#include "common/RawClient.h"
#include "common/SignIn.h"
#include "common/TestServer.h"

#include "core/BindingEvents.h"
#include "core/BitDocument.h"
#include "core/CurrentUser.h"
#include "core/GlobalClient.h"
#include "directory/Groups.h"
#include "directory/Rooms.h"
#include "directory/ShareFiles.h"
#include "messaging/Chat.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <memory>

using namespace std::chrono_literals;

namespace {

constexpr qint32 group102 = 102; // test01 to test09
constexpr qint32 room201 = 201;  // test01, test02, test06, test10
// A member of room 201 but not of group 102, and so the outsider when a group's shares are asked
// for.
constexpr qint32 test10 = 10010;

// The same seed gives the same bytes on every run, and the tests use different seeds, so one
// file's content cannot pass for another's.
QByteArray RandomBytes(int size, quint32 seed)
{
    // Left uninitialized because the loop below writes every byte.
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(seed);
    for (char &byte : bytes)
        byte = char(generator.bounded(256));
    return bytes;
}

// Creates missing parent folders first. An ASSERT in a helper only leaves the helper: the failure
// is recorded, but the calling test goes on. The file is closed, and so flushed, on return.
void WriteFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// A file that cannot be opened gives a marker text instead of nothing, so a missing file never
// compares equal to an empty one.
QByteArray ReadFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Every file and folder below a folder, as relative path -> contents ("<dir>" for folders).
std::map<QString, QByteArray> Tree(const QString &folder)
{
    std::map<QString, QByteArray> tree;
    // Hidden entries are included so that leftovers under a hidden name are seen too. A folder
    // that does not exist gives an empty map.
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = QDir(folder).relativeFilePath(path);
        // Folders get an entry of their own, so an empty one such as Docs/sub/nothing also has to
        // arrive for two trees to be equal.
        tree[relative] = QFileInfo(path).isDir() ? QByteArray("<dir>") : ReadFile(path);
    }
    return tree;
}

// One user's client, aimed at the test server but not signed in yet; SignInAs does that. Groups
// and rooms are served by the same class, so tests handle both through the same calls.
struct Session {
    explicit Session(std::uint16_t port) { PointAtServer(client, port); }
    TTeamShareFiles *Groups() { return client.GroupManager()->ShareFiles(); }
    TTeamShareFiles *Rooms() { return client.RoomManager()->ShareFiles(); }
    QString ShareFolder() { return client.CurrentUser()->GetUserPath_ShareFiles(); }
    TGlobalClient client;
};

// What the notices of one kind told, in order.
struct ShareLog {
    // The values as they were when the notice ran. The transfer goes on changing the item, so
    // reading it later would give the final state for each entry.
    struct Entry {
        QString notice;
        QString sid;
        int percentage;
        bool error;
    };
    std::vector<Entry> entries;
    std::vector<std::unique_ptr<TBindingEvent>> subscriptions;
    // Runs after the refresh has been recorded, for uploads and downloads alike, since both notice
    // names end in "Refresh". Tests use it to cancel a transfer from inside its own progress
    // notice.
    std::function<void(TShareTransferItem *)> onRefresh;

    // Subscribes to seven notices of one kind of team. The callbacks keep this object's address,
    // so a log has to stay where it was built.
    explicit ShareLog(const TShareFileNotices &n)
    {
        // Generic in both lambdas because upload and download notices hand over different item
        // types; only the members they have in common are read.
        const auto listen = [this](const auto &notice) {
            subscriptions.push_back(notice.Subscribe([this, name = notice.Name()](auto *item) {
                entries.push_back(
                    {name, item->SID, item->Percentage.load(), item->TransmitError.load()});
                if (onRefresh && name.endsWith(QStringLiteral("Refresh")))
                    onRefresh(item);
            }));
        };
        listen(n.OnNewUploadItem);
        listen(n.OnUploadRefresh);
        listen(n.OnUploadCancel);
        listen(n.OnUploadFinish);
        listen(n.OnNewDownloadItem);
        listen(n.OnDownloadRefresh);
        listen(n.OnDownloadFinish);
    }
    // Entries of one item in the order they came. Every name ends in the empty suffix, so leaving
    // it out selects all notices of the item. The sid has to match exactly, case included.
    std::vector<Entry> Of(const QString &sid, const QString &suffix = {}) const
    {
        std::vector<Entry> found;
        for (const Entry &e : entries) {
            if (e.sid == sid && e.notice.endsWith(suffix))
                found.push_back(e);
        }
        return found;
    }
};

// True means that the transfer has ended, not that it succeeded, so callers look at
// TransmitCompleted or TransmitError afterwards. False means the wait ran out.
template <class Item> bool WaitDone(const std::shared_ptr<Item> &item)
{
    return WaitUntil([&] {
        if (item->TransmitCompleted || item->TransmitError)
            return true;
        // A download also counts as ended once it is deleted. The check is compiled for download
        // items only, so an upload item needs no such member.
        if constexpr (std::is_same_v<Item, TShareDownloadItem>)
            return item->HasDelete.load();
        return false;
    });
}

// New items stand at the front, so a test has to call this right after starting a transfer and
// before starting another. The shared pointer keeps the item readable once the list has dropped
// it; an empty list gives null.
std::shared_ptr<TShareUploadItem> NewestUpload(TTeamShareFiles *shares)
{
    const auto items = shares->ShareFilesUploadList()->Items();
    return items.empty() ? nullptr : items.front();
}

// The counterpart for downloads, with the same need to be called before the next one is started.
std::shared_ptr<TShareDownloadItem> NewestDownload(TTeamShareFiles *shares)
{
    const auto items = shares->ShareFilesDownloadList()->Items();
    return items.empty() ? nullptr : items.front();
}

// One sub-command exchange as another user's client makes it; the reply's code.
qint32 SubCmdCode(std::uint16_t port, const QString &name,
                  const std::function<void(TBitNode *)> &fill)
{
    const auto reply = SubCmdExchange(port, name, fill);
    return reply ? reply->GetInt32(u"errorcode", -101) : -100;
}

// Runs a real server process for each test and watches the notices of both team kinds. Sessions
// are locals of the test bodies, so they are gone before the server, the folders and the logs held
// here are taken down.
class ShareFiles : public ::testing::Test {
protected:
    QStringList Arguments() const
    {
        // The same database path at every start: a second StartServer within a test therefore
        // finds what the first server stored.
        return {"--demo", "--test-hooks", "--data", state.filePath("state.db")};
    }
    void StartServer()
    {
        // The new server is built before the old object is replaced, so a test that restarts has
        // to end the running one first; otherwise two processes would use the same database for a
        // moment.
        server = std::make_unique<TestServer>(Arguments());
        ASSERT_TRUE(server->Started());
    }
    // The share folders the server keeps for a team ("1-102": groups, "2-201": rooms).
    QStringList ServerShares(const char *team) const
    {
        // A team folder that does not exist gives an empty list as well, so an empty result means
        // that nothing is kept, whether or not the folder remains.
        return QDir(state.filePath(QStringLiteral("state.db.sharefiles/") + team))
            .entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    }
    // A test hook sent by a raw client of the demo accounts.
    void Hook(const QString &name, const std::vector<RequestField> &fields)
    {
        // Signs in as test09, which no test here uses for a session of its own, and only for the
        // length of this call. The hook's effect stays on the server after this client is gone.
        RawClient hooks(server->Port(), "test09");
        ASSERT_TRUE(hooks.SignedIn());
        ASSERT_EQ(hooks.Code(Request(name, fields)), 0);
    }
    // Waits for the catalogue of the team after asking for it.
    std::vector<std::shared_ptr<TShareFileItem>> Catalogue(TTeamShareFiles *shares, qint32 id,
                                                           const TShareFileNotices &n)
    {
        bool arrived = false;
        // Subscribed before the request goes out, so the reply cannot slip past. The id is
        // ignored: any catalogue that arrives ends the wait, so only one should be asked for at a
        // time.
        const auto subscription = n.OnAfterGet.Subscribe([&](qint32) { arrived = true; });
        shares->GetShareFiles(id);
        EXPECT_TRUE(WaitUntil([&] { return arrived; }));
        // Reached even when the wait failed, because ASSERT cannot be used in a function that
        // returns a value. The caller then gets whatever the list held before, so it should check
        // the size itself.
        return shares->ShareFilesList()->Items();
    }

    FreshHome home;
    QTemporaryDir files;
    // Declared before the server, so the folder with the database is removed only after the server
    // object is gone.
    QTemporaryDir state;
    std::unique_ptr<TestServer> server;
    ShareLog groupLog{Notices::GroupShareFiles};
    ShareLog roomLog{Notices::RoomShareFiles};
};

} // namespace

// First test01 uploads three files and a folder, then the server restarts on the same data, then
// test10 is turned away, and at last test02 downloads everything and compares it with the
// originals.
TEST_F(ShareFiles, FilesAndAFolderComeBackWholeToAnotherMemberAfterARestartButNotToOutsiders)
{
    StartServer();
    // The sizes sit around the block size of 262144 bytes: nothing at all, exactly one block, and
    // one byte more than a block.
    const std::map<QString, QByteArray> singles{
        {"zero.bin", QByteArray()},
        {"exact.bin", RandomBytes(262144, 1)},
        {"over.bin", RandomBytes(262145, 2)},
    };
    for (const auto &[name, bytes] : singles)
        WriteFile(files.filePath(name), bytes);
    WriteFile(files.filePath("Docs/a.txt"), "0123456789");
    WriteFile(files.filePath("Docs/empty.txt"), QByteArray());
    WriteFile(files.filePath("Docs/sub/deeper/b.bin"), RandomBytes(600000, 3));
    QDir().mkpath(files.filePath("Docs/sub/nothing"));
    // Taken before the upload, so the comparison at the end is with the folder as it was when it
    // was shared.
    const std::map<QString, QByteArray> docs = Tree(files.filePath("Docs"));

    // Both outlive the uploading session, because the sids and the order of finishing are needed
    // after the restart.
    std::map<QString, std::shared_ptr<TShareUploadItem>> uploads;
    std::vector<QString> finished;
    {
        Session a(server->Port());
        ASSERT_TRUE(SignInAs(a.client, "test01"));
        const auto finish = Notices::GroupShareFiles.OnUploadFinish.Subscribe(
            [&](TShareUploadItem *item) { finished.push_back(item->SID); });
        // The four uploads are started without waiting in between. Each item is fetched right
        // after its own start, while it is still the newest.
        for (const QString name : {"zero.bin", "exact.bin", "over.bin", "Docs"}) {
            a.Groups()->UploadShareFile(group102, files.filePath(name), QString(), QString(),
                                        QString(), QString());
            uploads[name] = NewestUpload(a.Groups());
            ASSERT_TRUE(uploads[name]);
        }
        for (const auto &[name, item] : uploads) {
            ASSERT_TRUE(WaitDone(item)) << name.toStdString();
            EXPECT_TRUE(item->TransmitCompleted) << name.toStdString();
        }
        // The last notice of each item.
        ASSERT_TRUE(WaitUntil([&] { return finished.size() == uploads.size(); }));
        EXPECT_TRUE(uploads["Docs"]->IsDir);
        // Folders count too: a.txt, empty.txt, sub, sub/deeper, sub/deeper/b.bin and sub/nothing
        // make 6.
        EXPECT_EQ(uploads["Docs"]->AllFileCount, 6);
        // The files add up to 10 + 0 + 600000 bytes.
        EXPECT_EQ(uploads["Docs"]->AllFileSize, 600010);

        // 262144 bytes go in one block, 262145 in two (99 %, then 100 %).
        const auto percentages = [&](const char *name) {
            std::vector<int> seen;
            for (const auto &e : groupLog.Of(uploads[name]->SID, "UploadRefresh"))
                seen.push_back(e.percentage);
            return seen;
        };
        // A 0 at the start, 100 after the only block, and once more 100 in the closing refresh.
        EXPECT_EQ(percentages("exact.bin"), (std::vector<int>{0, 100, 100}));
        // After the first block 262144 of 262145 bytes are up, which is 99.9996 % and is cut down
        // to 99, not rounded to 100.
        EXPECT_EQ(percentages("over.bin"), (std::vector<int>{0, 99, 100, 100}));
        // With no bytes to count, an empty file stays at 0 % to its end. A finished upload
        // therefore cannot be recognised by a percentage of 100.
        EXPECT_EQ(percentages("zero.bin"), (std::vector<int>{0, 0}));
    }

    // The old process has to be gone, with exit code 0, before another one opens the same data.
    ASSERT_EQ(server->Terminate(), std::optional<int>(0));
    StartServer();

    // An outsider learns nothing, neither the catalogue nor the bytes.
    {
        RawClient outsider(server->Port(), "test10");
        ASSERT_TRUE(outsider.SignedIn());
        EXPECT_EQ(
            outsider.Code(Request("GroupShareFiles.GetGroupShareFiles", {{"groupid", group102}})),
            6);
        // The same question put directly to the service that hands out the file data, which has to
        // check membership for itself. The sid belongs to an existing share, so the refusal is
        // about who asks, not about what is asked for.
        EXPECT_EQ(
            SubCmdCode(
                server->ServicePort("subcmd"), "GroupShareFiles.DownloadGroupShareFileStart",
                [&](TBitNode *root) {
                    TBitDocument::CreateNode<TBitNode_String>(root, "sid")
                        ->SetValue(uploads["over.bin"]->SID);
                    TBitDocument::CreateNode<TBitNode_Int32>(root, "memberid")->SetValue(test10);
                    TBitDocument::CreateNode<TBitNode_Int32>(root, "groupid")->SetValue(group102);
                }),
            6);
    }

    Session b(server->Port());
    ASSERT_TRUE(SignInAs(b.client, "test02"));
    const auto catalogue = Catalogue(b.Groups(), group102, Notices::GroupShareFiles);
    // Newest first: the reverse of the order they were finished in.
    ASSERT_EQ(catalogue.size(), 4u);
    // With four uploads, entry 0 has to be finished[3], the last one to end, and entry 3 has to be
    // finished[0].
    for (std::size_t i = 0; i < catalogue.size(); ++i)
        EXPECT_EQ(catalogue[i]->SID.toStdString(), finished[finished.size() - 1 - i].toStdString())
            << catalogue[i]->FileNameOrDir.toStdString();
    for (const auto &entry : catalogue) {
        // The entries name test01, who uploaded them, and not test02, who is asking.
        EXPECT_EQ(entry->MemberId, 10001);
        EXPECT_FALSE(entry->Member_NickName.isEmpty());
        ASSERT_TRUE(b.Groups()->DownloadShareFileToShareFolder(group102, entry->SID,
                                                               entry->FileNameOrDir, entry->IsDir,
                                                               QString(), false, QString()));
        const auto item = NewestDownload(b.Groups());
        ASSERT_TRUE(WaitDone(item));
        EXPECT_TRUE(item->TransmitCompleted) << entry->FileNameOrDir.toStdString();
    }
    for (const auto &[name, bytes] : singles)
        EXPECT_EQ(ReadFile(b.ShareFolder() + "/" + name), bytes) << name.toStdString();
    // Compares names, contents and empty folders at once; a missing or an extra entry makes the
    // trees differ.
    EXPECT_EQ(Tree(b.ShareFolder() + "/Docs"), docs);
}

TEST_F(ShareFiles, AConversationFileIsSharedFirstAndItsMessageFollowsOnlyWhenItIsUp)
{
    StartServer();
    RawClient receiver(server->Port(), "test02");
    ASSERT_TRUE(receiver.SignedIn());
    Session a(server->Port());
    ASSERT_TRUE(SignInAs(a.client, "test01"));
    // Two sends 100 ms apart let the first message's upload fail quickly while replies are held.
    // The setting stays in force for the second message, whose upload has to succeed with it.
    a.Rooms()->Timings().ResendAfter = 100ms;
    a.Rooms()->Timings().MaxSends = 2;
    WriteFile(files.filePath("report.docx"), RandomBytes(70000, 4));
    TChatManager *chat = a.client.ChatManager();

    // Refused by the server (held replies, bounded resends): the message never goes out.
    Hook("Test.HoldShareFiles", {{"on", 1}});
    const QString lost = chat->GetNewMsgId();
    // The code stands for the file in the message text. The same code is paired with the path in
    // the attachment argument, as "code|path" ended by a line break, which is how the two are
    // matched.
    const QString lostCode = chat->GetSuperObjectCode(files.filePath("report.docx"));
    // Sent here means only that the message was accepted. Its file still has to go up, and this
    // one never does.
    ASSERT_EQ(chat->SendRoomMessage(room201, lost, mlNormal, "see " + lostCode, QString(),
                                    lostCode + "|" + files.filePath("report.docx") + "\r\n",
                                    Now()),
              TSendResult::Sent);
    // Nothing called UploadShareFile: sending the message started this upload in the room's list.
    const auto failed = NewestUpload(a.Rooms());
    ASSERT_TRUE(failed);
    ASSERT_TRUE(WaitDone(failed));
    EXPECT_TRUE(failed->TransmitError);
    Hook("Test.HoldShareFiles", {{"on", 0}});

    const QString id = chat->GetNewMsgId();
    const QString code = chat->GetSuperObjectCode(files.filePath("report.docx"));
    // Taken before the message is sent, so the wait below cannot miss a push that arrives quickly.
    const int mark = receiver.Mark();
    ASSERT_EQ(chat->SendRoomMessage(room201, id, mlNormal, "here " + code + " as promised", "font",
                                    code + "|" + files.filePath("report.docx") + "\r\n", Now()),
              TSendResult::Sent);
    const auto shared = NewestUpload(a.Rooms());
    ASSERT_TRUE(WaitDone(shared));
    ASSERT_TRUE(shared->TransmitCompleted);
    const auto push = receiver.WaitFor("Server:ReceivedRoomMessage", mark);
    ASSERT_TRUE(push);
    EXPECT_EQ(push->GetString(u"msgid"), id);
    const QString stored = chat->GetFileNameFromSuperObjectCode(code);
    // The code in the text has been replaced by a tag holding 2 for rooms, the room id, the sid
    // and the stored name; the words on either side are unchanged.
    EXPECT_EQ(push->GetString(u"content"), "here [Msg_ShareFile]2|201|" + shared->SID + "|"
                                               + stored + "[/Msg_ShareFile] as promised");
    // Looked at only after the later message has arrived, so the earlier one had its chance to
    // come through first.
    EXPECT_EQ(receiver.Count("Server:ReceivedRoomMessage", lost), 0);

    // The share is listed under its stored name; its download drops the GUID tail and, next
    // to a report.docx already there, takes the next free name.
    const auto catalogue = Catalogue(a.Rooms(), room201, Notices::RoomShareFiles);
    ASSERT_EQ(catalogue.size(), 1u);
    EXPECT_EQ(catalogue[0]->FileNameOrDir, stored);
    // Occupies the plain name, so the download has to step aside. Its different content shows at
    // the end that it was not overwritten.
    WriteFile(a.ShareFolder() + "/report.docx", "mine");
    ASSERT_TRUE(a.Rooms()->DownloadShareFileToShareFolder(room201, shared->SID, stored, false,
                                                          QString(), true, id));
    const auto download = NewestDownload(a.Rooms());
    ASSERT_TRUE(WaitDone(download));
    ASSERT_TRUE(download->TransmitCompleted);
    EXPECT_EQ(download->TargetPath, a.ShareFolder() + "/report(1).docx");
    EXPECT_EQ(ReadFile(download->TargetPath), ReadFile(files.filePath("report.docx")));
    EXPECT_EQ(ReadFile(a.ShareFolder() + "/report.docx"), "mine");
}

// Covers the three moments of a cancel: an upload under way, an upload still in the queue, and a
// download under way.
TEST_F(ShareFiles, CancelledItemsLeaveNothingBehindOnEitherSide)
{
    StartServer();
    Session a(server->Port());
    ASSERT_TRUE(SignInAs(a.client, "test01"));
    // Three blocks are needed for progress strictly between 0 and 100: the first block brings it
    // to 33 %.
    WriteFile(files.filePath("big.bin"), RandomBytes(3 * 262144, 5));
    WriteFile(files.filePath("small.bin"), RandomBytes(10, 6));

    // A running upload is cancelled after its first block: it stops, says so, sends no
    // Complete, and the server drops what it had.
    groupLog.onRefresh = [&](TShareTransferItem *item) {
        // Cancels from inside the transfer's own notice, and with the sid in upper case, so the
        // lookup has to ignore case.
        if (item->Percentage > 0 && item->Percentage < 100)
            a.Groups()->CancelUploadShareFile(group102, item->SID.toUpper());
    };
    a.Groups()->UploadShareFile(group102, files.filePath("big.bin"), {}, {}, {}, {});
    const auto running = NewestUpload(a.Groups());
    ASSERT_TRUE(WaitUntil([&] { return !groupLog.Of(running->SID, "UploadCancel").empty(); }));
    EXPECT_FALSE(running->TransmitCompleted);
    // Waited for separately, because the item may leave the list later than its cancel notice
    // comes.
    EXPECT_TRUE(WaitUntil([&] { return a.Groups()->ShareFilesUploadList()->Count() == 0; }));
    // The server forgets an abandoned upload when asked anything a while after.
    auto asked = std::chrono::steady_clock::now() - 1s;
    EXPECT_TRUE(WaitUntil([&] {
        if (std::chrono::steady_clock::now() - asked > 500ms) {
            // The catalogue itself is of no interest; the request only gives the server an
            // occasion to clear away the abandoned upload. It is repeated at intervals because the
            // first one may come too early.
            a.Groups()->GetShareFiles(group102);
            asked = std::chrono::steady_clock::now();
        }
        return ServerShares("1-102").isEmpty();
    }));
    // Otherwise the hook would also cancel the complete upload that the last part of the test
    // needs.
    groupLog.onRefresh = nullptr;

    // A queued upload cancelled behind one the server holds is never started.
    Hook("Test.HoldShareFiles", {{"on", 1}});
    a.Groups()->UploadShareFile(group102, files.filePath("small.bin"), {}, {}, {}, {});
    const auto held = NewestUpload(a.Groups());
    // Once this upload has started and its reply is held, the next one is bound to stay queued
    // behind it.
    ASSERT_TRUE(WaitUntil([&] { return held->TransmitStarted.load(); }));
    a.Groups()->UploadShareFile(group102, files.filePath("big.bin"),
                                "[Msg_File]big.bin[/Msg_File]", {}, {}, {});
    const auto queued = NewestUpload(a.Groups());
    // The code was given in mixed case and is cancelled in another, so it has to match regardless
    // of case. The queued item goes before the held one: the other way round, the queue could move
    // on and start it.
    a.Groups()->CancelUploadShareFileByCode("[MSG_FILE]BIG.BIN[/msg_file]");
    a.Groups()->CancelUploadShareFile(group102, held->SID);
    EXPECT_TRUE(WaitUntil([&] { return a.Groups()->ShareFilesUploadList()->Count() == 0; }));
    // An upload that starts reports 0 % first, so no refresh at all means that it was never begun.
    EXPECT_TRUE(groupLog.Of(queued->SID, "UploadRefresh").empty());
    EXPECT_EQ(groupLog.Of(held->SID, "UploadCancel").size(), 1u);
    Hook("Test.HoldShareFiles", {{"on", 0}});

    // A running download cancelled after its first block leaves no partial file.
    a.Groups()->UploadShareFile(group102, files.filePath("big.bin"), {}, {}, {}, {});
    const auto up = NewestUpload(a.Groups());
    ASSERT_TRUE(WaitDone(up));
    ASSERT_TRUE(up->TransmitCompleted);
    // Set only now that the upload is complete, since the hook sees the refreshes of both
    // directions. Downloads are cancelled by the item's Id, not by its sid.
    groupLog.onRefresh = [&](TShareTransferItem *item) {
        if (item->Percentage > 0 && item->Percentage < 100)
            a.Groups()->CancelDownloadShareFile(group102, item->Id);
    };
    ASSERT_TRUE(a.Groups()->DownloadShareFileToShareFolder(group102, up->SID, "big.bin", false,
                                                           QString(), false, QString()));
    const auto down = NewestDownload(a.Groups());
    EXPECT_TRUE(WaitUntil([&] { return a.Groups()->ShareFilesDownloadList()->Count() == 0; }));
    EXPECT_FALSE(down->TransmitCompleted);
    // Hidden files would show here too, so neither a partial file nor a temporary one has been
    // left.
    EXPECT_TRUE(Tree(a.ShareFolder()).empty());
}

// Names can reach the client in two ways, as an argument of the call and inside the server's
// reply, and both are tried. After that a block that is too short must fail its own download and
// not the queue.
TEST_F(ShareFiles, HostileNamesAndShortBlocksFromTheServerFailOnlyTheirItem)
{
    StartServer();
    Session a(server->Port());
    ASSERT_TRUE(SignInAs(a.client, "test01"));
    WriteFile(files.filePath("Folder/inner.txt"), "inside");
    WriteFile(files.filePath("data.bin"), RandomBytes(300000, 7));
    WriteFile(files.filePath("empty.txt"), QByteArray());
    WriteFile(files.filePath("named.txt"), "named");
    std::map<QString, QString> sids;
    for (const QString name : {"Folder", "data.bin", "empty.txt", "named.txt"}) {
        a.Groups()->UploadShareFile(group102, files.filePath(name), {}, {}, {}, {});
        const auto item = NewestUpload(a.Groups());
        ASSERT_TRUE(WaitDone(item));
        ASSERT_TRUE(item->TransmitCompleted);
        sids[name] = item->SID;
    }

    // A control character in a name is left out of the name on disk, inside the folder. (A
    // text node ends at its first NUL, so a NUL reaches the client only through a name handed
    // in.)
    const QString nul = QStringLiteral("a") + QChar(0) + QStringLiteral("b");
    // The NUL in the middle is dropped and the rest joined, so "a", NUL, "b" is stored as "ab".
    ASSERT_TRUE(a.Groups()->DownloadShareFileToShareFolder(group102, sids["named.txt"], nul,
                                                           false, {}, false, {}));
    const auto cleaned = NewestDownload(a.Groups());
    ASSERT_TRUE(WaitDone(cleaned));
    EXPECT_TRUE(cleaned->TransmitCompleted);
    EXPECT_EQ(Tree(a.ShareFolder()), (std::map<QString, QByteArray>{{"ab", "named"}}));
    // Removed so that the tree compared after the loop holds only what the refused names left.
    ASSERT_TRUE(QFile::remove(a.ShareFolder() + "/ab"));

    // Names the client would be asked to write outside its folder are refused.
    for (const QString &name : {QStringLiteral("../x"), QStringLiteral("/etc/x"),
                                QStringLiteral("a/../../b"), QStringLiteral("a\\..\\..\\b")}) {
        SCOPED_TRACE(name.toStdString());
        // A name passed in by the caller is refused at once, with false as the result.
        EXPECT_FALSE(a.Groups()->DownloadShareFileToShareFolder(group102, sids["Folder"], name,
                                                                true, {}, false, {}));
        // Here the name comes from the server's reply, so it is known only while the transfer
        // runs: the call is accepted and the item fails. The name and target passed to
        // DownloadShareFile are harmless, which leaves the forged name as the reason.
        Hook("Test.ForgeShareFiles", {{"filename", name}});
        a.Groups()->DownloadShareFile(group102, sids["Folder"], "Folder", true,
                                      a.ShareFolder() + "/in", {}, false, {});
        const auto item = NewestDownload(a.Groups());
        ASSERT_TRUE(WaitDone(item));
        EXPECT_TRUE(item->TransmitError);
        a.Groups()->CancelDownloadShareFile(group102, item->Id);
    }
    // The target folder itself was made, but nothing was put into it in any of the four rounds.
    EXPECT_EQ(Tree(a.ShareFolder()), (std::map<QString, QByteArray>{{"in", "<dir>"}}));
    // Sent without fields, so that the forged name is not still in force when the short blocks are
    // tried.
    Hook("Test.ForgeShareFiles", {});

    // A short block fails its download, removes the partial file, and the next item goes on.
    Hook("Test.ForgeShareFiles", {{"shortblock", 1}});
    ASSERT_TRUE(a.Groups()->DownloadShareFileToShareFolder(group102, sids["data.bin"], "data.bin",
                                                           false, {}, false, {}));
    const auto shortened = NewestDownload(a.Groups());
    // Queued behind the failing item while blocks are still being shortened. An empty file has no
    // bytes to lose, so it can complete all the same.
    ASSERT_TRUE(a.Groups()->DownloadShareFileToShareFolder(group102, sids["empty.txt"],
                                                           "empty.txt", false, {}, false, {}));
    const auto next = NewestDownload(a.Groups());
    ASSERT_TRUE(WaitDone(shortened));
    ASSERT_TRUE(WaitDone(next));
    EXPECT_TRUE(shortened->TransmitError);
    EXPECT_TRUE(next->TransmitCompleted);
    // The 300000 bytes take two blocks, so the failure can leave a file that was begun; it has to
    // be removed.
    EXPECT_FALSE(QFile::exists(a.ShareFolder() + "/data.bin"));
    EXPECT_TRUE(QFile::exists(a.ShareFolder() + "/empty.txt"));
}

TEST_F(ShareFiles, AServerThatHoldsItsRepliesOrDiesFailsTheItemWithinBounds)
{
    StartServer();
    Session a(server->Port());
    ASSERT_TRUE(SignInAs(a.client, "test01"));
    // A reference to the live settings, changed before the first upload starts. Three sends 200 ms
    // apart limit the wait for an answer to roughly 0.6 s, and three connection attempts limit the
    // time spent on a dead server.
    TShareFileTimings &timings = a.Groups()->Timings();
    timings.ResendAfter = 200ms;
    timings.MaxSends = 3;
    timings.ConnectTimeOut = 200;
    timings.MaxConnectAttempts = 3;
    WriteFile(files.filePath("f.bin"), RandomBytes(1000, 8));

    Hook("Test.HoldShareFiles", {{"on", 1}});
    a.Groups()->UploadShareFile(group102, files.filePath("f.bin"), {}, {}, {}, {});
    const auto held = NewestUpload(a.Groups());
    ASSERT_TRUE(WaitDone(held));
    EXPECT_TRUE(held->TransmitError);
    // The item's flag is set before its last refresh notice reaches this thread.
    EXPECT_TRUE(WaitUntil([&] {
        // The last refresh has to carry the error, because a window that follows only the notices
        // learns of the failure from it.
        const auto refreshes = groupLog.Of(held->SID, "UploadRefresh");
        return !refreshes.empty() && refreshes.back().error;
    }));
    // Three sends, each on its own connection.
    EXPECT_TRUE(server->WaitForLog("held GroupShareFiles.UploadGroupShareFileStart"));

    // The server goes away while an upload waits for its reply.
    a.Groups()->UploadShareFile(group102, files.filePath("f.bin"), {}, {}, {}, {});
    // Replies are still held from above, so this upload is sure to be unanswered when the server
    // is killed.
    const auto orphan = NewestUpload(a.Groups());
    ASSERT_TRUE(WaitUntil([&] { return orphan->TransmitStarted.load(); }));
    server->Kill();
    ASSERT_TRUE(WaitDone(orphan));
    // No server comes back in this test, so the attempts to connect have to run out and end the
    // item instead of leaving it waiting.
    EXPECT_TRUE(orphan->TransmitError);
    EXPECT_FALSE(orphan->TransmitCompleted);
}

// Several blocks travel at once; a connection lost with some of them unanswered sends those
// again, in order, on a fresh connection, and the file arrives whole both ways.
TEST_F(ShareFiles, BlocksLostWithTheirConnectionGoAgainAndTheFileArrivesWhole)
{
    StartServer();
    Session a(server->Port());
    ASSERT_TRUE(SignInAs(a.client, "test01"));
    // The loss shows as replies that do not come within this wait.
    a.Groups()->Timings().ResendAfter = 1s;
    // Seven full blocks and a short one, eight in all. Random content makes a block that is lost,
    // doubled or out of place change the result.
    const QByteArray bytes = RandomBytes(7 * TTeamShareFiles::BlockSize + 1000, 9);
    WriteFile(files.filePath("seven.bin"), bytes);

    // The start, then data blocks 1 to 3: the third is lost with those sent behind it.
    Hook("Test.HoldShareFiles", {{"on", 0}, {"breakat", 4}});
    a.Groups()->UploadShareFile(group102, files.filePath("seven.bin"), {}, {}, {}, {});
    const auto upload = NewestUpload(a.Groups());
    ASSERT_TRUE(WaitDone(upload));
    ASSERT_TRUE(upload->TransmitCompleted);
    // Shows that the connection really broke during the data; a transfer that ran undisturbed
    // would complete just as well and prove nothing.
    EXPECT_TRUE(server->WaitForLog("broke at GroupShareFiles.UploadGroupShareFileData"));

    // Armed again for the download, at a different point than for the upload.
    Hook("Test.HoldShareFiles", {{"on", 0}, {"breakat", 5}});
    ASSERT_TRUE(a.Groups()->DownloadShareFileToShareFolder(group102, upload->SID, "seven.bin",
                                                           false, {}, false, {}));
    const auto download = NewestDownload(a.Groups());
    ASSERT_TRUE(WaitDone(download));
    ASSERT_TRUE(download->TransmitCompleted);
    EXPECT_TRUE(server->WaitForLog("broke at GroupShareFiles.DownloadGroupShareFileData"));
    EXPECT_EQ(ReadFile(a.ShareFolder() + "/seven.bin"), bytes);
}

TEST(ShareFileNames, LocalNamesDropTheGuidTailAndNumberTakenNames)
{
    QTemporaryDir dir;
    const QString x = dir.path();
    const QString guid = "0A1B2C3D-4E5F-6A7B-8C9D-0E1F2A3B4C5D";
    struct Case {
        QString target;
        QStringList existing;
        QString expected;
    };
    // Only a full GUID in "-{...}" is dropped, so "{12345}" stays. The number goes to the first
    // free name, here (2) when the plain name and (1) are taken. An ending of ".重命名" counts as
    // part of the extension, so the number stands before ".exe".
    const std::vector<Case> cases{
        {x + "/a-{" + guid + "}.txt", {}, x + "/a.txt"},
        {x + "/a-{12345}.txt", {}, x + "/a-{12345}.txt"},
        {x + "/notes", {"notes"}, x + "/notes(1)"},
        {x + "/report-{" + guid + "}.docx",
         {"report.docx", "report(1).docx"},
         x + "/report(2).docx"},
        {x + "/setup.exe.重命名", {}, x + "/setup.exe.重命名"},
        {x + "/setup.exe.重命名", {"setup.exe.重命名"}, x + "/setup(1).exe.重命名"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.target.toStdString());
        // The folder is emptied for each case, or names taken in an earlier case would raise the
        // numbers expected in this one.
        QDir(x).removeRecursively();
        QDir().mkpath(x);
        for (const QString &name : c.existing)
            WriteFile(x + "/" + name, "taken");
        EXPECT_EQ(TTeamShareFiles::GetLocalFileName(c.target), c.expected);
    }
    // The extension is given with its dot and in any case; without the dot it is not recognised.
    EXPECT_TRUE(TTeamShareFiles::ExtIsImageFiles(".PNG"));
    EXPECT_FALSE(TTeamShareFiles::ExtIsImageFiles("png"));
    // A share id is 32 lower-case hex digits, without dashes or braces.
    EXPECT_TRUE(
        QRegularExpression("^[0-9a-f]{32}$").match(TTeamShareFiles::NewShareId()).hasMatch());
}

// Needs neither server nor sign-in: replies are built by hand and fired on the bus, and the
// catalogue is read right after each.
TEST(ShareFileCatalogue, ListRepliesReplaceTheCatalogueAndRemovesMatchAnyCase)
{
    FreshHome home;
    TGlobalClient client;
    TTeamShareFiles *shares = client.GroupManager()->ShareFiles();
    // Both notices write here, so the final comparison shows their order and also that the silent
    // steps told nothing.
    std::vector<QString> told;
    const auto before = Notices::GroupShareFiles.OnBeforeGet.Subscribe(
        [&](qint32 id) { told.push_back(QStringLiteral("before %1").arg(id)); });
    const auto removed = Notices::GroupShareFiles.OnRemove.Subscribe(
        [&](TShareFileItem *item) { told.push_back("remove " + item->SID); });
    // A successful list reply with one row per sid. With no sids the directory is still there but
    // has no rows, which is the empty reply used below.
    const auto list = [](qint32 id, const QStringList &sids) {
        TBitDocument doc;
        doc.SetName("GroupShareFiles.GetGroupShareFiles[ACK]");
        TBitDocument::CreateNode<TBitNode_Int32>(doc.Root(), "errorcode")->SetValue(0);
        TBitDocument::CreateNode<TBitNode_Int32>(doc.Root(), "groupid")->SetValue(id);
        TBitNode *rows =
            TBitDocument::CreateNode<TBitNode_Directory>(doc.Root(), "groupsharefiles");
        for (const QString &sid : sids) {
            TBitNode *row = TBitDocument::CreateNode<TBitNode_Directory>(rows, sid);
            TBitDocument::CreateNode<TBitNode_String>(row, "sid")->SetValue(sid);
            TBitDocument::CreateNode<TBitNode_Int32>(row, "memberid")->SetValue(10001);
            TBitDocument::CreateNode<TBitNode_String>(row, "member_nickname")->SetValue("n");
            TBitDocument::CreateNode<TBitNode_String>(row, "member_actualname")->SetValue("a");
            TBitDocument::CreateNode<TBitNode_Int32>(row, "groupid")->SetValue(id);
            TBitDocument::CreateNode<TBitNode_String>(row, "filenameordir")->SetValue("f");
            TBitDocument::CreateNode<TBitNode_Int16>(row, "isdir")->SetValue(2);
            TBitDocument::CreateNode<TBitNode_Int32>(row, "allfilecount")->SetValue(1);
            TBitDocument::CreateNode<TBitNode_Int64>(row, "allfilesize")->SetValue(5);
            TBitDocument::CreateNode<TBitNode_Float64>(row, "createtime")->SetValue(45000.0);
        }
        FireEvent(doc.Name(), &doc);
    };
    const auto remove = [](qint32 id, const QString &sid) {
        TBitDocument doc;
        doc.SetName("GroupShareFiles.RemoveGroupShareFile[ACK]");
        TBitDocument::CreateNode<TBitNode_Int32>(doc.Root(), "errorcode")->SetValue(0);
        TBitDocument::CreateNode<TBitNode_Int32>(doc.Root(), "groupid")->SetValue(id);
        TBitDocument::CreateNode<TBitNode_String>(doc.Root(), "sid")->SetValue(sid);
        FireEvent(doc.Name(), &doc);
    };
    const auto sids = [&] {
        QStringList found;
        for (const auto &item : shares->ShareFilesList()->Items())
            found << item->SID;
        return found;
    };

    // The catalogue holds one group at a time: the rows of group 7 replace those of group 5
    // instead of joining them.
    list(5, {"aa", "bb"});
    list(7, {"cc"});
    EXPECT_EQ(sids(), QStringList{"cc"});
    EXPECT_FALSE(shares->ShareFilesList()->Items()[0]->IsDir); // only 1 marks a folder
    list(7, {}); // an empty reply keeps what is there, silently
    EXPECT_EQ(sids(), QStringList{"cc"});
    remove(5, "cc"); // another group: nothing
    // Matches although the entry is stored as "cc"; the notice then gives the sid as the entry
    // holds it.
    remove(7, "CC");
    EXPECT_TRUE(sids().isEmpty());
    // The entry is already gone, so a repeated acknowledgement must not announce the removal
    // again.
    remove(7, "cc");
    EXPECT_EQ(told, (std::vector<QString>{"before 5", "before 7", "remove cc"}));
}
