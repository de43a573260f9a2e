// Names from outside become paths only inside their folder; session folders are private.
#include "core/SafePath.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {
int ModeOf(const QString &path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}
} // namespace

TEST(SafePath, AcceptsPlainNamesAndRelativePathsOfPlainNames)
{
    QTemporaryDir dir;
    const QString folder = dir.path();
    EXPECT_EQ(ResolveSafePath(folder, "face.png"), folder + "/face.png");
    EXPECT_EQ(ResolveSafePath(folder, "a/b.png"), folder + "/a/b.png");
    EXPECT_EQ(ResolveSafePath(folder, "a\\b.png"), folder + "/a/b.png");
    EXPECT_EQ(ResolveSafePath(folder, "头像 1.gif"), folder + "/头像 1.gif");
    EXPECT_EQ(ResolveSafePath(folder, "..face"), folder + "/..face");
    // ":" is an ordinary character here: a name that would be a drive elsewhere stays inside.
    EXPECT_EQ(ResolveSafePath(folder, "meeting 10:30.txt"), folder + "/meeting 10:30.txt");
    EXPECT_EQ(ResolveSafePath(folder, "C:\\x.png"), folder + "/C:/x.png");
    EXPECT_EQ(ResolveSafePath(folder, "x:stream"), folder + "/x:stream");
}

TEST(SafePath, RefusesEverythingThatCouldLeaveTheFolder)
{
    QTemporaryDir dir;
    const QString cases[] = {
        "",
        "..",
        "../x",
        "a/../../x",
        "a\\..\\..\\x",
        "/etc/passwd",
        "\\etc\\passwd",
        "a//b",
        "a/",
        "./a",
        "a/./b",
        QString("a") + QChar(0) + "b",
        "a\nb",
        "a\x7f",
    };
    for (const QString &name : cases)
        EXPECT_TRUE(ResolveSafePath(dir.path(), name).isEmpty()) << name.toStdString();
}

// A received name is stored without controls, as a path of names, or as one name (a file's
// name from a peer), where a "\" is a character kept only when the name would stay inside the
// folder were "\" a separator.
TEST(SafePath, AReceivedNameIsStoredInTheOrderItShowsWithoutControls)
{
    QTemporaryDir dir;
    const QString folder = dir.path();
    const struct {
        QString Name;
        QString AsPath; // ResolveReceivedPath; empty: refused
        QString AsName; // ResolveReceivedName; empty: refused
    } cases[] = {
        {QStringLiteral("report\u202Etxt.exe"), "reporttxt.exe", "reporttxt.exe"},
        {QStringLiteral("a\u2066b\u2069\u202Dc\u202C.txt"), "abc.txt", "abc.txt"},
        {"two\r\nlines\tand\x07"
         "bell.txt",
         "two lines andbell.txt", "two lines andbell.txt"},
        {QStringLiteral("Docs\u202E/in\nner/x.txt"), "Docs/in ner/x.txt", ""},
        {"plain.txt", "plain.txt", "plain.txt"},
        {"back\\slash.txt", "back/slash.txt", "back\\slash.txt"},
        {"a\\b\\c.txt", "a/b/c.txt", "a\\b\\c.txt"},
        // Cleaning never opens a way out of the folder, and neither does a "\".
        {QStringLiteral("\u202E../x"), "", ""},
        {"a\x07/../../x", "", ""},
        {QStringLiteral("\u202E"), "", ""},
        {"..\\x", "", ""},
        {"a\\..\\..\\x", "", ""},
        {"x\\", "", ""},
        {"\\x", "", ""},
        {"..", "", ""},
        {"meeting 10:30.txt", "meeting 10:30.txt", "meeting 10:30.txt"},
    };
    const auto in = [&](const QString &AStored) {
        return AStored.isEmpty() ? QString() : folder + u'/' + AStored;
    };
    for (const auto &c : cases) {
        EXPECT_EQ(ResolveReceivedPath(folder, c.Name), in(c.AsPath)) << c.Name.toStdString();
        EXPECT_EQ(ResolveReceivedName(folder, c.Name), in(c.AsName)) << c.Name.toStdString();
    }
}

// A received file's name by the one rule: the name it is stored under is found again from the
// path the history recorded, and shown the same live (from the offer) and from the history
// (from the stored file): "\" stays a character, a program's safety suffix never shows.
TEST(SafePath, AStoredNameIsFoundAgainAndShownAsItWasOffered)
{
    QTemporaryDir dir;
    const QString folder = dir.path();
    const QString guid = QStringLiteral("-{6F9619FF-8B86-D011-B42D-00C04FC964FF}");
    const struct {
        QString Offered;  // the sender's name (with the id of the sender's code)
        QString Stored;   // the name it is stored under
        QString StoredAs; // the file on disk (a program is renamed)
    } cases[] = {
        {"back\\slash" + guid + ".txt", "back\\slash.txt", "back\\slash.txt"},
        {"/home/u/in/back\\slash.txt", "back\\slash.txt", "back\\slash.txt"},
        {"invoicefdp" + guid + ".exe", "invoicefdp.exe", "invoicefdp.exe.重命名"},
        // A name that would lead out where "\" separates keeps its last part.
        {"..\\..\\x.txt", "x.txt", "x.txt"},
        {QStringLiteral("report\u202Etxt.exe"), "reporttxt.exe", "reporttxt.exe.重命名"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Offered.toStdString());
        EXPECT_EQ(ReceivedFileName(c.Offered, true), c.Stored);
        const QString file = ResolveReceivedName(folder, c.StoredAs);
        ASSERT_EQ(file, folder + u'/' + c.StoredAs);
        // Found again from the recorded path, as the history reads it.
        EXPECT_EQ(ResolveStoredPath(folder, QDir(folder).relativeFilePath(file)), file);
        EXPECT_EQ(LocalFileName(file), c.StoredAs);
        // Shown the same from the offer and from the stored file.
        EXPECT_EQ(ShownStoredName(file), ShownStoredName(c.Stored));
        EXPECT_EQ(ShownStoredName(file), c.Stored);
    }
    // A recorded path is no way out either.
    for (const QString &path : {QStringLiteral("../x"), QStringLiteral("a//b"), QString()})
        EXPECT_TRUE(ResolveStoredPath(folder, path).isEmpty()) << path.toStdString();
    EXPECT_EQ(ShownStoredName(QStringLiteral("/in/.重命名")), QStringLiteral(".重命名"));
}

// A name the file system cannot take as it is (too many bytes) is stored shortened: its start,
// its last characters and its extension stay, and what arrives beside it still fits.
TEST(SafePath, ANameTooLongToStoreKeepsItsStartItsEndAndItsExtension)
{
    // What the file system takes is stored as it is.
    for (const QString &fits :
         {QString(236, u'a') + QStringLiteral(".txt"), QString(251, u'a') + QStringLiteral(".txt"),
          QString(83, QChar(0x957F)) + QStringLiteral(".txt")})
        EXPECT_EQ(StoredFileName(fits), fits);
    const QString id = QStringLiteral("-{0A1B2C3D-4E5F-6A7B-8C9D-0E1F2A3B4C5D}");
    const struct {
        QString Name;
        int Reserve;
    } cases[] = {
        {QString(300, u'b') + id + QStringLiteral(".pdf"), 0},
        {QString(120, QChar(0x6587)) + QStringLiteral("报告.docx"), 0},
        {QString(100, QChar(0x6587)) + QStringLiteral("\U0001F600\U0001F600.txt"), 0},
        {QString(250, u'c') + QStringLiteral(".sh"), 10},
        {QString(248, u'e') + QStringLiteral(".txt"), 4},
        {QString(300, u'd'), 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name.toStdString());
        const QString stored = StoredFileName(c.Name, c.Reserve);
        EXPECT_LE(QFile::encodeName(stored).size(), MaxStoredNameBytes - c.Reserve);
        EXPECT_GT(QFile::encodeName(stored).size(), MaxStoredNameBytes - c.Reserve - 8);
        EXPECT_EQ(stored.left(8), c.Name.left(8));
        EXPECT_EQ(stored.right(12), c.Name.right(12));
        // Whole characters only: the name reads back as the same text.
        EXPECT_EQ(QFile::decodeName(QFile::encodeName(stored)), stored);
        // Stored and the numbered, unfinished form of it fit the file system.
        QTemporaryDir dir;
        QFile file(dir.filePath(stored + QStringLiteral("(12).data.tmp")));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly)) << qPrintable(file.errorString());
    }
    // The sender's id is kept with the end, so that it can be taken off afterwards.
    EXPECT_EQ(WithoutIdTail(StoredFileName(cases[0].Name)).right(4), QStringLiteral(".pdf"));
    EXPECT_FALSE(WithoutIdTail(StoredFileName(cases[0].Name)).contains(u'{'));
}

TEST(SafePath, TheSendersIdComesOffAFileNameAndNothingElse)
{
    const struct {
        QString Name;
        QString Without;
    } cases[] = {
        {"report-{0A1B2C3D-4E5F-6A7B-8C9D-0E1F2A3B4C5D}.pdf", "report.pdf"},
        {"notes-{0a1b2c3d-4e5f-6a7b-8c9d-0e1f2a3b4c5d}", "notes"},
        {"x|..|y.tar-{0A1B2C3D-4E5F-6A7B-8C9D-0E1F2A3B4C5D}.gz", "x|..|y.tar.gz"},
        {"a-{0A1B2C3D-4E5F-6A7B-8C9D-0E1F2A3B4C5D}b.txt",
         "a-{0A1B2C3D-4E5F-6A7B-8C9D-0E1F2A3B4C5D}b.txt"},
        {"a-{12345}.txt", "a-{12345}.txt"},
        {"{0A1B2C3D-4E5F-6A7B-8C9D-0E1F2A3B4C5D}.png",
         "{0A1B2C3D-4E5F-6A7B-8C9D-0E1F2A3B4C5D}.png"},
        {"plain.txt", "plain.txt"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(WithoutIdTail(c.Name), c.Without) << c.Name.toStdString();
}

TEST(SafePath, RefusesASymbolicLinkThatLeadsOut)
{
    QTemporaryDir dir, outside;
    ASSERT_TRUE(QFile::link(outside.path(), dir.filePath("out")));
    EXPECT_TRUE(ResolveSafePath(dir.path(), "out/x.png").isEmpty());
    ASSERT_TRUE(QDir(dir.path()).mkdir("in"));
    ASSERT_TRUE(QFile::link(dir.filePath("in"), dir.filePath("alias")));
    EXPECT_EQ(ResolveSafePath(dir.path(), "alias/x.png"), dir.filePath("alias/x.png"));
}

TEST(SafePath, CreatesMissingFoldersPrivateToTheOwner)
{
    QTemporaryDir dir;
    const QString deep = dir.filePath("a/b/c");
    ASSERT_TRUE(ForcePrivateDirectories(deep));
    for (const char *folder : {"a", "a/b", "a/b/c"}) {
        EXPECT_TRUE(QFileInfo(dir.filePath(folder)).isDir());
        EXPECT_EQ(ModeOf(dir.filePath(folder)), 0700) << folder;
    }
    EXPECT_TRUE(ForcePrivateDirectories(deep));
}
