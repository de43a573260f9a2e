// The chat window's conversation-view menu and link actions, and its chat-log page: the
// stored conversation with the peer, 80 messages a page.
#include "chatwindows/ChatFrm.h"

#include "chatwindows/ChatLogPage.h"
#include "chatwindows/ChatTransfersPanel.h"
#include "chatwindows/ChatViewMenu.h"
#include "chatwindows/ConversationCommon.h"

#include "UI/Button.h"
#include "UI/PageControl.h"
#include "chatview/ChatBox.h"
#include "core/CurrentUser.h"
#include "core/ExceptionLogger.h"
#include "core/GlobalClient.h"
#include "messaging/Chat.h"
#include "messaging/Database.h"
#include "dialogwizard/DialogWizard.h"

namespace {

const TLogScope kLog("ChatFrm", "TfrmChat");

// One stored message as a history row; false for a refusal record that is not whole.
bool ChatLogRow(const TDB_Message &AMessage, qint32 AMe, TChatLogRow &ARow)
{
    const TCurrentUser *me = GlobalClient->CurrentUser();
    ARow.Own = AMessage.OnOwnSide(AMe);
    ARow.Name = ARow.Own ? me->GetShowTrueName(false) : AMessage.Sender_ActualName;
    ARow.UserId = ARow.Own ? AMe : AMessage.Sender_UserId;
    ARow.Time = Conversation::HistoryTimeText(AMessage.Sendtime);
    ARow.MsgId = AMessage.MsgId;
    ARow.Font = AMessage.Font;
    ARow.AutoReply = AMessage.MsgType == mtAutoWriteBack;
    ARow.Important = AMessage.MsgLevel == mlImportant;
    ARow.Content = AMessage.Content;
    ARow.Objects = GlobalClient->ChatManager()->GetSuperObjectsFromContent(
        AMessage.Content, me->GetUserPath_ChatFiles(), socChat, AMessage.MsgId);
    // A stored file or refusal record reads "tag|path|status": the tag is its text and the
    // whole record its attachment.
    const bool file = AMessage.Content.contains(QLatin1String("[Msg_File]"));
    const bool refusal = !file && AMessage.Content.contains(QLatin1String("[Msg_RefuseFile]"));
    if (file || refusal) {
        const QStringList pieces = TDatabaseManager::split(AMessage.Content, QStringLiteral("|"));
        if (pieces.size() == 3) {
            ARow.Objects = AMessage.Content;
            ARow.Content = pieces.first();
        } else if (refusal) {
            return false;
        }
    }
    return true;
}

QList<TChatLogRow> ChatLogRows(const QList<TDB_Message> &AMessages, qint32 AMe)
{
    QList<TChatLogRow> rows;
    for (const TDB_Message &message : AMessages) {
        TChatLogRow row;
        if (ChatLogRow(message, AMe, row))
            rows.append(row);
    }
    return rows;
}

qint32 Me()
{
    return GlobalClient->CurrentUser()->UserId();
}

} // namespace

void TfrmChat::CreateChatLogs()
{
    FChatBoxMenu = new TChatViewMenu(ChatBox, [this] { acChatBox_ClearExecute(); });
    // A cancel link withdraws this conversation's own offer, never another's transfer.
    ChatBox->SetLinkHandler(TChatLinkAction::CancelUpload,
                            [this](const TChatLinkArguments &AArguments) {
                                FTransfersPanel->CancelOfferedFile(AArguments.Code);
                            });

    TChatLogSource source;
    source.Title = [this] { return tr("你与 ") + u'"' + FShowName + u'"' + tr(" 的聊天记录"); };
    source.ReadPage = [this](int APageSize, int APageIndex, int &AMaxPage) {
        QList<TDB_Message> messages;
        GlobalClient->DatabaseManager()->GetMessages(Me(), FUserId, APageSize, APageIndex,
                                                     messages, AMaxPage);
        return ChatLogRows(messages, Me());
    };
    source.SearchPage = [this](int APageSize, int APageIndex, int &AMaxPage, const QString &AText,
                               int &ATotal) {
        QList<TDB_Message> messages;
        GlobalClient->DatabaseManager()->GetSearchMessages(Me(), FUserId, APageSize, APageIndex,
                                                           messages, AMaxPage, AText, ATotal);
        return ChatLogRows(messages, Me());
    };
    source.ClearHistory = [this] {
        return GlobalClient->DatabaseManager()->ClearMessages(Me(), FUserId);
    };
    source.OpenMsgMng = [this] {
        if (DialogWizard)
            DialogWizard->OpenMsgMngForm(FUserId, 0, 0);
    };
    source.LoadAround = [](const QString &AMsgId) {
        GlobalClient->ChatManager()->GetMessageAroundByMsgId(AMsgId);
    };
    source.AroundAction = TChatLinkAction::LoadMessageAround;
    FChatLogPage = new TChatLogPage(RightPages[rpChatLogs], std::move(source));
    RightPages[rpChatLogs]->setContentsMargins(2, 0, 2, 2);
    connect(btnChatLogs, &TRyButton::clicked, this, &TfrmChat::acViewChatLogsExecute);
}

void TfrmChat::acChatBox_ClearExecute()
{
    kLog.Guard("acChatBox_ClearExecute", [&] {
        ChatBox->ClearChatItems();
        FOwnBubbles.Clear();
        AddChatBoxHtml_Warning(false);
    });
}

void TfrmChat::acViewChatLogsExecute()
{
    kLog.Guard("acViewChatLogsExecute", [&] {
        if (btnChatLogs->Down()) {
            FChatLogPage->Opened();
            ChangeRightActivePage(rpChatLogs);
        } else {
            FChatLogPage->Closed();
            CloseRightPage(rpChatLogs);
        }
    });
}
