// Real-window shots of the login window on a bare X server: the window as it opens with
// remembered accounts, the accounts popup open under the account box, and a sign-in in
// progress and a refused one, under the light and the dark theme (the 2x run writes the "-2x"
// files) into build/shots/login/.
#include "LoginTestKit.h"

#include "UI/Button.h"
#include "UI/ComboBox.h"
#include "UI/ZoneView.h"
#include "common/Until.h"
#include "core/GlobalClient.h"
#include "core/Notices.h"
#include "shell/LoginFrm.h"
#include "shell/PopupForm_LocalUsersFrm.h"

#include <QTest>

#include <gtest/gtest.h>

using namespace LoginTestKit;

TEST(LoginFrmShots, WindowPopupAndSignInUnderEachTheme)
{
    CmdLineHandled = true;
    for (const QString &style : {QStringLiteral("light"), QStringLiteral("dark")}) {
        LoadLook(style);
        // Nobody answers: the sign-in stays at its connecting stage.
        Session session(nullptr);
        session.PointNowhere();
        RememberAccount(*session.Client, 10003, QStringLiteral("13800138000"),
                        QStringLiteral("tolva-demo"), false, false,
                        QStringLiteral("欧阳诸葛司马慕容长孙上官"));
        RememberAccount(*session.Client, 10002, QStringLiteral("test02"),
                        QStringLiteral("tolva-demo"), true, false);
        RememberAccount(*session.Client, 10001, QStringLiteral("test01"),
                        QStringLiteral("tolva-demo"), true, false);

        TfrmLogin *form = Open(false);
        ASSERT_TRUE(form);
        form->move(40, 40);
        RunEventsFor(std::chrono::milliseconds(100));
        Shot(*form, QStringLiteral("login"), style);

        QTest::mouseClick(form->cbLoginName, Qt::LeftButton, {},
                          form->cbLoginName->ButtonRect().center());
        TfrmPopupForm_LocalUsers *popup = form->LocalUsersPopup();
        ASSERT_TRUE(popup && QTest::qWaitForWindowExposed(popup));
        QTest::mouseMove(popup->zvItems, QPoint(60, 26 + 13));
        RunEventsFor(std::chrono::milliseconds(100));
        Shot(*form, QStringLiteral("accounts-popup"), style);
        QTest::keyClick(form->cbLoginName->Edit(), Qt::Key_Escape);

        form->btnLogin->setFocus();
        form->btnLoginClick();
        ASSERT_TRUE(Until([&] { return form->LogingText() == LoginStageText(1); },
                          std::chrono::seconds(5)));
        RunEventsFor(std::chrono::milliseconds(200));
        Shot(*form, QStringLiteral("signing-in"), style);
        // The server refuses: the reason stays above the account box.
        Notices::OnLoginError.Fire(10);
        RunEventsFor(std::chrono::milliseconds(100));
        Shot(*form, QStringLiteral("refused"), style);
    }
}
