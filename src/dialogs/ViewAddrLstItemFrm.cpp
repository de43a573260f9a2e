/*
 * Keeps one edit window per address-list entry and fills it from the book under the book's guard.
 * The window holds a baseline of what it last showed; a change notice for its entry and a save
 * both measure the boxes against that baseline, so that typed edits and changes made elsewhere are
 * merged. A save closes the window through the callback handed to AwaitChange. Opening takes the
 * form-list lock first and the book's guard second, an order that new code has to keep.
 */
#include "dialogs/ViewAddrLstItemFrm.h"

#include "dialogs/DialogShared.h"
#include "dialogs/SelAddrLstCategoryFrm.h"

#include "UI/Button.h"
#include "UI/SkinManager.h"
#include "core/BindingEvents.h"
#include "core/DisplayText.h"
#include "core/GlobalClient.h"
#include "dialogwizard/DialogWizard.h"
#include "listviews/ListCommands.h"

#include <mutex>

namespace {

const TLogScope kLog = DialogLog("ViewAddrLstItemFrm", "TfrmViewAddrLstItem");

TFormList<TfrmViewAddrLstItem> &Forms()
{
    static TFormList<TfrmViewAddrLstItem> forms;
    return forms;
}

TAddressListManager *AddressList()
{
    return GlobalClient ? GlobalClient->AddressListManager() : nullptr;
}

} // namespace

TfrmViewAddrLstItem *FindViewAddrLstItemForm(qint32 AItemId)
{
    std::lock_guard lock(FormListLock());
    return Forms().Find(AItemId);
}

void OpenViewAddrLstItemForm(int AItemId)
{
    kLog.Guard("OpenViewAddrLstItemForm", [&] {
        std::lock_guard lock(FormListLock());
        // FindViewAddrLstItemForm locks the form list again on the same thread, so that lock has
        // to be recursive.
        if (TfrmViewAddrLstItem *form = FindViewAddrLstItemForm(AItemId)) {
            ShowAndRaise(form);
            return;
        }
        TAddressListManager *book = AddressList();
        if (!book)
            return;
        // Held to the end of the lambda, because LoadData reads the entry through a pointer into
        // the book.
        auto guard = book->Guard();
        const TAddrLstNode_Item *item = book->FindItem(AItemId);
        if (!item)
            return;
        auto *form = new TfrmViewAddrLstItem();
        form->LoadData(*item);
        CentreOnScreen(form);
        ShowAndRaise(form);
    });
}

void CloseAllViewAddrLstItemForms()
{
    std::lock_guard lock(FormListLock());
    Forms().CloseAll(kLog);
}

TfrmViewAddrLstItem::TfrmViewAddrLstItem(QWidget *AParent)
    : TAddrLstItemForm(QSize(498, 389), tr("修改"), tr("关闭"), AParent)
{
    Forms().Add(this);
    connect(btnCancel, &TRyBaseButton::clicked, this, [this] { CloseLater(); });
    FOnModify = OnModifyAddrLstItem.Subscribe([this](qint32 AItemId) {
        if (AItemId == FItemId)
            kLog.Guard("FollowEntry", [&] { FollowEntry(); });
    });
}

TfrmViewAddrLstItem::~TfrmViewAddrLstItem()
{
    Forms().Remove(this);
}

void TfrmViewAddrLstItem::LoadData(const TAddrLstNode_Item &AItem)
{
    FItemId = AItem.ItemId();
    setWindowTitle(tr("通讯录 - ") + DisplayText(AItem.ActualName()));
    SetParticulars(AItem.Particulars());
    FShown = AsShown(AItem.Particulars());
}

void TfrmViewAddrLstItem::FollowEntry()
{
    TAddressListManager *book = AddressList();
    if (!book)
        return;
    TAddrLstNode_Item::TParticulars held;
    {
        auto guard = book->Guard();
        const TAddrLstNode_Item *item = book->FindItem(FItemId);
        if (!item)
            return;
        // A copy leaves the guarded block, so the boxes are filled after the book is released and
        // without the item pointer.
        held = AsShown(item->Particulars());
    }
    // Kept needs the old baseline, so FShown moves on afterwards. If the window showed phone 1 and
    // the book now holds 2, an untouched box still equals 1 and takes 2; with FShown replaced
    // first, that box would pass for an edit and stay at 1.
    ShowParticulars(Kept(FShown, held));
    FShown = held;
    setWindowTitle(tr("通讯录 - ") + DisplayText(held.ActualName));
}

void TfrmViewAddrLstItem::btnOKClick()
{
    kLog.Guard("btnOKClick", [&] {
        // The entry itself is no other entry: an unchanged entry passes.
        if (!CheckInput(FItemId))
            return;
        TAddressListManager *book = AddressList();
        if (!book)
            return;
        // Only what the person changed goes from the window; the other fields go as the book
        // holds them now, so that a change made elsewhere meanwhile stays.
        TAddrLstNode_Item::TParticulars send = Particulars();
        {
            auto guard = book->Guard();
            // An entry no longer in the book leaves send as the full contents of the boxes.
            if (const TAddrLstNode_Item *item = book->FindItem(FItemId))
                send = Kept(FShown, item->Particulars());
        }
        AwaitChange(book->ModifyAddrLstItem(FItemId, send), [this] { CloseLater(); });
    });
}

void RegisterAddrLstItemForms(TDialogWizard &AWizard)
{
    AWizard.Routines.OpenViewAddrLstItemForm = OpenViewAddrLstItemForm;
    AWizard.Routines.CloseAllViewAddrLstItemForms = CloseAllViewAddrLstItemForms;
    // The address list and the data module reach the two modal dialogs through the lists'
    // routines.
    ListCommands().SelectAddrLstCategory = TfrmSelAddrLstCategory::Choose;
    ListCommands().AddAddrLstItem = TfrmAddAddrLstItem::Run;
}
