// The exception logger's one line, and the logging scope of a unit.
#include "core/ExceptionLogger.h"

#include "core/BitDocument.h"
#include "core/Exception.h"
#include "platform/DebugOutput.h"

#include <QStringList>

#include <gtest/gtest.h>

TEST(ExceptionLogger, WritesTheFixedLineFormat)
{
    QStringList lines;
    // The sink is global and this one refers to a local list, so the previous sink is put back
    // before the ASSERT, which can leave the test early.
    const DebugOutputSink previous = SetDebugOutputSink([&](const QString &l) { lines << l; });
    LogException("Invalid BitDocument Code", "Tolva.exe", "Client.GlobalClient",
                 "TGlobalClient.OnMainCmdRecvData");
    LogException("", "Main.bpl", "ChatFrm", "TfrmChat.Send", "1");
    // Percent signs in a message must come out as written and must not be taken as places for the
    // later fields.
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
    // Logging happens while an error is already being handled, so an exception from the sink must
    // not escape from LogException.
    const DebugOutputSink previous =
        SetDebugOutputSink([](const QString &) { throw std::runtime_error("sink"); });
    EXPECT_NO_THROW(LogException("m", "Tolva.exe", "U", "C.M"));
    SetDebugOutputSink(previous);
}

namespace {

// A manager with two handlers of server documents, one of which fails.
class TSampleManager {
public:
    int Applied = 0;
    void OnAddContactAckExecute(TBindingEvent *) { ++Applied; }
    void OnServer_Kick(const TBitDocument &) { throw Exception("no node userid"); }
};

} // namespace

TEST(ExceptionLogger, HandlersRunInsideTheirUnitsCatchAndLogUnderTheirNames)
{
    // The part before the dot is dropped, [ACK] becomes Ack, and On and Execute go around the
    // rest. A "Server:" name gets OnServer_ instead.
    EXPECT_EQ(TLogScope::HandlerNameOf("Contacts.AddContact[ACK]"), "OnAddContactAckExecute");
    EXPECT_EQ(TLogScope::HandlerNameOf("Server:OtherUserLogin"), "OnServer_OtherUserLoginExecute");
    EXPECT_EQ(TLogScope::HandlerNameOf("Chat.UploadSuperObject"), "OnUploadSuperObjectExecute");

    QStringList lines;
    const DebugOutputSink previous = SetDebugOutputSink([&](const QString &l) { lines << l; });
    const TLogScope scope("Client.Sample", "TSampleManager", "TNotifyFromServer");
    TSampleManager manager;
    auto add =
        scope.Bind(&manager, "Contacts.AddContact[ACK]", &TSampleManager::OnAddContactAckExecute);
    // The name is given explicitly because the derived one would be OnServer_KickExecute.
    auto kick =
        scope.Bind(&manager, "Server:Kick", &TSampleManager::OnServer_Kick, "OnServer_Kick");
    FireEvent("Contacts.AddContact[ACK]");
    TBitDocument push;
    FireEvent("Server:Kick", &push);
    // Bind refuses the event before the method runs, which shows in the message: it differs from
    // the one OnServer_Kick throws.
    FireEvent("Server:Kick"); // no document at all: refused, and logged the same way
    // Guard logs under the scope's second name, TSampleManager, while bound handlers are logged
    // under the third, TNotifyFromServer.
    scope.Guard("Remove", [] { throw Exception("gone"); });
    SetDebugOutputSink(previous);

    EXPECT_EQ(manager.Applied, 1);
    // The lines stand in the order of the calls; the first event succeeded and logged nothing.
    EXPECT_EQ(lines, (QStringList{
                         "[error]:no node userid, [modulename]:Tolva.exe, "
                         "[unitname]:Client.Sample, [methodname]:TNotifyFromServer.OnServer_Kick, "
                         "[position]:",
                         "[error]:A server document without content, [modulename]:Tolva.exe, "
                         "[unitname]:Client.Sample, [methodname]:TNotifyFromServer.OnServer_Kick, "
                         "[position]:",
                         "[error]:gone, [modulename]:Tolva.exe, [unitname]:Client.Sample, "
                         "[methodname]:TSampleManager.Remove, [position]:"}));
}
