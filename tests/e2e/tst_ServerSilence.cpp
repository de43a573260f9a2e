// A signed-in session whose server stops answering without closing the connection (the
// process frozen by SIGSTOP): the missing heartbeats are noticed, the lost-connection notice
// fires once as for a dropped connection, and a sign-in works again once the server is back.
#include "common/PointAtServer.h"
#include "common/SignIn.h"
#include "common/TestServer.h"

#include "core/BindingEvents.h"
#include "core/GlobalClient.h"
#include "core/Notices.h"

#include <gtest/gtest.h>

#include <signal.h>

using namespace std::chrono_literals;

TEST(ServerSilence, AFrozenServerIsNoticedAndTheSessionCanSignInAgain)
{
    TestServer server(
        {QStringLiteral("--demo"), QStringLiteral("--heartbeat-ms"), QStringLiteral("50")});
    ASSERT_TRUE(server.Started());
    TGlobalClient client;
    PointAtServer(client, server.Port());
    client.MainCmdSocket()->SetManageTick(20ms);
    client.MainCmdSocket()->SetServerSilenceLimit(25); // 500 ms
    int lost = 0;
    auto onLost = Notices::OnMainCmdDisconnect.Subscribe([&] { ++lost; });
    ASSERT_TRUE(SignInAs(client, QStringLiteral("test01")));
    // Quiet but alive: the server's heartbeats keep the session for many limits.
    WaitUntil([&] { return lost > 0; }, 1500ms);
    ASSERT_EQ(lost, 0);
    ASSERT_TRUE(client.Logined());

    ASSERT_EQ(::kill(pid_t(server.Pid()), SIGSTOP), 0);
    const bool noticed = WaitUntil([&] { return lost > 0; });
    ::kill(pid_t(server.Pid()), SIGCONT);
    ASSERT_TRUE(noticed);
    EXPECT_EQ(lost, 1);
    EXPECT_FALSE(client.Logined());

    ASSERT_TRUE(SignInAs(client, QStringLiteral("test01")));
    client.Logout();
}
