// The main window: the signed-in user, the lookup bar, the pages of the roster lists and the
// tool buttons; it follows the session (sign-in, lost connection, reconnection, sign-out).
#pragma once

#include "UI/SkinForms.h"

class TRyPageControl;
class TRyTabSheet;
class TRyZoneView;

class TfrmMain : public TRyMainForm {
    Q_OBJECT

public:
    TfrmMain();
    ~TfrmMain() override;

    // The roster pages; the actions find the list a menu was opened on through them.
    TRyPageControl *pgctrlClient = nullptr;
    TRyTabSheet *tbDepartments = nullptr;
    TRyTabSheet *tbContacts = nullptr;
    TRyTabSheet *tbGroups = nullptr;
    TRyTabSheet *tbWebVisitors = nullptr;
    TRyTabSheet *tbWebApps = nullptr;
    TRyTabSheet *tbRecentItems = nullptr;
    TRyZoneView *zvDepartments = nullptr;
    TRyZoneView *zvContacts = nullptr;
    TRyZoneView *zvGroups = nullptr;
    TRyZoneView *zvWebVisitors = nullptr;
    TRyZoneView *zvWebApps = nullptr;
    TRyZoneView *zvRecentItems = nullptr;

    // A sign-in has completed and not been cleared.
    bool HasLoggedin() const { return FHasLoggedin; }
    // Cleared by the sign-out action so the next show lays the window out again.
    void SetHasFirstAlignControls(bool AValue) { FHasFirstAlignControls = AValue; }

    void InitWhenLoginSuccess();
    void ClearMainForm(bool AProgramEnding);
    void UpdateBtnUser(int AStatus);
    void MakeTrayIconHint();

private:
    bool FHasFirstAlignControls = false;
    bool FHasLoggedin = false;
};

// The one main window of the process (none before the program start creates it).
extern TfrmMain *frmMain;

void ShowMainForm();
void HideMainForm();
// Closes every window, signs out and clears the main window; AProgramEnding also hides the
// tray icon.
void ClearLoginData(bool AProgramEnding);
