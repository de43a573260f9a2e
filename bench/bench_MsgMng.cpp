// The message manager's hot paths in the history: searching every stored message of an
// encrypted history of 100,000 one-to-one and 100,000 group messages (aim: under 1 s), and
// reading one 80-row page of a conversation of 100,000 (aim: under 50 ms). The lookup box's
// keystroke is bench_Pinyin's directory lookup.
#include "core/Common.h"
#include "messaging/Database.h"

#include <benchmark/benchmark.h>

#include <QDateTime>
#include <QTemporaryDir>

#include <memory>

namespace {

constexpr int kMessages = 100000;

// Every hundredth message holds the keyword.
QString Content(int n)
{
    return QStringLiteral("第%1条消息 明天上午的会议改到十点 %2%3")
        .arg(n)
        .arg(n * 7919 % 100003)
        .arg(n % 100 == 0 ? QStringLiteral(" 关键字") : QString());
}

struct THistory {
    QTemporaryDir Folder;
    TDatabaseManager Manager;
    int Stored = 0; // rows written; the measures are of a whole history only

    THistory()
    {
        const TDateTime base = QDateTimeToDateTime(QDateTime(QDate(2025, 1, 1), QTime(8, 0)));
        auto tick = std::make_shared<int>(0);
        Manager.SetClock([base, tick] { return base + (*tick)++ / 86400.0; });
        Manager.SetDBPath(Folder.path());
        Manager.OpenDatabase();
        // One conversation of 100,000 between users 1 and 2, and 100,000 messages in 50 groups.
        for (int n = 0; n < kMessages; ++n) {
            const bool mine = n % 3 != 0;
            Stored += Manager.AddMessage(QStringLiteral("%1").arg(n, 32, 16, QLatin1Char('0')),
                                         mtChatMsg, mlNormal, Content(n), "[宋体][10][][0]",
                                         mine ? 1 : 2, "nick", "actual", mine ? 2 : 1, "nick2",
                                         "actual2", base + n / 86400.0, n, QString());
            Stored += Manager.AddGroupMessage(
                QStringLiteral("g%1").arg(n, 31, 16, QLatin1Char('0')), 1 + n % 50, mlNormal,
                Content(n), "[宋体][10][][0]", 3 + n % 40, "nick", "actual", base + n / 86400.0, n,
                QString());
        }
    }
};

THistory &History()
{
    static THistory history;
    return history;
}

void BM_SearchAll(benchmark::State &AState)
{
    if (History().Stored != 2 * kMessages)
        return AState.SkipWithError("the history could not be written");
    TDatabaseManager &db = History().Manager;
    int hits = 0;
    for (auto _ : AState) {
        QList<TDB_Message> messages;
        QList<TDB_GroupMessage> groupMessages;
        int one = 0, groups = 0;
        db.GetSearchAllMessages(messages, QStringLiteral("关键字"), one);
        db.GetSearchAllGroupMessages(groupMessages, QStringLiteral("关键字"), groups);
        hits = one + groups;
    }
    AState.counters["hits"] = hits;
}
BENCHMARK(BM_SearchAll)->Unit(benchmark::kMillisecond)->Iterations(3);

// The first, a middle and the last page.
void BM_Page80(benchmark::State &AState)
{
    if (History().Stored != 2 * kMessages)
        return AState.SkipWithError("the history could not be written");
    TDatabaseManager &db = History().Manager;
    const int page = int(AState.range(0));
    int rows = 0;
    for (auto _ : AState) {
        QList<TDB_Message> messages;
        int pages = 0;
        db.GetMessages(1, 2, 80, page, messages, pages);
        rows = int(messages.size());
    }
    AState.counters["rows"] = rows;
}
BENCHMARK(BM_Page80)->Unit(benchmark::kMillisecond)->Arg(1)->Arg(625)->Arg(-1);

} // namespace

BENCHMARK_MAIN();
