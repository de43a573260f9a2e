// One password, every road to a sign-in, against a real stand-in server: each password of the
// table is pasted into the password-change wizard and is either refused there with its
// reason, or then signs in by every road: the session's own sign-in after a lost connection,
// the login window (typed, pasted, then remembered), and the program without windows given
// it on its command line. The refusals' shots land in build/shots/dialogs.
#include "LoginTestKit.h"

#include "../dialogs/DialogTestKit.h"

#include "common/ClientProgram.h"
#include "common/LocalPorts.h"
#include "common/TestServer.h"
#include "common/Until.h"

#include "UI/Button.h"
#include "UI/CheckBox.h"
#include "UI/MessageBox.h"
#include "UI/PasswordEdit.h"
#include "core/GlobalClient.h"
#include "core/LoginParams.h"
#include "dialogs/ChangePasswordFrm.h"
#include "dialogs/DialogForms.h"
#include "dialogwizard/DialogWizard.h"
#include "shell/LoginFrm.h"
#include "shell/ProgramStart.h"

#include <QClipboard>
#include <QTest>

#include <gtest/gtest.h>

using namespace LoginTestKit;

namespace {

// A password of ACount characters, different for each AShift.
QString Made(int ACount, int AShift = 0)
{
    static const QString signs = QStringLiteral("abcdefghijKLMNOPQRST0123456789!#$%&*+-=?@_");
    QString text;
    for (int i = 0; i < ACount; ++i)
        text += signs.at((i + AShift) % signs.size());
    return text;
}

// Pastes the text into the box, emptied first, as a password kept in a note is pasted.
void Paste(QLineEdit *ABox, const QString &AText)
{
    ABox->setFocus();
    ABox->clear();
    QClipboard *clipboard = QGuiApplication::clipboard();
    clipboard->setText(AText);
    QTest::keyClick(ABox, Qt::Key_V, Qt::ControlModifier);
    clipboard->clear();
}

class PasswordRule : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        LoginTestKit::LoadLook();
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
        CmdLineHandled = true;
        SetLoginHandOver(nullptr);
        DialogWizard = &Wizard;
        RegisterDialogForms(Wizard);
    }
    void TearDown() override
    {
        CloseChangePasswordForm();
        DialogWizard = nullptr;
        SetLoginHandOver(nullptr);
    }

    // The session's sign-in with the password as given; true when it is let in.
    static bool SignInWith(const QString &APassword)
    {
        GlobalClient->Logout();
        GlobalClient->LoginParams()->SetLoginName(QStringLiteral("test01"));
        GlobalClient->LoginParams()->SetPassword(APassword);
        GlobalClient->LoginParams()->SetFetchUserData(true);
        GlobalClient->Login();
        Until([] { return GlobalClient->Logined() || !GlobalClient->IsLoging(); });
        return GlobalClient->Logined();
    }

    // Signs in through a new login window with the password typed key by key or pasted, and
    // "记住密码" as asked; the window and the session are signed out again after.
    static bool SignInThroughWindow(const QString &APassword, bool APaste, bool ARemember)
    {
        GlobalClient->Logout();
        TfrmLogin *form = Open(false);
        if (!form)
            return false;
        TypeAccount(*form, QStringLiteral("test01"));
        if (APaste)
            Paste(form->edtPassword, APassword);
        else
            TypePassword(*form, APassword);
        if (form->chkRememberPWD->Checked() != ARemember)
            QTest::mouseClick(form->chkRememberPWD, Qt::LeftButton);
        return ClickLoginAndSignOut(*form);
    }

    // The remembered account's placeholder, as the next login window shows it, signs in.
    static bool SignInRemembered()
    {
        TfrmLogin *form = Open(false);
        return form && form->edtPassword->Text() == TfrmLogin::FalsePassword
               && ClickLoginAndSignOut(*form);
    }

    // Clicks "登录"; whether the window signed in, the window and the session closed after.
    static bool ClickLoginAndSignOut(TfrmLogin &AForm)
    {
        ClickLogin(AForm);
        Until([&] { return GlobalClient->Logined() || !AForm.FailureText().isEmpty(); });
        const bool signedIn = GlobalClient->Logined();
        CloseLoginForm();
        GlobalClient->Logout();
        return signedIn;
    }

    // The program without windows, given the password on its command line, signs in.
    static bool SignInHeadless(const QString &APassword)
    {
        ClientProgram program(Server->Port(), QStringLiteral("test01"),
                              PortRangeText(FreeLocalPortBlock()), {}, APassword);
        const bool signedIn =
            program.Started() && program.WaitForOutput(QStringLiteral("Client:OnLoginSuccess"));
        program.Terminate();
        return signedIn;
    }

    static TestServer *Server;
    TDialogWizard Wizard;
};

TestServer *PasswordRule::Server = nullptr;

} // namespace

TEST_F(PasswordRule, AWizardsPasswordIsRefusedThereOrSignsInByEveryRoad)
{
    const QString tooLong = QStringLiteral("密码不能超过50个字符！");
    const QString wide = QStringLiteral("密码只能由半角字母、数字和符号组成！");
    const struct {
        QString Name, Pasted, Refusal;
    } rows[] = {
        {QStringLiteral("49"), Made(49), {}},
        {QStringLiteral("50"), Made(50, 1), {}},
        {QStringLiteral("51"), Made(51), tooLong},
        {QStringLiteral("60"), Made(60), tooLong},
        {QStringLiteral("200"), Made(200), tooLong},
        // Blanks around are no part of it: fifty characters between them still fit the box.
        {QStringLiteral("blanks"), QStringLiteral("  ") + Made(50, 2) + QStringLiteral("   "),
         {}},
        // "ｔｏｌｖａ１２３": the stored digest could not tell them from "TOLVA" and controls.
        {QStringLiteral("full-width"), QStringLiteral("ｔｏｌｖａ１２３"), wide},
        {QStringLiteral("short"), QStringLiteral("x7"), {}},
    };

    Session session(Server);
    QString current = QStringLiteral("tolva-demo");
    ASSERT_TRUE(SignInWith(current));
    for (const auto &row : rows) {
        SCOPED_TRACE(row.Name.toStdString());
        Wizard.OpenChangePasswordForm();
        TfrmChangePassword *form = frmChangePassword;
        ASSERT_TRUE(form);
        ASSERT_TRUE(Until([&] { return form->ActivePage() == TfrmChangePassword::pgPassword; }));
        Paste(form->edtPassword_Old, current);
        Paste(form->edtPassword_New, row.Pasted);
        Paste(form->edtPassword_Confirm, row.Pasted);
        if (!row.Refusal.isEmpty()) {
            QString told;
            WhenModal([&](QWidget *ABox) {
                Shot(ABox, QStringLiteral("password-refused-") + row.Name);
                if (auto *box = qobject_cast<TfrmMessageBox *>(ABox)) {
                    told = box->Text();
                    box->SetModalResult(mrOK);
                }
            });
            QTest::mouseClick(form->btnNext, Qt::LeftButton);
            EXPECT_EQ(told, row.Refusal);
            EXPECT_FALSE(form->Waiting()) << "nothing is sent";
            EXPECT_EQ(form->focusWidget(), form->edtPassword_New);
            CloseChangePasswordForm();
            ASSERT_TRUE(Until([] { return !frmChangePassword; }));
            continue;
        }
        QTest::mouseClick(form->btnNext, Qt::LeftButton);
        ASSERT_TRUE(Until([&] { return form->ActivePage() == TfrmChangePassword::pgDone; }));
        QTest::mouseClick(form->btnCancel, Qt::LeftButton);
        ASSERT_TRUE(Until([] { return !frmChangePassword; }));
        current = row.Pasted.trimmed();

        // What the main window's reconnection does after a lost connection: the same
        // parameters once more, which now hold the new password.
        GlobalClient->LoginParams()->SetFetchUserData(false);
        GlobalClient->Logout();
        GlobalClient->Login();
        EXPECT_TRUE(Until([] { return GlobalClient->Logined() || !GlobalClient->IsLoging(); })
                    && GlobalClient->Logined());
        GlobalClient->LoginParams()->SetFetchUserData(true);

        EXPECT_TRUE(SignInThroughWindow(row.Pasted, false, false)) << "typed";
        EXPECT_TRUE(SignInThroughWindow(row.Pasted, true, true)) << "pasted";
        EXPECT_TRUE(SignInRemembered()) << "remembered";
        EXPECT_TRUE(SignInHeadless(row.Pasted)) << "command line";
        ASSERT_TRUE(SignInWith(current));
    }
}

// A password that has not come through the login window's box (a remembered one here, the
// command line's alike) is held to its limit too: refused with the reason, nothing sent.
TEST_F(PasswordRule, ARememberedPasswordLongerThanTheBoxTakesIsRefusedWithTheReason)
{
    Session session(Server);
    RememberAccount(*session.Client, 10001, QStringLiteral("test01"), Made(60), true, false);
    TfrmLogin *form = Open(false);
    ASSERT_TRUE(form);
    ASSERT_EQ(form->edtPassword->Text(), TfrmLogin::FalsePassword);
    EXPECT_EQ(MessageOf([&] { ClickLogin(*form); }), QStringLiteral("密码不能超过50个字符！"));
    EXPECT_FALSE(GlobalClient->IsLoging());
    EXPECT_FALSE(form->IsLoging());
}
