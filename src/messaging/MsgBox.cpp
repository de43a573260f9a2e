#include "messaging/MsgBox.h"

#include "core/BitDocument.h"
#include "core/GlobalClient.h"

TMsgBoxManager::TMsgBoxManager() = default;

TMsgBoxManager::~TMsgBoxManager() = default;

void TMsgBoxManager::InitWhenLoginSuccess(TBitDocument *) {}

void TMsgBoxManager::UpdateDataWhenLogout() {}

void TMsgBoxManager::GetUserSysMsgs()
{
    if (!GlobalClient || !GlobalClient->Logined())
        return;
    TBitDocument request;
    request.SetName(QStringLiteral("SysMsg.GetUserSysMsgs"));
    GlobalClient->SendMainCmdData(request);
}
