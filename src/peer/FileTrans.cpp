#include "peer/FileTrans.h"

#include "core/BitDocument.h"
#include "core/GlobalClient.h"

TFileTransManager::TFileTransManager() = default;

TFileTransManager::~TFileTransManager() = default;

void TFileTransManager::InitWhenLoginSuccess(TBitDocument *) {}

void TFileTransManager::UpdateDataWhenLogout() {}

void TFileTransManager::GetOfflineFiles()
{
    if (!GlobalClient || !GlobalClient->Logined())
        return;
    TBitDocument request;
    request.SetName(QStringLiteral("FileTrans.GetOfflineFiles"));
    GlobalClient->SendMainCmdData(request);
}
