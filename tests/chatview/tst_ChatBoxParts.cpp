// The parts the conversation page draws for a received file, without the page: one rule for
// the file's name, so that it reads the same live (from the code, before it arrives) and from
// the history (from the file stored under that name), whatever characters the sender used.
#include "AttachmentFiles.h"

#include "chatview/ChatBoxContent.h"
#include "chatview/LocalScheme.h"
#include "core/SafePath.h"

#include <QDir>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

TEST(ChatBoxParts, AReceivedFileReadsTheSameLiveAndFromTheHistory)
{
    QTemporaryDir dir;
    const QString received = dir.filePath(QStringLiteral("received"));
    ASSERT_TRUE(QDir().mkpath(received));
    TLocalScheme::Instance().SetUserFolders(dir.filePath(QStringLiteral("chat")), QString(),
                                            received);
    const TChatBoxPictures pictures;
    const struct {
        QString Base, Extension; // the sender's name, its id between them in the code
        QString Stored;          // the file as the receiving side stores it
        QString Shown;
    } cases[] = {
        // "\" is a character of a name here, not a folder.
        {QStringLiteral("back\\slash"), ".txt", QStringLiteral("back\\slash.txt"),
         QStringLiteral("back\\slash.txt")},
        // A program is stored renamed, and shown by its own name either way.
        {QStringLiteral("invoicefdp"), ".exe", QStringLiteral("invoicefdp.exe.重命名"),
         QStringLiteral("invoicefdp.exe")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Stored.toStdString());
        const QString code = "[Msg_File]" + c.Base + '-' + GuidA + c.Extension + "[/Msg_File]";
        // Live, before the file is here: the line names no file yet.
        const QJsonObject live =
            SuperObjectParts(code, code + u'|', "m1", true, false, pictures).at(0).toObject();
        const QString file = MakeFile(QDir(received).filePath(c.Stored));
        // The history keeps the path the file was stored at.
        const QJsonObject history =
            SuperObjectParts(code, code + u'|' + file + u'|', "m1", true, true, pictures)
                .at(0)
                .toObject();
        EXPECT_EQ(live.value("title").toString(), c.Shown);
        EXPECT_EQ(history.value("title").toString(), c.Shown);
        EXPECT_EQ(history.value("name").toString(), live.value("name").toString());
        // Found where it lies: received, with its links to open it, not waiting on the server.
        EXPECT_EQ(history.value("status").toString(), QStringLiteral("文件已接收..."));
        EXPECT_EQ(history.value("icon").toString(), QStringLiteral("type"));
        EXPECT_EQ(UserFolderFile(file), file);
    }
}
