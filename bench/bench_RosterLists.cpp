// The address list over 10,000 entries in 50 categories and the groups list over 2,000 groups,
// each on a zone view of its own, filled from a sign-in reply: building each list after a
// sign-in, and one live notice applied (an entry added and removed again; a group row that
// starts and stops blinking). Aims: build under 300 ms, a notice under 5 ms.
#include "common/TeamDocs.h"

#include "UI/ZoneView.h"
#include "WidgetBench.h"
#include "core/GlobalClient.h"
#include "directory/AddressList.h"
#include "directory/DirectoryNotices.h"
#include "directory/Groups.h"
#include "listviews/ZVS_AddressList.h"
#include "listviews/ZVS_Groups.h"

#include <benchmark/benchmark.h>

#include <memory>

using namespace TeamDocs;

namespace {

constexpr int Entries = 10000;
constexpr int Categories = 50;
constexpr int Groups = 2000;
const char *const EntryTexts[] = {
    "zipcode",   "address",      "telephone", "telephone_short", "telephone2", "telephone2_short",
    "mobile",    "mobile_short", "mobile2",   "mobile2_short",   "fax",        "qq",
    "weixin",    "weibo",        "email",     "roomname",        "roomnumber", "idnumber",
    "carnumber", "description"};
const char16_t *const Surnames[] = {u"张", u"王", u"李", u"赵", u"陈", u"刘", u"欧阳"};

// The sign-in reply's address list (the default category and 49 more, ten of them nested
// one level down) and groups.
void FillReply(TBitDocument &ADoc)
{
    TBitNode *categories = Directory(ADoc.Root(), QStringLiteral("addresslist_categorys"));
    for (int c = 0; c < Categories; ++c) {
        TBitNode *row = Directory(categories, QStringLiteral("row"));
        Int32(row, QStringLiteral("categoryid"), c);
        String(row, QStringLiteral("categoryname"),
               c == 0 ? QStringLiteral("未分组") : QStringLiteral("分类%1").arg((c * 37) % 100));
        Int32(row, QStringLiteral("parentcategoryid"), c > 39 ? c - 39 : 0);
    }
    TBitNode *items = Directory(ADoc.Root(), QStringLiteral("addresslist_items"));
    for (int i = 0; i < Entries; ++i) {
        TBitNode *row = Directory(items, QStringLiteral("row"));
        Int32(row, QStringLiteral("itemid"), i + 1);
        Int32(row, QStringLiteral("categoryid"), i % Categories);
        String(row, QStringLiteral("actualname"),
               QString::fromUtf16(Surnames[i % std::size(Surnames)])
                   + QString::number((i * 7919) % Entries));
        Int16(row, QStringLiteral("sex"), 1);
        Int16(row, QStringLiteral("age"), 30);
        for (const char *text : EntryTexts)
            String(row, QLatin1String(text), QString());
    }
    TBitNode *groups = Directory(ADoc.Root(), QStringLiteral("groups"));
    for (int g = 0; g < Groups; ++g)
        SignInRow(groups, 1000 + (g * 7919) % Groups, QStringLiteral("群%1").arg(g), 10001, 0);
}

// One session with both managers filled, and the two lists on views of their own.
struct TFixture {
    TFixture()
    {
        TBitDocument reply;
        FillReply(reply);
        Client.AddressListManager()->InitWhenLoginSuccess(&reply);
        Client.GroupManager()->InitWhenLoginSuccess(&reply);
        for (TRyZoneView **view : {&AddressView, &GroupView}) {
            *view = new TRyZoneView(&Panel);
            (*view)->setGeometry(0, 0, 280, 600);
        }
        InitZVS_AddressList(AddressView->ActivePage());
        InitZVS_Groups(GroupView->ActivePage());
        Panel.resize(280, 600);
        Panel.show();
        gZVS_AddressList->InitWhenLoginSuccess();
        gZVS_Groups->InitWhenLoginSuccess();
    }

    TGlobalClient Client;
    QWidget Panel;
    TRyZoneView *AddressView = nullptr;
    TRyZoneView *GroupView = nullptr;
};

std::unique_ptr<TFixture> Fixture;

void BM_BuildAddressList(benchmark::State &AState)
{
    for (auto _ : AState)
        gZVS_AddressList->InitWhenLoginSuccess();
    AState.counters["zones"] = Fixture->AddressView->GetTotalZoneCount(false);
}
BENCHMARK(BM_BuildAddressList)->Unit(benchmark::kMillisecond);

// A new entry of a category of 200 takes its sorted place and goes again: two notices.
void BM_AddressListEntryAddedAndRemoved(benchmark::State &AState)
{
    auto entry = std::make_shared<TAddrLstNode_Item>();
    entry->SetItemId(Entries + 1);
    entry->SetCategoryId(7);
    TAddrLstNode_Item::TParticulars fields;
    fields.ActualName = QStringLiteral("王新");
    entry->SetParticulars(fields);
    for (auto _ : AState) {
        OnAddAddrLstItem.Fire(entry.get());
        OnRemoveAddrLstItem.Fire(entry->ItemId());
    }
}
BENCHMARK(BM_AddressListEntryAddedAndRemoved)->Unit(benchmark::kMicrosecond);

void BM_BuildGroupList(benchmark::State &AState)
{
    for (auto _ : AState)
        gZVS_Groups->InitWhenLoginSuccess();
    AState.counters["zones"] = Fixture->GroupView->GetTotalZoneCount(false);
}
BENCHMARK(BM_BuildGroupList)->Unit(benchmark::kMillisecond);

// The last group's row starts and stops blinking, the header following it: two notices.
void BM_GroupRowBlinks(benchmark::State &AState)
{
    const qint32 last = 1000 + ((Groups - 1) * 7919) % Groups;
    for (auto _ : AState) {
        Notices::Group.OnStartBlink.Fire(last);
        Notices::Group.OnStopBlink.Fire(last);
    }
}
BENCHMARK(BM_GroupRowBlinks)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    return RunListBenchmarks(argc, argv, Fixture);
}
