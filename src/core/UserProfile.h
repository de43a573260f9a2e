// The profile a user fills in (names, birthday, places, numbers, department, job), held alike
// by the signed-in user and by every other user the client knows.
#pragma once

#include "core/Common.h"

#include <QString>

class TUserProfile {
public:
    const QString &NickName() const { return FNickName; }
    const QString &Signature() const { return FSignature; }
    const QString &ActualName() const { return FActualName; }
    TUserSex Sex() const { return FSex; }
    qint32 Age() const { return FAge; }
    qint32 Birth_Year() const { return FBirth_Year; }
    qint32 Birth_Month() const { return FBirth_Month; }
    qint32 Birth_Day() const { return FBirth_Day; }
    qint32 Country() const { return FCountry; }
    qint32 Province() const { return FProvince; }
    qint32 City() const { return FCity; }
    qint32 Area() const { return FArea; }
    const QString &Address() const { return FAddress; }
    const QString &Telephone() const { return FTelephone; }
    const QString &Telephone_Short() const { return FTelephone_Short; }
    const QString &Telephone2() const { return FTelephone2; }
    const QString &Telephone2_Short() const { return FTelephone2_Short; }
    const QString &Mobile() const { return FMobile; }
    const QString &Mobile_Short() const { return FMobile_Short; }
    const QString &Mobile2() const { return FMobile2; }
    const QString &Mobile2_Short() const { return FMobile2_Short; }
    const QString &Fax() const { return FFax; }
    const QString &QQ() const { return FQQ; }
    const QString &Weixin() const { return FWeixin; }
    const QString &Weibo() const { return FWeibo; }
    const QString &Email() const { return FEmail; }
    const QString &RoomName() const { return FRoomName; }
    const QString &RoomNumber() const { return FRoomNumber; }
    const QString &IdNumber() const { return FIdNumber; }
    const QString &CarNumber() const { return FCarNumber; }
    const QString &Homepage() const { return FHomepage; }
    qint32 DepartId() const { return FDepartId; }
    const QString &DepartName() const { return FDepartName; }
    const QString &JobTitle() const { return FJobTitle; }
    const QString &JobNumber() const { return FJobNumber; }
    const QString &Introduction() const { return FIntroduction; }

protected:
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
};
