// Receiving: the requests for what arrived while the user was away, the four steps every
// received message goes through, and the other pushes of the chat.
#include "messaging/Chat.h"

#include "core/BindingEvents.h"
#include "core/Config.h"
#include "core/ContentText.h"
#include "core/Exception.h"
#include "core/LoginParams.h"
#include "core/Nodes.h"
#include "core/OtherUser.h"
#include "directory/AddressList.h"
#include "directory/Contacts.h"
#include "directory/DirectoryNotices.h"
#include "directory/Recents.h"
#include "messaging/ChatFileTransfers.h"
#include "messaging/ChatShared.h"
#include "messaging/Database.h"
#include "messaging/MessagingNotices.h"
#include "messaging/MsgBox.h"

#include <QSet>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

using namespace ChatShared;

namespace {

// A message push is applied only when it says whose message it is, what it says and when it
// was sent: one that lacks any of these is logged and dropped, never stored with empty
// fields. Its look (type, level, font, names) and sequence id take their defaults.
void RequireNodes(const TBitDocument *doc, std::initializer_list<QStringView> names)
{
    if (!doc)
        throw Exception(QStringLiteral("A push without its document"));
    QStringList missing;
    for (QStringView name : names) {
        if (!doc->FindNode(name))
            missing << name.toString();
    }
    if (!missing.isEmpty())
        throw Exception(QStringLiteral("%1 lacks %2").arg(doc->Name(), missing.join(u", ")));
}

// A group's or room's key in the books kept by conversation (one-to-one is 0).
qint64 TeamKey(TSuperObjectClass AKind, qint32 AId)
{
    return (qint64(AKind) << 32) | quint32(AId);
}

// The conversation a failed store is noted under: one-to-one 0, teams by kind and id.
qint64 FailureKey(const TChatManager::TReceivedMessage &m)
{
    return m.Team ? TeamKey(m.Team->ChatCategory, m.Id) : 0;
}

// The kind of a team key's conversation.
const TTeamKind &KindOfKey(qint64 AKey)
{
    return TSuperObjectClass(AKey >> 32) == socRoomChat ? TTeamKind::Room() : TTeamKind::Group();
}

// The history file a failure key's conversation is stored in.
TDatabaseManager::TDBFile FileOfKey(qint64 AKey)
{
    if (AKey == 0)
        return TDatabaseManager::dbMessages;
    return TSuperObjectClass(AKey >> 32) == socRoomChat ? TDatabaseManager::dbRoomMessages
                                                        : TDatabaseManager::dbGroupMessages;
}

// Live pushes may carry a sender's wrong clock: over an hour off, the local clock wins.
TDateTime FixSendTime(TDateTime utc, bool correct)
{
    TDateTime local = UTCToLocalTime(utc);
    const TDateTime now = Now();
    if (correct && std::trunc(std::fabs(now - local) * 24) > 1)
        local = now;
    return local;
}

} // namespace

// ---------------------------------------------------------------- requests after sign-in

void TChatManager::GetOfflineMessages()
{
    ChatLog.Guard("GetOfflineMessages", [&] {
        if (!SignedIn())
            return;
        FLastMsgSid = FSyncFromSid;
        FNewestSid = std::max(FNewestSid, Db()->GetLastMsgSid());
        TBitDocument request;
        request.SetName(QStringLiteral("Chat.GetOfflineMessages"));
        Send(request);
    });
}

void TChatManager::SendTeamRequest(const TTeamKind &AKind, const char *AName, qint32 AId,
                                   qint64 ASid,
                                   std::function<void(const TRequestResult &)> AAnswered)
{
    if (!SignedIn())
        return;
    TBitDocument request;
    request.SetName(AKind.Of(AName));
    Nodes::Int32(request.Root(), AKind.IdNode, AId);
    Nodes::Int64(request.Root(), QStringLiteral("lastread_sid"), ASid);
    if (!AAnswered) {
        Send(request);
        return;
    }
    GlobalClient->SendMainCmdData(request).Watch(std::move(AAnswered)).Background();
}

void TChatManager::GetGroupOfflineMessages(qint32 AGroupId, qint64 ALastReadSid)
{
    SendTeamRequest(TTeamKind::Group(), "%1Chat.Get%1OfflineMessages", AGroupId, ALastReadSid);
}

void TChatManager::GetGroupSynchronizeMessages(qint32 AGroupId, qint32 ALastMsgId)
{
    SendTeamRequest(TTeamKind::Group(), "%1Chat.Get%1SynchronizeMessages", AGroupId,
                    qint64(ALastMsgId));
}

void TChatManager::GetRoomOfflineMessages(qint32 ARoomId, qint64 ALastReadSid)
{
    SendTeamRequest(TTeamKind::Room(), "%1Chat.Get%1OfflineMessages", ARoomId, ALastReadSid);
}

void TChatManager::GetRoomSynchronizeMessages(qint32 ARoomId, qint32 ALastMsgId)
{
    SendTeamRequest(TTeamKind::Room(), "%1Chat.Get%1SynchronizeMessages", ARoomId,
                    qint64(ALastMsgId));
}

void TChatManager::GetAllTeamOfflineMessages(const TTeamKind &AKind)
{
    ChatLog.Guard(AKind.Of("GetAll%1OfflineMessages"), [&] {
        TTeamManager *teams = TeamManager(AKind);
        if (!SignedIn() || !teams)
            return;
        // A team with messages of the user still awaiting the server is synchronised from
        // its start: such a message may hold a sequence id below the newest stored one, and
        // only its listing settles it.
        QSet<qint32> awaiting;
        for (const TDB_GroupMessage &m :
             Db()->AwaitingTeamMessages(AKind.ChatCategory, CurrentUserId()))
            awaiting.insert(m.GroupId);
        // A team whose history may miss a message below later ones starts where the history
        // kept it.
        const QHash<int, int> resync = Db()->ResyncSids(AKind.ChatCategory);
        for (auto it = resync.cbegin(); it != resync.cend(); ++it)
            FResyncSids.insert(TeamKey(AKind.ChatCategory, it.key()), it.value());
        // The ids and read marks are taken under the team manager's lock, sent after it.
        const std::vector<TTeamManager::TTeamInfo> infos = teams->TeamInfos();
        // Where each catch-up begins is kept before anything of it arrives; one that an
        // earlier run began and never saw through keeps its lower start.
        for (const TTeamManager::TTeamInfo &team : infos) {
            if (!Db()->KeepCatchUpSid(AKind.ChatCategory, team.Id, qint32(team.LastRecvMsgSID)))
                ChatLog.LogText(
                    QStringLiteral("where the catch-up of %1 begins is not kept").arg(team.Id),
                    "GetAllTeamOfflineMessages");
        }
        const QHash<int, int> catchUp = Db()->CatchUpSids(AKind.ChatCategory);
        for (auto it = FCatchUpSids.begin(); it != FCatchUpSids.end();) {
            if (&KindOfKey(it.key()) == &AKind)
                it = FCatchUpSids.erase(it);
            else
                ++it;
        }
        for (const TTeamManager::TTeamInfo &team : infos) {
            const qint64 key = TeamKey(AKind.ChatCategory, team.Id);
            FCatchUpSids.insert(key, catchUp.value(team.Id, qint32(team.LastRecvMsgSID)));
            // The catch-up is over once both answers came: each follows the last message it
            // handed out.
            FCatchUpWaits.insert(key, 2);
            const quint32 signIn = FSignInCount;
            const auto answered = [this, key, signIn](const TRequestResult &AResult) {
                CatchUpAnswered(key, signIn, AResult);
            };
            SendTeamRequest(AKind, "%1Chat.Get%1OfflineMessages", team.Id, team.LastRecvMsgSID,
                            answered);
            qint64 from = awaiting.contains(team.Id) ? 0 : (Db()->*AKind.LastMsgSid)(team.Id);
            if (const auto kept = resync.constFind(team.Id); kept != resync.cend())
                from = std::min<qint64>(from, *kept);
            SendTeamRequest(AKind, "%1Chat.Get%1SynchronizeMessages", team.Id, from, answered);
        }
    });
}

void TChatManager::CatchUpAnswered(qint64 AKey, quint32 ASignIn, const TRequestResult &AResult)
{
    ChatLog.Guard("CatchUpAnswered", [&] {
        // A catch-up that did not end (the connection lost, no answer) keeps its start for the
        // next sign-in, as does one with messages still to be stored again.
        if (!AResult.Done() || ASignIn != FSignInCount || !SignedIn())
            return;
        const auto waits = FCatchUpWaits.find(AKey);
        if (waits == FCatchUpWaits.end() || --*waits > 0 || FStoreFailedSids.contains(AKey))
            return;
        FCatchUpWaits.erase(waits);
        if (!Db()->ClearCatchUpSid(KindOfKey(AKey).ChatCategory, qint32(AKey & 0xFFFFFFFF)))
            return;
        FCatchUpSids.remove(AKey);
    });
}

void TChatManager::GetAllGroupOfflineMessages()
{
    GetAllTeamOfflineMessages(TTeamKind::Group());
}

void TChatManager::GetAllRoomOfflineMessages()
{
    GetAllTeamOfflineMessages(TTeamKind::Room());
}

void TChatManager::KeepSyncStart()
{
    ChatLog.Guard("KeepSyncStart", [&] {
        ++FSignInCount;
        // The one-to-one history keeps its start under id 0 (its other marks are by team).
        FSyncFromSid = Db()->GetLastMsgSid();
        const QHash<int, int> kept = Db()->ResyncSids(socChat);
        if (const auto start = kept.constFind(0); start != kept.cend())
            FSyncFromSid = std::min(FSyncFromSid, *start);
        // Not kept: this sign-in still asks from it, only a break before the answer would
        // ask from a later one next time.
        if (!Db()->KeepResyncSid(socChat, 0, FSyncFromSid))
            ChatLog.LogText(
                QStringLiteral("the synchronisation start %1 could not be kept").arg(FSyncFromSid),
                "KeepSyncStart");
    });
}

void TChatManager::AfterLoginSuccess()
{
    ChatLog.Guard("AfterLoginSuccess", [&] {
        if (!GlobalClient)
            return;
        TBitDocument request;
        request.SetName(QStringLiteral("Chat.GetSynchronizeMessagesBySID"));
        Nodes::Int32(request.Root(), QStringLiteral("lastmsgid"), FLastMsgSid);
        // The answer comes after every message the server handed out for it, each stored or
        // noted as failed by then. From now on the account's messages reach this session as
        // they come, so the next sign-in may start from the history's newest again; one that
        // failed to be stored keeps the start until it is asked for again.
        const quint32 signIn = FSignInCount;
        GlobalClient->SendMainCmdData(request)
            .Watch([this, signIn](const TRequestResult &AResult) {
                ChatLog.Guard("SynchronizeAnswered", [&] {
                    if (!AResult.Done() || signIn != FSignInCount || !SignedIn()
                        || FStoreFailedSids.contains(0))
                        return;
                    if (!Db()->ClearResyncSid(socChat, 0))
                        ChatLog.LogText(QStringLiteral("the synchronisation start stays kept"),
                                        "SynchronizeAnswered");
                });
            })
            .Background();
    });
}

void TChatManager::GetMessageAroundByMsgId(const QString &AMsgId)
{
    ChatLog.Guard("GetMessageAroundByMsgId", [&] {
        const int page = Db()->getMessageAroundByMsgid(AMsgId, FGetChatLogs_PageSize);
        Notices::OnGetMessageAround.Fire(page, &AMsgId);
    });
}

// ---------------------------------------------------------------- receiving

// A message push of any of the three kinds goes through four steps: it is decoded into one
// record, stored, routed to an open window or to the message box, and answered
// automatically where the user's status asks for it.

TChatManager::TReceivedMessage TChatManager::DecodeMessage(const TBitDocument &ADoc,
                                                           const TTeamKind *ATeam,
                                                           bool ASynchronized) const
{
    const QStringView idNode = ATeam ? QStringView(ATeam->IdNode) : QStringView(u"userid");
    RequireNodes(&ADoc, {idNode, u"msgid", u"content", u"sender_userid", u"sendtime"});
    TReceivedMessage m;
    m.Team = ATeam;
    m.Synchronized = ASynchronized;
    m.Id = ADoc.GetInt32(ATeam ? QStringView(ATeam->IdNode) : QStringView(u"userid"));
    m.MsgId = ADoc.GetString(u"msgid");
    if (!ATeam)
        m.MsgType = TMsgType(quint8(ADoc.GetInt32(u"msgtype")) == 1 ? 1 : 0);
    m.MsgLevel = TMsgLevel(quint8(ADoc.GetInt32(u"msglevel")) == 1 ? 1 : 0);
    m.Content = ADoc.GetString(u"content");
    m.FontString = ADoc.GetString(u"fontstring");
    m.SenderId = ADoc.GetInt32(u"sender_userid");
    m.SenderNickName = ADoc.GetString(u"sender_nickname");
    m.SenderActualName = ADoc.GetString(u"sender_actualname");
    if (!ASynchronized)
        m.Sid = ADoc.GetInt32(u"lastmsgid");
    else
        m.Sid = ATeam ? qint32(ADoc.GetInt64(u"sid")) : ADoc.GetInt32(u"sid");
    // A message is dated with its send time, whatever road it came by; over an hour off the
    // local clock that clock is taken instead, for live messages and for every group and room
    // message alike, so that a catch-up cut short (part offline, part synchronised) dates all
    // of them by one rule. A synchronised one-to-one message keeps its own time.
    m.SendTime = FixSendTime(ADoc.GetFloat64(u"sendtime"), !ASynchronized || ATeam);
    m.Me = CurrentUserId();
    // A synchronised group or room message is new here where this device's catch-up had not
    // reached it: above the read mark it began from (kept until it is over, a kill part way
    // included); it then goes as an offline one would (the user's own, from another device,
    // waits with the others, uncounted). Anything else the synchronisation brings was had
    // elsewhere.
    if (!ASynchronized) {
        m.New = true;
    } else if (ATeam) {
        const auto from = FCatchUpSids.constFind(TeamKey(ATeam->ChatCategory, m.Id));
        m.New = from != FCatchUpSids.cend() && m.Sid > *from;
    }
    return m;
}

bool TChatManager::StoreMessage(TReceivedMessage &AMessage)
{
    TReceivedMessage &m = AMessage;
    if (m.Team) {
        TTeamManager *teams = TeamManager(*m.Team);
        if (m.Id == 0 || !teams || !teams->TeamInfo(m.Id, m.TeamInfo))
            return false;
        // A message the person cleared counts as held: it is not added back.
        if (!(Db()->*m.Team->IsNewMessage)(m.MsgId)
            || Db()->ClearedMessage(m.Team->ChatCategory, m.MsgId)) {
            NoteOwnMessageListed(m);
            NoteTeamMessageHeld(m);
            return false;
        }
        const auto add = [&] {
            return Db()->AddReceivedTeamMessage(
                m.Team->ChatCategory, m.MsgId, m.Id, m.MsgLevel, m.Content, m.FontString,
                m.SenderId, m.SenderNickName, m.SenderActualName, m.SendTime, m.Sid);
        };
        // The server moves the member's read mark as it hands messages out, so a message
        // that could not be stored is asked for again from the history's own start.
        if (!KeepResyncPoint(m) || !add()) {
            NoteStoreFailed(m);
            return false;
        }
        NoteTeamMessageHeld(m);
        NoteStoreWorks();
        GlobalClient->RecentItemManager()->AddTeam(*m.Team, m.Id);
        return true;
    }

    FNewestSid = std::max(FNewestSid, m.Sid);
    // The receipt tells the server it may forget the message: it goes only once the message
    // is stored (or is one this client drops on purpose), never before.
    const auto confirm = [&] {
        if (!m.Synchronized)
            ReportMessage(m.SenderId, m.MsgId);
    };
    if (m.SenderId == 0) {
        confirm();
        return false;
    }
    // The user's own id never becomes a stranger; messages from the user's other devices
    // need no contact of their own.
    if (m.SenderId != m.Me) {
        TContactManager *contacts = GlobalClient->ContactManager();
        contacts->StrangerNeeded(m.SenderId, QString(), m.SenderNickName, m.SenderActualName,
                                 true);
        m.Contact = contacts->FindContact(QString::number(m.SenderId), true);
        if (!m.Contact) {
            confirm();
            return false;
        }
    }
    if (!Db()->VerificationMessage(m.MsgId) || Db()->ClearedMessage(socChat, m.MsgId)) {
        NoteOwnMessageListed(m);
        confirm();
        return false;
    }
    // A message about a received file names its transfer: the transfer takes its id.
    static const QString receiveFile = QStringLiteral("[Msg_ReceiveFile]");
    if (!m.Synchronized && m.Content.contains(receiveFile)) {
        const QString element = m.Content.section(receiveFile, 1, 1);
        GlobalClient->ChatFileTransfers()->TieReceivedMessage(
            element.section(QStringLiteral("[/Msg_ReceiveFile]"), 0, 0).section(u'|', 0, 0),
            m.MsgId, m.SenderId);
    }
    m.Peer = m.Id != m.Me ? m.Id : m.SenderId;
    if (m.IsAutoReply()) {
        confirm();
        return true;
    }
    // The user's own message from another device is kept as such: the conversation with the
    // own devices tells its sides by that, never by a name.
    bool stored = false;
    if (m.SenderId == m.Me) {
        TContact *peer =
            GlobalClient->ContactManager()->FindContact(QString::number(m.Peer), true);
        stored = Db()->AddMessage(
            m.MsgId, m.MsgType, m.MsgLevel, m.Content, m.FontString, m.Me, QString(), QString(),
            m.Peer, peer ? peer->GetShowName(false) : QString(), m.SenderActualName, m.SendTime,
            m.Sid, QString(), ssSettled, TStoredFrom::OtherDevice);
    } else {
        stored = Db()->AddMessage(m.MsgId, m.MsgType, m.MsgLevel, m.Content, m.FontString,
                                  m.SenderId, m.Contact->GetShowName(false), m.SenderActualName,
                                  m.Me, QString(), QString(), m.SendTime, m.Sid, QString(),
                                  ssSettled, TStoredFrom::Server);
    }
    if (!stored) {
        NoteStoreFailed(m);
        return false;
    }
    NoteStoreWorks();
    confirm();
    return true;
}

void TChatManager::NoteOwnMessageListed(const TReceivedMessage &m)
{
    // The server hands back a message this user sent: it has it, so it is not lost, and it
    // reaches its receiver whenever that one signs in.
    if (m.SenderId != m.Me)
        return;
    if (!m.Team)
        DeleteStoredMessage(m.Id, m.MsgId);
    SettleHeld(m.Team ? m.Team->ChatCategory : socChat, m.MsgId, "NoteOwnMessageListed");
}

void TChatManager::NoteStoreFailed(const TReceivedMessage &m)
{
    ChatLog.LogText(
        QStringLiteral("message %1 could not be stored; it is not confirmed").arg(m.MsgId),
        "StoreMessage");
    const qint64 key = FailureKey(m);
    std::set<qint32> &failed = FStoreFailedSids[key];
    failed.insert(m.Sid);
    FStoreFailuresAsked.remove(key);
    // A team's history may hold later messages already (handed out before this one): the
    // start is kept now, where the history can still take it.
    if (m.Team && (Db()->*m.Team->LastMsgSid)(m.Id) > m.Sid)
        KeepResyncFrom(m, *failed.begin() - 1);
    if (!FStoreFailureTold) {
        FStoreFailureTold = true;
        Notices::OnMessageStoreFailed.Fire();
    }
    // No later message may come to show that writing works again: while these wait, the
    // history is looked at for room now and then.
    if (!FStoreRetryTimer.isActive() && SignedIn()) {
        FStoreRetryTimer.setInterval(int(FTimings.StoreRetryInterval.count()));
        FStoreRetryTimer.start();
    }
}

void TChatManager::NoteStoreWorks()
{
    // Writing works again: a later failure is an outage of its own, told again.
    FStoreFailureTold = false;
    if (!FStoreFailedSids.isEmpty())
        AskAgainForFailed([](qint64) { return true; });
}

void TChatManager::OnStoreRetryTimer()
{
    ChatLog.Guard("OnStoreRetryTimer", [&] {
        if (FStoreFailedSids.isEmpty() || !SignedIn()) {
            FStoreRetryTimer.stop();
            return;
        }
        // Room in a file is checked, not proven: should storing fail again the messages wait
        // for the next look, and the person is not told a second time.
        AskAgainForFailed([](qint64 AKey) { return Db()->HasRoomToStore(FileOfKey(AKey)); });
    });
}

void TChatManager::AskAgainForFailed(const std::function<bool(qint64)> &AMayStore)
{
    // What could not be stored is asked for once more. Unconfirmed one-to-one messages come
    // with the offline ones; the rest is synchronised again from below the first that failed.
    // A team's failures are forgotten only once each is held.
    if (const auto chat = FStoreFailedSids.constFind(0);
        chat != FStoreFailedSids.cend() && AMayStore(0)) {
        const qint32 from = std::max(0, *chat->begin() - 1);
        FStoreFailedSids.erase(chat);
        TBitDocument offline;
        offline.SetName(QStringLiteral("Chat.GetOfflineMessages"));
        Send(offline);
        TBitDocument synchronize;
        synchronize.SetName(QStringLiteral("Chat.GetSynchronizeMessagesBySID"));
        Nodes::Int32(synchronize.Root(), QStringLiteral("lastmsgid"), from);
        Send(synchronize);
    }
    for (auto it = FStoreFailedSids.cbegin(); it != FStoreFailedSids.cend(); ++it) {
        if (it->empty() || FStoreFailuresAsked.contains(it.key()) || !AMayStore(it.key()))
            continue;
        FStoreFailuresAsked.insert(it.key());
        SendTeamRequest(KindOfKey(it.key()), "%1Chat.Get%1SynchronizeMessages",
                        qint32(it.key() & 0xFFFFFFFF), std::max(0, *it->begin() - 1));
    }
}

bool TChatManager::KeepResyncPoint(const TReceivedMessage &m)
{
    const auto failed = FStoreFailedSids.constFind(FailureKey(m));
    if (failed == FStoreFailedSids.cend() || failed->empty() || m.Sid <= *failed->begin())
        return true;
    return KeepResyncFrom(m, *failed->begin() - 1);
}

bool TChatManager::KeepResyncFrom(const TReceivedMessage &m, qint32 AFrom)
{
    const qint64 key = FailureKey(m);
    const qint32 from = std::max(0, AFrom);
    const auto kept = FResyncSids.constFind(key);
    if (kept != FResyncSids.cend() && *kept <= from)
        return true;
    // Only ever lowered: a start kept earlier (by this session or one before) stays.
    if (!Db()->KeepResyncSid(m.Team->ChatCategory, m.Id, from))
        return false;
    FResyncSids.insert(key, from);
    return true;
}

void TChatManager::NoteTeamMessageHeld(const TReceivedMessage &m)
{
    const qint64 key = FailureKey(m);
    if (const auto failed = FStoreFailedSids.find(key); failed != FStoreFailedSids.end()) {
        failed->erase(m.Sid);
        if (failed->empty()) {
            FStoreFailedSids.erase(failed);
            FStoreFailuresAsked.remove(key);
        } else if (*failed->begin() < m.Sid) {
            return; // a gap below it remains
        }
    }
    // Synchronisation hands a team's messages out in order: one held with no failure below
    // it means the history holds the team's messages up to it.
    const auto kept = FResyncSids.find(key);
    if (!m.Synchronized || kept == FResyncSids.end() || *kept >= m.Sid)
        return;
    if (m.Sid >= (Db()->*m.Team->LastMsgSid)(m.Id)) {
        // A start the history still holds stays known, so that it is cleared again later.
        if (Db()->ClearResyncSid(m.Team->ChatCategory, m.Id))
            FResyncSids.erase(kept);
    } else if (Db()->MoveResyncSid(m.Team->ChatCategory, m.Id, m.Sid)) {
        *kept = m.Sid;
    }
}

namespace {

// The message-box item of a received message, with the sender's face as the views show it.
template <class Item>
std::unique_ptr<Item> NewItem(const TChatManager::TReceivedMessage &m, const QString &objects)
{
    auto item = std::make_unique<Item>();
    item->FMsgId = m.MsgId;
    item->FMsgLevel = m.MsgLevel;
    item->FContent = m.Content;
    item->FFontString = m.FontString;
    item->FSuperObjects = objects;
    item->FSender_UserId = m.SenderId;
    item->FSender_NickName = m.SenderNickName;
    item->FSender_ActualName = m.SenderActualName;
    item->FSendTime = m.SendTime;
    if (TOtherUser *other = GlobalClient->FindOtherUser(QString::number(m.SenderId))) {
        item->FSender_ChatImageName = other->FaceFile();
        item->FSender_Sex = other->Sex();
    } else {
        item->FSender_Sex = usMan;
    }
    return item;
}

} // namespace

std::unique_ptr<TMsgBoxItem> TChatManager::NewMsgBoxItem(const TReceivedMessage &AMessage)
{
    const TReceivedMessage &m = AMessage;
    if (!m.Team) {
        auto item = NewItem<TMsgBoxItem_ChatMsg>(
            m, GetSuperObjectsFromContent(m.Content, QString(), 0, QString()));
        item->FMsgType = m.MsgType;
        return item;
    }
    const QString objects =
        GetSuperObjectsFromContent(m.Content, QString(), m.Team->ChatType, QString());
    if (m.Team->ChatCategory == socRoomChat) {
        auto item = NewItem<TMsgBoxItem_RoomChatMsg>(m, objects);
        item->FRoomId = m.Id;
        item->FRoomName = m.TeamInfo.Name;
        return item;
    }
    auto item = NewItem<TMsgBoxItem_GroupChatMsg>(m, objects);
    item->FGroupId = m.Id;
    item->FGroupName = m.TeamInfo.Name;
    return item;
}

bool TChatManager::RouteMessage(const TReceivedMessage &AMessage)
{
    return AMessage.Team ? RouteTeamMessage(AMessage) : RouteChatMessage(AMessage);
}

std::unique_ptr<TMsgBoxItem> TChatManager::NewDeviceItem(const TReceivedMessage &m)
{
    // Messages the user sent from another device show that device's face and name.
    std::unique_ptr<TMsgBoxItem> item = NewMsgBoxItem(m);
    auto &chat = static_cast<TMsgBoxItem_ChatMsg &>(*item);
    chat.FSender_ChatImageName =
        TGlobalClient::GetAppPath_Images_WebBrowser() + QStringLiteral("/myDevice.png");
    chat.FSender_Sex = usNone;
    chat.FSender_NickName = MyDevicesName();
    return item;
}

void TChatManager::AddUnreadChat(const TReceivedMessage &m)
{
    std::unique_ptr<TMsgBoxItem> item = m.SenderId != m.Me ? NewMsgBoxItem(m) : NewDeviceItem(m);
    if (m.SenderId != m.Me && m.Contact)
        item->FBlinkIcon = m.Contact->CreateFaceIcon();
    GlobalClient->MsgBoxManager()->AddUnreadMessage(std::move(item));
    Notices::OnStartBlinkUserFace.Fire(m.SenderId);
}

void TChatManager::AddUnreadTeam(const TReceivedMessage &m, bool ALive, bool ARecount)
{
    const TTeamNotices &notices = m.Team->Notices;
    const bool pointOut = m.TeamInfo.MsgHint == 1;
    std::unique_ptr<TMsgBoxItem> item = NewMsgBoxItem(m);
    item->FNeedBlink = pointOut;
    TMsgBoxManager *box = GlobalClient->MsgBoxManager();
    box->AddUnreadMessage(std::move(item));
    // The team's count is read again from what is kept unread (the team announces it); a
    // message the user sent from another device neither counts nor blinks.
    if (ARecount)
        box->RecountUnread(m.Team->ChatCategory, m.Id);
    if (pointOut && m.SenderId != m.Me) {
        notices.OnStartBlink.Fire(m.Id);
        if (ALive)
            (GlobalClient->Config()->SoundOptions()->*m.Team->PlayMessageSound)();
    }
}

void TChatManager::RestoreUnread()
{
    ChatLog.Guard("RestoreUnread", [&] {
        TMsgBoxManager *box = GlobalClient->MsgBoxManager();
        const qint32 me = CurrentUserId();
        // The message as a received one: it goes to the message box as it did when it came.
        const auto message = [&](const auto &ARow, const TTeamKind *ATeam) {
            TReceivedMessage m;
            m.Team = ATeam;
            m.MsgId = ARow.MsgId;
            m.MsgLevel = ARow.MsgLevel;
            m.Content = ARow.Content;
            m.FontString = ARow.Font;
            m.SenderId = ARow.Sender_UserId;
            m.SenderNickName = ARow.Sender_NickName;
            m.SenderActualName = ARow.Sender_ActualName;
            m.Me = me;
            return m;
        };
        std::vector<TReceivedMessage> unread;
        for (const TDB_Message &row : Db()->UnreadMessages()) {
            TReceivedMessage m = message(row, nullptr);
            m.Id = row.Receiver_UserId;
            m.MsgType = row.MsgType;
            m.SendTime = row.Sendtime;
            if (m.SenderId != me)
                m.Contact =
                    GlobalClient->ContactManager()->FindContact(QString::number(m.SenderId), true);
            m.Peer = m.Id != me ? m.Id : m.SenderId;
            unread.push_back(m);
        }
        for (const TTeamKind *kind : {&TTeamKind::Group(), &TTeamKind::Room()}) {
            TTeamManager *teams = TeamManager(*kind);
            for (const TDB_GroupMessage &row : Db()->UnreadTeamMessages(kind->ChatCategory)) {
                TReceivedMessage m = message(row, kind);
                m.Id = row.GroupId;
                m.SendTime = row.SendTime;
                // A team the user is no longer in keeps nothing unread.
                if (!teams || !teams->TeamInfo(m.Id, m.TeamInfo)) {
                    if (!Db()->ForgetUnread(kind->ChatCategory, m.Id))
                        ChatLog.LogText(QStringLiteral("the history keeps %1 unread").arg(m.MsgId),
                                        "RestoreUnread");
                    continue;
                }
                unread.push_back(m);
            }
        }
        // In the order they came, the newest ending first in the box as it did then; within a
        // conversation in its own order, whatever their dates say.
        std::vector<std::pair<TDateTime, const TReceivedMessage *>> ordered;
        QHash<QPair<const TTeamKind *, qint32>, TDateTime> latest;
        for (const TReceivedMessage &m : unread) {
            TDateTime &at = latest[qMakePair(m.Team, m.Team ? m.Id : m.Peer)];
            at = std::max(at, m.SendTime);
            ordered.emplace_back(at, &m);
        }
        std::stable_sort(ordered.begin(), ordered.end(),
                         [](const auto &A, const auto &B) { return A.first < B.first; });
        // What the box still holds (a reconnection) stays as it is.
        const QSet<QString> held = box->HeldUnreadIds();
        for (const auto &[at, message] : ordered) {
            const TReceivedMessage &m = *message;
            if (held.contains(m.MsgId.toLower()))
                continue;
            if (m.Team)
                AddUnreadTeam(m, false, false);
            else
                AddUnreadChat(m);
        }
        // Every team's count is read again from the history, those whose messages the box
        // held already as well: the teams are new objects after a sign-in, counting nothing.
        box->RecountAllUnread();
    });
}

bool TChatManager::RouteChatMessage(const TReceivedMessage &m)
{
    TMsgBoxManager *box = GlobalClient->MsgBoxManager();
    const auto toWindow = [&] {
        if (!Notices::OnQueryChatForm.Fire(m.Peer))
            return false;
        TMsgBoxManager::InsertFront(box->StoredItems(), NewMsgBoxItem(m));
        Notices::OnDeliverChatMsg.Fire(m.Peer);
        return true;
    };
    const auto toDeviceWindow = [&] {
        if (!Notices::OnQueryDeviceForm.Fire())
            return false;
        TMsgBoxManager::InsertFront(box->StoredItems(), NewDeviceItem(m));
        Notices::OnDeliverDeviceMsg.Fire();
        return true;
    };

    if (m.Synchronized) {
        if (m.IsAutoReply())
            return false;
        GlobalClient->RecentItemManager()->AddContact(m.Peer);
        toWindow();
        // The own devices' window takes only what the user sent: an item of another sender
        // handed to it would stay behind, and the peer's window would draw it a second time.
        if (m.SenderId == m.Me)
            toDeviceWindow();
        return false;
    }
    if (m.Contact && m.Contact->NoMessage() == 1)
        return false;
    // The conversation's peer: for a message the user sent from another device, its receiver.
    GlobalClient->RecentItemManager()->AddContact(m.Peer);
    if (toWindow())
        return true;
    if (m.SenderId != m.Me) {
        AddUnreadChat(m);
    } else if (m.Id == m.Me && !toDeviceWindow()) {
        if (m.IsAutoReply())
            return false;
        AddUnreadChat(m);
    }
    return true;
}

bool TChatManager::RouteTeamMessage(const TReceivedMessage &m)
{
    const TTeamNotices &notices = m.Team->Notices;
    TMsgBoxManager *box = GlobalClient->MsgBoxManager();
    const bool windowOpen = notices.OnQueryChatForm.Fire(m.Id) != 0;
    const auto storeAndDeliver = [&] {
        TMsgBoxManager::InsertFront(box->StoredItems(), NewMsgBoxItem(m));
        notices.OnDeliverChatMsg.Fire(m.Id);
    };

    // What was had elsewhere only joins an open window; what is new goes as a live message
    // does, without its sound when a catch-up brings it.
    if (!m.New) {
        if (windowOpen)
            storeAndDeliver();
        return false;
    }
    const auto sound = [&] {
        if (m.SenderId != m.Me && !m.Synchronized)
            (GlobalClient->Config()->SoundOptions()->*m.Team->PlayMessageSound)();
    };
    switch (m.TeamInfo.MsgHint) {
    case 0: // open the window
        TMsgBoxManager::InsertFront(box->StoredItems(), NewMsgBoxItem(m));
        if (windowOpen)
            notices.OnDeliverChatMsg.Fire(m.Id);
        else
            notices.OnOpenChatForm.Fire(m.Id);
        sound();
        break;
    case 1:   // point it out
    case 2: { // no hint
        const bool pointOut = m.TeamInfo.MsgHint == 1;
        if (windowOpen) {
            storeAndDeliver();
            if (pointOut)
                sound();
            break;
        }
        AddUnreadTeam(m, !m.Synchronized);
        break;
    }
    default:
        break;
    }
    return true;
}

void TChatManager::AutoReply(const TReceivedMessage &m)
{
    if (m.Team)
        return;
    // Automatic replies never answer automatic replies, and never the user's own devices.
    if (!m.IsAutoReply() && m.SenderId != m.Me) {
        TChatOptions *options = GlobalClient->Config()->ChatOptions();
        QString reply;
        switch (GlobalClient->CurrentUser()->LoginStatus()) {
        case lsLeave:
            if (options->LeaveRelay())
                reply = options->LeaveText();
            break;
        case lsBusy:
            if (options->BusyRelay())
                reply = options->BusyText();
            break;
        case lsQuiet:
            if (options->QuietRelay())
                reply = options->QuietText();
            break;
        default:
            break;
        }
        // The reply is text the user typed in the options: it travels in the content form.
        if (!reply.isEmpty())
            SendAutoReply(m.SenderId, EscapeTypedText(reply), options->FontString());
    }
    GlobalClient->Config()->SoundOptions()->PlaySound_Message();
}

void TChatManager::ReceiveMessage(const TBitDocument &ADoc, const TTeamKind *ATeam,
                                  bool ASynchronized)
{
    TReceivedMessage message = DecodeMessage(ADoc, ATeam, ASynchronized);
    if (!StoreMessage(message))
        return;
    AwaitPictures(message);
    if (RouteMessage(message))
        AutoReply(message);
}

void TChatManager::OnServer_ReceivedMessageExecute(const TBitDocument &ADoc)
{
    ReceiveMessage(ADoc, nullptr, false);
}

void TChatManager::OnServer_GetSynchronizeMessagesBySIDExecute(const TBitDocument &ADoc)
{
    ReceiveMessage(ADoc, nullptr, true);
}

void TChatManager::OnServer_ReceivedGroupMessageExecute(const TBitDocument &ADoc)
{
    ReceiveMessage(ADoc, &TTeamKind::Group(), false);
}

void TChatManager::OnServer_ReceivedRoomMessageExecute(const TBitDocument &ADoc)
{
    ReceiveMessage(ADoc, &TTeamKind::Room(), false);
}

void TChatManager::OnServer_GetGroupSynchronizeMessagesBySIDExecute(const TBitDocument &ADoc)
{
    ReceiveMessage(ADoc, &TTeamKind::Group(), true);
}

void TChatManager::OnServer_GetRoomSynchronizeMessagesBySIDExecute(const TBitDocument &ADoc)
{
    ReceiveMessage(ADoc, &TTeamKind::Room(), true);
}

void TChatManager::OnServer_ReceivedMessageReportExecute(TBindingEvent *Sender)
{
    TBitDocument *doc = Sender->Param1As<TBitDocument>();
    RequireNodes(doc, {u"userid", u"msgid"});
    const QString msgId = doc->GetString(u"msgid");
    DeleteStoredMessage(doc->GetInt32(u"userid"), msgId);
    SettleHeld(socChat, msgId, "OnServer_ReceivedMessageReportExecute");
}

void TChatManager::OnCanDownloadSuperObject(TBindingEvent *Sender, TSuperObjectClass ACategory,
                                            const char16_t *AIdNode)
{
    TBitDocument *doc = Sender->Param1As<TBitDocument>();
    RequireNodes(doc, {AIdNode, u"msgid", u"superobjectcode"});
    const QString code = doc->GetString(u"superobjectcode");
    // Files travel through file transfer, not through the picture downloads.
    if (!code.contains(QStringLiteral("[Msg_File]")))
        AddSuperObjectDownloadItem(ACategory, doc->GetInt32(QStringView(AIdNode)),
                                   doc->GetString(u"msgid"), code);
}

void TChatManager::OnServer_CanDownloadSuperObjectExecute(TBindingEvent *Sender)
{
    OnCanDownloadSuperObject(Sender, socChat, u"from");
}

void TChatManager::OnServer_CanDownloadGroupSuperObjectExecute(TBindingEvent *Sender)
{
    OnCanDownloadSuperObject(Sender, socGroupChat, u"groupid");
}

void TChatManager::OnServer_CanDownloadRoomSuperObjectExecute(TBindingEvent *Sender)
{
    OnCanDownloadSuperObject(Sender, socRoomChat, u"roomid");
}

void TChatManager::OnServer_ReceivedShakeWindowExecute(TBindingEvent *Sender)
{
    if (!GlobalClient->Config()->ChatOptions()->EnableShakeWindow())
        return;
    TBitDocument *doc = Sender->Param1As<TBitDocument>();
    RequireNodes(doc, {u"sender_userid", u"sender_nickname", u"sender_actualname"});
    const qint32 senderId = doc->GetInt32(u"sender_userid");
    if (senderId == 0 || senderId == CurrentUserId())
        return;
    // Only contacts shake the window: strangers, black-listed users and contacts whose
    // messages are refused do not, and one sender gets one shake per interval.
    TContactManager *contacts = GlobalClient->ContactManager();
    TContactGroup *group = nullptr;
    TContact *contact = contacts->FindContact(QString::number(senderId), group, true);
    if (!contact || !group || contact->NoMessage() == 1
        || group->ContactGroupId() == StrangerGroupId
        || group->ContactGroupId() == BlackListGroupId)
        return;
    const qint64 now = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now().time_since_epoch())
                           .count();
    const auto last = FLastShakeReceived.constFind(senderId);
    if (last != FLastShakeReceived.cend() && now - *last < ShakeReceiveInterval)
        return;
    FLastShakeReceived.insert(senderId, now);
    GlobalClient->RecentItemManager()->AddContact(senderId);
    GlobalClient->Config()->SoundOptions()->PlaySound_ShakeWindow();
    Notices::OnReceivedShakeWindow.Fire(senderId);
}

void TChatManager::OnServer_ReceivedWritingStatusExecute(TBindingEvent *Sender)
{
    TBitDocument *doc = Sender->Param1As<TBitDocument>();
    RequireNodes(doc, {u"sender_userid", u"writing"});
    Notices::OnReceivedWritingStatus.Fire(doc->GetInt32(u"sender_userid"),
                                          doc->GetBool(u"writing") ? 1 : 0);
}

void TChatManager::OnServer_ReceivedSMSExecute(TBindingEvent *Sender)
{
    TBitDocument *doc = Sender->Param1As<TBitDocument>();
    RequireNodes(doc, {u"number", u"content", u"sendtime"});
    const QString number = doc->GetString(u"number");
    const TAddrLstNode_Item *item =
        GlobalClient->AddressListManager()->FindItemByMobile(number, 0);
    if (!item)
        return;
    const qint32 itemId = item->ItemId();
    const QString sender = item->ActualName();
    const QString content = doc->GetString(u"content");
    // A received SMS goes into the entry's SMS log, window open or not, so that it is still
    // there after a restart. The server hands it out once: one the log cannot keep (a full
    // disk) is said in the window that shows it.
    const bool kept = GlobalClient->DatabaseManager()->AddSMSChatMsg(
        GetNewMsgId(), itemId, 1, sender, number, content,
        UTCToLocalTime(doc->GetFloat64(u"sendtime")));
    Notices::OnOpenSMSChatForm.Fire(itemId);
    TSMSMessage sms{itemId, number, content, UTCToLocalTime(doc->GetFloat64(u"sendtime")), kept};
    GlobalClient->Config()->SoundOptions()->PlaySound_Message();
    Notices::OnReceivedSMS.Fire(&sms);
}

void TChatManager::OnServer_ReceivedSuperObjectSuccessExecute(TBindingEvent *) {}
