// A group shown read-only: name and id, creation date, introduction and join setting. It
// serves the user's own groups and those found by a group search; it follows no events.
#pragma once

#include "dialogs/DialogShared.h"
#include "dialogs/TeamDialogKind.h"

class TDialogWizard;
class TRyButton;
class TRyEdit;
class TRyGroupTitlePanel;
class TRyImageBox;
class TRyLabel;
class TRyMemo;

class TfrmViewGroup : public TDialogForm {
    Q_OBJECT

public:
    explicit TfrmViewGroup(QWidget *AParent = nullptr);
    ~TfrmViewGroup() override;

    qint64 FormKey() const { return FGroupId; }
    void LoadData(const TTeamRecord &AGroup);

    TRyImageBox *imgboxGroup = nullptr;
    TRyLabel *lblShowName = nullptr;
    TRyEdit *edtShowName = nullptr;
    TRyLabel *lblCreateTime = nullptr;
    TRyEdit *edtCreateTime = nullptr;
    TRyGroupTitlePanel *pnlGroupText1 = nullptr;
    TRyMemo *mmIntroduction = nullptr;
    TRyGroupTitlePanel *pnlGroupText2 = nullptr;
    TRyLabel *lblJoinSetting1 = nullptr;
    TRyLabel *lblJoinSetting2 = nullptr;
    TRyLabel *lblJoinSetting3 = nullptr;
    TRyImageBox *imgOK = nullptr;
    TRyButton *btnClose = nullptr;

private:
    qint32 FGroupId = 0;
};

TfrmViewGroup *FindViewGroupForm(qint32 AGroupId);
void OpenViewGroupForm(int AGroupId);
void CloseAllViewGroupForms();
void RegisterViewGroupForm(TDialogWizard &AWizard);
