// Signing in saves the current theme as the user's "UserTheme.xml", and a later sign-in of
// the same user takes the theme from that file.
#include "UI/SkinManager.h"

#include "common/FreshHome.h"
#include "common/PointAtServer.h"
#include "common/TestServer.h"
#include "core/BindingEvents.h"
#include "core/CurrentUser.h"
#include "core/GlobalClient.h"
#include "core/LoginParams.h"
#include "core/Notices.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

bool SignIn(TGlobalClient &AClient, quint16 APort)
{
    PointAtServer(AClient, APort);
    AClient.LoginParams()->SetLoginName(QStringLiteral("test01"));
    AClient.LoginParams()->SetPassword(QStringLiteral("tolva-demo"));
    AClient.LoginParams()->SetFetchUserData(true);
    bool success = false;
    auto onSuccess = Notices::OnLoginSuccess.Subscribe([&] { success = true; });
    AClient.Login();
    return WaitUntil([&] { return success; });
}

void WriteThemes(const QString &AFolder)
{
    QDir().mkpath(AFolder + QStringLiteral("/Style"));
    QFile file(AFolder + QStringLiteral("/Themes.xml"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("<Themes><Item IsDefault=\"True\"><ThemeName>Light</ThemeName>"
               "<Color>#F0F0F0</Color></Item><Item><ThemeName>Dark</ThemeName>"
               "<Color>#302020</Color></Item></Themes>");
}

} // namespace

TEST(UserTheme, SignInSavesTheThemeAndTheNextSignInReadsIt)
{
    FreshHome home;
    TestServer server{QStringList{"--demo"}};
    ASSERT_TRUE(server.Started());
    WriteThemes(TGlobalClient::GetAppPath_Skins());
    SkinManager->SetInitialDir(TGlobalClient::GetAppPath_Skins());
    ASSERT_TRUE(SkinManager->Init());
    SetUserThemeHandler(ApplyUserThemeFile);

    QString themeFile;
    {
        TGlobalClient client;
        ASSERT_TRUE(SignIn(client, server.Port()));
        themeFile =
            QDir(client.CurrentUser()->GetUserPath()).filePath(QStringLiteral("UserTheme.xml"));
        EXPECT_EQ(SkinManager->UserThemeFile(), themeFile);
        ASSERT_TRUE(QFileInfo::exists(themeFile));
        // The user picks the dark theme; it is saved in the same file.
        SkinManager->ChangeSkinTheme(QStringLiteral("Dark"));
        client.Logout();
    }
    SkinManager->ChangeToDefaultTheme();
    EXPECT_EQ(SkinManager->CurrentTheme()->ThemeName(), QStringLiteral("Light"));
    {
        TGlobalClient client;
        ASSERT_TRUE(SignIn(client, server.Port()));
        EXPECT_EQ(SkinManager->CurrentTheme()->ThemeName(), QStringLiteral("Dark"));
        client.Logout();
    }
    SetUserThemeHandler(nullptr);
}
