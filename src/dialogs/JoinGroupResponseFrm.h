// A manager's answer to the user's request to join a group: accepted, or refused with the
// manager's reason. One window per group and answering manager.
#pragma once

#include "dialogs/JoinDialog.h"

class TDialogWizard;
class TRyButton;
class TRyImageBox;
class TRyLabel;
class TRyMemo;

class TfrmJoinGroupResponse : public TJoinGroupDialog {
    Q_OBJECT

public:
    enum TPage { tsRefuse, tsAgree };

    explicit TfrmJoinGroupResponse(QWidget *AParent = nullptr);
    ~TfrmJoinGroupResponse() override;

    qint64 FormKey() const;
    void LoadData(qint32 AGroupId, qint32 AUserId, bool AAgree, const QString &AContent);

    TRyImageBox *imgWarning = nullptr;
    TRyLabel *lblRefuseText = nullptr;
    TRyMemo *mmContent = nullptr;
    TRyImageBox *imgOK = nullptr;
    TRyLabel *lblAgreeText = nullptr;
    TRyButton *btnCancel = nullptr;

private:
    qint32 FGroupId = 0;
    qint32 FUserId = 0;
    QString FContent;
    bool FAgree = false;
};

TfrmJoinGroupResponse *FindJoinGroupResponseForm(qint32 AGroupId, qint32 AUserId);
void OpenJoinGroupResponseForm(int AGroupId, int AUserId, const QString &AContent, bool AAgree);
void CloseAllJoinGroupResponseForms();
void RegisterJoinGroupResponseForm(TDialogWizard &AWizard);
