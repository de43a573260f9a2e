// The signed-in user: the profile of a sign-in reply, status changes, the SMS allowance on
// the server's clock, the requests as they reach the stand-in server, and face and photo
// uploads over sub-command connections within their size limits.
#include "core/BindingEvents.h"
#include "core/BitDocument.h"
#include "core/Config.h"
#include "core/CurrentUser.h"
#include "core/FieldLimits.h"
#include "core/GlobalClient.h"
#include "core/LoginParams.h"
#include "core/Notices.h"
#include "core/TCPClient.h"
#include "platform/DebugOutput.h"
#include "platform/TickCount.h"
#include "platform/UIDispatcher.h"

#include "common/FreshHome.h"
#include "common/HookConnection.h"
#include "common/LoginReply.h"
#include "common/NoticeRecorder.h"
#include "common/TestServer.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <memory>
#include <sys/stat.h>

using namespace std::chrono_literals;

namespace {

int ModeOf(const QString &path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}

void SetInt32(TBitDocument &doc, const char *name, qint32 value)
{
    doc.FindNode(QString::fromLatin1(name))->AsInt32()->SetValue(value);
}

// Records what the session fires of one notice.
class EventLog {
public:
    template <typename... Args> explicit EventLog(const TNotice<Args...> &notice)
    {
        FRecorder.Listen(notice);
    }
    std::vector<qint32> Params;

private:
    NoticeRecorder FRecorder{
        [this](const QString &, qint64 first, qint64) { Params.push_back(qint32(first)); }};
};

// A session signed in to the stand-in server as user 10001, its main connection up, the
// server recording the requests a test names.
class ServerSession {
public:
    // The session's sign-in is taken locally, so the server never sees a signed-in user on
    // this address: it is told to accept uploads of a face's and a photo's size anyway.
    explicit ServerSession(bool signIn = true)
        : server(QStringList{"--test-hooks", "--pre-signin-bytes", "1048576"})
    {
        if (!server.Started())
            return;
        // As a sign-in leaves it: the current network entry names the server.
        client.Config()->NetworkOptions()->CurrentItem()->SetAddress(server.Address());
        TTCPClient &socket = *client.MainCmdSocket();
        socket.SetServerAddress(server.Address());
        socket.SetServerPort(server.Port());
        connected = socket.Connect(5000) && KeepAsHookConnection(client);
        if (signIn)
            SignIn();
    }

    void SignIn()
    {
        TBitDocument reply;
        FillLoginReply(reply);
        TakeLoginReply(client, reply);
        // The sign-in reply names the server's real sub-command port.
        client.ServerInfo()->SetPort_SubCmd(server.ServicePort("subcmd"));
    }

    // Makes the server record these requests, answering some with the given replies.
    bool Record(const QString &names, const std::vector<const TBitDocument *> &replies = {})
    {
        TBitDocument request;
        request.SetName("Test.RecordRequests");
        TBitDocument::CreateNode<TBitNode_String>(request.Root(), "names")->SetValue(names);
        TBitNode *dir = TBitDocument::CreateNode<TBitNode_Directory>(request.Root(), "replies");
        for (const TBitDocument *reply : replies) {
            QString name = reply->Name();
            name.chop(5); // "[ACK]"
            TBitDocument::CreateNode<TBitNode_Binary>(dir, name)->SetMemory(reply->SaveToBytes());
        }
        bool acknowledged = false;
        TBindingEvent ack("Test.RecordRequests[ACK]",
                          [&](TBindingEvent *) { acknowledged = true; });
        client.SendMainCmdData(request).Background();
        return UIDispatcher::waitPumping([&] { return acknowledged; }, 10s);
    }

    // The requests the server recorded since the last call, as documents.
    std::vector<std::unique_ptr<TBitDocument>> Recorded()
    {
        std::vector<std::unique_ptr<TBitDocument>> docs;
        bool arrived = false;
        TBindingEvent ack("Test.Recorded[ACK]", [&](TBindingEvent *e) {
            const TBitNode *list = e->Param1As<TBitDocument>()->FindNode(u"docs");
            for (const TBitNode *node : *list->ChildNodes()) {
                auto doc = std::make_unique<TBitDocument>();
                doc->LoadFromBytes(static_cast<const TBitNode_Binary *>(node)->Memory());
                docs.push_back(std::move(doc));
            }
            arrived = true;
        });
        TBitDocument request;
        request.SetName("Test.Recorded");
        TBitDocument::CreateNode<TBitNode_Int32>(request.Root(), "clear")->SetValue(1);
        client.SendMainCmdData(request).Background();
        EXPECT_TRUE(UIDispatcher::waitPumping([&] { return arrived; }, 10s));
        return docs;
    }

    FreshHome home;
    TestServer server;
    TGlobalClient client;
    bool connected = false;
};

QString WriteFileOfSize(const QString &fileName, qint64 size)
{
    QFile file(fileName);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QByteArray bytes(size, '\0');
    for (qint64 i = 0; i < size; ++i)
        bytes[i] = char(i * 7 + size);
    file.write(bytes);
    return fileName;
}

QByteArray ReadAll(const QString &fileName)
{
    QFile file(fileName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

TEST(CurrentUser, TakesTheProfileOfTheSignInReply)
{
    FreshHome home;
    TGlobalClient client;
    TBitDocument reply;
    FillLoginReply(reply);
    TakeLoginReply(client, reply);
    const TCurrentUser &u = *client.CurrentUser();
    EXPECT_EQ(u.UserId(), 10001);
    EXPECT_EQ(u.UserName(), "test01");
    EXPECT_EQ(u.UserType(), 2);
    EXPECT_TRUE(u.CanFound());
    EXPECT_EQ(u.NickName(), "小林");
    EXPECT_EQ(u.Signature(), "今天也要加油");
    EXPECT_EQ(u.ActualName(), "林小明");
    EXPECT_EQ(u.Sex(), usWomen);
    EXPECT_EQ(u.Age(), 31);
    EXPECT_EQ(u.Birth_Month(), 7);
    EXPECT_EQ(u.City(), 3101);
    EXPECT_EQ(u.Area(), -2);
    EXPECT_EQ(u.Address(), "上海市徐汇区");
    EXPECT_EQ(u.Telephone2_Short(), "v-telephone2_short");
    EXPECT_EQ(u.Homepage(), "v-homepage");
    EXPECT_EQ(u.DepartId(), 12);
    EXPECT_EQ(u.DepartName(), "研发部");
    EXPECT_EQ(u.Introduction(), "简介");
    EXPECT_EQ(u.FaceFile(), "10001_face.png");
    EXPECT_EQ(u.PhotoFile(), "10001_photo.jpg");
    EXPECT_EQ(u.LoginStatus(), lsBusy);
    EXPECT_EQ(u.LoginTimes(), 57);
    EXPECT_DOUBLE_EQ(u.LastLoginTime(), UTCToLocalTime(44999.25));
    EXPECT_EQ(u.LastClientLocation(), "外地");
    EXPECT_EQ(u.Token(), "token-abc");
    EXPECT_TRUE(u.OnlyFindMeById());
    EXPECT_EQ(u.JoinSetting(), jmsNeedAnswer);
    EXPECT_EQ(u.JoinAnswer(), "咪咪");
    EXPECT_EQ(u.LinkDepartId(), 13);
    EXPECT_EQ(u.SMSTotal(), 100);
    EXPECT_DOUBLE_EQ(u.SMSDayStart(), UTCToLocalTime(45000.0));
    EXPECT_EQ(u.SMSDayLimit(), 5);
    EXPECT_EQ(u.SMSDaySended(), 1);
    EXPECT_EQ(u.SMSTotalSended(), 20);
    EXPECT_DOUBLE_EQ(u.CreateTime(), UTCToLocalTime(44000.5));
    EXPECT_NEAR(u.lastTime(), UTCToLocalTime(45000.5), 1.0 / 86400);
    EXPECT_EQ(u.GetShowTrueName(true), "林小明(test01)");

    const QString root = TGlobalClient::GetAppPath() + "Users/10001";
    EXPECT_EQ(u.GetUserPath(), root);
    EXPECT_EQ(u.GetUserPath_CustomEmotions(), root + "/CustomEmotions");
    for (const QString &folder : {u.GetUserPath_ReceivedFiles(), u.GetUserPath_ChatFiles(),
                                  u.GetUserPath_ShareFiles(), u.GetUserPath_CacheFiles()}) {
        EXPECT_TRUE(QFileInfo(folder).isDir()) << folder.toStdString();
        EXPECT_EQ(ModeOf(folder), 0700) << folder.toStdString();
    }
    EXPECT_EQ(u.GetLocalFaceFile(), TGlobalClient::GetAppPath() + "Temp/Faces/10001_face.png");
    client.CurrentUser()->UpdateDataWhenLogout();
    EXPECT_EQ(u.LoginStatus(), lsOffline);
    EXPECT_EQ(u.NickName(), "小林");
}

TEST(CurrentUser, AReplyCutShortKeepsTheRestAndStillSetsTheUserRoot)
{
    FreshHome home;
    TGlobalClient client;
    TBitDocument first;
    FillLoginReply(first);
    client.CurrentUser()->InitWhenLoginSuccess(&first);

    TLoginReplyUser other;
    other.UserId = 10002;
    other.NickName = "二号";
    TBitDocument cut;
    FillLoginReply(cut, other);
    SetInt32(cut, "userdata_linkdepartid", 99);
    RemoveReplyNode(cut, "userdata_token");
    QStringList lines;
    const DebugOutputSink previous =
        SetDebugOutputSink([&lines](const QString &line) { lines << line; });
    client.CurrentUser()->InitWhenLoginSuccess(&cut);
    SetDebugOutputSink(previous);
    const TCurrentUser &u = *client.CurrentUser();
    EXPECT_EQ(u.NickName(), "二号");
    EXPECT_EQ(u.Token(), "token-abc");
    EXPECT_EQ(u.LinkDepartId(), 13);
    EXPECT_EQ(u.GetUserPath(), TGlobalClient::GetAppPath() + "Users/10002");
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].contains("TCurrentUser.InitWhenLoginSuccess"));
    EXPECT_TRUE(lines[0].contains("[position]:1"));
}

TEST(CurrentUser, StatusChangesWhileSignedOutAndSignedIn)
{
    FreshHome home;
    TGlobalClient client;
    EventLog notices(Notices::OnChangeLoginStatus);
    EventLog afterLogout(Notices::OnAfterLogout);
    client.CurrentUser()->ChangeLoginStatus(lsBusy).Background();
    EXPECT_EQ(client.LoginParams()->LoginStatus(), lsBusy);
    EXPECT_EQ(client.CurrentUser()->LoginStatus(), lsOffline);
    EXPECT_EQ(notices.Params.size(), 1u);
    // Choosing a status while signed out signs in with it; no server answers here.
    EXPECT_TRUE(client.IsLoging());
    client.Logout();
    EXPECT_FALSE(client.IsLoging());

    TBitDocument reply;
    FillLoginReply(reply);
    TakeLoginReply(client, reply);
    client.CurrentUser()->ChangeLoginStatus(lsQuiet).Background();
    EXPECT_EQ(client.CurrentUser()->LoginStatus(), lsQuiet);
    EXPECT_EQ(notices.Params.size(), 2u);
    // Offline: the notice, then the sign-out.
    client.CurrentUser()->ChangeLoginStatus(lsOffline).Background();
    EXPECT_EQ(notices.Params.size(), 3u);
    EXPECT_EQ(afterLogout.Params.size(), 1u);
    EXPECT_FALSE(client.Logined());
    EXPECT_EQ(client.CurrentUser()->LoginStatus(), lsOffline);
}

TEST(CurrentUser, TheSmsAllowanceCountsDaysOnTheServersClock)
{
    struct Case {
        qint32 total, dayLimit, daySent, totalSent;
        double daysSinceStart;
        std::vector<int> refusals; // per attempt: 0 allowed, else the code
        qint32 daySentAfter, totalSentAfter;
    };
    const Case cases[] = {
        {-1, 5, 0, 0, 0.5, {1, 1}, 0, 0},    {10, 0, 0, 8, 0.5, {0, 0, 2}, 0, 10},
        {100, 5, 5, 20, 0.5, {3, 3}, 5, 20}, {100, 5, 5, 20, 0.999, {3}, 5, 20},
        {100, 5, 5, 20, 1.0, {0, 0}, 2, 22}, {100, 5, 3, 20, 0.5, {0, 0, 3}, 5, 22},
    };
    FreshHome home;
    for (const Case &k : cases) {
        TGlobalClient client;
        TBitDocument reply;
        FillLoginReply(reply);
        SetInt32(reply, "userdata_smstotal", k.total);
        SetInt32(reply, "userdata_smsdaylimit", k.dayLimit);
        SetInt32(reply, "userdata_smsdaysended", k.daySent);
        SetInt32(reply, "userdata_smstotalsended", k.totalSent);
        TakeLoginReply(client, reply);
        TCurrentUser &u = *client.CurrentUser();
        // The server's clock, not the computer's, says how far the day has gone.
        const quint32 now = GetTickCount();
        client.ServerInfo()->CalculateServerTime(now, now, u.SMSDayStart() + k.daysSinceStart);
        EventLog errors(Notices::OnSMSError);
        std::vector<int> refusals;
        for (size_t i = 0; i < k.refusals.size(); ++i) {
            const size_t before = errors.Params.size();
            const bool allowed = u.CheckSMSLimit();
            refusals.push_back(allowed                         ? 0
                               : errors.Params.size() > before ? errors.Params.back()
                                                               : -1);
        }
        EXPECT_EQ(refusals, k.refusals) << k.total << "/" << k.daySent << "/" << k.daysSinceStart;
        EXPECT_EQ(u.SMSDaySended(), k.daySentAfter);
        EXPECT_EQ(u.SMSTotalSended(), k.totalSentAfter);
        if (k.daysSinceStart >= 1.0) {
            EXPECT_NEAR(u.SMSDayStart(), client.ServerInfo()->ServerTime(), 1.0 / 86400);
        }
    }
}

TEST(CurrentUser, EachRequestReachesTheServerWithItsNodes)
{
    ServerSession s(false);
    ASSERT_TRUE(s.server.Started());
    ASSERT_TRUE(s.connected);
    ASSERT_TRUE(s.Record("Users.ChangeLoginStatus|Users.ChangeLinkDepart|Users.ChangePassword|"
                         "Users.ChangeSignature|Users.ChangeUserInfo|Users.GetPwdProtection|"
                         "Users.SetPwdProtection|Users.ValidatePwdProtection|"
                         "Users.UpdateUserJoinSetting"));
    TCurrentUser &u = *s.client.CurrentUser();
    // Signed out: nothing goes.
    u.ChangeSignature("before").Background();
    u.ChangeLinkDepart(1).Background();
    s.SignIn();

    u.ChangeLoginStatus(lsBusy).Background();
    u.ChangeLinkDepart(-77).Background();
    u.ChangePassword("OLDDIGEST", "NEWDIGEST", "plain-new").Background();
    // A typed text goes whole, without the blanks at its ends; one longer than its field is
    // never cut: nothing goes, and the request is refused here with the field's sentence.
    const auto refusedHere = [](TRequest ARequest, const QString &AReason) {
        ARequest.Background();
        return ARequest.Resolved() && ARequest.Result().Outcome == TRequestOutcome::Refused
               && ARequest.Result().Reason == AReason;
    };
    EXPECT_TRUE(refusedHere(u.ChangeSignature(QString(121, u'签')),
                            FieldTooLongText(TTextField::Signature, QString(121, u'签'))));
    u.ChangeSignature("   " + QString(120, u'签') + "   ").Background();
    TUserInfoChangeItems items;
    items.NickName = QString(21, u'N');
    EXPECT_TRUE(refusedHere(u.ChangeUserInfo(items),
                            FieldTooLongText(TTextField::NickName, QString(21, u'N'))));
    items.NickName = QString(20, u'N');
    items.Signature = " sig ";
    items.ActualName = "实名";
    items.Sex = 2;
    items.Age = 70000;
    items.City = -5;
    items.Address = QString(50, u'a');
    items.Telephone = " 021 ";
    items.QQ = QString(20, u'9');
    items.Email = QString(50, u'e');
    items.Homepage = QString(80, u'h');
    items.Introduction = QString(120, u'i');
    u.ChangeUserInfo(items).Background();
    u.GetPwdProtection().Background();
    u.SetPwdProtection(" q1 ", "a1", "q2", "a2", "q3", "a3").Background();
    u.ValidatePwdProtection("a1", " a2 ", "a3").Background();
    EXPECT_TRUE(refusedHere(u.UpdateJoinSetting(true, jmsNeedAnswer, QString(51, u'q'), QString()),
                            FieldTooLongText(TTextField::JoinQuestion, QString(51, u'q'))));
    u.UpdateJoinSetting(true, jmsNeedAnswer, QString(50, u'q') + " ", " " + QString(50, u'a'))
        .Background();
    EXPECT_EQ(u.TempNewPassword(), "plain-new");

    const auto docs = s.Recorded();
    ASSERT_EQ(docs.size(), 9u);
    auto node = [](const TBitDocument &d, const char *name, TBitNodeType type) {
        const TBitNode *n = d.FindNode(QString::fromLatin1(name));
        EXPECT_TRUE(n) << name;
        if (n) {
            EXPECT_EQ(n->NodeType(), type) << name;
        }
        return n;
    };
    auto nodeNames = [](const TBitDocument &d) {
        QStringList names;
        // The request's number and key are the layer's, not the request's own.
        for (const TBitNode *n : *d.Root()->ChildNodes())
            if (n->NodeName() != QLatin1String("requestid")
                && n->NodeName() != QLatin1String("requestkey"))
                names << n->NodeName();
        return names;
    };
    const TBitDocument &status = *docs[0];
    EXPECT_EQ(status.Name(), "Users.ChangeLoginStatus");
    EXPECT_EQ(node(status, "loginstatus", bntInt16)->ReadInt16(), lsBusy);
    const TBitDocument &link = *docs[1];
    EXPECT_EQ(link.Name(), "Users.ChangeLinkDepart");
    EXPECT_EQ(node(link, "linkdepartid", bntInt32)->ReadInt32(), -77);
    const TBitDocument &password = *docs[2];
    EXPECT_EQ(nodeNames(password), (QStringList{"oldpassword", "newpassword"}));
    EXPECT_EQ(node(password, "oldpassword", bntString)->ReadString(), "OLDDIGEST");
    EXPECT_EQ(node(password, "newpassword", bntString)->ReadString(), "NEWDIGEST");
    EXPECT_EQ(node(*docs[3], "signature", bntString)->ReadString(), QString(120, u'签'));

    const TBitDocument &info = *docs[4];
    EXPECT_EQ(info.Name(), "Users.ChangeUserInfo");
    EXPECT_EQ(nodeNames(info), (QStringList{"nickname",
                                            "signature",
                                            "actualname",
                                            "sex",
                                            "age",
                                            "birth_year",
                                            "birth_month",
                                            "birth_day",
                                            "country",
                                            "province",
                                            "city",
                                            "area",
                                            "address",
                                            "telephone",
                                            "telephone_short",
                                            "telephone2",
                                            "telephone2_short",
                                            "mobile",
                                            "mobile_short",
                                            "mobile2",
                                            "mobile2_short",
                                            "fax",
                                            "qq",
                                            "weixin",
                                            "weibo",
                                            "email",
                                            "roomname",
                                            "roomnumber",
                                            "idnumber",
                                            "carnumber",
                                            "homepage",
                                            "introduction"}));
    EXPECT_EQ(node(info, "nickname", bntString)->ReadString(), QString(20, u'N'));
    EXPECT_EQ(node(info, "signature", bntString)->ReadString(), "sig");
    EXPECT_EQ(node(info, "sex", bntInt16)->ReadInt16(), 2);
    EXPECT_EQ(node(info, "age", bntInt16)->ReadInt16(), qint16(70000 & 0xFFFF));
    EXPECT_EQ(node(info, "city", bntInt16)->ReadInt16(), -5);
    EXPECT_EQ(node(info, "address", bntString)->ReadString(), QString(50, u'a'));
    EXPECT_EQ(node(info, "telephone", bntString)->ReadString(), "021");
    EXPECT_EQ(node(info, "qq", bntString)->ReadString(), QString(20, u'9'));
    EXPECT_EQ(node(info, "email", bntString)->ReadString(), QString(50, u'e'));
    EXPECT_EQ(node(info, "homepage", bntString)->ReadString(), QString(80, u'h'));
    EXPECT_EQ(node(info, "introduction", bntString)->ReadString(), QString(120, u'i'));

    EXPECT_EQ(docs[5]->Name(), "Users.GetPwdProtection");
    EXPECT_TRUE(nodeNames(*docs[5]).isEmpty());
    const TBitDocument &protection = *docs[6];
    EXPECT_EQ(nodeNames(protection), (QStringList{"question1", "answer1", "question2", "answer2",
                                                  "question3", "answer3"}));
    EXPECT_EQ(node(protection, "question1", bntString)->ReadString(), " q1 ");
    EXPECT_EQ(nodeNames(*docs[7]), (QStringList{"answer1", "answer2", "answer3"}));
    EXPECT_EQ(node(*docs[7], "answer2", bntString)->ReadString(), " a2 ");
    const TBitDocument &join = *docs[8];
    EXPECT_EQ(join.Name(), "Users.UpdateUserJoinSetting");
    EXPECT_EQ(node(join, "onlyfindmebyid", bntInt16)->ReadInt16(), 1);
    EXPECT_EQ(node(join, "joinsetting", bntInt16)->ReadInt16(), jmsNeedAnswer);
    EXPECT_EQ(node(join, "joinquestion", bntString)->ReadString(), QString(50, u'q'));
    EXPECT_EQ(node(join, "joinanswer", bntString)->ReadString(), QString(50, u'a'));
}

TEST(CurrentUser, FaceAndPhotoUploadOverSubCommandConnectionsWithinTheirLimits)
{
    ServerSession s;
    ASSERT_TRUE(s.server.Started());
    ASSERT_TRUE(s.connected);
    TBitDocument faceReply, photoReply;
    faceReply.SetName("Users.ChangeFaceFile[ACK]");
    TBitDocument::CreateNode<TBitNode_Int32>(faceReply.Root(), "errorcode")->SetValue(0);
    TBitDocument::CreateNode<TBitNode_String>(faceReply.Root(), "facefile")
        ->SetValue("10001_new.png");
    // A photo name that would leave its folder is taken as the name but never written.
    photoReply.SetName("Users.ChangePhotoFile[ACK]");
    TBitDocument::CreateNode<TBitNode_Int32>(photoReply.Root(), "errorcode")->SetValue(0);
    TBitDocument::CreateNode<TBitNode_String>(photoReply.Root(), "photofile")
        ->SetValue("../../escape.jpg");
    ASSERT_TRUE(s.Record("Users.ChangeFaceFile|Users.ChangePhotoFile", {&faceReply, &photoReply}));

    TCurrentUser &u = *s.client.CurrentUser();
    EventLog faces(Notices::OnOtherUserFaceChanged);
    EventLog photos(Notices::OnOtherUserPhotoChanged);
    const QString dir = s.home.Path();
    const QString face = WriteFileOfSize(dir + "/face.png", TCurrentUser::MaxFaceFileSize);
    const QString bigFace = WriteFileOfSize(dir + "/big.png", TCurrentUser::MaxFaceFileSize + 1);
    const QString photo = WriteFileOfSize(dir + "/photo.jpg", TCurrentUser::MaxPhotoFileSize);
    const QString bigPhoto =
        WriteFileOfSize(dir + "/bigphoto.jpg", TCurrentUser::MaxPhotoFileSize + 1);

    u.ChangeFaceFile(bigFace).Background();
    u.ChangeFaceFile(dir + "/missing.png").Background();
    u.ChangePhotoFile(bigPhoto).Background();
    u.ChangeFaceFile(face).Background();
    ASSERT_TRUE(UIDispatcher::waitPumping([&] { return !faces.Params.empty(); }, 15s));
    u.ChangePhotoFile(photo).Background();
    ASSERT_TRUE(UIDispatcher::waitPumping([&] { return !photos.Params.empty(); }, 15s));
    u.FreeChangePhotoFileThread();
    EXPECT_EQ(faces.Params, std::vector<qint32>{10001});
    EXPECT_EQ(photos.Params, std::vector<qint32>{10001});

    EXPECT_EQ(u.FaceFile(), "10001_new.png");
    EXPECT_EQ(ReadAll(TGlobalClient::GetAppPath() + "Temp/Faces/10001_new.png"), ReadAll(face));
    EXPECT_EQ(u.PhotoFile(), "../../escape.jpg");
    EXPECT_TRUE(u.GetLocalPhotoFile().isEmpty());
    EXPECT_FALSE(QFile::exists(TGlobalClient::GetAppPath() + "escape.jpg"));

    const auto docs = s.Recorded();
    ASSERT_EQ(docs.size(), 2u);
    EXPECT_EQ(docs[0]->Name(), "Users.ChangeFaceFile");
    EXPECT_EQ(docs[0]->GetInt32(u"userid"), 10001);
    EXPECT_EQ(docs[0]->GetString(u"filename"), "face.png");
    EXPECT_EQ(docs[0]->FindNode(u"filedata")->NodeType(), bntBinary);
    EXPECT_EQ(docs[0]->GetBinary(u"filedata"), ReadAll(face));
    EXPECT_EQ(docs[1]->Name(), "Users.ChangePhotoFile");
    EXPECT_EQ(docs[1]->GetString(u"filename"), "photo.jpg");
    EXPECT_EQ(docs[1]->GetBinary(u"filedata").size(), TCurrentUser::MaxPhotoFileSize);
}

TEST(CurrentUser, AFailedUploadChangesNothingAndNothingGoesWhileSignedOut)
{
    ServerSession s;
    ASSERT_TRUE(s.server.Started());
    TBitDocument refused;
    refused.SetName("Users.ChangeFaceFile[ACK]");
    TBitDocument::CreateNode<TBitNode_Int32>(refused.Root(), "errorcode")->SetValue(5);
    TBitDocument::CreateNode<TBitNode_String>(refused.Root(), "facefile")->SetValue("x.png");
    ASSERT_TRUE(s.Record("Users.ChangeFaceFile", {&refused}));
    TCurrentUser &u = *s.client.CurrentUser();
    EventLog faces(Notices::OnOtherUserFaceChanged);
    const QString face = WriteFileOfSize(s.home.Path() + "/face.png", 1000);
    u.ChangeFaceFile(face).Background();
    u.FreeChangeFaceFileThread();
    EXPECT_TRUE(faces.Params.empty());
    EXPECT_EQ(u.FaceFile(), "10001_face.png");
    ASSERT_EQ(s.Recorded().size(), 1u);

    s.client.Logout();
    u.ChangeFaceFile(face).Background();
    u.FreeChangeFaceFileThread();
    EXPECT_TRUE(faces.Params.empty());
}
