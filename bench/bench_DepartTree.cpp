// The department tree over 10,000 users in 500 departments (20 top-level departments with
// 24 sub-departments each, 20 users in every department): building the tree after a
// sign-in, and one status notice that re-sorts every department's users. Aims: build under
// 500 ms, re-sort under 20 ms.
#include "UI/Resource.h"
#include "UI/SkinManager.h"
#include "WidgetBench.h"
#include "core/GlobalClient.h"
#include "core/Notices.h"
#include "directory/Departments.h"
#include "listviews/ZVS_Departs.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr int TopDepartments = 20;
constexpr int SubDepartments = 24;
constexpr int UsersPerDepartment = 20;
const TLoginStatus Statuses[] = {lsOnline, lsOffline, lsBusy, lsOffline, lsHide, lsOffline};

std::shared_ptr<TDepartNode> Department(qint64 AId, qint64 AParentId)
{
    auto node = std::make_shared<TDepartNode>();
    node->SetNodeType(DepartNodeDepartment);
    node->SetNodeId(AId);
    node->SetParentNodeId(AParentId);
    node->SetNodeName(QStringLiteral("部门%1").arg(AId));
    return node;
}

// Users after the department's sub-departments, as the manager keeps them.
void AddUsers(TDepartNode &ADepartment, int &ANextUserId)
{
    for (int i = 0; i < UsersPerDepartment; ++i) {
        auto user = std::make_shared<TDepartNode>();
        user->SetNodeType(DepartNodeUser);
        user->SetUserId(ANextUserId);
        user->SetActualName(QStringLiteral("员工%1").arg(ANextUserId));
        user->SetLoginStatus(Statuses[ANextUserId % std::size(Statuses)]);
        user->SetDepartId(qint32(ADepartment.NodeId()));
        ++ANextUserId;
        ADepartment.ChildNodes()->Add(user);
    }
}

struct TFixture {
    TFixture()
    {
        TDepartNodeList *top = Client.DepartmentManager()->ChildNodes();
        int nextUser = 30000;
        qint64 nextDepartment = 1;
        for (int t = 0; t < TopDepartments; ++t) {
            auto parent = Department(nextDepartment++, 0);
            for (int s = 0; s < SubDepartments; ++s) {
                auto child = Department(nextDepartment++, parent->NodeId());
                AddUsers(*child, nextUser);
                parent->ChildNodes()->Add(child);
            }
            AddUsers(*parent, nextUser);
            top->Add(parent);
        }
        Client.DepartmentManager()->UpdateOnlineCount();
        InitZVS_Departments(List.View->ActivePage());
        gZVS_Departments->InitWhenLoginSuccess();
        List.Show();
    }

    TGlobalClient Client;
    TListPanel List;
};

std::unique_ptr<TFixture> Fixture;

void BM_BuildTree(benchmark::State &AState)
{
    for (auto _ : AState)
        gZVS_Departments->InitWhenLoginSuccess();
    AState.counters["zones"] = Fixture->List.View->GetTotalZoneCount(false);
}
BENCHMARK(BM_BuildTree)->Unit(benchmark::kMillisecond);

// A user goes online and offline in turns; each notice re-sorts the users of every
// department.
void BM_StatusResortsTheTree(benchmark::State &AState)
{
    TDepartNode *department = Fixture->Client.DepartmentManager()->ChildNodes()->Items(3);
    TDepartNode *user = department->ChildNodes()->Items(SubDepartments + 7);
    bool online = false;
    for (auto _ : AState) {
        online = !online;
        user->SetLoginStatus(online ? lsOnline : lsOffline);
        Notices::OnOtherUserLoginStatusChanged.Fire(user->UserId());
    }
    AState.counters["users"] = TopDepartments * (SubDepartments + 1) * UsersPerDepartment;
}
BENCHMARK(BM_StatusResortsTheTree)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return RunListBenchmarks(argc, argv, Fixture);
}
