// A search box filters a roster of 20,000 Chinese names on every keystroke: one pass of
// MatchSpellCode over all of them must stay well below a frame. The quick lookup of the
// lookup popups walks 20,000 department users and 2,000 contacts per keystroke: under 30 ms.
#include "directory/Contacts.h"
#include "directory/Departments.h"
#include "directory/DirectoryLookup.h"
#include "directory/Groups.h"
#include "directory/Rooms.h"
#include "directory/SpellCode.h"

#include <QStringList>

#include <benchmark/benchmark.h>

#include <random>

namespace {

// The roster is built on the first call and then handed out by reference, so the name filters and
// the lookup directory work on the same list and later calls cost no rebuilding.
const QStringList &Names()
{
    static const QStringList names = [] {
        const QString surnames = QStringLiteral(
            "王李张刘陈杨黄赵吴周徐孙马朱胡郭何高林罗郑梁谢宋唐许韩冯邓曹彭曾肖田董袁潘"
            "于蒋蔡余杜叶程苏魏吕丁任沈姚卢姜崔钟谭陆汪范金石廖贾夏韦付方白邹孟熊秦邱江尹");
        const QString given = QStringLiteral(
            "伟芳娜秀英敏静丽强磊军洋勇艳杰娟涛明超兰霞平刚桂华建国志红玉文斌辉鹏宇浩"
            "欣怡婷雪梅琳晨阳子涵思雨轩博文嘉俊毅峰海波健林燕玲颖倩");
        // The fixed seed repeats the same sequence of draws, which keeps the found counts
        // comparable between runs. Adding or reordering draws in the loop below changes the whole
        // roster.
        std::mt19937 random(108123);
        QStringList list;
        for (int i = 0; i < 20000; ++i) {
            QString name = surnames.at(random() % surnames.size());
            // One or two given characters follow the surname, so a name has two or three. Repeated
            // names are kept, and the list always reaches 20,000.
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
        // Reset on each pass, so the counter reports the matches of one keystroke and not a sum
        // over the iterations.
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

// The full spelling of a name such as 张伟, whose characters are both in the pools above.
void BM_MatchSpellCode_Syllables(benchmark::State &state)
{
    FilterRoster(state, QStringLiteral("zhangwei"));
}

// 20,000 department users in 40 departments under one root, and 2,000 contacts in 10 contact
// groups, of whom every tenth is also a department user.
struct TLookupDirectory {
    TDepartmentManager Departs;
    TContactManager Contacts;
    TGroupManager Groups;
    TRoomManager Rooms;

    TLookupDirectory()
    {
        const QStringList &names = Names();
        auto root = std::make_shared<TDepartNode>();
        root->SetNodeName(QStringLiteral("公司"));
        for (int d = 0; d < 40; ++d) {
            auto department = std::make_shared<TDepartNode>();
            department->SetNodeId(d + 2);
            department->SetNodeName(QStringLiteral("部门%1").arg(d));
            for (int u = 0; u < 500; ++u) {
                auto user = std::make_shared<TDepartNode>();
                user->SetNodeType(DepartNodeUser);
                // Ids run from 100000 to 119999, and the same index picks the name: department 3,
                // user 490 is index 1990, id 101990. 40 times 500 uses up the roster exactly, so
                // more users need more names.
                user->SetUserId(100000 + d * 500 + u);
                user->SetActualName(names.at(d * 500 + u));
                // The nickname comes from seven places further on, so it is taken separately from
                // the actual name. The modulo wraps the end: index 19999 takes name 6.
                user->SetNickName(names.at((d * 500 + u + 7) % names.size()));
                department->ChildNodes()->Add(user);
            }
            root->ChildNodes()->Add(department);
        }
        Departs.ChildNodes()->Add(root);
        for (int g = 0; g < 10; ++g) {
            auto group = std::make_shared<TContactGroup>();
            for (int c = 0; c < 200; ++c) {
                const int i = g * 200 + c;
                auto contact = std::make_shared<TContact>();
                // Contact 10 gets id 100010, which department 0 already holds, while contact 11
                // gets 200011, beyond the department range. Only the id is shared: contact 10 is
                // named from index 30, the department user from index 10.
                contact->SetUserId(i % 10 == 0 ? 100000 + i : 200000 + i);
                contact->SetActualName(names.at((i * 3) % names.size()));
                contact->SetRemarkName(names.at((i * 5) % names.size()));
                group->ContactList()->Add(contact);
            }
            Contacts.Groups()->Add(group);
        }
    }
};

void LookupKeystroke(benchmark::State &state, const QString &key)
{
    // Static, so the directory is built once, before the timed loop, and serves all the lookup
    // benchmarks. Its groups and rooms stay empty.
    static TLookupDirectory directory;
    const TDirectoryLookupSources sources{&directory.Departs, &directory.Contacts,
                                          &directory.Groups, &directory.Rooms};
    std::size_t found = 0;
    for (auto _ : state) {
        const TDirectoryLookupResult result = LookupDirectory(key, sources);
        found = result.DepartUsers.size() + result.Contacts.size();
        benchmark::DoNotOptimize(found);
    }
    // Entries walked, 40 x 500 users plus 10 x 200 contacts, with the 200 shared ids counted
    // twice. The number is written out, so it must follow any change to the directory's sizes.
    state.counters["users"] = 22000;
    state.counters["found"] = double(found);
}

// A digit every id holds: every user is listed (the worst case for de-duplication).
void BM_DirectoryLookup_EveryId(benchmark::State &state)
{
    LookupKeystroke(state, QStringLiteral("1"));
}

void BM_DirectoryLookup_OneLetter(benchmark::State &state)
{
    LookupKeystroke(state, QStringLiteral("z"));
}

void BM_DirectoryLookup_Initials(benchmark::State &state)
{
    LookupKeystroke(state, QStringLiteral("zs"));
}

void BM_DirectoryLookup_Syllables(benchmark::State &state)
{
    LookupKeystroke(state, QStringLiteral("zhangwei"));
}

} // namespace

BENCHMARK(BM_DirectoryLookup_EveryId)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DirectoryLookup_OneLetter)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DirectoryLookup_Initials)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DirectoryLookup_Syllables)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MatchSpellCode_OneKey)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MatchSpellCode_Initials)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MatchSpellCode_Syllables)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
