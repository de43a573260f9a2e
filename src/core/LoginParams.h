// What the next sign-in uses (TLoginParams) and what the server told at sign-in
// (TServerInfo): its clock, which is the client's time base, and its service ports.
#pragma once

#include "core/Common.h"
#include "core/PasswordRule.h"

#include <QString>

#include <mutex>

class TBitDocument;
class TGlobalClient;

class TLoginParams {
public:
    explicit TLoginParams(TGlobalClient *AClient) : FClient(AClient) {}

    TGlobalClient *Client() const { return FClient; }
    const QString &LoginName() const { return FLoginName; }
    void SetLoginName(const QString &AValue) { FLoginName = AValue; }
    // Held only in memory, never written or logged; kept as the password rule reads it, so
    // every road to a sign-in sends the same text for one password.
    const QString &Password() const { return FPassword; }
    void SetPassword(const QString &AValue) { FPassword = NormalPassword(AValue); }
    TLoginStatus LoginStatus() const { return FLoginStatus; }
    void SetLoginStatus(TLoginStatus AValue) { FLoginStatus = AValue; }
    bool RememberPWD() const { return FRememberPWD; }
    void SetRememberPWD(bool AValue) { FRememberPWD = AValue; }
    bool AutoLogin() const { return FAutoLogin; }
    void SetAutoLogin(bool AValue) { FAutoLogin = AValue; }
    bool FetchUserData() const { return FFetchUserData; }
    void SetFetchUserData(bool AValue) { FFetchUserData = AValue; }

private:
    TGlobalClient *FClient;
    QString FLoginName;
    QString FPassword;
    TLoginStatus FLoginStatus = lsOnline;
    bool FRememberPWD = false;
    bool FAutoLogin = false;
    bool FFetchUserData = false;
};

class TServerInfo {
public:
    explicit TServerInfo(TGlobalClient *AClient);

    TGlobalClient *Client() const { return FClient; }
    // The current server time (local time), counted on from the last sign-in.
    TDateTime ServerTime() const { return GetCurrentServerTime(); }
    qint32 Port_SubCmd() const { return FPort_SubCmd; }
    void SetPort_SubCmd(qint32 AValue) { FPort_SubCmd = AValue; }
    qint32 Port_P2PService() const { return FPort_P2PService; }
    void SetPort_P2PService(qint32 AValue) { FPort_P2PService = AValue; }
    qint32 Port_Httpd() const { return FPort_Httpd; }
    void SetPort_Httpd(qint32 AValue) { FPort_Httpd = AValue; }

    // Notes the tick just before the login request goes out.
    void PrepareParamsToCalculateServerTime();
    // Reads the server time and ports from "Users.Login[ACK]".
    void InitWhenLoginSuccess(TBitDocument *ADoc);
    // The server time counts as taken halfway between the two ticks.
    void CalculateServerTime(quint32 ABeginTick, quint32 AEndTick, TDateTime AServerTime);
    TDateTime GetCurrentServerTime() const;
    // The latest server time the server has surely reached: the current server time less the
    // half of the sign-in's round trip that the midpoint rule may have put it ahead. Asking the
    // server for what changed since this time never skips a change, however slow the sign-in.
    TDateTime EarliestServerTime() const;
    // "刚刚", "N分钟前", "N小时前" or "N天前" for how far the time lies from the server time.
    QString GetOffsetTimeStr(TDateTime AThenTime) const;

    // The current server time as if the tick counter read ANowTick (for the clock's rules).
    TDateTime ServerTimeAtTick(quint32 ANowTick) const;
    quint32 GettedTickCount() const;

private:
    TGlobalClient *FClient;
    quint32 FServerTime_BeginTickCount = 0;
    quint32 FServerTime_GettedTickCount = 0;
    quint32 FServerTime_HalfRoundTrip = 0; // milliseconds
    TDateTime FServerTime = 0;
    qint32 FPort_SubCmd = 6682;
    qint32 FPort_P2PService = 6683;
    qint32 FPort_Httpd = 6680;
    // The tick and the time are one pair, written at sign-in and read from any thread.
    mutable std::mutex FTimeLock;
};
