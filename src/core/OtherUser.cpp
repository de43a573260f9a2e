/*
 * Keeps another user's profile between sessions in one cache file per user, builds the texts that
 * show the user's name, and turns the face file into a picture that can be drawn and animated. A
 * load checks the whole file before it fills any field, and a save writes the fields back under
 * the same node names. Face and photo names are resolved to local paths, which decide whether a
 * download is needed. RebuildFaceImage decodes the face and its GIF frames; the frame methods and
 * CreateFaceIcon then work on that result. One process-wide lock covers the cache files and the
 * decoded pictures.
 */
#include "core/OtherUser.h"

#include "core/BitDocument.h"
#include "core/Exception.h"
#include "core/ExceptionLogger.h"
#include "core/GlobalClient.h"
#include "core/MD5.h"
#include "core/ResourceProvider.h"
#include "core/SafePath.h"
#include "platform/TickCount.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QPainter>
#include <QSaveFile>

#include <cmath>

#include <sys/stat.h>

namespace {

const TLogScope OtherUserLog{"Client.Common", "TOtherUser"};

// A cache file is a few kilobytes; a larger one is not ours.
constexpr qint64 MaxCacheFileSize = 1024 * 1024;
// Faces are small pictures; a file that claims more is refused before it is decoded.
constexpr int MaxFaceSide = 2048;
// Whichever limit is met first ends the reading of frames: at 256 x 256 pixels both are met at 256
// frames, at 512 x 512 the pixel limit stops after 64.
constexpr int MaxFaceFrames = 256;
constexpr qint64 MaxFacePixels = 16 * 1024 * 1024;
// GIF frame delays count in hundredths of a second; shorter delays than this are raised.
constexpr quint32 MinGifDelay = 10;

// The number comes from a file, so a value outside the enumeration becomes usNone instead of an
// invalid TUserSex.
TUserSex SexFromNumber(qint32 value)
{
    return value >= usNone && value <= usSecret ? TUserSex(value) : usNone;
}

// Pictures without an alpha channel are drawn from a 32-bit ARGB copy.
QImage WithAlpha(const QImage &image)
{
    return image.hasAlphaChannel() ? image : image.convertToFormat(QImage::Format_ARGB32);
}

} // namespace

// One lock for all users, not one per object. It is recursive, so a thread that already holds it
// may call the methods here that take it again. As a local static it is created at the first call,
// whatever the order in which other statics are set up.
std::recursive_mutex &UserCacheLock()
{
    static std::recursive_mutex lock;
    return lock;
}

TOtherUser::TOtherUser() = default;

// ClearFaceImage takes no lock of its own, so it is taken here first.
TOtherUser::~TOtherUser()
{
    std::lock_guard guard(UserCacheLock());
    ClearFaceImage();
}

// The name is the MD5 of the decimal id as 32 lower-case hex digits plus ".cache", so id 10003
// hashes the text "10003". Loading and saving both come here; a change of the rule orphans every
// file already written.
QString TOtherUser::CacheFileName(qint32 AUserId)
{
    return QDir(TGlobalClient::GetAppPath_Temp_Users())
        .filePath(MD5StringHex(QString::number(AUserId), true) + QStringLiteral(".cache"));
}

// ---- Cache --------------------------------------------------------------------------------

namespace {

// A text of the cache file and the field it goes into.
struct CacheText {
    // Each constructor sets one of the two field pointers and leaves the other null; Set relies on
    // that to pick its target.
    CacheText(const char16_t *ANode, QString *AField) : node(ANode), field(AField) {}
    CacheText(const char16_t *ANode, TSparseText *AField) : node(ANode), sparse(AField) {}
    void Set(const QString &AText) const
    {
        if (field)
            *field = AText;
        else
            *sparse = AText;
    }

    const char16_t *node;
    QString *field = nullptr;
    TSparseText *sparse = nullptr;
};

} // namespace

// Fills the fields of this object from the file of AUserId. A missing file is no error and changes
// nothing. The stored id serves only as a check: FUserId is not assigned here, and neither are the
// user name and user type.
void TOtherUser::LoadFromCache(qint32 AUserId)
{
    OtherUserLog.Guard("LoadFromCache", [&] {
        std::lock_guard guard(UserCacheLock());
        const QString fileName = CacheFileName(AUserId);
        QFile file(fileName);
        if (!file.exists())
            return;
        if (!file.open(QIODevice::ReadOnly))
            throw Exception(QStringLiteral("Cannot open the user cache: ") + file.errorString());
        // Checked before readAll, so an oversized file is never pulled into memory; exactly
        // 1048576 bytes still passes.
        if (file.size() > MaxCacheFileSize)
            throw Exception(QStringLiteral("A user cache file that is too large"));
        // The whole file must read as one document of this very user before anything of it
        // is taken: a truncated or foreign file changes nothing.
        TBitDocument doc;
        doc.LoadFromBytes(file.readAll());
        // SaveToCache leaves the root without a name and always writes "userid", so a named root,
        // a missing id, an id node without a numeric width or a different id all mean that the
        // file is not this user's cache.
        const TBitNode *id = doc.FindNode(u"userid");
        if (!doc.Name().isEmpty() || !id || BitNodeWidth(id->NodeType()) == 0
            || id->ReadInt32() != AUserId)
            throw Exception(QStringLiteral("A user cache file of another user or kind"));

        // Gives null for a node that is absent or has no width, and the callers then leave the
        // field as it was.
        auto number = [&doc](QStringView name) -> const TBitNode * {
            const TBitNode *node = doc.FindNode(name);
            return node && BitNodeWidth(node->NodeType()) > 0 ? node : nullptr;
        };
        const CacheText texts[] = {
            {u"nickname", &FNickName},
            {u"signature", &FSignature},
            {u"actualname", &FActualName},
            {u"address", &FAddress},
            {u"telephone", &FTelephone},
            {u"telephone_short", &FTelephone_Short},
            {u"telephone2", &FTelephone2},
            {u"telephone2_short", &FTelephone2_Short},
            {u"mobile", &FMobile},
            {u"mobile_short", &FMobile_Short},
            {u"mobile2", &FMobile2},
            {u"mobile2_short", &FMobile2_Short},
            {u"fax", &FFax},
            {u"qq", &FQQ},
            {u"weixin", &FWeixin},
            {u"weibo", &FWeibo},
            {u"email", &FEmail},
            {u"roomname", &FRoomName},
            {u"roomnumber", &FRoomNumber},
            {u"idnumber", &FIdNumber},
            {u"carnumber", &FCarNumber},
            {u"homepage", &FHomepage},
            {u"departname", &FDepartName},
            {u"jobtitle", &FJobTitle},
            {u"jobnumber", &FJobNumber},
            {u"introduction", &FIntroduction},
            {u"facefile", &FFaceFile},
            {u"photofile", &FPhotoFile},
        };
        // A text that is absent or stored as another type keeps the field's present value; a
        // stored empty string does overwrite it.
        for (const CacheText &text : texts) {
            const TBitNode *node = doc.FindNode(text.node);
            if (node && node->NodeType() == bntString)
                text.Set(node->ReadString());
        }
        if (const TBitNode *node = number(u"sex"))
            FSex = SexFromNumber(node->ReadInt16());
        const std::pair<const char16_t *, qint32 *> shorts[] = {
            {u"age", &FAge},
            {u"birth_year", &FBirth_Year},
            {u"birth_month", &FBirth_Month},
            {u"birth_day", &FBirth_Day},
            {u"country", &FCountry},
            {u"province", &FProvince},
            {u"city", &FCity},
            {u"area", &FArea},
        };
        for (const auto &[name, field] : shorts) {
            if (const TBitNode *node = number(name))
                *field = node->ReadInt16();
        }
        if (const TBitNode *node = number(u"departid"))
            FDepartId = node->ReadInt32();
        if (const TBitNode *node = number(u"loginstatus")) {
            // The status is read as unsigned, so only the upper bound needs a check; anything
            // above lsPush counts as offline.
            const quint8 status = node->ReadUInt8();
            FLoginStatus = status <= lsPush ? TLoginStatus(status) : lsOffline;
        }
        if (const TBitNode *node = number(u"clienttype"))
            FClientType = node->ReadUInt8();
        // NaN and infinity are refused because a NaN compares false with every time, which would
        // upset any later comparison of modify times.
        if (const TBitNode *node = doc.FindNode(u"modifytime");
            node && node->NodeType() == bntFloat64 && std::isfinite(node->ReadFloat64()))
            FModifyTime = node->ReadFloat64();
    });
}

// Writes the profile as one document. The node names must match those LoadFromCache looks up,
// since a name it does not find is passed over without an error.
void TOtherUser::SaveToCache()
{
    OtherUserLog.Guard("SaveToCache", [&] {
        // Without a positive id there is no user to name the file after.
        if (FUserId <= 0)
            return;
        TBitDocument doc;
        TBitNode *root = doc.Root();
        auto text = [root](const char *name, const QString &value) {
            TBitDocument::CreateNode<TBitNode_String>(root, QLatin1String(name))->SetValue(value);
        };
        // Only 16 bits are kept, in line with the ReadInt16 calls of the load, so these fields
        // must stay within -32768 to 32767.
        auto int16 = [root](const char *name, qint32 value) {
            TBitDocument::CreateNode<TBitNode_Int16>(root, QLatin1String(name))
                ->SetValue(qint16(value));
        };
        TBitDocument::CreateNode<TBitNode_Int32>(root, QStringLiteral("userid"))
            ->SetValue(FUserId);
        text("username", FUserName);
        int16("usertype", FUserType);
        text("nickname", FNickName);
        text("signature", FSignature);
        text("actualname", FActualName);
        int16("sex", FSex);
        int16("age", FAge);
        int16("birth_year", FBirth_Year);
        int16("birth_month", FBirth_Month);
        int16("birth_day", FBirth_Day);
        int16("country", FCountry);
        int16("province", FProvince);
        int16("city", FCity);
        int16("area", FArea);
        text("address", FAddress);
        text("telephone", FTelephone);
        text("telephone_short", FTelephone_Short);
        text("telephone2", FTelephone2);
        text("telephone2_short", FTelephone2_Short);
        text("mobile", FMobile);
        text("mobile_short", FMobile_Short);
        text("mobile2", FMobile2);
        text("mobile2_short", FMobile2_Short);
        text("fax", FFax);
        text("qq", FQQ);
        text("weixin", FWeixin);
        text("weibo", FWeibo);
        text("email", FEmail);
        text("roomname", FRoomName);
        text("roomnumber", FRoomNumber);
        text("idnumber", FIdNumber);
        text("carnumber", FCarNumber);
        text("homepage", FHomepage);
        TBitDocument::CreateNode<TBitNode_Int32>(root, QStringLiteral("departid"))
            ->SetValue(FDepartId);
        text("departname", FDepartName);
        text("jobtitle", FJobTitle);
        text("jobnumber", FJobNumber);
        text("introduction", FIntroduction);
        text("facefile", FFaceFile);
        text("photofile", FPhotoFile);
        int16("loginstatus", FLoginStatus);
        TBitDocument::CreateNode<TBitNode_Float64>(root, QStringLiteral("modifytime"))
            ->SetValue(FModifyTime);
        const QByteArray bytes = doc.SaveToBytes();

        // LoadFromCache holds the same lock while it reads, so a load in this process cannot meet
        // this write halfway.
        std::lock_guard guard(UserCacheLock());
        // A cache that could not be written costs only a fetch at the next sign-in.
        if (const TFileWrite written = WritePrivateFile(CacheFileName(FUserId), bytes); !written)
            throw Exception(written.LogText());
    });
}

// ---- Names ----------------------------------------------------------------------------------

QString TOtherUser::GetShowName(bool AShowUserId)
{
    // Despite the parameter's name, the brackets hold FUserName and not the numeric FUserId:
    // nickname "nick" and user name "u1" give "nick(u1)".
    return AShowUserId ? FNickName + u'(' + FUserName + u')' : FNickName;
}

QString TOtherUser::GetShowTrueName(bool AShowUserId)
{
    return AShowUserId ? FActualName + u'(' + FUserName + u')' : FActualName;
}

QString TOtherUser::GetShowLongDepartName(bool AShowUserId)
{
    // The department lookup is made only for the long form. That form has two lines, "name(user)"
    // and the department path; without a GlobalClient the second line is empty but the line break
    // stays.
    if (!AShowUserId)
        return FActualName;
    QString longName;
    OtherUserLog.Guard("GetShowLongDepartName", [&] {
        if (GlobalClient)
            longName = GlobalClient->GetLongDepartName(FUserName);
    });
    return FActualName + u'(' + FUserName + QStringLiteral(")\r\n") + longName;
}

// Same shape as GetShowLongDepartName, with the second line taken from GetLongContractName.
QString TOtherUser::GetShowLongContractName(bool AShowUserId)
{
    if (!AShowUserId)
        return FActualName;
    QString longName;
    OtherUserLog.Guard("GetShowLongContractName", [&] {
        if (GlobalClient)
            longName = GlobalClient->GetLongContractName(FUserName);
    });
    return FActualName + u'(' + FUserName + QStringLiteral(")\r\n") + longName;
}

// ---- Face and photo files -------------------------------------------------------------------

QString TOtherUser::GetLocalFaceFile() const
{
    // The client's own pictures (the my-devices entry) are full paths inside the program's
    // Images folder; every other name comes from the server and stays inside Temp/Faces.
    if (QDir::isAbsolutePath(FFaceFile)) {
        // ResolveSafePath takes a folder and a name below it, so the full path is first made
        // relative: "/app/Images/dev/pc.png" under "/app/Images" becomes "dev/pc.png".
        const QString images = TGlobalClient::GetAppPath_Images();
        return ResolveSafePath(images, QDir(images).relativeFilePath(FFaceFile));
    }
    return ResolveSafePath(TGlobalClient::GetAppPath_Temp_Faces(), FFaceFile);
}

QString TOtherUser::GetLocalPhotoFile() const
{
    return ResolveSafePath(TGlobalClient::GetAppPath_Temp_Photos(), FPhotoFile);
}

// An empty path means there is no usable file name, which does not count as a loss; otherwise
// TryDownloadFaceFile would ask for a file that has no place to go.
bool TOtherUser::FaceFileLoss() const
{
    const QString path = GetLocalFaceFile();
    return !path.isEmpty() && !QFileInfo::exists(path);
}

bool TOtherUser::PhotoFileLoss() const
{
    const QString path = GetLocalPhotoFile();
    return !path.isEmpty() && !QFileInfo::exists(path);
}

// True means that a download was called for, not that the file has arrived; it is also returned
// when there is no GlobalClient to ask. AForce skips the check, so a file that is already present
// is requested again.
bool TOtherUser::TryDownloadFaceFile(bool AForce)
{
    if (!AForce && !FaceFileLoss())
        return false;
    if (GlobalClient)
        GlobalClient->DownloadFaceFile(FUserId, FFaceFile);
    return true;
}

bool TOtherUser::TryDownloadPhotoFile(bool AForce)
{
    if (!AForce && !PhotoFileLoss())
        return false;
    if (GlobalClient)
        GlobalClient->DownloadPhotoFile(FUserId, FPhotoFile);
    return true;
}

// ---- Face image -----------------------------------------------------------------------------

void TOtherUser::ClearFaceImage()
{
    // Takes no lock: the caller must hold UserCacheLock. The frames, their delays, the count and
    // the index are reset together because NextFaceImageFrameAt indexes the lists without a bounds
    // check of its own.
    FFaceIamgeGetted = false;
    FSourceFaceImage = QImage();
    FFaceImageIsGif = false;
    FGifFrames.clear();
    FGifFrameTimeArr.clear();
    FGifFrameCount = 0;
    FGifFrameIndex = 0;
    FGifPlayWaitTime = 0;
    FGifLastTickCount = 0;
}

// Clears the old picture first, so a missing, oversized or unreadable file leaves no image at all
// rather than the previous face. The fields are filled only after decoding has succeeded.
void TOtherUser::RebuildFaceImage()
{
    OtherUserLog.Guard("RebuildFaceImage", [&] {
        std::lock_guard guard(UserCacheLock());
        ClearFaceImage();
        const QString path = GetLocalFaceFile();
        if (path.isEmpty() || !QFileInfo(path).isFile())
            return;
        QImageReader reader(path);
        // The decoder is chosen by the file's bytes and not by its suffix, so a picture saved
        // under the wrong suffix still loads.
        reader.setDecideFormatFromContent(true);
        // The size is asked for before read() decodes anything: a side of 2048 passes, 2049 is
        // refused.
        const QSize size = reader.size();
        if (size.isValid() && (size.width() > MaxFaceSide || size.height() > MaxFaceSide))
            throw Exception(QStringLiteral("A face image larger than a face can be"));
        const QByteArray format = reader.format();
        QImage first = reader.read();
        if (first.isNull())
            throw Exception(QStringLiteral("A face file that is no image: ")
                            + reader.errorString());
        // Animation needs both the suffix and the content to be GIF; GIF data under another suffix
        // is shown as a still of its first frame.
        const bool gif =
            QFileInfo(path).suffix().compare(u"gif", Qt::CaseInsensitive) == 0 && format == "gif";
        if (gif) {
            // Qt reports each frame's delay in milliseconds; the file stores hundredths.
            QList<QImage> frames{WithAlpha(first)};
            // 250 ms becomes 25; 50 ms becomes 5 and is raised to 10, which is 100 ms. A negative
            // delay counts as 0 and is raised as well.
            std::vector<quint32> delays{std::max<quint32>(
                quint32(std::max(reader.nextImageDelay(), 0)) / 10, MinGifDelay)};
            qint64 pixels = qint64(first.width()) * first.height();
            // The pixel total is tested before the next frame is read, so the last frame may carry
            // it past the limit. Frames of 2048 x 2048 stop after four.
            while (reader.canRead() && frames.size() < MaxFaceFrames && pixels < MaxFacePixels) {
                const QImage frame = reader.read();
                // A damaged frame ends the animation there; the frames read so far are kept and
                // played.
                if (frame.isNull())
                    break;
                frames.append(WithAlpha(frame));
                delays.push_back(std::max<quint32>(
                    quint32(std::max(reader.nextImageDelay(), 0)) / 10, MinGifDelay));
                pixels += qint64(frame.width()) * frame.height();
            }
            FGifFrames = frames;
            FGifFrameTimeArr = delays;
            FGifFrameCount = qint32(frames.size());
            FGifFrameIndex = 0;
            FFaceImageIsGif = true;
            FSourceFaceImage = frames.first();
            // Playing time starts now, so the time spent before or during decoding does not count
            // towards the first frame.
            FGifLastTickCount = GetTickCount();
        } else {
            FSourceFaceImage = WithAlpha(first);
        }
        // Set last, so the flag stays false whenever the method leaves early or throws.
        FFaceIamgeGetted = true;
    });
}

bool TOtherUser::NextFaceImageFrame()
{
    return NextFaceImageFrameAt(GetTickCount());
}

// Meant to be called repeatedly; it returns true when the current frame was replaced and the
// picture needs redrawing. The tick is a parameter, so the timing rule does not depend on the real
// clock.
bool TOtherUser::NextFaceImageFrameAt(quint32 ANowTick)
{
    std::lock_guard guard(UserCacheLock());
    if (FSourceFaceImage.isNull() || !FFaceImageIsGif || FGifFrameCount <= 0)
        return false;
    // The unsigned subtraction stays right when the tick counter wraps: from 4294967290 to 10 it
    // gives 16 ms.
    FGifPlayWaitTime += qint32(ANowTick - FGifLastTickCount);
    FGifLastTickCount = ANowTick;
    // A delay counts in hundredths of a second.
    if (FGifPlayWaitTime < qint64(FGifFrameTimeArr[size_t(FGifFrameIndex)]) * 10)
        return false;
    // Time beyond the delay is dropped and one call moves at most one frame: with a 100 ms delay
    // and a call every 60 ms, the frame changes at 120 ms and the next wait starts from 0. A long
    // pause therefore never skips frames.
    FGifPlayWaitTime = 0;
    // Three frames run 0, 1, 2, 0; a GIF with a single frame stays at 0 but still reports a
    // change.
    FGifFrameIndex = (FGifFrameIndex + 1) % FGifFrameCount;
    FSourceFaceImage = FGifFrames.at(FGifFrameIndex);
    return true;
}

// Goes back to the first frame without touching the waiting time or the last tick, so time already
// waited counts towards that frame's delay.
void TOtherUser::ResetFaceImageFrame()
{
    std::lock_guard guard(UserCacheLock());
    if (FFaceImageIsGif && FGifFrameIndex != 0 && !FGifFrames.isEmpty()) {
        FGifFrameIndex = 0;
        FSourceFaceImage = FGifFrames.first();
    }
}

// Does not load the face file itself: until RebuildFaceImage has succeeded, the icon shows the
// default picture. For a GIF it shows the current frame.
QImage TOtherUser::CreateFaceIcon()
{
    return OtherUserLog.Guard("CreateFaceIcon", QImage(), [&] {
        std::lock_guard guard(UserCacheLock());
        QImage source = FSourceFaceImage;
        if (source.isNull()) {
            // Hidden users get the same gray picture as offline ones, so the default icon does not
            // give them away.
            const bool gray = FLoginStatus == lsOffline || FLoginStatus == lsHide;
            source = DefaultFaceImage(FSex, TFaceSize::Small, gray);
        }
        // The default picture may be null too; the caller then gets a null image and not an empty
        // 16 x 16 one.
        if (source.isNull())
            return QImage();
        QImage icon(16, 16, QImage::Format_ARGB32);
        icon.fill(Qt::transparent);
        QPainter painter(&icon);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // The whole source is fitted into the square, so a picture that is not square is
        // stretched, not cropped.
        painter.drawImage(QRect(0, 0, 16, 16), source);
        // Painting has to end before the image is handed out, since the painter still refers to
        // it.
        painter.end();
        return icon;
    });
}
