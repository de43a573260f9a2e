// The message manager's conversation page: a history page by page, the searches within one
// conversation and across all of them, and the jump from a hit to the page around it.
#include "conversations/MsgMngFrm.h"

#include "UI/Button.h"
#include "UI/Edit.h"
#include "UI/Label.h"
#include "UI/Panel.h"
#include "UI/ZoneView.h"
#include "chatview/ChatBox.h"
#include "chatwindows/ConversationCommon.h"
#include "core/CurrentUser.h"
#include "core/DisplayText.h"
#include "core/ExceptionLogger.h"
#include "core/GlobalClient.h"
#include "directory/Contacts.h"
#include "directory/Departments.h"
#include "directory/DirectoryNotices.h"
#include "directory/Groups.h"
#include "directory/Rooms.h"
#include "messaging/Chat.h"
#include "messaging/Database.h"
#include "messaging/ManagementAround.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QScopeGuard>

namespace {

const TLogScope kLog("MsgMngFrm", "TfrmMsgMng");

qint32 Me()
{
    return GlobalClient && GlobalClient->CurrentUser() ? GlobalClient->CurrentUser()->UserId() : 0;
}

TDatabaseManager *Db()
{
    return GlobalClient ? GlobalClient->DatabaseManager() : nullptr;
}

bool OneToOne(int AKind)
{
    return AKind == TfrmMsgMng::rpContact || AKind == TfrmMsgMng::rpDepartUser;
}

// A text as a script's string literal: values reach the page as JSON, never as script text.
QString Json(const QString &AText)
{
    const QByteArray json = QJsonDocument(QJsonArray{AText}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(json.mid(1, json.size() - 2));
}

// A group's or room's hit: its "查看前后消息" asks for the page of its own kind.
QString SetTeamMessageAroundLink(const QString &AMsgId, bool ARoom)
{
    return QStringLiteral(
               "(function(id,msg,action){var r=document.getElementById('around_'+id);"
               "var a=r&&r.querySelector('a');if(!a)return;var n=a.cloneNode(true);"
               "n.addEventListener('click',function(e){e.preventDefault();"
               "tolva.link(action,{msg:msg});});a.parentNode.replaceChild(n,a);})(%1,%2,%3);")
        .arg(Json(AMsgId.toLower()), Json(AMsgId),
             Json(ARoom ? QStringLiteral("loadroommessagearound")
                        : QStringLiteral("loadgroupmessagearound")));
}

// The hits' words marked on the page, in the record's text only (never in its markup).
QString HighlightHits(const QString &AMsgId, const QString &AKeyword)
{
    return QStringLiteral(
               "(function(id,kw){var row=document.getElementById(id);if(!row||!kw)return;"
               "var body=row.querySelector('.text')||row;var low=kw.toLowerCase();"
               "var w=document.createTreeWalker(body,NodeFilter.SHOW_TEXT,null);var nodes=[];"
               "while(w.nextNode())nodes.push(w.currentNode);"
               "nodes.forEach(function(n){var t=n.nodeValue,l=t.toLowerCase(),"
               "i=l.indexOf(low);if(i<0)return;var f=document.createDocumentFragment(),from=0;"
               "while(i>=0){f.appendChild(document.createTextNode(t.slice(from,i)));"
               "var s=document.createElement('span');s.className='searchHit';"
               "s.setAttribute('style','background-color:#F0E68C;border:1px solid #DAA520;"
               "color:#000000;');"
               "s.textContent=t.slice(i,i+kw.length);f.appendChild(s);from=i+kw.length;"
               "i=l.indexOf(low,from);}f.appendChild(document.createTextNode(t.slice(from)));"
               "n.parentNode.replaceChild(f,n);});})(%1,%2);")
        .arg(Json(AMsgId.toLower()), Json(AKeyword));
}

// The databases hand a plain hit back as markup (escaped text with the keyword in a span);
// the view takes text only, so the hit goes back to its text and the page marks the keyword.
QString HitText(const QString &AContent)
{
    static const QString open =
        QStringLiteral("<span style='background-color:#F0E68C;border:1px solid #DAA520;'>");
    static const QString close = QStringLiteral("</span>");
    if (!AContent.contains(open))
        return AContent;
    QString text = AContent;
    text.remove(open).remove(close);
    // Undone in the reverse order of the escaping, "&amp;" last.
    return text.replace(QStringLiteral("&lt;"), QStringLiteral("<"))
        .replace(QStringLiteral("&gt;"), QStringLiteral(">"))
        .replace(QStringLiteral("&quot;"), QStringLiteral("\""))
        .replace(QStringLiteral("&#39;"), QStringLiteral("'"))
        .replace(QStringLiteral("&amp;"), QStringLiteral("&"));
}

// A one-to-one body as the record shows it: a stored file or refused-file record
// ("tag|path|status") shows its tag, with the whole record as its attachment; any other body
// shows as it is with its attachments. (A refused-file record of another shape is shown
// whole rather than left out: nothing stored is hidden from its owner.)
std::pair<QString, QString> OneToOneBody(const TDB_Message &AMessage, const QString &AContent,
                                         const QString &AChatFiles)
{
    const QStringList pieces = AContent.split(u'|');
    const bool file = AContent.contains(QStringLiteral("[Msg_File]"))
                      || AContent.contains(QStringLiteral("[Msg_RefuseFile]"));
    if (file && pieces.size() == 3)
        return {pieces.first(), AContent};
    return {AContent, GlobalClient->ChatManager()->GetSuperObjectsFromContent(AContent, AChatFiles,
                                                                              0, AMessage.MsgId)};
}

} // namespace

// ---- paging state -------------------------------------------------------------------------

void TfrmMsgMng::ResetPaging()
{
    for (TChatLogPaging *paging : {&FContactPaging, &FGroupPaging, &FRoomPaging}) {
        paging->PageSize = PageSize;
        paging->PageIndex = -1;
        paging->MaxPageIndex = 1;
    }
}

TChatLogPaging &TfrmMsgMng::KindPaging(int AKind)
{
    // Contacts and department users share theirs.
    return AKind == rpGroup ? FGroupPaging : AKind == rpRoom ? FRoomPaging : FContactPaging;
}

const TChatLogPaging &TfrmMsgMng::Paging(int AKind) const
{
    return const_cast<TfrmMsgMng *>(this)->KindPaging(AKind);
}

bool TfrmMsgMng::PageReady() const
{
    return ChatBox->HasInitWebBrowser();
}

void TfrmMsgMng::ShowBar(TChatLogPaging &APaging, int AMaxPageIndex, int AMessageCount)
{
    FBarPaging = &APaging;
    FPager->Paging() = APaging;
    FPager->ShowLoaded(AMaxPageIndex, AMessageCount);
    APaging = FPager->Paging();
    PlaceControls();
}

void TfrmMsgMng::PagerLoad()
{
    // The bar's links moved its copy of the paging: it goes back to the paging it shows.
    if (!FBarPaging)
        return;
    *FBarPaging = FPager->Paging();
    kLog.Guard("lblPageClick", [&] {
        if (FSearchFlag)
            ReRunSearch();
        else
            Reload();
    });
}

void TfrmMsgMng::Reload()
{
    if (FRightPageFlag != rpNone)
        GetMessages(FRightPageFlag, FRightPageId);
}

void TfrmMsgMng::ReRunSearch()
{
    if (FRightPageFlag != rpNone)
        GetSearchMessages(FRightPageFlag, FRightPageId);
}

void TfrmMsgMng::RunPageScript(const QString &AScript)
{
    if (ChatBox->HasInitWebBrowser())
        ChatBox->AddHtmlLine(AScript);
}

// ---- histories ----------------------------------------------------------------------------

QString TfrmMsgMng::Title(int AKind, qint64 AId) const
{
    const QString quoted = QStringLiteral(" \"%1\" ");
    if (OneToOne(AKind)) {
        TOtherUser *user = nullptr;
        if (AKind == rpDepartUser && GlobalClient)
            user = GlobalClient->DepartmentManager()->FindDepartUser(QString::number(AId));
        if (!user && GlobalClient)
            user = GlobalClient->ContactManager()->FindContact(QString::number(AId), false);
        return tr("您与") + quoted.arg(DisplayText(PersonName(AId, user, true)))
               + tr("的聊天记录");
    }
    if (AKind == rpGroup) {
        const TGroup *group =
            GlobalClient ? GlobalClient->GroupManager()->FindGroup(qint32(AId), false) : nullptr;
        return tr("群")
               + quoted.arg(group ? DisplayText(group->GroupName()) : QString::number(AId))
               + tr("的聊天记录");
    }
    const TRoom *room =
        GlobalClient ? GlobalClient->RoomManager()->FindRoom(qint32(AId), false) : nullptr;
    return tr("讨论组") + quoted.arg(room ? DisplayText(room->RoomName()) : QString::number(AId))
           + tr("的聊天记录");
}

void TfrmMsgMng::GetMessages(int AKind, qint64 AId)
{
    FRightPageFlag = AKind;
    FRightPageId = AId;
    // Around a hit the title and the clear button stay as the hit left them.
    if (!FAroundFlag) {
        btnClearMessages->show();
        lblTitle->SetCaption(Title(AKind, AId));
    }
    int maxPageIndex = 1;
    int count = 0;
    AddRecords(AKind, AId, false, maxPageIndex, count);
    ShowBar(KindPaging(AKind), maxPageIndex, count);
}

void TfrmMsgMng::GetSearchMessages(int AKind, qint64 AId)
{
    int maxPageIndex = 0;
    int count = 0;
    AddRecords(AKind, AId, true, maxPageIndex, count);
    ShowBar(FSearchPaging, maxPageIndex, count);
    lbl_chatlogs_search_totalcount->SetCaption(tr("搜索到") + QString::number(FSearchTotalCount)
                                               + tr("条消息记录"));
    FSearchFlag = true;
    PlaceControls();
}

void TfrmMsgMng::GetMessages_Clear()
{
    if (ChatBox->HasInitWebBrowser())
        ChatBox->ClearChatItems();
    FShownMsgIds.clear();
    btnClearMessages->hide();
    FPager->lblCurPage->SetCaption(tr("没有相关聊天记录"));
    FPager->DisableLinks();
}

// Reads one page of the history (or of its hits) and writes its records; the page count comes
// back through AMaxPageIndex.
void TfrmMsgMng::AddRecords(int AKind, qint64 AId, bool AHits, int &AMaxPageIndex, int &ACount)
{
    ChatBox->ClearChatItems();
    FShownMsgIds.clear();
    // A hit offers the messages around it; a record of the plain history is among them.
    ChatBox->SetRecordMarks(AHits ? std::optional(TChatLinkAction::LoadMessageAround)
                                  : std::nullopt,
                            QString());
    TDatabaseManager *db = Db();
    if (!db)
        return;
    const TChatLogPaging &paging = AHits ? FSearchPaging : KindPaging(AKind);
    const qint32 me = Me();
    TCurrentUser *user = GlobalClient->CurrentUser();
    const QString chatFiles = user->GetUserPath_ChatFiles();
    // Records go only to a ready page: the page's first readiness loads the page again, so
    // nothing written earlier can come after a later clearing.
    const bool write = ChatBox->HasInitWebBrowser();
    const auto add = [&](const QString &ASender, qint32 ASenderId, bool AMine,
                         const QString &AMsgId, const QString &AContent, const QString &AFont,
                         TDateTime ATime, const QString &AObjects, bool AAutoReply,
                         bool AImportant) {
        FShownMsgIds << AMsgId;
        ++ACount;
        if (!write)
            return;
        ChatBox->AddRecvMessageRecord(ASender, ASenderId,
                                      AMine ? QStringLiteral("currentuser")
                                            : QStringLiteral("otheruser"),
                                      Conversation::HistoryTimeText(ATime), AMsgId.toUtf8(),
                                      AContent, AFont, false, AObjects, AAutoReply, AImportant);
        if (AHits)
            RunPageScript(HighlightHits(AMsgId, FSearchContent));
    };
    if (OneToOne(AKind)) {
        QList<TDB_Message> page;
        if (AHits)
            db->GetSearchMessages(me, qint32(AId), paging.PageSize, paging.PageIndex, page,
                                  AMaxPageIndex, FSearchContent, FSearchTotalCount);
        else
            db->GetMessages(me, qint32(AId), paging.PageSize, paging.PageIndex, page,
                            AMaxPageIndex);
        for (const TDB_Message &m : page) {
            const auto [content, objects] = OneToOneBody(m, HitText(m.Content), chatFiles);
            QString sender = m.Sender_NickName;
            // The own devices' conversation: its sides follow where a message came from.
            if (m.Sender_UserId == me && m.Receiver_UserId == me)
                sender = m.FromOtherDevice ? tr("我的设备") : tr("我的电脑");
            else if (m.Sender_UserId == me)
                sender = user->GetShowTrueName(true);
            add(sender, m.Sender_UserId, m.OnOwnSide(me), m.MsgId, content, m.Font, m.Sendtime,
                objects, m.MsgType == mtAutoWriteBack, m.MsgLevel == mlImportant);
        }
        return;
    }
    // Groups and rooms share their records; only the tables and the attachments' folder for
    // shared files differ.
    const bool room = AKind == rpRoom;
    const QString shareFiles = user->GetUserPath_ShareFiles();
    const auto addTeam = [&](const auto &APage) {
        for (const auto &m : APage) {
            const QString content = HitText(m.Content);
            const QString folder =
                content.contains(QStringLiteral("[Msg_File]")) ? shareFiles : chatFiles;
            const QString objects = GlobalClient->ChatManager()->GetSuperObjectsFromContent(
                content, folder, room ? 2 : 1, m.MsgId);
            add(m.Sender_UserId == me ? user->GetShowTrueName(true) : m.Sender_NickName,
                m.Sender_UserId, m.Sender_UserId == me, m.MsgId, content, m.Font, m.SendTime,
                objects, false, m.MsgLevel == mlImportant);
            if (AHits)
                RunPageScript(SetTeamMessageAroundLink(m.MsgId, room));
        }
    };
    if (room) {
        QList<TDB_RoomMessage> page;
        if (AHits)
            db->GetSearchRoomMessages(qint32(AId), paging.PageSize, paging.PageIndex, page,
                                      AMaxPageIndex, FSearchContent, FSearchTotalCount);
        else
            db->GetRoomMessages(qint32(AId), paging.PageSize, paging.PageIndex, page,
                                AMaxPageIndex);
        addTeam(page);
    } else {
        QList<TDB_GroupMessage> page;
        if (AHits)
            db->GetSearchGroupMessages(qint32(AId), paging.PageSize, paging.PageIndex, page,
                                       AMaxPageIndex, FSearchContent, FSearchTotalCount);
        else
            db->GetGroupMessages(qint32(AId), paging.PageSize, paging.PageIndex, page,
                                 AMaxPageIndex);
        addTeam(page);
    }
}

// ---- the search within one conversation ---------------------------------------------------

void TfrmMsgMng::btn_chatlogs_searchClick()
{
    if (!pnl_ChatLogs_Search->isVisibleTo(pnlChatBox)) {
        edt_chatlogs_search_content->clear();
        lbl_chatlogs_search_totalcount->SetCaption(QString());
        pnl_ChatLogs_Search->show();
        PlaceControls();
        edt_chatlogs_search_content->setFocus();
        return;
    }
    pnl_ChatLogs_Search->hide();
    FSearchFlag = false;
    PlaceControls();
    Reload();
}

void TfrmMsgMng::btn_chatlogs_doSearchClick()
{
    // The databases match the text literally, quotes and backslashes included, so it goes to
    // them as typed (blanks trimmed).
    const QString text = edt_chatlogs_search_content->text().trimmed();
    if (text.isEmpty())
        return;
    FSearchContent = text;
    FSearchPaging.PageIndex = -1;
    FSearchPaging.MaxPageIndex = -1;
    ReRunSearch();
}

void TfrmMsgMng::btn_chatlogs_cancelClick()
{
    if (!pnl_ChatLogs_Search->isVisibleTo(pnlChatBox))
        return;
    if (FSearchFlag) {
        pnl_ChatLogs_Search->hide();
        FSearchFlag = false;
        FSearchContent.clear();
        PlaceControls();
        Reload();
    } else if (!FSearchContent.isEmpty()) {
        ReRunSearch();
    } else {
        pnl_ChatLogs_Search->hide();
        FSearchFlag = false;
        PlaceControls();
        Reload();
    }
}

// ---- the search across all conversations --------------------------------------------------

void TfrmMsgMng::btnSearchAllClick()
{
    if (pnl_Search->isVisible())
        return;
    // The word already typed into the lookup box above is what the person wants searched.
    edt_SearchConent->setText(edtLookup->text().trimmed());
    TZoneList *list = zvSearchResult->LockZoneList();
    list->Clear();
    zvSearchResult->UnLockZoneList();
    pnl_Search->show();
    pnl_Search->raise();
    edt_SearchConent->setFocus();
    zvRecentItems->hide();
    ClearSearchView();
    for (TRyLabel *label : {lbl_search_totalcount, lbl_searchAll_totalcount}) {
        label->SetCaption(QString());
        label->show();
    }
    pnlChatBox->show();
    btnExitSearch->show();
    btn_chatlogs_search->hide();
    pnl_ChatLogs_Search->hide();
    PlaceControls();
}

void TfrmMsgMng::btn_SearchAllClick()
{
    const QString text = edt_SearchConent->text().trimmed();
    if (text.isEmpty())
        return;
    FSearchContent = text;
    FSearchPaging.PageIndex = -1;
    FSearchPaging.MaxPageIndex = -1;
    ClearSearchView();
    RebuildSearchResult();
}

void TfrmMsgMng::ClearSearchView()
{
    // A new search starts empty: no conversation, no page bar of the last one, and no way
    // back to the page around an older hit.
    FAroundFlag = false;
    FSearchFlag = false;
    FRightPageFlag = rpNone;
    btnExitSearch->SetCaption(tr("退出搜索"));
    FPager->lblCurPage->SetCaption(QString());
    FPager->DisableLinks();
    ChatBox->ClearChatItems();
    FShownMsgIds.clear();
}

void TfrmMsgMng::RebuildSearchResult()
{
    TDatabaseManager *db = Db();
    if (!db)
        return;
    const qint32 me = Me();
    int t1 = 0, t2 = 0, t3 = 0;
    QList<TDB_Message> messages;
    QList<TDB_GroupMessage> groupMessages;
    QList<TDB_RoomMessage> roomMessages;
    db->GetSearchAllMessages(messages, FSearchContent, t1);
    db->GetSearchAllGroupMessages(groupMessages, FSearchContent, t2);
    db->GetSearchAllRoomMessages(roomMessages, FSearchContent, t3);
    // Each conversation once, in the order of its first hit.
    QList<qint32> peers, groups, rooms;
    for (const TDB_Message &m : messages) {
        const qint32 peer = m.Sender_UserId == me ? m.Receiver_UserId : m.Sender_UserId;
        if (!peers.contains(peer))
            peers << peer;
    }
    for (const TDB_GroupMessage &m : groupMessages)
        if (!groups.contains(m.GroupId))
            groups << m.GroupId;
    for (const TDB_RoomMessage &m : roomMessages)
        if (!rooms.contains(m.RoomId))
            rooms << m.RoomId;

    zvSearchResult->BeginUpdate();
    const auto endUpdate = qScopeGuard([this] { zvSearchResult->EndUpdate(); });
    TZoneList *list = zvSearchResult->LockZoneList();
    const auto unlock = qScopeGuard([this] { zvSearchResult->UnLockZoneList(); });
    list->Clear();
    const struct {
        int Tag;
        const char *Caption;
    } sections[] = {{ztDepartSection, "组织机构"},
                    {ztContactSection, "所有联系人"},
                    {ztGroupSection, "群组"},
                    {ztRoomSection, "讨论组"}};
    for (const auto &section : sections) {
        TZone *head = AddZone(*list, section.Tag, 0, tr(section.Caption), 26);
        head->SetExpanded(true);
        TZoneList &items = head->ChildZones();
        switch (section.Tag) {
        case ztDepartSection:
            for (const qint32 peer : peers)
                if (TDepartNode *user =
                        GlobalClient->DepartmentManager()->FindDepartUser(QString::number(peer)))
                    AddZone(items, ztDepartNode, peer, PersonName(peer, user, false), 30, true);
            break;
        case ztContactSection:
            for (const qint32 peer : peers)
                if (TContact *contact =
                        GlobalClient->ContactManager()->FindContact(QString::number(peer), false))
                    AddZone(items, ztContact, peer, PersonName(peer, contact, false), 30);
            break;
        case ztGroupSection:
            for (const qint32 id : groups)
                if (TGroup *group = GlobalClient->GroupManager()->FindGroup(id, false))
                    AddZone(items, ztGroup, id, group->GroupName(), 30);
            break;
        case ztRoomSection:
            for (const qint32 id : rooms)
                if (TRoom *room = GlobalClient->RoomManager()->FindRoom(id, false))
                    AddZone(items, ztRoom, id, room->RoomName(), 30);
            break;
        default:
            break;
        }
    }
    lbl_searchAll_totalcount->SetCaption(tr("总计搜索到") + QString::number(t1 + t2 + t3)
                                         + tr("条消息记录"));
    PlaceControls();
}

void TfrmMsgMng::ClickSearchResultZone(TZone *AZone)
{
    if (!AZone)
        return;
    if (AZone->Level() == 0) {
        AZone->SetExpanded(!AZone->Expanded());
        zvSearchResult->update();
        return;
    }
    const TZoneKey &key = KeyOf(AZone);
    const int kind = key.Tag == ztDepartNode ? rpDepartUser
                     : key.Tag == ztContact  ? rpContact
                     : key.Tag == ztGroup    ? rpGroup
                     : key.Tag == ztRoom     ? rpRoom
                                             : rpNone;
    if (kind == rpNone)
        return;
    FSearchPaging.PageIndex = -1;
    btnExitSearch->SetCaption(tr("退出搜索"));
    SelectZone(zvSearchResult, AZone);
    FRightPageFlag = kind;
    FRightPageId = key.Id;
    GetSearchMessages(kind, key.Id);
    lbl_search_totalcount->SetCaption(tr("搜索到") + QString::number(FSearchTotalCount)
                                      + tr("条消息记录"));
    PlaceControls();
}

void TfrmMsgMng::btnExitSearchClick()
{
    if (FSearchFlag || !FAroundFlag) {
        pnl_Search->hide();
        zvRecentItems->show();
        pnlChatBox->hide();
        btnExitSearch->hide();
        btn_chatlogs_search->show();
        lbl_search_totalcount->hide();
        lbl_searchAll_totalcount->hide();
        FSearchFlag = false;
        PlaceControls();
        return;
    }
    // Back from the page around a hit to the same page of hits.
    FSearchFlag = true;
    FAroundFlag = false;
    ReRunSearch();
    btnExitSearch->SetCaption(tr("退出搜索"));
    PlaceControls();
}

// ---- the page around a hit ----------------------------------------------------------------

void TfrmMsgMng::LoadMessageAround(const QString &AMsgId)
{
    // Only a record this window wrote on its page can ask: an id the page made up is ignored.
    QString msgId;
    for (const QString &shown : FShownMsgIds) {
        if (!AMsgId.isEmpty() && shown.compare(AMsgId, Qt::CaseInsensitive) == 0)
            msgId = shown;
    }
    if (msgId.isEmpty())
        return;
    // The conversation shown names the history the page is counted in.
    GetMessageManagementAround(OneToOne(FRightPageFlag) ? rpContact : FRightPageFlag,
                               qint32(FRightPageId), msgId, PageSize);
}

void TfrmMsgMng::OnAround(const TManagementAround &AAround)
{
    // The notice names the conversation it was asked for; another one's is not ours.
    const int kind = OneToOne(FRightPageFlag) ? rpContact : FRightPageFlag;
    if (FRightPageFlag == rpNone || AAround.Kind != kind || AAround.Id != FRightPageId)
        return;
    FSearchFlag = false;
    FAroundFlag = true;
    KindPaging(FRightPageFlag).PageIndex = AAround.Page;
    Reload();
    // The hit's record is marked and brought into view once the page is written.
    if (FShownMsgIds.contains(AAround.MsgId, Qt::CaseInsensitive) && ChatBox->HasInitWebBrowser())
        ChatBox->CallPage(QStringLiteral("tolva.markRecord"), QJsonValue(AAround.MsgId));
    btnExitSearch->SetCaption(tr("返回搜索"));
    PlaceControls();
}
