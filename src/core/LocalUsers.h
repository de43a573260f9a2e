// The accounts that have signed in on this computer, remembered for the login window.
#pragma once

class TBitDocument;
class TGlobalClient;

class TLocalUserManager {
public:
    explicit TLocalUserManager(TGlobalClient *AClient) : FClient(AClient) {}

    TGlobalClient *Client() const { return FClient; }
    void LoadLocalUsers() {}
    void InitWhenLoginSuccess(TBitDocument *) {}

private:
    TGlobalClient *FClient;
};
