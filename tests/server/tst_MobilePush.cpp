// The stand-in for a mobile client of the same account: its sign-in and sign-out reach the
// account's desktop session as "Server:MobileLogin" and "Server:MobileLogout" with the
// device kind, and only while that session is signed in.
#include "common/RawClient.h"
#include "common/TestServer.h"

#include <gtest/gtest.h>

namespace {

QByteArray MobileHook(qint32 AUserId, bool ALogin, qint32 AClientType)
{
    return MakeDocument(QStringLiteral("Test.MobileLogin"), [&](TBitNode *root) {
        TBitDocument::CreateNode<TBitNode_Int32>(root, QStringLiteral("userid"))
            ->SetValue(AUserId);
        TBitDocument::CreateNode<TBitNode_Bool32>(root, QStringLiteral("login"))->SetValue(ALogin);
        TBitDocument::CreateNode<TBitNode_Int32>(root, QStringLiteral("clienttype"))
            ->SetValue(AClientType);
    });
}

} // namespace

TEST(MobilePush, TheAccountsDesktopHearsOfItsPhone)
{
    TestServer server({QStringLiteral("--demo"), QStringLiteral("--test-hooks")});
    ASSERT_TRUE(server.Started());
    RawClient hooks(server.Port());
    ASSERT_TRUE(hooks.Connected());
    // Nobody signed in as test01 yet.
    EXPECT_EQ(hooks.Code(MobileHook(10001, true, 4)), -4);

    RawClient desktop(server.Port(), QStringLiteral("test01"));
    RawClient other(server.Port(), QStringLiteral("test02"));
    ASSERT_TRUE(desktop.SignedIn() && other.SignedIn());
    const int mark = desktop.Mark();
    EXPECT_EQ(hooks.Code(MobileHook(10001, true, 4)), 0);
    EXPECT_EQ(hooks.Code(MobileHook(10001, false, 3)), 0);
    std::unique_ptr<TBitDocument> login =
        desktop.WaitFor(QStringLiteral("Server:MobileLogin"), mark);
    std::unique_ptr<TBitDocument> logout =
        desktop.WaitFor(QStringLiteral("Server:MobileLogout"), mark);
    ASSERT_TRUE(login && logout);
    EXPECT_EQ(login->FindNode(u"ClientType")->ReadUInt8(), 4);
    EXPECT_EQ(logout->FindNode(u"ClientType")->ReadUInt8(), 3);
    // The desktop stays signed in, and nobody else hears of it.
    EXPECT_TRUE(desktop.Sync());
    ASSERT_TRUE(other.Sync());
    EXPECT_TRUE(other.Pushes(QStringLiteral("Mobile")).isEmpty());
}

namespace {

QByteArray OwnMessage(const QString &AMsgId)
{
    return Request(QStringLiteral("Chat.SendMessage"), {{QStringLiteral("userid"), 10001},
                                                        {QStringLiteral("msgid"), AMsgId},
                                                        {QStringLiteral("msgtype"), 0},
                                                        {QStringLiteral("msglevel"), 0},
                                                        {QStringLiteral("content"), "hi"},
                                                        {QStringLiteral("fontstring"), ""}});
}

} // namespace

// Where the server takes several sessions of one account, each hears of the others as another
// device; a message to the own account reaches the other sessions, never its sender, and the
// receipt comes back; the others see the user leave only with the last session.
TEST(MobilePush, SessionsOfOneAccountAreEachOthersDevices)
{
    TestServer server({QStringLiteral("--demo"), QStringLiteral("--multi-session"),
                       QStringLiteral("--test-hooks")});
    ASSERT_TRUE(server.Started());
    RawClient other(server.Port(), QStringLiteral("test02"));
    auto first = std::make_unique<RawClient>(server.Port(), QStringLiteral("test01"));
    ASSERT_TRUE(other.SignedIn() && first->SignedIn());
    const int firstMark = first->Mark();
    const int otherMark = other.Mark();
    RawClient second(server.Port(), QStringLiteral("test01"));
    ASSERT_TRUE(second.SignedIn());
    // Both are still signed in, each told of the other.
    EXPECT_TRUE(first->WaitFor(QStringLiteral("Server:MobileLogin"), firstMark));
    EXPECT_TRUE(second.WaitFor(QStringLiteral("Server:MobileLogin")));
    EXPECT_EQ(first->IndexOf(QStringLiteral("Server:ForceOffline"), 0), -1);

    first->Send(OwnMessage(QStringLiteral("{own-1}")));
    ASSERT_TRUE(second.WaitForMessage(QStringLiteral("Server:ReceivedMessage"),
                                      QStringLiteral("{own-1}")));
    second.Send(
        Request(QStringLiteral("Chat.ReportMessage"),
                {{QStringLiteral("userid"), 10001}, {QStringLiteral("msgid"), "{own-1}"}}));
    ASSERT_TRUE(first->WaitForMessage(QStringLiteral("Server:ReceivedMessageReport"),
                                      QStringLiteral("{own-1}")));
    EXPECT_EQ(first->Count(QStringLiteral("Server:ReceivedMessage"), QStringLiteral("{own-1}")),
              0);
    // Unconfirmed, a message waits for the other session's next sign-in, never going back to
    // the session that sent it.
    first->Send(OwnMessage(QStringLiteral("{own-2}")));
    ASSERT_TRUE(first->Sync());
    const int offlineMark = first->Mark();
    first->Send(Request(QStringLiteral("Chat.GetOfflineMessages"), {}));
    ASSERT_TRUE(first->Sync());
    EXPECT_EQ(first->IndexOf(QStringLiteral("Server:ReceivedMessage"), offlineMark), -1);

    // The first session leaves: the second hears of a device, the others of nothing.
    const int leaveMark = second.Mark();
    first.reset();
    EXPECT_TRUE(second.WaitFor(QStringLiteral("Server:MobileLogout"), leaveMark));
    ASSERT_TRUE(other.Sync());
    EXPECT_TRUE(other.Pushes(QStringLiteral("OtherUserLogout"), otherMark).isEmpty());
    EXPECT_TRUE(other.Pushes(QStringLiteral("Mobile"), otherMark).isEmpty());
}
