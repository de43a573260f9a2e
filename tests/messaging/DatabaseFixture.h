// A signed-in user's history in a fresh folder, with a clock that steps one second per
// stored row and a capture of the logged failures.
#pragma once

#include "core/Common.h"
#include "messaging/Database.h"
#include "platform/DebugOutput.h"

#include <QDateTime>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <mutex>
#include <ostream>

// Readable failure messages for texts.
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

// Each test gets its own temporary folder, manager and log. SetUp swaps the process's debug sink
// for one that writes into this object, so TearDown has to put the old one back before the object
// is destroyed.
class DatabaseTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Installed before the database opens, so failures logged while opening are kept too. The
        // lock lets lines arrive from other threads.
        FPreviousSink = SetDebugOutputSink([this](const QString &line) {
            std::lock_guard guard(FLogLock);
            FLog << line;
        });
        FUserDir = FTemp.path() + "/Users/10001";
        FClockBase = QDateTimeToDateTime(QDateTime(QDate(2026, 5, 1), QTime(8, 0, 0)));
        // TDateTime counts days, so 1/86400 is one second: the first call gives 08:00:00, the
        // second 08:00:01. Every call advances it, whoever makes it.
        FManager.SetClock([this] { return FClockBase + (FTicks++) / 86400.0; });
        FManager.SetDBPath(FUserDir);
        ASSERT_TRUE(FManager.OpenDatabase());
    }

    void TearDown() override
    {
        // Closed while the capture is still in place, so lines logged during closing land in FLog.
        FManager.CloseDatabase();
        SetDebugOutputSink(FPreviousSink);
    }

    QStringList Log()
    {
        std::lock_guard guard(FLogLock);
        return FLog;
    }
    void ClearLog()
    {
        std::lock_guard guard(FLogLock);
        FLog.clear();
    }

    // A one-to-one message with id "m<n>" and content "text <n>".
    void AddChat(int n, int from, int to, const QString &content = QString())
    {
        // Only a null content gets the default: AddChat(5, 1, 2) stores "text 5", while passing ""
        // stores an empty text.
        EXPECT_TRUE(FManager.AddMessage(
            QStringLiteral("m%1").arg(n), mtChatMsg, mlNormal,
            content.isNull() ? QStringLiteral("text %1").arg(n) : content, "[宋体]", from, "nick",
            "actual", to, "nick2", "actual2", 0, n, ""));
    }

    void AddGroup(int n, int groupid, const QString &content = QString())
    {
        // The sender is always 7. The "g" prefix keeps ids apart from chat and room messages with
        // the same n.
        EXPECT_TRUE(
            FManager.AddGroupMessage(QStringLiteral("g%1").arg(n), groupid, mlNormal,
                                     content.isNull() ? QStringLiteral("text %1").arg(n) : content,
                                     "[宋体]", 7, "nick", "actual", 0, n, ""));
    }

    void AddRoom(int n, int roomid, const QString &content = QString())
    {
        EXPECT_TRUE(
            FManager.AddRoomMessage(QStringLiteral("r%1").arg(n), roomid, mlNormal,
                                    content.isNull() ? QStringLiteral("text %1").arg(n) : content,
                                    "[宋体]", 7, "nick", "actual", 0, n, ""));
    }

    // Runs the sqlcipher command-line tool on a file with the history's key; returns its
    // standard output, or standard error prefixed "ERR:" when it fails.
    static QString RunTool(const QString &program, const QString &file, const QString &script)
    {
        QProcess tool;
        tool.start(program, {file});
        tool.write(script.toUtf8());
        // End of input makes the tool finish after the script instead of waiting for more.
        tool.closeWriteChannel();
        tool.waitForFinished(60000);
        const QString out = QString::fromUtf8(tool.readAllStandardOutput());
        const QString err = QString::fromUtf8(tool.readAllStandardError());
        // Any text on standard error counts as failure, even with exit code 0; standard output
        // then follows it.
        return err.isEmpty() && tool.exitCode() == 0 ? out : "ERR:" + err + out;
    }
    static QString KeyScript()
    {
        // RunTool adds no key itself, so this goes at the front of a script, before any statement
        // that reads the file.
        return QStringLiteral("PRAGMA key = '%1';\nPRAGMA cipher_page_size = 4096;\n")
            .arg(QString::fromLatin1(TDatabaseSecretSettings::Defaults().DatabasePassword));
    }

    // Declared before FManager, so the folder is deleted only after the manager is destroyed.
    QTemporaryDir FTemp;
    QString FUserDir;
    TDatabaseManager FManager;
    TDateTime FClockBase = 0;
    std::atomic<int> FTicks{0};
    std::mutex FLogLock;
    QStringList FLog;
    DebugOutputSink FPreviousSink;
};
