#include "LoginReply.h"

#include "core/BitDocument.h"
#include "core/Config.h"
#include "core/CurrentUser.h"
#include "core/GlobalClient.h"
#include "core/LocalUsers.h"
#include "core/LoginParams.h"
#include "core/Nodes.h"
#include "core/SubCmdObjects.h"

#include <gtest/gtest.h>

using namespace ::Nodes;

void FillLoginReply(TBitDocument &ADoc, const TLoginReplyUser &AUser)
{
    ADoc.Clear();
    ADoc.SetName(QStringLiteral("Users.Login[ACK]"));
    TBitNode *root = ADoc.Root();
    Int32(root, "errorcode", 0);
    TBitNode *info =
        TBitDocument::CreateNode<TBitNode_Directory>(root, QStringLiteral("ServerInfo"));
    Float64(info, "ServerTime", 45000.5); // 2023-03-15 12:00 UTC
    Int32(info, "SubCmd", 6682);
    Int32(info, "P2PService", 6683);
    Int32(info, "Http_Port", 6680);

    Int32(root, "userdata_userid", AUser.UserId);
    String(root, "userdata_username", AUser.UserName);
    Int16(root, "userdata_usertype", 2);
    Int16(root, "userdata_canfound", 1);
    String(root, "userdata_nickname", AUser.NickName);
    String(root, "userdata_signature", QStringLiteral("今天也要加油"));
    String(root, "userdata_actualname", AUser.ActualName);
    Int16(root, "userdata_sex", 2);
    Int16(root, "userdata_age", 31);
    Int16(root, "userdata_birth_year", 1992);
    Int16(root, "userdata_birth_month", 7);
    Int16(root, "userdata_birth_day", 14);
    Int16(root, "userdata_country", 86);
    Int16(root, "userdata_province", 31);
    Int16(root, "userdata_city", 3101);
    Int16(root, "userdata_area", -2);
    String(root, "userdata_address", QStringLiteral("上海市徐汇区"));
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
        String(root, QByteArray("userdata_").append(name).constData(),
               QStringLiteral("v-") + QLatin1String(name));
    Int32(root, "userdata_departid", 12);
    String(root, "userdata_departname", QStringLiteral("研发部"));
    String(root, "userdata_jobtitle", QStringLiteral("工程师"));
    String(root, "userdata_jobnumber", QStringLiteral("E-0042"));
    String(root, "userdata_introduction", QStringLiteral("简介"));
    String(root, "userdata_facefile", AUser.FaceFile);
    String(root, "userdata_photofile", QStringLiteral("10001_photo.jpg"));
    UInt8(root, "userdata_loginstatus", 3);
    Int32(root, "userdata_logintimes", 57);
    Float64(root, "userdata_lastlogintime", 44999.25);
    String(root, "userdata_clientipaddr", QStringLiteral("10.0.0.8"));
    String(root, "userdata_clientlocation", QStringLiteral("本地"));
    String(root, "userdata_lastclientipaddr", QStringLiteral("10.0.0.9"));
    String(root, "userdata_lastclientlocation", QStringLiteral("外地"));
    String(root, "userdata_token", QStringLiteral("token-abc"));
    Int16(root, "userdata_onlyfindmebyid", 1);
    UInt8(root, "userdata_joinsetting", 3);
    String(root, "userdata_joinquestion", QStringLiteral("我的猫叫什么？"));
    String(root, "userdata_joinanswer", QStringLiteral("咪咪"));
    Int32(root, "userdata_linkdepartid", 13);
    Int32(root, "userdata_smstotal", 100);
    Float64(root, "userdata_smsdaystart", 45000.0);
    Int32(root, "userdata_smsdaylimit", 5);
    Int32(root, "userdata_smsdaysended", 1);
    Int32(root, "userdata_smstotalsended", 20);
    Float64(root, "userdata_modifytime", 44990.5);
    Float64(root, "userdata_createtime", 44000.5);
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
    EXPECT_TRUE(AClient.Config()->SaveData().Ok());
    AClient.SetLogined();
}
