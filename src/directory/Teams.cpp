#include "directory/Groups.h"
#include "directory/Rooms.h"
#include "directory/ShareFiles.h"
#include "directory/TeamsImpl.h"

#include <QCoreApplication>

QString TTeamKind::Of(const char *pattern) const
{
    return QString::fromLatin1(pattern)
        .replace(QStringLiteral("%1"), Word)
        .replace(QStringLiteral("%2"), Area);
}

QString TeamCheckText(const TTeamKind &AKind, TTeamCheck ACheck)
{
    const bool room = &AKind == &TTeamKind::Room();
    const auto tr = [](const char *AText) {
        return QCoreApplication::translate("RequestNotes", AText);
    };
    switch (ACheck) {
    case TTeamCheck::Fine:
        return QString();
    case TTeamCheck::SignedOut:
        return RequestTexts::NotSignedIn();
    case TTeamCheck::NotMember:
        return room ? tr("您已不是该讨论组的成员！") : tr("您已不是该群的成员！");
    case TTeamCheck::NotManager:
        return room ? tr("您当前不是讨论组的管理员！") : tr("您当前不是群的管理员！");
    case TTeamCheck::NotOwner:
        return room ? tr("您当前不是讨论组的拥有者！") : tr("您当前不是群的拥有者！");
    }
    return RequestTexts::NotBuilt();
}

TTeamManager::TTimings &TTeamManager::Timings()
{
    static TTimings timings;
    return timings;
}

TTeamManager::TTeamManager(const TTeamKind &AKind)
    : FKind(AKind), FShareFiles(std::make_unique<TTeamShareFiles>(*this))
{
}

TTeamManager::~TTeamManager() = default;

void TTeamManager::StopShareFiles()
{
    FShareFiles.reset();
}

void TTeamManager::GetShareFiles(qint32 AId)
{
    FShareFiles->GetShareFiles(AId);
}

TRequest TTeamManager::RemoveShareFile(qint32 AId, const QString &ASID)
{
    return FShareFiles->RemoveShareFile(AId, ASID);
}

bool TTeamManager::UploadShareFile(qint32 AId, const QString &AFileNameOrDir,
                                   const QString &SuperObjectCode, const QString &fontString,
                                   const QString &SuperObjectText, const QString &MsgId,
                                   const QString &ALocalCopy)
{
    return FShareFiles->UploadShareFile(AId, AFileNameOrDir, SuperObjectCode, fontString,
                                        SuperObjectText, MsgId, ALocalCopy);
}

void TTeamManager::CancelUploadShareFile(qint32 AId, const QString &ASID)
{
    FShareFiles->CancelUploadShareFile(AId, ASID);
}

void TTeamManager::CancelUploadShareFileByCode(const QString &SuperObjectCode)
{
    FShareFiles->CancelUploadShareFileByCode(SuperObjectCode);
}

void TTeamManager::DownloadShareFile(qint32 AId, const QString &ASID,
                                     const QString &AFileNameOrDir, bool AIsDir,
                                     const QString &ATargetPath, const QString &SuperObjectCode,
                                     bool AIsHintInChatBox, const QString &AMsgId)
{
    FShareFiles->DownloadShareFile(AId, ASID, AFileNameOrDir, AIsDir, ATargetPath, SuperObjectCode,
                                   AIsHintInChatBox, AMsgId);
}

void TTeamManager::CancelDownloadShareFile(qint32 AId, qint64 AItemId)
{
    FShareFiles->CancelDownloadShareFile(AId, AItemId);
}

QString TTeamManager::GetLocalFileName(const QString &targetPath)
{
    return TTeamShareFiles::GetLocalFileName(targetPath);
}

bool TTeamManager::ExtIsImageFiles(const QString &ext)
{
    return TTeamShareFiles::ExtIsImageFiles(ext);
}

TTeamManager *TeamManager(const TTeamKind &AKind)
{
    if (!GlobalClient)
        return nullptr;
    if (&AKind == &TTeamKind::Room())
        return GlobalClient->RoomManager();
    return GlobalClient->GroupManager();
}

namespace TeamNodes {

const TBitNode *Need(const TBitNode *parent, const QString &name)
{
    const TBitNode *node = parent->ChildNodes()->FindNode(name);
    if (!node)
        throw Exception(QStringLiteral("Missing node ") + name);
    return node;
}

QString Text(const TBitNode *parent, const QString &name)
{
    return Need(parent, name)->ReadString();
}

TDateTime LocalTime(const TBitNode *parent, const QString &name)
{
    const double utc = Need(parent, name)->ReadFloat64();
    return std::isfinite(utc) ? UTCToLocalTime(utc) : 0;
}

TUserSex CardSex(const TBitNode *parent, const QString &name)
{
    const quint8 value = Need(parent, name)->ReadUInt8();
    return value <= usSecret ? TUserSex(value) : usNone;
}

void ReadProfile(const TBitNode *row, TOtherUser &user, bool fromAddReply)
{
    auto text = [row](const char *name) { return Text(row, QLatin1String(name)); };
    auto int16 = [row](const char *name) {
        return qint32(Need(row, QLatin1String(name))->ReadInt16());
    };

    user.SetUserName(text("username"));
    user.SetNickName(text("nickname"));
    user.SetSignature(text("signature"));
    user.SetActualName(text("actualname"));
    user.SetUserType(qint16(int16("usertype")));
    const qint32 sex = int16("sex");
    user.SetSex(sex == 1 ? usMan : sex == 2 ? usWomen : sex == 3 ? usSecret : usNone);
    user.SetAge(int16("age"));
    user.SetBirth_Year(int16("birth_year"));
    user.SetBirth_Month(int16("birth_month"));
    user.SetBirth_Day(int16("birth_day"));
    user.SetCountry(int16("country"));
    user.SetProvince(int16("province"));
    user.SetCity(int16("city"));
    user.SetArea(int16("area"));
    user.SetAddress(text("address"));
    user.SetTelephone(text("telephone"));
    user.SetTelephone_Short(text("telephone_short"));
    user.SetTelephone2(text("telephone2"));
    user.SetTelephone2_Short(text("telephone2_short"));
    user.SetMobile(text("mobile"));
    user.SetMobile_Short(text("mobile_short"));
    user.SetMobile2(text("mobile2"));
    user.SetMobile2_Short(text("mobile2_short"));
    user.SetFax(text("fax"));
    user.SetQQ(text("qq"));
    user.SetWeixin(text("weixin"));
    user.SetWeibo(text("weibo"));
    user.SetEmail(text("email"));
    user.SetRoomName(text("roomname"));
    user.SetRoomNumber(text("roomnumber"));
    if (!fromAddReply) {
        user.SetIdNumber(text("idnumber"));
        user.SetCarNumber(text("carnumber"));
    }
    user.SetHomepage(text("homepage"));
    user.SetDepartId(Need(row, QStringLiteral("departid"))->ReadInt32());
    user.SetDepartName(text("departname"));
    user.SetJobTitle(text("jobtitle"));
    user.SetJobNumber(text("jobnumber"));
    user.SetIntroduction(text("introduction"));
    user.SetFaceFile(text("facefile"));
    user.SetPhotoFile(text("photofile"));
    user.SetLoginStatus(TLoginStatus(Need(row, QStringLiteral("loginstatus"))->ReadUInt8()));
    // The add-member reply may leave the client kind out.
    const TBitNode *clientType = row->ChildNodes()->FindNode(u"clienttype");
    if (fromAddReply && !clientType)
        return;
    user.SetClientType(Need(row, QStringLiteral("clienttype"))->ReadUInt8());
}

} // namespace TeamNodes
