// The exception logger's one line.
#include "core/ExceptionLogger.h"
#include "platform/DebugOutput.h"

#include <QStringList>

#include <gtest/gtest.h>

TEST(ExceptionLogger, WritesTheFixedLineFormat)
{
    QStringList lines;
    const DebugOutputSink previous = SetDebugOutputSink([&](const QString &l) { lines << l; });
    LogException("Invalid BitDocument Code", "Tolva.exe", "Client.GlobalClient",
                 "TGlobalClient.OnMainCmdRecvData");
    LogException("", "Main.bpl", "ChatFrm", "TfrmChat.Send", "1");
    LogException("%1 %2 stays", "Tolva.exe", "Client.Common", "X.Y", "(userid: Integer)");
    SetDebugOutputSink(previous);
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0], "[error]:Invalid BitDocument Code, [modulename]:Tolva.exe, "
                        "[unitname]:Client.GlobalClient, "
                        "[methodname]:TGlobalClient.OnMainCmdRecvData, [position]:");
    EXPECT_EQ(lines[1], "[error]:, [modulename]:Main.bpl, [unitname]:ChatFrm, "
                        "[methodname]:TfrmChat.Send, [position]:1");
    EXPECT_EQ(lines[2], "[error]:%1 %2 stays, [modulename]:Tolva.exe, [unitname]:Client.Common, "
                        "[methodname]:X.Y, [position]:(userid: Integer)");
}

TEST(ExceptionLogger, AFailingSinkIsSwallowed)
{
    const DebugOutputSink previous =
        SetDebugOutputSink([](const QString &) { throw std::runtime_error("sink"); });
    EXPECT_NO_THROW(LogException("m", "Tolva.exe", "U", "C.M"));
    SetDebugOutputSink(previous);
}
