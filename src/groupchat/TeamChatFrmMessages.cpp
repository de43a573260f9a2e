// The group and room windows' conversation: the first screen when the page is ready, the
// pending items, messages delivered while the window is open with the mention mark, older
// history by key, attachments as they arrive, and the team's notice in its own small view.
#include "groupchat/TeamChatFrm.h"

#include "chatwindows/ChatLogPage.h"
#include "chatwindows/ChatPageScripts.h"
#include "chatwindows/CombinedChatFrm.h"
#include "chatwindows/ConversationCommon.h"

#include "UI/Panel.h"
#include "chatview/ChatBox.h"
#include "core/CurrentUser.h"
#include "core/DisplayText.h"
#include "core/GlobalClient.h"
#include "core/OtherUser.h"
#include "messaging/Chat.h"
#include "messaging/Database.h"
#include "messaging/MsgBox.h"

#include <QApplication>

using Conversation::HistoryTimeText;
using Conversation::LocalFacePath;
using Conversation::TimeText;

namespace {

TCurrentUser *Me()
{
    return GlobalClient->CurrentUser();
}

} // namespace

// ---- the first screen ---------------------------------------------------------------------

void TfrmTeamChat::ChatBoxInitWebBrowser()
{
    FLog.Guard("ChatBoxInitWebBrowser", [&] {
        Conversation::AddWarning(ChatBox, false);
        // Whatever of this kind still waits in the message box, unread or kept for a window,
        // is shown from there, never from the history as well.
        FMsgBoxUnReadList.clear();
        TMsgBoxManager *box = GlobalClient->MsgBoxManager();
        {
            auto guard = box->Guard();
            for (TMsgBoxItemList *list : {&box->Items(), &box->StoredItems()}) {
                for (auto it = list->rbegin(); it != list->rend(); ++it) {
                    if ((*it)->FItemType == FKind.MsgBoxItemType)
                        FMsgBoxUnReadList << static_cast<TMsgBoxItem_TeamChatMsg &>(**it).FMsgId;
                }
            }
        }
        FPageNum = 1;
        FPageSize = 30;
        QList<TDB_GroupMessage> page;
        FKind.FirstPage(FTeamId, page, FMsgBoxUnReadList, 10);
        // Older messages are offered only where there is history.
        if (!page.isEmpty())
            ChatBox->AddHtmlLine(ChatPageScripts::MoreRecord(FPageNum, false));

        Conversation::PlaceRows(ChatBox, FKind.Team.ChatCategory, page);
        for (auto it = page.rbegin(); it != page.rend(); ++it)
            ShowHistoryRow(*it, false);
        if (!page.isEmpty()) {
            FOldestShownMsgId = page.last().MsgId;
            ChatBox->AddHtmlLine(ChatPageScripts::HistoryEnd());
        }
        LoadGroupChatMsgList();
        pnlDisplay->hide();
        FPageReady = true;
    });
}

void TfrmTeamChat::ShowHistoryRow(const TDB_GroupMessage &ARow, bool AOlder)
{
    const bool mine = ARow.Sender_UserId == Me()->UserId();
    QString face, name;
    if (mine) {
        face = LocalFacePath(Me()->FaceFile(), Me()->Sex());
        name = Me()->GetShowTrueName(false);
    } else {
        // A row whose sender the client does not know is left out.
        TOtherUser *sender = GlobalClient->FindOtherUser(QString::number(ARow.Sender_UserId));
        if (!sender)
            return;
        face = LocalFacePath(sender->FaceFile(), sender->Sex());
        name = sender->GetShowTrueName(false);
    }
    const QString folder = ARow.Content.contains(QStringLiteral("[Msg_File]"))
                               ? Me()->GetUserPath_ShareFiles()
                               : Me()->GetUserPath_ChatFiles();
    const QString objects = GlobalClient->ChatManager()->GetSuperObjectsFromContent(
        ARow.Content, folder, FKind.Team.ChatCategory, ARow.MsgId);
    // The user's own message: its one bubble, in its state (one not sent with its resend
    // link).
    if (mine) {
        QString reason;
        const TMessageState state = GlobalClient->ChatManager()->MessageState(
            FKind.Team.ChatCategory, ARow.MsgId, ARow.SendState, &reason);
        const TTeamEntryCall call = AOlder ? FKind.AddSendHistroy : FKind.AddSend;
        FOwnBubbles.Show(ARow.MsgId, state, reason, [&] {
            (ChatBox->*call)(face, name, 0, QString(), HistoryTimeText(ARow.SendTime),
                             ARow.MsgId.toLatin1(), ARow.Content, ARow.Font, false, objects,
                             ARow.MsgLevel == mlImportant, 1);
        });
        return;
    }
    const TTeamEntryCall call = mine ? (AOlder ? FKind.AddSendHistroy : FKind.AddSend)
                                     : (AOlder ? FKind.AddRecvHistroy : FKind.AddRecv);
    (ChatBox->*call)(face, name, mine ? 0 : ARow.Sender_UserId, QString(),
                     HistoryTimeText(ARow.SendTime), ARow.MsgId.toLatin1(), ARow.Content,
                     ARow.Font, false, objects, ARow.MsgLevel == mlImportant, 1);
}

void TfrmTeamChat::ShowLiveItem(const TMsgBoxItem_TeamChatMsg &AItem)
{
    const bool mine = AItem.FSender_UserId == Me()->UserId();
    const QString face = mine ? LocalFacePath(Me()->FaceFile(), Me()->Sex())
                              : Conversation::SenderFacePath(AItem.FSender_UserId,
                                                             AItem.FSender_ChatImageName,
                                                             AItem.FSender_Sex);
    (ChatBox->*(mine ? FKind.AddSend : FKind.AddRecv))(
        face, AItem.FSender_ActualName, mine ? 0 : AItem.FSender_UserId, QString(),
        TimeText(AItem.FSendTime), AItem.FMsgId.toLatin1(), AItem.FContent, AItem.FFontString,
        false, AItem.FSuperObjects, AItem.FMsgLevel == mlImportant, 0);
}

QString
TfrmTeamChat::ShowLiveItemsInOrder(const std::vector<const TMsgBoxItem_TeamChatMsg *> &AItems)
{
    // The message box holds them in the order they came, which a catch-up's pages need not
    // keep: the page shows them in the history's order.
    QStringList ids;
    QHash<QString, const TMsgBoxItem_TeamChatMsg *> byId;
    for (const TMsgBoxItem_TeamChatMsg *item : AItems) {
        ids << item->FMsgId;
        byId.insert(item->FMsgId, item);
    }
    const QStringList ordered = Conversation::PlaceInOrder(ChatBox, FKind.Team.ChatCategory, ids);
    for (const QString &id : ordered)
        ShowLiveItem(*byId.value(id));
    return ordered.value(0);
}

void TfrmTeamChat::LoadGroupChatMsgList()
{
    TMsgBoxManager *box = GlobalClient->MsgBoxManager();
    bool complete = false;
    QString firstUnread;
    FLog.Guard("LoadGroupChatMsgList", [&] {
        auto guard = box->Guard();
        std::vector<const TMsgBoxItem_TeamChatMsg *> items;
        for (TMsgBoxItemList *list : {&box->StoredItems(), &box->Items()}) {
            for (auto it = list->rbegin(); it != list->rend(); ++it) {
                if (FKind.ItemTeamId(**it) == FTeamId)
                    items.push_back(static_cast<const TMsgBoxItem_TeamChatMsg *>(it->get()));
            }
        }
        firstUnread = ShowLiveItemsInOrder(items);
        complete = true;
    });
    Conversation::ShowFirstUnread(ChatBox, firstUnread);
    // A walk that failed leaves the items for the next try.
    if (!complete)
        return;
    FKind.RemoveFromMsgBox(FTeamId);
    FKind.ResetUnRead(FTeamId);
}

// ---- live messages ------------------------------------------------------------------------

bool TfrmTeamChat::MentionsMe(const QString &AContent) const
{
    // Only a mention code names the user, by the id it carries (the sender may know the
    // user under an older name); "@" and the name typed as text do not.
    return TChatManager::MentionedUserIds(AContent).contains(Me()->UserId());
}

void TfrmTeamChat::OnClient_DeliverGroupChatMsgExecute()
{
    // Until the first screen is built the items wait where they are: it shows them after the
    // history, which leaves them out.
    if (!FPageReady)
        return;
    bool otherWrote = false;
    bool mentioned = false;
    FLog.Guard("OnClient_DeliverGroupChatMsgExecute", [&] {
        TMsgBoxManager *box = GlobalClient->MsgBoxManager();
        const qint32 me = Me()->UserId();
        auto guard = box->Guard();
        TMsgBoxItemList &stored = box->StoredItems();
        std::vector<const TMsgBoxItem_TeamChatMsg *> items;
        for (auto it = stored.rbegin(); it != stored.rend(); ++it) {
            if (FKind.ItemTeamId(**it) == FTeamId)
                items.push_back(static_cast<const TMsgBoxItem_TeamChatMsg *>(it->get()));
        }
        ShowLiveItemsInOrder(items);
        for (const TMsgBoxItem_TeamChatMsg *item : items) {
            if (item->FSender_UserId != me) {
                otherWrote = true;
                mentioned = mentioned || MentionsMe(item->FContent);
            }
        }
        std::erase_if(stored,
                      [&](const auto &AItem) { return FKind.ItemTeamId(*AItem) == FTeamId; });
    });
    if (!otherWrote)
        return;
    CombinedChat::NoteReceived(this, mentioned);
    // A window the user is not looking at counts what came and marks a mention; it asks
    // for attention as well.
    if (!isActiveWindow()) {
        SetRemindMark(FUnReadMsgNum + 1, FRemindMe || mentioned);
        QApplication::alert(this);
    }
}

// ---- older history ------------------------------------------------------------------------

void TfrmTeamChat::LoadOlderPage(int APageNum)
{
    // One page at a time: the link is emptied until this page is in.
    if (APageNum != FPageNum)
        return;
    Conversation::StartLoading(ChatBox);
    if (!FHistroyobjGroupMessageList)
        FHistroyobjGroupMessageList = new QList<TDB_GroupMessage>;
    FHistroyobjGroupMessageList->clear();
    FKind.OlderPage(FTeamId, *FHistroyobjGroupMessageList, FMsgBoxUnReadList, FOldestShownMsgId,
                    FPageSize);
    // The loading picture stays a moment, then the page goes to the window's handler.
    QTimer::singleShot(Timings().LoadingDelay, this, [this] {
        ChatBox->AddHtmlLine(ChatPageScripts::DeleteLoading());
        FKind.OnLoadMoreChatRecord.Fire(FTeamId, FHistroyobjGroupMessageList);
    });
}

void TfrmTeamChat::OnClient_LoadMoreGroupChatRecordExecute(QList<TDB_GroupMessage> *AMessages)
{
    FLog.Guard("OnClient_LoadMoreGroupChatRecordExecute", [&] {
        if (!AMessages || AMessages->isEmpty()) {
            ChatBox->AddHtmlLine(ChatPageScripts::NoMoreRecord());
            return;
        }
        ChatBox->AddHtmlLine(ChatPageScripts::HistorySplitLine());
        Conversation::PlaceRows(ChatBox, FKind.Team.ChatCategory, *AMessages);
        for (const TDB_GroupMessage &row : *AMessages)
            ShowHistoryRow(row, true);
        FOldestShownMsgId = AMessages->last().MsgId;
        ++FPageNum;
        ChatBox->AddHtmlLine(ChatPageScripts::DelMoreRecordAndWarning());
        ChatBox->AddHtmlLine(ChatPageScripts::MoreRecord(FPageNum, true));
        Conversation::AddWarning(ChatBox, true);
        ChatBox->AddHtmlLine(ChatPageScripts::ScrollToSplitLine());
    });
}

// An attachment of one of this team's messages arrived, or the server no longer has it.
int TfrmTeamChat::OnClient_SuperObjectExecute(TSuperObjectItem *AItem, bool ADeleted)
{
    if (!AItem || AItem->Category != FKind.Team.ChatCategory || AItem->Id != FTeamId)
        return 0;
    FLog.Guard("OnClient_GroupSuperObjectDownloadExecute", [&] {
        Conversation::ShowSuperObject({ChatBox, FChatLogPage->OpenView()}, *AItem, ADeleted);
    });
    return 1;
}

// ---- the notice ---------------------------------------------------------------------------

void TfrmTeamChat::ChatBox_NoticeInitWebBrowser()
{
    AddChatBoxHtml_Notice();
}

void TfrmTeamChat::AddChatBoxHtml_Notice()
{
    if (!ChatBox_Notice->HasInitWebBrowser())
        return;
    FLog.Guard("AddChatBoxHtml_Notice", [&] {
        // The notice is the team's text, shown as text: markup in it is never run.
        ChatBox_Notice->ClearChatItems();
        ChatBox_Notice->AddHtmlLine(
            ChatPageScripts::Notice(FNotice.isEmpty() ? tr("无") : DisplayLines(FNotice)));
        ChatBox_Notice->show();
        rzpnlNotice->hide();
        FNoticeShown = true;
    });
}
