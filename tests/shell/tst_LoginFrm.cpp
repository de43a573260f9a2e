// The login window as a user works it, against a real stand-in server: the account rules,
// the stages of a sign-in and its cancel, the reasons of refused sign-ins, the remembered
// password behind its placeholder, automatic sign-in only at program start, the network link,
// the hand-over after a sign-in, the end of the program when the window is closed, and the
// password kept out of logs, the title and what assistive technology reads.
#include "LoginTestKit.h"

#include "UI/Button.h"
#include "UI/CheckBox.h"
#include "UI/ComboBox.h"
#include "UI/DropDownButton.h"
#include "UI/ImageBox.h"
#include "UI/Label.h"
#include "UI/PackImages.h"
#include "UI/PasswordEdit.h"
#include "UI/PopupMenu.h"
#include "common/FullDisk.h"
#include "common/Until.h"
#include "core/CurrentUser.h"
#include "core/GlobalClient.h"
#include "core/LocalUsers.h"
#include "core/LoginParams.h"
#include "core/Notices.h"
#include "core/RefusalTexts.h"
#include "core/Request.h"
#include "dialogwizard/DialogWizard.h"
#include "platform/DebugOutput.h"
#include "shell/LoginFrm.h"
#include "shell/ProgramStart.h"

#include <QAccessible>
#include <QApplication>
#include <QFile>
#include <QMenu>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace LoginTestKit;

namespace {

const QString kPassword = QStringLiteral("tolva-demo");

class LoginFrm : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        LoadLook();
        Server = new TestServer(QStringList{QStringLiteral("--demo")});
    }
    static void TearDownTestSuite()
    {
        delete Server;
        Server = nullptr;
    }
    void SetUp() override
    {
        ASSERT_TRUE(Server->Started());
        // Every window in these tests is a later one: the command line is not theirs.
        CmdLineHandled = true;
        SetLoginHandOver(nullptr);
    }
    void TearDown() override { SetLoginHandOver(nullptr); }

    // Signs in through the window with the account and password typed in.
    static bool SignInThroughWindow(TfrmLogin &AForm, const QString &AAccount,
                                    const QString &APassword = kPassword)
    {
        TypeAccount(AForm, AAccount);
        TypePassword(AForm, APassword);
        ClickLogin(AForm);
        return Until([] { return GlobalClient->Logined(); }, std::chrono::seconds(20));
    }

    // What the sign-out action does: the login window goes, the session ends, a new login
    // window opens without automatic sign-in.
    static TfrmLogin *SignOut()
    {
        CloseLoginForm();
        GlobalClient->Logout();
        return Open(false);
    }

    static TestServer *Server;
};

TestServer *LoginFrm::Server = nullptr;

bool BackToInput(const TfrmLogin &AForm)
{
    return !AForm.IsLoging() && AForm.edtPassword->isVisible() && AForm.cbLoginName->isVisible()
           && AForm.btnLogin->Caption() == u"登录";
}

} // namespace

TEST(LoginName, LeadingZerosGoUpToFive)
{
    const struct {
        const char *In;
        const char *Out;
    } cases[] = {
        {"007", "7"},
        {"0012", "12"},
        {"00000123", "123"},
        {"0000001", "0000001"},
        {"000000123", "000000123"},
        {"000", ""},
        {"0", ""},
        {"00000", ""},
        {"000000", "000000"},
        {"test01", "test01"},
        {"10", "10"},
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TfrmLogin::NormalizeLoginName(QString::fromLatin1(c.In)),
                  QString::fromLatin1(c.Out))
            << c.In;
}

TEST(LoginTexts, EachStageAndErrorCodeHasItsText)
{
    const char *const stages[] = {"自动选择线路...", "连接到服务器...", "加密远程会话...",
                                  "正在登录..."};
    for (int stage = 0; stage < 4; ++stage)
        EXPECT_EQ(LoginStageText(stage), QString::fromUtf8(stages[stage])) << stage;
    EXPECT_TRUE(LoginStageText(4).isEmpty());
}

TEST_F(LoginFrm, SignInShowsTheStagesInOrderAndHandsOverOnce)
{
    Session session(Server);
    TfrmLogin *form = Open(true);
    ASSERT_TRUE(form);
    // No remembered account: nothing starts by itself, the boxes wait for input.
    EXPECT_FALSE(form->IsLoging());
    EXPECT_TRUE(form->cbLoginName->Text().isEmpty());

    QList<QRect> handOvers;
    SetLoginHandOver([&](const QRect &ABounds) { handOvers << ABounds; });
    StageRecorder stages;
    TypeAccount(*form, QStringLiteral("test01"));
    TypePassword(*form, kPassword);
    ClickLogin(*form);
    EXPECT_TRUE(form->IsLoging());
    EXPECT_EQ(form->btnLogin->Caption(), u"取消");
    EXPECT_FALSE(form->edtPassword->isVisible());
    ASSERT_TRUE(Until([&] { return !handOvers.isEmpty(); }, std::chrono::seconds(20)));
    // The session reports choosing the line, connecting and signing in; the window showed
    // each in that order (the secure-session stage has its text, the session does not
    // report it separately).
    EXPECT_EQ(stages.Stages,
              (QStringList{LoginStageText(0), LoginStageText(1), LoginStageText(3)}));
    EXPECT_EQ(handOvers.first(), form->geometry());
    // The follow-up of the sign-in is done (the account is remembered) and no second
    // hand-over came.
    ASSERT_TRUE(Until([] { return QFile::exists(TLocalUserManager::FileName()); },
                      std::chrono::seconds(10)));
    RunEventsFor(std::chrono::milliseconds(50));
    EXPECT_EQ(handOvers.size(), 1);
    EXPECT_EQ(GlobalClient->LoginParams()->LoginStatus(), lsOnline);
}

TEST_F(LoginFrm, WithoutAMainWindowTheWindowSaysWhoIsSignedIn)
{
    Session session(Server);
    TfrmLogin *form = Open(true);
    ASSERT_TRUE(form);
    ASSERT_TRUE(SignInThroughWindow(*form, QStringLiteral("0000test02")));
    ASSERT_TRUE(Until([&] { return !form->SignedInText().isEmpty(); }, std::chrono::seconds(5)));
    EXPECT_TRUE(form->SignedInText().contains(u"test02")) << qPrintable(form->SignedInText());
    EXPECT_FALSE(form->IsLoging());
    EXPECT_FALSE(form->edtPassword->isVisible());
    EXPECT_FALSE(form->btnLogin->isVisible());
}

TEST_F(LoginFrm, CancelReturnsToInputAndStopsTheSession)
{
    Session session(nullptr);
    // Nobody answers: the session keeps trying to connect until cancelled.
    session.PointNowhere();

    TfrmLogin *form = Open(false);
    ASSERT_TRUE(form);
    TypeAccount(*form, QStringLiteral("test01"));
    TypePassword(*form, kPassword);
    // Enter in the password box is the login click.
    QTest::keyClick(form->edtPassword, Qt::Key_Return);
    EXPECT_TRUE(form->IsLoging());
    ASSERT_TRUE(
        Until([&] { return form->LogingText() == LoginStageText(1); }, std::chrono::seconds(5)));
    ClickLogin(*form); // now "取消"
    EXPECT_TRUE(BackToInput(*form));
    EXPECT_EQ(form->LogingText(), LoginStageText(0));
    EXPECT_TRUE(form->FailureText().isEmpty());
    EXPECT_TRUE(Until([] { return !GlobalClient->IsLoging(); }, std::chrono::seconds(5)));
    EXPECT_FALSE(GlobalClient->Logined());
    // What was typed is still there for the next attempt.
    EXPECT_EQ(form->cbLoginName->Text(), u"test01");
    EXPECT_EQ(form->edtPassword->Text(), kPassword);
}

TEST_F(LoginFrm, EachFailureShowsItsReasonAndReturnsToInput)
{
    Session session(Server);
    TfrmLogin *form = Open(false);
    ASSERT_TRUE(form);
    const struct {
        int Code;
        const char *Text;
    } codes[] = {
        {1, "未知错误！"},
        {2, "不支持该客户端版本！"},
        {3, "无效登录参数！"},
        {4, "未知错误！"},
        {6, "登录超时！"},
        {9, "帐号或密码错误！"},
        {10, "帐号或密码错误！"},
        {11, "帐号已冻结！"},
        {12, "错误令牌！"},
        {13, "当前在线人数达到最大值！"},
        {99, "未知错误！"},
        // The codes every request may be refused with, told as every window tells them.
        {-2, "服务器未能完成该操作，请稍后再试！"},
        {-6, "服务器的磁盘空间已满，请联系管理员！"},
    };
    for (const auto &c : codes) {
        EXPECT_EQ(LoginErrorText(c.Code), QString::fromUtf8(c.Text)) << c.Code;
        // One code, one sentence: the sign-in's words are the refusal table's.
        EXPECT_EQ(LoginErrorText(c.Code), RefusalText(u"Users.Login", c.Code)) << c.Code;
        form->ChangeFormStatus(true);
        Notices::OnLoginError.Fire(c.Code);
        EXPECT_EQ(form->FailureText(), QString::fromUtf8(c.Text)) << c.Code;
        EXPECT_TRUE(BackToInput(*form)) << c.Code;
    }
    form->ChangeFormStatus(true);
    Notices::OnLoginTimeOut.Fire();
    EXPECT_EQ(form->FailureText(), u"登录超时！");
    EXPECT_TRUE(BackToInput(*form));

    // The server's own refusals reach the window the same way.
    const struct {
        const char *Account;
        const char *Password;
        const char *Text;
    } refusals[] = {
        {"test01", "wrong", "帐号或密码错误！"},
        {"test99", "tolva-demo", "帐号已冻结！"},
        {"nobody", "tolva-demo", "帐号或密码错误！"},
    };
    for (const auto &r : refusals) {
        TypeAccount(*form, QString::fromLatin1(r.Account));
        TypePassword(*form, QString::fromLatin1(r.Password));
        ClickLogin(*form);
        EXPECT_TRUE(form->FailureText().isEmpty()) << "cleared by the new attempt";
        ASSERT_TRUE(
            Until([&] { return !form->FailureText().isEmpty(); }, std::chrono::seconds(20)));
        EXPECT_EQ(form->FailureText(), QString::fromUtf8(r.Text)) << r.Account;
        EXPECT_TRUE(BackToInput(*form));
        EXPECT_EQ(form->LogingText(), LoginStageText(0));
    }
}

// A server whose disk is full: a sign-in needs to write nothing there, so it goes through
// through the window, an account's first one as well as a later one; what must be written is
// refused in words that say why.
TEST_F(LoginFrm, ASignInOnAServerWithAFullDiskGoesThrough)
{
    FullDisk disk(64 << 20);
    if (!disk.Mounted())
        GTEST_SKIP() << "no disk of its own: " << qPrintable(disk.Error());
    TestServer server(
        {QStringLiteral("--demo"), QStringLiteral("--data"), disk.FilePath("state.db")});
    ASSERT_TRUE(server.Started());
    Session session(&server);
    TfrmLogin *form = Open(false);
    ASSERT_TRUE(form);
    ASSERT_TRUE(SignInThroughWindow(*form, QStringLiteral("test01")));
    form = SignOut();
    disk.Fill();
    // A later sign-in of the same account, and the first of another.
    for (const char *account : {"test01", "test03"}) {
        SCOPED_TRACE(account);
        ASSERT_TRUE(form);
        EXPECT_TRUE(SignInThroughWindow(*form, QString::fromLatin1(account)))
            << qPrintable(form->FailureText()) << qPrintable(server.Log());
        if (!GlobalClient->Logined())
            return;
        form = SignOut();
    }
    ASSERT_TRUE(SignInThroughWindow(*form, QStringLiteral("test01")));
    std::optional<TRequestResult> outcome;
    GlobalClient->CurrentUser()
        ->ChangeSignature(QStringLiteral("磁盘满了还能写吗"))
        .Then([&](const TRequestResult &AResult) { outcome = AResult; });
    ASSERT_TRUE(Until([&] { return outcome.has_value(); }, std::chrono::seconds(20)));
    EXPECT_EQ(outcome->Outcome, TRequestOutcome::Refused);
    EXPECT_EQ(outcome->Reason, QStringLiteral("服务器的磁盘空间已满，请联系管理员！"));
    disk.Free();
}

TEST_F(LoginFrm, AServerThatCannotBeReachedIsReported)
{
    Session session(nullptr);
    session.PointNowhere();
    session.Client->Timings().ConnectPeriod = std::chrono::milliseconds(200);

    TfrmLogin *form = Open(false);
    ASSERT_TRUE(form);
    TypeAccount(*form, QStringLiteral("test01"));
    TypePassword(*form, kPassword);
    ClickLogin(*form);
    ASSERT_TRUE(Until([&] { return !form->FailureText().isEmpty(); }, std::chrono::seconds(20)));
    EXPECT_EQ(form->FailureText(), u"连接服务器失败，请重新登录。");
    EXPECT_TRUE(BackToInput(*form));
}

TEST_F(LoginFrm, AnEmptyAccountOrPasswordStartsNothing)
{
    Session session(Server);
    TfrmLogin *form = Open(false);
    ASSERT_TRUE(form);
    const struct {
        const char *Account;
        const char *Password;
    } cases[] = {{"", "tolva-demo"}, {"000", "tolva-demo"}, {"00000", "x"}, {"test01", "   "}};
    for (const auto &c : cases) {
        TypeAccount(*form, QString::fromLatin1(c.Account));
        TypePassword(*form, QString::fromLatin1(c.Password));
        AnswerBoxes([&] { ClickLogin(*form); });
        EXPECT_FALSE(form->IsLoging()) << c.Account;
        EXPECT_FALSE(GlobalClient->IsLoging()) << c.Account;
    }
}

TEST_F(LoginFrm, ARememberedPasswordHidesBehindThePlaceholder)
{
    Session session(Server);
    RememberAccount(*session.Client, 10001, QStringLiteral("test01"), kPassword, true, false);
    TfrmLogin *form = Open(true);
    ASSERT_TRUE(form);
    EXPECT_EQ(form->cbLoginName->Text(), u"test01");
    EXPECT_EQ(form->edtPassword->Text(), TfrmLogin::FalsePassword);
    EXPECT_EQ(TfrmLogin::FalsePassword.size(), 12);
    EXPECT_TRUE(form->chkRememberPWD->Checked());
    EXPECT_FALSE(form->IsLoging()) << "no automatic sign-in was asked for";
    EXPECT_EQ(form->focusWidget(), form->btnLogin);
    // Signing in sends the stored password, not the placeholder.
    ClickLogin(*form);
    ASSERT_TRUE(Until([] { return GlobalClient->Logined(); }, std::chrono::seconds(20)));
    EXPECT_EQ(GlobalClient->LoginParams()->Password(), kPassword);
}

TEST_F(LoginFrm, EditingThePasswordDropsTheRememberedOne)
{
    Session session(Server);
    RememberAccount(*session.Client, 10001, QStringLiteral("test01"), kPassword, true, false);
    TfrmLogin *form = Open(false);
    ASSERT_TRUE(form);
    ASSERT_TRUE(form->chkRememberPWD->Checked());
    // A key in the box: the stored password is gone and "记住密码" unchecked; the
    // placeholder typed back by hand is now only twelve digits.
    QTest::keyClick(form->edtPassword, Qt::Key_End);
    QTest::keyClick(form->edtPassword, Qt::Key_Backspace);
    EXPECT_FALSE(form->chkRememberPWD->Checked());
    TypePassword(*form, TfrmLogin::FalsePassword);
    ClickLogin(*form);
    ASSERT_TRUE(Until([&] { return !form->FailureText().isEmpty(); }, std::chrono::seconds(20)));
    EXPECT_TRUE(GlobalClient->LoginParams()->Password().isEmpty());
    EXPECT_FALSE(GlobalClient->Logined());
}

TEST_F(LoginFrm, ThePlaceholderTypedWithoutARememberedPasswordSendsNone)
{
    Session session(Server);
    TfrmLogin *form = Open(false);
    ASSERT_TRUE(form);
    TypeAccount(*form, QStringLiteral("test01"));
    TypePassword(*form, TfrmLogin::FalsePassword);
    ClickLogin(*form);
    ASSERT_TRUE(Until([&] { return !form->FailureText().isEmpty(); }, std::chrono::seconds(20)));
    EXPECT_TRUE(GlobalClient->LoginParams()->Password().isEmpty());
    EXPECT_EQ(form->FailureText(), u"无效登录参数！");
}

TEST_F(LoginFrm, AutomaticSignInChecksRememberPasswordButNotTheOtherWay)
{
    Session session(nullptr);
    TfrmLogin *form = Open(false);
    ASSERT_TRUE(form);
    EXPECT_FALSE(form->chkRememberPWD->Checked());
    form->chkAutoLogin->setFocus();
    QTest::keyClick(form->chkAutoLogin, Qt::Key_Space);
    EXPECT_TRUE(form->chkAutoLogin->Checked());
    EXPECT_TRUE(form->chkRememberPWD->Checked());
    QTest::keyClick(form->chkAutoLogin, Qt::Key_Space);
    EXPECT_FALSE(form->chkAutoLogin->Checked());
    EXPECT_TRUE(form->chkRememberPWD->Checked());
    // Without the remembered password it needs, automatic sign-in is shown gone at once, where
    // it is chosen, rather than dropped at the next start.
    QTest::keyClick(form->chkAutoLogin, Qt::Key_Space);
    form->chkRememberPWD->setFocus();
    QTest::keyClick(form->chkRememberPWD, Qt::Key_Space);
    EXPECT_FALSE(form->chkRememberPWD->Checked());
    EXPECT_FALSE(form->chkAutoLogin->Checked());
}

// Enter anywhere on the form signs in, a focused check box included (which it leaves as it
// was: Space is what toggles it).
TEST_F(LoginFrm, EnterOnAFocusedCheckBoxSignsIn)
{
    Session session(nullptr);
    session.PointNowhere();
    TfrmLogin *form = Open(false);
    ASSERT_TRUE(form);
    TypeAccount(*form, QStringLiteral("test01"));
    TypePassword(*form, kPassword);
    form->chkRememberPWD->setFocus();
    QTest::keyClick(form->chkRememberPWD, Qt::Key_Return);
    EXPECT_TRUE(form->IsLoging());
    EXPECT_FALSE(form->chkRememberPWD->Checked());
    ClickLogin(*form); // "取消"
    EXPECT_TRUE(BackToInput(*form));
}

TEST_F(LoginFrm, AutomaticSignInOnlyAtProgramStartNeverAfterASignOut)
{
    Session session(Server);
    TfrmLogin *form = Open(false);
    ASSERT_TRUE(form);
    // The user asks for automatic sign-in once.
    TypeAccount(*form, QStringLiteral("test01"));
    TypePassword(*form, kPassword);
    QTest::mouseClick(form->chkAutoLogin, Qt::LeftButton);
    ClickLogin(*form);
    ASSERT_TRUE(Until([] { return GlobalClient->Logined(); }, std::chrono::seconds(20)));
    ASSERT_TRUE(Until(
        [] {
            TLocalUserManager probe(GlobalClient);
            probe.LoadLocalUsers();
            return probe.Count() == 1 && probe.LocalUsers(0)->AutoLogin();
        },
        std::chrono::seconds(5)));

    // After a sign-out the window opens without starting it.
    form = SignOut();
    ASSERT_TRUE(form);
    EXPECT_EQ(form->cbLoginName->Text(), u"test01");
    EXPECT_TRUE(form->chkAutoLogin->Checked());
    RunEventsFor(std::chrono::milliseconds(100));
    EXPECT_FALSE(form->IsLoging());
    EXPECT_FALSE(GlobalClient->IsLoging());

    // The next program start signs in without a click.
    CloseLoginForm();
    StageRecorder stages;
    form = Open(true);
    ASSERT_TRUE(form);
    EXPECT_TRUE(form->IsLoging());
    ASSERT_TRUE(Until([] { return GlobalClient->Logined(); }, std::chrono::seconds(20)));
    EXPECT_FALSE(stages.Stages.isEmpty());
}

TEST_F(LoginFrm, AccountsMatchByUserIdOrNameAndOthersShowTheDefaultFace)
{
    Session session(nullptr);
    RememberAccount(*session.Client, 10002, QStringLiteral("test02"), kPassword, true, false);
    RememberAccount(*session.Client, 10001, QStringLiteral("test01"), QString(), false, false);
    TfrmLogin *form = Open(false);
    ASSERT_TRUE(form);
    EXPECT_EQ(form->cbLoginName->Text(), u"test01");
    EXPECT_TRUE(form->edtPassword->Text().isEmpty());
    // The user id of the second account brings its remembered password and status.
    TypeAccount(*form, QStringLiteral("10002"));
    EXPECT_EQ(form->edtPassword->Text(), TfrmLogin::FalsePassword);
    EXPECT_TRUE(form->chkRememberPWD->Checked());
    TypeAccount(*form, QStringLiteral("someone"));
    EXPECT_TRUE(form->edtPassword->Text().isEmpty());
    EXPECT_FALSE(form->chkRememberPWD->Checked());
    EXPECT_TRUE(form->imgboxFace->HasPicture());
}

// The face an account chose while signed in is the one the login window shows for it next
// time, not the face (or the default) it signed in with.
TEST_F(LoginFrm, AnAccountShowsTheFaceItChoseLast)
{
    Session session(Server);
    TfrmLogin *form = Open(false);
    ASSERT_TRUE(form);
    ASSERT_TRUE(SignInThroughWindow(*form, QStringLiteral("test05")));
    // The server keeps JPEG and GIF faces only.
    const QString picture = session.Home.FilePath(QStringLiteral("green.jpg"));
    QImage green(64, 64, QImage::Format_RGB32);
    green.fill(QColor(0, 160, 0));
    ASSERT_TRUE(green.save(picture, "JPG"));
    bool changed = false;
    const auto changes = Notices::OnOtherUserFaceChanged.Subscribe(
        [&](qint32 AUserId) { changed = changed || AUserId == 10005; });
    GlobalClient->CurrentUser()->ChangeFaceFile(picture).Background();
    ASSERT_TRUE(Until([&] { return changed; }, std::chrono::seconds(20)));

    form = SignOut();
    ASSERT_TRUE(form);
    EXPECT_EQ(form->cbLoginName->Text(), u"test05");
    const QImage face = form->imgboxFace->grab().toImage();
    const QColor middle = face.pixelColor(face.width() / 2, face.height() / 2);
    EXPECT_LT(qAbs(middle.green() - 160) + middle.red() + middle.blue(), 40)
        << "the face box shows " << qPrintable(middle.name());
}

// An account without a face of its own shows the default face of its sex, a woman's too,
// and after a restart of the program as well (the remembered accounts keep the sex).
TEST_F(LoginFrm, AnAccountWithoutAFaceShowsItsSexsDefaultFace)
{
    Session session(Server);
    const struct {
        const char *Account;
        const char *Face;
    } cases[] = {{"test02", "DefaultFaces\\women_super.png"},
                 {"test01", "DefaultFaces\\man_super.png"}};
    TfrmLogin *form = Open(false);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Account);
        ASSERT_TRUE(form);
        ASSERT_TRUE(SignInThroughWindow(*form, QLatin1String(c.Account)));
        form = SignOut();
        ASSERT_TRUE(form);
        ASSERT_EQ(form->cbLoginName->Text(), QLatin1String(c.Account));
        const QImage expected = PackImage(QLatin1String(c.Face));
        ASSERT_FALSE(expected.isNull());
        ASSERT_TRUE(form->imgboxFace->HasPicture());
        EXPECT_EQ(
            form->imgboxFace->Picture().Frames.first().convertToFormat(QImage::Format_ARGB32),
            expected.convertToFormat(QImage::Format_ARGB32));
        // What a later start reads: the remembered account with its sex.
        TLocalUserManager stored(GlobalClient);
        stored.LoadLocalUsers();
        ASSERT_GT(stored.Count(), 0);
        EXPECT_EQ(stored.LocalUsers(0)->Sex(),
                  QLatin1String(c.Account) == u"test02" ? usWomen : usMan);
    }
}

TEST_F(LoginFrm, TheStatusButtonStepsAndItsMenuChooses)
{
    Session session(nullptr);
    TfrmLogin *form = Open(false);
    ASSERT_TRUE(form);
    EXPECT_EQ(form->LoginStatusIndex(), 0);
    EXPECT_EQ(form->btnLoginStatus->toolTip(), u"登录状态: 在线");
    form->btnLoginStatus->setFocus();
    const char *const hints[] = {"登录状态: 离开", "登录状态: 忙碌", "登录状态: 请勿打扰",
                                 "登录状态: 隐身", "登录状态: 在线"};
    for (int step = 0; step < 5; ++step) {
        QTest::keyClick(form->btnLoginStatus, Qt::Key_Space);
        EXPECT_EQ(form->LoginStatusIndex(), (step + 1) % 5);
        EXPECT_EQ(form->btnLoginStatus->toolTip(), QString::fromUtf8(hints[step]));
    }
    const QList<QAction *> items = form->ppmLoginStatus->Items()->actions();
    ASSERT_EQ(items.size(), 5);
    EXPECT_EQ(items[3]->text(), u"请勿打扰");
    items[3]->trigger();
    EXPECT_EQ(form->LoginStatusIndex(), 3);
}

TEST_F(LoginFrm, TheNetworkLinkAsksTheWizardWhichLogsOnce)
{
    Session session(nullptr);
    TDialogWizard wizard;
    DialogWizard = &wizard;
    QStringList lines;
    const DebugOutputSink previous =
        SetDebugOutputSink([&](const QString &ALine) { lines << ALine; });
    TfrmLogin *form = Open(false);
    ASSERT_TRUE(form);
    QTest::mouseClick(form->imgNetWork, Qt::LeftButton);
    QTest::mouseClick(form->imgNetWork, Qt::LeftButton);
    SetDebugOutputSink(previous);
    DialogWizard = nullptr;
    EXPECT_EQ(lines.filter(QStringLiteral("OpenNetworkForm")).size(), 1)
        << qPrintable(lines.join(u'\n'));
}

// The register and password links follow the input controls only in an edition that shows
// them; without a web page they ask the wizard for the program's own windows.
TEST_F(LoginFrm, TheRegisterLinksFollowTheEditionSwitch)
{
    Session session(nullptr);
    TDialogWizard wizard;
    DialogWizard = &wizard;
    QStringList opened;
    wizard.Routines.OpenRegisterForm = [&] { opened << QStringLiteral("register"); };
    wizard.Routines.OpenForgetPWDForm = [&] { opened << QStringLiteral("forget"); };
    for (const bool shown : {false, true}) {
        Show_RegisterLinks = shown;
        TfrmLogin *form = Open(false);
        ASSERT_TRUE(form);
        EXPECT_EQ(form->lblRegister->isVisible(), shown);
        EXPECT_EQ(form->lblForgetPWD->isVisible(), shown);
        if (shown) {
            QTest::mouseClick(form->lblRegister, Qt::LeftButton, {}, QPoint(4, 4));
            QTest::mouseClick(form->lblForgetPWD, Qt::LeftButton, {}, QPoint(4, 4));
        }
        CloseLoginForm();
    }
    Show_RegisterLinks = false;
    DialogWizard = nullptr;
    EXPECT_EQ(opened, (QStringList{QStringLiteral("register"), QStringLiteral("forget")}));
}

TEST_F(LoginFrm, ClosingTheWindowBeforeASignInEndsTheProgram)
{
    Session session(nullptr);
    TfrmLogin *form = Open(false);
    ASSERT_TRUE(form);
    QTimer::singleShot(0, form, [form] { form->close(); });
    // The loop returns only when the program is told to end.
    QTimer guard;
    guard.setSingleShot(true);
    bool timedOut = false;
    QObject::connect(&guard, &QTimer::timeout, [&] {
        timedOut = true;
        QCoreApplication::exit(1);
    });
    guard.start(10000);
    EXPECT_EQ(QCoreApplication::exec(), 0);
    EXPECT_FALSE(timedOut);
    // The close was refused: the program's teardown closes the window.
    EXPECT_EQ(frmLogin, form);
}

TEST_F(LoginFrm, ThePasswordNeverReachesALogTheTitleOrAssistiveTechnology)
{
    Session session(Server);
    QStringList lines;
    const DebugOutputSink previous =
        SetDebugOutputSink([&](const QString &ALine) { lines << ALine; });
    RememberAccount(*session.Client, 10001, QStringLiteral("test01"), kPassword, true, false);
    TfrmLogin *form = Open(false);
    ASSERT_TRUE(form);
    // A refused attempt, then the remembered password.
    TypeAccount(*form, QStringLiteral("test01"));
    TypePassword(*form, QStringLiteral("wrong-secret"));
    ClickLogin(*form);
    ASSERT_TRUE(Until([&] { return !form->FailureText().isEmpty(); }, std::chrono::seconds(20)));
    TypeAccount(*form, QStringLiteral("10001"));
    ASSERT_EQ(form->edtPassword->Text(), TfrmLogin::FalsePassword);

    const auto leaks = [&](const QString &AText) {
        return AText.contains(kPassword) || AText.contains(u"wrong-secret")
               || AText.contains(TfrmLogin::FalsePassword);
    };
    EXPECT_FALSE(leaks(form->windowTitle()));
    for (QWidget *widget : form->findChildren<QWidget *>()) {
        QAccessibleInterface *face = QAccessible::queryAccessibleInterface(widget);
        if (!face)
            continue;
        for (QAccessible::Text kind :
             {QAccessible::Name, QAccessible::Value, QAccessible::Description}) {
            EXPECT_FALSE(leaks(face->text(kind)))
                << widget->metaObject()->className() << ": " << qPrintable(face->text(kind));
        }
    }
    ClickLogin(*form);
    ASSERT_TRUE(Until([] { return GlobalClient->Logined(); }, std::chrono::seconds(20)));
    ASSERT_TRUE(Until([&] { return !form->SignedInText().isEmpty(); }, std::chrono::seconds(5)));
    EXPECT_FALSE(leaks(form->windowTitle()));
    SetDebugOutputSink(previous);
    for (const QString &line : lines)
        EXPECT_FALSE(leaks(line)) << qPrintable(line);
}
