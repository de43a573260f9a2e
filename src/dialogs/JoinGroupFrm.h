// The user asks to join a group: at once where the group admits anyone, with a verification
// message where its managers check, and not at all where it admits nobody. One window per
// group.
#pragma once

#include "core/Request.h"
#include "dialogs/JoinDialog.h"

#include <memory>
#include <vector>

class TBindingEvent;
class TDialogWizard;
class TRyButton;
class TRyImageBox;
class TRyLabel;
class TRyMemo;

class TfrmJoinGroup : public TJoinGroupDialog {
    Q_OBJECT

public:
    enum TPage { tsConfirm, tsComplete };

    explicit TfrmJoinGroup(QWidget *AParent = nullptr);
    ~TfrmJoinGroup() override;

    qint64 FormKey() const { return FGroupId; }
    void LoadData(qint32 AGroupId, const QString &AGroupName, TGroupJoinSetting AJoinSetting);
    TPage ActivePage() const { return TPage(PageIndex()); }

    TRyLabel *lblConfirmText = nullptr;
    TRyMemo *mmContent = nullptr;
    TRyImageBox *imgOK = nullptr;
    TRyLabel *lblCompleteText = nullptr;
    TRyButton *btnNext = nullptr;
    TRyButton *btnCancel = nullptr;

private:
    void btnNextClick();
    // The last page with its text and picture; only "完成" is left.
    void Complete(const QString &AText, const QImage &APicture);
    // Sends the request; its outcome turns the page.
    void Send(const QString &AContent);
    void OnSendResult(const TRequestResult &AResult);

    qint32 FGroupId = 0;
    QString FGroupName;
    TGroupJoinSetting FJoinSetting = gjsNeedCheck;
};

TfrmJoinGroup *FindJoinGroupForm(qint32 AGroupId);
void OpenJoinGroupForm(int AGroupId, const QString &AGroupName, TGroupJoinSetting AJoinSetting);
void CloseAllJoinGroupForms();
void RegisterJoinGroupForm(TDialogWizard &AWizard);
