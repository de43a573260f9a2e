// The data module's reactions to the notices of peers, transfers, system messages and
// reminders.
#include "shell/MainDM.h"

#include "UI/MessageBox.h"
#include "core/BitDocument.h"
#include "core/Common.h"
#include "core/CurrentUser.h"
#include "core/DisplayText.h"
#include "core/ExceptionLogger.h"
#include "core/GlobalClient.h"
#include "core/Notices.h"
#include "core/Request.h"
#include "core/RequestNames.h"
#include "dialogwizard/DialogWizard.h"
#include "directory/DirectoryNotices.h"
#include "directory/ShareFiles.h"
#include "directory/WebVisitors.h"
#include "messaging/MessagingNotices.h"
#include "messaging/MsgBox.h"
#include "peer/FileTrans.h"
#include "peer/FileTransNotices.h"
#include "shell/HintFrm.h"
#include "shell/RemindMeWhenLoginFrm.h"
#include "shell/SysMsgMngFrm.h"

#include <QCoreApplication>
#include <QHash>
#include <QUrl>

#include <algorithm>

namespace {

const TLogScope kLog("MainDM", "TdmMain");

QString Tr(const char *AText)
{
    return QCoreApplication::translate("TdmMain", AText);
}

TDialogWizard *Wizard()
{
    return DialogWizard;
}

// Whether a one-to-one window of the peer is open: it then shows the event itself.
bool ChatFormOpen(qint32 AUserId)
{
    return DialogWizard && DialogWizard->FindChatForm(AUserId);
}

bool TeamFormOpen(bool ARoom, qint32 AId)
{
    const auto &notices = ARoom ? Notices::Room : Notices::Group;
    return notices.OnQueryChatForm.Fire(AId) != 0;
}

// A text the server sent, as lines that cannot reorder each other, in markup.
QString Escaped(const QString &AText)
{
    return DisplayLines(AText).toHtmlEscaped().replace(u'\n', QStringLiteral("<br>"));
}

} // namespace

TdmMainEvents::TdmMainEvents()
{
    kLog.Guard("Create", [&] { InstallBindingEvents(); });
}

TdmMainEvents::~TdmMainEvents()
{
    kLog.Guard("Destroy", [&] { UnInstallBindingEvents(); });
}

void TdmMainEvents::InstallBindingEvents()
{
    // Each handler logs its own failure under its name; nothing reaches the user.
    auto guarded = [](const char *AName, auto AHandler) {
        return
            [AName, AHandler](auto... AArgs) { kLog.Guard(AName, [&] { AHandler(AArgs...); }); };
    };
    auto &e = FBindingEvents;
    e.push_back(Notices::OnRemindMeWhenLogin.Subscribe(
        guarded("OnClient_RemindMeWhenLoginExecute",
                [this](qint32 AId) { OnClient_RemindMeWhenLoginExecute(AId); })));
    e.push_back(Notices::OnReceivedSysMsg.Subscribe(
        guarded("OnClient_ReceivedSysMsgExecute", [this] { OnClient_ReceivedSysMsgExecute(); })));
    // A received shake and a file in use are the main window's to show.
    e.push_back(Notices::Group.OnOpenChatForm.Subscribe(
        guarded("OnClient_OpenGroupChatFormExecute",
                [this](qint32 AId) { OnClient_OpenGroupChatFormExecute(AId); })));
    e.push_back(Notices::Room.OnOpenChatForm.Subscribe(
        guarded("OnClient_OpenRoomChatFormExecute",
                [this](qint32 AId) { OnClient_OpenRoomChatFormExecute(AId); })));
    e.push_back(Notices::OnOpenSMSChatForm.Subscribe(
        guarded("OnClient_OpenSMSChatFormExecute",
                [this](qint32 AId) { OnClient_OpenSMSChatFormExecute(AId); })));
    e.push_back(Notices::OnNewFileTransSession.Subscribe(
        guarded("OnClient_NewFileTransSessionExecute",
                [this](TFileTransSession *S) { OnClient_NewFileTransSessionExecute(S); })));
    e.push_back(Notices::OnCompleteFileTransSession.Subscribe(
        guarded("OnClient_CompleteFileTransSessionExecute",
                [this](TFileTransSession *S) { OnClient_CompleteFileTransSessionExecute(S); })));
    // A failed transfer ends in the same toast, which says why.
    e.push_back(Notices::OnFailFileTransSession.Subscribe(
        guarded("OnClient_FailFileTransSessionExecute",
                [this](TFileTransSession *S) { OnClient_CompleteFileTransSessionExecute(S); })));
    e.push_back(Notices::OnRefuseFileTransSession.Subscribe(
        guarded("OnClient_RefuseFileTransSessionExecute",
                [this](TFileTransSession *S) { OnClient_RefuseFileTransSessionExecute(S); })));
    e.push_back(Notices::OnCancelFileTransSession.Subscribe(
        guarded("OnClient_CancelFileTransSessionExecute",
                [this](TFileTransSession *S) { OnClient_CancelFileTransSessionExecute(S); })));
    for (const bool room : {false, true}) {
        const TShareFileNotices &notices =
            room ? Notices::RoomShareFiles : Notices::GroupShareFiles;
        e.push_back(notices.OnUploadFinish.Subscribe(
            guarded(room ? "OnClient_CompleteUploadRoomShareFilesSessionExecute"
                         : "OnClient_CompleteUploadGroupShareFilesSessionExecute",
                    [this, room](TShareUploadItem *I) {
                        OnClient_CompleteUploadShareFilesSessionExecute(room, I);
                    })));
        e.push_back(notices.OnDownloadFinish.Subscribe(
            guarded(room ? "OnClient_CompleteDownloadRoomShareFilesSessionExecute"
                         : "OnClient_CompleteDownloadGroupShareFilesSessionExecute",
                    [this, room](TShareDownloadItem *I) {
                        OnClient_CompleteDownloadShareFilesSessionExecute(room, I);
                    })));
    }
    e.push_back(Notices::OnRequestFailed.Subscribe(
        guarded("OnClient_RequestFailedExecute",
                [this](const TRequestResult *R) { OnClient_RequestFailedExecute(R); })));
    e.push_back(::OnChangeWebVisitorRemarkText.Subscribe(
        guarded("OnClient_ChangeWebVisitorRemarkTextExecute",
                [this](qint32 AId) { OnClient_ChangeWebVisitorRemarkTextExecute(AId); })));
}

void TdmMainEvents::UnInstallBindingEvents()
{
    FBindingEvents.clear();
}

void TdmMainEvents::OnClient_RemindMeWhenLoginExecute(qint32 AUserId)
{
    const TCurrentUser *me = GlobalClient ? GlobalClient->CurrentUser() : nullptr;
    if (me && me->UserId() != AUserId)
        ShowRemindMeWhenLogin(AUserId);
}

QString TdmMainEvents::SysMsgHintHtml(const QString &ATitle, const QString &AContent,
                                      const QString &ALink)
{
    // What the server sent is shown as text; only a web address becomes a link.
    const QUrl url(ALink.trimmed());
    const bool link =
        !ALink.isEmpty() && url.isValid()
        && (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"));
    const auto block = [&](const QString &AStyle, const QString &AText) {
        const QString open = QStringLiteral("<div style='%1'>").arg(AStyle);
        if (!link)
            return open + Escaped(AText) + QStringLiteral("</div>");
        return open + QStringLiteral("<a href='") + ALink.trimmed().toHtmlEscaped()
               + QStringLiteral("' tatget='_self'>") + Escaped(AText)
               + QStringLiteral("</a></div>");
    };
    const QString inner =
        block(QStringLiteral("clear:both;margin:0;padding:0;height:24px;overflow:hidden;"
                             "text-align:center;font-weight:bold;cursor:pointer;"),
              ATitle)
        + block(QStringLiteral("clear:both;margin:0;padding:0;overflow:hidden;text-align:left;"
                               "white-space:normal;word-break:break-all;cursor:pointer;"),
                AContent);
    return AppendHintDivScript(inner, QStringLiteral("margin:0;padding:15px;"));
}

void TdmMainEvents::OnClient_ReceivedSysMsgExecute()
{
    TMsgBoxManager *box = GlobalClient ? GlobalClient->MsgBoxManager() : nullptr;
    if (!box)
        return;
    TMsgBoxItemList &stored = box->StoredItems();
    for (int i = int(stored.size()) - 1; i >= 0; --i) {
        if (stored[size_t(i)]->FItemType != mbitSystem)
            continue;
        try {
            const auto &item = static_cast<const TMsgBoxItem_System &>(*stored[size_t(i)]);
            const QString caption =
                item.FCategory.isEmpty() ? Tr("系统消息") : DisplayText(item.FCategory);
            if (TDialogWizard *wizard = Wizard())
                wizard->OpenHintForm(
                    caption, SysMsgHintHtml(item.FTitle, item.FContent, item.FLink), false, 10);
            // The system-messages window, when it is open, shows the message at once too:
            // the item leaves the message box here, before the window would see it.
            if (frmSysMsgMng && frmSysMsgMng->Loaded())
                frmSysMsgMng->AddReceivedSysMsg(item);
        } catch (const std::exception &) {
            // The item goes all the same.
        }
        stored.erase(stored.begin() + i);
    }
}

void TdmMainEvents::OnClient_ReceivedShakeWindowExecute(qint32 AUserId)
{
    if (TDialogWizard *wizard = Wizard())
        wizard->OpenChatForm(AUserId, true);
}

void TdmMainEvents::OnClient_OpenGroupChatFormExecute(qint32 AGroupId)
{
    if (TDialogWizard *wizard = Wizard())
        wizard->OpenGroupChatForm(AGroupId);
}

void TdmMainEvents::OnClient_OpenRoomChatFormExecute(qint32 ARoomId)
{
    if (TDialogWizard *wizard = Wizard())
        wizard->OpenRoomChatForm(ARoomId);
}

void TdmMainEvents::OnClient_OpenSMSChatFormExecute(qint32 AItemId)
{
    if (TDialogWizard *wizard = Wizard())
        wizard->OpenSMSChatForm(AItemId);
}

void TdmMainEvents::OnClient_NewFileTransSessionExecute(TFileTransSession *ASession)
{
    // The offer shows in the conversation with the sender.
    if (ASession && !ASession->FSenderIsMe && Wizard())
        Wizard()->OpenChatForm(ASession->FSender_UserId, false);
}

void TdmMainEvents::OnClient_CompleteFileTransSessionExecute(TFileTransSession *ASession)
{
    if (!ASession || ChatFormOpen(ASession->PeerUserId()))
        return;
    if (ASession->FSenderIsMe && ASession->FSender_UserId == ASession->FReceiver_UserId)
        return;
    if (TDialogWizard *wizard = Wizard())
        wizard->OpenFileTransCompletedForm(ASession);
}

void TdmMainEvents::OnClient_RefuseFileTransSessionExecute(TFileTransSession *ASession)
{
    if (ASession && !ChatFormOpen(ASession->PeerUserId()) && Wizard())
        Wizard()->OpenFileTransCancelOrRefuseForm(ASession, true);
}

void TdmMainEvents::OnClient_CancelFileTransSessionExecute(TFileTransSession *ASession)
{
    if (ASession && !ChatFormOpen(ASession->PeerUserId()) && Wizard())
        Wizard()->OpenFileTransCancelOrRefuseForm(ASession, false);
}

void TdmMainEvents::OnClient_CompleteUploadShareFilesSessionExecute(bool ARoom,
                                                                    TShareUploadItem *AItem)
{
    if (!AItem || TeamFormOpen(ARoom, AItem->TeamId))
        return;
    if (TDialogWizard *wizard = Wizard()) {
        if (ARoom)
            wizard->OpenRoomUploadShareFilesCompletedForm(AItem);
        else
            wizard->OpenGroupUploadShareFilesCompletedForm(AItem);
    }
    sendTeamMessage(ARoom, AItem);
}

void TdmMainEvents::OnClient_CompleteDownloadShareFilesSessionExecute(bool ARoom,
                                                                      TShareDownloadItem *AItem)
{
    if (!AItem || TeamFormOpen(ARoom, AItem->TeamId))
        return;
    if (TDialogWizard *wizard = Wizard()) {
        if (ARoom)
            wizard->OpenRoomDownloadShareFilesCompletedForm(AItem);
        else
            wizard->OpenGroupDownloadShareFilesCompletedForm(AItem);
    }
}

namespace {

// One failure told in the toast of failed requests.
struct TToldFailure {
    QString About;
    QString Reason;
    bool Lost = false;
};

// The failures each open toast of failed requests tells, by the toast's key.
QHash<QString, std::vector<TToldFailure>> &ToldFailures()
{
    static QHash<QString, std::vector<TToldFailure>> told;
    return told;
}

// What failed, for whom, and why: one line per reason naming the people or items it left out,
// each counted when it failed more than once; failures that name nobody are counted on their
// reason's line.
QString RequestFailureText(const QString &AWords, const std::vector<TToldFailure> &AFailures)
{
    const bool allLost = std::all_of(AFailures.begin(), AFailures.end(),
                                     [](const TToldFailure &AFailure) { return AFailure.Lost; });
    const QString what = AWords.isEmpty() ? Tr("操作") : AWords;
    QStringList lines{allLost ? Tr("%1可能没有完成：").arg(what) : Tr("%1未完成：").arg(what)};
    QStringList reasons;
    for (const TToldFailure &failure : AFailures)
        if (!reasons.contains(failure.Reason))
            reasons << failure.Reason;
    for (const QString &reason : reasons) {
        QStringList names;
        QHash<QString, int> times;
        int unnamed = 0;
        for (const TToldFailure &failure : AFailures) {
            if (failure.Reason != reason)
                continue;
            if (failure.About.isEmpty()) {
                ++unnamed;
                continue;
            }
            if (!times.contains(failure.About))
                names << failure.About;
            ++times[failure.About];
        }
        QStringList named;
        for (const QString &name : std::as_const(names)) {
            const QString shown = DisplayText(name);
            named << (times.value(name) > 1 ? Tr("%1（%2 次）").arg(shown).arg(times.value(name))
                                            : shown);
        }
        QString line = named.isEmpty() ? reason : named.join(Tr("、")) + Tr("：") + reason;
        if (named.isEmpty() && unnamed > 1)
            line = Tr("%1（共 %2 次）").arg(reason).arg(unnamed);
        else if (!named.isEmpty() && unnamed > 0)
            line += Tr("（另有 %1 次）").arg(unnamed);
        lines << line;
    }
    return lines.join(u'\n');
}

} // namespace

void TdmMainEvents::OnClient_RequestFailedExecute(const TRequestResult *AResult)
{
    // What a list, a menu, a toast or a window closed meanwhile asked for and did not happen:
    // one toast per request kind, naming what failed and for whom, so that a burst of
    // failures (members added in one go, a lost connection) stays one readable toast.
    TDialogWizard *wizard = Wizard();
    if (!AResult || !wizard)
        return;
    const QString key = QStringLiteral("request-") + AResult->Name;
    const TToldFailure failure{AResult->About, AResult->Reason,
                               AResult->Outcome == TRequestOutcome::Lost};
    const QString words = RequestNames::Words(AResult->Name);
    wizard->OpenKeyedHintForm(key, Tr("操作提示"), [wizard, key, failure, words](int ACount) {
        std::vector<TToldFailure> &told = ToldFailures()[key];
        // A new toast tells from its first failure on.
        if (ACount == 1)
            told.clear();
        told.push_back(failure);
        const bool allLost = std::all_of(told.begin(), told.end(),
                                         [](const TToldFailure &AOne) { return AOne.Lost; });
        const QString text = RequestFailureText(words, told)
                                 .toHtmlEscaped()
                                 .replace(QStringLiteral("\n"), QStringLiteral("<br/>"));
        return wizard->MakeHintFormHtml_State_Warning(
            allLost ? Tr("操作可能没有完成") : Tr("操作未完成"), text);
    });
}

void TdmMainEvents::OnClient_FileInuseExecute(const QString *APath)
{
    if (APath)
        RyMessageBox(Tr("文件被其它程序占用：%1").arg(DisplayText(ExtractLastPathName(*APath))),
                     mbtOK,
                     mbiWarning);
}

void TdmMainEvents::OnClient_ChangeWebVisitorRemarkTextExecute(qint32 AVisitorId)
{
    TWebVisitorManager *visitors = GlobalClient ? GlobalClient->WebVisitorManager() : nullptr;
    TDialogWizard *wizard = Wizard();
    if (!visitors || !wizard)
        return;
    const TWebVisitor *visitor = visitors->FindWebVisitor(AVisitorId);
    if (!visitor)
        return;
    const QString name = DisplayText(visitor->GetShowName());
    wizard->OpenHintForm(
        Tr("提示"),
        wizard->MakeHintFormHtml_State_OK(
            Tr("访客资料保存"), Tr("&quot;%1&quot;的资料已保存成功。").arg(name.toHtmlEscaped())),
        true, 3);
}

void TdmMainEvents::sendTeamMessage(bool ARoom, TShareUploadItem *AItem)
{
    if (!GlobalClient)
        return;
    TBitDocument request;
    request.SetName(ARoom ? QStringLiteral("RoomChat.SendRoomMessage")
                          : QStringLiteral("GroupChat.SendGroupMessage"));
    TBitNode *root = request.Root();
    TBitDocument::CreateNode<TBitNode_Int32>(root, ARoom ? QStringLiteral("roomid")
                                                         : QStringLiteral("groupid"))
        ->SetValue(AItem->TeamId);
    TBitDocument::CreateNode<TBitNode_String>(root, QStringLiteral("msgid"))
        ->SetValue(AItem->MsgId);
    TBitDocument::CreateNode<TBitNode_Int16>(root, QStringLiteral("msglevel"))->SetValue(0);
    TBitDocument::CreateNode<TBitNode_String>(root, QStringLiteral("content"))
        ->SetValue(AItem->SuperObjectText);
    TBitDocument::CreateNode<TBitNode_String>(root, QStringLiteral("fontstring"))
        ->SetValue(AItem->FontString);
    TBitDocument::CreateNode<TBitNode_Float64>(root, QStringLiteral("sendtime"))
        ->SetValue(LocalTimeToUTC(Now()));
    GlobalClient->SendMainCmdData(request).Background();
}
