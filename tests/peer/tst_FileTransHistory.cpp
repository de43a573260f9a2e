// The transfer history file and the names of received files.
#include "peer/FileTrans.h"

#include "common/FakeResources.h"

#include "core/XmlFile.h"
#include "platform/ShowInFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// One history item with every element, less those named in `without`.
void AddItem(TXmlElement &root, const QString &sid, qint64 size, const QStringList &without = {})
{
    TXmlElement *item = root.AddChild(QStringLiteral("Item"));
    const QList<std::pair<QString, QString>> values{
        {"Sender_UserId", "10001"},
        {"Sender_ActualName", "张三"},
        {"Sender_NickName", "zs"},
        {"SenderIsMe", "True"},
        {"Receiver_UserId", "10002"},
        {"Receiver_ActualName", "李四"},
        {"Receiver_NickName", "ls"},
        {"SID", sid},
        {"MSGID", ""},
        {"FileNameOrDir", "/home/u/films/"},
        {"IsDir", "True"},
        {"AllFileSize", QString::number(size)},
        {"AllFileCount", "3"},
        {"IsOfflineFiles", "False"},
        {"TargetPath", " /tmp/in/ "},
        {"CompleteTime", "2026-12-13 20:15:00"},
    };
    // A name in the list leaves its element out altogether, which is a different input from an
    // empty element such as MSGID.
    for (const auto &[name, value] : values) {
        if (!without.contains(name))
            item->AddChild(name, value);
    }
}

// Three items go in and two come out: the one without a target path is dropped, the one without a
// completion time is kept with time 0, and the order stays.
TEST(FileTransHistory, SizesAbove32BitsAndIncompleteItemsSurviveSaveAndLoad)
{
    QTemporaryDir dir;
    TXmlElement root(QStringLiteral("FileTransSessions"));
    // 5000000000 is above 4294967296, so a size cut to 32 bits anywhere on the way would come back
    // as 705032704.
    AddItem(root, "a", 5000000000LL);
    AddItem(root, "b", 1, {"TargetPath"});
    AddItem(root, "c", 7, {"CompleteTime"});
    ASSERT_TRUE(SaveXmlFile(dir.filePath("in.xml"), root).Ok());

    ScopedFakeResources resources;
    // The first manager reads the handmade file and writes its own; the second reads that one. The
    // checks on the second therefore cover loading and saving together.
    TFileTransManager first;
    first.LoadHistoryFile(dir.filePath("in.xml"));
    first.SaveHistoryFile(dir.filePath("out.xml"));
    TFileTransManager manager;
    manager.LoadHistoryFile(dir.filePath("out.xml"));

    ASSERT_EQ(manager.Sessions().size(), 2u);
    const TFileTransSession &big = *manager.Sessions()[0];
    EXPECT_EQ(big.FSID, u"a");
    EXPECT_EQ(big.FAllFileSize, 5000000000LL);
    EXPECT_EQ(big.FSessionState, ftssCompleted);
    EXPECT_TRUE(big.FSenderIsMe);
    EXPECT_TRUE(big.FIsDir);
    // The shown name is the last part of the path, found although the path ends in a slash.
    EXPECT_EQ(big.FFileShowName, u"films");
    // The item was written with a blank on either side of this path; they are gone after loading.
    EXPECT_EQ(big.FTargetPath, u"/tmp/in/");
    EXPECT_EQ(big.FSender_ActualName, u"张三");
    EXPECT_EQ(big.FCompleteTimeString, u"2026-12-13 20:15:00");
    const TFileTransSession &untimed = *manager.Sessions()[1];
    // Each session shows the icon of its file's or folder's kind from the program's resources.
    EXPECT_TRUE(resources.Fake->Asked.contains(u"/home/u/films/"));
    EXPECT_EQ(untimed.FSID, u"c");
    EXPECT_EQ(untimed.FCompleteTime, 0);

    // Declared and written as UTF-16.
    QFile out(dir.filePath("out.xml"));
    ASSERT_TRUE(out.open(QIODevice::ReadOnly));
    const QByteArray bytes = out.readAll();
    // FF FE is the little-endian byte order mark. The text check below skips these two bytes and
    // halves the rest to count 16-bit units.
    EXPECT_TRUE(bytes.startsWith("\xFF\xFE"));
    EXPECT_TRUE(QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.constData() + 2),
                                   (bytes.size() - 2) / 2)
                    .contains(QStringLiteral("encoding=\"UTF-16\"")));
}

TEST(FileTransHistory, LocalFileNamesAreFreeAndLoseTheirGuidTail)
{
    QTemporaryDir dir;
    const auto path = [&](const QString &name) { return dir.filePath(name); };
    // A failed ASSERT_TRUE in here leaves only the lambda, not the test.
    const auto touch = [&](const QString &name) {
        QFile file(path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    };
    const QString guid = QStringLiteral("-{6F9619FF-8B86-D011-B42D-00C04FC964FF}");
    // Nothing is on disk yet, so only the GUID tail goes and no number is added.
    EXPECT_EQ(TFileTransManager::GetLocalFileName(path("photo" + guid + ".jpg")),
              path("photo.jpg"));
    // With the plain name now taken, the same call has to move on to (1).
    touch("photo.jpg");
    EXPECT_EQ(TFileTransManager::GetLocalFileName(path("photo" + guid + ".jpg")),
              path("photo(1).jpg"));
    // A tail that is no GUID stays.
    EXPECT_EQ(TFileTransManager::GetLocalFileName(path("a-{b}.txt")), path("a-{b}.txt"));
    const QString renamed = QStringLiteral(".重命名");
    // Both the plain name and (1) are taken, so the search must reach (2). The number goes before
    // .exe, not before the renaming suffix, so the real extension stays together with its suffix.
    touch("tool.exe" + renamed);
    touch("tool(1).exe" + renamed);
    EXPECT_EQ(TFileTransManager::GetLocalFileName(path("tool.exe" + renamed)),
              path("tool(2).exe" + renamed));
    // Cutting at each separator would give an empty piece, a, another empty piece and b; the empty
    // ones are left out of the result.
    EXPECT_EQ(TFileTransManager::split(QStringLiteral("-{a-{-{b"), QStringLiteral("-{")),
              (QStringList{"a", "b"}));
}

} // namespace

namespace {

// What the file manager was asked to do: "select PATH" or "open PATH".
class FileManagerCalls {
public:
    FileManagerCalls()
    {
        // The hook is shared by the whole process and captures this object, so it must not stay
        // installed after the object is gone. Returning true reports each request as done.
        FPrevious = SetFileManagerHook([this](const QString &AVerb, const QString &APath) {
            Calls << AVerb + u' ' + APath;
            return true;
        });
    }
    // Puts back the hook that was there before, so that one row's recorder does not catch the next
    // row's calls.
    ~FileManagerCalls() { SetFileManagerHook(FPrevious); }
    QStringList Calls;

private:
    TFileManagerHook FPrevious;
};

} // namespace

// The windows' four shell operations: a received or sent item is opened or shown selected; a
// program or script, renamed or not, is only ever shown in its folder.
TEST(FileTransSession, OpensWhatIsSafeAndShowsProgramsInTheirFolder)
{
    QTemporaryDir dir;
    ScopedFakeResources resources;
    TFileTransManager manager;
    // The path of box/a.txt makes the folder box as well, which the last row opens as a
    // transferred folder.
    for (const char *name : {"notes.txt", "setup.sh", "tool.exe.重命名", "box/a.txt"}) {
        QDir().mkpath(QFileInfo(dir.filePath(QString::fromUtf8(name))).path());
        QFile file(dir.filePath(QString::fromUtf8(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // Paths are relative to the temporary folder. A plain file or a folder is opened by the first
    // call and selected by the second; a script or program is selected by both.
    const struct {
        const char *Target; // receiver: the target path; sender: the sent path
        bool IsDir;
        const char *OfferedName; // the folder's own name, below the target
        const char *OpenFile;    // what OpenTargetFile / OpenSendFile asks for
        const char *ShowFolder;  // what OpenTargetDirectory / OpenSendDirectory asks for
    } cases[] = {
        {"notes.txt", false, "", "open notes.txt", "select notes.txt"},
        {"setup.sh", false, "", "select setup.sh", "select setup.sh"},
        {"tool.exe.重命名", false, "", "select tool.exe.重命名", "select tool.exe.重命名"},
        {"", true, "box", "open box", "select box"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Target);
        // Splits at the first blank only: "open notes.txt" becomes "open ", the temporary folder
        // and notes.txt.
        const auto expected = [&](const char *AText) {
            const QString text = QString::fromUtf8(AText);
            return text.section(u' ', 0, 0) + u' ' + dir.filePath(text.section(u' ', 1));
        };
        TFileTransSession receiver(&manager);
        // For a folder, the receiver's target is the directory it was put into, with a closing
        // slash, and the offered name is added to it, giving box below the temporary folder. The
        // sender's field holds the full path already.
        receiver.FIsDir = c.IsDir;
        receiver.FFileNameOrDir = c.IsDir ? QString::fromUtf8(c.OfferedName) : QString();
        receiver.FTargetPath =
            c.IsDir ? dir.path() + u'/' : dir.filePath(QString::fromUtf8(c.Target));
        TFileTransSession sender(&manager);
        sender.FSenderIsMe = true;
        sender.FIsDir = c.IsDir;
        sender.FFileNameOrDir =
            dir.filePath(QString::fromUtf8(c.IsDir ? c.OfferedName : c.Target));
        // Made anew for each row, so the list starts empty and holds exactly the four calls below,
        // in their order.
        FileManagerCalls calls;
        receiver.OpenTargetFile();
        receiver.OpenTargetDirectory();
        sender.OpenSendFile();
        sender.OpenSendDirectory();
        EXPECT_EQ(calls.Calls, (QStringList{expected(c.OpenFile), expected(c.ShowFolder),
                                            expected(c.OpenFile), expected(c.ShowFolder)}));
    }
}

// What the conversations' links ask of a session: its own side's item, through the desktop
// the caller gives; an item that is not there is neither opened nor shown, and a received
// program is found under its renamed name.
TEST(FileTransSession, ItsItemReachesTheCallersDesktopOnlyWhenItIsThere)
{
    QTemporaryDir dir;
    ScopedFakeResources resources;
    TFileTransManager manager;
    // tool.sh exists only under its renamed name and gone.txt not at all; the rows below rely on
    // both.
    for (const char *name : {"notes.txt", "tool.sh.重命名"}) {
        QFile file(dir.filePath(QString::fromUtf8(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    QStringList taken;
    // The comma makes each lambda note the request and then return true, as a desktop that managed
    // it would.
    const TFileTransSession::TDesktop desktop{
        [&](const QString &APath) { return taken << QStringLiteral("open ") + APath, true; },
        [&](const QString &APath) { return taken << QStringLiteral("select ") + APath, true; }};
    // For tool.sh the session holds the plain name, yet both requests must name the renamed file,
    // and as a program it is selected even when asked to open. An empty list means that neither
    // call may reach the desktop.
    const struct {
        const char *Target;
        bool SenderIsMe;
        QStringList Taken; // item paths below the folder
    } cases[] = {
        {"notes.txt", false, {"open notes.txt", "select notes.txt"}},
        {"notes.txt", true, {"open notes.txt", "select notes.txt"}},
        {"tool.sh", false, {"select tool.sh.重命名", "select tool.sh.重命名"}},
        {"gone.txt", false, {}},
        {"gone.txt", true, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Target);
        TFileTransSession session(&manager);
        // This flag decides which path is the session's own item: the sent path for the sender,
        // the target path for the receiver. Only that one is filled in, so reading the other would
        // find nothing.
        session.FSenderIsMe = c.SenderIsMe;
        (c.SenderIsMe ? session.FFileNameOrDir : session.FTargetPath) =
            dir.filePath(QString::fromUtf8(c.Target));
        QStringList expected;
        for (const QString &line : c.Taken)
            expected << line.section(u' ', 0, 0) + u' ' + dir.filePath(line.section(u' ', 1));
        // The desktop's lambdas write to this one list for all rows, so it has to be emptied
        // before each.
        taken.clear();
        // Catches anything sent to the process-wide file manager instead of the desktop passed in;
        // it must stay empty.
        FileManagerCalls calls;
        session.OpenItem(desktop);
        session.ShowItemInFolder(desktop);
        EXPECT_EQ(taken, expected);
        EXPECT_TRUE(calls.Calls.isEmpty());
    }
}
