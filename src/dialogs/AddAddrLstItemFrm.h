// The form of one address-list entry (an outside contact with phone numbers), and the modal
// dialog in which the user types a new one: it checks the input, sends it and closes with
// OK once the server has taken it, or stays open with it and says why it did not take. The
// view window of an existing entry (ViewAddrLstItemFrm) is the same form with its own buttons.
#pragma once

#include "dialogs/DialogToolForm.h"
#include "directory/AddressList.h"

#include <array>
#include <functional>

class TRyButton;
class TRyComboBox;
class TRyEdit;
class TRyGroupTitlePanel;
class TRyLabel;
class TRyMemo;

class TAddrLstItemForm : public TDialogToolForm {
    Q_OBJECT

public:
    // The text boxes, in the form's order.
    enum TField {
        afActualName,
        afIdNumber,
        afCarNumber,
        afRoomName,
        afRoomNumber,
        afTelephone,
        afTelephone_Short,
        afTelephone2,
        afTelephone2_Short,
        afMobile,
        afMobile_Short,
        afMobile2,
        afMobile2_Short,
        afFax,
        afZipCode,
        afQQ,
        afWeixin,
        afWeibo,
        afEmail,
        afAddress,
        afCount
    };

    // A box's text, trimmed; the setter sets it as given.
    QString Text(TField AField) const;
    void SetText(TField AField, const QString &AValue);
    QString GetDescription() const;
    void SetDescription(const QString &AValue);
    // The index of "请选择", "男", "女" (usNone, usMan, usWomen).
    TUserSex GetSex() const;
    // Selects the item of the sex value's low 7 bits; a value without an item changes nothing.
    void SetSex(int AValue);
    // The age is not asked for.
    qint32 GetAge() const { return -1; }
    void SetAge(qint32) {}

    // Every field trimmed (age -1), as it is kept: CheckInput has made sure each fits.
    TAddrLstNode_Item::TParticulars Particulars() const;
    void SetParticulars(const TAddrLstNode_Item::TParticulars &AValue);
    // An entry's particulars as the form shows them once set: texts trimmed, no age, the sex
    // of the list.
    static TAddrLstNode_Item::TParticulars AsShown(const TAddrLstNode_Item::TParticulars &AValue);
    // AHeld with every field the person changed in the form since it showed AShown.
    TAddrLstNode_Item::TParticulars Kept(const TAddrLstNode_Item::TParticulars &AShown,
                                         TAddrLstNode_Item::TParticulars AHeld) const;
    // Sets only the boxes that show something else, so that the box being typed in keeps its
    // place.
    void ShowParticulars(const TAddrLstNode_Item::TParticulars &AValue);

    // The checks of the form, in order; a failure is told, its box takes the focus, and false
    // is returned. AItemId is the entry being edited (0 for a new one): it is no other entry.
    bool CheckInput(qint32 AItemId);

    TRyGroupTitlePanel *pnlGroupText1 = nullptr;
    std::array<TRyEdit *, afCount> Edits{};
    TRyComboBox *cbSex = nullptr;
    TRyMemo *mmDescription = nullptr;
    TRyButton *btnOK = nullptr;
    TRyButton *btnCancel = nullptr;

protected:
    TAddrLstItemForm(QSize AClientSize, const QString &AOKCaption, const QString &ACancelCaption,
                     QWidget *AParent);
    virtual void btnOKClick() = 0;
    // Waits for the change: closes (AClose) once it is done; otherwise says why over the
    // form, which keeps what was typed.
    void AwaitChange(TRequest ARequest, std::function<void()> AClose);

private:
    TLayoutTable *FLayout = nullptr;
    std::array<TRyLabel *, 18> FLabels{};
};

class TfrmAddAddrLstItem : public TAddrLstItemForm {
    Q_OBJECT

public:
    // The entry goes into the category.
    explicit TfrmAddAddrLstItem(qint32 ACategoryId = 0, QWidget *AParent = nullptr);

    // Shows the dialog, which adds the entry to the category. AFrom fills the form first (a
    // department user's particulars), when given.
    static void Run(qint32 ACategoryId, const TAddrLstNode_Item::TParticulars *AFrom = nullptr);

protected:
    void btnOKClick() override;

private:
    qint32 FCategoryId = 0;
};
