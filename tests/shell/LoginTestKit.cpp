#include "LoginTestKit.h"

#include "common/LoginReply.h"
#include "common/PointAtServer.h"

#include "UI/BaseSkinForm.h"
#include "UI/Button.h"
#include "UI/ComboBox.h"
#include "UI/PasswordEdit.h"
#include "UI/Resource.h"
#include "UI/SkinManager.h"
#include "core/BitDocument.h"
#include "core/GlobalClient.h"
#include "core/LocalUsers.h"
#include "core/LoginParams.h"
#include "core/Notices.h"
#include "shell/LoginFrm.h"

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace LoginTestKit {

void LoadLook(const QString &AStyle)
{
    static bool loaded = false;
    if (!loaded) {
        ASSERT_TRUE(ResourceManager->Init(QStringLiteral(TOLVA_BIN_DIR "/Resource.dat")));
        SkinManager->SetInitialDir(ShippedSkinsDir());
        ASSERT_TRUE(SkinManager->Init());
        // Windows show at once: the tests never wait for a fade.
        SetLayeredWindowsAvailable(false);
        loaded = true;
    }
    for (const auto &theme : SkinManager->ThemeList()) {
        if (theme->Style().startsWith(AStyle)) {
            SkinManager->ChangeSkinTheme(theme->ThemeName());
            return;
        }
    }
    FAIL() << "no theme of style " << qPrintable(AStyle);
}

Session::Session(const TestServer *AServer)
{
    // The pack puts its files (the sign-in animation among them) into the new home.
    EXPECT_TRUE(ResourceManager->Init(QStringLiteral(TOLVA_BIN_DIR "/Resource.dat")));
    Client = std::make_unique<TGlobalClient>();
    TSessionTimings &timings = Client->Timings();
    timings.ConnectTimeOut = std::chrono::milliseconds(2000);
    timings.ConnectRetryPause = std::chrono::milliseconds(50);
    timings.LogoutAckWait = std::chrono::milliseconds(500);
    if (AServer)
        PointAtServer(*Client, AServer->Port());
}

void Session::PointNowhere()
{
    ASSERT_NE(Nowhere.Port(), 0);
    PointAtServer(*Client, Nowhere.Port());
}

Session::~Session()
{
    CloseLoginForm();
    Client->Logout();
    Client.reset();
}

void RememberAccount(TGlobalClient &AClient, qint32 AUserId, const QString &AUserName,
                     const QString &APassword, bool ARemember, bool AAutoLogin,
                     const QString &AActualName)
{
    TLoginParams *params = AClient.LoginParams();
    params->SetLoginName(AUserName);
    params->SetPassword(APassword);
    params->SetRememberPWD(ARemember);
    params->SetAutoLogin(AAutoLogin);
    params->SetLoginStatus(lsOnline);
    TBitDocument reply;
    TLoginReplyUser user;
    user.UserId = AUserId;
    user.UserName = AUserName;
    user.ActualName = AActualName.isEmpty() ? QStringLiteral("用户%1").arg(AUserId) : AActualName;
    user.FaceFile.clear();
    FillLoginReply(reply, user);
    AClient.LocalUserManager()->InitWhenLoginSuccess(&reply);
}

TfrmLogin *Open(bool ACanAutoLogin)
{
    OpenLoginForm(0, 0, 0, 0, ACanAutoLogin);
    if (!frmLogin || !QTest::qWaitForWindowExposed(frmLogin))
        return nullptr;
    return frmLogin;
}

namespace {

void Retype(QLineEdit *AEdit, const QString &AText)
{
    AEdit->setFocus();
    AEdit->selectAll();
    QTest::keyClick(AEdit, Qt::Key_Backspace);
    QTest::keyClicks(AEdit, AText);
}

} // namespace

void TypeAccount(TfrmLogin &AForm, const QString &AText)
{
    Retype(AForm.cbLoginName->Edit(), AText);
}

void TypePassword(TfrmLogin &AForm, const QString &AText)
{
    Retype(AForm.edtPassword, AText);
}

void ClickLogin(TfrmLogin &AForm)
{
    QTest::mouseClick(AForm.btnLogin, Qt::LeftButton);
}

QStringList AnswerBoxes(const std::function<void()> &AAction)
{
    QStringList seen;
    QTimer closer;
    closer.setInterval(10);
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (QWidget *box = QApplication::activeModalWidget()) {
            seen << box->windowTitle() + u'|' + box->accessibleName();
            box->close();
        }
    });
    closer.start();
    AAction();
    return seen;
}

StageRecorder::StageRecorder()
{
    // Subscribed after the window, so the window has taken the stage when this runs.
    FSubscription = Notices::OnLoging.Subscribe([this](int) {
        if (frmLogin)
            Stages << frmLogin->LogingText();
    });
}

StageRecorder::~StageRecorder() = default;

void Shot(QWidget &AWindow, const QString &AName, const QString &AStyle)
{
    const QString folder = QStringLiteral(TOLVA_BIN_DIR "/../shots/login");
    QDir().mkpath(folder);
    QScreen *screen = AWindow.screen();
    ASSERT_TRUE(screen);
    // The window with room below it for the popup that drops from the account box.
    const QRect area = AWindow.frameGeometry().adjusted(-8, -8, 8, 120);
    const QPixmap shot = screen->grabWindow(0, area.x(), area.y(), area.width(), area.height());
    const QString scale = AWindow.devicePixelRatioF() > 1.0 ? QStringLiteral("-2x") : QString();
    const QString file =
        QDir(folder).filePath(AName + u'-' + AStyle + scale + QStringLiteral(".png"));
    EXPECT_FALSE(shot.isNull());
    EXPECT_TRUE(shot.save(file)) << qPrintable(file);
}

} // namespace LoginTestKit
