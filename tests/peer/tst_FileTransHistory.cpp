// The transfer history file and the names of received files.
#include "peer/FileTrans.h"

#include "common/FakeResources.h"

#include "core/XmlFile.h"

#include <QDir>
#include <QFile>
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
    for (const auto &[name, value] : values) {
        if (!without.contains(name))
            item->AddChild(name, value);
    }
}

TEST(FileTransHistory, SizesAbove32BitsAndIncompleteItemsSurviveSaveAndLoad)
{
    QTemporaryDir dir;
    TXmlElement root(QStringLiteral("FileTransSessions"));
    AddItem(root, "a", 5000000000LL);
    AddItem(root, "b", 1, {"TargetPath"});
    AddItem(root, "c", 7, {"CompleteTime"});
    SaveXmlFile(dir.filePath("in.xml"), root);

    ScopedFakeResources resources;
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
    EXPECT_EQ(big.FFileShowName, u"films");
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
    EXPECT_TRUE(bytes.startsWith("\xFF\xFE"));
    EXPECT_TRUE(QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.constData() + 2),
                                   (bytes.size() - 2) / 2)
                    .contains(QStringLiteral("encoding=\"UTF-16\"")));
}

TEST(FileTransHistory, LocalFileNamesAreFreeAndLoseTheirGuidTail)
{
    QTemporaryDir dir;
    const auto path = [&](const QString &name) { return dir.filePath(name); };
    const auto touch = [&](const QString &name) {
        QFile file(path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    };
    const QString guid = QStringLiteral("-{6F9619FF-8B86-D011-B42D-00C04FC964FF}");
    EXPECT_EQ(TFileTransManager::GetLocalFileName(path("photo" + guid + ".jpg")),
              path("photo.jpg"));
    touch("photo.jpg");
    EXPECT_EQ(TFileTransManager::GetLocalFileName(path("photo" + guid + ".jpg")),
              path("photo(1).jpg"));
    // A tail that is no GUID stays.
    EXPECT_EQ(TFileTransManager::GetLocalFileName(path("a-{b}.txt")), path("a-{b}.txt"));
    const QString renamed = QStringLiteral(".重命名");
    touch("tool.exe" + renamed);
    touch("tool(1).exe" + renamed);
    EXPECT_EQ(TFileTransManager::GetLocalFileName(path("tool.exe" + renamed)),
              path("tool(2).exe" + renamed));
    EXPECT_EQ(TFileTransManager::split(QStringLiteral("-{a-{-{b"), QStringLiteral("-{")),
              (QStringList{"a", "b"}));
}

} // namespace
