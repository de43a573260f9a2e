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
