// The window that shows one address-list entry for editing: "修改" checks the input, sends
// the change and closes, or stays open with it and says why it could not be sent; "关闭"
// closes. One window per entry.
#pragma once

#include "dialogs/AddAddrLstItemFrm.h"

class TDialogWizard;

class TfrmViewAddrLstItem : public TAddrLstItemForm {
    Q_OBJECT

public:
    explicit TfrmViewAddrLstItem(QWidget *AParent = nullptr);
    ~TfrmViewAddrLstItem() override;

    qint64 FormKey() const { return FItemId; }
    void LoadData(const TAddrLstNode_Item &AItem);

protected:
    void btnOKClick() override;

private:
    qint32 FItemId = 0;
};

// The unit's routines (UI thread, under the form-list lock).
TfrmViewAddrLstItem *FindViewAddrLstItemForm(qint32 AItemId);
void OpenViewAddrLstItemForm(int AItemId);
void CloseAllViewAddrLstItemForms();

// The entry forms and the category picker as the dialog wizard reaches them.
void RegisterAddrLstItemForms(TDialogWizard &AWizard);
