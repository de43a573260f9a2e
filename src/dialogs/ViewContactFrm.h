// Another user's profile, read-only: face, the profile fields and the profile photo, with
// "添加联系人" while the user is not a contact. One window per user; it refreshes itself from
// the server when it opens and whenever the client hears of a change of that user.
#pragma once

#include "dialogs/DialogShared.h"

#include <memory>
#include <vector>

class TBindingEvent;
class TDialogWizard;
class TOtherUser;
class TRyButton;
class TRyEdit;
class TRyGroupTitlePanel;
class TRyImageBox;
class TRyLabel;
class TRyMemo;
class TRyPageControl;
class TRyPanel;
class TRyTabSheet;
class TRyZoneView;

// The profile's texts as the window shows them.
namespace ProfileText {
// The user name with the id in parentheses, or the id alone when the name is the id.
QString Account(const TOtherUser &AUser);
// "1990年05月" style: each non-zero part with its unit; empty when all are 0.
QString Birthday(int AYear, int AMonth, int ADay);
// Empty for -1 (unset).
QString Age(int AAge);
} // namespace ProfileText

class TfrmViewContact : public TDialogForm {
    Q_OBJECT

public:
    enum TPage { pgGeneral, pgPhoto };

    explicit TfrmViewContact(QWidget *AParent = nullptr);
    ~TfrmViewContact() override;

    qint64 FormKey() const { return FUserId; }
    qint32 UserId() const { return FUserId; }
    // Shows the user and follows his changes; asks the server for his current data.
    void LoadUser(TOtherUser *AUser);
    // "general" or "photo" (any case); anything else is the general page.
    void ShowPageByName(const QString &AName);
    TPage ActivePage() const;
    void FillFromUser(TOtherUser *AUser);

    TRyImageBox *imgboxFace = nullptr;
    TRyZoneView *zvItems = nullptr;
    TRyPageControl *pgctrlClient = nullptr;
    TRyGroupTitlePanel *pnlGeneralTitle = nullptr;
    TRyGroupTitlePanel *pnlPhotoTitle = nullptr;
    TRyEdit *edtUserId = nullptr, *edtNickName = nullptr, *edtActualName = nullptr,
            *edtSex = nullptr, *edtAge = nullptr, *edtBirth = nullptr, *edtProvince = nullptr,
            *edtCity = nullptr, *edtTelephone = nullptr, *edtTelephone_Short = nullptr,
            *edtTelephone2 = nullptr, *edtTelephone2_Short = nullptr, *edtMobile = nullptr,
            *edtMobile_Short = nullptr, *edtMobile2 = nullptr, *edtMobile2_Short = nullptr,
            *edtFax = nullptr, *edtQQ = nullptr, *edtWeixin = nullptr, *edtWeibo = nullptr,
            *edtEmail = nullptr, *edtAddress = nullptr, *edtRoomNumber = nullptr,
            *edtRoomName = nullptr, *edtIdNumber = nullptr, *edtCarNumber = nullptr,
            *edtHomePage = nullptr, *edtDepartName = nullptr, *edtJobTitle = nullptr,
            *edtJobNumber = nullptr;
    TRyMemo *mmSignature = nullptr;
    TRyMemo *mmIntroduction = nullptr;
    TRyImageBox *imgPhoto = nullptr;
    TRyButton *btnAddContact = nullptr;
    TRyButton *btnClose = nullptr;

private:
    void CreateControls();
    void CreateFields(QWidget *APage);
    void SetupNavigation();
    void ShowPage(TPage APage);
    void Refill();

    qint32 FUserId = 0;
    QList<TRyTabSheet *> FPages;
    QList<QWidget *> FFieldLabels;
    QImage FSmallIcon_General, FSmallIcon_Photo;
    std::vector<std::unique_ptr<TBindingEvent>> FBindings;
};

TfrmViewContact *FindViewContactForm(qint32 AUserId);
void OpenViewContactForm(int AUserId, const QString &AActivePageName);
void CloseAllViewContactForms();
void RegisterViewContactForm(TDialogWizard &AWizard);
