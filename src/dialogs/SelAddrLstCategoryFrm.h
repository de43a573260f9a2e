// The modal dialog in which the user chooses one category of the address list ("选择通讯录
// 分组"); the caller may name a category that cannot be chosen (the entry's own one).
#pragma once

#include "dialogs/DialogShared.h"

class TAddrLstNodeList;
class TRyButton;
class TRyLabel;
class TRyZoneView;
class TSelAddrLstCategoryTree;
class TZone;
class TZoneList;

class TfrmSelAddrLstCategory : public TDialogForm {
    Q_OBJECT

public:
    static constexpr int ZoneHeight = 28;

    explicit TfrmSelAddrLstCategory(QWidget *AParent = nullptr);

    // The category that may not be chosen, -1 for none.
    qint32 CurrentCategoryId() const { return FCurrentCategoryId; }
    void SetCurrentCategoryId(qint32 AValue) { FCurrentCategoryId = AValue; }
    // The chosen category after OK, -1 before.
    qint32 TargetCategoryId() const { return FTargetCategoryId; }

    // The picker over the program: ACategoryId names the category that may not be chosen
    // (-1: none) and receives the choice; false when the user did not confirm.
    static bool Choose(qint32 &ACategoryId);

    void btnOKClick();
    // The category of a zone (the zones never own it).
    static qint32 CategoryIdOf(const TZone *AZone);

    TRyLabel *lblText = nullptr;
    TRyZoneView *zvCategorys = nullptr;
    TRyButton *btnOK = nullptr;
    TRyButton *btnCancel = nullptr;

private:
    void LoadData();
    void AddCategories(TZoneList &AList, const TAddrLstNodeList &ANodes, bool ATopLevel);

    qint32 FCurrentCategoryId = -1;
    qint32 FTargetCategoryId = -1;
    TSelAddrLstCategoryTree *FTree = nullptr;
};
