#include "shell/AutoConnect.h"

#include "core/BindingEvents.h"
#include "core/GlobalClient.h"
#include "core/LoginParams.h"
#include "core/Notices.h"

TAutoConnect::TAutoConnect(QObject *AParent) : QObject(AParent)
{
    FTimer.setObjectName(QStringLiteral("AutoConnect"));
    FTimer.setInterval(IntervalMs);
    connect(&FTimer, &QTimer::timeout, this, &TAutoConnect::Tick);
    FOnLoginSuccess = Notices::OnLoginSuccess.Subscribe([this] { Stop(); });
}

TAutoConnect::~TAutoConnect() = default;

void TAutoConnect::Start()
{
    if (FTimer.isActive())
        return;
    FTicks = 0;
    FTimer.start();
}

void TAutoConnect::Stop()
{
    FTimer.stop();
}

void TAutoConnect::Tick()
{
    if (!GlobalClient || GlobalClient->Logined() || GlobalClient->IsLoging())
        return;
    if (++FTicks < TicksPerAttempt)
        return;
    // The attempt reuses the login reply cached at the last full sign-in, and the name,
    // password and status of that sign-in as they are.
    GlobalClient->LoginParams()->SetFetchUserData(false);
    FTicks = 0;
    GlobalClient->Logout();
    GlobalClient->Login();
}
