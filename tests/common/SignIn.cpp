#include "SignIn.h"

#include "TestServer.h"

#include "core/BindingEvents.h"
#include "core/Config.h"
#include "core/GlobalClient.h"
#include "core/LoginParams.h"
#include "core/Notices.h"

bool SignInAs(TGlobalClient &AClient, const QString &ALoginName)
{
    bool success = false;
    auto onSuccess = Notices::OnLoginSuccess.Subscribe([&] { success = true; });
    AClient.LoginParams()->SetLoginName(ALoginName);
    AClient.LoginParams()->SetPassword(QStringLiteral("tolva-demo"));
    AClient.LoginParams()->SetFetchUserData(true);
    AClient.Login();
    return WaitUntil([&] { return success; }) && AClient.Logined();
}

void KeepConversationWindowsApart(TGlobalClient &AClient)
{
    AClient.Config()->ChatOptions()->SetShowCombineChatFrm(false);
}
