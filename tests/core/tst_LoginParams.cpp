// Login parameters and the server clock.
#include "core/BitDocument.h"
#include "core/LoginParams.h"
#include "platform/TickCount.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {
constexpr double Second = 1.0 / 86400.0;
}

TEST(ServerInfo, BeforeAnySignInTheServerTimeIsTheLocalClock)
{
    TServerInfo info(nullptr);
    EXPECT_NEAR(info.ServerTime(), Now(), 2 * Second);
    EXPECT_EQ(info.Port_SubCmd(), 6682);
    EXPECT_EQ(info.Port_P2PService(), 6683);
    EXPECT_EQ(info.Port_Httpd(), 6680);
    TLoginParams params(nullptr);
    EXPECT_EQ(params.LoginStatus(), lsOnline);
    EXPECT_FALSE(params.RememberPWD() || params.AutoLogin() || params.FetchUserData());
}

TEST(ServerInfo, MidpointAndElapsedTimeSurviveAWrapOfTheTick)
{
    TServerInfo info(nullptr);
    const quint32 begin = 0xFFFFFFFFu - 295; // 296 below the wrap
    info.CalculateServerTime(begin, 704, 45000.0);
    EXPECT_EQ(info.GettedTickCount(), 204u);
    // Two ticks above 2^31 still give the true midpoint.
    info.CalculateServerTime(0x90000000u, 0x90000010u, 45000.0);
    EXPECT_EQ(info.GettedTickCount(), 0x90000008u);
    // 1000 ms after the stored tick, across a wrap.
    info.CalculateServerTime(0xFFFFFF00u, 0xFFFFFF00u, 45000.0);
    EXPECT_NEAR(info.ServerTimeAtTick(0xFFFFFF00u + 1000u), 45000.0 + Second, 1e-9);
}

// A slow sign-in (a busy machine, a slow password check) puts the midpoint far from the
// moment the server wrote its time. What the server has surely reached stays at or before its
// true time, so asking for the changes since then skips none made just after the reply.
TEST(ServerInfo, TheEarliestServerTimeNeverRunsAheadOfTheServer)
{
    TServerInfo info(nullptr);
    const quint32 end = GetTickCount();
    const quint32 begin = end - 6000; // the reply came six seconds after the request left
    // The server wrote its time just before the reply arrived.
    info.CalculateServerTime(begin, end, 45000.0);
    EXPECT_NEAR(info.ServerTime(), 45000.0 + 3 * Second, 0.5 * Second); // midpoint rule
    EXPECT_LE(info.EarliestServerTime(), 45000.0 + 0.5 * Second);
    EXPECT_GE(info.EarliestServerTime(), 45000.0 - 0.5 * Second);
}

TEST(ServerInfo, SignInReplySetsTheClockAndThePortsItCarries)
{
    TServerInfo info(nullptr);
    info.SetPort_Httpd(7000);
    TBitDocument reply;
    TBitNode *server = TBitDocument::CreateNode(bntDirectory, reply.Root(), "ServerInfo");
    const TDateTime utc = LocalTimeToUTC(Now()) - 1.0; // the server is a day behind
    TBitDocument::CreateNode<TBitNode_Float64>(server, "ServerTime")->SetValue(utc);
    TBitDocument::CreateNode<TBitNode_Int32>(server, "SubCmd")->SetValue(16682);
    TBitDocument::CreateNode<TBitNode_Int32>(server, "P2PService")->SetValue(16683);
    info.PrepareParamsToCalculateServerTime();
    info.InitWhenLoginSuccess(&reply);
    EXPECT_NEAR(info.ServerTime(), UTCToLocalTime(utc), 2 * Second);
    EXPECT_EQ(info.Port_SubCmd(), 16682);
    EXPECT_EQ(info.Port_P2PService(), 16683);
    EXPECT_EQ(info.Port_Httpd(), 7000); // no "Http_Port": kept

    TBitDocument bare;
    info.InitWhenLoginSuccess(&bare);
    EXPECT_NEAR(info.ServerTime(), Now(), 2 * Second);
    EXPECT_EQ(info.Port_SubCmd(), 16682);
}

TEST(ServerInfo, OffsetTexts)
{
    TServerInfo info(nullptr);
    info.CalculateServerTime(GetTickCount(), GetTickCount(), 45000.0);
    const struct {
        double seconds;
        const char *text;
    } cases[] = {
        {0, "刚刚"},         {59, "刚刚"},      {60, "1分钟前"},
        {3599, "59分钟前"},  {3600, "1小时前"}, {5400, "1小时前"},
        {86399, "23小时前"}, {86400, "1天前"},  {-5400, "1小时前"},
    };
    for (const auto &c : cases) {
        // The clock runs on while the test runs; allow it a few milliseconds.
        const TDateTime then =
            info.ServerTime() - c.seconds * Second + 0.02 * Second * (c.seconds >= 0 ? 0 : 1);
        EXPECT_EQ(info.GetOffsetTimeStr(then), QString::fromUtf8(c.text)) << c.seconds;
    }
}
