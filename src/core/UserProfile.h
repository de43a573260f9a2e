// The profile a user fills in (names, birthday, places, numbers, department, job), held alike
// by the signed-in user and by every other user the client knows.
#pragma once

#include "core/Common.h"

#include <QString>

#include <memory>

// A text that most users leave empty (their fax, their car's number): one word while empty,
// the text on the heap once set. A large organisation's directory holds tens of thousands of
// users, each with a score of these.
class TSparseText {
public:
    TSparseText() = default;
    TSparseText(const TSparseText &AOther) { *this = AOther.Text(); }
    TSparseText &operator=(const TSparseText &AOther)
    {
        if (this != &AOther)
            *this = AOther.Text();
        return *this;
    }
    TSparseText &operator=(const QString &AText)
    {
        if (AText.isEmpty())
            FText.reset();
        else if (FText)
            *FText = AText;
        else
            FText = std::make_unique<QString>(AText);
        return *this;
    }

    const QString &Text() const
    {
        static const QString empty;
        return FText ? *FText : empty;
    }
    operator const QString &() const { return Text(); }

private:
    std::unique_ptr<QString> FText;
};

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
    TSparseText FAddress;
    TSparseText FTelephone;
    TSparseText FTelephone_Short;
    TSparseText FTelephone2;
    TSparseText FTelephone2_Short;
    TSparseText FMobile;
    TSparseText FMobile_Short;
    TSparseText FMobile2;
    TSparseText FMobile2_Short;
    TSparseText FFax;
    TSparseText FQQ;
    TSparseText FWeixin;
    TSparseText FWeibo;
    TSparseText FEmail;
    TSparseText FRoomName;
    TSparseText FRoomNumber;
    TSparseText FIdNumber;
    TSparseText FCarNumber;
    TSparseText FHomepage;
    qint32 FDepartId = 0;
    QString FDepartName;
    TSparseText FJobTitle;
    TSparseText FJobNumber;
    TSparseText FIntroduction;
};
