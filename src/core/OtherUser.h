// Another user as the client holds it: a contact, a department user, a group member or a
// room member. It keeps the profile the server sent, the face image prepared for drawing
// (with the frames of an animated face), and one cache file per user.
#pragma once

#include "core/Common.h"
#include "core/UserProfile.h"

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

class TOtherUser : public TUserProfile {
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
    void SetNickName(const QString &v) { FNickName = v; }
    void SetSignature(const QString &v) { FSignature = v; }
    void SetActualName(const QString &v) { FActualName = v; }
    void SetSex(TUserSex v) { FSex = v; }
    void SetAge(qint32 v) { FAge = v; }
    void SetBirth_Year(qint32 v) { FBirth_Year = v; }
    void SetBirth_Month(qint32 v) { FBirth_Month = v; }
    void SetBirth_Day(qint32 v) { FBirth_Day = v; }
    void SetCountry(qint32 v) { FCountry = v; }
    void SetProvince(qint32 v) { FProvince = v; }
    void SetCity(qint32 v) { FCity = v; }
    void SetArea(qint32 v) { FArea = v; }
    void SetAddress(const QString &v) { FAddress = v; }
    void SetTelephone(const QString &v) { FTelephone = v; }
    void SetTelephone_Short(const QString &v) { FTelephone_Short = v; }
    void SetTelephone2(const QString &v) { FTelephone2 = v; }
    void SetTelephone2_Short(const QString &v) { FTelephone2_Short = v; }
    void SetMobile(const QString &v) { FMobile = v; }
    void SetMobile_Short(const QString &v) { FMobile_Short = v; }
    void SetMobile2(const QString &v) { FMobile2 = v; }
    void SetMobile2_Short(const QString &v) { FMobile2_Short = v; }
    void SetFax(const QString &v) { FFax = v; }
    void SetQQ(const QString &v) { FQQ = v; }
    void SetWeixin(const QString &v) { FWeixin = v; }
    void SetWeibo(const QString &v) { FWeibo = v; }
    void SetEmail(const QString &v) { FEmail = v; }
    void SetRoomName(const QString &v) { FRoomName = v; }
    void SetRoomNumber(const QString &v) { FRoomNumber = v; }
    void SetIdNumber(const QString &v) { FIdNumber = v; }
    void SetCarNumber(const QString &v) { FCarNumber = v; }
    void SetHomepage(const QString &v) { FHomepage = v; }
    void SetDepartId(qint32 v) { FDepartId = v; }
    void SetDepartName(const QString &v) { FDepartName = v; }
    void SetJobTitle(const QString &v) { FJobTitle = v; }
    void SetJobNumber(const QString &v) { FJobNumber = v; }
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
