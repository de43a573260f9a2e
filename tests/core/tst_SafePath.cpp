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
