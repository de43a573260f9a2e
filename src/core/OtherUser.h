// Another user as the client holds it: a contact, a department user, a group member or a
// room member. It keeps the profile the server sent, the face image prepared for drawing
// (with the frames of an animated face), and one cache file per user.
#pragma once

#include "core/Common.h"

#include <QImage>
#include <QList>
#include <QString>

#include <mutex>
#include <vector>

// Guards every user cache file and every change and reading of a user's face image, on
// whichever thread they happen.
std::recursive_mutex &UserCacheLock();

class TOtherUser;

// A user id in decimal or a user name, read once for walks over many users: it matches a
// user whose id written in decimal, or whose user name, equals the text.
class TUserIdOrName {
public:
    explicit TUserIdOrName(const QString &AText) : FText(AText)
    {
        bool isNumber = false;
        FId = AText.toInt(&isNumber);
        // "010" or "+10" is no id in decimal; only the exact form is.
        FIsId = isNumber && QString::number(FId) == AText;
    }
    inline bool Matches(const TOtherUser &AUser) const;

private:
    QString FText;
    qint32 FId = 0;
    bool FIsId = false;
};

class TBitDocument;

class TOtherUser {
    template <typename User>
    friend void ReadProfileNodes(const TBitDocument &ADoc, User &AUser, bool AFull);

public:
    TOtherUser();
    virtual ~TOtherUser();
    TOtherUser(const TOtherUser &) = delete;
    TOtherUser &operator=(const TOtherUser &) = delete;

    virtual void LoadFromCache(qint32 AUserId);
    virtual void SaveToCache();
    virtual QString GetShowName(bool AShowUserId);
    virtual QString GetShowTrueName(bool AShowUserId);
    virtual QString GetShowLongDepartName(bool AShowUserId);
    virtual QString GetShowLongContractName(bool AShowUserId);

    // True when the text is the user's id in decimal or the user's name.
    bool MatchesIdOrName(const QString &AUserIdOrName) const
    {
        return QString::number(FUserId) == AUserIdOrName || FUserName == AUserIdOrName;
    }

    // The local copies of the face and the photo; empty when the server's name is empty or
    // is no plain file name that stays inside its folder.
    QString GetLocalFaceFile() const;
    QString GetLocalPhotoFile() const;
    bool FaceFileLoss() const;
    bool PhotoFileLoss() const;
    // Whether a download of the face (photo) is wanted: at once with AForce, otherwise only
    // when the user has one and its local copy is missing.
    bool TryDownloadFaceFile(bool AForce);
    bool TryDownloadPhotoFile(bool AForce);

    // Prepares the face image from the local face file.
    void RebuildFaceImage();
    // Advances an animated face by the time passed; true when the shown frame changed.
    bool NextFaceImageFrame();
    // The same as if the tick counter read ANowTick.
    bool NextFaceImageFrameAt(quint32 ANowTick);
    void ResetFaceImageFrame();
    // A 16 x 16 image of the face, or of the default face of the user's sex (grey when the
    // user is offline or hidden); a null image when there is neither.
    QImage CreateFaceIcon();

    // The cache file of a user: MD5 of the decimal id, lower-case, with ".cache", in the
    // application's Temp/Users folder.
    static QString CacheFileName(qint32 AUserId);

    TOtherUserType OtherUserType() const { return FOtherUserType; }
    void SetOtherUserType(TOtherUserType v) { FOtherUserType = v; }
    qint32 UserId() const { return FUserId; }
    void SetUserId(qint32 v) { FUserId = v; }
    const QString &UserName() const { return FUserName; }
    void SetUserName(const QString &v) { FUserName = v; }
    qint16 UserType() const { return FUserType; }
    void SetUserType(qint16 v) { FUserType = v; }
    TDateTime lastTime() const { return FlastTime; }
    void SetlastTime(TDateTime v) { FlastTime = v; }
    const QString &NickName() const { return FNickName; }
    void SetNickName(const QString &v) { FNickName = v; }
    const QString &Signature() const { return FSignature; }
    void SetSignature(const QString &v) { FSignature = v; }
    const QString &ActualName() const { return FActualName; }
    void SetActualName(const QString &v) { FActualName = v; }
    TUserSex Sex() const { return FSex; }
    void SetSex(TUserSex v) { FSex = v; }
    qint32 Age() const { return FAge; }
    void SetAge(qint32 v) { FAge = v; }
    qint32 Birth_Year() const { return FBirth_Year; }
    void SetBirth_Year(qint32 v) { FBirth_Year = v; }
    qint32 Birth_Month() const { return FBirth_Month; }
    void SetBirth_Month(qint32 v) { FBirth_Month = v; }
    qint32 Birth_Day() const { return FBirth_Day; }
    void SetBirth_Day(qint32 v) { FBirth_Day = v; }
    qint32 Country() const { return FCountry; }
    void SetCountry(qint32 v) { FCountry = v; }
    qint32 Province() const { return FProvince; }
    void SetProvince(qint32 v) { FProvince = v; }
    qint32 City() const { return FCity; }
    void SetCity(qint32 v) { FCity = v; }
    qint32 Area() const { return FArea; }
    void SetArea(qint32 v) { FArea = v; }
    const QString &Address() const { return FAddress; }
    void SetAddress(const QString &v) { FAddress = v; }
    const QString &Telephone() const { return FTelephone; }
    void SetTelephone(const QString &v) { FTelephone = v; }
    const QString &Telephone_Short() const { return FTelephone_Short; }
    void SetTelephone_Short(const QString &v) { FTelephone_Short = v; }
    const QString &Telephone2() const { return FTelephone2; }
    void SetTelephone2(const QString &v) { FTelephone2 = v; }
    const QString &Telephone2_Short() const { return FTelephone2_Short; }
    void SetTelephone2_Short(const QString &v) { FTelephone2_Short = v; }
    const QString &Mobile() const { return FMobile; }
    void SetMobile(const QString &v) { FMobile = v; }
    const QString &Mobile_Short() const { return FMobile_Short; }
    void SetMobile_Short(const QString &v) { FMobile_Short = v; }
    const QString &Mobile2() const { return FMobile2; }
    void SetMobile2(const QString &v) { FMobile2 = v; }
    const QString &Mobile2_Short() const { return FMobile2_Short; }
    void SetMobile2_Short(const QString &v) { FMobile2_Short = v; }
    const QString &Fax() const { return FFax; }
    void SetFax(const QString &v) { FFax = v; }
    const QString &QQ() const { return FQQ; }
    void SetQQ(const QString &v) { FQQ = v; }
    const QString &Weixin() const { return FWeixin; }
    void SetWeixin(const QString &v) { FWeixin = v; }
    const QString &Weibo() const { return FWeibo; }
    void SetWeibo(const QString &v) { FWeibo = v; }
    const QString &Email() const { return FEmail; }
    void SetEmail(const QString &v) { FEmail = v; }
    const QString &RoomName() const { return FRoomName; }
    void SetRoomName(const QString &v) { FRoomName = v; }
    const QString &RoomNumber() const { return FRoomNumber; }
    void SetRoomNumber(const QString &v) { FRoomNumber = v; }
    const QString &IdNumber() const { return FIdNumber; }
    void SetIdNumber(const QString &v) { FIdNumber = v; }
    const QString &CarNumber() const { return FCarNumber; }
    void SetCarNumber(const QString &v) { FCarNumber = v; }
    const QString &Homepage() const { return FHomepage; }
    void SetHomepage(const QString &v) { FHomepage = v; }
    qint32 DepartId() const { return FDepartId; }
    void SetDepartId(qint32 v) { FDepartId = v; }
    const QString &DepartName() const { return FDepartName; }
    void SetDepartName(const QString &v) { FDepartName = v; }
    const QString &JobTitle() const { return FJobTitle; }
    void SetJobTitle(const QString &v) { FJobTitle = v; }
    const QString &JobNumber() const { return FJobNumber; }
    void SetJobNumber(const QString &v) { FJobNumber = v; }
    const QString &Introduction() const { return FIntroduction; }
    void SetIntroduction(const QString &v) { FIntroduction = v; }
    const QString &FaceFile() const { return FFaceFile; }
    void SetFaceFile(const QString &v) { FFaceFile = v; }
    const QString &PhotoFile() const { return FPhotoFile; }
    void SetPhotoFile(const QString &v) { FPhotoFile = v; }
    TLoginStatus LoginStatus() const { return FLoginStatus; }
    void SetLoginStatus(TLoginStatus v) { FLoginStatus = v; }
    quint8 ClientType() const { return FClientType; }
    void SetClientType(quint8 v) { FClientType = v; }
    qint32 UserPosition() const { return FUserPosition; }
    void SetUserPosition(qint32 v) { FUserPosition = v; }
    bool NoReadMessage() const { return FNoReadMessage; }
    void SetNoReadMessage(bool v) { FNoReadMessage = v; }
    TDateTime ModifyTime() const { return FModifyTime; }
    void SetModifyTime(TDateTime v) { FModifyTime = v; }
    bool FaceFileFirstDownload() const { return FFaceFileFirstDownload; }
    void SetFaceFileFirstDownload(bool v) { FFaceFileFirstDownload = v; }
    bool PhotoFileFirstDownload() const { return FPhotoFileFirstDownload; }
    void SetPhotoFileFirstDownload(bool v) { FPhotoFileFirstDownload = v; }

    // The face image and its animation state; read them under UserCacheLock.
    bool FaceIamgeGetted() const { return FFaceIamgeGetted; }
    QImage SourceFaceImage() const { return FSourceFaceImage; }
    bool FaceImageIsGif() const { return FFaceImageIsGif; }
    // Frame delays in hundredths of a second, each at least 10.
    const std::vector<quint32> &GifFrameTimeArr() const { return FGifFrameTimeArr; }
    qint32 GifFrameCount() const { return FGifFrameCount; }
    qint32 GifFrameIndex() const { return FGifFrameIndex; }

protected:
    TOtherUserType FOtherUserType = outContact;
    qint32 FUserId = 0;
    QString FUserName;
    qint16 FUserType = 0;
    TDateTime FlastTime = 0;
    QString FNickName;
    QString FSignature;
    QString FActualName;
    TUserSex FSex = usNone;
    qint32 FAge = 0;
    qint32 FBirth_Year = 0;
    qint32 FBirth_Month = 0;
    qint32 FBirth_Day = 0;
    qint32 FCountry = 0;
    qint32 FProvince = 0;
    qint32 FCity = 0;
    qint32 FArea = 0;
    QString FAddress;
    QString FTelephone;
    QString FTelephone_Short;
    QString FTelephone2;
    QString FTelephone2_Short;
    QString FMobile;
    QString FMobile_Short;
    QString FMobile2;
    QString FMobile2_Short;
    QString FFax;
    QString FQQ;
    QString FWeixin;
    QString FWeibo;
    QString FEmail;
    QString FRoomName;
    QString FRoomNumber;
    QString FIdNumber;
    QString FCarNumber;
    QString FHomepage;
    qint32 FDepartId = 0;
    QString FDepartName;
    QString FJobTitle;
    QString FJobNumber;
    QString FIntroduction;
    QString FFaceFile;
    QString FPhotoFile;
    TLoginStatus FLoginStatus = lsOffline;
    quint8 FClientType = 0;
    qint32 FUserPosition = 0;
    bool FNoReadMessage = false;
    TDateTime FModifyTime = 0;
    bool FFaceFileFirstDownload = false;
    bool FPhotoFileFirstDownload = false;

    bool FFaceIamgeGetted = false;
    QImage FSourceFaceImage;
    bool FFaceImageIsGif = false;
    QList<QImage> FGifFrames;
    std::vector<quint32> FGifFrameTimeArr;
    qint32 FGifFrameCount = 0;
    qint32 FGifFrameIndex = 0;
    qint32 FGifPlayWaitTime = 0;
    quint32 FGifLastTickCount = 0;

private:
    void ClearFaceImage();
};

bool TUserIdOrName::Matches(const TOtherUser &AUser) const
{
    return (FIsId && AUser.UserId() == FId) || AUser.UserName() == FText;
}
