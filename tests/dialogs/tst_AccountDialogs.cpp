// The account dialogs as test01 works them against the stand-in server: the password change
// end to end (with and without security questions, wrong answers, a wrong old password, the
// time-out and a late reply), the server's limits on answers and on changes without a fresh
// answer, the registration page of the server's web service creating an account that signs
// in, the page markers, and the about box. Shots land in build/shots/dialogs/.
#include "DialogTestKit.h"
#include "SignedInDialogTest.h"

#include "common/PointAtServer.h"
#include "common/RawClient.h"
#include "common/SignIn.h"
#include "common/TestServer.h"

#include "../UI/WhileModal.h"

#include "UI/Button.h"
#include "UI/Edit.h"
#include "UI/Label.h"
#include "UI/PasswordEdit.h"
#include "UI/RequestFailureBox.h"
#include "UI/SkinHelper.h"
#include "chatview/WebEngineSetup.h"
#include "core/BindingEvents.h"
#include "core/CurrentUser.h"
#include "core/GlobalClient.h"
#include "core/LoginParams.h"
#include "core/MD5.h"
#include "core/Notices.h"
#include "dialogs/AboutFrm.h"
#include "dialogs/AccountPageFrm.h"
#include "dialogs/ChangePasswordFrm.h"
#include "dialogs/DialogForms.h"
#include "dialogs/RegisterFrm.h"
#include "dialogwizard/DialogWizard.h"
#include "dialogwizard/ProgramPages.h"
#include "platform/DebugOutput.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTemporaryDir>
#include <QWebEngineView>

using namespace std::chrono_literals;

namespace {

class AccountDialogsTest : public SignedInDialogTest {
protected:
    void TearDown() override
    {
        CloseChangePasswordForm();
        CloseAboutForm();
        TfrmChangePassword::Timings() = TfrmChangePassword::TTimings();
        SignedInDialogTest::TearDown();
    }

    // Signs the session out and in again with a password; true when it is let in.
    bool SignInWith(const QString &AAccount, const QString &APassword)
    {
        Client->Logout();
        bool success = false, failed = false;
        auto onSuccess = Notices::OnLoginSuccess.Subscribe([&] { success = true; });
        auto onError = Notices::OnLoginError.Subscribe([&](int) { failed = true; });
        Client->LoginParams()->SetLoginName(AAccount);
        Client->LoginParams()->SetPassword(APassword);
        Client->LoginParams()->SetFetchUserData(true);
        Client->Login();
        Until([&] { return success || failed; });
        return success && Client->Logined();
    }

    TfrmChangePassword *OpenWizard()
    {
        Wizard.OpenChangePasswordForm();
        return frmChangePassword;
    }
    void Type(TfrmChangePassword *AForm, const QString &AOld, const QString &ANew,
              const QString &AConfirm)
    {
        AForm->edtPassword_Old->SetText(AOld);
        AForm->edtPassword_New->SetText(ANew);
        AForm->edtPassword_Confirm->SetText(AConfirm);
    }
    // Sets test01's security question and answer through the session.
    void SetProtection()
    {
        bool set = false;
        auto onSet = Notices::OnSetPwdProtection.Subscribe([&] { set = true; });
        Client->CurrentUser()
            ->SetPwdProtection(QStringLiteral("我的第一个项目？"), QStringLiteral("Tolva"),
                               QStringLiteral("q2"), QString(), QStringLiteral("q3"), QString())
            .Background();
        ASSERT_TRUE(Until([&] { return set; }));
    }
};

TEST_F(AccountDialogsTest, APastedPasswordIsSetTrimmedAndSignsInAsTheLoginWindowSendsIt)
{
    TfrmChangePassword *form = OpenWizard();
    ASSERT_TRUE(form);
    EXPECT_EQ(form->ActivePage(), TfrmChangePassword::pgFetching);
    Shot(form, QStringLiteral("password-fetching"));
    // Without a security question the wizard goes straight to the new password.
    ASSERT_TRUE(Until([&] { return form->ActivePage() == TfrmChangePassword::pgPassword; }));
    EXPECT_EQ(form->btnNext->Caption(), QStringLiteral("设置"));
    // What is typed shows as a row of "●".
    for (TRyPasswordEdit *box :
         {form->edtPassword_Old, form->edtPassword_New, form->edtPassword_Confirm}) {
        QTest::keyClicks(box, QStringLiteral("ab1"));
        EXPECT_EQ(box->displayText(), QStringLiteral("●●●"));
    }

    // What is refused before anything is sent, in the order the boxes are checked.
    struct TInput {
        const char *Old, *New, *Confirm;
    };
    for (const TInput &input :
         {TInput{"", "a", "a"}, TInput{"x", "", "a"}, TInput{"x", "a", ""},
          TInput{"x", "Secret", "secret"}, TInput{"x", "   ", "   "}, TInput{" ", "a", "a"}}) {
        Type(form, QString::fromUtf8(input.Old), QString::fromUtf8(input.New),
             QString::fromUtf8(input.Confirm));
        bool told = false;
        WhileModal([&](TRyBoxForm &ABox) {
            told = true;
            ABox.Button1()->Click();
        });
        form->btnNext->Click();
        EXPECT_TRUE(told);
        EXPECT_FALSE(form->Waiting()) << "nothing is sent";
    }

    // A wrong old password keeps it and empties the new ones.
    Type(form, QStringLiteral("wrong"), QStringLiteral("  new pass  "),
         QStringLiteral("  new pass  "));
    form->btnNext->Click();
    ASSERT_TRUE(
        Until([&] { return form->lblStep3->Caption() == QStringLiteral("旧的密码有误！"); }));
    EXPECT_EQ(form->edtPassword_Old->Text(), QStringLiteral("wrong"));
    EXPECT_TRUE(form->edtPassword_New->Text().isEmpty());
    EXPECT_TRUE(form->edtPassword_Confirm->Text().isEmpty());
    Shot(form, QStringLiteral("password-wrong-old"));

    // The new password pasted with blanks at its ends, as from a note; the confirmation typed
    // without them. The login window sends its password trimmed: the password set is the
    // trimmed text, so it signs in again.
    Type(form, QStringLiteral(" tolva-demo "), QString(), QStringLiteral("abc"));
    const QString clipboard = QGuiApplication::clipboard()->text();
    QGuiApplication::clipboard()->setText(QStringLiteral(" abc "));
    form->edtPassword_New->setFocus();
    QTest::keyClick(form->edtPassword_New, Qt::Key_V, Qt::ControlModifier);
    QGuiApplication::clipboard()->setText(clipboard);
    ASSERT_EQ(form->edtPassword_New->Text(), QStringLiteral(" abc "));
    form->btnNext->Click();
    ASSERT_TRUE(Until([&] { return form->ActivePage() == TfrmChangePassword::pgDone; }));
    EXPECT_EQ(form->btnCancel->Caption(), QStringLiteral("完成"));
    EXPECT_FALSE(form->btnNext->isVisible());
    Shot(form, QStringLiteral("password-done"));
    form->btnCancel->Click();
    ASSERT_TRUE(Until([] { return !frmChangePassword; }));

    EXPECT_FALSE(SignInWith(QStringLiteral("test01"), QStringLiteral("tolva-demo")));
    EXPECT_TRUE(SignInWith(QStringLiteral("test01"), QStringLiteral("abc")));
}

TEST_F(AccountDialogsTest, TheSecurityQuestionComesFirstAndItsAnswersAreLimited)
{
    SetProtection();
    // The server takes no change without a fresh right answer on the connection.
    int code = -1;
    auto onChange = Notices::OnChangePassword.Subscribe([&](int ACode) { code = ACode; });
    Client->CurrentUser()
        ->ChangePassword(MD5StringHex(QStringLiteral("tolva-demo"), false),
                         MD5StringHex(QStringLiteral("other"), false), QStringLiteral("other"))
        .Background();
    ASSERT_TRUE(Until([&] { return code != -1; }));
    EXPECT_NE(code, 0);

    TfrmChangePassword *form = OpenWizard();
    ASSERT_TRUE(Until([&] { return form->ActivePage() == TfrmChangePassword::pgValidate; }));
    EXPECT_EQ(form->edtQuestion1_Validate->text(), QStringLiteral("我的第一个项目？"));
    EXPECT_EQ(form->btnNext->Caption(), QStringLiteral("验证"));
    form->edtAnswer1_Validate->setText(QStringLiteral("Atlas"));
    form->btnNext->Click();
    ASSERT_TRUE(Until(
        [&] { return form->lblStep2->Caption() == QStringLiteral("答案不正确，未通过验证！"); }));
    Shot(form, QStringLiteral("password-wrong-answer"));
    form->edtAnswer1_Validate->setText(QStringLiteral(" Tolva "));
    form->btnNext->Click();
    ASSERT_TRUE(Until([&] { return form->ActivePage() == TfrmChangePassword::pgPassword; }));
    Shot(form, QStringLiteral("password-new"));
    Type(form, QStringLiteral("tolva-demo"), QStringLiteral("second"), QStringLiteral("second"));
    form->btnNext->Click();
    ASSERT_TRUE(Until([&] { return form->ActivePage() == TfrmChangePassword::pgDone; }));
    form->btnCancel->Click();

    // After five wrong answers even the right one is refused for a while.
    int validated = -1;
    auto onValidate =
        Notices::OnValidatePwdProtection.Subscribe([&](int AResult) { validated = AResult; });
    const auto answer = [&](const QString &AAnswer) {
        validated = -1;
        Client->CurrentUser()->ValidatePwdProtection(AAnswer, QString(), QString()).Background();
        return Until([&] { return validated != -1; }) ? validated : -1;
    };
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(answer(QStringLiteral("guess")), 1);
    EXPECT_EQ(answer(QStringLiteral("Tolva")), 1);
    EXPECT_TRUE(Server.WaitForLog(QStringLiteral("too many wrong ones")));
}

// The answers reach every window: one to a question another window asked (here the session's
// own) leaves the wizard on the page where the person types, the focus in its box.
TEST_F(AccountDialogsTest, AnAnswerToAnotherWindowsQuestionLeavesThePageAndTheFocus)
{
    SetProtection();
    TfrmChangePassword *form = OpenWizard();
    ASSERT_TRUE(Until([&] { return form->ActivePage() == TfrmChangePassword::pgValidate; }));
    form->edtAnswer1_Validate->setText(QStringLiteral("Tolva"));
    form->btnNext->Click();
    ASSERT_TRUE(Until([&] { return form->ActivePage() == TfrmChangePassword::pgPassword; }));
    form->activateWindow();
    QTest::mouseClick(form->edtPassword_New, Qt::LeftButton);
    QTest::keyClicks(form->edtPassword_New, QStringLiteral("ab"));

    bool fetched = false;
    auto onFetched = Notices::OnGetPwdProtection.Subscribe([&] { fetched = true; });
    Client->CurrentUser()->GetPwdProtection().Background();
    ASSERT_TRUE(Until([&] { return fetched; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(form->ActivePage(), TfrmChangePassword::pgPassword);
    QWidget *focus = form->focusWidget();
    EXPECT_TRUE(focus == form->edtPassword_New || form->edtPassword_New->isAncestorOf(focus));
    EXPECT_EQ(form->edtPassword_New->Text(), QStringLiteral("ab"));
}

// The server takes a change only on the connection that answered the question: after the
// session signs in again it refuses with code 6, and the wizard asks for the answer again
// instead of staying on "正在设置新密码..." with every box disabled.
TEST_F(AccountDialogsTest, AStaleAnswerIsAskedForAgainAndTheChangeThenGoesThrough)
{
    SetProtection();
    TfrmChangePassword *form = OpenWizard();
    ASSERT_TRUE(Until([&] { return form->ActivePage() == TfrmChangePassword::pgValidate; }));
    const auto next = [&] { QTest::mouseClick(form->btnNext, Qt::LeftButton); };
    form->edtAnswer1_Validate->setText(QStringLiteral("Tolva"));
    next();
    ASSERT_TRUE(Until([&] { return form->ActivePage() == TfrmChangePassword::pgPassword; }));

    ASSERT_TRUE(SignInWith(QStringLiteral("test01"), QStringLiteral("tolva-demo")));
    ASSERT_EQ(frmChangePassword, form);
    Type(form, QStringLiteral("tolva-demo"), QStringLiteral("third"), QStringLiteral("third"));
    next();
    ASSERT_TRUE(Until([&] {
        return form->lblStep2->Caption() == QStringLiteral("密保验证已失效，请重新回答密保问题！");
    }));
    EXPECT_EQ(form->ActivePage(), TfrmChangePassword::pgValidate);
    // Written while its page was hidden, the sentence is still shown whole.
    EXPECT_GE(form->lblStep2->width(), form->lblStep2->AutoSizeExtent().width());
    EXPECT_TRUE(form->edtAnswer1_Validate->isEnabled());
    EXPECT_TRUE(form->btnNext->isEnabled());
    EXPECT_EQ(form->btnNext->Caption(), QStringLiteral("验证"));
    Shot(form, QStringLiteral("password-answer-again"));

    form->edtAnswer1_Validate->setText(QStringLiteral("Tolva"));
    next();
    ASSERT_TRUE(Until([&] { return form->ActivePage() == TfrmChangePassword::pgPassword; }));
    EXPECT_TRUE(form->edtPassword_Old->isEnabled());
    EXPECT_EQ(form->edtPassword_New->Text(), QStringLiteral("third"));
    next();
    ASSERT_TRUE(Until([&] { return form->ActivePage() == TfrmChangePassword::pgDone; }));
    QTest::mouseClick(form->btnCancel, Qt::LeftButton);
    ASSERT_TRUE(Until([] { return !frmChangePassword; }));
    EXPECT_TRUE(SignInWith(QStringLiteral("test01"), QStringLiteral("third")));
}

TEST_F(AccountDialogsTest, AStepTimesOutAndALateReplyStillMovesOn)
{
    TfrmChangePassword::Timings().Interval = 5ms;
    Server.Pause();
    TfrmChangePassword *form = OpenWizard();
    ASSERT_TRUE(
        Until([&] { return form->lblStep1->Caption() == QStringLiteral("获取验证信息超时！"); }));
    EXPECT_EQ(form->btnNext->Caption(), QStringLiteral("重试"));
    EXPECT_FALSE(form->Waiting());
    Shot(form, QStringLiteral("password-timeout"));
    Server.Resume();
    ASSERT_TRUE(Until([&] { return form->ActivePage() == TfrmChangePassword::pgPassword; }));
}

// The wizard's own wait on the new password runs out while the change still waits for its
// answer: the window takes input again with what was typed, "设置" sends it again, and the late
// answer still moves the wizard on. A failure's reason, a sentence longer than the page is
// wide, wraps below the boxes within the window.
TEST_F(AccountDialogsTest, ThePasswordsWaitEndsWithWhatWasTypedAndAReasonWrapsBelowTheBoxes)
{
    TfrmChangePassword *form = OpenWizard();
    ASSERT_TRUE(Until([&] { return form->ActivePage() == TfrmChangePassword::pgPassword; }));
    TfrmChangePassword::Timings().Interval = 5ms;
    Type(form, QStringLiteral("tolva-demo"), QStringLiteral("fourth"), QStringLiteral("fourth"));
    Server.Pause();
    form->btnNext->Click();
    EXPECT_TRUE(IsHeldWhileWaiting(form));
    ASSERT_TRUE(
        Until([&] { return form->lblStep3->Caption() == QStringLiteral("新密码设置超时！"); }));
    EXPECT_FALSE(IsHeldWhileWaiting(form));
    EXPECT_EQ(form->edtPassword_Old->Text(), QStringLiteral("tolva-demo"));
    EXPECT_EQ(form->edtPassword_New->Text(), QStringLiteral("fourth"));
    EXPECT_EQ(form->edtPassword_Confirm->Text(), QStringLiteral("fourth"));
    for (QWidget *box : {static_cast<QWidget *>(form->edtPassword_Old),
                         static_cast<QWidget *>(form->edtPassword_New),
                         static_cast<QWidget *>(form->edtPassword_Confirm),
                         static_cast<QWidget *>(form->btnNext)})
        EXPECT_TRUE(box->isEnabled()) << qPrintable(box->accessibleName());
    EXPECT_EQ(form->btnNext->Caption(), QStringLiteral("设置"));
    Shot(form, QStringLiteral("password-timeout-kept"));
    Server.Resume();
    ASSERT_TRUE(Until([&] { return form->ActivePage() == TfrmChangePassword::pgDone; }));
    form->btnCancel->Click();

    // Opened again at once, while the closed wizard still waits to be deleted: a new wizard,
    // which stays when the old one goes.
    TfrmChangePassword::Timings() = TfrmChangePassword::TTimings();
    const QPointer<TfrmChangePassword> again = OpenWizard();
    ASSERT_TRUE(again);
    EXPECT_NE(again.data(), form);
    ASSERT_TRUE(
        Until([&] { return again && again->ActivePage() == TfrmChangePassword::pgPassword; }));
    form = again;

    // The change lost (no answer in time): the reason wraps below the boxes.
    Client->Timings().RequestAnswerWait = 200ms;
    Type(form, QStringLiteral("fourth"), QStringLiteral("fifth"), QStringLiteral("fifth"));
    Server.Pause();
    form->btnNext->Click();
    ASSERT_TRUE(Until([&] { return form->lblReason3->isVisible(); }))
        << qPrintable(form->lblStep3->Caption());
    EXPECT_EQ(form->lblStep3->Caption(), QStringLiteral("新密码可能没有设置成功："));
    Server.Resume();
    TRyLabel *reason = form->lblReason3;
    ASSERT_TRUE(reason->isVisible());
    EXPECT_TRUE(reason->Caption().startsWith(QStringLiteral("服务器没有应答")));
    const QRect place(reason->mapTo(form, QPoint()), reason->size());
    EXPECT_TRUE(form->rect().contains(place)) << "the reason runs off the window";
    const QRect lines = QFontMetrics(TSkinHelper::MakeFont(reason->Font()))
                            .boundingRect(QRect(0, 0, reason->width(), 0),
                                          Qt::AlignLeft | Qt::TextWordWrap, reason->Caption());
    EXPECT_GT(lines.height(), QFontMetrics(TSkinHelper::MakeFont(reason->Font())).height())
        << "the reason fits one line: it tries no wrapping";
    EXPECT_GE(reason->height(), lines.height()) << "the reason's lines are cut";
    EXPECT_FALSE(
        place.intersects(QRect(form->btnNext->mapTo(form, QPoint()), form->btnNext->size())))
        << "the reason runs under the buttons";
    EXPECT_EQ(form->edtPassword_New->Text(), QStringLiteral("fifth"));
    Shot(form, QStringLiteral("password-lost-reason"));
}

// Signing out closes every window; the security-question step has no window of its own, and
// closing it says nothing.
TEST_F(AccountDialogsTest, ClosingTheSecurityQuestionStepLogsNothing)
{
    QStringList lines;
    const DebugOutputSink previous =
        SetDebugOutputSink([&](const QString &ALine) { lines << ALine; });
    Wizard.CloseChangePwdProtectForm();
    Wizard.CloseAllForms();
    SetDebugOutputSink(previous);
    EXPECT_FALSE(lines.join(u'\n').contains(QStringLiteral("CloseChangePwdProtectForm")))
        << qPrintable(lines.join(u'\n'));
}

TEST_F(AccountDialogsTest, PageMarkersAreReadOnlyAtTheStartOfAMainFrameNavigation)
{
    using S = TAccountPageStep;
    struct TCase {
        const char *Target;
        bool MainFrame;
        S::TKind Kind;
        qint32 Id;
        const char *Address;
    };
    const TCase cases[] = {
        {"about:success_10001", true, S::akSuccess, 10001, ""},
        {"about:success_0", true, S::akSuccess, 0, ""},
        {"about:success_abc", true, S::akSuccess, 0, ""},
        {"about:success_10001", false, S::akGoOn, 0, ""},
        {"http://host/page?next=about:success_10001", true, S::akGoOn, 0, ""},
        {"http://host/about:http://x", true, S::akGoOn, 0, ""},
        {"about:failure", true, S::akFailure, 0, ""},
        {"about:http://host/a%20b", true, S::akOpen, 0, "http://host/a b"},
        {"about:https://host/", true, S::akOpen, 0, "https://host/"},
        {"http://host/register", true, S::akGoOn, 0, ""},
    };
    for (const TCase &c : cases) {
        const S step = AccountPageStep(QString::fromUtf8(c.Target), c.MainFrame);
        EXPECT_EQ(step.Kind, c.Kind) << c.Target;
        EXPECT_EQ(step.Id, c.Id) << c.Target;
        EXPECT_EQ(step.Address, QString::fromUtf8(c.Address)) << c.Target;
    }
}

TEST_F(AccountDialogsTest, TheRegistrationPageCreatesAnAccountThatSignsIn)
{
    URL_Register = QStringLiteral("http://127.0.0.1:%1/usercenter/register_embed.php")
                       .arg(Server.ServicePort(QStringLiteral("http")));
    qint32 registered = 0;
    auto onResult = Notices::OnRegisterResult.Subscribe([&](int ACode, qint32 AUserId) {
        if (ACode == 0)
            registered = AUserId;
    });
    Wizard.OpenRegisterForm();
    TfrmRegister *form = frmRegister;
    ASSERT_TRUE(form);
    bool loaded = false;
    QObject::connect(form->Page, &QWebEnginePage::loadFinished, [&](bool AOk) { loaded = AOk; });
    ASSERT_TRUE(Until([&] { return loaded; }, 60s));
    Shot(form, QStringLiteral("register"));
    loaded = false;
    form->Page->runJavaScript(
        QStringLiteral("document.getElementById('account').value = 'newbie';"
                       "document.getElementById('nickname').value = '新同事';"
                       "document.getElementById('password').value = ' tolva-demo ';"
                       "document.getElementById('confirm').value = 'tolva-demo';"
                       "document.getElementById('submit').click();"));
    ASSERT_TRUE(Until([&] { return Server.Log().contains(u"registered as user"); }, 60s));
    ASSERT_TRUE(Until([&] { return registered > 0; }, 60s));
    EXPECT_TRUE(Until([] { return !frmRegister; })) << "the window closes after the result";
    // The password was pasted with blanks at its ends: the account takes it trimmed, as the
    // login window sends it.
    RawClient newbie(Server.Port(), QStringLiteral("newbie"));
    EXPECT_TRUE(newbie.SignedIn());
}

TEST_F(AccountDialogsTest, TheAboutBoxNamesTheProgramAndItsLibraries)
{
    ApplicationTitle = QStringLiteral("Tolva");
    Wizard.OpenAboutForm();
    ASSERT_TRUE(frmAbout);
    EXPECT_EQ(frmAbout->windowTitle(), QStringLiteral("关于 Tolva"));
    EXPECT_TRUE(frmAbout->lblVersion->text().startsWith(QLatin1String("Version: 1.")));
    EXPECT_TRUE(frmAbout->mmLicences->toPlainText().contains(QStringLiteral("SQLCipher — BSD")));
    Shot(frmAbout, QStringLiteral("about"));
    QTest::mouseClick(frmAbout->imgAbout, Qt::LeftButton);
    EXPECT_TRUE(Until([] { return !frmAbout; }));
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home;
    qputenv("TOLVA_HOME", home.path().toUtf8());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    PrepareWebEngine();
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
