#include "LoginReply.h"

#include "core/BitDocument.h"
#include "core/Config.h"
#include "core/CurrentUser.h"
#include "core/GlobalClient.h"
#include "core/LocalUsers.h"
#include "core/LoginParams.h"
#include "core/SubCmdObjects.h"

namespace {

void Str(TBitNode *root, const char *name, const QString &value)
{
    TBitDocument::CreateNode<TBitNode_String>(root, QLatin1String(name))->SetValue(value);
}

void I16(TBitNode *root, const char *name, qint16 value)
{
    TBitDocument::CreateNode<TBitNode_Int16>(root, QLatin1String(name))->SetValue(value);
}

void I32(TBitNode *root, const char *name, qint32 value)
{
    TBitDocument::CreateNode<TBitNode_Int32>(root, QLatin1String(name))->SetValue(value);
}

void U8(TBitNode *root, const char *name, quint8 value)
{
    TBitDocument::CreateNode<TBitNode_UInt8>(root, QLatin1String(name))->SetValue(value);
}

void F64(TBitNode *root, const char *name, double value)
{
    TBitDocument::CreateNode<TBitNode_Float64>(root, QLatin1String(name))->SetValue(value);
}

} // namespace

void FillLoginReply(TBitDocument &ADoc, const TLoginReplyUser &AUser)
{
    ADoc.Clear();
    ADoc.SetName(QStringLiteral("Users.Login[ACK]"));
    TBitNode *root = ADoc.Root();
    I32(root, "errorcode", 0);
    TBitNode *info =
        TBitDocument::CreateNode<TBitNode_Directory>(root, QStringLiteral("ServerInfo"));
    F64(info, "ServerTime", 45000.5); // 2023-03-15 12:00 UTC
    I32(info, "SubCmd", 6682);
    I32(info, "P2PService", 6683);
    I32(info, "Http_Port", 6680);

    I32(root, "userdata_userid", AUser.UserId);
    Str(root, "userdata_username", AUser.UserName);
    I16(root, "userdata_usertype", 2);
    I16(root, "userdata_canfound", 1);
    Str(root, "userdata_nickname", AUser.NickName);
    Str(root, "userdata_signature", QStringLiteral("今天也要加油"));
    Str(root, "userdata_actualname", AUser.ActualName);
    I16(root, "userdata_sex", 2);
    I16(root, "userdata_age", 31);
    I16(root, "userdata_birth_year", 1992);
    I16(root, "userdata_birth_month", 7);
    I16(root, "userdata_birth_day", 14);
    I16(root, "userdata_country", 86);
    I16(root, "userdata_province", 31);
    I16(root, "userdata_city", 3101);
    I16(root, "userdata_area", -2);
    Str(root, "userdata_address", QStringLiteral("上海市徐汇区"));
    const char *const phones[] = {"telephone",  "telephone_short",
                                  "telephone2", "telephone2_short",
                                  "mobile",     "mobile_short",
                                  "mobile2",    "mobile2_short",
                                  "fax",        "qq",
                                  "weixin",     "weibo",
                                  "email",      "roomname",
                                  "roomnumber", "idnumber",
                                  "carnumber",  "homepage"};
    for (const char *name : phones)
        Str(root, QByteArray("userdata_").append(name).constData(),
            QStringLiteral("v-") + QLatin1String(name));
    I32(root, "userdata_departid", 12);
    Str(root, "userdata_departname", QStringLiteral("研发部"));
    Str(root, "userdata_jobtitle", QStringLiteral("工程师"));
    Str(root, "userdata_jobnumber", QStringLiteral("E-0042"));
    Str(root, "userdata_introduction", QStringLiteral("简介"));
    Str(root, "userdata_facefile", AUser.FaceFile);
    Str(root, "userdata_photofile", QStringLiteral("10001_photo.jpg"));
    U8(root, "userdata_loginstatus", 3);
    I32(root, "userdata_logintimes", 57);
    F64(root, "userdata_lastlogintime", 44999.25);
    Str(root, "userdata_clientipaddr", QStringLiteral("10.0.0.8"));
    Str(root, "userdata_clientlocation", QStringLiteral("本地"));
    Str(root, "userdata_lastclientipaddr", QStringLiteral("10.0.0.9"));
    Str(root, "userdata_lastclientlocation", QStringLiteral("外地"));
    Str(root, "userdata_token", QStringLiteral("token-abc"));
    I16(root, "userdata_onlyfindmebyid", 1);
    U8(root, "userdata_joinsetting", 3);
    Str(root, "userdata_joinquestion", QStringLiteral("我的猫叫什么？"));
    Str(root, "userdata_joinanswer", QStringLiteral("咪咪"));
    I32(root, "userdata_linkdepartid", 13);
    I32(root, "userdata_smstotal", 100);
    F64(root, "userdata_smsdaystart", 45000.0);
    I32(root, "userdata_smsdaylimit", 5);
    I32(root, "userdata_smsdaysended", 1);
    I32(root, "userdata_smstotalsended", 20);
    F64(root, "userdata_modifytime", 44990.5);
    F64(root, "userdata_createtime", 44000.5);
}

void RemoveReplyNode(TBitDocument &ADoc, const QString &AName)
{
    if (TBitNode *node = ADoc.FindNode(AName)) {
        ADoc.Root()->ChildNodes()->Remove(node);
        delete node;
    }
}

void TakeLoginReply(TGlobalClient &AClient, TBitDocument &ADoc)
{
    // A sign-in lifts the stop mark that the last sign-out set.
    SetSubCmdStopMark(false);
    AClient.ServerInfo()->InitWhenLoginSuccess(&ADoc);
    AClient.CurrentUser()->InitWhenLoginSuccess(&ADoc);
    AClient.LocalUserManager()->InitWhenLoginSuccess(&ADoc);
    AClient.CurrentUser()->CreateUserRootSubDirectories();
    AClient.Config()->LoadData();
    AClient.Config()->InitWhenLoginSuccess(&ADoc);
    AClient.Config()->GeneralOptions()->SetAutoLogin(AClient.LoginParams()->AutoLogin());
    AClient.Config()->SaveData();
    AClient.SetLogined();
}
