#include "core/CurrentUser.h"

#include "core/BindingEvents.h"
#include "core/BitDocument.h"
#include "core/Exception.h"
#include "core/ExceptionLogger.h"
#include "core/FaceDownloads.h"
#include "core/FieldLimits.h"
#include "core/GlobalClient.h"
#include "core/LocalUsers.h"
#include "core/LoginParams.h"
#include "core/Nodes.h"
#include "core/Notices.h"
#include "core/OtherUser.h"
#include "core/RefusalTexts.h"
#include "core/Request.h"
#include "core/SafePath.h"
#include "core/SubCmdObjects.h"
#include "platform/UIDispatcher.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QScopeGuard>

#include <cmath>

#include <sys/stat.h>

namespace {

const QString UnitName = QStringLiteral("Client.GlobalClient");
const TLogScope CurrentUserLog{"Client.GlobalClient", "TCurrentUser"};

// The sub-command request of an upload waits this long for its reply.
constexpr int UploadTimeOut = 3500;

} // namespace

// ---- Upload threads -------------------------------------------------------------------------

TChangeUserFileThread::TChangeUserFileThread(TCurrentUser *ACurrentUser, qint64 AMaxSize,
                                             const char *ARequestName)
    : FCurrentUser(ACurrentUser), FRequest(TRequest::Waiting(QLatin1String(ARequestName))),
      FMaxSize(AMaxSize)
{
}

TChangeUserFileThread::~TChangeUserFileThread()
{
    WaitFor();
}

void TChangeUserFileThread::SetFileName(const QString &AFileName)
{
    FFileName = AFileName;
    FStream.clear();
    if (AFileName.isEmpty())
        return;
    QFile file(AFileName);
    if (!file.open(QIODevice::ReadOnly))
        return;
    // Read one byte beyond the limit: a file that grew since its size was checked is refused.
    FStream = file.read(FMaxSize + 1);
    if (FStream.size() > FMaxSize)
        FStream.clear();
}

void TChangeUserFileThread::Start()
{
    // The upload hands its notice to the UI thread and waits there; WaitFor on the UI thread
    // keeps serving such calls.
    FWorker.Start([this] { Execute(); });
}

TChangeFaceFileThread::TChangeFaceFileThread(TCurrentUser *ACurrentUser)
    : TChangeUserFileThread(ACurrentUser, TCurrentUser::MaxFaceFileSize, "Users.ChangeFaceFile")
{
}

void TChangeFaceFileThread::Execute()
{
    FCurrentUser->ChangeFaceFileByThread(this);
}

TChangePhotoFileThread::TChangePhotoFileThread(TCurrentUser *ACurrentUser)
    : TChangeUserFileThread(ACurrentUser, TCurrentUser::MaxPhotoFileSize, "Users.ChangePhotoFile")
{
}

void TChangePhotoFileThread::Execute()
{
    FCurrentUser->ChangePhotoFileByThread(this);
}

// ---- Life cycle -----------------------------------------------------------------------------

TCurrentUser::TCurrentUser(TGlobalClient *AClient) : FClient(AClient), FSMSDayStart(Now())
{
    FAge = -1; // unknown until the account's profile arrives
}

TCurrentUser::~TCurrentUser()
{
    FreeChangeFaceFileThread();
    FreeChangePhotoFileThread();
}

void TCurrentUser::InitWhenLoginSuccess(TBitDocument *ADoc)
{
    try {
        // The tree of the reply is the server's as of its own time: the department version
        // check asks for the changes since then.
        if (FClient && FClient->ServerInfo())
            FlastTime = FClient->ServerInfo()->EarliestServerTime();
        // The nodes are read in order; a missing one ends the reading there, and the fields
        // after it keep what they held.
        auto node = [ADoc](const char *name) -> const TBitNode * {
            const TBitNode *found = ADoc->FindNode(QString::fromLatin1(name));
            if (!found)
                throw Exception(QStringLiteral("Missing node ") + QLatin1String(name));
            return found;
        };
        auto text = [&node](const char *name, auto &field) { field = node(name)->ReadString(); };
        auto int16 = [&node](const char *name, qint32 &field) { field = node(name)->ReadInt16(); };
        auto int32 = [&node](const char *name, qint32 &field) { field = node(name)->ReadInt32(); };
        auto time = [&node](const char *name, TDateTime &field) {
            const double utc = node(name)->ReadFloat64();
            field = std::isfinite(utc) ? UTCToLocalTime(utc) : 0;
        };

        int32("userdata_userid", FUserId);
        text("userdata_username", FUserName);
        int16("userdata_usertype", FUserType);
        FCanFound = node("userdata_canfound")->ReadInt16() == 1;
        text("userdata_nickname", FNickName);
        text("userdata_signature", FSignature);
        text("userdata_actualname", FActualName);
        const qint16 sex = node("userdata_sex")->ReadInt16();
        FSex = sex >= usNone && sex <= usSecret ? TUserSex(sex) : usNone;
        int16("userdata_age", FAge);
        int16("userdata_birth_year", FBirth_Year);
        int16("userdata_birth_month", FBirth_Month);
        int16("userdata_birth_day", FBirth_Day);
        int16("userdata_country", FCountry);
        int16("userdata_province", FProvince);
        int16("userdata_city", FCity);
        int16("userdata_area", FArea);
        text("userdata_address", FAddress);
        text("userdata_telephone", FTelephone);
        text("userdata_telephone_short", FTelephone_Short);
        text("userdata_telephone2", FTelephone2);
        text("userdata_telephone2_short", FTelephone2_Short);
        text("userdata_mobile", FMobile);
        text("userdata_mobile_short", FMobile_Short);
        text("userdata_mobile2", FMobile2);
        text("userdata_mobile2_short", FMobile2_Short);
        text("userdata_fax", FFax);
        text("userdata_qq", FQQ);
        text("userdata_weixin", FWeixin);
        text("userdata_weibo", FWeibo);
        text("userdata_email", FEmail);
        text("userdata_roomname", FRoomName);
        text("userdata_roomnumber", FRoomNumber);
        text("userdata_idnumber", FIdNumber);
        text("userdata_carnumber", FCarNumber);
        text("userdata_homepage", FHomepage);
        int32("userdata_departid", FDepartId);
        text("userdata_departname", FDepartName);
        text("userdata_jobtitle", FJobTitle);
        text("userdata_jobnumber", FJobNumber);
        text("userdata_introduction", FIntroduction);
        SetFaceFile(node("userdata_facefile")->ReadString());
        SetPhotoFile(node("userdata_photofile")->ReadString());
        const quint8 status = node("userdata_loginstatus")->ReadUInt8();
        FLoginStatus = status <= lsPush ? TLoginStatus(status) : lsOffline;
        int32("userdata_logintimes", FLoginTimes);
        time("userdata_lastlogintime", FLastLoginTime);
        text("userdata_clientipaddr", FClientIPAddr);
        text("userdata_clientlocation", FClientLocation);
        text("userdata_lastclientipaddr", FLastClientIPAddr);
        text("userdata_lastclientlocation", FLastClientLocation);
        text("userdata_token", FToken);
        FOnlyFindMeById = node("userdata_onlyfindmebyid")->ReadInt16() == 1;
        const quint8 join = node("userdata_joinsetting")->ReadUInt8();
        if (join <= jmsNeedAnswer)
            FJoinSetting = TJoinMeSetting(join);
        text("userdata_joinquestion", FJoinQuestion);
        text("userdata_joinanswer", FJoinAnswer);
        int32("userdata_linkdepartid", FLinkDepartId);
        int32("userdata_smstotal", FSMSTotal);
        time("userdata_smsdaystart", FSMSDayStart);
        int32("userdata_smsdaylimit", FSMSDayLimit);
        int32("userdata_smsdaysended", FSMSDaySended);
        int32("userdata_smstotalsended", FSMSTotalSended);
        time("userdata_modifytime", FModifyTime);
        time("userdata_createtime", FCreateTime);
    } catch (const Exception &e) {
        LogException(e.Message(), QStringLiteral("VaRevozo.dll"), UnitName,
                     QStringLiteral("TCurrentUser.InitWhenLoginSuccess"), QStringLiteral("1"));
    }
    FUserRoot = QDir(TGlobalClient::GetAppPath_Users()).filePath(QString::number(FUserId));
}

void TCurrentUser::CreateUserRootSubDirectories()
{
    CurrentUserLog.Guard("CreateUserRootSubDirectories", [&] {
        if (FUserRoot.isEmpty())
            return;
        for (const QString &folder : {GetUserPath_ReceivedFiles(), GetUserPath_ChatFiles(),
                                      GetUserPath_ShareFiles(), GetUserPath_CacheFiles()})
            ForcePrivateDirectories(folder);
    });
}

void TCurrentUser::UpdateDataWhenLogout()
{
    FLoginStatus = lsOffline;
}

// ---- Queries --------------------------------------------------------------------------------

QString TCurrentUser::GetShowTrueName(bool AShowUserId) const
{
    return AShowUserId ? FActualName + u'(' + FUserName + u')' : FActualName;
}

QString TCurrentUser::FaceFile() const
{
    std::lock_guard guard(FFileNameLock);
    return FFaceFile;
}

QString TCurrentUser::PhotoFile() const
{
    std::lock_guard guard(FFileNameLock);
    return FPhotoFile;
}

void TCurrentUser::SetFaceFile(const QString &AValue)
{
    std::lock_guard guard(FFileNameLock);
    FFaceFile = AValue;
}

void TCurrentUser::SetPhotoFile(const QString &AValue)
{
    std::lock_guard guard(FFileNameLock);
    FPhotoFile = AValue;
}

QString TCurrentUser::GetLocalFaceFile() const
{
    return ResolveSafePath(TGlobalClient::GetAppPath_Temp_Faces(), FaceFile());
}

QString TCurrentUser::GetLocalPhotoFile() const
{
    return ResolveSafePath(TGlobalClient::GetAppPath_Temp_Photos(), PhotoFile());
}

QString TCurrentUser::GetUserPath_ChatFiles() const
{
    return QDir(FUserRoot).filePath(QStringLiteral("ChatFiles"));
}

QString TCurrentUser::GetUserPath_CustomEmotions() const
{
    return QDir(FUserRoot).filePath(QStringLiteral("CustomEmotions"));
}

QString TCurrentUser::GetUserPath_CacheFiles() const
{
    return QDir(FUserRoot).filePath(QStringLiteral("CacheFiles"));
}

QString TCurrentUser::GetUserPath_ReceivedFiles() const
{
    return QDir(FUserRoot).filePath(QStringLiteral("Received Files"));
}

QString TCurrentUser::GetUserPath_ShareFiles() const
{
    return QDir(FUserRoot).filePath(QStringLiteral("ShareFiles"));
}

// ---- Requests -------------------------------------------------------------------------------

bool TCurrentUser::SessionLogined() const
{
    return FClient && FClient->Logined();
}

TRequest TCurrentUser::SendRequest(TBitDocument &ADoc)
{
    if (!FClient)
        return TRequest::NotSent(ADoc.Name());
    return FClient->SendMainCmdData(ADoc);
}

TRequest TCurrentUser::SendFitting(TBitDocument &ADoc, const QString &ATooLong,
                                   const char *AMethod)
{
    // A text is never cut: one that does not fit sends nothing (the windows refuse it first).
    if (!ATooLong.isEmpty()) {
        CurrentUserLog.LogText(
            QStringLiteral("%1 not sent: a text longer than its field").arg(ADoc.Name()), AMethod);
        return TRequest::Refused(ADoc.Name(), ATooLong);
    }
    return SendRequest(ADoc);
}

namespace {

// A request settled here as done: a choice of status that needs no request of its own.
TRequest DoneHere(const QString &AName)
{
    TRequest request = TRequest::Waiting(AName);
    TRequestResult result;
    result.Outcome = TRequestOutcome::Done;
    result.Name = AName;
    TRequest::Resolve(request.State(), result);
    return request;
}

// The guard's fallback of every request here: a fault on the way sends nothing.
TRequest Unsent(const char *AName)
{
    return TRequest::NotSent(QLatin1String(AName), RequestTexts::NotBuilt());
}

} // namespace

TRequest TCurrentUser::ChangeLoginStatus(TLoginStatus AStatus)
{
    const char *name = "Users.ChangeLoginStatus";
    return CurrentUserLog.Guard("ChangeLoginStatus", Unsent(name), [&]() -> TRequest {
        if (AStatus == lsOffline) {
            FLoginStatus = lsOffline;
            Notices::OnChangeLoginStatus.Fire();
            if (FClient)
                FClient->Logout();
            return DoneHere(QLatin1String(name));
        }
        if (SessionLogined()) {
            const TLoginStatus before = FLoginStatus;
            FLoginStatus = AStatus;
            Notices::OnChangeLoginStatus.Fire();
            TBitDocument doc;
            doc.SetName(QLatin1String(name));
            Nodes::Int16(doc.Root(), QStringLiteral("loginstatus"), AStatus);
            TRequest request = SendRequest(doc);
            // Others still see the status the server holds: show that one again.
            request.Watch([this, before, AStatus](const TRequestResult &AResult) {
                if (AResult.Outcome == TRequestOutcome::Refused && FLoginStatus == AStatus) {
                    FLoginStatus = before;
                    Notices::OnChangeLoginStatus.Fire();
                }
            });
            return request;
        }
        if (FClient && FClient->LoginParams()) {
            // Signed out: choosing a status signs in with it.
            FClient->LoginParams()->SetLoginStatus(AStatus);
            Notices::OnChangeLoginStatus.Fire();
            FClient->Login();
            return DoneHere(QLatin1String(name));
        }
        return TRequest::NotSent(QLatin1String(name));
    });
}

TRequest TCurrentUser::ChangeLinkDepart(qint32 ALinkDepartId)
{
    return CurrentUserLog.Guard("ChangeLinkDepart", Unsent("Users.ChangeLinkDepart"), [&] {
        TBitDocument doc;
        doc.SetName(QStringLiteral("Users.ChangeLinkDepart"));
        Nodes::Int32(doc.Root(), QStringLiteral("linkdepartid"), ALinkDepartId);
        return SendRequest(doc);
    });
}

TRequest TCurrentUser::ChangePassword(const QString &AOldPassword, const QString &ANewPassword,
                                      const QString &ANewPlainPassword)
{
    return CurrentUserLog.Guard("ChangePassword", Unsent("Users.ChangePassword"), [&] {
        TBitDocument doc;
        doc.SetName(QStringLiteral("Users.ChangePassword"));
        Nodes::String(doc.Root(), QStringLiteral("oldpassword"), AOldPassword);
        Nodes::String(doc.Root(), QStringLiteral("newpassword"), ANewPassword);
        // Kept before sending: its answer takes it as the password that now holds.
        FTempNewPassword = ANewPlainPassword;
        return SendRequest(doc);
    });
}

TRequest TCurrentUser::ChangeSignature(const QString &ASignature)
{
    return CurrentUserLog.Guard("ChangeSignature", Unsent("Users.ChangeSignature"), [&] {
        TBitDocument doc;
        doc.SetName(QStringLiteral("Users.ChangeSignature"));
        QString tooLong;
        if (!AddFieldText(doc.Root(), QStringLiteral("signature"), TTextField::Signature,
                          ASignature))
            tooLong = FieldFaultText(TTextField::Signature, ASignature);
        return SendFitting(doc, tooLong, "ChangeSignature");
    });
}

TRequest TCurrentUser::ChangeUserInfo(const TUserInfoChangeItems &AItems)
{
    return CurrentUserLog.Guard("ChangeUserInfo", Unsent("Users.ChangeUserInfo"), [&] {
        TBitDocument doc;
        doc.SetName(QStringLiteral("Users.ChangeUserInfo"));
        TBitNode *root = doc.Root();
        // The sentence of the first text that does not fit its field.
        QString tooLong;
        const auto text = [&](const char *AName, TTextField AField, const QString &AText) {
            if (!AddFieldText(root, QLatin1String(AName), AField, AText) && tooLong.isEmpty())
                tooLong = FieldFaultText(AField, AText);
        };
        const auto number = [&](const char *AName, qint32 AValue) {
            Nodes::Int16(root, QLatin1String(AName), AValue);
        };
        text("nickname", TTextField::NickName, AItems.NickName);
        text("signature", TTextField::Signature, AItems.Signature);
        text("actualname", TTextField::ActualName, AItems.ActualName);
        number("sex", AItems.Sex);
        number("age", AItems.Age);
        number("birth_year", AItems.Birth_Year);
        number("birth_month", AItems.Birth_Month);
        number("birth_day", AItems.Birth_Day);
        number("country", AItems.Country);
        number("province", AItems.Province);
        number("city", AItems.City);
        number("area", AItems.Area);
        text("address", TTextField::Address, AItems.Address);
        text("telephone", TTextField::Telephone, AItems.Telephone);
        text("telephone_short", TTextField::TelephoneShort, AItems.Telephone_Short);
        text("telephone2", TTextField::Telephone2, AItems.Telephone2);
        text("telephone2_short", TTextField::Telephone2Short, AItems.Telephone2_Short);
        text("mobile", TTextField::Mobile, AItems.Mobile);
        text("mobile_short", TTextField::MobileShort, AItems.Mobile_Short);
        text("mobile2", TTextField::Mobile2, AItems.Mobile2);
        text("mobile2_short", TTextField::Mobile2Short, AItems.Mobile2_Short);
        text("fax", TTextField::Fax, AItems.Fax);
        text("qq", TTextField::QQ, AItems.QQ);
        text("weixin", TTextField::Weixin, AItems.Weixin);
        text("weibo", TTextField::Weibo, AItems.Weibo);
        text("email", TTextField::Email, AItems.Email);
        text("roomname", TTextField::RoomName, AItems.RoomName);
        text("roomnumber", TTextField::RoomNumber, AItems.RoomNumber);
        text("idnumber", TTextField::IdNumber, AItems.IdNumber);
        text("carnumber", TTextField::CarNumber, AItems.CarNumber);
        text("homepage", TTextField::Homepage, AItems.Homepage);
        text("introduction", TTextField::Introduction, AItems.Introduction);
        return SendFitting(doc, tooLong, "ChangeUserInfo");
    });
}

TRequest TCurrentUser::GetPwdProtection()
{
    return CurrentUserLog.Guard("GetPwdProtection", Unsent("Users.GetPwdProtection"), [&] {
        TBitDocument doc;
        doc.SetName(QStringLiteral("Users.GetPwdProtection"));
        return SendRequest(doc);
    });
}

TRequest TCurrentUser::SetPwdProtection(const QString &AQuestion1, const QString &AAnswer1,
                                        const QString &AQuestion2, const QString &AAnswer2,
                                        const QString &AQuestion3, const QString &AAnswer3)
{
    return CurrentUserLog.Guard("SetPwdProtection", Unsent("Users.SetPwdProtection"), [&] {
        TBitDocument doc;
        doc.SetName(QStringLiteral("Users.SetPwdProtection"));
        Nodes::String(doc.Root(), QStringLiteral("question1"), AQuestion1);
        Nodes::String(doc.Root(), QStringLiteral("answer1"), AAnswer1);
        Nodes::String(doc.Root(), QStringLiteral("question2"), AQuestion2);
        Nodes::String(doc.Root(), QStringLiteral("answer2"), AAnswer2);
        Nodes::String(doc.Root(), QStringLiteral("question3"), AQuestion3);
        Nodes::String(doc.Root(), QStringLiteral("answer3"), AAnswer3);
        return SendRequest(doc);
    });
}

TRequest TCurrentUser::ValidatePwdProtection(const QString &AAnswer1, const QString &AAnswer2,
                                             const QString &AAnswer3)
{
    return CurrentUserLog.Guard("ValidatePwdProtection", Unsent("Users.ValidatePwdProtection"),
                                [&] {
                                    TBitDocument doc;
                                    doc.SetName(QStringLiteral("Users.ValidatePwdProtection"));
                                    Nodes::String(doc.Root(), QStringLiteral("answer1"), AAnswer1);
                                    Nodes::String(doc.Root(), QStringLiteral("answer2"), AAnswer2);
                                    Nodes::String(doc.Root(), QStringLiteral("answer3"), AAnswer3);
                                    return SendRequest(doc);
                                });
}

TRequest TCurrentUser::UpdateJoinSetting(bool AOnlyFindMeById, TJoinMeSetting AJoinSetting,
                                         const QString &AJoinQuestion, const QString &AJoinAnswer)
{
    return CurrentUserLog.Guard("UpdateJoinSetting", Unsent("Users.UpdateUserJoinSetting"), [&] {
        TBitDocument doc;
        doc.SetName(QStringLiteral("Users.UpdateUserJoinSetting"));
        Nodes::Int16(doc.Root(), QStringLiteral("onlyfindmebyid"), AOnlyFindMeById ? 1 : 0);
        Nodes::Int16(doc.Root(), QStringLiteral("joinsetting"), AJoinSetting);
        QString tooLong;
        if (!AddFieldText(doc.Root(), QStringLiteral("joinquestion"), TTextField::JoinQuestion,
                          AJoinQuestion))
            tooLong = FieldFaultText(TTextField::JoinQuestion, AJoinQuestion);
        if (!AddFieldText(doc.Root(), QStringLiteral("joinanswer"), TTextField::JoinAnswer,
                          AJoinAnswer)
            && tooLong.isEmpty())
            tooLong = FieldFaultText(TTextField::JoinAnswer, AJoinAnswer);
        return SendFitting(doc, tooLong, "UpdateJoinSetting");
    });
}

// ---- Face and photo uploads -----------------------------------------------------------------

void TCurrentUser::FreeChangeFaceFileThread()
{
    // Our own handle of the thread: it is freed here, after it has ended.
    std::unique_ptr<TChangeFaceFileThread> thread = std::move(FChangeFaceFileThread);
    if (thread)
        thread->WaitFor();
}

void TCurrentUser::FreeChangePhotoFileThread()
{
    std::unique_ptr<TChangePhotoFileThread> thread = std::move(FChangePhotoFileThread);
    if (thread)
        thread->WaitFor();
}

template <typename Thread>
TRequest TCurrentUser::StartUpload(const QString &AFileName, bool AFace,
                                   std::unique_ptr<Thread> &AThread)
{
    const QString name =
        AFace ? QStringLiteral("Users.ChangeFaceFile") : QStringLiteral("Users.ChangePhotoFile");
    if (!SessionLogined())
        return TRequest::NotSent(name);
    AFace ? FreeChangeFaceFileThread() : FreeChangePhotoFileThread();
    const qint64 size = GetFileSizeByName(AFileName);
    const qint64 limit = AFace ? MaxFaceFileSize : MaxPhotoFileSize;
    const QString unreadable = QCoreApplication::translate(
        "TCurrentUser", "图片文件无法读取或超过了大小限制，请另选一张图片！");
    if (!QFileInfo(AFileName).isFile() || size < 0 || size > limit)
        return TRequest::Refused(name, unreadable);
    auto thread = std::make_unique<Thread>(this);
    thread->SetFileName(AFileName);
    if (thread->Stream().size() != size)
        return TRequest::Refused(name, unreadable);
    TRequest request = thread->Request();
    AThread = std::move(thread);
    AThread->Start();
    return request;
}

TRequest TCurrentUser::ChangeFaceFile(const QString &AFileName)
{
    return CurrentUserLog.Guard("ChangeFaceFile", Unsent("Users.ChangeFaceFile"), [&] {
        return StartUpload(AFileName, true, FChangeFaceFileThread);
    });
}

TRequest TCurrentUser::ChangePhotoFile(const QString &AFileName)
{
    return CurrentUserLog.Guard("ChangePhotoFile", Unsent("Users.ChangePhotoFile"), [&] {
        return StartUpload(AFileName, false, FChangePhotoFileThread);
    });
}

TRequestResult TCurrentUser::UploadUserFile(TChangeUserFileThread *AThread, bool AFace)
{
    TRequestResult result;
    result.Name = AThread->Request().Name();
    TSubCmdObject subCmd;
    TBitDocument &request = subCmd.Request();
    request.SetName(result.Name);
    Nodes::Int32(request.Root(), QStringLiteral("userid"), FUserId);
    Nodes::String(request.Root(), QStringLiteral("filename"),
                  QFileInfo(AThread->FileName()).fileName());
    TBitDocument::CreateNode<TBitNode_Binary>(request.Root(), QStringLiteral("filedata"))
        ->SetMemory(AThread->Stream());
    if (!subCmd.Execute(true, UploadTimeOut)) {
        result.Outcome = TRequestOutcome::Lost;
        result.Reason = RequestTexts::NoAnswer();
        return result;
    }
    const TBitDocument &reply = subCmd.Response();
    result.Code = reply.GetInt32(u"errorcode", -1);
    if (result.Code != 0) {
        result.Outcome = TRequestOutcome::Refused;
        result.Reason = RefusalText(result.Name, result.Code);
        return result;
    }
    result.Outcome = TRequestOutcome::Done;
    const QString name = reply.GetString(AFace ? u"facefile" : u"photofile");
    if (AFace)
        SetFaceFile(name);
    else
        SetPhotoFile(name);
    // The server's name becomes a local file only when it stays inside its folder; a failed
    // write leaves the download to fetch the file later.
    const QString local = AFace ? GetLocalFaceFile() : GetLocalPhotoFile();
    if (!local.isEmpty()) {
        std::lock_guard guard(UserCacheLock());
        if (const TFileWrite written = WritePrivateFile(local, AThread->Stream()); !written)
            CurrentUserLog.LogText(written.LogText(), "UploadUserFile");
    }
    return result;
}

void TCurrentUser::ChangeFaceFileByThread(TChangeFaceFileThread *AThread)
{
    TRequestResult result;
    result.Name = AThread->Request().Name();
    result.Outcome = TRequestOutcome::Lost;
    result.Reason = RequestTexts::ConnectionEnded();
    // The request is settled whatever happens on the way.
    const auto settle =
        qScopeGuard([&] { TRequest::Resolve(AThread->Request().State(), result); });
    CurrentUserLog.Guard("ChangeFaceFileByThread", [&] {
        result = UploadUserFile(AThread, true);
        if (!result.Done())
            return;
        RebuildFaceImageOfCopies();
        // The login window shows the remembered account with the new face from the next
        // start on, not with the one it had when it signed in.
        UIDispatcher::RunOnUIThread([this] {
            TLocalUserManager *accounts = FClient ? FClient->LocalUserManager() : nullptr;
            if (TLocalUser *account = accounts ? accounts->FindLocalUser(FUserId) : nullptr) {
                account->SetFaceFile(FaceFile());
                (void)accounts->SaveLocalUsers(); // logged; the face comes with each sign-in
            }
        });
        Notices::OnOtherUserFaceChanged.Fire(FUserId);
    });
}

void TCurrentUser::ChangePhotoFileByThread(TChangePhotoFileThread *AThread)
{
    TRequestResult result;
    result.Name = AThread->Request().Name();
    result.Outcome = TRequestOutcome::Lost;
    result.Reason = RequestTexts::ConnectionEnded();
    const auto settle =
        qScopeGuard([&] { TRequest::Resolve(AThread->Request().State(), result); });
    CurrentUserLog.Guard("ChangePhotoFileByThread", [&] {
        result = UploadUserFile(AThread, false);
        if (!result.Done())
            return;
        Notices::OnOtherUserPhotoChanged.Fire(FUserId);
    });
}

void TCurrentUser::RebuildFaceImageOfCopies()
{
    RebuildFaceImageOfUserCopies(FClient, FUserId, CurrentUserLog, "ChangeFaceFileByThread");
}

// ---- SMS allowance --------------------------------------------------------------------------

bool TCurrentUser::CheckSMSLimit()
{
    int refusal = 0;
    return CurrentUserLog.Guard("CheckSMSLimit", false, [&] {
        if (FSMSTotal < 0) {
            refusal = 1;
        } else if (FSMSTotalSended >= FSMSTotal) {
            refusal = 2;
        } else if (FSMSDayLimit <= 0) {
            ++FSMSTotalSended;
            return true;
        } else {
            // The day is counted on the server's clock, which the server's counters follow.
            const TDateTime now =
                FClient && FClient->ServerInfo() ? FClient->ServerInfo()->ServerTime() : Now();
            if (now - FSMSDayStart >= 1.0) {
                FSMSDayStart = now;
                FSMSDaySended = 0;
            }
            if (FSMSDaySended + 1 <= FSMSDayLimit) {
                ++FSMSDaySended;
                ++FSMSTotalSended;
                return true;
            }
            refusal = 3;
        }
        Notices::OnSMSError.Fire(refusal);
        return false;
    });
}
