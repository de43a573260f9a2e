#include "messaging/Chat.h"

#include "core/BitDocument.h"
#include "core/GlobalClient.h"

TChatManager::TChatManager() = default;

TChatManager::~TChatManager() = default;

void TChatManager::InitWhenLoginSuccess(TBitDocument *) {}

void TChatManager::UpdateDataWhenLogout() {}

void TChatManager::GetOfflineMessages()
{
    if (!GlobalClient || !GlobalClient->Logined())
        return;
    FLastMsgSID = 0; // the local history's last sequence number, once the history exists
    TBitDocument request;
    request.SetName(QStringLiteral("Chat.GetOfflineMessages"));
    GlobalClient->SendMainCmdData(request);
}

void TChatManager::GetAllGroupOfflineMessages() {}

void TChatManager::GetAllRoomOfflineMessages() {}

void TChatManager::AfterLoginSuccess()
{
    if (!GlobalClient || !GlobalClient->Logined())
        return;
    TBitDocument request;
    request.SetName(QStringLiteral("Chat.GetSynchronizeMessagesBySID"));
    TBitDocument::CreateNode<TBitNode_Int32>(request.Root(), QStringLiteral("lastmsgid"))
        ->SetValue(FLastMsgSID);
    GlobalClient->SendMainCmdData(request);
}
