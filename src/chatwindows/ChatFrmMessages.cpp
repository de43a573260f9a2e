// The chat window's conversation: the first screen when the page is ready, messages that
// arrive while the window is open, older history on request, lost messages and their resend
// and the window's notices.
#include "chatwindows/ChatFrm.h"
#include "chatwindows/CombinedChatFrm.h"

#include "chatwindows/ChatTransfersPanel.h"

#include "chatwindows/ChatLogPage.h"
#include "chatwindows/ChatPageScripts.h"
#include "chatwindows/ChatWindowNotices.h"
#include "chatwindows/ConversationCommon.h"

#include "UI/Button.h"
#include "UI/MessageBox.h"
#include "UI/Panel.h"
#include "UI/Resource.h"
#include "UI/RichEdit.h"
#include "chatview/ChatBox.h"
#include "chatview/LocalScheme.h"
#include "core/AppPaths.h"
#include "core/Common.h"
#include "core/Config.h"
#include "core/CurrentUser.h"
#include "core/ExceptionLogger.h"
#include "core/GlobalClient.h"
#include "core/OtherUser.h"
#include "messaging/Chat.h"
#include "messaging/Database.h"
#include "messaging/MsgBox.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QTimer>
#include <algorithm>

namespace {

const TLogScope kLog("ChatFrm", "TfrmChat");

using Conversation::HistoryTimeText;
using Conversation::TimeText;

// A file announcement reads "text|code|...": three non-empty pieces.
bool IsThreePieces(const QString &AContent)
{
    const QStringList pieces = AContent.split(u'|');
    return pieces.size() == 3
           && std::none_of(pieces.begin(), pieces.end(),
                           [](const QString &APiece) { return APiece.isEmpty(); });
}

// How a stored message is shown: its text, its attachment lines and the third flag (resend
// for own messages, automatic reply for received ones); Show false leaves it out.
struct TEntryShape {
    bool Show = false;
    QString Content;
    QString SuperObjects;
    bool Flag = false;
};

QString ComputedSuperObjects(const TDB_Message &AMessage)
{
    return GlobalClient->ChatManager()->GetSuperObjectsFromContent(
        AMessage.Content, GlobalClient->CurrentUser()->GetUserPath_ChatFiles(), socChat,
        AMessage.MsgId);
}

TEntryShape FirstScreenShape(const TDB_Message &AMessage)
{
    const QString &content = AMessage.Content;
    const bool three = IsThreePieces(content);
    if (three && content.contains(QStringLiteral("[Msg_File]")))
        return {true, content.section(u'|', 0, 0), content, false};
    if (!content.contains(QStringLiteral("[Msg_RefuseFile]")))
        return {true, content, ComputedSuperObjects(AMessage), false};
    if (three)
        return {true, content.section(u'|', 0, 0), content, AMessage.MsgType == mtAutoWriteBack};
    return {};
}

TUserSex SenderSex(const TOtherUser *AUser)
{
    return AUser ? AUser->Sex() : usNone;
}

} // namespace

QString TfrmChat::OwnFace() const
{
    const TCurrentUser *me = GlobalClient->CurrentUser();
    return getLocalFacePath(me->FaceFile(), me->Sex());
}

QString TfrmChat::OwnName() const
{
    return GlobalClient->CurrentUser()->GetShowTrueName(false);
}

// ---- the first screen ---------------------------------------------------------------------

void TfrmChat::ChatBoxInitWebBrowser()
{
    kLog.Guard("ChatBoxInitWebBrowser", [&] {
        FTransfersPanel->LoadTransmitFiles();
        AddChatBoxHtml_Warning(false);
        FMsgBoxUnReadList.clear();
        TMsgBoxManager *box = GlobalClient->MsgBoxManager();
        {
            auto guard = box->Guard();
            for (auto it = box->Items().rbegin(); it != box->Items().rend(); ++it) {
                if ((*it)->FItemType == mbitChatMsg)
                    FMsgBoxUnReadList << static_cast<TMsgBoxItem_ChatMsg &>(**it).FMsgId;
            }
        }
        if (FLoginStatus == lsOffline || FLoginStatus == lsHide)
            AddChatBoxHtml_OfflineHint();
        FPageNum = 1;
        FPageSize = 30;
        QList<TDB_Message> page;
        GlobalClient->DatabaseManager()->GetOriginalMessages(
            GlobalClient->CurrentUser()->UserId(), FUserId, page, FMsgBoxUnReadList, 0, 10);
        // Older messages are offered only where there is history.
        if (!page.isEmpty())
            ChatBox->AddHtmlLine(ChatPageScripts::MoreRecord(FPageNum, false));
        Conversation::PlaceRows(ChatBox, socChat, page);
        for (auto it = page.rbegin(); it != page.rend(); ++it)
            ShowFirstScreenEntry(*it);
        if (!page.isEmpty()) {
            FOldestShownMsgId = page.last().MsgId;
            ChatBox->AddHtmlLine(ChatPageScripts::HistoryEnd());
        }
        LoadChatMsgList();
        pnlDisplay->hide();
        FPageReady = true;
        if (FReceivedShakeWindow) {
            FReceivedShakeWindow = false;
            ShowReceivedShake();
        }
    });
}

void TfrmChat::HoldForResend(const TStoredMessage &AMessage)
{
    for (std::unique_ptr<TStoredMessage> &held : FStoredMessageList) {
        if (held->MsgId == AMessage.MsgId) {
            *held = AMessage;
            return;
        }
    }
    FStoredMessageList.push_back(std::make_unique<TStoredMessage>(AMessage));
}

void TfrmChat::ShowOwnEntry(const TDB_Message &AMessage, const QString &AContent,
                            const QString &ASuperObjects, bool AFlag, bool AOlder)
{
    QString reason;
    const TMessageState state = GlobalClient->ChatManager()->MessageState(
        socChat, AMessage.MsgId, AMessage.SendState, &reason);
    // A message that could not be sent keeps its resend link, and is held for it.
    if (state == TMessageState::NotSent)
        HoldForResend({FUserId, AMessage.MsgId, AMessage.MsgType, AMessage.MsgLevel,
                       AMessage.Content, AMessage.Font, ASuperObjects, AMessage.Sendtime, 0});
    const auto add =
        AOlder ? &TRyDcefChatBox::AddSendHistroyMessage : &TRyDcefChatBox::AddSendMessage;
    FOwnBubbles.Show(AMessage.MsgId, state, reason, [&] {
        (ChatBox->*add)(OwnFace(), OwnName(), 0, QString(), HistoryTimeText(AMessage.Sendtime),
                        AMessage.MsgId.toLatin1(), AContent, AMessage.Font, false, ASuperObjects,
                        AFlag, AMessage.MsgLevel == mlImportant, 1);
    });
}

void TfrmChat::ShowFirstScreenEntry(const TDB_Message &AMessage)
{
    const TEntryShape shape = FirstScreenShape(AMessage);
    if (!shape.Show)
        return;
    const bool important = AMessage.MsgLevel == mlImportant;
    const QByteArray id = AMessage.MsgId.toLatin1();
    if (AMessage.Sender_UserId == GlobalClient->CurrentUser()->UserId()) {
        ShowOwnEntry(AMessage, shape.Content, shape.SuperObjects, shape.Flag, false);
        return;
    }
    TOtherUser *sender = GlobalClient->FindOtherUser(QString::number(AMessage.Sender_UserId));
    if (!sender)
        return;
    ChatBox->AddRecvMessage(getLocalFacePath(sender->FaceFile(), SenderSex(sender)),
                            sender->GetShowTrueName(false), AMessage.Sender_UserId, QString(),
                            HistoryTimeText(AMessage.Sendtime), id, shape.Content, AMessage.Font,
                            false, shape.SuperObjects, shape.Flag, important, 1);
}

void TfrmChat::LoadChatMsgList()
{
    TMsgBoxManager *box = GlobalClient->MsgBoxManager();
    bool complete = false;
    QString firstUnread;
    kLog.Guard("LoadChatMsgList", [&] {
        auto guard = box->Guard();
        const QList<const TMsgBoxItem_ChatMsg *> unread =
            Conversation::UnreadChatInOrder(ChatBox, *box, FUserId);
        if (!unread.isEmpty())
            firstUnread = unread.first()->FMsgId;
        for (const TMsgBoxItem_ChatMsg *unreadItem : unread) {
            const TMsgBoxItem_ChatMsg &item = *unreadItem;
            ChatBox->AddRecvMessage(
                Conversation::SenderFacePath(item.FSender_UserId, item.FSender_ChatImageName,
                                             item.FSender_Sex),
                FShowName, FUserId, QString(), TimeText(item.FSendTime), item.FMsgId.toLatin1(),
                item.FContent, item.FFontString, false, item.FSuperObjects,
                item.FMsgType == mtAutoWriteBack, item.FMsgLevel == mlImportant, 0);
        }
        complete = true;
    });
    Conversation::ShowFirstUnread(ChatBox, firstUnread);
    // A walk that failed leaves the items for the next try.
    if (complete)
        box->RemoveChatMsg(FUserId);
}

// ---- live messages ------------------------------------------------------------------------

int TfrmChat::OnClient_QueryChatFormExecute()
{
    return 1;
}

void TfrmChat::OnClient_DeliverChatMsgExecute()
{
    bool peerSpoke = false;
    kLog.Guard("OnClient_DeliverChatMsgExecute", [&] {
        TMsgBoxManager *box = GlobalClient->MsgBoxManager();
        const qint32 me = GlobalClient->CurrentUser()->UserId();
        auto guard = box->Guard();
        TMsgBoxItemList &stored = box->StoredItems();
        // This conversation's items, in the order they came.
        struct TDelivered {
            const TMsgBoxItem_ChatMsg *Item;
            bool Mine;
        };
        std::vector<TDelivered> delivered;
        for (auto it = stored.rbegin(); it != stored.rend(); ++it) {
            if ((*it)->FItemType != mbitChatMsg)
                continue;
            const auto &item = static_cast<const TMsgBoxItem_ChatMsg &>(**it);
            // Only this conversation's items: the peer's, and the user's own to the peer
            // (sent from another device); the others wait for their own windows.
            bool mine = false;
            if (item.FSender_UserId == me) {
                int from = 0, to = 0;
                GlobalClient->DatabaseManager()->FindMessageInfo(item.FMsgId, from, to);
                mine = to == FUserId;
            }
            if (item.FSender_UserId != FUserId && !mine)
                continue;
            delivered.push_back({&item, mine});
        }
        QStringList ids;
        QSet<const TMsgBoxItem *> taken;
        for (const TDelivered &d : delivered) {
            ids << d.Item->FMsgId;
            taken.insert(d.Item);
        }
        // Shown in the history's order, which two roads at once need not keep.
        const QStringList ordered = Conversation::PlaceInOrder(ChatBox, socChat, ids);
        for (const QString &id : ordered) {
            const auto found =
                std::find_if(delivered.begin(), delivered.end(),
                             [&](const TDelivered &d) { return d.Item->FMsgId == id; });
            const TMsgBoxItem_ChatMsg &item = *found->Item;
            const bool mine = found->Mine;
            const bool autoReply = item.FMsgType == mtAutoWriteBack;
            const bool showable =
                item.FMsgType == mtChatMsg || (autoReply && !FNoHintAutoWriteBack);
            // Before the first screen is drawn a message is left to it: it is in the history
            // already, and the first screen draws the history in its order. Drawn here as well,
            // it would show twice and above older ones. (An automatic reply is kept nowhere
            // else.)
            const bool shown = showable && (FPageReady || autoReply);
            const bool important = item.FMsgLevel == mlImportant;
            if (showable && !mine)
                peerSpoke = true;
            if (shown && !mine) {
                ChatBox->AddRecvMessage(
                    Conversation::SenderFacePath(item.FSender_UserId, item.FSender_ChatImageName,
                                                 item.FSender_Sex),
                    FShowName, FUserId, QString(), TimeText(item.FSendTime),
                    item.FMsgId.toLatin1(), item.FContent, item.FFontString, false,
                    item.FSuperObjects, item.FMsgType == mtAutoWriteBack, important, 0);
            } else if (shown) {
                ChatBox->AddSendMessage(OwnFace(), OwnName(), 0, QString(),
                                        TimeText(item.FSendTime), item.FMsgId.toLatin1(),
                                        item.FContent, item.FFontString, false, item.FSuperObjects,
                                        item.FMsgType == mtAutoWriteBack, important, 0);
            }
            delivered.erase(found);
        }
        std::erase_if(stored, [&](const auto &AItem) { return taken.contains(AItem.get()); });
    });
    if (peerSpoke) {
        FlashIfInactive();
        CombinedChat::NoteReceived(this, false);
    }
    DelChatBoxHtml_OfflineHint();
}

void TfrmChat::FlashIfInactive()
{
    if (!isActiveWindow())
        QApplication::alert(this);
}

// ---- older history ------------------------------------------------------------------------

void TfrmChat::LoadOlderPage(int APageNum)
{
    // One page at a time: the link is emptied until this page is in.
    if (APageNum != FPageNum)
        return;
    Conversation::StartLoading(ChatBox);
    if (!FHistroyobjMessageList)
        FHistroyobjMessageList = new QList<TDB_Message>;
    FHistroyobjMessageList->clear();
    GlobalClient->DatabaseManager()->GetOriginalMessagesBefore(
        GlobalClient->CurrentUser()->UserId(), FUserId, *FHistroyobjMessageList, FMsgBoxUnReadList,
        FOldestShownMsgId, FPageSize);
    // The loading picture stays a moment, then the page goes to the window's handler.
    QTimer::singleShot(Timings().LoadingDelay, this, [this] {
        ChatBox->AddHtmlLine(ChatPageScripts::DeleteLoading());
        Notices::OnLoadMoreChatRecord.Fire(FUserId, FHistroyobjMessageList);
    });
}

void TfrmChat::OnClient_LoadMoreChatRecordExecute(QList<TDB_Message> *AMessages)
{
    kLog.Guard("OnClient_LoadMoreChatRecordExecute", [&] {
        if (!AMessages || AMessages->isEmpty()) {
            ChatBox->AddHtmlLine(ChatPageScripts::NoMoreRecord());
            return;
        }
        ChatBox->AddHtmlLine(ChatPageScripts::HistorySplitLine());
        Conversation::PlaceRows(ChatBox, socChat, *AMessages);
        for (const TDB_Message &message : *AMessages)
            ShowOlderEntry(message);
        FOldestShownMsgId = AMessages->last().MsgId;
        ++FPageNum;
        ChatBox->AddHtmlLine(ChatPageScripts::DelMoreRecordAndWarning());
        ChatBox->AddHtmlLine(ChatPageScripts::MoreRecord(FPageNum, true));
        AddChatBoxHtml_Warning(true);
        ChatBox->AddHtmlLine(ChatPageScripts::ScrollToSplitLine());
    });
}

void TfrmChat::ShowOlderEntry(const TDB_Message &AMessage)
{
    // An older page shows a message as the first screen does: a stored transfer record
    // ("tag|path|status"), sent or received, by its tag with the whole record as its
    // attachment.
    const TEntryShape shape = FirstScreenShape(AMessage);
    if (!shape.Show)
        return;
    const bool important = AMessage.MsgLevel == mlImportant;
    const QByteArray id = AMessage.MsgId.toLatin1();
    const QString time = HistoryTimeText(AMessage.Sendtime);
    if (AMessage.Sender_UserId == GlobalClient->CurrentUser()->UserId()) {
        ShowOwnEntry(AMessage, shape.Content, shape.SuperObjects, shape.Flag, true);
        return;
    }
    TOtherUser *sender = GlobalClient->FindOtherUser(QString::number(AMessage.Sender_UserId));
    if (!sender)
        return;
    ChatBox->AddRecvHistroyMessage(getLocalFacePath(sender->FaceFile(), SenderSex(sender)),
                                   sender->GetShowTrueName(false), AMessage.Sender_UserId,
                                   QString(), time, id, shape.Content, AMessage.Font, false,
                                   shape.SuperObjects, shape.Flag, important, 1);
}

// ---- lost messages and resending ----------------------------------------------------------

void TfrmChat::OnSendOutcome(const TSendOutcome &AOutcome)
{
    kLog.Guard("OnSendOutcome", [&] {
        const bool notSent = AOutcome.State == TMessageState::NotSent;
        if (notSent) {
            // Held for its resend link: the pictures and files come from the program's own
            // copies (the chat manager knows where those it could not keep came from).
            const QString objects = GlobalClient->ChatManager()->GetSuperObjectsFromContent(
                AOutcome.Content, QString(), socChat, AOutcome.MsgId);
            const auto held =
                std::find_if(FStoredMessageList.begin(), FStoredMessageList.end(),
                             [&](const auto &AHeld) { return AHeld->MsgId == AOutcome.MsgId; });
            if (held == FStoredMessageList.end() && !AOutcome.Content.isEmpty())
                HoldForResend({FUserId, AOutcome.MsgId, mtChatMsg, mlNormal, AOutcome.Content,
                               AOutcome.FontString, objects, Now(), 0});
        }
        if (FOwnBubbles.SetState(AOutcome.MsgId, AOutcome.State, AOutcome.Reason)) {
            AOutcome.Shown = true;
            return;
        }
        // Not on this page (sent from another window, or the page was emptied): a message
        // that did not go comes back with its one bubble.
        if (!notSent || AOutcome.Content.isEmpty())
            return;
        AOutcome.Shown = true;
        FOwnBubbles.Show(AOutcome.MsgId, AOutcome.State, AOutcome.Reason, [&] {
            ChatBox->AddSendMessage(
                OwnFace(), OwnName(), 0, QString(), TimeText(Now()), AOutcome.MsgId.toLatin1(),
                AOutcome.Content, AOutcome.FontString, false,
                GlobalClient->ChatManager()->GetSuperObjectsFromContent(
                    AOutcome.Content, GlobalClient->CurrentUser()->GetUserPath_ChatFiles(),
                    socChat, AOutcome.MsgId),
                false, false, 0);
        });
        if (isMinimized())
            showNormal();
    });
}

void TfrmChat::NoteKept(const TStoredMessage &AMessage, TSendResult AResult)
{
    // Sent, or kept by the history: the window no longer holds it alone.
    if (AResult != TSendResult::NotKept) {
        FNotSaved.remove(AMessage.MsgId);
    } else {
        FNotSaved.insert(AMessage.MsgId);
        HoldForResend(AMessage);
        FOwnBubbles.SetState(AMessage.MsgId, TMessageState::NotSent, Conversation::NotSavedText());
    }
    Conversation::SetUnsaved(this, int(FNotSaved.size()));
}

void TfrmChat::ChatBoxResendMessage(const QString &AMsgId)
{
    // The view has already greyed the message's resend link. The message goes again under
    // its id, whole, from the program's own copies of its parts; its one bubble shows what
    // becomes of it.
    kLog.Guard("ChatBoxResendMessage", [&] {
        for (auto it = FStoredMessageList.rbegin(); it != FStoredMessageList.rend(); ++it) {
            const TStoredMessage m = **it;
            if (m.MsgId.compare(AMsgId, Qt::CaseInsensitive) != 0)
                continue;
            const TSendResult result = GlobalClient->ChatManager()->SendMessage(
                FUserId, m.MsgId, m.MsgType, m.MsgLevel, m.Content, m.FontString, m.SuperObjects,
                Now());
            NoteKept(m, result);
            return;
        }
    });
}

// An attachment of a one-to-one message arrived, or the server no longer has it: the
// conversation and the open message record show it where they hold that message.
int TfrmChat::OnClient_SuperObjectExecute(TSuperObjectItem *AItem, bool ADeleted)
{
    if (!AItem || AItem->Category != socChat)
        return 0;
    kLog.Guard("OnClient_SuperObjectDownloadExecute", [&] {
        Conversation::ShowSuperObject({ChatBox, FChatLogPage->OpenView()}, *AItem, ADeleted);
    });
    return 1;
}

void TfrmChat::ChatBoxNoHintAutoWriteBack()
{
    // The view has already greyed the links.
    FNoHintAutoWriteBack = true;
}

// ---- notices ------------------------------------------------------------------------------

void TfrmChat::AddChatBoxHtml_Warning(bool AAtTop)
{
    Conversation::AddWarning(ChatBox, AAtTop);
}

void TfrmChat::AddChatBoxHtml_OfflineHint()
{
    if (FOfflineHintIsShow)
        return;
    FOfflineHintIsShow = true;
    ChatBox->AddHtmlLine(ChatPageScripts::OfflineHint());
}

void TfrmChat::DelChatBoxHtml_OfflineHint()
{
    if (!FOfflineHintIsShow)
        return;
    FOfflineHintIsShow = false;
    ChatBox->AddHtmlLine(ChatPageScripts::DelOfflineHint());
}
