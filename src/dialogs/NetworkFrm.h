// The network window ("网络设置"): the server connection entries as a list, added, changed
// and removed through the entry dialog, each change written to the file at once. One window.
#pragma once

#include "dialogs/DialogToolForm.h"
#include "dialogs/GroupTitlePanel.h"

class TDialogWizard;
class TRyButton;
class TRySpeedButton;
class TRyZoneView;
class TZone;

class TfrmNetwork : public TDialogToolForm {
    Q_OBJECT

public:
    explicit TfrmNetwork(QWidget *AParent = nullptr);
    ~TfrmNetwork() override;

    // One row per entry, in the entries' order.
    void LoadNetworkItems();
    // Asks for a new entry and appends it.
    void btnAddNetworkClick();
    // Asks to remove the selected entry.
    void btnRemoveNetworkClick();
    // Changes the entry of a row in place.
    void EditNetworkItem(TZone *AZone);
    // The row's entry: its place in the list.
    static int IndexOf(const TZone *AZone);

    TRyGroupTitlePanel *pnlGroupText1 = nullptr;
    TRyZoneView *zvNetworkItems = nullptr;
    TRySpeedButton *btnAddNetwork = nullptr;
    TRySpeedButton *btnRemoveNetwork = nullptr;
    TRyButton *btnCancel = nullptr;

private:
    void DrawNetworkItem(QPainter &APainter, TZone *AZone, const QRect &ARect);

    TLayoutTable *FLayout = nullptr;
    QImage FZoneSelected;
};

// The open window, or none.
extern TfrmNetwork *frmNetwork;
void OpenNetworkForm();
void CloseNetworkForm();
void RegisterNetworkForm(TDialogWizard &AWizard);
