#include "SignIn.h"

#include "TestServer.h"

#include "core/BindingEvents.h"
#include "core/GlobalClient.h"
#include "core/LoginParams.h"

bool SignInAs(TGlobalClient &AClient, const QString &ALoginName)
{
    bool success = false;
    TBindingEvent onSuccess(QStringLiteral("Client:OnLoginSuccess"),
                            [&](TBindingEvent *) { success = true; });
    AClient.LoginParams()->SetLoginName(ALoginName);
    AClient.LoginParams()->SetPassword(QStringLiteral("tolva-demo"));
    AClient.LoginParams()->SetFetchUserData(true);
    AClient.Login();
    return WaitUntil([&] { return success; }) && AClient.Logined();
}
