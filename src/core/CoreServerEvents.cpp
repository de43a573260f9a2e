// The session object's handlers of the replies about the account and of the server's pushes
// about other users and system messages: each applies the document to the current user and
// to every copy of the user concerned, then fires the notice the windows listen to.
#include "core/GlobalClient.h"
#include "core/GlobalClientLog.h"

#include "core/BindingEvents.h"
#include "core/BitDocument.h"
#include "core/Config.h"
#include "core/CurrentUser.h"
#include "core/Exception.h"
#include "core/ExceptionLogger.h"
#include "core/LocalUsers.h"
#include "core/LoginParams.h"
#include "core/Notices.h"
#include "core/OtherUser.h"
#include "core/ProfileNodes.h"
#include "core/Request.h"
#include "directory/Contacts.h"
#include "directory/Departments.h"
#include "directory/Groups.h"
#include "directory/Rooms.h"
#include "directory/Search.h"
#include "messaging/Database.h"
#include "messaging/MsgBox.h"

#include <functional>

namespace {

// The event's first parameter must be the document of the reply or push. The reference is borrowed
// from the event, so handlers copy out the values they keep.
const TBitDocument &DocOf(TBindingEvent *Sender)
{
    return *Sender->Param1As<TBitDocument>();
}

// A node the handler needs; its absence raises, as the handlers' failure rule expects.
const TBitNode &Need(const TBitDocument &doc, const char16_t *name)
{
    const TBitNode *node = doc.FindNode(QStringView(name));
    if (!node)
        throw Exception(QStringLiteral("Missing node ") + QString::fromUtf16(name));
    // A node is certain here, which lets callers read its value in the same expression.
    return *node;
}

// Every group member, then every room member with that id, each list under its own lock.
void ForEachTeamCopy(TGlobalClient &client, qint32 userId,
                     const std::function<void(TOtherUser &)> &apply)
{
    const QString id = QString::number(userId);
    {
        // The guard ends with this block, so the group lock is released before the room lock is
        // taken and this function does not hold both.
        auto guard = client.GroupManager()->Guard();
        TGroupList *groups = client.GroupManager()->Groups();
        for (int i = 0; i < groups->Count(); ++i) {
            if (TOtherUser *member = groups->Items(i)->FindMember(id))
                apply(*member);
        }
    }
    {
        auto guard = client.RoomManager()->Guard();
        TRoomList *rooms = client.RoomManager()->Rooms();
        for (int i = 0; i < rooms->Count(); ++i) {
            if (TOtherUser *member = rooms->Items(i)->FindMember(id))
                apply(*member);
        }
    }
}

// The user among the last search results; they change only on the UI thread.
void ApplyToSearchCopy(TGlobalClient &client, qint32 userId,
                       const std::function<void(TOtherUser &)> &apply)
{
    // A user who is not among the results gives null, and nothing is applied.
    if (TOtherUser *found = client.SearchManager()->GetContactFromUsersResultList(userId))
        apply(*found);
}

// The contact, then every group and room member with that id, then the search result.
void ForEachCopy(TGlobalClient &client, qint32 userId,
                 const std::function<void(TOtherUser &)> &apply)
{
    {
        // The contact lock covers just this block and is gone before the group and room locks are
        // taken. One user may have several copies, so the function passed in can run many times,
        // or not at all, and must give the same result on each.
        auto guard = client.ContactManager()->Guard();
        if (TOtherUser *contact =
                client.ContactManager()->FindContact(QString::number(userId), false))
            apply(*contact);
    }
    ForEachTeamCopy(client, userId, apply);
    ApplyToSearchCopy(client, userId, apply);
}

} // namespace

// ---- Requests --------------------------------------------------------------------------------

void TGlobalClient::GetUserInfo(const QString &AUserIdOrName)
{
    GlobalClientLog.Guard("GetUserInfo", [&] {
        // Before sign-in the request is dropped silently; the caller gets no sign of it.
        if (!FLogined)
            return;
        TBitDocument request;
        request.SetName(QStringLiteral("Users.GetUserInfo"));
        // One text node carries either form, so an id is passed as its decimal text.
        TBitDocument::CreateNode<TBitNode_String>(request.Root(), QStringLiteral("useridorname"))
            ->SetValue(AUserIdOrName);
        SendMainCmdData(request).Background();
    });
}

void TGlobalClient::ChangeSysMsgDetail_Readed(qint64 sysmsgid)
{
    GlobalClientLog.Guard("ChangeSysMsgDetail_Readed", [&] {
        // Nothing is queued for later: a call made while signed out is lost.
        if (!FLogined)
            return;
        TBitDocument request;
        request.SetName(QStringLiteral("SysMsg.ChangeSysMsgDetail_Readed"));
        TBitDocument::CreateNode<TBitNode_Int64>(request.Root(), QStringLiteral("sysmsgid"))
            ->SetValue(sysmsgid);
        SendMainCmdData(request).Background();
    });
}

// Fills the server's own address into a link. With the host "server" and port 8080,
// "[%HTTP_HOST%]/a" becomes "server:8080/a"; with port 80 it becomes "server/a". A link without
// the placeholder comes back unchanged.
QString TGlobalClient::ConvertURLVariants(const QString &url) const
{
    QString host = FConfig->NetworkOptions()->CurrentItem()->Address();
    // 80 is the default port of HTTP, so it can be left out of the address.
    if (FServerInfo->Port_Httpd() != 80)
        host += u':' + QString::number(FServerInfo->Port_Httpd());
    QString result = url;
    result.replace(QStringLiteral("[%HTTP_HOST%]"), host, Qt::CaseInsensitive);
    return result;
}

// ---- Replies about the account ----------------------------------------------------------------

void TGlobalClient::OnRegisterAckExecute(TBindingEvent *Sender)
{
    const TBitDocument &doc = DocOf(Sender);
    const qint32 code = doc.GetInt32(u"errorcode");
    // The id is required on success alone. Asking for it in a refusal could raise, and the notice
    // with the error code would then not be fired.
    const qint32 userId = code == 0 ? Need(doc, u"userid").ReadInt32() : 0;
    Notices::OnRegisterResult.Fire(code, userId);
}

// Reads the reply into a temporary user, carries it over to the current user, the copies and the
// departments, then starts picture downloads, fires the notices and opens the conversations that
// waited for this user.
void TGlobalClient::OnGetUserInfoAckExecute(TBindingEvent *Sender)
{
    const TBitDocument &doc = DocOf(Sender);
    // An error reply changes nothing and fires nothing; entries waiting in FDelayStartChatList
    // stay there.
    if (doc.GetInt32(u"errorcode") != 0)
        return;
    // The required nodes are read into this local object first, so a missing one raises before a
    // shared copy has been changed.
    TOtherUser user;
    user.SetUserId(Need(doc, u"userid").ReadInt32());
    user.SetUserName(Need(doc, u"username").ReadString());
    user.SetUserType(Need(doc, u"usertype").ReadInt16());
    ReadProfileNodes(doc, user, true);
    user.SetFaceFile(Need(doc, u"facefile").ReadString());
    user.SetPhotoFile(Need(doc, u"photofile").ReadString());
    const quint8 status = Need(doc, u"loginstatus").ReadUInt8();
    // The value is unsigned, so the upper bound is the one check needed; a number above lsPush is
    // taken as offline.
    user.SetLoginStatus(status <= lsPush ? TLoginStatus(status) : lsOffline);
    user.SetModifyTime(Need(doc, u"modifytime").ReadFloat64());
    // The time of this reading comes from the server's clock, not from the local one.
    user.SetlastTime(FServerInfo->ServerTime());
    const qint32 id = user.UserId();

    // A reply about the own account updates the current user and then goes on, because the same id
    // can also stand in the lists below.
    if (id == FCurrentUser->UserId()) {
        ReadProfileNodes(doc, *FCurrentUser, true);
        FCurrentUser->SetFaceFile(user.FaceFile());
        FCurrentUser->SetPhotoFile(user.PhotoFile());
        FCurrentUser->FLoginStatus = user.LoginStatus();
    }
    // Pictures, status and time come from the temporary user, so each copy gets the status after
    // its range check rather than the raw number.
    const auto copyInto = [&](TOtherUser &copy) {
        ReadProfileNodes(doc, copy, true);
        copy.SetFaceFile(user.FaceFile());
        copy.SetPhotoFile(user.PhotoFile());
        copy.SetLoginStatus(user.LoginStatus());
        copy.SetModifyTime(user.ModifyTime());
    };
    // ForEachCopy takes and releases its locks itself; the department lock is taken after it has
    // returned.
    ForEachCopy(*this, id, copyInto);
    {
        auto guard = FDepartmentManager->Guard();
        // UpdateUserInfo takes a non-const document, hence the cast.
        FDepartmentManager->UpdateUserInfo(id, const_cast<TBitDocument *>(&doc));
    }

    // A missing face or photo comes with the delayed fetch, one user a second.
    if (user.FaceFileLoss())
        DelayDown(id, false, user.FaceFile(), QString());
    if (user.PhotoFileLoss())
        DelayDown(id, false, QString(), user.PhotoFile());
    // Fired with no manager's guard held by this method and with the copies updated, so listeners
    // read the new values.
    Notices::OnOtherUserInfoChanged.Fire(id);
    // The pointer is to the local user of this call; a listener must copy what it wants to keep.
    Notices::OnGetUserInfo.Fire(&user);

    // Conversations waiting for this user open now; the own id or name never waits.
    for (qsizetype i = FDelayStartChatList.size() - 1; i >= 0; --i) {
        // The list is walked from its end, so removing entry i does not shift those still to be
        // visited. An entry may be an id or a user name, which is why both are compared.
        const QString entry = FDelayStartChatList.at(i);
        if (entry == QString::number(FCurrentUser->UserId())
            || entry == FCurrentUser->UserName()) {
            FDelayStartChatList.removeAt(i);
        } else if (entry == QString::number(id) || entry == user.UserName()) {
            // The stranger entry is requested before the notice, so it comes first for the
            // listeners that open the conversation.
            FContactManager->StrangerNeeded(id, user.UserName(), user.NickName(),
                                            user.ActualName(), true);
            Notices::OnDelayStartChat.Fire(id);
            FDelayStartChatList.removeAt(i);
        }
    }
}

// Applies the values the server sent back, not those typed in the window, so a refused change
// leaves the current user as it was.
void TGlobalClient::OnChangeUserInfoAckExecute(TBindingEvent *Sender)
{
    const TBitDocument &doc = DocOf(Sender);
    if (doc.GetInt32(u"errorcode") != 0)
        return;
    ReadProfileNodes(doc, *FCurrentUser, false);
    FCurrentUser->FIntroduction = Need(doc, u"introduction").ReadString();
    // The notice comes before the account list is saved, so the windows do not wait for the file.
    Notices::OnChangeUserInfo.Fire();
    // Null when this account is not in the local list; the names are then not saved.
    if (TLocalUser *account = FLocalUserManager->FindLocalUser(FCurrentUser->UserId())) {
        account->SetNickName(FCurrentUser->NickName());
        account->SetActualName(FCurrentUser->ActualName());
        (void)FLocalUserManager->SaveLocalUsers(); // logged; the names come with each sign-in
    }
}

void TGlobalClient::OnChangeSignatureAckExecute(TBindingEvent *Sender)
{
    const TBitDocument &doc = DocOf(Sender);
    if (doc.GetInt32(u"errorcode") != 0)
        return;
    // A reply without the node raises here, before the old signature is replaced or the notice
    // fired.
    FCurrentUser->FSignature = Need(doc, u"signature").ReadString();
    Notices::OnChangeSignature.Fire();
}

void TGlobalClient::OnChangeLoginStatusAckExecute(TBindingEvent *)
{
    // The status changed when it was chosen; the reply carries nothing to apply.
}

void TGlobalClient::OnUpdateUserJoinSettingAckExecute(TBindingEvent *Sender)
{
    const TBitDocument &doc = DocOf(Sender);
    if (doc.GetInt32(u"errorcode") != 0)
        return;
    // Just the value 1 turns the setting on; other numbers count as off.
    FCurrentUser->FOnlyFindMeById = Need(doc, u"onlyfindmebyid").ReadInt16() == 1;
    const quint8 join = Need(doc, u"joinsetting").ReadUInt8();
    // An unknown number keeps the previous join setting, while the question and answer below are
    // still taken over.
    if (join <= jmsNeedAnswer)
        FCurrentUser->FJoinSetting = TJoinMeSetting(join);
    FCurrentUser->FJoinQuestion = Need(doc, u"joinquestion").ReadString();
    FCurrentUser->FJoinAnswer = Need(doc, u"joinanswer").ReadString();
}

void TGlobalClient::OnGetPwdProtectionAckExecute(TBindingEvent *Sender)
{
    try {
        const TBitDocument &doc = DocOf(Sender);
        const qint32 code = doc.GetInt32(u"errorcode");
        if (code == 0) {
            FCurrentUser->FPwdProtection_Question1 = Need(doc, u"question1").ReadString();
            FCurrentUser->FPwdProtection_Question2 = Need(doc, u"question2").ReadString();
            FCurrentUser->FPwdProtection_Question3 = Need(doc, u"question3").ReadString();
            // Set after the three questions have been read, so a missing node does not leave the
            // flag newly set.
            FCurrentUser->FIsSetPwdProtection = true;
        } else if (code == 5) {
            // Code 5 is handled as "no protection set": the flag and the old questions are
            // cleared. Other error codes leave the known state alone.
            FCurrentUser->FIsSetPwdProtection = false;
            FCurrentUser->FPwdProtection_Question1.clear();
            FCurrentUser->FPwdProtection_Question2.clear();
            FCurrentUser->FPwdProtection_Question3.clear();
        }
    } catch (const Exception &e) {
        GlobalClientLog.LogHandler(e, "OnGetPwdProtectionAckExecute");
    }
    // Stands after the catch so that it fires on success, refusal and failure alike. It carries no
    // result; listeners have to look at the current user.
    Notices::OnGetPwdProtection.Fire();
}

void TGlobalClient::OnSetPwdProtectionAckExecute(TBindingEvent *Sender)
{
    // A refusal fires no notice.
    if (DocOf(Sender).GetInt32(u"errorcode") == 0)
        Notices::OnSetPwdProtection.Fire();
}

void TGlobalClient::OnValidatePwdProtectionAckExecute(TBindingEvent *Sender)
{
    const bool ok = DocOf(Sender).GetInt32(u"errorcode") == 0;
    // Listeners get 0 for a match and 1 for whatever error the server gave; the code itself is not
    // passed on.
    Notices::OnValidatePwdProtection.Fire(ok ? 0 : 1);
}

void TGlobalClient::OnChangePasswordAckExecute(TBindingEvent *Sender)
{
    // Read outside the try block because the notice at the end needs it even when applying the
    // password fails.
    const qint32 code = DocOf(Sender).GetInt32(u"errorcode");
    try {
        if (code == 0) {
            // A sign-in after a lost connection sends the password that now holds.
            FLoginParams->SetPassword(FCurrentUser->TempNewPassword());
            // TempNewPassword must still hold the password that was sent when this reply arrives.
            // An account that is not in the local list has nothing to update.
            if (TLocalUser *account = FLocalUserManager->FindLocalUser(FCurrentUser->UserId())) {
                account->SetPassword(FCurrentUser->TempNewPassword());
                // Logged; an old password remembered asks for the new one at the next start.
                (void)FLocalUserManager->SaveLocalUsers();
            }
        }
    } catch (const Exception &e) {
        GlobalClientLog.LogHandler(e, "OnChangePasswordAckExecute");
    }
    // Fired with the server's code in both outcomes; a failure caught above is logged and does not
    // change that code.
    Notices::OnChangePassword.Fire(code);
}

void TGlobalClient::OnUpdateSMSLimitAckExecute(TBindingEvent *Sender)
{
    const TBitDocument &doc = DocOf(Sender);
    if (doc.GetInt32(u"errorcode") != 0)
        return;
    FCurrentUser->FSMSTotal = Need(doc, u"smstotal").ReadInt32();
    // The start of the day arrives in UTC and is kept in local time.
    FCurrentUser->FSMSDayStart = UTCToLocalTime(Need(doc, u"smsdaystart").ReadFloat64());
    FCurrentUser->FSMSDayLimit = Need(doc, u"smsdaylimit").ReadInt32();
    FCurrentUser->FSMSDaySended = Need(doc, u"smsdaysended").ReadInt32();
    FCurrentUser->FSMSTotalSended = Need(doc, u"smstotalsended").ReadInt32();
}

void TGlobalClient::OnChangeLinkDepartAckExecute(TBindingEvent *Sender)
{
    const TBitDocument &doc = DocOf(Sender);
    if (doc.GetInt32(u"errorcode") != 0)
        return;
    // Stored before the notice, so a listener reading the current user sees the same id as the one
    // it is passed.
    FCurrentUser->FLinkDepartId = Need(doc, u"linkdepartid").ReadInt32();
    Notices::OnChangeLinkDepart.Fire(FCurrentUser->FLinkDepartId);
}

// ---- Pushes about other users -----------------------------------------------------------------

void TGlobalClient::ApplyOtherUserStatus(qint32 AUserId, TLoginStatus AStatus, quint8 AClientType,
                                         bool ALoginPush)
{
    // A hidden user counts as not visible, the same as one who is offline.
    const bool visible = AStatus != lsOffline && AStatus != lsHide;
    const auto update = [&](TOtherUser &copy) {
        // The status push fetches missing pictures only for a user who comes into view.
        const bool wasHidden = copy.LoginStatus() == lsOffline || copy.LoginStatus() == lsHide;
        // wasHidden has to be read before the new status is set below. A status push from offline
        // to online fetches pictures, one between two visible statuses does not, and a login push
        // to a visible status does in either case.
        if (visible && (ALoginPush || wasHidden)) {
            copy.TryDownloadFaceFile(false);
            copy.TryDownloadPhotoFile(false);
        }
        copy.SetLoginStatus(AStatus);
        copy.SetClientType(AClientType);
    };

    // Both flags are gathered under the contact lock and used after it is released, so the sound
    // and the listeners do not run while this method holds it.
    bool announceLogin = false;
    bool remindMe = false;
    {
        auto guard = FContactManager->Guard();
        TContactGroup *group = nullptr;
        // FindContact also fills in the group the contact was found in; the checks below depend on
        // it.
        if (TContact *contact =
                FContactManager->FindContact(QString::number(AUserId), group, false)) {
            // The entry of the user's own devices keeps its own status.
            if (group && group->ContactGroupId() != MyDevicesGroupId)
                update(*contact);
            // Counted after the update, so the new status is included.
            if (group)
                group->UpdateOnlineCount();
            // Strangers, blacklisted users, hidden sign-ins and plain status changes are not
            // announced.
            if (ALoginPush && visible && group && group->ContactGroupId() != StrangerGroupId
                && group->ContactGroupId() != BlackListGroupId) {
                announceLogin = true;
                remindMe = contact->RemindMeWhenLogin() == 1;
            }
        }
    }
    ForEachTeamCopy(*this, AUserId, update);
    {
        auto guard = FDepartmentManager->Guard();
        FDepartmentManager->UpdateUserLoginStatus(AUserId, AStatus, AClientType);
        // The count follows the status change under the same guard, so other holders of the lock
        // do not see one without the other.
        FDepartmentManager->UpdateOnlineCount();
    }
    ApplyToSearchCopy(*this, AUserId, update);
    // The sound is played for each announced login; the reminder needs the contact's own setting
    // as well.
    if (announceLogin) {
        FConfig->SoundOptions()->PlaySound_OtherUserLogin();
        if (remindMe)
            Notices::OnRemindMeWhenLogin.Fire(AUserId);
    }
}

void TGlobalClient::OnServer_OtherUserLoginExecute(TBindingEvent *Sender)
{
    const TBitDocument &doc = DocOf(Sender);
    const qint32 id = Need(doc, u"userid").ReadInt32();
    const qint16 status = Need(doc, u"loginstatus").ReadInt16();
    const qint16 clientType = Need(doc, u"clienttype").ReadInt16();
    // 0 and 2 to 5 are taken as they are; everything else, such as 1, 7 or a negative number,
    // becomes lsOnline, since a login push means the user is there.
    const TLoginStatus loginStatus =
        (status == 0 || (status >= 2 && status <= 5)) ? TLoginStatus(status) : lsOnline;
    // The range is checked before narrowing to eight bits: 300 becomes the default 1 and not 44.
    ApplyOtherUserStatus(id, loginStatus,
                         clientType >= 1 && clientType <= 6 ? quint8(clientType) : 1, true);
    Notices::OnOtherUserLogin.Fire(id);
}

void TGlobalClient::OnServer_OtherUserLoginStatusChangedExecute(TBindingEvent *Sender)
{
    const TBitDocument &doc = DocOf(Sender);
    const qint32 id = Need(doc, u"userid").ReadInt32();
    const qint16 status = Need(doc, u"loginstatus").ReadInt16();
    if (status < 0 || status > 5)
        return; // not a status: the push is ignored
    const qint16 clientType = Need(doc, u"clienttype").ReadInt16();
    // The last argument marks this as a status change: no login sound or reminder, and pictures
    // are fetched just for a user who was out of view.
    ApplyOtherUserStatus(id, TLoginStatus(status),
                         clientType >= 1 && clientType <= 6 ? quint8(clientType) : 1, false);
    Notices::OnOtherUserLoginStatusChanged.Fire(id);
}

// Walks the lists itself instead of using ApplyOtherUserStatus, because a logout has to look at
// the status each copy has now. Each guard is released before the next is taken.
void TGlobalClient::OnServer_OtherUserLogoutExecute(TBindingEvent *Sender)
{
    const qint32 id = Need(DocOf(Sender), u"userid").ReadInt32();
    const QString key = QString::number(id);
    {
        auto guard = FContactManager->Guard();
        TContactGroup *group = nullptr;
        if (TContact *contact = FContactManager->FindContact(key, group, false)) {
            // A contact at lsPush keeps that status when the logout arrives.
            if (contact->LoginStatus() != lsPush)
                contact->SetLoginStatus(lsOffline);
            if (group)
                group->UpdateOnlineCount();
        }
    }
    {
        auto guard = FGroupManager->Guard();
        TGroupList *groups = FGroupManager->Groups();
        for (int i = 0; i < groups->Count(); ++i) {
            if (TOtherUser *member = groups->Items(i)->FindMember(key))
                member->SetLoginStatus(lsOffline);
        }
    }
    {
        auto guard = FRoomManager->Guard();
        TRoomList *rooms = FRoomManager->Rooms();
        for (int i = 0; i < rooms->Count(); ++i) {
            TOtherUser *member = rooms->Items(i)->FindMember(key);
            // The null test comes first: most rooms need not have this member.
            if (member && member->LoginStatus() != lsPush)
                member->SetLoginStatus(lsOffline);
        }
    }
    {
        auto guard = FDepartmentManager->Guard();
        TOtherUser *user = FDepartmentManager->FindDepartUser(key);
        // Departments skip a user at lsPush too, and the online count is recalculated just when
        // the status was changed.
        if (user && user->LoginStatus() != lsPush) {
            FDepartmentManager->UpdateUserLoginStatus(id, lsOffline, 1);
            FDepartmentManager->UpdateOnlineCount();
        }
    }
    ApplyToSearchCopy(*this, id, [](TOtherUser &found) {
        if (found.LoginStatus() != lsPush)
            found.SetLoginStatus(lsOffline);
    });
    Notices::OnOtherUserLogout.Fire(id);
}

void TGlobalClient::OnServer_OtherUserInfoChangedExecute(TBindingEvent *Sender)
{
    const TBitDocument &doc = DocOf(Sender);
    const qint32 id = Need(doc, u"userid").ReadInt32();
    // The own id updates the current user and fires the notice for the own data, then continues,
    // since the user's other copies must change as well.
    if (id == FCurrentUser->UserId()) {
        ReadProfileNodes(doc, *FCurrentUser, true);
        Notices::OnChangeUserInfo.Fire();
    }
    const auto copyInto = [&](TOtherUser &copy) { ReadProfileNodes(doc, copy, true); };
    // The profile nodes are read again from the document for each copy, under the lock of the list
    // that holds it.
    ForEachCopy(*this, id, copyInto);
    {
        auto guard = FDepartmentManager->Guard();
        FDepartmentManager->UpdateUserInfo(id, const_cast<TBitDocument *>(&doc));
    }
    Notices::OnOtherUserInfoChanged.Fire(id);
}

void TGlobalClient::OnServer_OtherUserSignatureChangedExecute(TBindingEvent *Sender)
{
    const TBitDocument &doc = DocOf(Sender);
    const qint32 id = Need(doc, u"userid").ReadInt32();
    const QString signature = Need(doc, u"signature").ReadString();
    // The user's own signature changed in another sign-in: this one shows it too.
    if (id == FCurrentUser->UserId() && signature != FCurrentUser->Signature()) {
        // Reached just when the text differs, so a push that repeats the signature already shown
        // does not fire the own notice again.
        FCurrentUser->FSignature = signature;
        Notices::OnChangeSignature.Fire();
    }
    const auto apply = [&](TOtherUser &copy) { copy.SetSignature(signature); };
    // The user's own id passes through here too, which keeps copies in groups and rooms in step
    // with the current user.
    ForEachCopy(*this, id, apply);
    {
        auto guard = FDepartmentManager->Guard();
        FDepartmentManager->UpdateUserSignature(id, signature);
    }
    Notices::OnOtherUserSignatureChanged.Fire(id);
}

void TGlobalClient::OnServer_OtherUserFaceChangedExecute(TBindingEvent *Sender)
{
    const TBitDocument &doc = DocOf(Sender);
    const qint32 id = Need(doc, u"userid").ReadInt32();
    const QString face = Need(doc, u"facefile").ReadString();
    // The download announces the change once the file has arrived.
    ForEachCopy(*this, id, [&](TOtherUser &copy) {
        // The new name is set before the download is tried, so that the attempt is made for the
        // new file and not the old one.
        copy.SetFaceFile(face);
        copy.TryDownloadFaceFile(false);
    });
    // This guard lasts to the end of the method; it is taken after ForEachCopy has released the
    // other locks.
    auto guard = FDepartmentManager->Guard();
    FDepartmentManager->UpdateUserFaceFile(id, face);
}

void TGlobalClient::OnServer_OtherUserPhotoChangedExecute(TBindingEvent *Sender)
{
    const TBitDocument &doc = DocOf(Sender);
    const qint32 id = Need(doc, u"userid").ReadInt32();
    const QString photo = Need(doc, u"photofile").ReadString();
    ForEachCopy(*this, id, [&](TOtherUser &copy) {
        // As with the face, the name must be in place before the download is tried.
        copy.SetPhotoFile(photo);
        copy.TryDownloadPhotoFile(false);
    });
    auto guard = FDepartmentManager->Guard();
    FDepartmentManager->UpdateUserPhotoFile(id, photo);
}

// Builds the whole item first, then puts it into the message box, then into the history, and fires
// the notices last, so the windows find the message when they refresh.
void TGlobalClient::OnServer_ReceivedSysMsgExecute(TBindingEvent *Sender)
{
    const TBitDocument &doc = DocOf(Sender);
    const qint64 id = Need(doc, u"sysmsgid").ReadInt64();
    // The placeholder is replaced before storing, so the message box and the history hold the
    // finished link.
    const QString link = ConvertURLVariants(Need(doc, u"link").ReadString());
    const TDateTime sendTime = UTCToLocalTime(Need(doc, u"sendtime").ReadFloat64());
    // Owned here until it is moved into the box: if a node below is missing, the exception frees
    // the item and no half-filled message is stored.
    auto item = std::make_unique<TMsgBoxItem_System>();
    item->FSysMsgId = id;
    item->FTitle = Need(doc, u"title").ReadString();
    item->FCategory = Need(doc, u"category").ReadString();
    item->FContent = Need(doc, u"content").ReadString();
    item->FLink = link;
    item->FAttachfile = Need(doc, u"attachfile").ReadString();
    item->FNeedReaded = Need(doc, u"needreaded").ReadInt16();
    item->FNeedFeedback = Need(doc, u"needfeedback").ReadInt16();
    item->FSendTime = sendTime;
    // Moving the pointer leaves the item itself where it is, so this reference stays valid after
    // the move for as long as the box keeps the item; "item" is null from then on.
    const TMsgBoxItem_System &stored = *item;
    // Inserted at the front, so the latest arrival comes first.
    FMsgBoxManager->StoredItems().insert(FMsgBoxManager->StoredItems().begin(), std::move(item));
    // One the history cannot keep (a full disk) stays in the message box for this session;
    // the failure is logged and does not stop the notices.
    if (!FDatabaseManager->AddSysMsg(stored.FSysMsgId, stored.FTitle, stored.FCategory,
                                     stored.FContent, stored.FLink, stored.FAttachfile,
                                     stored.FNeedReaded, stored.FNeedFeedback, stored.FSendTime))
        GlobalClientLog.LogText(
            QStringLiteral("system message %1 is kept in the message box only").arg(id),
            "OnServer_ReceivedSysMsgExecute");
    Notices::OnReceivedSysMsg.Fire();
    Notices::OnSysMsgRefresh.Fire();
}
