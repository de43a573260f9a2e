// The signed-in user's own profile: the general page, the photo, how others find and add
// the user, and the password notes; the face and photo editors open from its pictures. What
// the user changes in its editable boxes and join settings is sent when the window closes;
// every other box is read-only.
#pragma once

#include "dialogs/DialogShared.h"

#include <memory>
#include <vector>

class TBindingEvent;
class TDialogWizard;
class TfrmPopupForm_DatePicker;
class TRyCheckBox;
class TRyComboBox;
class TRyEdit;
class TRyGroupTitlePanel;
class TRyImageBox;
class TRyLabel;
class TRyLinkLabel;
class TRyMemo;
class TRyPageControl;
class TRyRadioButton;
class TRyTabSheet;
class TRyZoneView;

// The texts of the profile as this window shows them.
namespace OwnProfileText {
// The user name with the id in parentheses, or the id alone when the name is the id.
QString Account(const QString &AUserName, qint32 AUserId);
// "请选择" when all three are 0; else "1990年__月05日" style, "__" for a part that is 0.
QString Birthday(int AYear, int AMonth, int ADay);
// Whole years of 365.25 days from the date to ANow; a month outside 1-12 or a day outside
// 1-31 counts as 1.
int AgeAt(int AYear, int AMonth, int ADay, const QDate &ANow);
} // namespace OwnProfileText

class TfrmUserProfile : public TDialogForm {
    Q_OBJECT

public:
    enum TPage { pgGeneral, pgPhoto, pgJoinSetting, pgSecurity };

    explicit TfrmUserProfile(QWidget *AParent = nullptr);
    ~TfrmUserProfile() override;

    // "general", "photo", "joinsetting" or "security" (any case); anything else page 0.
    void ShowPageByName(const QString &AName);
    TPage ActivePage() const;
    // The birthday as a pick in the date picker sets it.
    void PickBirthday(int AYear, int AMonth, int ADay);
    int StoredBirthYear() const { return FStored_Birth_Year; }
    // Whether the person changed a box since the window showed it.
    bool HasChanges() const;
    // Sends what the person changed and closes the window once the server has taken it all;
    // on anything else the window stays with what was typed and says why. False (nothing
    // sent) when a question is missing or the last save still waits.
    bool SaveChanges();
    // The session is ending: sends what was changed without asking anything; a failure is
    // told in the toast, since the window goes.
    void SaveChangesQuietly();
    // Whether a save waits for the server.
    bool Saving() const { return FSaving > 0; }

    TRyImageBox *imgboxFace = nullptr;
    TRyLinkLabel *lblChangeFace = nullptr;
    TRyZoneView *zvItems = nullptr;
    TRyPageControl *pgctrlClient = nullptr;
    TRyGroupTitlePanel *pnlGeneralTitle = nullptr, *pnlPhotoTitle = nullptr,
                       *pnlFindTitle = nullptr, *pnlVerifyTitle = nullptr,
                       *pnlSecurityTitle = nullptr;
    TRyEdit *edtNickName = nullptr, *edtUserId = nullptr, *edtActualName = nullptr,
            *rydt1 = nullptr, *edtDepartName = nullptr, *edtJobTitle = nullptr,
            *edtJobNumber = nullptr, *edtRoomName = nullptr, *edtRoomNumber = nullptr,
            *edtTelephone = nullptr, *edtMobile = nullptr, *edtEmail = nullptr;
    TRyMemo *mmSignature = nullptr;
    TRyComboBox *cbSex = nullptr, *cbAge = nullptr, *cbBirth = nullptr;
    TRyImageBox *imgboxPhoto = nullptr;
    TRyCheckBox *chkOnlyFindMeById = nullptr;
    TRyRadioButton *rbtnAllowAll = nullptr, *rbtnNotAllow = nullptr, *rbtnNeedConfirm = nullptr,
                   *rbtnNeedAnswer = nullptr;
    TRyLabel *lblQuestion = nullptr, *lblAnswer = nullptr;
    TRyEdit *edtJoinMe_Question = nullptr, *edtJoinMe_Answer = nullptr;
    TRyLabel *lblSecurity1 = nullptr, *lblSecurity2 = nullptr;

protected:
    void closeEvent(QCloseEvent *AEvent) override;
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override;

private:
    // The values the window edits: as the server holds them, as shown, or as typed.
    struct TValues {
        QString NickName, Signature, RoomName, RoomNumber, Telephone, Mobile, Email;
        int Age = -1, BirthYear = 0, BirthMonth = 0, BirthDay = 0;
        bool OnlyFindMeById = false;
        int Join = 0;
        QString Question, Answer;
        bool ProfileDiffers(const TValues &AOther) const;
        bool JoinDiffers(const TValues &AOther) const;
    };
    TValues Stored() const;
    TValues Typed() const;
    // What the person changed (typed, differing from what was shown) over what the server
    // holds now: a change made elsewhere while the window is open is not undone.
    TValues Merged() const;
    void ShowValues(const TValues &AValues);
    // The server's values changed: the boxes the person left alone show them.
    void FollowStored();
    // Sends the changes; AQuiet: the session is ending, nothing is asked or shown here.
    bool Send(bool AQuiet);
    void CreateControls();
    void CreateGeneralPage(QWidget *APage);
    void ShowPage(TPage APage);
    void LoadData();
    void LoadFace();
    void LoadPhoto();
    void ShowJoinQuestion(bool AVisible);
    void cbBirthDropDown();

    bool FIsLoadingData = false;
    // What the window showed of the server's values, which the person's edits are told from.
    TValues FShown;
    // Requests of the last save still waiting; set when all of them are done.
    int FSaving = 0;
    bool FSaved = false;
    int FStored_Birth_Year = 0, FStored_Birth_Month = 0, FStored_Birth_Day = 0;
    QImage FSmallIcon_General, FSmallIcon_Photo, FSmallIcon_JoinSetting, FSmallIcon_Security;
    QPointer<TfrmPopupForm_DatePicker> FPopupForm_DatePicker;
    QList<TRyTabSheet *> FPages;
    std::vector<std::unique_ptr<TBindingEvent>> FBindings;
};

extern TfrmUserProfile *frmUserProfile;
void OpenUserProfileForm(const QString &AActivePageName);
void CloseUserProfileForm();
void RegisterUserProfileForm(TDialogWizard &AWizard);
