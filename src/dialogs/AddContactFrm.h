// The add-contact wizard: asks the server how the user lets others add him, then leads
// through the matching path: choose a group and add, send a request to confirm, answer the
// user's question, or learn that nobody may add him. One wizard per user. Nothing is called
// done before the server has confirmed it.
#pragma once

#include "core/Request.h"
#include "dialogs/DialogShared.h"

#include <QStringList>
#include <QTimer>

#include <memory>
#include <vector>

class TBindingEvent;
class TRyButton;
class TRyComboBox;
class TRyEdit;
class TRyImageBox;
class TRyLabel;
class TRyMemo;
class TRyPageControl;
class TRyTabSheet;
class TDialogWizard;
class TOtherUser;

class TfrmAddContact : public TDialogForm {
    Q_OBJECT

public:
    enum TPage { pgWaiting, pgConfirm, pgAnswer, pgSelect, pgComplete };
    // What btnNext does, kept in its tag.
    enum TNextAction { naNone, naAdd, naRequest, naAnswer };

    explicit TfrmAddContact(QWidget *AParent = nullptr);
    ~TfrmAddContact() override;

    qint64 FormKey() const { return FUserId; }
    // Shows the user and asks the server for his join setting.
    void LoadUser(TOtherUser *AUser);

    qint32 UserId() const { return FUserId; }
    TJoinMeSetting JoinSetting() const { return FJoinSetting; }
    const QString &JoinQuestion() const { return FJoinQuestion; }
    TPage ActivePage() const;
    TNextAction NextAction() const { return FNextAction; }
    const QStringList &StoredContactGroupIds() const { return FStoredContactGroupIdList; }

    TRyImageBox *imgboxFace = nullptr;
    TRyLabel *lblUserId = nullptr;
    TRyLabel *lblUserName = nullptr;
    TRyLabel *lblNickName = nullptr;
    TRyPageControl *pgctrlClient = nullptr;
    TRyLabel *lblWaitingText = nullptr;
    TRyImageBox *imgWaiting = nullptr;
    TRyLabel *lblConfirmText = nullptr;
    TRyMemo *mmContent = nullptr;
    TRyLabel *lblAnswerText = nullptr;
    TRyLabel *lblQuestion = nullptr;
    TRyLabel *lblQuestionValue = nullptr;
    TRyLabel *lblAnswer = nullptr;
    TRyEdit *edtAnswer = nullptr;
    TRyLabel *lblValidating = nullptr;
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
    QTimer tmTimeOut;

private:
    void CreateControls();
    void CreatePages();
    void ShowPage(TPage APage);
    void SetNext(TNextAction AAction, const QString &ACaption);
    void ShowSelect(const QString &AText, bool AGroupControls);
    // The end of the wizard: the Complete page with the text and picture, only "完成" left.
    void Finish(const QString &AText, bool AOK);
    // Waits for the server's word on what was just sent.
    void WaitForServer(const QString &AText);
    void btnNextClick();
    void OnTimeOut();
    void OnClient_GetUserJoinSettingExecute(qint32 AUserId, TJoinMeSetting ASetting,
                                            const QString &AQuestion);
    // The outcomes of the window's requests.
    void OnValidated(const TRequestResult &AResult);
    void OnAdded(const TRequestResult &AResult);
    void OnRequestSent(const TRequestResult &AResult);

    // What the wizard waits for from the server.
    enum TWaitFor { wfNothing, wfJoinSetting };

    qint32 FUserId = 0;
    QStringList FStoredContactGroupIdList;
    TJoinMeSetting FJoinSetting = jmsAllowAll;
    QString FJoinQuestion;
    TNextAction FNextAction = naNone;
    TWaitFor FWaitFor = wfNothing;
    int FTicks = 0;
    QList<TRyTabSheet *> FPages;
    std::vector<std::unique_ptr<TBindingEvent>> FBindings;
};

// The wizard of the user, or null.
TfrmAddContact *FindAddContactForm(qint32 AUserId);
void OpenAddContactForm(int AUserId);
void CloseAllAddContactForms();
void RegisterAddContactForm(TDialogWizard &AWizard);
