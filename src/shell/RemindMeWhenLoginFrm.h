// "上线提醒": a contact the user asked to be told about has come online. One toast per
// contact; a second notice brings the open one forward. It closes itself after ten seconds.
#pragma once

#include "UI/SkinForms.h"

#include <QTimer>

class TContact;
class TDialogWizard;
class TRyButton;
class TRyImageBox;
class TRyLabel;
class TRyLinkLabel;

class TfrmRemindMeWhenLogin : public TRyHintForm {
    Q_OBJECT

public:
    static constexpr int CloseAfterTicks = 9;

    explicit TfrmRemindMeWhenLogin(QWidget *AParent = nullptr);
    ~TfrmRemindMeWhenLogin() override;

    void SetContact(TContact *AContact);
    qint32 UserId() const { return FUserId; }
    void tmCloseSelfTimer();

    TRyButton *btnStartChat = nullptr;
    TRyButton *btnClose = nullptr;
    TRyImageBox *imgboxFace = nullptr;
    TRyLinkLabel *lblShowName = nullptr;
    TRyLabel *lblOnlineText = nullptr;
    QTimer tmCloseSelf;

protected:
    void InitFormParams() override;
    void showEvent(QShowEvent *AEvent) override;
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override;

private:
    void LoadFace(const TContact &AContact);
    qint32 FUserId = 0;
    int FTicks = 0;
};

// Opens or brings forward the reminder of a contact; nothing for the signed-in user or a
// user who is not a contact.
void ShowRemindMeWhenLogin(qint32 AUserId);
TfrmRemindMeWhenLogin *FindRemindMeWhenLoginForm(qint32 AUserId);
void CloseAllRemindMeWhenLoginForms();
QList<TfrmRemindMeWhenLogin *> RemindMeWhenLoginForms();
void RegisterRemindMeWhenLoginForms(TDialogWizard &AWizard);
