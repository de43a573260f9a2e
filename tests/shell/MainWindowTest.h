// A test of the program's windows around one main window: a session of its own, the dialog
// wizard with the dialog and chat windows, the data module and the main window, which the
// login window hands over to; made and torn down in the program's order. TBase is the test's
// own gtest base (a plain test, or a test with parameters).
#pragma once

#include "LoginTestKit.h"

#include "common/Until.h"
#include "dialogs/DialogForms.h"
#include "dialogwizard/DialogWizard.h"
#include "shell/LoginFrm.h"
#include "shell/MainDM.h"
#include "shell/MainFrm.h"
#include "shell/ProgramStart.h"

#include <QTest>

#include <gtest/gtest.h>

#include <memory>

template <class TBase> class MainWindowTestOf : public TBase {
protected:
    // The session, pointed at the server when one is given.
    void StartSession(const TestServer *AServer)
    {
        CmdLineHandled = true;
        Session = std::make_unique<LoginTestKit::Session>(AServer);
    }
    void StartWindows()
    {
        Wizard = std::make_unique<TDialogWizard>();
        DialogWizard = Wizard.get();
        RegisterDialogForms(*Wizard);
        RegisterChatForms(*Wizard);
        DataModule = std::make_unique<TdmMain>();
        dmMain = DataModule.get();
        Form = std::make_unique<TfrmMain>();
        SetLoginHandOver(HandOverToMainForm);
    }
    void TearDown() override
    {
        SetLoginHandOver(nullptr);
        if (Wizard)
            Wizard->CloseAllForms();
        CloseLoginForm();
        Form.reset();
        dmMain = nullptr;
        DataModule.reset();
        DialogWizard = nullptr;
        Wizard.reset();
        Session.reset();
    }

    // Signs the account in through the login window's controls and waits for the main
    // window to take over.
    void SignIn(const QString &AAccount,
                std::chrono::milliseconds ATimeout = std::chrono::seconds(30))
    {
        TfrmLogin *login = LoginTestKit::Open(false);
        ASSERT_TRUE(login);
        LoginTestKit::TypeAccount(*login, AAccount);
        LoginTestKit::TypePassword(*login, QStringLiteral("tolva-demo"));
        LoginTestKit::ClickLogin(*login);
        ASSERT_TRUE(Until([&] { return Form->isVisible() && Form->HasLoggedin() && !frmLogin; },
                          ATimeout));
    }

    std::unique_ptr<LoginTestKit::Session> Session;
    std::unique_ptr<TDialogWizard> Wizard;
    std::unique_ptr<TdmMain> DataModule;
    std::unique_ptr<TfrmMain> Form;
};

using MainWindowTest = MainWindowTestOf<::testing::Test>;
