// A signed-in session whose server stops answering without closing the connection (the
// process frozen by SIGSTOP): the missing heartbeats are noticed, the lost-connection notice
// fires once as for a dropped connection, and a sign-in works again once the server is back.
#include "common/PointAtServer.h"
#include "common/RawClient.h"
#include "common/SignIn.h"
#include "common/TestServer.h"

#include "core/BindingEvents.h"
#include "core/GlobalClient.h"
#include "core/Notices.h"
#include "core/TCPClient.h"
#include "directory/Contacts.h"
#include "platform/SteadyClock.h"

#include <gtest/gtest.h>

#include <signal.h>

using namespace std::chrono_literals;

constexpr qint32 Test02 = 10002;

namespace {

TLoginStatus StatusOf(TGlobalClient &AClient, qint32 AUserId)
{
    TContact *contact = AClient.ContactManager()->FindContact(QString::number(AUserId), true);
    return contact ? contact->LoginStatus() : TLoginStatus(-1);
}

} // namespace

TEST(ServerSilence, AFrozenServerIsNoticedAndTheSessionCanSignInAgain)
{
    TestServer server(
        {QStringLiteral("--demo"), QStringLiteral("--heartbeat-ms"), QStringLiteral("50")});
    ASSERT_TRUE(server.Started());
    TGlobalClient client;
    PointAtServer(client, server.Port());
    TTCPClient &socket = *client.MainCmdSocket();
    socket.SetManageTick(20ms);
    // Far beyond any pause of a busy machine; the test skips the clock past it instead.
    socket.SetServerSilenceLimit(1500); // 30 s
    const auto limit = socket.ManageTick() * socket.ServerSilenceLimit();
    int lost = 0;
    auto onLost = Notices::OnMainCmdDisconnect.Subscribe([&] { ++lost; });
    ASSERT_TRUE(SignInAs(client, QStringLiteral("test01")));
    // Quiet but alive: each time the clock has moved on by most of the limit, what comes from
    // the server (its heartbeats, here witnessed by another user's coming and going) starts
    // the silence again, so the session outlives the limit.
    for (int step = 0; step < 3; ++step) {
        SteadyClock::Skip(limit * 6 / 10);
        {
            RawClient other(server.Port(), QStringLiteral("test02"));
            ASSERT_TRUE(other.SignedIn());
            ASSERT_TRUE(WaitUntil([&] { return StatusOf(client, Test02) == lsOnline; })) << step;
        }
        ASSERT_TRUE(WaitUntil([&] { return StatusOf(client, Test02) == lsOffline; })) << step;
    }
    ASSERT_EQ(lost, 0);
    ASSERT_TRUE(client.Logined());

    ASSERT_EQ(::kill(pid_t(server.Pid()), SIGSTOP), 0);
    // A heartbeat sent just before the freeze may still arrive after a skip: the clock moves
    // on past the limit each time the wait looks.
    const bool noticed = WaitUntil([&] {
        SteadyClock::Skip(limit);
        return lost > 0;
    });
    ::kill(pid_t(server.Pid()), SIGCONT);
    ASSERT_TRUE(noticed);
    EXPECT_EQ(lost, 1);
    EXPECT_FALSE(client.Logined());

    ASSERT_TRUE(SignInAs(client, QStringLiteral("test01")));
    client.Logout();
}
