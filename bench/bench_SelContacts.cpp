// The contact picker over 20,000 department users (40 departments of 25 sub-departments, 20
// users in each) and 200 contacts: building its tree at creation, a search over every user,
// a search back to the whole tree, and a tick of every user at once. Aim: the build under
// 300 ms.
#include "WidgetBench.h"
#include "core/GlobalClient.h"
#include "dialogs/SelContactsFrm.h"
#include "directory/Contacts.h"
#include "directory/Departments.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr int TopDepartments = 40;
constexpr int SubDepartments = 24;
constexpr int UsersPerDepartment = 20;

std::shared_ptr<TDepartNode> Department(qint64 AId)
{
    auto node = std::make_shared<TDepartNode>();
    node->SetNodeType(DepartNodeDepartment);
    node->SetNodeId(AId);
    node->SetNodeName(QStringLiteral("部门%1").arg(AId));
    return node;
}

void AddUsers(TDepartNode &ADepartment, int &ANextUserId)
{
    for (int i = 0; i < UsersPerDepartment; ++i) {
        auto user = std::make_shared<TDepartNode>();
        user->SetNodeType(DepartNodeUser);
        user->SetNodeId(ANextUserId);
        user->SetUserId(ANextUserId);
        user->SetUserName(QStringLiteral("user%1").arg(ANextUserId));
        user->SetActualName(QStringLiteral("员工%1").arg(ANextUserId));
        ++ANextUserId;
        ADepartment.ChildNodes()->Add(user);
    }
    ADepartment.SetChildUserCount(UsersPerDepartment);
}

struct TFixture {
    TFixture()
    {
        int nextUser = 30000;
        qint64 nextDepartment = 1;
        for (int t = 0; t < TopDepartments; ++t) {
            auto parent = Department(nextDepartment++);
            for (int s = 0; s < SubDepartments; ++s) {
                auto child = Department(nextDepartment++);
                AddUsers(*child, nextUser);
                parent->ChildNodes()->Add(child);
            }
            AddUsers(*parent, nextUser);
            Client.DepartmentManager()->ChildNodes()->Add(parent);
        }
        Users = nextUser - 30000;
        auto group = std::make_shared<TContactGroup>();
        group->SetContactGroupName(QStringLiteral("我的好友"));
        for (int i = 0; i < 200; ++i) {
            auto contact = std::make_shared<TContact>();
            contact->SetUserId(30000 + i * 97);
            contact->SetActualName(QStringLiteral("员工%1").arg(30000 + i * 97));
            contact->SetContactGroup(group.get());
            group->ContactList()->Add(contact);
        }
        Client.ContactManager()->Groups()->Add(group);
    }

    TGlobalClient Client;
    int Users = 0;
};

std::unique_ptr<TFixture> Fixture;

// Creation builds the whole tree, with 500 preset users.
void BM_BuildPicker(benchmark::State &AState)
{
    QStringList presets;
    for (int i = 0; i < 500; ++i)
        presets << QString::number(30000 + i * 37);
    int zones = 0;
    for (auto _ : AState) {
        TfrmSelContacts picker(nullptr, presets, {}, false);
        zones = picker.zvAllContacts->GetTotalZoneCount(false);
    }
    AState.counters["users"] = Fixture->Users;
    AState.counters["zones"] = zones;
}
BENCHMARK(BM_BuildPicker)->Unit(benchmark::kMillisecond);

void BM_SearchAndTick(benchmark::State &AState)
{
    TfrmSelContacts picker(nullptr, {}, {}, false);
    for (auto _ : AState) {
        picker.Search(QStringLiteral("员工3999"));
        picker.Search(QString());
        picker.ClickZone(picker.FirstTopZone(), 1);
    }
}
BENCHMARK(BM_SearchAndTick)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return RunListBenchmarks(argc, argv, Fixture);
}
