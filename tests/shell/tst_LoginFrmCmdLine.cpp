// The command line of the program's first login window: "-user NAME" with the password the
// program start took out of the arguments signs in at once with the status away, "-chat
// NAME" waits for the sign-in; only the first login window of the run acts on them. The test
// is started with "-user test01 -chat test02" (see CMakeLists.txt).
#include "LoginTestKit.h"

#include "UI/ComboBox.h"
#include "common/Until.h"
#include "core/GlobalClient.h"
#include "core/LoginParams.h"
#include "shell/LoginFrm.h"

#include <QTest>

#include <gtest/gtest.h>

using namespace LoginTestKit;

TEST(LoginFrmCmdLine, UserAndPasswordSignInAtOnceAsAwayAndOnlyOnce)
{
    LoadLook();
    TestServer server{QStringList{QStringLiteral("--demo")}};
    ASSERT_TRUE(server.Started());
    Session session(&server);
    ASSERT_FALSE(CmdLineHandled);
    SetCommandLinePassword(QStringLiteral("tolva-demo"));

    TfrmLogin *form = Open(false);
    ASSERT_TRUE(form);
    EXPECT_TRUE(CmdLineHandled);
    EXPECT_TRUE(form->IsLoging()) << "no click was needed";
    EXPECT_EQ(form->cbLoginName->Text(), u"test01");
    EXPECT_EQ(form->LoginStatusIndex(), 1);
    ASSERT_TRUE(Until([] { return GlobalClient->Logined(); }, std::chrono::seconds(20)));
    EXPECT_EQ(GlobalClient->LoginParams()->LoginStatus(), lsLeave);
    EXPECT_FALSE(GlobalClient->LoginParams()->RememberPWD());
    EXPECT_EQ(GlobalClient->DelayStartChatList(), QStringList{QStringLiteral("test02")});

    // After a sign-out the command line is spent.
    CloseLoginForm();
    GlobalClient->Logout();
    form = Open(true);
    ASSERT_TRUE(form);
    EXPECT_FALSE(form->IsLoging());
    EXPECT_EQ(GlobalClient->DelayStartChatList().size(), 1);
}
