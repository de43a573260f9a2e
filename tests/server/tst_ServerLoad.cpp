// The stand-in server under a hostile load on loopback: compressed bombs, a flood of idle
// connections, wrong-password loops and slow readers all at once, while an honest client
// signs in and exchanges messages. The server keeps serving it, stays within its memory,
// and never exits. Latency goals are measured by bench_ServerLoad; here each honest step
// must only complete (within the raw client's deadline for each wait) on however busy a
// machine.
#include "common/AttackMix.h"
#include "common/RawClient.h"
#include "common/TestServer.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

using namespace std::chrono_literals;

namespace {

using Clock = std::chrono::steady_clock;

// The server's peak resident memory: the whole attack must stay below this.
constexpr qint64 ResidentBoundKiB = 384 * 1024;

const QStringList loadOptions{
    "--demo",
    "--test-hooks",
    "--max-connections",
    "2000",
    "--idle-timeout-ms",
    "2000",
    "--frame-timeout-ms",
    "2000",
    "--output-budget-mb",
    "64",
    "--connection-output-mb",
    "8",
};

// A status line of /proc/PID/status in KiB ("VmHWM", the peak resident set).
qint64 statusKiB(qint64 pid, const char *field)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qsizetype(std::strlen(field)) + 1)
                .trimmed()
                .split(' ')
                .value(0)
                .toLongLong();
    }
    return -1;
}

} // namespace

TEST(ServerLoad, AnHonestClientIsServedThroughTheAttack)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    TestServer server(loadOptions, folder.filePath(QStringLiteral("server.log")));
    ASSERT_TRUE(server.Started());
    RawClient peer(server.Port(), QStringLiteral("test09"));
    ASSERT_TRUE(peer.SignedIn());
    const qint32 peerId = UserIdOf(peer, QStringLiteral("test09"));
    ASSERT_NE(peerId, 0);
    ASSERT_TRUE(HonestRound(server.Port(), peer, peerId, 0).ok);

    AttackMix attack(server.Port());
    attack.Start();
    // Honest rounds go on until every kind of attack has been under way, and a few more. On a
    // busy machine the attack's threads may take minutes to get every kind going; the
    // deadline only ends a run whose attack never does.
    std::vector<HonestRoundTimes> rounds;
    const Clock::time_point deadline = Clock::now() + 300s;
    int afterAll = 0;
    // and until the time-outs of idle connections and stopped frames have passed.
    auto timeOutsSeen = [&] {
        const QString log = server.Log();
        return log.contains(QLatin1String("no sign-in within"))
               && log.contains(QLatin1String("a frame stopped half-way"));
    };
    while ((afterAll < 3 || !timeOutsSeen()) && Clock::now() < deadline) {
        if (attack.AllUnderWay())
            ++afterAll;
        rounds.push_back(HonestRound(server.Port(), peer, peerId, int(rounds.size()) + 1));
        ASSERT_TRUE(rounds.back().ok) << "round " << rounds.size();
    }
    EXPECT_TRUE(attack.AllUnderWay())
        << "bombs " << attack.BombsSent() << ", idle connections " << attack.IdleOpened()
        << ", password attempts " << attack.PasswordAttempts() << ", slow reader rounds "
        << attack.SlowReaderRounds();
    attack.Stop();

    auto longest = [&](auto member) {
        Clock::duration most{};
        for (const HonestRoundTimes &round : rounds)
            most = std::max(most, round.*member);
        return std::chrono::duration_cast<std::chrono::milliseconds>(most);
    };
    for (const HonestRoundTimes &round : rounds)
        std::printf(
            "sign-in %lld ms, round trip %lld ms\n",
            qlonglong(std::chrono::duration_cast<std::chrono::milliseconds>(round.signIn).count()),
            qlonglong(
                std::chrono::duration_cast<std::chrono::milliseconds>(round.roundTrip).count()));
    std::printf("%zu honest rounds: longest sign-in %lld ms, longest round trip %lld ms\n",
                rounds.size(), qlonglong(longest(&HonestRoundTimes::signIn).count()),
                qlonglong(longest(&HonestRoundTimes::roundTrip).count()));
    // How long the honest steps took is bench_ServerLoad's to measure; here every one of them
    // completed (each wait of the raw client has its own deadline).

    const qint64 peak = statusKiB(server.Pid(), "VmHWM:");
    std::printf("server peak resident memory %lld MiB\n", qlonglong(peak / 1024));
    EXPECT_GT(peak, 0);
    EXPECT_LT(peak, ResidentBoundKiB);
    // The limits were hit and said so.
    const QString log = server.Log();
    for (const char *line : {"inflates beyond", "no sign-in within", "a frame stopped half-way",
                             "sign-in throttled", "refused a connection from 127.0.3."})
        EXPECT_TRUE(log.contains(QLatin1String(line))) << line;
    EXPECT_TRUE(log.contains(QLatin1String("the client takes nothing"))
                || log.contains(QLatin1String("output passes the budget")));
    // Still serving, and it ends cleanly when asked.
    EXPECT_TRUE(HonestRound(server.Port(), peer, peerId, 1000).ok);
    EXPECT_EQ(server.Terminate(), 0);
}

// A message id is the sender's for one message: reused for another receiver it is refused,
// never handed to the first receiver; content beyond the server's limit is refused too.
TEST(ServerLoad, MessageIdsAndContentSizeAreChecked)
{
    TestServer server({"--demo", "--max-content-chars", "1000"});
    ASSERT_TRUE(server.Started());
    RawClient sender(server.Port(), QStringLiteral("test01"));
    RawClient first(server.Port(), QStringLiteral("test02"));
    RawClient second(server.Port(), QStringLiteral("test03"));
    ASSERT_TRUE(sender.SignedIn() && first.SignedIn() && second.SignedIn());
    const qint32 firstId = UserIdOf(sender, QStringLiteral("test02"));
    const qint32 secondId = UserIdOf(sender, QStringLiteral("test03"));
    auto message = [](qint32 to, const char *id, const QString &content) {
        return Request(QStringLiteral("Chat.SendMessage"), {{QStringLiteral("userid"), to},
                                                            {QStringLiteral("msgid"), id},
                                                            {QStringLiteral("content"), content},
                                                            {QStringLiteral("fontstring"), ""}});
    };
    const int firstMark = first.Mark();
    const int secondMark = second.Mark();
    sender.Send(message(firstId, "{same}", QStringLiteral("for the first")));
    ASSERT_TRUE(first.WaitFor(QStringLiteral("Server:ReceivedMessage"), firstMark));
    sender.Send(message(secondId, "{same}", QStringLiteral("for the second")));
    sender.Send(message(secondId, "{long}", QString(1001, u'x')));
    sender.Send(message(secondId, "{fits}", QString(1000, u'y')));
    const auto fits = second.WaitFor(QStringLiteral("Server:ReceivedMessage"), secondMark);
    ASSERT_TRUE(fits);
    EXPECT_EQ(fits->GetString(u"msgid"), QStringLiteral("{fits}"));
    EXPECT_EQ(second.Documents(secondMark).size(), 1u);
    // The first receiver got his message once, and nothing meant for another.
    int received = 0;
    for (const auto &document : first.Documents(firstMark))
        received += document->Name() == QStringLiteral("Server:ReceivedMessage");
    EXPECT_EQ(received, 1);
    EXPECT_TRUE(server.WaitForLog(QStringLiteral("already used for another receiver")));
    EXPECT_TRUE(server.WaitForLog(QStringLiteral("refused a message of 1001 characters")));
}
