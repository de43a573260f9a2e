// Every road the program writes a whole file by, on a real full disk (a small tmpfs filled to
// the last byte): the write is refused and says the disk is full, the file it was to replace
// keeps its old bytes, nothing half-written is left beside it; once there is room again the
// same write takes the file's place.
#include "common/FullDisk.h"

#include "core/BitDocument.h"
#include "core/Config.h"
#include "core/FileWrite.h"
#include "core/SafePath.h"
#include "core/SaveCopy.h"
#include "core/XmlFile.h"
#include "platform/AutoStart.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

namespace {

QByteArray Read(const QString &AFile)
{
    QFile file(AFile);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool Put(const QString &AFile, const QByteArray &ABytes)
{
    QFile file(AFile);
    return file.open(QIODevice::WriteOnly) && file.write(ABytes) == ABytes.size() && file.flush();
}

// Saves an environment variable for the test's life.
class Env {
public:
    Env(const char *AName, const QString &AValue) : FName(AName), FSaved(qgetenv(AName))
    {
        qputenv(AName, AValue.toUtf8());
    }
    ~Env() { qputenv(FName, FSaved); }

private:
    const char *FName;
    QByteArray FSaved;
};

// One road: the file it writes (below the disk) and the write itself.
struct TRoad {
    const char *Name;
    std::function<QString(const FullDisk &)> File;
    std::function<TFileWrite(const FullDisk &)> Write;
};

// More than a page of the disk, so that a full disk cannot take it.
const QByteArray NewBytes(1700, 'n');

std::vector<TRoad> Roads(const QString &ASource)
{
    const auto named = [](const char *AName) {
        return [AName](const FullDisk &ADisk) { return ADisk.FilePath(QLatin1String(AName)); };
    };
    return {
        {"the routine itself", named("whole.bin"),
         [](const FullDisk &ADisk) {
             return WriteWholeFile(ADisk.FilePath(QStringLiteral("whole.bin")), NewBytes,
                                   TFileAccess::Kept);
         }},
        {"a private file (caches, the user's files)", named("private.bin"),
         [](const FullDisk &ADisk) {
             return WritePrivateFile(ADisk.FilePath(QStringLiteral("private.bin")), NewBytes);
         }},
        {"save as (pictures, file cards, transfer links)", named("saved.bin"),
         [ASource](const FullDisk &ADisk) {
             return CopyFileReplacing(ASource, ADisk.FilePath(QStringLiteral("saved.bin")));
         }},
        {"a settings file", named("Settings.xml"),
         [](const FullDisk &ADisk) {
             TXmlElement root(QStringLiteral("Settings"));
             root.AddChild(QStringLiteral("Text"), QString(800, u'设'));
             return SaveXmlFile(ADisk.FilePath(QStringLiteral("Settings.xml")), root);
         }},
        {"the network list", [](const FullDisk &) { return TNetworkOptions::FileName(); },
         [](const FullDisk &) {
             TNetworkOptions networks(nullptr);
             for (int i = 0; i < 20; ++i) {
                 TNetworkItem *item = networks.Add();
                 item->SetNetworkName(QStringLiteral("网络%1").arg(i));
                 item->SetAddress(QStringLiteral("10.0.0.%1").arg(i));
                 item->SetPort(6681);
             }
             return networks.SaveData();
         }},
        {"the autostart entry",
         [](const FullDisk &) { return AutoStartFile(QStringLiteral("tolva")); },
         [](const FullDisk &) {
             return RegisterAutoStart(QStringLiteral("tolva"), QString(600, u'启'),
                                      QStringLiteral("/opt/tolva/bin/tolva"));
         }},
        {"a message document", named("document.bin"),
         [](const FullDisk &ADisk) {
             TBitDocument document;
             TBitDocument::CreateNode<TBitNode_String>(document.Root(), QStringLiteral("text"))
                 ->SetValue(QString(900, u'文'));
             try {
                 document.SaveToFile(ADisk.FilePath(QStringLiteral("document.bin")));
                 return TFileWrite::Done();
             } catch (const std::exception &AError) {
                 // The document's writer raises the routine's failure: its words say why.
                 const QString why = QString::fromUtf8(AError.what());
                 return TFileWrite::Failed(QString(), why,
                                           why.contains(qt_error_string(ENOSPC)) ? ENOSPC : 0);
             }
         }},
    };
}

} // namespace

TEST(FileWrite, EveryWholeFileRoadOnAFullDiskKeepsTheOldFileAndSaysTheDiskIsFull)
{
    FullDisk disk;
    if (!disk.Mounted())
        GTEST_SKIP() << "a small disk of its own needs the right to mount: "
                     << disk.Error().toStdString();
    QTemporaryDir elsewhere;
    const QString source = elsewhere.filePath(QStringLiteral("source.bin"));
    ASSERT_TRUE(Put(source, NewBytes));
    const Env home("TOLVA_HOME", disk.Path());
    const Env config("XDG_CONFIG_HOME", disk.FilePath(QStringLiteral("config")));
    const QByteArray old("the old content, which must survive");

    for (const TRoad &road : Roads(source)) {
        SCOPED_TRACE(road.Name);
        const QString file = road.File(disk);
        ASSERT_TRUE(QDir().mkpath(QFileInfo(file).absolutePath()));
        ASSERT_TRUE(Put(file, old));
        const QStringList before = QDir(QFileInfo(file).absolutePath()).entryList(QDir::Files);

        disk.Fill();
        const TFileWrite written = road.Write(disk);
        EXPECT_FALSE(written.Ok());
        EXPECT_TRUE(written.DiskFull()) << written.LogText().toStdString();
        EXPECT_EQ(written.Cause(), QStringLiteral("磁盘空间已满"));
        EXPECT_EQ(Read(file), old);
        EXPECT_EQ(QDir(QFileInfo(file).absolutePath()).entryList(QDir::Files), before);

        disk.Free();
        const TFileWrite again = road.Write(disk);
        EXPECT_TRUE(again.Ok()) << again.LogText().toStdString();
        EXPECT_NE(Read(file), old);
        EXPECT_GE(Read(file).size(), 600);
    }
}

// A write of a whole file leaves the rights the file it replaces had, and one that cannot be
// made at all says why in the person's words.
TEST(FileWrite, AReplacedFileKeepsItsRightsAndAFailureSaysWhy)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("kept.txt"));
    ASSERT_TRUE(Put(file, "old"));
    ASSERT_TRUE(QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup
                                                | QFile::ReadOther));
    ASSERT_TRUE(WriteWholeFile(file, QByteArray("new"), TFileAccess::Kept).Ok());
    EXPECT_EQ(Read(file), QByteArray("new"));
    EXPECT_TRUE(QFile::permissions(file) & QFile::ReadOther);

    const TFileWrite missing =
        WriteWholeFile(dir.filePath(QStringLiteral("no/such/folder/x")), "x", TFileAccess::Kept);
    EXPECT_FALSE(missing.Ok());
    EXPECT_FALSE(missing.Cause().isEmpty());
    EXPECT_EQ(missing.Explained(QStringLiteral("文件保存失败！")),
              QStringLiteral("文件保存失败！（%1）").arg(missing.Cause()));
}
