// Another user's answer to the signed-in user's request to add him: accepted, refused with a
// reason, or the news that he added the signed-in user. One window per user; opening it
// takes the answer out of the message box.
#pragma once

#include "dialogs/JoinDialog.h"

#include <memory>
#include <vector>

class TBindingEvent;
class TDialogWizard;
class TOtherUser;
class TRyButton;
class TRyImageBox;
class TRyLabel;
class TRyMemo;
class TRyPageControl;
class TRyTabSheet;

class TfrmJoinResponse : public TJoinDialog {
    Q_OBJECT

public:
    enum TPage { pgRefuse, pgAgree };

    explicit TfrmJoinResponse(QWidget *AParent = nullptr);
    ~TfrmJoinResponse() override;

    qint64 FormKey() const { return FUserId; }
    void LoadUser(qint32 AUserId, const QString &AContent, bool AAgree);
    qint32 UserId() const { return FUserId; }
    TPage ActivePage() const { return TPage(PageIndex()); }

    TRyImageBox *imgboxFace = nullptr;
    TRyLabel *lblUserId = nullptr;
    TRyLabel *lblUserName = nullptr;
    TRyLabel *lblNickName = nullptr;
    TRyImageBox *imgWarning = nullptr;
    TRyLabel *lblRefuseText = nullptr;
    TRyMemo *mmContent = nullptr;
    TRyImageBox *imgOK = nullptr;
    TRyLabel *lblAgreeText = nullptr;
    TRyButton *btnCancel = nullptr;

protected:
    void keyPressEvent(QKeyEvent *AEvent) override;

private:
    void CreateControls();

    qint32 FUserId = 0;
    QString FContent;
    std::vector<std::unique_ptr<TBindingEvent>> FBindings;
};

TfrmJoinResponse *FindJoinResponseForm(qint32 AUserId);
void OpenJoinResponseForm(int AUserId, const QString &AContent, bool AAgree);
void CloseAllJoinResponseForms();
void RegisterJoinResponseForm(TDialogWizard &AWizard);
