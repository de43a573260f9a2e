// The signed-in user: the profile the server returned at sign-in, the status, the SMS
// allowance, the password-protection questions and the user's own folders; and the requests
// by which the user changes the account, with face and photo uploads on their own threads.
#pragma once

#include "core/Common.h"
#include "core/Request.h"
#include "core/UserProfile.h"

#include "platform/Worker.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

class TBitDocument;
class TCurrentUser;
class TGlobalClient;

// The profile values a change of the user's information sends.
class TUserInfoChangeItems {
public:
    QString NickName;
    QString Signature;
    QString ActualName;
    qint32 Sex = 0;
    qint32 Age = 0;
    qint32 Birth_Year = 0;
    qint32 Birth_Month = 0;
    qint32 Birth_Day = 0;
    qint32 Country = 0;
    qint32 Province = 0;
    qint32 City = 0;
    qint32 Area = 0;
    QString Address;
    QString Telephone;
    QString Telephone_Short;
    QString Telephone2;
    QString Telephone2_Short;
    QString Mobile;
    QString Mobile_Short;
    QString Mobile2;
    QString Mobile2_Short;
    QString Fax;
    QString QQ;
    QString Weixin;
    QString Weibo;
    QString Email;
    QString RoomName;
    QString RoomNumber;
    QString IdNumber;
    QString CarNumber;
    QString Homepage;
    QString Introduction;
};

// One upload of a new face or photo: the chosen file's bytes, sent by a thread of its own.
class TChangeUserFileThread {
public:
    virtual ~TChangeUserFileThread();
    TChangeUserFileThread(const TChangeUserFileThread &) = delete;
    TChangeUserFileThread &operator=(const TChangeUserFileThread &) = delete;

    void Start();
    bool Finished() const { return FWorker.Finished(); }
    // Waits for the thread's end, serving the UI thread's queued calls meanwhile.
    void WaitFor() { FWorker.WaitFor(); }
    const QString &FileName() const { return FFileName; }
    const QByteArray &Stream() const { return FStream; }
    // Stores the path and loads the file; a file over the size limit loads nothing.
    void SetFileName(const QString &AFileName);
    // The upload as the person's request: settled when the thread ends.
    const TRequest &Request() const { return FRequest; }

protected:
    TChangeUserFileThread(TCurrentUser *ACurrentUser, qint64 AMaxSize, const char *ARequestName);
    virtual void Execute() = 0;

    TCurrentUser *FCurrentUser;
    QString FFileName;
    QByteArray FStream;
    TRequest FRequest;

private:
    qint64 FMaxSize;
    TWorker FWorker{"TChangeUserFileThread"};
};

class TChangeFaceFileThread : public TChangeUserFileThread {
public:
    explicit TChangeFaceFileThread(TCurrentUser *ACurrentUser);
    const QString &NewFaceFileName() const { return FFileName; }
    void SetNewFaceFileName(const QString &AValue) { SetFileName(AValue); }

protected:
    void Execute() override;
};

class TChangePhotoFileThread : public TChangeUserFileThread {
public:
    explicit TChangePhotoFileThread(TCurrentUser *ACurrentUser);
    const QString &NewPhotoFileName() const { return FFileName; }
    void SetNewPhotoFileName(const QString &AValue) { SetFileName(AValue); }

protected:
    void Execute() override;
};

class TCurrentUser : public TUserProfile {
    // The session object applies the server's replies and pushes about the account.
    friend class TGlobalClient;
    template <typename User>
    friend void ReadProfileNodes(const TBitDocument &ADoc, User &AUser, bool AFull);

public:
    // The largest face and photo files that are sent.
    static constexpr qint64 MaxFaceFileSize = 102400;
    static constexpr qint64 MaxPhotoFileSize = 307200;

    explicit TCurrentUser(TGlobalClient *AClient);
    // Waits for running uploads to end.
    ~TCurrentUser();
    TCurrentUser(const TCurrentUser &) = delete;
    TCurrentUser &operator=(const TCurrentUser &) = delete;

    TGlobalClient *Client() const { return FClient; }

    // Life cycle.
    void InitWhenLoginSuccess(TBitDocument *ADoc);
    void CreateUserRootSubDirectories();
    void UpdateDataWhenLogout();

    // Queries.
    QString GetShowTrueName(bool AShowUserId) const;
    QString GetLocalFaceFile() const;
    QString GetLocalPhotoFile() const;
    QString GetUserPath() const { return FUserRoot; }
    QString GetUserPath_ChatFiles() const;
    QString GetUserPath_CustomEmotions() const;
    QString GetUserPath_CacheFiles() const;
    QString GetUserPath_ReceivedFiles() const;
    QString GetUserPath_ShareFiles() const;

    // Requests on the main connection; each is sent only while signed in, and its outcome is
    // the caller's to tell.
    // Going offline signs out and signing in is the session's own road: both are done here.
    // A status the server refuses goes back to the one before.
    TRequest ChangeLoginStatus(TLoginStatus AStatus);
    TRequest ChangeLinkDepart(qint32 ALinkDepartId);
    TRequest ChangePassword(const QString &AOldPassword, const QString &ANewPassword,
                            const QString &ANewPlainPassword);
    // The typed texts go as they are kept (FieldLimits.h): one that does not fit its field
    // sends nothing, and the request is refused here with the field's sentence.
    TRequest ChangeSignature(const QString &ASignature);
    TRequest ChangeUserInfo(const TUserInfoChangeItems &AItems);
    TRequest GetPwdProtection();
    TRequest SetPwdProtection(const QString &AQuestion1, const QString &AAnswer1,
                              const QString &AQuestion2, const QString &AAnswer2,
                              const QString &AQuestion3, const QString &AAnswer3);
    TRequest ValidatePwdProtection(const QString &AAnswer1, const QString &AAnswer2,
                                   const QString &AAnswer3);
    TRequest UpdateJoinSetting(bool AOnlyFindMeById, TJoinMeSetting AJoinSetting,
                               const QString &AJoinQuestion, const QString &AJoinAnswer);

    // Uploads over a sub-command connection, on a thread of their own; only while signed in.
    // The request is settled when the upload ends: refused here when the file cannot be sent.
    TRequest ChangeFaceFile(const QString &AFileName);
    TRequest ChangePhotoFile(const QString &AFileName);
    // The uploads themselves (upload threads).
    void ChangeFaceFileByThread(TChangeFaceFileThread *AThread);
    void ChangePhotoFileByThread(TChangePhotoFileThread *AThread);
    // Waits until no upload of that kind runs.
    void FreeChangeFaceFileThread();
    void FreeChangePhotoFileThread();

    // Counts one SMS to be sent; false (with Notices::OnSMSError) when it may not go.
    bool CheckSMSLimit();

    // The plain new password of the last password change, kept for its reply. Never logged.
    const QString &TempNewPassword() const { return FTempNewPassword; }

    qint32 UserId() const { return FUserId; }
    const QString &UserName() const { return FUserName; }
    qint32 UserType() const { return FUserType; }
    bool CanFound() const { return FCanFound; }
    TDateTime lastTime() const { return FlastTime; }
    void SetlastTime(TDateTime AValue) { FlastTime = AValue; }
    // The upload threads change these; read copies.
    QString FaceFile() const;
    QString PhotoFile() const;
    TLoginStatus LoginStatus() const { return FLoginStatus; }
    qint32 LoginTimes() const { return FLoginTimes; }
    TDateTime LastLoginTime() const { return FLastLoginTime; }
    const QString &ClientIPAddr() const { return FClientIPAddr; }
    const QString &ClientLocation() const { return FClientLocation; }
    const QString &LastClientIPAddr() const { return FLastClientIPAddr; }
    const QString &LastClientLocation() const { return FLastClientLocation; }
    // Issued by the server at sign-in. Never logged.
    const QString &Token() const { return FToken; }
    bool OnlyFindMeById() const { return FOnlyFindMeById; }
    TJoinMeSetting JoinSetting() const { return FJoinSetting; }
    const QString &JoinQuestion() const { return FJoinQuestion; }
    const QString &JoinAnswer() const { return FJoinAnswer; }
    qint32 LinkDepartId() const { return FLinkDepartId; }
    qint32 SMSTotal() const { return FSMSTotal; }
    qint32 SMSDayLimit() const { return FSMSDayLimit; }
    TDateTime SMSDayStart() const { return FSMSDayStart; }
    qint32 SMSDaySended() const { return FSMSDaySended; }
    qint32 SMSTotalSended() const { return FSMSTotalSended; }
    TDateTime ModifyTime() const { return FModifyTime; }
    TDateTime CreateTime() const { return FCreateTime; }
    bool IsSetPwdProtection() const { return FIsSetPwdProtection; }
    const QString &PwdProtection_Question1() const { return FPwdProtection_Question1; }
    const QString &PwdProtection_Question2() const { return FPwdProtection_Question2; }
    const QString &PwdProtection_Question3() const { return FPwdProtection_Question3; }

    // A remembered account's user root overrides the default one for the session.
    void SetUserRoot(const QString &AValue) { FUserRoot = AValue; }
    void SetFaceFile(const QString &AValue);
    void SetPhotoFile(const QString &AValue);

private:
    bool SessionLogined() const;
    TRequest SendRequest(TBitDocument &ADoc);
    // Sends a request of typed texts only when every one fits its field: ATooLong is empty,
    // or else the sentence of the first that does not, and the request is refused with it.
    TRequest SendFitting(TBitDocument &ADoc, const QString &ATooLong, const char *AMethod);
    // Starts an upload of the face (or photo) on its thread.
    template <typename Thread>
    TRequest StartUpload(const QString &AFileName, bool AFace, std::unique_ptr<Thread> &AThread);
    // The upload's steps after the chosen file has been loaded: send, and on success take
    // the server's name and store the bytes locally. The upload's outcome.
    TRequestResult UploadUserFile(TChangeUserFileThread *AThread, bool AFace);
    void RebuildFaceImageOfCopies();

    TGlobalClient *FClient;
    qint32 FUserId = 0;
    QString FUserName;
    qint32 FUserType = 0;
    bool FCanFound = false;
    TDateTime FlastTime = 0;
    QString FFaceFile;
    QString FPhotoFile;
    TLoginStatus FLoginStatus = lsOffline;
    qint32 FLoginTimes = 0;
    TDateTime FLastLoginTime = 0;
    QString FClientIPAddr;
    QString FClientLocation;
    QString FLastClientIPAddr;
    QString FLastClientLocation;
    QString FToken;
    bool FOnlyFindMeById = false;
    TJoinMeSetting FJoinSetting = jmsNeedConfirm;
    QString FJoinQuestion;
    QString FJoinAnswer;
    qint32 FLinkDepartId = 0;
    qint32 FSMSTotal = 0;
    qint32 FSMSDayLimit = 0;
    TDateTime FSMSDayStart;
    qint32 FSMSDaySended = 0;
    qint32 FSMSTotalSended = 0;
    TDateTime FModifyTime = 0;
    TDateTime FCreateTime = 0;
    QString FUserRoot;
    bool FIsSetPwdProtection = false;
    QString FPwdProtection_Question1;
    QString FPwdProtection_Question2;
    QString FPwdProtection_Question3;
    QString FTempNewPassword;
    std::unique_ptr<TChangeFaceFileThread> FChangeFaceFileThread;
    std::unique_ptr<TChangePhotoFileThread> FChangePhotoFileThread;
    // Guards the face and photo names, which the upload threads write.
    mutable std::mutex FFileNameLock;
};
