// The shared body of the group and room managers; included by Groups.cpp and Rooms.cpp,
// which instantiate it for their own names.
#pragma once

#include "directory/Teams.h"

#include "core/BindingEvents.h"
#include "core/BitDocument.h"
#include "core/CurrentUser.h"
#include "core/Exception.h"
#include "core/ExceptionLogger.h"
#include "core/FieldLimits.h"
#include "core/GlobalClient.h"
#include "core/Request.h"
#include "directory/DirectoryNotices.h"
#include "directory/DirectoryStore.h"
#include "directory/Recents.h"

#include <QHash>

#include <cmath>
#include <cstdint>

namespace TeamNodes {

// The node of that name directly below parent; throws Exception when it is missing.
const TBitNode *Need(const TBitNode *parent, const QString &name);
QString Text(const TBitNode *parent, const QString &name);
// A UTC date-time node as local time.
TDateTime LocalTime(const TBitNode *parent, const QString &name);
// An 8-bit sex of a card; values outside the enumeration are usNone.
TUserSex CardSex(const TBitNode *parent, const QString &name);
// The profile nodes of a member row, from "username" to "clienttype". The add-member reply
// carries no "idnumber" and "carnumber", and may leave "clienttype" out.
void ReadProfile(const TBitNode *row, TOtherUser &user, bool fromAddReply);

} // namespace TeamNodes

// ---- TTeamT -------------------------------------------------------------------------------

template <class Tr>
typename TTeamT<Tr>::TMember *TTeamT<Tr>::FindMember(const QString &AUserIdOrName) const
{
    for (const auto &member : FMembers) {
        if (member->MatchesIdOrName(AUserIdOrName))
            return member.get();
    }
    return nullptr;
}

template <class Tr> void TTeamT<Tr>::ResetUnReadMsgNum(qint32 ANum)
{
    Tr::Kind().TeamLog.Guard("ResetUnReadMsgNum", [&] {
        FUnReadMsgNum = ANum;
        Tr::Kind().Notices.OnUpdateUnReadMsgNum.Fire(FId);
    });
}

// ---- Life cycle ---------------------------------------------------------------------------

template <class Tr> TTeamManagerT<Tr>::TTeamManagerT() : TTeamManager(Tr::Kind())
{
    InstallBindingEvents();
    FMemberListRetry.setObjectName(QStringLiteral("MemberListRetry"));
    QObject::connect(&FMemberListRetry, &QTimer::timeout, [this] {
        FKind.ManagerLog.Guard("RetryWholeMemberLists", [&] { RetryWholeMemberLists(); });
    });
}

template <class Tr> TTeamManagerT<Tr>::~TTeamManagerT()
{
    FMemberListRetry.stop();
    StopShareFiles();
    UnInstallBindingEvents();
}

template <class Tr> void TTeamManagerT<Tr>::InstallBindingEvents()
{
    using Handler = void (TTeamManagerT::*)(const TBitDocument &);
    struct Subscription {
        const char *event;
        Handler run;
    };
    // In the order of the subscription fields.
    static const Subscription subscriptions[] = {
        {"%2.Add%1[ACK]", &TTeamManagerT::OnAddAck},
        {"%2.Modify%1[ACK]", &TTeamManagerT::OnModifyAck},
        {"%2.Remove%1[ACK]", &TTeamManagerT::OnRemoveAck},
        {"%2.Exit%1[ACK]", &TTeamManagerT::OnExitAck},
        {"%2.Change%1Owner[ACK]", &TTeamManagerT::OnChangeOwnerAck},
        {"%2.Get%1Members[ACK]", &TTeamManagerT::OnGetMembersAck},
        {"%2.Add%1Member[ACK]", &TTeamManagerT::OnAddMemberAck},
        {"%2.Modify%1Member[ACK]", &TTeamManagerT::OnModifyMemberAck},
        {"%2.Remove%1Member[ACK]", &TTeamManagerT::OnRemoveMemberAck},
        {"%2.Set%1Manager[ACK]", &TTeamManagerT::OnSetManagerAck},
        {"Server:Modify%1", &TTeamManagerT::OnServerModify},
        {"Server:Remove%1", &TTeamManagerT::OnServerRemove},
        {"Server:Add%1Member", &TTeamManagerT::OnServerAddMember},
        {"Server:Modify%1Member", &TTeamManagerT::OnServerModifyMember},
        {"Server:Remove%1Member", &TTeamManagerT::OnServerRemoveMember},
        {"Server:Change%1Owner", &TTeamManagerT::OnServerChangeOwner},
        {"Server:Set%1Manager", &TTeamManagerT::OnServerSetManager},
    };
    // Each handler's failures are logged under the name its document implies
    // ("OnAddGroupAckExecute", "OnServer_ModifyGroupExecute").
    for (const Subscription &s : subscriptions)
        FSubscriptions.push_back(FKind.ManagerLog.Bind(this, FKind.Of(s.event), s.run));
}

template <class Tr> void TTeamManagerT<Tr>::UnInstallBindingEvents()
{
    // In field order, each taken out of its place before it is destroyed.
    for (auto &subscription : FSubscriptions) {
        std::unique_ptr<TBindingEvent> taken = std::move(subscription);
        taken.reset();
    }
    FSubscriptions.clear();
}

// ---- Helpers ------------------------------------------------------------------------------

template <class Tr>
template <typename Body>
TRequest TTeamManagerT<Tr>::Asked(const char *pattern, TTeamCheck check, Body body)
{
    const QString name = FKind.Of(pattern);
    if (check == TTeamCheck::SignedOut)
        return TRequest::NotSent(name);
    if (check != TTeamCheck::Fine)
        return TRequest::Refused(name, TeamCheckText(FKind, check));
    return FKind.ManagerLog.Guard(name, TRequest::NotSent(name, RequestTexts::NotBuilt()), body);
}

template <class Tr> TTeamCheck TTeamManagerT<Tr>::Check(qint32 id, TRole role)
{
    if (!Logined())
        return TTeamCheck::SignedOut;
    auto guard = Guard();
    const TTeam *team = FindTeam(id, false);
    if (!team)
        return TTeamCheck::NotMember;
    if (role == TRole::Manager && team->FMe_IsManager != 1)
        return TTeamCheck::NotManager;
    if (role == TRole::Owner && team->FOwnerId != CurrentUserId())
        return TTeamCheck::NotOwner;
    return TTeamCheck::Fine;
}

template <class Tr> qint32 TTeamManagerT<Tr>::CurrentUserId()
{
    return GlobalClient && GlobalClient->CurrentUser() ? GlobalClient->CurrentUser()->UserId() : 0;
}

template <class Tr> bool TTeamManagerT<Tr>::Logined()
{
    return GlobalClient && GlobalClient->Logined();
}

template <class Tr> TRequest TTeamManagerT<Tr>::Send(TBitDocument &doc) const
{
    return GlobalClient->SendMainCmdData(doc);
}

template <class Tr>
typename TTeamManagerT<Tr>::TMember *TTeamManagerT<Tr>::MemberById(const TTeam &team,
                                                                   qint32 memberid)
{
    for (const auto &member : team.FMembers) {
        if (member->UserId() == memberid)
            return member.get();
    }
    return nullptr;
}

template <class Tr> QStringList TTeamManagerT<Tr>::split(const QString &src, const QString &dec)
{
    if (dec.isEmpty())
        return src.isEmpty() ? QStringList() : QStringList{src};
    return src.split(dec, Qt::SkipEmptyParts);
}

// ---- Look-ups -----------------------------------------------------------------------------

template <class Tr>
typename TTeamManagerT<Tr>::TTeam *TTeamManagerT<Tr>::FindTeam(qint32 AId, bool ALock)
{
    return FKind.ManagerLog.Guard(QStringLiteral("Find") + FKind.Word, nullptr, [&]() -> TTeam * {
        std::unique_lock<std::recursive_mutex> guard;
        if (ALock)
            guard = Guard();
        for (const auto &team : FTeams) {
            if (team->FId == AId)
                return team.get();
        }
        return nullptr;
    });
}

template <class Tr>
typename TTeamManagerT<Tr>::TMember *TTeamManagerT<Tr>::FindMember(const QString &AUserIdOrName,
                                                                   bool ALock)
{
    return FKind.ManagerLog.Guard("FindMember", nullptr, [&]() -> TMember * {
        std::unique_lock<std::recursive_mutex> guard;
        if (ALock)
            guard = Guard();
        for (const auto &team : FTeams) {
            if (TMember *member = team->FindMember(AUserIdOrName))
                return member;
        }
        return nullptr;
    });
}

template <class Tr> bool TTeamManagerT<Tr>::TeamInfo(qint32 AId, TTeamInfo &AInfo)
{
    auto guard = Guard();
    const TTeam *team = FindTeam(AId, false);
    if (!team)
        return false;
    AInfo = {team->FId, team->FName, int(team->FMe_MsgHintSetting), team->FMe_LastRecvMsgSID};
    return true;
}

template <class Tr> std::vector<TTeamManager::TTeamInfo> TTeamManagerT<Tr>::TeamInfos()
{
    auto guard = Guard();
    std::vector<TTeamInfo> infos;
    for (const auto &team : FTeams)
        infos.push_back(
            {team->FId, team->FName, int(team->FMe_MsgHintSetting), team->FMe_LastRecvMsgSID});
    return infos;
}

template <class Tr> bool TTeamManagerT<Tr>::SetUnRead(qint32 AId, qint32 ACount)
{
    // The count is set outside the lock, since setting it tells the views.
    std::shared_ptr<TTeam> team;
    {
        auto guard = Guard();
        if (TTeam *held = FindTeam(AId, false))
            team = held->Shared();
    }
    if (!team)
        return false;
    team->ResetUnReadMsgNum(ACount);
    return true;
}

// ---- Reading records ----------------------------------------------------------------------

template <class Tr>
void TTeamManagerT<Tr>::ReadRecord(const TBitNode *parent, TTeam &team, TRecordNames kind) const
{
    using namespace TeamNodes;
    const TTeamKind &n = Tr::Kind();
    // The nineteen values in one order, under the three sets of names they arrive with.
    QStringList names;
    if (kind == TRecordNames::SignIn) {
        for (int i = 1; i <= 19; ++i)
            names << QStringLiteral("$%1").arg(i);
    } else {
        const QStringList record{n.IdNode,  n.NameNode,      "introduction",
                                 "notice",  "joinsetting",   "creatorid",
                                 "ownerid", "ownerusertype", "createtime"};
        const QStringList membership{
            "ismanager", "lastrecvmsgsid", "msghintsetting", "modifycardbymng", "card_name",
            "card_sex",  "card_number",    "card_email",     "card_remark",     "jointime"};
        const QString recordPrefix = kind == TRecordNames::Push ? n.PushPrefix : QString();
        const QString memberPrefix =
            kind == TRecordNames::Reply ? QStringLiteral("me_") : QString();
        for (const QString &name : record)
            names << recordPrefix + name;
        for (const QString &name : membership)
            names << memberPrefix + name;
    }
    team.FId = Need(parent, names[0])->ReadInt32();
    team.FName = Text(parent, names[1]);
    team.FIntroduction = Text(parent, names[2]);
    team.FNotice = Text(parent, names[3]);
    team.FJoinSetting = typename Tr::JoinSetting(Need(parent, names[4])->ReadUInt8());
    team.FCreatorId = Need(parent, names[5])->ReadInt32();
    team.FOwnerId = Need(parent, names[6])->ReadInt32();
    team.FOwnerUserType = Need(parent, names[7])->ReadInt16();
    team.FCreateTime = LocalTime(parent, names[8]);
    team.FMe_IsManager = Need(parent, names[9])->ReadInt16();
    team.FMe_LastRecvMsgSID = Need(parent, names[10])->ReadInt64();
    team.FMe_MsgHintSetting = typename Tr::MsgHintSetting(Need(parent, names[11])->ReadUInt8());
    team.FMe_ModifyCardByMng = Need(parent, names[12])->ReadInt16();
    team.FMe_Card_Name = Text(parent, names[13]);
    team.FMe_Card_Sex = CardSex(parent, names[14]);
    team.FMe_Card_Number = Text(parent, names[15]);
    team.FMe_Card_Email = Text(parent, names[16]);
    team.FMe_Card_Remark = Text(parent, names[17]);
    team.FMe_JoinTime = LocalTime(parent, names[18]);
}

template <class Tr>
void TTeamManagerT<Tr>::ReadMember(const TBitNode *row, TMember &member, bool fromAddReply) const
{
    using namespace TeamNodes;
    member.SetUserId(Need(row, QStringLiteral("memberid"))->ReadInt32());
    member.SetIsManager(Need(row, QStringLiteral("ismanager"))->ReadInt16());
    member.SetMsgHintSetting(
        typename Tr::MsgHintSetting(Need(row, QStringLiteral("msghintsetting"))->ReadUInt8()));
    member.SetModifyCardByMng(Need(row, QStringLiteral("modifycardbymng"))->ReadInt16());
    member.SetLastRecvMsgTime(double(Need(row, QStringLiteral("lastrecvmsgsid"))->ReadInt64()));
    member.SetCard_Name(Text(row, QStringLiteral("card_name")));
    member.SetCard_Number(Text(row, QStringLiteral("card_number")));
    member.SetCard_Email(Text(row, QStringLiteral("card_email")));
    member.SetCard_Remark(Text(row, QStringLiteral("card_remark")));
    member.SetCard_Sex(CardSex(row, QStringLiteral("card_sex")));
    member.SetJoinTime(LocalTime(row, QStringLiteral("jointime")));
    ReadProfile(row, member, fromAddReply);
}

// The card and hint nodes of a member change, into the user's own membership (team) and
// into the member's entry (member); either may be absent.
template <class Tr>
void TTeamManagerT<Tr>::ReadCardNodes(const TBitNode *root, TTeam *team, TMember *member) const
{
    using namespace TeamNodes;
    const auto hint =
        typename Tr::MsgHintSetting(Need(root, QStringLiteral("msghintsetting"))->ReadUInt8());
    const qint16 byManagers = Need(root, QStringLiteral("modifycardbymng"))->ReadInt16();
    const QString name = Text(root, QStringLiteral("card_name"));
    const TUserSex sex = CardSex(root, QStringLiteral("card_sex"));
    const QString number = Text(root, QStringLiteral("card_number"));
    const QString email = Text(root, QStringLiteral("card_email"));
    const QString remark = Text(root, QStringLiteral("card_remark"));
    if (team) {
        team->FMe_MsgHintSetting = hint;
        team->FMe_ModifyCardByMng = byManagers;
        team->FMe_Card_Name = name;
        team->FMe_Card_Sex = sex;
        team->FMe_Card_Number = number;
        team->FMe_Card_Email = email;
        team->FMe_Card_Remark = remark;
    }
    if (member) {
        member->SetMsgHintSetting(hint);
        member->SetModifyCardByMng(byManagers);
        member->SetCard_Name(name);
        member->SetCard_Sex(sex);
        member->SetCard_Number(number);
        member->SetCard_Email(email);
        member->SetCard_Remark(remark);
    }
}

// ---- Sign-in ------------------------------------------------------------------------------

template <class Tr> void TTeamManagerT<Tr>::InitWhenLoginSuccess(TBitDocument *ADoc)
{
    FKind.ManagerLog.Guard("InitWhenLoginSuccess", [&] {
        std::vector<std::shared_ptr<TTeam>> listed;
        QSet<qint32> ids;
        if (const TBitNode *rows = ADoc->FindNode(Tr::Kind().SignInNode)) {
            for (const TBitNode *row : *rows->ChildNodes()) {
                auto team = std::make_shared<TTeam>();
                ReadRecord(row, *team, TRecordNames::SignIn);
                ids.insert(team->FId);
                listed.push_back(std::move(team));
            }
        }
        // A team of this user's last sign-in that the server no longer lists was left,
        // dissolved or lost while the program was disconnected: it goes as a live removal
        // does, told while it is still listed, so that its windows close with the notice. The
        // server names the ones dissolved meanwhile: those say so, the others that the user
        // is out of them.
        QSet<qint32> dissolved;
        if (const TBitNode *node =
                ADoc->FindNode(QStringLiteral("dissolved") + Tr::Kind().SignInNode)) {
            for (const QString &piece : node->ReadString().split(u',', Qt::SkipEmptyParts))
                dissolved.insert(piece.trimmed().toInt());
        }
        QList<qint32> gone;
        {
            auto guard = Guard();
            if (FTeamsOf == CurrentUserId()) {
                for (const auto &team : FTeams) {
                    if (!ids.contains(team->FId))
                        gone << team->FId;
                }
            }
        }
        const TTeamNotices &notices = Tr::Kind().Notices;
        for (const qint32 id : std::as_const(gone))
            DropTeam(id, {dissolved.contains(id) ? &notices.OnDismiss : &notices.OnKickOut,
                          &notices.OnRemove});
        // The list changes only under its lock: worker threads may be walking it.
        auto guard = Guard();
        // The members known of a team that stays go with it to its new record until the
        // server's whole list replaces them (AfterLoginSuccess asks for it): a window or
        // dialog open across the sign-in never reads an empty or partial list.
        QHash<qint32, typename Tr::MemberList> known;
        for (const auto &team : FTeams) {
            if (team->FMembers.Count() > 0)
                known.insert(team->FId, team->FMembers);
        }
        FWholeMemberLists.clear();
        FMemberListRetry.stop();
        // Changes of the own card still unanswered went with the last connection.
        FOwnCards.clear();
        FOwnCardAsks.clear();
        // The teams of the last sign-in leave the list; whoever still holds one keeps it.
        FTeams.Clear();
        FTeamsOf = CurrentUserId();
        for (auto &team : listed) {
            if (const auto members = known.constFind(team->FId); members != known.cend()) {
                team->FMembers = *members;
                FWholeMemberLists.insert(team->FId, TMemberListAsk{});
            }
            FTeams.Add(std::move(team));
        }
    });
}

// ---- Requests -----------------------------------------------------------------------------

namespace TeamNodes {

inline void AddString(TBitDocument &doc, const QString &name, const QString &value)
{
    TBitDocument::CreateNode<TBitNode_String>(doc.Root(), name)->SetValue(value);
}

// The name, introduction and notice as they are kept; the sentence of the first that does not
// fit its field, empty when all fit (nothing is then sent: a text is never cut).
inline QString AddTeamTexts(TBitDocument &doc, const TTeamKind &kind, const QString &name,
                            const QString &introduction, const QString &notice)
{
    struct TText {
        QString Node;
        TTextField Field;
        const QString &Text;
    };
    const TText texts[] = {
        {kind.NameNode, TTextField::TeamName, name},
        {QStringLiteral("introduction"), TTextField::TeamIntroduction, introduction},
        {QStringLiteral("notice"), TTextField::TeamNotice, notice},
    };
    QString tooLong;
    for (const TText &text : texts) {
        if (!AddFieldText(doc.Root(), text.Node, text.Field, text.Text) && tooLong.isEmpty())
            tooLong = FieldFaultText(text.Field, text.Text);
    }
    return tooLong;
}

inline void AddInt16(TBitDocument &doc, const QString &name, qint16 value)
{
    TBitDocument::CreateNode<TBitNode_Int16>(doc.Root(), name)->SetValue(value);
}

inline void AddInt32(TBitDocument &doc, const QString &name, qint32 value)
{
    TBitDocument::CreateNode<TBitNode_Int32>(doc.Root(), name)->SetValue(value);
}

} // namespace TeamNodes

template <class Tr>
TRequest TTeamManagerT<Tr>::AddTeam(const QString &name, const QString &introduction,
                                    const QString &notice, qint16 joinsetting,
                                    const QString &members)
{
    using namespace TeamNodes;
    return Asked("%2.Add%1", Logined() ? TTeamCheck::Fine : TTeamCheck::SignedOut, [&] {
        const TTeamKind &n = Tr::Kind();
        TBitDocument doc;
        doc.SetName(n.Of("%2.Add%1"));
        if (const QString tooLong = AddTeamTexts(doc, n, name, introduction, notice);
            !tooLong.isEmpty())
            return TRequest::Refused(doc.Name(), tooLong);
        AddInt16(doc, QStringLiteral("joinsetting"), joinsetting);
        AddString(doc, QStringLiteral("members"), members);
        return Send(doc);
    });
}

template <class Tr>
TRequest TTeamManagerT<Tr>::ModifyTeam(qint32 id, const QString &name, const QString &introduction,
                                       const QString &notice, qint16 joinsetting)
{
    using namespace TeamNodes;
    return Asked("%2.Modify%1", Check(id, TRole::Manager), [&] {
        const TTeamKind &n = Tr::Kind();
        TBitDocument doc;
        doc.SetName(n.Of("%2.Modify%1"));
        AddInt32(doc, n.IdNode, id);
        if (const QString tooLong = AddTeamTexts(doc, n, name, introduction, notice);
            !tooLong.isEmpty())
            return TRequest::Refused(doc.Name(), tooLong);
        AddInt16(doc, QStringLiteral("joinsetting"), joinsetting);
        return Send(doc);
    });
}

template <class Tr> TRequest TTeamManagerT<Tr>::RemoveTeam(qint32 id)
{
    using namespace TeamNodes;
    return Asked("%2.Remove%1", Check(id, TRole::Owner), [&] {
        TBitDocument doc;
        doc.SetName(Tr::Kind().Of("%2.Remove%1"));
        AddInt32(doc, Tr::Kind().IdNode, id);
        return Send(doc);
    });
}

template <class Tr> TRequest TTeamManagerT<Tr>::ExitTeam(qint32 id)
{
    using namespace TeamNodes;
    return Asked("%2.Exit%1", Check(id, TRole::Member), [&] {
        TBitDocument doc;
        doc.SetName(Tr::Kind().Of("%2.Exit%1"));
        AddInt32(doc, Tr::Kind().IdNode, id);
        return Send(doc);
    });
}

template <class Tr> TRequest TTeamManagerT<Tr>::ChangeTeamOwner(qint32 id, qint32 newownerid)
{
    using namespace TeamNodes;
    return Asked("%2.Change%1Owner", Check(id, TRole::Owner), [&] {
        TBitDocument doc;
        doc.SetName(Tr::Kind().Of("%2.Change%1Owner"));
        AddInt32(doc, Tr::Kind().IdNode, id);
        AddInt32(doc, QStringLiteral("newownerid"), newownerid);
        return Send(doc);
    });
}

template <class Tr> void TTeamManagerT<Tr>::GetTeamMembers(qint32 id)
{
    using namespace TeamNodes;
    FKind.ManagerLog.Guard(FKind.Of("Get%1Members"), [&] {
        if (!Logined())
            return;
        QStringList listed;
        {
            auto guard = Guard();
            const TTeam *team = FindTeam(id, false);
            // The whole list asked for after the sign-in brings every member.
            if (!team || FWholeMemberLists.contains(id))
                return;
            for (const auto &member : team->FMembers)
                listed << QString::number(member->UserId());
        }
        TBitDocument doc;
        doc.SetName(Tr::Kind().Of("%2.Get%1Members"));
        AddInt32(doc, Tr::Kind().IdNode, id);
        AddString(doc, QStringLiteral("existsmemberids"), listed.join(u','));
        Send(doc).Background();
    });
}

template <class Tr> void TTeamManagerT<Tr>::AfterLoginSuccess()
{
    FKind.ManagerLog.Guard("AfterLoginSuccess", [&] {
        if (!Logined())
            return;
        QList<qint32> ids;
        {
            auto guard = Guard();
            ids = FWholeMemberLists.keys();
        }
        for (const qint32 id : std::as_const(ids))
            AskWholeMemberList(id);
    });
}

template <class Tr> void TTeamManagerT<Tr>::AskWholeMemberList(qint32 id)
{
    using namespace TeamNodes;
    {
        auto guard = Guard();
        const auto ask = FWholeMemberLists.find(id);
        if (ask == FWholeMemberLists.end())
            return;
        ++ask->Attempts;
        // Each further attempt waits twice as long as the one before.
        const auto wait = std::chrono::milliseconds(qint64(Timings().MemberListRetry)
                                                    << std::min(ask->Attempts - 1, 16));
        ask->Next = std::chrono::steady_clock::now() + wait;
    }
    if (!FMemberListRetry.isActive())
        FMemberListRetry.start(std::max(10, Timings().MemberListRetry / 4));
    // Every member again (none named as listed): members who joined or left while the user
    // was away are found only so.
    TBitDocument doc;
    doc.SetName(Tr::Kind().Of("%2.Get%1Members"));
    AddInt32(doc, Tr::Kind().IdNode, id);
    AddString(doc, QStringLiteral("existsmemberids"), QString());
    Send(doc).Background();
}

template <class Tr> void TTeamManagerT<Tr>::RetryWholeMemberLists()
{
    // Signed out meanwhile: the next sign-in asks afresh.
    if (!Logined()) {
        FMemberListRetry.stop();
        return;
    }
    QList<qint32> due;
    {
        auto guard = Guard();
        const auto now = std::chrono::steady_clock::now();
        for (auto ask = FWholeMemberLists.begin(); ask != FWholeMemberLists.end();) {
            if (now < ask->Next) {
                ++ask;
            } else if (ask->Attempts >= Timings().MemberListAttempts) {
                // Given up: the team's windows ask for the members they lack themselves.
                FKind.ManagerLog.LogText(QStringLiteral("the member list of %1 %2 did not come "
                                                        "after %3 attempts")
                                             .arg(FKind.Word)
                                             .arg(ask.key())
                                             .arg(ask->Attempts),
                                         "RetryWholeMemberLists");
                ask = FWholeMemberLists.erase(ask);
            } else {
                due << ask.key();
                ++ask;
            }
        }
        if (FWholeMemberLists.isEmpty())
            FMemberListRetry.stop();
    }
    for (const qint32 id : std::as_const(due))
        AskWholeMemberList(id);
}

template <class Tr> TRequest TTeamManagerT<Tr>::AddTeamMember(qint32 id, qint32 userid)
{
    using namespace TeamNodes;
    return Asked("%2.Add%1Member", Check(id, TRole::Manager), [&] {
        TBitDocument doc;
        doc.SetName(Tr::Kind().Of("%2.Add%1Member"));
        AddInt32(doc, Tr::Kind().IdNode, id);
        AddInt32(doc, QStringLiteral("userid"), userid);
        return Send(doc);
    });
}

template <class Tr>
TRequest TTeamManagerT<Tr>::ModifyTeamMember(qint32 id, qint32 memberid, qint16 msghintsetting,
                                             qint16 modifycardbymng, const QString &card_name,
                                             qint16 card_sex, const QString &card_number,
                                             const QString &card_email, const QString &card_remark)
{
    using namespace TeamNodes;
    TTeamCheck check = Check(id, TRole::Member);
    // A change of the user's own card is the user's to make; the server refuses another's.
    return Asked("%2.Modify%1Member", check, [&] {
        {
            // The user's own settings show at once; the answer confirms them, and any other
            // outcome puts back the ones the server holds, kept here until then.
            auto guard = Guard();
            TTeam *team = FindTeam(id, false);
            if (!team)
                throw Exception(QStringLiteral("the team went while the request was made"));
            if (!FOwnCards.contains(id))
                FOwnCards.insert(id, OwnCardOf(*team));
            FOwnCardAsks.append(id);
            team->FMe_MsgHintSetting = typename Tr::MsgHintSetting(msghintsetting);
            team->FMe_ModifyCardByMng = modifycardbymng;
            team->FMe_Card_Name = card_name;
            team->FMe_Card_Sex = TUserSex(card_sex);
            team->FMe_Card_Number = card_number;
            team->FMe_Card_Email = card_email;
            team->FMe_Card_Remark = card_remark;
        }
        Tr::Kind().Notices.OnModifyMember.Fire(id, 0);
        TBitDocument doc;
        doc.SetName(Tr::Kind().Of("%2.Modify%1Member"));
        AddInt32(doc, Tr::Kind().IdNode, id);
        AddInt32(doc, QStringLiteral("memberid"), memberid);
        AddInt16(doc, QStringLiteral("msghintsetting"), msghintsetting);
        AddInt16(doc, QStringLiteral("modifycardbymng"), modifycardbymng);
        AddString(doc, QStringLiteral("card_name"), card_name);
        AddInt16(doc, QStringLiteral("card_sex"), card_sex);
        AddString(doc, QStringLiteral("card_number"), card_number);
        AddString(doc, QStringLiteral("card_email"), card_email);
        AddString(doc, QStringLiteral("card_remark"), card_remark);
        TRequest request = Send(doc);
        request.Watch(
            [this, id](const TRequestResult &AResult) { EndOwnCardAsk(id, AResult.Done()); });
        return request;
    });
}

// A change of the message hint alone: the request carries the user's card as it stands, so
// that choosing a hint never wipes the card.
template <class Tr> TRequest TTeamManagerT<Tr>::ModifyTeamMsgHint(qint32 id, qint16 msghintsetting)
{
    qint16 byManagers = 0;
    QString name, number, email, remark;
    TUserSex sex = usNone;
    {
        auto guard = Guard();
        if (const TTeam *team = FindTeam(id, false)) {
            byManagers = team->FMe_ModifyCardByMng;
            name = team->FMe_Card_Name;
            sex = team->FMe_Card_Sex;
            number = team->FMe_Card_Number;
            email = team->FMe_Card_Email;
            remark = team->FMe_Card_Remark;
        }
    }
    return ModifyTeamMember(id, CurrentUserId(), msghintsetting, byManagers, name, qint16(sex),
                            number, email, remark);
}

template <class Tr> TRequest TTeamManagerT<Tr>::RemoveTeamMember(qint32 id, qint32 memberid)
{
    using namespace TeamNodes;
    return Asked("%2.Remove%1Member", Check(id, TRole::Manager), [&] {
        TBitDocument doc;
        doc.SetName(Tr::Kind().Of("%2.Remove%1Member"));
        AddInt32(doc, Tr::Kind().IdNode, id);
        AddInt32(doc, QStringLiteral("memberid"), memberid);
        return Send(doc);
    });
}

template <class Tr>
TRequest TTeamManagerT<Tr>::SetTeamManager(qint32 id, qint32 memberid, qint16 ismanager)
{
    using namespace TeamNodes;
    return Asked("%2.Set%1Manager", Check(id, TRole::Member), [&] {
        TBitDocument doc;
        doc.SetName(Tr::Kind().Of("%2.Set%1Manager"));
        AddInt32(doc, Tr::Kind().IdNode, id);
        AddInt32(doc, QStringLiteral("memberid"), memberid);
        AddInt16(doc, QStringLiteral("ismanager"), ismanager);
        return Send(doc);
    });
}

template <class Tr> void TTeamManagerT<Tr>::GetTeamMessageAroundByMsgId(const QString &msgid)
{
    FKind.ManagerLog.Guard(FKind.Of("Get%1MessageAroundByMsgId"), [&] {
        const TTeamKind &n = Tr::Kind();
        const int page =
            (GlobalClient->DirectoryStore()->*n.MessagePage)(msgid, FGetChatLogs_PageSize);
        // The message id travels as a pointer to its text, alive while the notices run.
        n.Notices.OnGetMessageAround.Fire(page, &msgid);
    });
}

// ---- Replies and pushes -------------------------------------------------------------------

// True when the answer carries an error code: nothing changes. The request's own outcome
// tells the person who asked, in words.
inline bool TeamRequestRefused(const TBitDocument &doc)
{
    return TeamNodes::Need(doc.Root(), QStringLiteral("errorcode"))->ReadInt32() != 0;
}

template <class Tr> void TTeamManagerT<Tr>::OnAddAck(const TBitDocument &doc)
{
    using namespace TeamNodes;
    const TBitNode *root = doc.Root();
    const qint32 code = Need(root, QStringLiteral("errorcode"))->ReadInt32();
    if (code != 0) {
        Tr::Kind().Notices.OnAddError.Fire(code);
        return;
    }
    auto team = std::make_shared<TTeam>();
    ReadRecord(root, *team, TRecordNames::Reply);
    const qint32 id = team->FId;
    {
        auto guard = Guard();
        FTeams.Add(std::move(team));
    }
    Tr::Kind().Notices.OnAdd.Fire(id);
}

template <class Tr> void TTeamManagerT<Tr>::ApplyModify(const TBitNode *root)
{
    using namespace TeamNodes;
    const TTeamKind &n = Tr::Kind();
    const qint32 id = Need(root, n.IdNode)->ReadInt32();
    {
        auto guard = Guard();
        TTeam *team = FindTeam(id, false);
        if (!team)
            return;
        team->FName = Text(root, n.NameNode);
        team->FIntroduction = Text(root, QStringLiteral("introduction"));
        team->FNotice = Text(root, QStringLiteral("notice"));
        team->FJoinSetting =
            typename Tr::JoinSetting(Need(root, QStringLiteral("joinsetting"))->ReadUInt8());
    }
    n.Notices.OnModify.Fire(id);
}

template <class Tr> void TTeamManagerT<Tr>::OnModifyAck(const TBitDocument &doc)
{
    if (!TeamRequestRefused(doc))
        ApplyModify(doc.Root());
}

template <class Tr> void TTeamManagerT<Tr>::OnServerModify(const TBitDocument &doc)
{
    ApplyModify(doc.Root());
}

template <class Tr>
void TTeamManagerT<Tr>::DropTeam(qint32 id, std::initializer_list<const TNotice<qint32> *> notices)
{
    if (GlobalClient && GlobalClient->RecentItemManager())
        GlobalClient->RecentItemManager()
            ->DropItem(Tr::Kind().RecentItemType, QString::number(id));
    for (const TNotice<qint32> *notice : notices)
        notice->Fire(id);
    auto guard = Guard();
    FWholeMemberLists.remove(id);
    if (TTeam *team = FindTeam(id, false))
        FTeams.Remove(team);
}

template <class Tr> void TTeamManagerT<Tr>::OnRemoveAck(const TBitDocument &doc)
{
    using namespace TeamNodes;
    const TBitNode *root = doc.Root();
    if (TeamRequestRefused(doc))
        return;
    DropTeam(Need(root, Tr::Kind().IdNode)->ReadInt32(), {&Tr::Kind().Notices.OnRemove});
}

template <class Tr> void TTeamManagerT<Tr>::OnExitAck(const TBitDocument &doc)
{
    using namespace TeamNodes;
    const TBitNode *root = doc.Root();
    // A leave the server refused leaves the user a member: nothing changes.
    if (TeamRequestRefused(doc))
        return;
    DropTeam(Need(root, Tr::Kind().IdNode)->ReadInt32(), {&Tr::Kind().Notices.OnRemove});
}

template <class Tr> void TTeamManagerT<Tr>::OnServerRemove(const TBitDocument &doc)
{
    const TTeamKind &n = Tr::Kind();
    DropTeam(TeamNodes::Need(doc.Root(), n.IdNode)->ReadInt32(),
             {&n.Notices.OnDismiss, &n.Notices.OnRemove});
}

template <class Tr> void TTeamManagerT<Tr>::ApplyChangeOwner(const TBitNode *root)
{
    using namespace TeamNodes;
    const qint32 id = Need(root, Tr::Kind().IdNode)->ReadInt32();
    const qint32 oldOwner = Need(root, QStringLiteral("oldowner_userid"))->ReadInt32();
    const qint32 newOwner = Need(root, QStringLiteral("newowner_userid"))->ReadInt32();
    {
        auto guard = Guard();
        TTeam *team = FindTeam(id, false);
        if (!team)
            return;
        team->FOwnerId = newOwner;
        team->FOwnerUserType = Need(root, QStringLiteral("newowner_usertype"))->ReadInt16();
        // Only the old and the new owner change: any other manager stays one.
        const qint32 me = CurrentUserId();
        if (me == newOwner)
            team->FMe_IsManager = 1;
        else if (me == oldOwner)
            team->FMe_IsManager = 0;
        if (TMember *member = MemberById(*team, oldOwner))
            member->SetIsManager(0);
        if (TMember *member = MemberById(*team, newOwner))
            member->SetIsManager(1);
    }
    Tr::Kind().Notices.OnChangeOwner.Fire(id, oldOwner);
}

template <class Tr> void TTeamManagerT<Tr>::OnChangeOwnerAck(const TBitDocument &doc)
{
    if (!TeamRequestRefused(doc))
        ApplyChangeOwner(doc.Root());
}

template <class Tr> void TTeamManagerT<Tr>::OnServerChangeOwner(const TBitDocument &doc)
{
    ApplyChangeOwner(doc.Root());
}

template <class Tr> void TTeamManagerT<Tr>::OnGetMembersAck(const TBitDocument &doc)
{
    using namespace TeamNodes;
    const TBitNode *root = doc.Root();
    if (Need(root, QStringLiteral("errorcode"))->ReadInt32() != 0)
        return;
    const TTeamKind &n = Tr::Kind();
    qint32 teamId = 0;
    QSet<qint32> listed;
    for (const TBitNode *row : *Need(root, n.MembersNode)->ChildNodes()) {
        const qint32 id = Need(row, n.IdNode)->ReadInt32();
        const qint32 memberid = Need(row, QStringLiteral("memberid"))->ReadInt32();
        teamId = id;
        listed.insert(memberid);
        {
            auto guard = Guard();
            TTeam *team = FindTeam(id, false);
            if (!team)
                return; // the rest of the rows are not read either
            TMember *member = MemberById(*team, memberid);
            if (!member) {
                auto created = std::make_shared<TMember>();
                created->SetUserId(memberid);
                member = created.get();
                team->FMembers.Add(std::move(created));
            }
            ReadMember(row, *member, false);
            member->RebuildFaceImage();
            member->TryDownloadFaceFile(false);
            member->TryDownloadPhotoFile(false);
        }
        n.Notices.OnAddMember.Fire(id, memberid);
    }
    if (teamId != 0)
        ApplyWholeMemberList(teamId, listed);
}

template <class Tr>
void TTeamManagerT<Tr>::ApplyWholeMemberList(qint32 id, const QSet<qint32> &listed)
{
    QList<qint32> gone;
    {
        auto guard = Guard();
        if (!FWholeMemberLists.remove(id))
            return; // an answer naming only the members the list lacked
        if (const TTeam *team = FindTeam(id, false)) {
            for (const auto &member : team->FMembers) {
                if (!listed.contains(member->UserId()))
                    gone << member->UserId();
            }
        }
    }
    // Members who left while the user was away: told while still listed, then taken out.
    for (const qint32 memberid : std::as_const(gone)) {
        Tr::Kind().Notices.OnRemoveMember.Fire(id, memberid);
        auto guard = Guard();
        if (TTeam *team = FindTeam(id, false)) {
            if (TMember *member = MemberById(*team, memberid))
                team->FMembers.Remove(member);
        }
    }
    // The team as a whole was read again: its record may have changed meanwhile too.
    Tr::Kind().Notices.OnModify.Fire(id);
}

template <class Tr> void TTeamManagerT<Tr>::OnAddMemberAck(const TBitDocument &doc)
{
    using namespace TeamNodes;
    const TBitNode *root = doc.Root();
    if (TeamRequestRefused(doc))
        return;
    const qint32 id = Need(root, Tr::Kind().IdNode)->ReadInt32();
    const qint32 memberid = Need(root, QStringLiteral("memberid"))->ReadInt32();
    {
        auto guard = Guard();
        TTeam *team = FindTeam(id, false);
        if (!team)
            return;
        // A member already listed (the member list may have brought it first) is updated
        // in place: one entry per user.
        TMember *member = MemberById(*team, memberid);
        if (member) {
            ReadMember(root, *member, true);
        } else {
            auto created = std::make_shared<TMember>();
            ReadMember(root, *created, true);
            member = created.get();
            team->FMembers.Add(std::move(created));
        }
        member->RebuildFaceImage();
        member->TryDownloadFaceFile(false);
        member->TryDownloadPhotoFile(false);
    }
    Tr::Kind().Notices.OnAddMember.Fire(id, memberid);
}

template <class Tr> void TTeamManagerT<Tr>::OnServerAddMember(const TBitDocument &doc)
{
    using namespace TeamNodes;
    const TTeamKind &n = Tr::Kind();
    const TBitNode *root = doc.Root();
    const qint32 id = Need(root, n.IdNode)->ReadInt32();
    const qint32 memberid = Need(root, QStringLiteral("memberid"))->ReadInt32();
    {
        auto guard = Guard();
        TTeam *team = FindTeam(id, false);
        if (!team) {
            auto created = std::make_shared<TTeam>();
            ReadRecord(root, *created, TRecordNames::Push);
            team = created.get();
            FTeams.Add(std::move(created));
            // Fired with the lock held: its subscribers run on this thread and may take the
            // lock again, while worker threads wait until they return.
            n.Notices.OnAdd.Fire(id);
        }
        TMember *member = MemberById(*team, memberid);
        if (member) {
            ReadMember(root, *member, false);
        } else {
            auto created = std::make_shared<TMember>();
            ReadMember(root, *created, false);
            member = created.get();
            team->FMembers.Add(std::move(created));
        }
        member->RebuildFaceImage();
        member->TryDownloadFaceFile(false);
        member->TryDownloadPhotoFile(false);
    }
    n.Notices.OnAddMember.Fire(id, memberid);
}

template <class Tr> void TTeamManagerT<Tr>::ApplyModifyMember(const TBitNode *root)
{
    using namespace TeamNodes;
    const qint32 id = Need(root, Tr::Kind().IdNode)->ReadInt32();
    const qint32 memberid = Need(root, QStringLiteral("memberid"))->ReadInt32();
    {
        auto guard = Guard();
        TTeam *team = FindTeam(id, false);
        if (!team)
            return;
        // The user's own card changes only when the change is the user's.
        ReadCardNodes(root, memberid == CurrentUserId() ? team : nullptr,
                      MemberById(*team, memberid));
    }
    Tr::Kind().Notices.OnModifyMember.Fire(id, memberid);
}

template <class Tr> void TTeamManagerT<Tr>::OnModifyMemberAck(const TBitDocument &doc)
{
    // The request's outcome keeps the books of the user's own card (EndOwnCardAsk).
    if (!TeamRequestRefused(doc))
        ApplyModifyMember(doc.Root());
}

template <class Tr>
typename TTeamManagerT<Tr>::TOwnCard TTeamManagerT<Tr>::OwnCardOf(const TTeam &team)
{
    return {team.FMe_MsgHintSetting, team.FMe_ModifyCardByMng, team.FMe_Card_Name,
            team.FMe_Card_Number,    team.FMe_Card_Email,      team.FMe_Card_Remark,
            team.FMe_Card_Sex};
}

template <class Tr> void TTeamManagerT<Tr>::EndOwnCardAsk(qint32 id, bool done)
{
    {
        auto guard = Guard();
        FOwnCardAsks.removeOne(id);
        const bool more = FOwnCardAsks.contains(id);
        TTeam *team = FindTeam(id, false);
        if (done) {
            // What the server confirmed is what a later failure puts back.
            if (!more)
                FOwnCards.remove(id);
            else if (team)
                FOwnCards.insert(id, OwnCardOf(*team));
            return;
        }
        const auto own = FOwnCards.constFind(id);
        if (own == FOwnCards.cend() || !team)
            return;
        team->FMe_MsgHintSetting = own->Hint;
        team->FMe_ModifyCardByMng = own->ByManagers;
        team->FMe_Card_Name = own->Name;
        team->FMe_Card_Sex = own->Sex;
        team->FMe_Card_Number = own->Number;
        team->FMe_Card_Email = own->Email;
        team->FMe_Card_Remark = own->Remark;
        if (!more)
            FOwnCards.remove(id);
    }
    // Told as the change itself was: the views show the card the server holds again.
    Tr::Kind().Notices.OnModifyMember.Fire(id, 0);
}

template <class Tr> void TTeamManagerT<Tr>::OnServerModifyMember(const TBitDocument &doc)
{
    ApplyModifyMember(doc.Root());
}

template <class Tr> void TTeamManagerT<Tr>::OnRemoveMemberAck(const TBitDocument &doc)
{
    using namespace TeamNodes;
    const TBitNode *root = doc.Root();
    if (TeamRequestRefused(doc))
        return;
    const qint32 id = Need(root, Tr::Kind().IdNode)->ReadInt32();
    const qint32 memberid = Need(root, QStringLiteral("memberid"))->ReadInt32();
    Tr::Kind().Notices.OnRemoveMember.Fire(id, memberid);
    auto guard = Guard();
    if (TTeam *team = FindTeam(id, false)) {
        if (TMember *member = MemberById(*team, memberid))
            team->FMembers.Remove(member);
    }
}

template <class Tr> void TTeamManagerT<Tr>::OnServerRemoveMember(const TBitDocument &doc)
{
    using namespace TeamNodes;
    const TTeamKind &n = Tr::Kind();
    const qint32 id = Need(doc.Root(), n.IdNode)->ReadInt32();
    const qint32 memberid = Need(doc.Root(), QStringLiteral("memberid"))->ReadInt32();
    qint16 iAmManager = 0;
    {
        auto guard = Guard();
        const TTeam *team = FindTeam(id, false);
        if (!team)
            return;
        iAmManager = team->FMe_IsManager;
    }
    if (memberid == CurrentUserId()) {
        DropTeam(id, {&n.Notices.OnKickOut, &n.Notices.OnRemove});
        return;
    }
    if (iAmManager == 1)
        n.Notices.OnMemberExit.Fire(id, memberid);
    n.Notices.OnRemoveMember.Fire(id, memberid);
    auto guard = Guard();
    if (TTeam *team = FindTeam(id, false)) {
        if (TMember *member = MemberById(*team, memberid))
            team->FMembers.Remove(member);
    }
}

template <class Tr>
bool TTeamManagerT<Tr>::ApplySetManager(const TBitNode *root, qint32 &id, qint32 &memberid,
                                        qint16 &value)
{
    using namespace TeamNodes;
    id = Need(root, Tr::Kind().IdNode)->ReadInt32();
    memberid = Need(root, QStringLiteral("memberid"))->ReadInt32();
    value = Need(root, QStringLiteral("ismanager"))->ReadInt16();
    auto guard = Guard();
    TTeam *team = FindTeam(id, false);
    if (!team)
        return false;
    if (memberid == CurrentUserId())
        team->FMe_IsManager = value;
    if (TMember *member = MemberById(*team, memberid))
        member->SetIsManager(value);
    return true;
}

template <class Tr> void TTeamManagerT<Tr>::OnSetManagerAck(const TBitDocument &doc)
{
    if (TeamRequestRefused(doc))
        return;
    qint32 id = 0, memberid = 0;
    qint16 value = 0;
    if (ApplySetManager(doc.Root(), id, memberid, value))
        Tr::Kind().Notices.OnSetManager.Fire(id, memberid);
}

template <class Tr> void TTeamManagerT<Tr>::OnServerSetManager(const TBitDocument &doc)
{
    qint32 id = 0, memberid = 0;
    qint16 value = 0;
    if (!ApplySetManager(doc.Root(), id, memberid, value))
        return;
    if (memberid == CurrentUserId())
        Tr::Kind().Notices.OnBecomeManager.Fire(id, value);
    Tr::Kind().Notices.OnSetManager.Fire(id, memberid);
}
