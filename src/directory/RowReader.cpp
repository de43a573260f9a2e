#include "directory/RowReader.h"

#include "core/GlobalClient.h"

#include <iterator>

namespace {

using TTextSetter = void (TOtherUser::*)(const QString &);
using TNumberSetter = void (TOtherUser::*)(qint32);

struct TProfileText {
    const char16_t *Name;
    TTextSetter Set;
};

struct TProfileNumber {
    const char16_t *Name;
    TNumberSetter Set;
};

const TProfileText LeadingTexts[] = {
    {u"nickname", &TOtherUser::SetNickName},
    {u"signature", &TOtherUser::SetSignature},
    {u"actualname", &TOtherUser::SetActualName},
};

// Signed 16-bit values, sign-extended into their 32-bit fields.
const TProfileNumber ShortNumbers[] = {
    {u"age", &TOtherUser::SetAge},
    {u"birth_year", &TOtherUser::SetBirth_Year},
    {u"birth_month", &TOtherUser::SetBirth_Month},
    {u"birth_day", &TOtherUser::SetBirth_Day},
    {u"country", &TOtherUser::SetCountry},
    {u"province", &TOtherUser::SetProvince},
    {u"city", &TOtherUser::SetCity},
    {u"area", &TOtherUser::SetArea},
};

const TProfileText ContactTexts[] = {
    {u"address", &TOtherUser::SetAddress},
    {u"telephone", &TOtherUser::SetTelephone},
    {u"telephone_short", &TOtherUser::SetTelephone_Short},
    {u"telephone2", &TOtherUser::SetTelephone2},
    {u"telephone2_short", &TOtherUser::SetTelephone2_Short},
    {u"mobile", &TOtherUser::SetMobile},
    {u"mobile_short", &TOtherUser::SetMobile_Short},
    {u"mobile2", &TOtherUser::SetMobile2},
    {u"mobile2_short", &TOtherUser::SetMobile2_Short},
    {u"fax", &TOtherUser::SetFax},
    {u"qq", &TOtherUser::SetQQ},
    {u"weixin", &TOtherUser::SetWeixin},
    {u"weibo", &TOtherUser::SetWeibo},
    {u"email", &TOtherUser::SetEmail},
    {u"roomname", &TOtherUser::SetRoomName},
    {u"roomnumber", &TOtherUser::SetRoomNumber},
    {u"idnumber", &TOtherUser::SetIdNumber},
    {u"carnumber", &TOtherUser::SetCarNumber},
    {u"homepage", &TOtherUser::SetHomepage},
};

const TProfileText TrailingTexts[] = {
    {u"departname", &TOtherUser::SetDepartName}, {u"jobtitle", &TOtherUser::SetJobTitle},
    {u"jobnumber", &TOtherUser::SetJobNumber},   {u"introduction", &TOtherUser::SetIntroduction},
    {u"facefile", &TOtherUser::SetFaceFile},     {u"photofile", &TOtherUser::SetPhotoFile},
};

// Every node the record must carry, in the order servers send them.
template <typename F> void ForEachRequiredName(F visit)
{
    for (const TProfileText &text : LeadingTexts)
        visit(text.Name);
    visit(u"sex");
    for (const TProfileNumber &number : ShortNumbers)
        visit(number.Name);
    for (const TProfileText &text : ContactTexts)
        visit(text.Name);
    visit(u"departid");
    for (const TProfileText &text : TrailingTexts)
        visit(text.Name);
    visit(u"loginstatus");
}

void ReadTexts(const TRowReader &AReader, TOtherUser &AUser, const TProfileText *ABegin,
               const TProfileText *AEnd)
{
    for (const TProfileText *text = ABegin; text != AEnd; ++text) {
        if (const TBitNode *node = AReader.Find(text->Name))
            (AUser.*(text->Set))(node->ReadString());
    }
}

} // namespace

void ReadUserProfile(const TRowReader &AReader, TOtherUser &AUser, bool AOnlyPresent)
{
    if (!AOnlyPresent)
        ForEachRequiredName([&AReader](const char16_t *name) { AReader.Need(name); });

    ReadTexts(AReader, AUser, std::begin(LeadingTexts), std::end(LeadingTexts));
    if (AReader.Has(u"sex"))
        AUser.SetSex(AReader.Sex(u"sex"));
    for (const TProfileNumber &number : ShortNumbers) {
        if (const TBitNode *node = AReader.Find(number.Name))
            (AUser.*(number.Set))(node->ReadInt16());
    }
    ReadTexts(AReader, AUser, std::begin(ContactTexts), std::end(ContactTexts));
    if (const TBitNode *node = AReader.Find(u"departid"))
        AUser.SetDepartId(node->ReadInt32());
    ReadTexts(AReader, AUser, std::begin(TrailingTexts), std::end(TrailingTexts));
    if (AReader.Has(u"loginstatus"))
        AUser.SetLoginStatus(AReader.LoginStatus(u"loginstatus"));
    if (const TBitNode *node = AReader.Find(u"clienttype"))
        AUser.SetClientType(node->ReadUInt8());
}

void QueueMissingFiles(const TOtherUser &AUser)
{
    if (!GlobalClient)
        return;
    if (!AUser.FaceFile().isEmpty() && AUser.FaceFileLoss())
        GlobalClient->DelayDown(AUser.UserId(), false, AUser.FaceFile(), QString());
    if (!AUser.PhotoFile().isEmpty() && AUser.PhotoFileLoss())
        GlobalClient->DelayDown(AUser.UserId(), false, QString(), AUser.PhotoFile());
}
