// The pushes about other users reach every copy of that user in a signed-in client: another
// user (a raw protocol client) signs in, changes status, signature and profile, and leaves.
#include "common/FreshHome.h"
#include "common/NoticeRecorder.h"
#include "common/RawClient.h"
#include "common/TestServer.h"

#include "core/BindingEvents.h"
#include "core/Config.h"
#include "core/CurrentUser.h"
#include "core/GlobalClient.h"
#include "core/LoginParams.h"
#include "core/Notices.h"
#include "directory/Contacts.h"
#include "directory/Departments.h"
#include "messaging/MsgBox.h"

#include "common/PointAtServer.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// Returns null when the id belongs to nobody in the contact list, which the test below relies on
// for 10010. The contact is looked up afresh for each check, so no pointer is kept across a push.
TOtherUser *Contact(TGlobalClient &client, qint32 id)
{
    return client.ContactManager()->FindContact(QString::number(id), true);
}

// Searches the department tree, which keeps its own object for a user who is also a contact. The
// guard is held for the search alone and released on return.
TOtherUser *DepartUser(TGlobalClient &client, qint32 id)
{
    auto guard = client.DepartmentManager()->Guard();
    return client.DepartmentManager()->FindDepartUser(QString::number(id));
}

} // namespace

TEST(CoreEvents, AnotherUsersChangesReachEveryCopyAndFireTheirNotices)
{
    FreshHome home;
    TestServer server({"--demo", "--test-hooks"});
    ASSERT_TRUE(server.Started());
    TGlobalClient client;
    QStringList notices;
    // Keeps the name and the first number, so a login push about user 10002 becomes the entry
    // "Client:OnOtherUserLogin 10002". The list is captured by reference and therefore declared
    // before the recorder, so that it outlives it.
    NoticeRecorder recorder([&](const QString &name, qint64 first, qint64) {
        notices << QStringLiteral("%1 %2").arg(name).arg(first);
    });
    // Listening starts before the sign-in, so no notice can slip past between the two.
    recorder.ListenAll(Notices::OnOtherUserLogin, Notices::OnOtherUserLoginStatusChanged,
                       Notices::OnOtherUserSignatureChanged, Notices::OnOtherUserInfoChanged,
                       Notices::OnOtherUserLogout, Notices::OnLoginSuccess);
    PointAtServer(client, server.Port());
    client.LoginParams()->SetLoginName("test01");
    client.LoginParams()->SetPassword("tolva-demo");
    client.LoginParams()->SetFetchUserData(true);
    client.Login();
    // Login() does not wait for the outcome, so the contacts and the tree are read only once the
    // session reports itself signed in.
    ASSERT_TRUE(WaitUntil([&] { return client.Logined(); }));
    ASSERT_NE(Contact(client, 10002), nullptr);
    ASSERT_NE(DepartUser(client, 10002), nullptr);
    EXPECT_EQ(Contact(client, 10002)->LoginStatus(), lsOffline);
    // The session's look-up prefers the contact over the user's other copies, and finds a
    // user who is no contact in the department tree.
    EXPECT_EQ(client.FindOtherUser("10002"), Contact(client, 10002));
    EXPECT_EQ(client.FindOtherUser("test02"), Contact(client, 10002));
    // User 10010 must be no contact, or the next look-up would not have to fall back to the tree.
    ASSERT_EQ(Contact(client, 10010), nullptr);
    EXPECT_EQ(client.FindOtherUser("10010"), DepartUser(client, 10010));
    // Without this the comparison above would also pass if both sides were null.
    EXPECT_NE(client.FindOtherUser("10010"), nullptr);
    EXPECT_EQ(client.FindOtherUser("nobody"), nullptr);

    {
        // The raw client lives only inside this block; its destruction at the closing brace is
        // what produces the logout notice awaited afterwards.
        RawClient other(server.Port(), "test02");
        ASSERT_TRUE(other.SignedIn());
        // Entries are never cleared, which works because each step waits for a notice name that
        // has not fired before. Both copies are read right after the notice, so they must be
        // updated by then.
        ASSERT_TRUE(WaitUntil([&] { return notices.contains("Client:OnOtherUserLogin 10002"); }));
        EXPECT_EQ(Contact(client, 10002)->LoginStatus(), lsOnline);
        EXPECT_EQ(DepartUser(client, 10002)->LoginStatus(), lsOnline);

        // Status 3 is read back below as lsBusy. The reply reaches the other user's connection
        // while the push travels on this client's own, so a code of 0 does not yet mean that the
        // copies have changed.
        EXPECT_EQ(other.Code(Request("Users.ChangeLoginStatus", {{"loginstatus", 3}})), 0);
        ASSERT_TRUE(WaitUntil(
            [&] { return notices.contains("Client:OnOtherUserLoginStatusChanged 10002"); }));
        EXPECT_EQ(Contact(client, 10002)->LoginStatus(), lsBusy);
        EXPECT_EQ(DepartUser(client, 10002)->LoginStatus(), lsBusy);

        const QString signature = QString::fromUtf8("新的签名");
        EXPECT_EQ(other.Code(Request("Users.ChangeSignature", {{"signature", signature}})), 0);
        ASSERT_TRUE(WaitUntil(
            [&] { return notices.contains("Client:OnOtherUserSignatureChanged 10002"); }));
        EXPECT_EQ(Contact(client, 10002)->Signature(), signature);
        EXPECT_EQ(DepartUser(client, 10002)->Signature(), signature);
    }
    ASSERT_TRUE(WaitUntil([&] { return notices.contains("Client:OnOtherUserLogout 10002"); }));
    EXPECT_EQ(Contact(client, 10002)->LoginStatus(), lsOffline);
    EXPECT_EQ(DepartUser(client, 10002)->LoginStatus(), lsOffline);
    client.Logout();
}

// Needs no server: the push is built by hand and fired within the process, with a status of 7.
TEST(CoreEvents, AStatusOutsideTheKnownOnesChangesNothing)
{
    FreshHome home;
    TGlobalClient client;
    int fired = 0;
    auto notice = Notices::OnOtherUserLoginStatusChanged.Subscribe([&](qint32) { ++fired; });
    TBitDocument push;
    push.SetName("Server:OtherUserLoginStatusChanged");
    TBitDocument::CreateNode<TBitNode_Int32>(push.Root(), "userid")->SetValue(10002);
    TBitDocument::CreateNode<TBitNode_Int16>(push.Root(), "loginstatus")->SetValue(7);
    TBitDocument::CreateNode<TBitNode_Int16>(push.Root(), "clienttype")->SetValue(1);
    FireEvent(push.Name(), &push);
    // Read without waiting, because FireEvent runs its handlers before it returns; the system
    // message test counts on the same.
    EXPECT_EQ(fired, 0);
}

TEST(CoreEvents, LinksGetTheServersAddress)
{
    FreshHome home;
    TGlobalClient client;
    client.Config()->NetworkOptions()->CurrentItem()->SetAddress("im.example.org");
    client.ServerInfo()->SetPort_Httpd(80);
    // Port 80 is left out of the address, while 8080 is appended as ":8080". The placeholder
    // matches in lower and upper case alike.
    EXPECT_EQ(client.ConvertURLVariants("http://[%http_host%]/a"), "http://im.example.org/a");
    client.ServerInfo()->SetPort_Httpd(8080);
    EXPECT_EQ(client.ConvertURLVariants("http://[%HTTP_HOST%]/a"), "http://im.example.org:8080/a");
}

// The sign-in uses a real server, but the message itself is fired locally, so its fields are
// exactly those set here.
TEST(CoreEvents, ASystemMessageIsKeptFirstInTheMessageBoxAndInTheHistory)
{
    FreshHome home;
    TestServer server({"--demo", "--test-hooks"});
    ASSERT_TRUE(server.Started());
    TGlobalClient client;
    PointAtServer(client, server.Port());
    client.LoginParams()->SetLoginName("test01");
    client.LoginParams()->SetPassword("tolva-demo");
    client.LoginParams()->SetFetchUserData(true);
    client.Login();
    ASSERT_TRUE(WaitUntil([&] { return client.Logined(); }));
    int refreshed = 0;
    // Subscribed only after the sign-in, so that the count covers this one message.
    auto refresh = Notices::OnSysMsgRefresh.Subscribe([&] { ++refreshed; });

    TBitDocument push;
    push.SetName("Server:ReceivedSysMsg");
    TBitNode *root = push.Root();
    TBitDocument::CreateNode<TBitNode_Int64>(root, "sysmsgid")->SetValue(77);
    for (const char *name : {"title", "category", "content", "attachfile"})
        TBitDocument::CreateNode<TBitNode_String>(root, name)->SetValue(QString::fromUtf8("通知"));
    // The link carries the placeholder in upper case, and the stored item must hold it already
    // replaced.
    TBitDocument::CreateNode<TBitNode_String>(root, "link")->SetValue("http://[%HTTP_HOST%]/n");
    TBitDocument::CreateNode<TBitNode_Int16>(root, "needreaded")->SetValue(1);
    TBitDocument::CreateNode<TBitNode_Int16>(root, "needfeedback")->SetValue(0);
    TBitDocument::CreateNode<TBitNode_Float64>(root, "sendtime")->SetValue(LocalTimeToUTC(Now()));
    FireEvent(push.Name(), &push);

    EXPECT_EQ(refreshed, 1);
    // Stops here on an empty box, since front() needs at least one item.
    ASSERT_FALSE(client.MsgBoxManager()->StoredItems().empty());
    // The box holds items through a base type, so the cast gives null if the first is of another
    // kind. The pointer is only borrowed; the box keeps ownership.
    const auto *item = dynamic_cast<const TMsgBoxItem_System *>(
        client.MsgBoxManager()->StoredItems().front().get());
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->FSysMsgId, 77);
    // Only the beginning is compared, as a port may follow the host.
    EXPECT_TRUE(item->FLink.startsWith("http://127.0.0.1"));
    EXPECT_FALSE(item->FLink.contains("HTTP_HOST"));
    client.Logout();
}
