// A user's request to join a group, shown to one of its managers: agree, refuse with a
// reason, or leave it ("忽略"). One window per group and asking user.
#pragma once

#include "dialogs/JoinDialog.h"

#include <memory>

class TBindingEvent;
class TDialogWizard;
class TRyButton;
class TRyEdit;
class TRyLabel;
class TRyMemo;
class TRyRadioButton;

// The key of a window that belongs to a group and a user.
inline qint64 GroupUserKey(qint32 AGroupId, qint32 AUserId)
{
    return (qint64(AGroupId) << 32) | quint32(AUserId);
}

class TfrmJoinGroupRequest : public TJoinGroupDialog {
    Q_OBJECT

public:
    explicit TfrmJoinGroupRequest(QWidget *AParent = nullptr);
    ~TfrmJoinGroupRequest() override;

    qint64 FormKey() const { return GroupUserKey(FGroupId, FUserId); }
    void LoadData(qint32 AGroupId, qint32 AUserId, const QString &AContent);
    void SetAgreeState(bool AAgree);

    TRyLabel *lblContent = nullptr;
    TRyMemo *mmContent = nullptr;
    TRyRadioButton *btnAgree = nullptr;
    TRyRadioButton *btnRefuse = nullptr;
    TRyEdit *edtRefuseText = nullptr;
    TRyButton *btnNext = nullptr;
    TRyButton *btnCancel = nullptr;

private:
    void btnNextClick();

    qint32 FGroupId = 0;
    qint32 FUserId = 0;
    QString FContent;
    std::unique_ptr<TBindingEvent> FOnSettled;
};

TfrmJoinGroupRequest *FindJoinGroupRequestForm(qint32 AGroupId, qint32 AUserId);
void OpenJoinGroupRequestForm(int AGroupId, int AUserId, const QString &AContent);
void CloseAllJoinGroupRequestForms();
void RegisterJoinGroupRequestForm(TDialogWizard &AWizard);
