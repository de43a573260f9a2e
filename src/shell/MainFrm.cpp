#include "shell/MainFrm.h"

#include "UI/PageControl.h"
#include "UI/ZoneView.h"

TfrmMain *frmMain = nullptr;

TfrmMain::TfrmMain() : TRyMainForm(nullptr)
{
    pgctrlClient = new TRyPageControl(this);
    const auto sheet = [this](TRyTabSheet *&ASheet, TRyZoneView *&AView) {
        ASheet = new TRyTabSheet(pgctrlClient);
        ASheet->SetPageControl(pgctrlClient);
        AView = new TRyZoneView(ASheet);
    };
    sheet(tbDepartments, zvDepartments);
    sheet(tbContacts, zvContacts);
    sheet(tbGroups, zvGroups);
    sheet(tbWebVisitors, zvWebVisitors);
    sheet(tbWebApps, zvWebApps);
    sheet(tbRecentItems, zvRecentItems);
    pgctrlClient->SetActivePage(tbDepartments);
}

TfrmMain::~TfrmMain()
{
    if (frmMain == this)
        frmMain = nullptr;
}

void TfrmMain::InitWhenLoginSuccess() { FHasLoggedin = true; }

void TfrmMain::ClearMainForm(bool) { FHasLoggedin = false; }

void TfrmMain::UpdateBtnUser(int) {}

void TfrmMain::MakeTrayIconHint() {}

void ShowMainForm()
{
    if (frmMain)
        frmMain->show();
}

void HideMainForm()
{
    if (frmMain)
        frmMain->hide();
}

void ClearLoginData(bool AProgramEnding)
{
    HideMainForm();
    if (frmMain)
        frmMain->ClearMainForm(AProgramEnding);
}
