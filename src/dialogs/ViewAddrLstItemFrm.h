// The window that shows one address-list entry for editing: "修改" checks the input, sends
// what the person changed and closes, or stays open with it and says why it could not be
// sent; "关闭" closes. A change of the entry made elsewhere while it is open (the account's
// other sign-in) shows in the boxes the person left alone, and a save keeps it. One window
// per entry.
#pragma once

#include "dialogs/AddAddrLstItemFrm.h"

#include <memory>

class TBindingEvent;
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
    void FollowEntry();

    qint32 FItemId = 0;
    // The entry as the window last showed it from the book.
    TAddrLstNode_Item::TParticulars FShown;
    std::unique_ptr<TBindingEvent> FOnModify;
};

// The unit's routines (UI thread, under the form-list lock).
TfrmViewAddrLstItem *FindViewAddrLstItemForm(qint32 AItemId);
void OpenViewAddrLstItemForm(int AItemId);
void CloseAllViewAddrLstItemForms();

// The entry forms and the category picker as the dialog wizard reaches them.
void RegisterAddrLstItemForms(TDialogWizard &AWizard);
