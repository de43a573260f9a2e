// The sign-in window: the remembered accounts, the account and password, the initial status,
// the remember-password and automatic sign-in choices, and the stages of a running sign-in.
// At most one exists; it is created again after every sign-out.
#pragma once

#include "UI/IconList.h"
#include "UI/SkinForms.h"
#include "shell/LoginTexts.h"

#include <QImage>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class QAction;
class TBindingEvent;
class TRyButton;
class TRyCheckBox;
class TRyComboBox;
class TRyDropDownButton;
class TRyImageBox;
class TRyLabel;
class TRyLinkLabel;
class TRyPasswordEdit;
class TRyPopupMenu;
class TRySpeedButton;
class TLayoutTable;
class TLocalUser;
class TfrmPopupForm_LocalUsers;
struct TUIFont;


// Where a successful sign-in goes on: the main window sets it to take the login window's
// bounds and show itself. While it is not set the login window stays and says who is signed
// in.
using TLoginHandOver = std::function<void(const QRect &ABounds)>;
void SetLoginHandOver(TLoginHandOver AHandOver);

class TfrmLogin : public TRyLoginForm {
    Q_OBJECT

public:
    // Stands in the password box for a remembered password; the real one never shows.
    static const QString FalsePassword;
    static constexpr int DefaultWidth = 410;
    static constexpr int DefaultHeight = 325;

    explicit TfrmLogin(QWidget *AParent = nullptr);
    ~TfrmLogin() override;

    TRyImageBox *imgboxFace = nullptr;
    TRyComboBox *cbLoginName = nullptr;
    TRyPasswordEdit *edtPassword = nullptr;
    TRyDropDownButton *btnLoginStatus = nullptr;
    TRyCheckBox *chkRememberPWD = nullptr;
    TRyCheckBox *chkAutoLogin = nullptr;
    TRyButton *btnLogin = nullptr;
    TRyLabel *lblLoginName = nullptr;
    TRyLabel *lblPassword = nullptr;
    TRyLinkLabel *lblRegister = nullptr;
    TRyLinkLabel *lblForgetPWD = nullptr;
    TRyLinkLabel *lblNetwork = nullptr;
    TRySpeedButton *imgNetWork = nullptr;
    TRyPopupMenu *ppmLoginStatus = nullptr;
    TRyImageList imglstLoginStatus;

    bool CanAutoLogin() const { return FCanAutoLogin; }
    void SetCanAutoLogin(bool AValue) { FCanAutoLogin = AValue; }
    bool IsLoging() const { return FIsLoging; }
    // The stage text under the animation while signing in.
    const QString &LogingText() const { return FLogingText; }
    // Why the last sign-in failed, until the next attempt; empty otherwise.
    const QString &FailureText() const { return FFailureText; }
    // Who is signed in, while the window stands in for the main window; empty otherwise.
    const QString &SignedInText() const { return FSignedInText; }
    // The status index (0 online ... 4 hidden) kept in the status button.
    int LoginStatusIndex() const;
    // The remembered-accounts popup while it is open.
    TfrmPopupForm_LocalUsers *LocalUsersPopup() const;

    // Leading zeros of an account number go, up to five of them.
    static QString NormalizeLoginName(const QString &AText);

    // The login button, Enter in the boxes or on the window: starts or cancels a sign-in.
    void btnLoginClick();
    void ChangeFormStatus(bool AIsLoging);
    void ChangeLoginStatus(int AIndex);
    void LoadLocalUsers();
    void RealignControls();
    // The account box's drop-down: the remembered-accounts popup under the box.
    void cbLoginNameDropDown();

protected:
    void DrawCustomTitle(QPainter &APainter, const QRect &ARect) override;
    void DrawCustomClient(QPainter &APainter, const QRect &AInner, const QRect &AWhole) override;
    void LoadResources() override;
    void ClickHelpBtn() override;

    void showEvent(QShowEvent *AEvent) override;
    void resizeEvent(QResizeEvent *AEvent) override;
    void changeEvent(QEvent *AEvent) override;
    void closeEvent(QCloseEvent *AEvent) override;
    void keyPressEvent(QKeyEvent *AEvent) override;
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override;

private:
    void CreateControls();
    void ConnectControls(const TUIFont &ABoxFont);
    void LoadFormResources();
    void InstallBindingEvents();
    void UnInstallBindingEvents();
    void FirstAlignControls();
    void InitLoginData();
    // The account box's list: the remembered accounts' login names.
    void FillAccountList();
    // The remembered account's password, check boxes and status in the boxes.
    void ApplyRememberedAccount(const TLocalUser &AUser);
    void ShowAccountFace(const TLocalUser *AUser);
    void WriteFalsePassword();
    void HitTestLocalUser();
    void ShowLoginFailure(const QString &AText);
    void HandOverToMainWindow();
    void ApplyThemeColours();
    // The sign-in animation's size (nothing before it is loaded).
    QSize LoadingSize() const;

    void cbLoginNameChange();
    void edtPasswordChange();
    void chkAutoLoginClick();
    void btnLoginStatusClick();
    void lblNetworkClick();
    void lblRegisterClick();
    void lblForgetPWDClick();
    void OnLocalUsersPopupFormChange();
    void OnLocalUsersPopupFormDestroy();

    void OnClient_LogingExecute(int AStage);
    void OnClient_ConnectErrorExecute();
    void OnClient_LoginTimeOutExecute();
    void OnClient_LoginErrorExecute(int ACode);
    void OnClient_LoginSuccessExecute();
    void OnClient_RegisterResultExecute(int ACode, qint32 AUserId);

    bool FCanAutoLogin = false;
    bool FHasFirstAlignControls = false;
    QImage FTitle_Black;
    QImage FTitle_White;
    qint32 FTitleOffsetX = 0;
    qint32 FTitleOffsetY = 0;
    QImage FTopBkg;
    QImage FTopImg;
    qint32 FTopImg_Y = 0;
    QImage FDefaultLogin;
    TRyImageBox *FLoading = nullptr;
    TLayoutTable *FLayout = nullptr;
    bool FIsLoging = false;
    QString FLogingText;
    QString FFailureText;
    QString FSignedInText;
    QPointer<TfrmPopupForm_LocalUsers> FPopupForm_LocalUsers;
    QString FStoredPassword;
    bool FWritingFalsePassword = false;
    QList<QAction *> FStatusItems;
    std::unique_ptr<TBindingEvent> FOnClient_Loging;
    std::unique_ptr<TBindingEvent> FOnClient_ConnectError;
    std::unique_ptr<TBindingEvent> FOnClient_LoginTimeOut;
    std::unique_ptr<TBindingEvent> FOnClient_LoginError;
    std::unique_ptr<TBindingEvent> FOnClient_LoginSuccess;
    std::unique_ptr<TBindingEvent> FOnClient_RegisterResult;
};

// The open login window, or none.
extern TfrmLogin *frmLogin;
// The command line has been acted on: only the first login window of the run reads it.
extern bool CmdLineHandled;

// Creates the window if there is none, sets its bounds when all four numbers are above 0,
// restores, shows and raises it. ACanAutoLogin lets the first remembered account sign in
// by itself.
void OpenLoginForm(int ALeft, int ATop, int AWidth, int AHeight, bool ACanAutoLogin);
// Hides and frees the window if one exists.
void CloseLoginForm();
// The program start takes the "pwd" switch's value out of the argument memory before the
// application object copies the arguments, and hands it here; the window reads the other
// switches ("user", "chat") from the application's arguments.
void SetCommandLinePassword(const QString &APassword);
