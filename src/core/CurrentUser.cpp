#include "core/CurrentUser.h"

#include "core/BitDocument.h"

void TCurrentUser::InitWhenLoginSuccess(TBitDocument *) {}

void TCurrentUser::UpdateDataWhenLogout()
{
    FLoginStatus = lsOffline;
}
