#include "listviews/ZVS_MyDeparts.h"

#include "UI/ZoneView.h"
#include "core/CurrentUser.h"
#include "core/GlobalClient.h"
#include "core/Notices.h"
#include "directory/Departments.h"

TZVS_MyDeparts *gZVS_MyDeparts = nullptr;

TZVS_MyDeparts::TZVS_MyDeparts(QObject *AOwner)
    : TZVS_DepartTree(AOwner, "ZVS_MyDeparts", "TZVS_MyDeparts")
{
    FActsOnOwnRow = true;
    FOpenOwnPath = true;
    InstallBindingEvents();
    Subscribe(Notices::OnChangeLinkDepart, "OnClient_ChangeLinkDepartExecute",
              [this](qint32 ALinkDepartId) {
                  if (GlobalClient && GlobalClient->CurrentUser())
                      LoadMyDeparts(GlobalClient->CurrentUser()->DepartId(), ALinkDepartId);
              });
}

TZVS_MyDeparts::~TZVS_MyDeparts()
{
    UnInstallBindingEvents();
    if (gZVS_MyDeparts == this)
        gZVS_MyDeparts = nullptr;
}

void InitZVS_MyDeparts(TRyZonePage *APage)
{
    InitListSource(gZVS_MyDeparts, APage);
}

void TZVS_MyDeparts::InitWhenLoginSuccess()
{
    Guard("InitWhenLoginSuccess", [&] {
        if (const TCurrentUser *me = GlobalClient ? GlobalClient->CurrentUser() : nullptr)
            LoadMyDeparts(me->DepartId(), me->LinkDepartId());
    });
}

void TZVS_MyDeparts::LoadMyDeparts(qint32 ADepartId, qint32 ALinkDepartId)
{
    Guard("LoadMyDeparts", [&] {
        TDepartmentManager *manager = GlobalClient ? GlobalClient->DepartmentManager() : nullptr;
        if (!manager)
            return;
        RebuildZones([&](TZoneList &AList) {
            // The ids widen to the manager's 64 bits with their sign.
            if (ADepartId > 0)
                if (TDepartNode *own = manager->FindDepartNode(qint64(ADepartId)))
                    AddTopDepartment(AList, own);
            if (ALinkDepartId != ADepartId && ALinkDepartId > 0)
                if (TDepartNode *linked = manager->FindDepartNode(qint64(ALinkDepartId)))
                    AddTopDepartment(AList, linked);
        });
    });
}
