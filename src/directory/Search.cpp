#include "directory/Search.h"

#include "core/BindingEvents.h"
#include "core/BitDocument.h"
#include "core/Exception.h"
#include "core/ExceptionLogger.h"
#include "core/GlobalClient.h"
#include "directory/Contacts.h"
#include "directory/Groups.h"
#include "directory/JoinNotes.h"
#include "directory/RequestDocument.h"
#include "directory/RowReader.h"

#include <cmath>

namespace {

const TLogScope SearchLog{"Client.Search", "TSearchManager"};

const TBitNode *RootOf(TBindingEvent *Sender)
{
    const TBitDocument *doc = Sender->Param1As<TBitDocument>();
    if (!doc)
        throw Exception(QStringLiteral("A server document without its document"));
    return doc->Root();
}

std::shared_ptr<TContact> ReadUserRow(const TBitNode *ARow)
{
    const TRowReader row(ARow);
    auto user = std::make_shared<TContact>();
    user->SetUserId(row.Int32(u"userid"));
    user->SetUserName(row.Text(u"username"));
    user->SetUserType(row.Int16(u"usertype"));
    ReadUserProfile(row, *user, false);
    return user;
}

std::shared_ptr<TGroup> ReadGroupRow(const TBitNode *ARow)
{
    const TRowReader row(ARow);
    auto group = std::make_shared<TGroup>();
    group->SetGroupId(row.Int32(u"groupid"));
    group->SetGroupName(row.Text(u"groupname"));
    group->SetIntroduction(row.Text(u"introduction"));
    group->SetNotice(row.Text(u"notice"));
    group->SetJoinSetting(TGroupJoinSetting(row.Byte(u"joinsetting")));
    group->SetCreatorId(row.Int32(u"creatorid"));
    group->SetOwnerId(row.Int32(u"ownerid"));
    group->SetOwnerUserType(row.Int16(u"ownerusertype"));
    const double created = row.Float64(u"createtime");
    group->SetCreateTime(std::isfinite(created) ? UTCToLocalTime(created) : 0);
    return group;
}

// Puts a request or answer of the server in front of the message box's items, announced.
void AddToMsgBox(const TJoinNote &ANote)
{
    if (TJoinNoteSink *box = GlobalClient->JoinNoteSink())
        box->AddJoinNote(ANote);
}

} // namespace

TSearchManager::TSearchManager()
{
    InstallBindingEvents();
}

TSearchManager::~TSearchManager()
{
    UnInstallBindingEvents();
}

void TSearchManager::InitWhenLoginSuccess(TBitDocument *) {}

void TSearchManager::UpdateDataWhenLogout() {}

void TSearchManager::InstallBindingEvents()
{
    using THandler = void (TSearchManager::*)(TBindingEvent *);
    const auto bind = [this](const char *AName, THandler AHandler) {
        return std::make_unique<TBindingEvent>(
            QLatin1String(AName), [this, AHandler](TBindingEvent *e) { (this->*AHandler)(e); });
    };
    FOnSearchUsersAck = bind("Search.SearchUsers[ACK]", &TSearchManager::OnSearchUsersAckExecute);
    FOnSearchGroupsAck =
        bind("Search.SearchGroups[ACK]", &TSearchManager::OnSearchGroupsAckExecute);
    FOnGetUserJoinSettingAck =
        bind("Search.GetUserJoinSetting[ACK]", &TSearchManager::OnGetUserJoinSettingAckExecute);
    FOnValidateUserJoinQuestionAck = bind("Search.ValidateUserJoinQuestion[ACK]",
                                          &TSearchManager::OnValidateUserJoinQuestionAckExecute);
    FOnSendJoinRequestAck =
        bind("Search.SendJoinRequest[ACK]", &TSearchManager::OnSendJoinRequestAckExecute);
    FOnSendJoinGroupRequestAck = bind("Search.SendJoinGroupRequest[ACK]",
                                      &TSearchManager::OnSendJoinGroupRequestAckExecute);
    FOnServer_ReceivedJoinRequest =
        bind("Server:ReceivedJoinRequest", &TSearchManager::OnServer_ReceivedJoinRequestExecute);
    FOnServer_ReceivedJoinResponse =
        bind("Server:ReceivedJoinResponse", &TSearchManager::OnServer_ReceivedJoinResponseExecute);
    FOnServer_ReceivedJoinGroupRequest =
        bind("Server:ReceivedJoinGroupRequest",
             &TSearchManager::OnServer_ReceivedJoinGroupRequestExecute);
    FOnServer_ReceivedJoinGroupResponse =
        bind("Server:ReceivedJoinGroupResponse",
             &TSearchManager::OnServer_ReceivedJoinGroupResponseExecute);
    FOnServer_ReceivedJoinGroupSucceed =
        bind("Server:ReceivedJoinGroupSucceed",
             &TSearchManager::OnServer_ReceivedJoinGroupSucceedExecute);
    FOnServer_JoinGroupRequestAnswered =
        bind("Server:JoinGroupRequestAnswered",
             &TSearchManager::OnServer_JoinGroupRequestAnsweredExecute);
}

void TSearchManager::UnInstallBindingEvents()
{
    FOnSearchUsersAck.reset();
    FOnSearchGroupsAck.reset();
    FOnGetUserJoinSettingAck.reset();
    FOnValidateUserJoinQuestionAck.reset();
    FOnSendJoinRequestAck.reset();
    FOnSendJoinGroupRequestAck.reset();
    FOnServer_ReceivedJoinRequest.reset();
    FOnServer_ReceivedJoinResponse.reset();
    FOnServer_ReceivedJoinGroupRequest.reset();
    FOnServer_ReceivedJoinGroupResponse.reset();
    FOnServer_ReceivedJoinGroupSucceed.reset();
    FOnServer_JoinGroupRequestAnswered.reset();
}

// ---- Look-ups --------------------------------------------------------------------------------

TContact *TSearchManager::GetContactFromUsersResultList(qint32 AUserId) const
{
    for (const auto &user : FUsersResultList) {
        if (user->UserId() == AUserId)
            return user.get();
    }
    return nullptr;
}

TGroup *TSearchManager::GetGroupFromGroupsResultList(qint32 AGroupId) const
{
    for (const auto &group : FGroupsResultList) {
        if (group->GroupId() == AGroupId)
            return group.get();
    }
    return nullptr;
}

// ---- Requests --------------------------------------------------------------------------------

namespace {

// The guard's fallback: a fault on the way sends nothing.
TRequest Unsent(const char *AName)
{
    return TRequest::NotSent(QLatin1String(AName), RequestTexts::NotBuilt());
}

} // namespace

TRequest TSearchManager::SearchUsers(const QString &param_phone, qint32 param_userid,
                                     const QString &param_username, const QString &param_nickname,
                                     const QString &param_actualname,
                                     const QString &param_jobnumber, qint16 param_country,
                                     qint16 param_province, qint16 param_city, qint16 param_area,
                                     qint16 param_sex, qint16 param_age, qint16 param_online,
                                     qint32 pagesize, qint32 pageindex)
{
    return SearchLog.Guard("SearchUsers", Unsent("Search.SearchUsers"), [&] {
        // The telephone number travels, as typed, in the node the server reads as
        // "param_departname".
        return TRequestDocument("Search.SearchUsers")
            .Int32(u"param_userid", param_userid)
            .Field(u"param_username", TTextField::SearchKey, param_username)
            .Field(u"param_nickname", TTextField::SearchKey, param_nickname)
            .Field(u"param_actualname", TTextField::SearchKey, param_actualname)
            .Field(u"param_departname", TTextField::SearchKey, param_phone)
            .Field(u"param_jobnumber", TTextField::SearchKey, param_jobnumber)
            .Int16(u"param_country", param_country)
            .Int16(u"param_province", param_province)
            .Int16(u"param_city", param_city)
            .Int16(u"param_area", param_area)
            .Int16(u"param_sex", param_sex)
            .Int16(u"param_age", param_age)
            .Int16(u"param_online", param_online)
            .Int32(u"pagesize", pagesize)
            .Int32(u"pageindex", pageindex)
            .Request();
    });
}

TRequest TSearchManager::SearchGroups(qint32 searchtype, qint32 param_groupid,
                                      const QString &param_groupname, qint32 pagesize,
                                      qint32 pageindex)
{
    return SearchLog.Guard("SearchGroups", Unsent("Search.SearchGroups"), [&] {
        return TRequestDocument("Search.SearchGroups")
            .Int32(u"searchtype", searchtype)
            .Int32(u"param_groupid", param_groupid)
            .Field(u"param_groupname", TTextField::SearchKey, param_groupname)
            .Int32(u"pagesize", pagesize)
            .Int32(u"pageindex", pageindex)
            .Request();
    });
}

TRequest TSearchManager::GetUserJoinSetting(qint32 userid)
{
    return SearchLog.Guard("GetUserJoinSetting", Unsent("Search.GetUserJoinSetting"), [&] {
        return TRequestDocument("Search.GetUserJoinSetting").Int32(u"userid", userid).Request();
    });
}

TRequest TSearchManager::ValidateUserJoinQuestion(qint32 userid, qint16 joinsetting,
                                                  const QString &joinquestion,
                                                  const QString &joinanswer)
{
    const char *name = "Search.ValidateUserJoinQuestion";
    return SearchLog.Guard("ValidateUserJoinQuestion", Unsent(name), [&] {
        return TRequestDocument(name)
            .Int32(u"userid", userid)
            .Int16(u"joinsetting", joinsetting)
            .String(u"joinquestion", joinquestion)
            .Field(u"joinanswer", TTextField::JoinAnswer, joinanswer)
            .Request();
    });
}

TRequest TSearchManager::SendJoinRequest(qint32 userid, const QString &content)
{
    const char *name = "Search.SendJoinRequest";
    return SearchLog.Guard("SendJoinRequest", Unsent(name), [&] {
        return TRequestDocument(name)
            .Int32(u"userid", userid)
            .Field(u"content", TTextField::JoinMessage, content)
            .Request();
    });
}

TRequest TSearchManager::SendJoinResponse(qint32 userid, const QString &content, qint16 agree)
{
    const char *name = "Search.SendJoinResponse";
    return SearchLog.Guard("SendJoinResponse", Unsent(name), [&] {
        return TRequestDocument(name)
            .Int32(u"userid", userid)
            .Field(u"content", TTextField::JoinMessage, content)
            .Int16(u"agree", agree)
            .Request();
    });
}

TRequest TSearchManager::SendJoinGroupRequest(qint32 groupid, const QString &content)
{
    const char *name = "Search.SendJoinGroupRequest";
    return SearchLog.Guard("SendJoinGroupRequest", Unsent(name), [&] {
        return TRequestDocument(name)
            .Int32(u"groupid", groupid)
            .Field(u"content", TTextField::JoinMessage, content)
            .Request();
    });
}

TRequest TSearchManager::SendJoinGroupResponse(qint32 groupid, qint32 userid,
                                               const QString &content, qint16 agree)
{
    const char *name = "Search.SendJoinGroupResponse";
    return SearchLog.Guard("SendJoinGroupResponse", Unsent(name), [&] {
        return TRequestDocument(name)
            .Int32(u"groupid", groupid)
            .Int32(u"userid", userid)
            .Field(u"content", TTextField::JoinMessage, content)
            .Int16(u"agree", agree)
            .Request();
    });
}

// ---- Replies and pushes ----------------------------------------------------------------------

void TSearchManager::OnSearchUsersAckExecute(TBindingEvent *Sender)
{
    SearchLog.Guard("OnSearchUsersAckExecute", [&] {
        const TRowReader reply(RootOf(Sender));
        const qint32 code = reply.Int32(u"errorcode");
        // The previous results stay alive until the listeners have seen the new ones.
        TSearchUserList previous;
        if (code == 0) {
            TSearchUserList found;
            for (const TBitNode *row : *reply.Need(u"users")->ChildNodes())
                found.Add(ReadUserRow(row));
            previous = std::exchange(FUsersResultList, std::move(found));
            for (const auto &user : FUsersResultList) {
                user->RebuildFaceImage();
                user->TryDownloadFaceFile(false);
            }
        }
        OnSearchUsers_Result.Fire(code);
    });
}

void TSearchManager::OnSearchGroupsAckExecute(TBindingEvent *Sender)
{
    SearchLog.Guard("OnSearchGroupsAckExecute", [&] {
        const TRowReader reply(RootOf(Sender));
        const qint32 code = reply.Int32(u"errorcode");
        TSearchGroupList previous;
        if (code == 0) {
            TSearchGroupList found;
            for (const TBitNode *row : *reply.Need(u"groups")->ChildNodes())
                found.Add(ReadGroupRow(row));
            previous = std::exchange(FGroupsResultList, std::move(found));
        }
        OnSearchGroups_Result.Fire(code);
    });
}

void TSearchManager::OnGetUserJoinSettingAckExecute(TBindingEvent *Sender)
{
    SearchLog.Guard("OnGetUserJoinSettingAckExecute", [&] {
        const TRowReader reply(RootOf(Sender));
        if (reply.Int32(u"errorcode") != 0)
            return;
        TUserJoinSettingData data;
        data.UserId = reply.Int32(u"userid");
        const quint8 setting = reply.Byte(u"joinsetting");
        if (setting > jmsNeedAnswer)
            throw Exception(QStringLiteral("No join setting %1").arg(setting));
        data.JoinSetting = TJoinMeSetting(setting);
        data.JoinQuestion = reply.Text(u"joinquestion");
        OnGetUserJoinSetting.Fire(&data);
    });
}

void TSearchManager::OnValidateUserJoinQuestionAckExecute(TBindingEvent *Sender)
{
    SearchLog.Guard("OnValidateUserJoinQuestionAckExecute", [&] {
        const TRowReader reply(RootOf(Sender));
        if (reply.Int32(u"errorcode") != 0)
            return;
        const qint32 userId = reply.Int32(u"userid");
        OnValidateUserJoinQuestion.Fire(userId, reply.Int32(u"validateresult"));
    });
}

void TSearchManager::OnSendJoinRequestAckExecute(TBindingEvent *Sender)
{
    SearchLog.Guard("OnSendJoinRequestAckExecute", [&] {
        const TRowReader reply(RootOf(Sender));
        OnSendJoinRequest_Result.Fire(reply.Int32(u"userid"), reply.Int32(u"errorcode"));
    });
}

void TSearchManager::OnSendJoinGroupRequestAckExecute(TBindingEvent *Sender)
{
    SearchLog.Guard("OnSendJoinGroupRequestAckExecute", [&] {
        const TRowReader reply(RootOf(Sender));
        OnSendJoinGroupRequest_Result.Fire(reply.Int32(u"groupid"), reply.Int32(u"errorcode"));
    });
}

void TSearchManager::OnServer_ReceivedJoinRequestExecute(TBindingEvent *Sender)
{
    SearchLog.Guard("OnServer_ReceivedJoinRequestExecute", [&] {
        const TRowReader push(RootOf(Sender));
        TJoinNote note;
        note.Kind = TJoinNote::jnJoinRequest;
        note.Content = push.Text(u"content");
        note.Sender = push.Int32(u"sender");
        AddToMsgBox(note);
    });
}

void TSearchManager::OnServer_ReceivedJoinResponseExecute(TBindingEvent *Sender)
{
    SearchLog.Guard("OnServer_ReceivedJoinResponseExecute", [&] {
        const TRowReader push(RootOf(Sender));
        TJoinNote note;
        note.Kind = TJoinNote::jnJoinResponse;
        note.Content = push.Text(u"content");
        note.Agree = push.Int16(u"agree") == 1;
        note.Sender = push.Int32(u"sender");
        AddToMsgBox(note);
        // The user who accepted becomes a contact as soon as the server confirms.
        if (note.Agree)
            GlobalClient->ContactManager()
                ->AddContact(MyContactsGroupId, note.Sender, QString())
                .TellOnFailure(GlobalClient->ShownNameOf(note.Sender));
    });
}

void TSearchManager::SettleJoinGroupRequest(qint32 AGroupId, qint32 AUserId)
{
    if (TJoinNoteSink *box = GlobalClient ? GlobalClient->JoinNoteSink() : nullptr)
        box->RemoveJoinGroupRequest(AGroupId, AUserId);
    OnJoinGroupRequestSettled.Fire(AGroupId, AUserId);
}

void TSearchManager::OnServer_JoinGroupRequestAnsweredExecute(TBindingEvent *Sender)
{
    SearchLog.Guard("OnServer_JoinGroupRequestAnsweredExecute", [&] {
        const TRowReader push(RootOf(Sender));
        SettleJoinGroupRequest(push.Int32(u"groupid"), push.Int32(u"userid"));
    });
}

void TSearchManager::OnServer_ReceivedJoinGroupRequestExecute(TBindingEvent *Sender)
{
    SearchLog.Guard("OnServer_ReceivedJoinGroupRequestExecute", [&] {
        const TRowReader push(RootOf(Sender));
        TJoinNote note;
        note.Kind = TJoinNote::jnJoinGroupRequest;
        note.GroupId = push.Int32(u"groupid");
        note.Content = push.Text(u"content");
        note.Sender = push.Int32(u"sender");
        AddToMsgBox(note);
    });
}

void TSearchManager::OnServer_ReceivedJoinGroupResponseExecute(TBindingEvent *Sender)
{
    SearchLog.Guard("OnServer_ReceivedJoinGroupResponseExecute", [&] {
        const TRowReader push(RootOf(Sender));
        TJoinNote note;
        note.Kind = TJoinNote::jnJoinGroupResponse;
        note.GroupId = push.Int32(u"groupid");
        note.Content = push.Text(u"content");
        note.Agree = push.Int16(u"agree") == 1;
        note.Sender = push.Int32(u"sender");
        AddToMsgBox(note);
    });
}

void TSearchManager::OnServer_ReceivedJoinGroupSucceedExecute(TBindingEvent *Sender)
{
    SearchLog.Guard("OnServer_ReceivedJoinGroupSucceedExecute", [&] {
        const TRowReader push(RootOf(Sender));
        const qint32 groupId = push.Int32(u"groupid");
        OnJoinGroupSucceed.Fire(groupId, push.Int32(u"userid"));
    });
}
