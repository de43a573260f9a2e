// The markup of message content: codes for pictures, files and mentions, the file name inside
// a code, the super-object list of a content, and the identifiers.
#include "core/FileKinds.h"
#include "messaging/Chat.h"
#include "messaging/Database.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

const QRegularExpression guidPattern(
    QStringLiteral("\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\}"));

QString MakeFile(const QTemporaryDir &dir, const QString &name)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("x");
    return path;
}

// The element parts of a super-object list, in order (paths hold no "|").
QStringList Elements(const QString &list)
{
    QStringList elements;
    for (const QString &line : list.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts))
        elements << line.left(line.lastIndexOf(u'|'));
    return elements;
}

} // namespace

TEST(ChatMarkup, CodesOfFilesByKind)
{
    QTemporaryDir dir;
    TChatManager chat;
    struct Case {
        const char *name;
        const char *file;
        const char *expected; // regular expression; empty means no code
    };
    const Case cases[] = {
        {"picture", "photo.PNG", "^\\[Msg_Image\\]\\{[0-9A-F-]{36}\\}\\.PNG\\[/Msg_Image\\]$"},
        {"document keeps its extension as written", "notes.TXT",
         "^\\[Msg_File\\]notes-\\{[0-9A-F-]{36}\\}\\.TXT\\[/Msg_File\\]$"},
        {"archive", "bundle.zip", ""},
        {"voice clip", "voice.mp3", ""},
        {"no extension", "README", ""},
        {"GUID-shaped tail without braces gets a GUID of its own",
         "a-12345678-1234-1234-1234-123456789012x.txt",
         "^\\[Msg_File\\]a-12345678-1234-1234-1234-123456789012x-\\{[0-9A-F-]{36}\\}\\.txt"
         "\\[/Msg_File\\]$"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString code = chat.GetSuperObjectCode(QStringLiteral("  ") + MakeFile(dir, c.file));
        if (QByteArray(c.expected).isEmpty())
            EXPECT_TRUE(code.isEmpty()) << code.toStdString();
        else
            EXPECT_TRUE(QRegularExpression(QString::fromLatin1(c.expected)).match(code).hasMatch())
                << code.toStdString();
    }
    EXPECT_TRUE(chat.GetSuperObjectCode(dir.filePath("missing.txt")).isEmpty());
    EXPECT_TRUE(chat.GetSuperObjectCode(QStringLiteral("   ")).isEmpty());
}

TEST(ChatMarkup, AResentReceivedFileKeepsOneGuid)
{
    QTemporaryDir dir;
    TChatManager chat;
    const QString old = QStringLiteral("{0A1B2C3D-0000-1111-2222-333344445555}");
    const QString code =
        chat.GetSuperObjectCode(MakeFile(dir, QStringLiteral("report-") + old.toLower() + ".pdf"));
    ASSERT_TRUE(code.startsWith(QStringLiteral("[Msg_File]report-{")));
    EXPECT_FALSE(code.contains(old, Qt::CaseInsensitive));
    EXPECT_EQ(code.count(guidPattern), 1);
    EXPECT_TRUE(code.endsWith(QStringLiteral("}.pdf[/Msg_File]")));
}

TEST(ChatMarkup, FileNameInsideACode)
{
    TChatManager chat;
    const QString guid = QStringLiteral("{0A1B2C3D-0000-1111-2222-333344445555}");
    const struct {
        QString code;
        QString name;
    } cases[] = {
        {"[Msg_Image]" + guid + ".png[/Msg_Image]", guid + ".png"},
        {"[Msg_File]a-" + guid + ".txt[/Msg_File]", "a-" + guid + ".txt"},
        {"[Msg_Audio]v-0123.mp3[/Msg_Audio]", "v-0123.mp3"},
        {chat.GetSuperObjectNameCode(10002, "张三"), ""},
        {"[Msg_Image]", ""},
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(chat.GetFileNameFromSuperObjectCode(c.code), c.name) << c.code.toStdString();
    EXPECT_EQ(chat.GetSuperObjectNameCode(10002, "张三"),
              QStringLiteral("[Msg_UserId]@张三-10002[/Msg_UserId]"));
}

TEST(ChatMarkup, SuperObjectListOfAContent)
{
    TChatManager chat;
    const QString file = QStringLiteral("[Msg_File]f.txt[/Msg_File]");
    const QString image = QStringLiteral("[Msg_Image]{A}.png[/Msg_Image]");
    const QString mention = QStringLiteral("[Msg_UserId]@Li-10003[/Msg_UserId]");
    const struct {
        const char *name;
        QString content;
        QStringList elements;
    } cases[] = {
        {"pictures come before files", "a" + file + "b" + image, {image, file}},
        {"every complete element of a kind", image + image, {image, image}},
        {"an open tag without closing ends its kind", image + "[Msg_Image]x", {image}},
        {"a stray closing tag first ends its kind at once", "[/Msg_Image]" + image + file, {file}},
        {"mentions", "hi " + mention, {mention}},
        {"share and received file",
         "[Msg_ShareFile]1|101|abc|s.txt[/Msg_ShareFile]"
         "[Msg_ReceiveFile]7|r.txt[/Msg_ReceiveFile]",
         {"[Msg_ShareFile]1|101|abc|s.txt[/Msg_ShareFile]",
          "[Msg_ReceiveFile]7|r.txt[/Msg_ReceiveFile]"}},
        {"empty", "", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString list = chat.GetSuperObjectsFromContent(c.content, QString(), 1, QString());
        EXPECT_EQ(Elements(list), c.elements);
        if (!c.elements.isEmpty()) {
            EXPECT_TRUE(list.endsWith(QStringLiteral("\r\n")));
        }
    }
    // Mentions have no path; without a signed-in user no other line has one either.
    EXPECT_EQ(chat.GetSuperObjectsFromContent(mention + image, QString(), 0, {}),
              image + "|\r\n" + mention + "|\r\n");
}

TEST(ChatMarkup, CraftedMarkupEndsTheScans)
{
    TChatManager chat;
    // Tags nested, repeated and left open: both the list and the readable text finish.
    QString crafted;
    for (int i = 0; i < 20000; ++i)
        crafted += QStringLiteral("[Msg_Image][Msg_File][/Msg_Image[Msg_UserId]@-[/Msg_File]");
    crafted += QStringLiteral("[/Msg_Image]");
    const QString list = chat.GetSuperObjectsFromContent(crafted, QString(), 0, QString());
    EXPECT_FALSE(list.isEmpty());
    EXPECT_LE(TDatabaseManager::GetReadableText(crafted).size(), crafted.size());
}

TEST(ChatMarkup, Identifiers)
{
    TChatManager chat;
    const QString id = chat.GetNewMsgId();
    EXPECT_TRUE(QRegularExpression("^[0-9a-f]{32}$").match(id).hasMatch());
    EXPECT_NE(chat.GetNewMsgId(), id);

    EXPECT_EQ(chat.GetNewSuperObjectId(), 10001);
    chat.SetCurrentSuperObjectId(2147483647 - 1);
    EXPECT_EQ(chat.GetNewSuperObjectId(), 2147483647);
    EXPECT_EQ(chat.GetNewSuperObjectId(), 10000);
    EXPECT_EQ(chat.GetNewSuperObjectId(), 10001);

    EXPECT_EQ(TChatManager::split("a-{b-{-{c", "-{"), (QStringList{"a", "b", "c"}));
    EXPECT_TRUE(TChatManager::split("", "-{").isEmpty());
}

TEST(ChatMarkup, FileKinds)
{
    EXPECT_TRUE(IsImageFileExt(".JPEG"));
    EXPECT_FALSE(IsImageFileExt("jpeg"));
    EXPECT_TRUE(IsDocumentFileExt(".PptX"));
    EXPECT_FALSE(IsDocumentFileExt(".zip"));
    EXPECT_TRUE(IsAudioFileExt(".MP3"));
    EXPECT_FALSE(IsAudioFileExt(".wav"));
    // No graphical application, no clipboard.
    EXPECT_TRUE(GetClipboardFiles().isEmpty());
}
