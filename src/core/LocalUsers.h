// The accounts that have signed in on this computer, remembered for the login window in the
// application-wide LocalUsers.xml: the last one first, passwords enciphered when the user
// asked to remember them.
#pragma once

#include "core/Common.h"
#include "core/FileWrite.h"

#include <QString>

#include <memory>
#include <vector>

class TBitDocument;
class TGlobalClient;
class TXmlElement;

class TLocalUser {
public:
    const QString &LoginName() const { return FLoginName; }
    // The plain password, held in memory only. Never logged.
    const QString &Password() const { return FPassword; }
    TLoginStatus LoginStatus() const { return FLoginStatus; }
    bool RememberPWD() const { return FRememberPWD; }
    bool AutoLogin() const { return FAutoLogin; }
    void SetAutoLogin(bool AValue) { FAutoLogin = AValue; }
    qint32 UserId() const { return FUserId; }
    const QString &UserName() const { return FUserName; }
    const QString &NickName() const { return FNickName; }
    const QString &ActualName() const { return FActualName; }
    const QString &FaceFile() const { return FFaceFile; }
    // The account's sex as its last sign-in told it, so that an account without a face of
    // its own shows the default face of its sex; usNone when never told.
    TUserSex Sex() const { return FSex; }
    const QString &UserRoot() const { return FUserRoot; }
    // "ActualName(UserName)", as the login window lists it.
    QString GetShowTrueName() const;

    // The session's reply handlers keep the remembered account in step with a password,
    // profile or face change of the signed-in user (and then save the accounts).
    void SetPassword(const QString &AValue) { FPassword = AValue; }
    // The options' 下一次自动登录, agreed to remember the password.
    void SetRememberPWD(bool AValue) { FRememberPWD = AValue; }
    void SetNickName(const QString &AValue) { FNickName = AValue; }
    void SetActualName(const QString &AValue) { FActualName = AValue; }
    void SetFaceFile(const QString &AValue) { FFaceFile = AValue; }

private:
    friend class TLocalUserManager;
    QString FLoginName;
    QString FPassword;
    TLoginStatus FLoginStatus = lsOnline;
    bool FRememberPWD = false;
    bool FAutoLogin = false;
    qint32 FUserId = 0;
    QString FUserName;
    QString FNickName;
    QString FActualName;
    QString FFaceFile;
    TUserSex FSex = usNone;
    QString FUserRoot;
};

class TLocalUserManager {
public:
    explicit TLocalUserManager(TGlobalClient *AClient);
    ~TLocalUserManager();
    TLocalUserManager(const TLocalUserManager &) = delete;
    TLocalUserManager &operator=(const TLocalUserManager &) = delete;

    TGlobalClient *Client() const { return FClient; }
    int Count() const { return int(FLocalUsers.size()); }
    TLocalUser *LocalUsers(int index) const { return FLocalUsers.at(size_t(index)).get(); }

    // Replaces the list by the accounts of the file. An entry that is incomplete or damaged
    // is skipped; the entries after it still load.
    void LoadLocalUsers();
    // Writes what this list changed since it read or wrote the file onto the accounts the file
    // holds now, each known by its user id: every copy of the program on this home shares the
    // file, and an account another copy remembered, changed or forgot meanwhile stays as that
    // copy left it. A write that failed leaves the file as it was.
    TFileWrite SaveLocalUsers();
    TLocalUser *FindLocalUser(qint32 AUserId) const;
    // Forgets the account, in the file first: one the file still holds stays in the list.
    TFileWrite DeleteLocalUser(qint32 AUserId);
    // Records the account that has just signed in, first in the list, and saves the file.
    void InitWhenLoginSuccess(TBitDocument *ADoc);
    void InternalClearLocalUsers();

    static QString FileName();

    // The key of the stored passwords is a setting: the built-in text is only its default,
    // and whoever loads the settings replaces it before the manager is created. A secret:
    // never log or show it.
    static QString DefaultPasswordKeyText();
    static QString PasswordKeySetting();
    static void SetPasswordKeySetting(const QString &AValue);

private:
    // The accounts of the file into the list, as LoadLocalUsers describes.
    void ReadLocalUsers();
    // The accounts as the file would hold them now.
    std::unique_ptr<TXmlElement> Written() const;

    TGlobalClient *FClient;
    std::vector<std::unique_ptr<TLocalUser>> FLocalUsers;
    const QString FAESKey_Password;
    // The accounts as this list read or wrote them last.
    std::unique_ptr<TXmlElement> FStored;
    // The user id of the account that signed in since the last write: it goes first.
    QString FSignedIn;
};
