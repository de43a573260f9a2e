// The signed-in user: profile, status and limits, and the user's own folders.
#pragma once

#include "core/Common.h"

#include <QString>

class TBitDocument;
class TGlobalClient;

class TCurrentUser {
public:
    explicit TCurrentUser(TGlobalClient *AClient) : FClient(AClient) {}

    TGlobalClient *Client() const { return FClient; }
    qint32 UserId() const { return FUserId; }
    const QString &UserName() const { return FUserName; }
    TLoginStatus LoginStatus() const { return FLoginStatus; }

    void InitWhenLoginSuccess(TBitDocument *ADoc);
    void UpdateDataWhenLogout();

private:
    TGlobalClient *FClient;
    qint32 FUserId = 0;
    QString FUserName;
    TLoginStatus FLoginStatus = lsOffline;
};
