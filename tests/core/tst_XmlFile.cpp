// The settings files' XML: read in any of its usual encodings, written as UTF-16 that other
// programs read, never left half-written, private to the owner.
#include "core/Exception.h"
#include "core/XmlFile.h"

#include "common/XmlLint.h"

#include <QFile>
#include <QStringEncoder>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

#include <sys/resource.h>
#include <sys/stat.h>

namespace {

const QString Sample = QStringLiteral(
    "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n<Network><Item><NetworkName>默认</NetworkName>"
    "<Port> 6681 </Port></Item><item/></Network>\n");

QByteArray Encode(const QString &text, QStringConverter::Encoding encoding, bool bom)
{
    QStringEncoder encoder(encoding, bom ? QStringConverter::Flag::WriteBom
                                         : QStringConverter::Flag::Default);
    return encoder(text);
}

int ModeOf(const QString &path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}

} // namespace

TEST(XmlFile, ReadsUtf16WithOrWithoutMarkAndUtf8)
{
    QString utf8Text = Sample;
    utf8Text.replace("UTF-16", "UTF-8");
    const QByteArray inputs[] = {
        Encode(Sample, QStringConverter::Utf16LE, true),
        Encode(Sample, QStringConverter::Utf16LE, false),
        Encode(Sample, QStringConverter::Utf16BE, true),
        Encode(Sample, QStringConverter::Utf16BE, false),
        Encode(utf8Text, QStringConverter::Utf8, false),
        Encode(utf8Text, QStringConverter::Utf8, true),
    };
    for (const QByteArray &bytes : inputs) {
        const auto root = ParseXml(bytes);
        ASSERT_EQ(root->Name(), "Network");
        ASSERT_EQ(root->ChildCount(), 2);
        const TXmlElement *item = root->FindChild(u"Item");
        ASSERT_TRUE(item);
        EXPECT_EQ(item->FindChild(u"NetworkName")->Text(), "默认");
        EXPECT_EQ(item->FindChild(u"Port")->Text(), " 6681 ");
        EXPECT_EQ(root->Child(1)->Name(), "item");
    }
}

TEST(XmlFile, RefusesWhatIsNotWellFormed)
{
    const QByteArray inputs[] = {
        "",
        "<a>",
        "<a></b>",
        "not xml",
        "<a/><b/>",
        Encode(Sample, QStringConverter::Utf16LE, true).chopped(3),
        QByteArray("<a>\xff\xfe\xfd</a>"),
    };
    for (const QByteArray &bytes : inputs)
        EXPECT_THROW(ParseXml(bytes), Exception) << bytes.toStdString();
}

TEST(XmlFile, WritesUtf16WithMarkAndDeclarationThatOthersRead)
{
    QTemporaryDir dir;
    TXmlElement root("Config");
    TXmlElement *section = root.AddChild("ChatOptions");
    section->AddChild("BusyText", "我正在忙 <&> \"'");
    section->AddChild("Empty");
    // Characters XML cannot carry are left out rather than breaking the file.
    section->AddChild("Odd", QString("a") + QChar(1) + QChar(0xD800) + "b😀");
    const QString file = dir.filePath("sub/Config.xml");
    ASSERT_TRUE(SaveXmlFile(file, root).Ok());

    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    ASSERT_GE(bytes.size(), 2);
    EXPECT_EQ(quint8(bytes[0]), 0xFF);
    EXPECT_EQ(quint8(bytes[1]), 0xFE);
    EXPECT_TRUE(Encode("x", QStringConverter::Utf16LE, false).size() == 2);
    const QString text = QStringDecoder(QStringConverter::Utf16LE)(bytes.mid(2));
    EXPECT_TRUE(text.startsWith("<?xml version=\"1.0\" encoding=\"UTF-16\"?>"));

    QString lint;
    EXPECT_TRUE(XmlLintAccepts(file, &lint)) << lint.toStdString();
    const auto back = LoadXmlFile(file);
    const TXmlElement *chat = back->FindChild(u"ChatOptions");
    ASSERT_TRUE(chat);
    EXPECT_EQ(chat->FindChild(u"BusyText")->Text(), "我正在忙 <&> \"'");
    EXPECT_EQ(chat->FindChild(u"Empty")->Text(), "");
    EXPECT_EQ(chat->FindChild(u"Odd")->Text(), "ab😀");
    EXPECT_EQ(ModeOf(file), 0600);
    EXPECT_EQ(ModeOf(dir.filePath("sub")), 0700);
}

TEST(XmlFile, AFailedSaveLeavesTheOlderFile)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("LocalUsers.xml");
    ASSERT_TRUE(SaveXmlFile(file, TXmlElement("LocalUsers")).Ok());
    // A file-size limit makes the write of a large document fail, whatever our rights.
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    TXmlElement large("Other", QString(20000, u'x'));
    const TFileWrite written = SaveXmlFile(file, large);
    EXPECT_FALSE(written.Ok());
    EXPECT_TRUE(written.DiskFull()) << written.LogText().toStdString();
    ::setrlimit(RLIMIT_FSIZE, &saved);
    EXPECT_EQ(LoadXmlFile(file)->Name(), "LocalUsers");
}

// A save that changes nothing leaves the very same file (no new file renamed over it); a
// changed document, or a file others may read, is written anew.
TEST(XmlFile, ASaveOfTheSameBytesLeavesThePrivateFileAlone)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("Network.xml");
    const auto inode = [&file] {
        struct stat st {};
        return ::stat(QFile::encodeName(file).constData(), &st) == 0 ? st.st_ino : ino_t(0);
    };
    TXmlElement root("Network");
    root.AddChild("Item", "默认");
    ASSERT_TRUE(SaveXmlFile(file, root).Ok());
    const ino_t first = inode();
    ASSERT_TRUE(SaveXmlFile(file, root).Ok());
    EXPECT_EQ(inode(), first);

    ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0644), 0);
    ASSERT_TRUE(SaveXmlFile(file, root).Ok());
    EXPECT_NE(inode(), first);
    EXPECT_EQ(ModeOf(file), 0600);

    const ino_t second = inode();
    root.AddChild("Item", "other");
    ASSERT_TRUE(SaveXmlFile(file, root).Ok());
    EXPECT_NE(inode(), second);
    EXPECT_EQ(LoadXmlFile(file)->ChildCount(), 2);
}
