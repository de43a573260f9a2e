#include "shell/LoginFrm.h"

#include "UI/Button.h"
#include "UI/CheckBox.h"
#include "UI/ComboBox.h"
#include "UI/DesktopBrowser.h"
#include "UI/DropDownButton.h"
#include "UI/ImageBox.h"
#include "UI/Label.h"
#include "UI/LayoutTable.h"
#include "UI/MessageBox.h"
#include "UI/PackImages.h"
#include "UI/Palette.h"
#include "UI/PasswordEdit.h"
#include "UI/PopupMenu.h"
#include "UI/Resource.h"
#include "UI/SkinHelper.h"
#include "UI/SkinManager.h"
#include "UI/TextField.h"
#include "core/Common.h"
#include "core/CurrentUser.h"
#include "core/DisplayText.h"
#include "core/ExceptionLogger.h"
#include "core/GlobalClient.h"
#include "core/IMHTTPServer.h"
#include "core/LocalUsers.h"
#include "core/LoginParams.h"
#include "core/Notices.h"
#include "core/PasswordRule.h"
#include "core/SafePath.h"
#include "core/ServerVersionRequest.h"
#include "dialogwizard/DialogWizard.h"
#include "shell/LoginTexts.h"
#include "shell/MainFrm.h"
#include "shell/PopupForm_LocalUsersFrm.h"
#include "shell/ProgramStart.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QProcess>
#include <QScreen>
#include <QUrl>

#include <mutex>

TfrmLogin *frmLogin = nullptr;
bool CmdLineHandled = false;

namespace {

const TLogScope kLog("LoginFrm", "TfrmLogin");

// The "pwd" switch, handed over by the program start; cleared once it has been used.
QString &CommandLinePassword()
{
    static QString password;
    return password;
}

TLoginHandOver &HandOver()
{
    static TLoginHandOver handOver;
    return handOver;
}

TLocalUserManager *LocalUsers()
{
    return GlobalClient ? GlobalClient->LocalUserManager() : nullptr;
}

// The status marks of the button and the menu, by status index.
const char *const kStatusImages[5] = {
    "LoginStatus\\png\\Online.png", "LoginStatus\\png\\Leave.png", "LoginStatus\\png\\Busy.png",
    "LoginStatus\\png\\Quiet.png",  "LoginStatus\\png\\Hide.png",
};

QString StatusMenuText(int AIndex)
{
    switch (AIndex) {
    case 0:
        return TfrmLogin::tr("我在线上");
    case 1:
        return TfrmLogin::tr("离开");
    case 2:
        return TfrmLogin::tr("忙碌");
    case 3:
        return TfrmLogin::tr("请勿打扰");
    default:
        return TfrmLogin::tr("隐身");
    }
}

QString StatusHint(int AIndex)
{
    switch (AIndex) {
    case 0:
        return TfrmLogin::tr("登录状态: 在线");
    case 1:
        return TfrmLogin::tr("登录状态: 离开");
    case 2:
        return TfrmLogin::tr("登录状态: 忙碌");
    case 3:
        return TfrmLogin::tr("登录状态: 请勿打扰");
    default:
        return TfrmLogin::tr("登录状态: 隐身");
    }
}

QString CommandLineSwitch(const char *AName)
{
    QString value;
    FindCmdLineSwitchValue(QCoreApplication::arguments().mid(1), QLatin1String(AName), value);
    return value;
}

// The update check after a login click compares the versions only. A newer server starts
// the updater when it is installed beside the program; nothing is ever downloaded to run.
// The version request runs beside the window without a thread of its own, and ends with the
// message loop: the program's end never waits for its answer.
void StartUpdaterWhenNewer()
{
    static QPointer<QObject> running;
    if (running)
        return;
    running = new QObject(qApp);
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, running, &QObject::deleteLater);
    AskServerVersion(
        TGlobalClient::GetServerHost(), 6680, running, [](const std::optional<QString> &AServer) {
            running->deleteLater();
            if (!AServer
                || !TGlobalClient::IsNewerVersion(*AServer, TGlobalClient::GetCurrentVersion()))
                return;
            const QString updater = QDir(QCoreApplication::applicationDirPath())
                                        .filePath(QStringLiteral("Update.exe"));
            if (!QFileInfo(updater).isExecutable()) {
                kLog.LogText(QStringLiteral("version %1 is available; no updater is installed")
                                 .arg(*AServer),
                             "btnLoginClick");
                return;
            }
            QProcess::startDetached(updater, {QStringLiteral("/s")});
        });
}

// Runs one handler of the window; its failure goes to the log and the window goes on.
template <typename F> void Guarded(const char *AMethod, F &&AStep)
{
    kLog.Guard(AMethod, std::forward<F>(AStep));
}

} // namespace

// Twelve digits nobody types as a password; the same text every time.
const QString TfrmLogin::FalsePassword = QStringLiteral("582693174062");

void SetLoginHandOver(TLoginHandOver AHandOver)
{
    HandOver() = std::move(AHandOver);
}

// ---- Creation ---------------------------------------------------------------------------

TfrmLogin::TfrmLogin(QWidget *AParent) : TRyLoginForm(AParent)
{
    ResetBorderIcons(biSystemMenu | biMinimize);
    setWindowTitle(QGuiApplication::applicationDisplayName());
    setAccessibleName(windowTitle());

    setMinimumSize(DefaultWidth, DefaultHeight);
    resize(DefaultWidth, DefaultHeight);
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->geometry();
        move(area.x() + (area.width() - DefaultWidth) / 2,
             area.y() + (area.height() - DefaultHeight) / 2);
    }
    CreateControls();
    LoadFormResources();
    ApplyThemeColours();
    InstallBindingEvents();
    frmLogin = this;
}

TfrmLogin::~TfrmLogin()
{
    if (frmLogin == this)
        frmLogin = nullptr;
    UnInstallBindingEvents();
    if (FPopupForm_LocalUsers)
        FreePopupForm(FPopupForm_LocalUsers);
}

void TfrmLogin::CreateControls()
{
    using namespace Layout;
    const TUIFont boxFont{UIFontName, 13, 0, 0};
    // The face box's edges place the rest: the boxes stand right of it, the links below.
    const TLayoutValue boxesLeft = Width(imgboxFace) + 20;
    const TLayoutValue linksTop = Bottom(imgboxFace) + 35;
    // The animation of a running sign-in, centred over the password box.
    const TLayoutValue loadingWidth([this] { return LoadingSize().width(); });
    const TLayoutValue loadingHeight([this] { return LoadingSize().height(); });
    FLayout = new TLayoutTable(this);
    FLayout->Build({
        Row(imgboxFace).At(15, 160, 100, 100).Accessible(tr("头像")),
        Row(cbLoginName)
            .At(boxesLeft, Top(imgboxFace) + 5, 222, 28)
            .InputHint(tr("输入手机号码"))
            .Accessible(tr("帐号：")),
        Row(edtPassword)
            .At(boxesLeft, Top(imgboxFace) + 45, 222, 28)
            .Font(boxFont)
            .InputHint(tr("输入登录密码"))
            .Accessible(tr("密码：")),
        Row(btnLoginStatus)
            .At(Right(cbLoginName) + 5, Top(imgboxFace) + 5, 36, 28)
            .Hint(tr("登录状态")),
        Row(chkRememberPWD).At(boxesLeft, Top(imgboxFace) + 80, 80, 20).Caption(tr("记住密码")),
        Row(chkAutoLogin)
            .At(Right(edtPassword) - Width(chkAutoLogin) - 5, Top(imgboxFace) + 80, 80, 20)
            .Caption(tr("自动登录")),
        Row(btnLogin).At(boxesLeft, Top(imgboxFace) + 105, 222, 30).Caption(tr("登  录")),
        Row(lblLoginName).Caption(tr("帐号：")).Visible(false),
        Row(lblPassword).Caption(tr("密码：")).Visible(false),
        // The register and password links exist only in editions that show them.
        Row(lblRegister)
            .At(boxesLeft, linksTop)
            .Caption(tr("注册帐号"))
            .Visible(Show_RegisterLinks),
        Row(lblForgetPWD)
            .At(Right(lblRegister) + 12, Top(lblRegister))
            .Caption(tr("密码忘了"))
            .Visible(Show_RegisterLinks),
        Row(lblNetwork).At(15, linksTop).Caption(tr("网络设置")).Visible(false),
        Row(imgNetWork)
            .At(8, linksTop, 24, 24)
            .Hint(tr("网络设置"))
            .Cursor(Qt::PointingHandCursor),
        Row(FLoading)
            .At(Left(edtPassword) + (Width(edtPassword) - loadingWidth) / 2, 179, loadingWidth,
                loadingHeight)
            .Visible(false),
    });
    ConnectControls(boxFont);
}

// What the table cannot say: the boxes' limits and inner edit, the links' manner, the
// handlers, the status menu and the Tab order.
void TfrmLogin::ConnectControls(const TUIFont &ABoxFont)
{
    cbLoginName->Edit()->setFont(TSkinHelper::MakeFont(ABoxFont));
    LimitToField(cbLoginName->Edit(), TTextField::LoginName);
    cbLoginName->Edit()->setAccessibleName(tr("帐号："));
    cbLoginName->Edit()->installEventFilter(this);
    connect(cbLoginName, &TRyComboBox::Change, this, [this] { cbLoginNameChange(); });
    cbLoginName->SetOnDropDown([this](TRyComboBox *) { cbLoginNameDropDown(); });

    edtPassword->SetPasswordChar(u'●');
    // The box takes what a password may be: blanks at the ends are not counted.
    edtPassword->SetPasswordLimit(MaxPasswordLength);
    edtPassword->installEventFilter(this);
    connect(edtPassword, &QLineEdit::textChanged, this, [this] { edtPasswordChange(); });

    connect(btnLoginStatus, &TRyBaseButton::clicked, this, [this] { btnLoginStatusClick(); });
    connect(btnLoginStatus, &TRyDropDownButton::dropDown, this, [this] {
        ppmLoginStatus->Popup(btnLoginStatus->mapToGlobal(QPoint(0, btnLoginStatus->height())));
    });
    connect(chkAutoLogin, &TRyMarkControl::Changed, this, [this] { chkAutoLoginClick(); });
    // A sign-in by itself needs the remembered password: without it the choice is shown gone
    // here, where it is made, never dropped at the next start.
    connect(chkRememberPWD, &TRyMarkControl::Changed, this, [this] {
        if (!chkRememberPWD->Checked())
            chkAutoLogin->SetChecked(false);
    });
    connect(btnLogin, &TRyBaseButton::clicked, this,
            [this] { Guarded("btnLoginClick", [&] { btnLoginClick(); }); });

    for (TRyLinkLabel *link : {lblRegister, lblForgetPWD, lblNetwork}) {
        // These open windows of the program, never the caption as an address.
        link->SetAutoOpen(false);
        link->SetShowUnderLine(false);
        link->SetLinkColor(TRyLinkLabel::DefaultLinkColor);
    }
    connect(lblRegister, &TRyClickControl::Clicked, this, [this] { lblRegisterClick(); });
    connect(lblForgetPWD, &TRyClickControl::Clicked, this, [this] { lblForgetPWDClick(); });
    connect(lblNetwork, &TRyClickControl::Clicked, this, [this] { lblNetworkClick(); });

    // Reached with the Tab key like every other control of the window.
    imgNetWork->SetTabStop(true);
    connect(imgNetWork, &TRyBaseButton::clicked, this, [this] { lblNetworkClick(); });

    FLoading->SetShowFrame(false);
    FLoading->SetWhiteBackground(false);

    ppmLoginStatus = new TRyPopupMenu(this);
    ppmLoginStatus->SetMinWidth(100);

    // Tab order: account, password, status, the choices, then the button.
    setTabOrder(cbLoginName->Edit(), edtPassword);
    setTabOrder(edtPassword, btnLoginStatus);
    setTabOrder(btnLoginStatus, chkRememberPWD);
    setTabOrder(chkRememberPWD, chkAutoLogin);
    setTabOrder(chkAutoLogin, btnLogin);
    setTabOrder(btnLogin, imgNetWork);
}

void TfrmLogin::LoadFormResources()
{
    // A missing picture leaves its part undrawn; the window works without it.
    Guarded("FormCreate", [&] {
        for (int i = 0; i < 5; ++i) {
            const QImage image = PackImage(QLatin1String(kStatusImages[i]));
            imglstLoginStatus.AddImage(image);
            QAction *item = ppmLoginStatus->Items()->addAction(QIcon(QPixmap::fromImage(image)),
                                                               StatusMenuText(i));
            connect(item, &QAction::triggered, this, [this, i] { ChangeLoginStatus(i); });
            FStatusItems << item;
        }
        ChangeLoginStatus(0);
        TResourceIcon icon;
        if (ResourceManager
            && ResourceManager->GetImageByName(QStringLiteral("LoginForm\\Icons\\Register.ico"),
                                               icon))
            lblRegister->SetIcon(icon.ToIcon());
        if (ResourceManager
            && ResourceManager->GetImageByName(QStringLiteral("LoginForm\\Icons\\ForgetPWD.ico"),
                                               icon))
            lblForgetPWD->SetIcon(icon.ToIcon());
        LoadLocalUsers();
        FTopBkg = PackImage(QStringLiteral("LoginForm\\TopBkg.bmp"));
        FDefaultLogin = PackImage(QStringLiteral("LoginForm\\DefaultLogin.png"));
        const qint32 standard = qint32(TSkinHelper::FromQColor(LightPalette().LoginSurface));
        qint32 colour = standard;
        if (ResourceManager)
            ResourceManager->GetInt32ByName(QStringLiteral("LoginForm\\BkgColor"), colour,
                                            standard);
        SetColor(TSkinHelper::ToQColor(TColor(colour)));
        FTopImg = PackImage(QStringLiteral("LoginForm\\TopImg.png"));
        if (ResourceManager)
            ResourceManager->GetInt32ByName(QStringLiteral("LoginForm\\TopImg_Y"), FTopImg_Y, 0);
        FLoading->LoadFromFile(QDir(TGlobalClient::GetAppPath_Images_Loading())
                                   .filePath(QStringLiteral("loading.gif")));
    });
    LoadResources();
}

void TfrmLogin::LoadResources()
{
    TRyLoginForm::LoadResources();
    FTitle_Black = PackImage(QStringLiteral("MainForm\\Title\\Title_Black.png"));
    FTitle_White = PackImage(QStringLiteral("MainForm\\Title\\Title_White.png"));
    if (ResourceManager) {
        ResourceManager->GetInt32ByName(QStringLiteral("MainForm\\Title\\OffsetX"), FTitleOffsetX,
                                        0);
        ResourceManager->GetInt32ByName(QStringLiteral("MainForm\\Title\\OffsetY"), FTitleOffsetY,
                                        0);
    }
    if (cbLoginName)
        ApplyThemeColours();
}

void TfrmLogin::ApplyThemeColours()
{
    // The captions stand on the window's own colour; a dark theme gets light captions.
    const QColor surface = SkinWindowSurface();
    const bool dark = surface.isValid() && surface.lightness() < 128;
    if (dark)
        SetColor(surface);
    const TColor text = TSkinHelper::GetBestTextColor(Color());
    for (TRyCheckBox *control : {chkRememberPWD, chkAutoLogin})
        control->SetFont({UIFontName, 12, 0, text});
    // The network glyph takes the captions' colour, so it stays visible on a dark window.
    QImage network = PackImage(QStringLiteral("SmallIcons\\Config\\network.png"));
    if (dark && !network.isNull()) {
        network = network.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        QPainter tint(&network);
        tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
        tint.fillRect(network.rect(), TSkinHelper::ToQColor(text));
    }
    imgNetWork->SetIcon(network);
    update();
}

void TfrmLogin::InstallBindingEvents()
{
    FOnClient_Loging = Notices::OnLoging.Subscribe([this](int AStage) {
        Guarded("OnClient_LogingExecute", [&] { OnClient_LogingExecute(AStage); });
    });
    FOnClient_ConnectError = Notices::OnConnectError.Subscribe([this] {
        Guarded("OnClient_ConnectErrorExecute", [&] { OnClient_ConnectErrorExecute(); });
    });
    FOnClient_LoginTimeOut = Notices::OnLoginTimeOut.Subscribe([this] {
        Guarded("OnClient_LoginTimeOutExecute", [&] { OnClient_LoginTimeOutExecute(); });
    });
    FOnClient_LoginError = Notices::OnLoginError.Subscribe([this](int ACode) {
        Guarded("OnClient_LoginErrorExecute", [&] { OnClient_LoginErrorExecute(ACode); });
    });
    FOnClient_LoginSuccess = Notices::OnLoginSuccess.Subscribe([this] {
        Guarded("OnClient_LoginSuccessExecute", [&] { OnClient_LoginSuccessExecute(); });
    });
    FOnClient_RegisterResult =
        Notices::OnRegisterResult.Subscribe([this](int ACode, qint32 AUserId) {
            Guarded("OnClient_RegisterResultExecute",
                    [&] { OnClient_RegisterResultExecute(ACode, AUserId); });
        });
}

void TfrmLogin::UnInstallBindingEvents()
{
    FOnClient_Loging.reset();
    FOnClient_ConnectError.reset();
    FOnClient_LoginTimeOut.reset();
    FOnClient_LoginError.reset();
    FOnClient_LoginSuccess.reset();
    FOnClient_RegisterResult.reset();
}

// ---- Accounts ---------------------------------------------------------------------------

void TfrmLogin::LoadLocalUsers()
{
    TLocalUserManager *manager = LocalUsers();
    if (!manager)
        return;
    manager->LoadLocalUsers();
    FillAccountList();
}

void TfrmLogin::FillAccountList()
{
    TLocalUserManager *manager = LocalUsers();
    QStringList names;
    for (int i = 0; manager && i < manager->Count(); ++i)
        names << manager->LocalUsers(i)->LoginName();
    // The list only; the box keeps the text it shows.
    const QSignalBlocker quiet(cbLoginName);
    const QString text = cbLoginName->Text();
    cbLoginName->SetItems(names);
    cbLoginName->SetText(text);
}

QString TfrmLogin::NormalizeLoginName(const QString &AText)
{
    int zeros = 0;
    while (zeros < AText.size() && AText.at(zeros) == u'0')
        ++zeros;
    // Six or more leading zeros: the text is meant as it stands.
    if (zeros >= 6)
        return AText;
    return AText.mid(zeros);
}

void TfrmLogin::WriteFalsePassword()
{
    FWritingFalsePassword = true;
    edtPassword->SetText(FalsePassword);
    FWritingFalsePassword = false;
}

void TfrmLogin::ApplyRememberedAccount(const TLocalUser &AUser)
{
    WriteFalsePassword();
    FStoredPassword = AUser.Password();
    chkRememberPWD->SetChecked(AUser.RememberPWD());
    chkAutoLogin->SetChecked(AUser.AutoLogin());
    ChangeLoginStatus(int(AUser.LoginStatus()) - 1);
}

void TfrmLogin::ShowAccountFace(const TLocalUser *AUser)
{
    QImage face;
    if (AUser && !AUser->FaceFile().isEmpty()) {
        // The face's name came from the server: it must stay inside the faces folder.
        const QString file =
            ResolveSafePath(TGlobalClient::GetAppPath_Temp_Faces(), AUser->FaceFile());
        if (!file.isEmpty() && QFileInfo::exists(file))
            face = TSkinHelper::CreateBitmap(file);
    }
    // Without a face of its own an account shows its sex's default face, as every list does.
    if (face.isNull() && AUser)
        face = PackImage(AUser->Sex() == usWomen ? QStringLiteral("DefaultFaces\\women_super.png")
                                                 : QStringLiteral("DefaultFaces\\man_super.png"));
    if (face.isNull())
        face = FDefaultLogin;
    if (face.isNull())
        imgboxFace->ClearData();
    else
        imgboxFace->LoadFromGPImage(face);
}

void TfrmLogin::HitTestLocalUser()
{
    const QString text = cbLoginName->Text().trimmed();
    TLocalUserManager *manager = LocalUsers();
    for (int i = 0; manager && i < manager->Count(); ++i) {
        const TLocalUser *user = manager->LocalUsers(i);
        if (text == QString::number(user->UserId()) || text == user->UserName()) {
            if (user->RememberPWD())
                ApplyRememberedAccount(*user);
            ShowAccountFace(user);
            return;
        }
    }
    ShowAccountFace(nullptr);
}

void TfrmLogin::FirstAlignControls()
{
    if (FHasFirstAlignControls)
        return;
    FHasFirstAlignControls = true;
    RealignControls();
    InitLoginData();
}

void TfrmLogin::InitLoginData()
{
    if (!CmdLineHandled) {
        CmdLineHandled = true;
        const QString chat = CommandLineSwitch("chat");
        const TCurrentUser *me = GlobalClient ? GlobalClient->CurrentUser() : nullptr;
        if (GlobalClient && !chat.isEmpty()
            && !(me && (chat == QString::number(me->UserId()) || chat == me->UserName())))
            GlobalClient->DelayStartChatList().append(chat);
        const QString user = CommandLineSwitch("user");
        const QString password = CommandLinePassword();
        // Held no longer than needed.
        CommandLinePassword().clear();
        if (!user.isEmpty() && !password.isEmpty()) {
            cbLoginName->SetText(user);
            WriteFalsePassword();
            FStoredPassword = password;
            chkRememberPWD->SetChecked(false);
            chkAutoLogin->SetChecked(false);
            ChangeLoginStatus(1);
            btnLoginClick();
            return;
        }
    }
    TLocalUserManager *manager = LocalUsers();
    if (!manager || manager->Count() == 0) {
        ShowAccountFace(nullptr);
        return;
    }
    const TLocalUser *first = manager->LocalUsers(0);
    {
        // The box shows the account; the remembered details follow below.
        const QSignalBlocker quiet(cbLoginName);
        cbLoginName->SetText(first->LoginName());
    }
    if (first->RememberPWD())
        ApplyRememberedAccount(*first);
    if (edtPassword->text().isEmpty())
        edtPassword->setFocus();
    else
        btnLogin->setFocus();
    if (FCanAutoLogin && first->AutoLogin() && !first->LoginName().isEmpty()
        && !first->Password().isEmpty()) {
        btnLoginClick();
    }
    ShowAccountFace(first);
}

// ---- Signing in -------------------------------------------------------------------------

void TfrmLogin::btnLoginClick()
{
    if (!GlobalClient)
        return;
    if (FIsLoging) {
        ChangeFormStatus(false);
        GlobalClient->Logout();
    } else {
        const QString account = NormalizeLoginName(cbLoginName->Text().trimmed());
        QString password = NormalPassword(edtPassword->Text());
        if (account.isEmpty()) {
            RyMessageBox(tr("请输入帐号！"), LightPalette().Notice, mbtOK, mbiWarning);
            return;
        }
        if (password.isEmpty()) {
            RyMessageBox(tr("请输入密码！"), LightPalette().Notice, mbtOK, mbiWarning);
            return;
        }
        if (password.compare(FalsePassword, Qt::CaseInsensitive) == 0)
            password = NormalPassword(FStoredPassword);
        // A password from the command line or a remembered one has not been through the box.
        if (SignInPasswordFault(password) == TPasswordFault::pfTooLong) {
            RyMessageBox(PasswordFaultText(TPasswordFault::pfTooLong), LightPalette().Notice,
                         mbtOK, mbiWarning);
            return;
        }

        TLoginParams *params = GlobalClient->LoginParams();
        params->SetFetchUserData(true);
        if (DialogWizard) {
            DialogWizard->CloseAboutForm();
            DialogWizard->CloseNetworkForm();
            DialogWizard->CloseLoginErrorForm();
        }
        params->SetLoginName(account);
        params->SetPassword(password);
        params->SetLoginStatus(TLoginStatus(LoginStatusIndex() + 1));
        params->SetRememberPWD(chkRememberPWD->Checked());
        params->SetAutoLogin(chkAutoLogin->Checked());
        FFailureText.clear();
        ChangeFormStatus(true);
        GlobalClient->Login();
    }
    StartUpdaterWhenNewer();
}

void TfrmLogin::ChangeFormStatus(bool AIsLoging)
{
    FIsLoging = AIsLoging;
    if (!AIsLoging)
        FLogingText = LoginStageText(0);
    RealignControls();
    lblLoginName->hide();
    lblPassword->hide();
    const bool input = !AIsLoging && FSignedInText.isEmpty();
    for (QWidget *control : std::initializer_list<QWidget *>{
             cbLoginName, edtPassword, chkRememberPWD, chkAutoLogin, btnLoginStatus})
        control->setVisible(input);
    if (Show_RegisterLinks) {
        lblRegister->setVisible(input);
        lblForgetPWD->setVisible(input);
    }
    lblNetwork->hide();
    btnLogin->setVisible(FSignedInText.isEmpty());
    btnLogin->SetCaption(AIsLoging ? tr("取消") : tr("登录"));
    btnLogin->setAccessibleName(btnLogin->Caption());
    FLoading->setVisible(AIsLoging);
    if (AIsLoging)
        btnLogin->setFocus();
    update();
}

void TfrmLogin::ChangeLoginStatus(int AIndex)
{
    if (AIndex < 0 || AIndex > 4)
        AIndex = 0;
    if (QImage *image = imglstLoginStatus.GetImage(AIndex))
        btnLoginStatus->SetIcon(*image);
    btnLoginStatus->setProperty("Tag", AIndex);
    btnLoginStatus->setToolTip(StatusHint(AIndex));
    btnLoginStatus->setAccessibleName(StatusHint(AIndex));
    for (int i = 0; i < FStatusItems.size(); ++i) {
        FStatusItems[i]->setCheckable(true);
        FStatusItems[i]->setChecked(i == AIndex);
    }
}

TfrmPopupForm_LocalUsers *TfrmLogin::LocalUsersPopup() const
{
    return FPopupForm_LocalUsers;
}

int TfrmLogin::LoginStatusIndex() const
{
    return btnLoginStatus->property("Tag").toInt();
}

void TfrmLogin::ShowLoginFailure(const QString &AText)
{
    // The main window reports a failed sign-in in its login-error box: the reason is shown
    // once, there. Without that box it stays in this window, above the account box, until
    // the next attempt.
    if (frmMain && DialogWizard && DialogWizard->Routines.OpenLoginErrorForm)
        return;
    FFailureText = AText;
    update();
}

void TfrmLogin::HandOverToMainWindow()
{
    if (HandOver()) {
        HandOver()(geometry());
    } else {
        // No main window in this program yet: this window says who is signed in.
        const TCurrentUser *me = GlobalClient->CurrentUser();
        FSignedInText =
            tr("%1 已登录").arg(me ? DisplayText(me->GetShowTrueName(true)) : QString());
        ChangeFormStatus(false);
        FLoading->hide();
        TLocalUserManager *manager = LocalUsers();
        ShowAccountFace(manager && manager->Count() > 0 ? manager->LocalUsers(0) : nullptr);
    }
    if (TIMHTTPServer *endpoint = GlobalClient->IMHTTPSERVER()) {
        const TCurrentUser *me = GlobalClient->CurrentUser();
        endpoint->SendLoginUrl(me ? me->UserName() : QString(), 0,
                               QCoreApplication::applicationPid(), true);
    }
}

void TfrmLogin::OnClient_LogingExecute(int AStage)
{
    FLogingText = LoginStageText(AStage);
    update();
}

void TfrmLogin::OnClient_ConnectErrorExecute()
{
    ChangeFormStatus(false);
    ShowLoginFailure(ConnectErrorText());
}

void TfrmLogin::OnClient_LoginTimeOutExecute()
{
    ChangeFormStatus(false);
    ShowLoginFailure(tr("登录超时！"));
}

void TfrmLogin::OnClient_LoginErrorExecute(int ACode)
{
    ChangeFormStatus(false);
    ShowLoginFailure(LoginErrorText(ACode));
}

void TfrmLogin::OnClient_LoginSuccessExecute()
{
    HandOverToMainWindow();
}

void TfrmLogin::OnClient_RegisterResultExecute(int ACode, qint32 AUserId)
{
    if (ACode != 0)
        return;
    cbLoginName->SetText(QString::number(AUserId));
    edtPassword->clear();
}

// ---- Control handlers -------------------------------------------------------------------

void TfrmLogin::cbLoginNameChange()
{
    edtPassword->clear();
    edtPasswordChange();
    HitTestLocalUser();
}

void TfrmLogin::edtPasswordChange()
{
    if (FWritingFalsePassword)
        return;
    FStoredPassword.clear();
    chkRememberPWD->SetChecked(false);
}

void TfrmLogin::chkAutoLoginClick()
{
    if (chkAutoLogin->Checked())
        chkRememberPWD->SetChecked(true);
}

void TfrmLogin::btnLoginStatusClick()
{
    // The drop-down part opens the menu; the icon part steps to the next status.
    if (btnLoginStatus->MouseInRight())
        return;
    ChangeLoginStatus((LoginStatusIndex() + 1) % 5);
}

void TfrmLogin::cbLoginNameDropDown()
{
    Guarded("cbLoginNameDropDown", [&] {
        if (FPopupForm_LocalUsers)
            FreePopupForm(FPopupForm_LocalUsers);
        auto *popup = new TfrmPopupForm_LocalUsers(this);
        FPopupForm_LocalUsers = popup;
        cbLoginName->SetOuterPopupList(popup);
        popup->SetOnChange([this](QObject *) { OnLocalUsersPopupFormChange(); });
        connect(popup, &TRyBasePopupForm::PopupClosed, this,
                [this] { OnLocalUsersPopupFormDestroy(); });
        popup->resize(cbLoginName->width(), popup->height());
        popup->LoadData();
        popup->DropDown(QRect(cbLoginName->mapToGlobal(QPoint(0, 0)), cbLoginName->size()));
    });
}

void TfrmLogin::OnLocalUsersPopupFormChange()
{
    if (!FPopupForm_LocalUsers)
        return;
    if (const TLocalUser *user = FPopupForm_LocalUsers->SelectedLocalUser())
        cbLoginName->SetText(user->UserName());
}

void TfrmLogin::OnLocalUsersPopupFormDestroy()
{
    FPopupForm_LocalUsers = nullptr;
    cbLoginName->SetOuterPopupList(nullptr);
    // Accounts deleted in the popup leave the box's list too.
    FillAccountList();
}

void TfrmLogin::lblNetworkClick()
{
    if (DialogWizard)
        DialogWizard->OpenNetworkForm();
}

void TfrmLogin::lblRegisterClick()
{
    if (Use_WebAccountPages)
        OpenInDesktopBrowser(QUrl(ServerWebPage(URL_Register)));
    else if (DialogWizard)
        DialogWizard->OpenRegisterForm();
}

void TfrmLogin::lblForgetPWDClick()
{
    if (Use_WebAccountPages)
        OpenInDesktopBrowser(QUrl(ServerWebPage(URL_ForgetPWD)));
    else if (DialogWizard)
        DialogWizard->OpenForgetPWDForm();
}

// ---- Layout and drawing -----------------------------------------------------------------

void TfrmLogin::RealignControls()
{
    FLayout->Realign();
}

QSize TfrmLogin::LoadingSize() const
{
    return FLoading && FLoading->HasPicture() ? FLoading->Picture().Frames.first().size()
                                              : QSize(0, 0);
}

void TfrmLogin::DrawCustomClient(QPainter &APainter, const QRect &AInner, const QRect &AWhole)
{
    TRyLoginForm::DrawCustomClient(APainter, AInner, AWhole);
    if (!FTopBkg.isNull()) {
        const qreal ratio = FTopBkg.devicePixelRatio();
        const QSize tile(qRound(FTopBkg.width() / ratio), qRound(FTopBkg.height() / ratio) - 65);
        const QRect source(0, 0, FTopBkg.width(), qRound(tile.height() * ratio));
        for (int x = 0; x < AWhole.width(); x += tile.width())
            APainter.drawImage(QRect(QPoint(x, 0), tile), FTopBkg, source);
    }
    if (!FTopImg.isNull()) {
        const QSize size = FTopImg.deviceIndependentSize().toSize();
        APainter.drawImage(
            QRect(QPoint((AWhole.width() - size.width()) / 2, FTopImg_Y - 45), size), FTopImg);
    }
    const QFont font = TSkinHelper::MakeFont(UIFontName, 12, 0);
    APainter.setFont(font);
    const QColor text = TSkinHelper::ToQColor(TSkinHelper::GetBestTextColor(Color()));
    const QRect overPassword(edtPassword->x(), 0, edtPassword->width(), 0);
    const auto centred = [&](const QString &AText, int AY, const QColor &AColour) {
        const QFontMetrics metrics(font);
        APainter.setPen(AColour);
        APainter.drawText(QRect(overPassword.x(), AY, overPassword.width(), metrics.height()),
                          Qt::AlignHCenter | Qt::AlignTop,
                          metrics.elidedText(AText, Qt::ElideRight, overPassword.width()));
    };
    if (FIsLoging)
        centred(FLogingText, 210, text);
    else if (!FSignedInText.isEmpty())
        centred(FSignedInText, 210, text);
    else if (!FFailureText.isEmpty())
        centred(FFailureText, 138, LightPalette().Danger);
}

void TfrmLogin::DrawCustomTitle(QPainter &APainter, const QRect &ARect)
{
    if (FTitle_White.isNull()) {
        TRyLoginForm::DrawCustomTitle(APainter, ARect);
        return;
    }
    APainter.drawImage(QRect(QPoint(ARect.left() + FTitleOffsetX, ARect.top() + FTitleOffsetY),
                             FTitle_White.deviceIndependentSize().toSize()),
                       FTitle_White);
}

void TfrmLogin::ClickHelpBtn()
{
    // The system menu belongs to the program's data module, which comes with the main
    // window; until then the help button has nothing to show.
}

// ---- Window events ----------------------------------------------------------------------

void TfrmLogin::showEvent(QShowEvent *AEvent)
{
    TRyLoginForm::showEvent(AEvent);
    Guarded("FormShow", [&] { FirstAlignControls(); });
}

void TfrmLogin::resizeEvent(QResizeEvent *AEvent)
{
    TRyLoginForm::resizeEvent(AEvent);
    if (cbLoginName)
        RealignControls();
}

void TfrmLogin::changeEvent(QEvent *AEvent)
{
    TRyLoginForm::changeEvent(AEvent);
    if (AEvent->type() == QEvent::WindowStateChange && isMinimized())
        TrimWorkingSet();
}

void TfrmLogin::closeEvent(QCloseEvent *AEvent)
{
    if (GlobalClient && GlobalClient->Logined()) {
        AEvent->accept();
        deleteLater();
        // Without a main window to go on with, the program ends with this window.
        if (!HandOver())
            QCoreApplication::quit();
        return;
    }
    AEvent->ignore();
    if (DialogWizard)
        DialogWizard->CloseNetworkForm();
    QCoreApplication::quit();
}

void TfrmLogin::keyPressEvent(QKeyEvent *AEvent)
{
    if (AEvent->key() == Qt::Key_Return || AEvent->key() == Qt::Key_Enter) {
        Guarded("FormKeyPress", [&] { btnLoginClick(); });
        return;
    }
    TRyLoginForm::keyPressEvent(AEvent);
}

bool TfrmLogin::eventFilter(QObject *AWatched, QEvent *AEvent)
{
    // Enter in the account or password box signs in; the key goes no further.
    if (AEvent->type() == QEvent::KeyPress
        && (AWatched == edtPassword || (cbLoginName && AWatched == cbLoginName->Edit()))) {
        const auto *key = static_cast<QKeyEvent *>(AEvent);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
            && !cbLoginName->IsOpen()) {
            Guarded("btnLoginClick", [&] { btnLoginClick(); });
            return true;
        }
    }
    return TRyLoginForm::eventFilter(AWatched, AEvent);
}

// ---- Unit routines ----------------------------------------------------------------------

void OpenLoginForm(int ALeft, int ATop, int AWidth, int AHeight, bool ACanAutoLogin)
{
    kLog.Guard("OpenLoginForm", [&] {
        std::lock_guard lock(FormListLock());
        if (!frmLogin)
            new TfrmLogin();
        frmLogin->SetCanAutoLogin(ACanAutoLogin);
        if (ALeft > 0 && ATop > 0 && AWidth > 0 && AHeight > 0)
            frmLogin->setGeometry(ALeft, ATop, AWidth, AHeight);
        if (frmLogin->isMinimized())
            frmLogin->showNormal();
        frmLogin->show();
        frmLogin->raise();
        frmLogin->activateWindow();
    });
}

void CloseLoginForm()
{
    kLog.Guard("CloseLoginForm", [&] {
        std::lock_guard lock(FormListLock());
        if (!frmLogin)
            return;
        TfrmLogin *form = frmLogin;
        frmLogin = nullptr;
        form->hide();
        delete form;
    });
}

void SetCommandLinePassword(const QString &APassword)
{
    CommandLinePassword() = APassword;
}
