// The contacts list on the main window's contacts page, over 10,000 contacts in 20 groups (my
// contacts holding 1,000 of them): building the list after a sign-in, one status notice that
// re-sorts the 1,000-contact group, and one paint of the visible page. Aims: build under
// 300 ms, re-sort under 5 ms, paint under 16 ms.
#include "common/ContactRows.h"

#include "UI/Resource.h"
#include "UI/SkinManager.h"
#include "WidgetBench.h"
#include "core/GlobalClient.h"
#include "core/Notices.h"
#include "listviews/ZVS_Contacts.h"
#include "shell/MainFrm.h"

#include "UI/PageControl.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr int Contacts = 10000;
constexpr int Groups = 20;
constexpr int MyContacts = 1000;
const TLoginStatus Statuses[] = {lsOnline, lsOffline, lsBusy, lsOffline, lsLeave, lsOffline};
const char16_t *const Surnames[] = {u"张", u"王", u"李", u"赵", u"陈", u"刘", u"欧阳"};

std::vector<TContactGroupSpec> Roster()
{
    std::vector<TContactGroupSpec> groups(Groups);
    groups[0] = {0, QStringLiteral("我的联系人"), {}};
    for (int g = 1; g < Groups - 2; ++g)
        groups[size_t(g)] = {g + 2, QStringLiteral("分组%1").arg(g), {}};
    groups[Groups - 2] = {1, QStringLiteral("陌生人"), {}};
    groups[Groups - 1] = {2, QStringLiteral("黑名单"), {}};
    for (int i = 0; i < Contacts; ++i) {
        TContactRowSpec row;
        row.UserId = 20000 + (i * 7919) % Contacts; // ids out of order
        row.ActualName =
            QString::fromUtf16(Surnames[i % std::size(Surnames)]) + QString::number(i);
        row.Status = Statuses[i % std::size(Statuses)];
        row.Signature = i % 3 ? QStringLiteral("今天下午三点开会，请准时参加。") : QString();
        const int group = i < MyContacts ? 0 : 1 + (i - MyContacts) % (Groups - 1);
        groups[size_t(group)].Contacts.push_back(row);
    }
    return groups;
}

// One signed-in session and the main window showing its contacts page, shared by the
// benchmarks.
struct TFixture {
    TFixture()
    {
        LoadRoster(Client, Roster());
        Form = std::make_unique<TfrmMain>();
        Form->pgctrlClient->SetActivePage(Form->tbContacts);
        Form->show();
        gZVS_Contacts->InitWhenLoginSuccess();
        Form->repaint();
        View = Form->zvContacts;
    }

    TGlobalClient Client;
    std::unique_ptr<TfrmMain> Form;
    TRyZoneView *View = nullptr;
};

std::unique_ptr<TFixture> Fixture;

void BM_BuildList(benchmark::State &AState)
{
    for (auto _ : AState)
        gZVS_Contacts->InitWhenLoginSuccess();
    AState.counters["zones"] = Fixture->View->GetTotalZoneCount(false);
}
BENCHMARK(BM_BuildList)->Unit(benchmark::kMillisecond);

// A contact of my contacts goes online and offline in turns; each notice re-sorts the group.
void BM_StatusResortsAGroup(benchmark::State &AState)
{
    TContactGroup *mine = Fixture->Client.ContactManager()->GetContactGroup(0, true);
    TContact *contact = mine->ContactList()->Items(MyContacts / 2 + 1);
    bool online = false;
    for (auto _ : AState) {
        online = !online;
        contact->SetLoginStatus(online ? lsOnline : lsOffline);
        Notices::OnOtherUserLoginStatusChanged.Fire(contact->UserId());
    }
    AState.counters["group"] = mine->ContactList()->Count();
}
BENCHMARK(BM_StatusResortsAGroup)->Unit(benchmark::kMicrosecond);

// The open 1,000-contact group fills the page; the layout walks every open row.
void BM_PaintPage(benchmark::State &AState)
{
    QImage page(Fixture->View->size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : AState) {
        Fixture->View->ActivePage()->SetNeedRebuild();
        Fixture->View->render(&page);
    }
    AState.counters["rows"] = Fixture->View->ActivePage()->DisplayZoneList().size();
}
BENCHMARK(BM_PaintPage)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return RunListBenchmarks(argc, argv, Fixture);
}
