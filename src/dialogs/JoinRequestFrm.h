// A request of another user to add the signed-in user as a contact: agree and add him back,
// agree only, refuse with a reason, or leave it for later. One window per user; the request
// stays in the message box until it is answered.
#pragma once

#include "core/Request.h"
#include "dialogs/JoinDialog.h"

#include <QStringList>

#include <memory>
#include <vector>

class TBindingEvent;
class TDialogWizard;
class TOtherUser;
class TRyButton;
class TRyComboBox;
class TRyEdit;
class TRyImageBox;
class TRyLabel;
class TRyMemo;
class TRyPageControl;
class TRyRadioButton;
class TRyTabSheet;

class TfrmJoinRequest : public TJoinDialog {
    Q_OBJECT

public:
    enum TPage { pgConfirm, pgSelect, pgComplete };

    explicit TfrmJoinRequest(QWidget *AParent = nullptr);
    ~TfrmJoinRequest() override;

    qint64 FormKey() const { return FUserId; }
    void LoadUser(qint32 AUserId, const QString &AContent);
    qint32 UserId() const { return FUserId; }
    const QString &Content() const { return FContent; }
    TPage ActivePage() const { return TPage(PageIndex()); }
    const QStringList &StoredContactGroupIds() const { return FStoredContactGroupIdList; }

    TRyImageBox *imgboxFace = nullptr;
    TRyLabel *lblUserId = nullptr;
    TRyLabel *lblUserName = nullptr;
    TRyLabel *lblNickName = nullptr;
    TRyLabel *lblConfirmText = nullptr;
    TRyMemo *mmContent = nullptr;
    TRyRadioButton *rbAgreeAndAdd = nullptr;
    TRyRadioButton *rbAgree = nullptr;
    TRyRadioButton *rbRefuse = nullptr;
    TRyEdit *edtRefuseText = nullptr;
    TRyLabel *lblSelectText = nullptr;
    TRyLabel *lblContactGroup = nullptr;
    TRyComboBox *cbContactGroup = nullptr;
    TRyLabel *lblRemarkName = nullptr;
    TRyEdit *edtRemarkName = nullptr;
    TRyImageBox *imgSelectOK = nullptr;
    TRyLabel *lblCompleteText = nullptr;
    TRyImageBox *imgComplete = nullptr;
    TRyButton *btnNext = nullptr;
    TRyButton *btnCancel = nullptr;

private:
    void CreateControls();
    void UpdateRefuseText();
    void btnNextClick();
    // The request is answered: it leaves the message box.
    TRequest Answer(const QString &AContent, bool AAgree);
    void OnClient_GetUserInfoExecute(TOtherUser *AUser);
    void OnAdded(const TRequestResult &AResult);

    qint32 FUserId = 0;
    QString FContent;
    QStringList FStoredContactGroupIdList;
    bool FAdding = false;
    std::vector<std::unique_ptr<TBindingEvent>> FBindings;
};

TfrmJoinRequest *FindJoinRequestForm(qint32 AUserId);
void OpenJoinRequestForm(int AUserId, const QString &AContent);
void CloseAllJoinRequestForms();
void RegisterJoinRequestForm(TDialogWizard &AWizard);
