// Reading a user's profile from the nodes that replies and pushes carry, for the current
// user and for other users alike (their profile fields share names).
#pragma once

#include "core/BitDocument.h"
#include "core/Common.h"

// Copies the personal set ("nickname" to "homepage") and, with AFull, "departid",
// "departname", "jobtitle", "jobnumber" and "introduction" as well. A node the document
// lacks raises Exception, as a handler that needs it expects.
template <typename User> void ReadProfileNodes(const TBitDocument &ADoc, User &AUser, bool AFull)
{
    const auto node = [&ADoc](const char16_t *name) -> const TBitNode & {
        const TBitNode *found = ADoc.FindNode(QStringView(name));
        if (!found)
            throw Exception(QStringLiteral("Missing node ") + QString::fromUtf16(name));
        return *found;
    };
    AUser.FNickName = node(u"nickname").ReadString();
    AUser.FSignature = node(u"signature").ReadString();
    AUser.FActualName = node(u"actualname").ReadString();
    const qint16 sex = node(u"sex").ReadInt16();
    AUser.FSex = sex >= usMan && sex <= usSecret ? TUserSex(sex) : usNone;
    AUser.FAge = node(u"age").ReadInt16();
    AUser.FBirth_Year = node(u"birth_year").ReadInt16();
    AUser.FBirth_Month = node(u"birth_month").ReadInt16();
    AUser.FBirth_Day = node(u"birth_day").ReadInt16();
    AUser.FCountry = node(u"country").ReadInt16();
    AUser.FProvince = node(u"province").ReadInt16();
    AUser.FCity = node(u"city").ReadInt16();
    AUser.FArea = node(u"area").ReadInt16();
    AUser.FAddress = node(u"address").ReadString();
    AUser.FTelephone = node(u"telephone").ReadString();
    AUser.FTelephone_Short = node(u"telephone_short").ReadString();
    AUser.FTelephone2 = node(u"telephone2").ReadString();
    AUser.FTelephone2_Short = node(u"telephone2_short").ReadString();
    AUser.FMobile = node(u"mobile").ReadString();
    AUser.FMobile_Short = node(u"mobile_short").ReadString();
    AUser.FMobile2 = node(u"mobile2").ReadString();
    AUser.FMobile2_Short = node(u"mobile2_short").ReadString();
    AUser.FFax = node(u"fax").ReadString();
    AUser.FQQ = node(u"qq").ReadString();
    AUser.FWeixin = node(u"weixin").ReadString();
    AUser.FWeibo = node(u"weibo").ReadString();
    AUser.FEmail = node(u"email").ReadString();
    AUser.FRoomName = node(u"roomname").ReadString();
    AUser.FRoomNumber = node(u"roomnumber").ReadString();
    AUser.FIdNumber = node(u"idnumber").ReadString();
    AUser.FCarNumber = node(u"carnumber").ReadString();
    AUser.FHomepage = node(u"homepage").ReadString();
    if (!AFull)
        return;
    AUser.FDepartId = node(u"departid").ReadInt32();
    AUser.FDepartName = node(u"departname").ReadString();
    AUser.FJobTitle = node(u"jobtitle").ReadString();
    AUser.FJobNumber = node(u"jobnumber").ReadString();
    AUser.FIntroduction = node(u"introduction").ReadString();
}
