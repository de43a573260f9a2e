// The network window ("网络设置"): the server connection entries as a list, added, changed
// and removed through the entry dialog, each change written to the file at once. One window.
#pragma once

#include "dialogs/DialogToolForm.h"
#include "dialogs/GroupTitlePanel.h"

class TDialogWizard;
class TNetworkList;
class TRyButton;
class TRySpeedButton;
class TRyZoneView;

class TfrmNetwork : public TDialogToolForm {
    Q_OBJECT

public:
    explicit TfrmNetwork(QWidget *AParent = nullptr);
    ~TfrmNetwork() override;

    // The entries' list with its two buttons.
    TNetworkList *NetworkList() const { return FNetworkList; }

    TRyGroupTitlePanel *pnlGroupText1 = nullptr;
    TRyZoneView *zvNetworkItems = nullptr;
    TRySpeedButton *btnAddNetwork = nullptr;
    TRySpeedButton *btnRemoveNetwork = nullptr;
    TRyButton *btnCancel = nullptr;

private:
    TLayoutTable *FLayout = nullptr;
    TNetworkList *FNetworkList = nullptr;
};

// The open window, or none.
extern TfrmNetwork *frmNetwork;
void OpenNetworkForm();
void CloseNetworkForm();
void RegisterNetworkForm(TDialogWizard &AWizard);
