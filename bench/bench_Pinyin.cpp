// A search box filters a roster of 20,000 Chinese names on every keystroke: one pass of
// MatchSpellCode over all of them must stay well below a frame.
#include "directory/SpellCode.h"

#include <QStringList>

#include <benchmark/benchmark.h>

#include <random>

namespace {

const QStringList &Names()
{
    static const QStringList names = [] {
        const QString surnames = QStringLiteral(
            "王李张刘陈杨黄赵吴周徐孙马朱胡郭何高林罗郑梁谢宋唐许韩冯邓曹彭曾肖田董袁潘"
            "于蒋蔡余杜叶程苏魏吕丁任沈姚卢姜崔钟谭陆汪范金石廖贾夏韦付方白邹孟熊秦邱江尹");
        const QString given = QStringLiteral(
            "伟芳娜秀英敏静丽强磊军洋勇艳杰娟涛明超兰霞平刚桂华建国志红玉文斌辉鹏宇浩"
            "欣怡婷雪梅琳晨阳子涵思雨轩博文嘉俊毅峰海波健林燕玲颖倩");
        std::mt19937 random(108123);
        QStringList list;
        for (int i = 0; i < 20000; ++i) {
            QString name = surnames.at(random() % surnames.size());
            const int length = 1 + int(random() % 2);
            for (int j = 0; j < length; ++j)
                name += given.at(random() % given.size());
            list << name;
        }
        return list;
    }();
    return names;
}

void FilterRoster(benchmark::State &state, const QString &key)
{
    const QStringList &names = Names();
    MatchSpellCode(key, names.first()); // the one-time code page table is not a keystroke
    int found = 0;
    for (auto _ : state) {
        found = 0;
        for (const QString &name : names)
            found += MatchSpellCode(key, name);
        benchmark::DoNotOptimize(found);
    }
    state.counters["names"] = double(names.size());
    state.counters["found"] = found;
}

void BM_MatchSpellCode_OneKey(benchmark::State &state)
{
    FilterRoster(state, QStringLiteral("z"));
}

void BM_MatchSpellCode_Initials(benchmark::State &state)
{
    FilterRoster(state, QStringLiteral("zs"));
}

void BM_MatchSpellCode_Syllables(benchmark::State &state)
{
    FilterRoster(state, QStringLiteral("zhangwei"));
}

} // namespace

BENCHMARK(BM_MatchSpellCode_OneKey)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MatchSpellCode_Initials)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MatchSpellCode_Syllables)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
