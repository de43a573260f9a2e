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
        "C:\\x.png",
        "c:x.png",
        "a//b",
        "a/",
        "./a",
        "a/./b",
        QString("a") + QChar(0) + "b",
        "a\nb",
        "a\x7f",
        "x:stream",
    };
    for (const QString &name : cases)
        EXPECT_TRUE(ResolveSafePath(dir.path(), name).isEmpty()) << name.toStdString();
}

TEST(SafePath, AReceivedNameIsStoredInTheOrderItShowsWithoutControls)
{
    QTemporaryDir dir;
    const QString folder = dir.path();
    const struct {
        QString Name;
        QString Stored; // empty: refused
    } cases[] = {
        {QStringLiteral("report\u202Etxt.exe"), "reporttxt.exe"},
        {QStringLiteral("a\u2066b\u2069\u202Dc\u202C.txt"), "abc.txt"},
        {"two\r\nlines\tand\x07"
         "bell.txt",
         "two lines andbell.txt"},
        {QStringLiteral("Docs\u202E/in\nner/x.txt"), "Docs/in ner/x.txt"},
        {"plain.txt", "plain.txt"},
        // Cleaning never opens a way out of the folder.
        {QStringLiteral("\u202E../x"), ""},
        {"a\x07/../../x", ""},
        {QStringLiteral("\u202E"), ""},
        {"x:stream", ""},
    };
    for (const auto &c : cases) {
        const QString expected = c.Stored.isEmpty() ? QString() : folder + u'/' + c.Stored;
        EXPECT_EQ(ResolveReceivedPath(folder, c.Name), expected) << c.Name.toStdString();
    }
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
