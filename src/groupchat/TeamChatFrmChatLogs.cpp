// The group and room windows' chat-log page: the stored history of the team, 80 messages a
// page, on the conversation windows' shared chat-log page.
#include "groupchat/TeamChatFrm.h"

#include "chatwindows/ChatLogPage.h"
#include "chatwindows/ConversationCommon.h"

#include "UI/Button.h"
#include "UI/PageControl.h"
#include "chatview/ChatBox.h"
#include "core/CurrentUser.h"
#include "core/GlobalClient.h"
#include "messaging/Chat.h"
#include "messaging/Database.h"
#include "dialogwizard/DialogWizard.h"

namespace {

// The team's stored messages as history rows: another member by the nickname stored with
// the message; files of the team's shares found in the shared-files folder.
QList<TChatLogRow> TeamLogRows(const QList<TDB_GroupMessage> &AMessages,
                               TSuperObjectClass AObjectClass)
{
    const TCurrentUser *me = GlobalClient->CurrentUser();
    QList<TChatLogRow> rows;
    for (const TDB_GroupMessage &message : AMessages) {
        TChatLogRow row;
        row.Own = message.Sender_UserId == me->UserId();
        row.Name = row.Own ? me->GetShowTrueName(false) : message.Sender_NickName;
        row.UserId = row.Own ? me->UserId() : message.Sender_UserId;
        row.Time = Conversation::HistoryTimeText(message.SendTime);
        row.MsgId = message.MsgId;
        row.Content = message.Content;
        row.Font = message.Font;
        row.Important = message.MsgLevel == mlImportant;
        const QString folder = message.Content.contains(QLatin1String("[Msg_File]"))
                                   ? me->GetUserPath_ShareFiles()
                                   : me->GetUserPath_ChatFiles();
        row.Objects = GlobalClient->ChatManager()->GetSuperObjectsFromContent(
            message.Content, folder, AObjectClass, message.MsgId);
        rows.append(row);
    }
    return rows;
}

} // namespace

void TfrmTeamChat::CreateChatLogs()
{
    TChatLogSource source;
    source.Title = [this] {
        return tr(FKind.ChatLogsPrefix) + QStringLiteral(" \"") + FTeamName + QStringLiteral("\" ")
               + tr("的聊天记录");
    };
    source.ReadPage = [this](int APageSize, int APageIndex, int &AMaxPage) {
        QList<TDB_GroupMessage> messages;
        FKind.LogPage(FTeamId, APageSize, APageIndex, messages, AMaxPage);
        return TeamLogRows(messages, FKind.ObjectClass);
    };
    source.SearchPage = [this](int APageSize, int APageIndex, int &AMaxPage, const QString &AText,
                               int &ATotal) {
        QList<TDB_GroupMessage> messages;
        FKind.SearchPage(FTeamId, APageSize, APageIndex, messages, AMaxPage, AText, ATotal);
        return TeamLogRows(messages, FKind.ObjectClass);
    };
    source.ClearHistory = [this] { return FKind.ClearLog(FTeamId); };
    source.OpenMsgMng = [this] {
        if (DialogWizard)
            DialogWizard->OpenMsgMngForm(0, FKind.IsRoom ? 0 : FTeamId,
                                         FKind.IsRoom ? FTeamId : 0);
    };
    source.LoadAround = FKind.LoadAround;
    source.AroundAction = FKind.AroundAction;
    // The save dialog asks before a name that exists is replaced.
    FChatLogPage = new TChatLogPage(RightPages[rpChatLogs], std::move(source));
    RightPages[rpChatLogs]->setContentsMargins(2, 0, 2, 2);
    lblTitle = FChatLogPage->lblTitle;
}

void TfrmTeamChat::acViewChatLogsExecute()
{
    FLog.Guard("acViewChatLogsExecute", [&] {
        if (btnChatLogs->Down()) {
            FChatLogPage->Opened();
            ChangeRightActivePage(rpChatLogs);
        } else {
            FChatLogPage->Closed();
            CloseRightPage(rpChatLogs);
        }
    });
}
