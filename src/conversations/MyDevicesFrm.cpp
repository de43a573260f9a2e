#include "conversations/MyDevicesFrm.h"

#include "chatwindows/ChatLogPager.h"

#include "UI/Button.h"
#include "UI/DropDownButton.h"
#include "UI/Label.h"
#include "UI/Resource.h"
#include "UI/RichEdit.h"
#include "UI/SkinManager.h"
#include "chatview/ChatBox.h"
#include "chatview/ChatLinkActions.h"
#include "chatview/WebBrowser.h"
#include "chatwindows/ChatFrm.h"
#include "chatwindows/ChatInput.h"
#include "chatwindows/ChatPageScripts.h"
#include "chatwindows/ConversationCommon.h"
#include "core/Common.h"
#include "core/CurrentUser.h"
#include "core/DeviceNotices.h"
#include "core/ExceptionLogger.h"
#include "core/GlobalClient.h"
#include "core/LoginParams.h"
#include "dialogwizard/DialogWizard.h"
#include "directory/Contacts.h"
#include "messaging/Chat.h"
#include "messaging/Database.h"
#include "messaging/MessagingNotices.h"
#include "messaging/MsgBox.h"
#include "messaging/SuperObjectNotices.h"
#include "peer/FileTrans.h"
#include "peer/FileTransNotices.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QGuiApplication>
#include <QScreen>

#include <algorithm>

#include <mutex>

namespace {

const TLogScope kLog("MyDevicesFrm", "TfrmMyDevice");

// The one window, touched by the open and close routines under the form-list lock.
TfrmMyDevice *frmMyDevice = nullptr;

const TPagedChatKind kDeviceKind{"TfrmMyDevice",
                                 "ChatFrm",
                                 QSize(421, 500),
                                 "tsUserInfo",
                                 "个人资料",
                                 10,
                                 80,
                                 "关闭",
                                 "Alt + C",
                                 true,
                                 true,
                                 true,
                                 false,
                                 true,
                                 true};

QString TimeText(TDateTime AValue)
{
    return DateTimeToQDateTime(AValue).toString(QStringLiteral("HH:mm:ss"));
}

QString HistoryTimeText(TDateTime AValue)
{
    return DateTimeToQDateTime(AValue).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

qint32 Me()
{
    return GlobalClient ? GlobalClient->CurrentUser()->UserId() : 0;
}

QString WebBrowserImage(const char *AName)
{
    return QDir(TGlobalClient::GetAppPath_Images_WebBrowser()).filePath(QLatin1String(AName));
}

} // namespace

// ---- unit routines ------------------------------------------------------------------------

TfrmMyDevice *FindMyDeviceForm()
{
    std::lock_guard lock(FormListLock());
    return frmMyDevice;
}

static void Raise(TfrmMyDevice *AForm)
{
    if (AForm->isMinimized())
        AForm->showNormal();
    AForm->show();
    AForm->repaint();
    AForm->raise();
    AForm->activateWindow();
    // A failure to focus is of no consequence.
    AForm->edtInputBox->setFocus();
}

void OpenMyDeviceForm()
{
    kLog.Guard("OpenMyDeviceForm", [&] {
        std::lock_guard lock(FormListLock());
        if (frmMyDevice) {
            Raise(frmMyDevice);
            return;
        }
        if (!GlobalClient || !GlobalClient->Logined())
            return;
        frmMyDevice = new TfrmMyDevice();
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        frmMyDevice->move(screen.center()
                          - QPoint(frmMyDevice->width() / 2, frmMyDevice->height() / 2));
        frmMyDevice->LoadData();
        Raise(frmMyDevice);
    });
}

void CloseMyDeviceForm()
{
    kLog.Guard("CloseMyDeviceForm", [&] {
        std::lock_guard lock(FormListLock());
        if (!frmMyDevice)
            return;
        TfrmMyDevice *form = frmMyDevice;
        frmMyDevice = nullptr;
        form->hide();
        delete form;
    });
}

// ---- construction -------------------------------------------------------------------------

const TPagedChatKind &TfrmMyDevice::DeviceKind()
{
    return kDeviceKind;
}

TfrmMyDevice::TfrmMyDevice(QWidget *AParent) : TPagedChatForm(kDeviceKind, AParent)
{
    setWindowTitle(tr("我的设备"));
    setAcceptDrops(true);
    CreateFrame();
    lblShowName->setObjectName(QStringLiteral("lblshowname"));
    lblShowName->SetCaption(tr("我的设备"));
}

TfrmMyDevice::~TfrmMyDevice()
{
    UnInstallBindingEvents();
    if (frmMyDevice == this)
        frmMyDevice = nullptr;
}

void TfrmMyDevice::closeEvent(QCloseEvent *AEvent)
{
    // The close may be refused (messages the history could not keep, and the person keeps
    // the window): only a window that does close is gone for the unit (it frees itself then).
    TPagedChatForm::closeEvent(AEvent);
    if (AEvent->isAccepted() && frmMyDevice == this)
        frmMyDevice = nullptr;
}

QImage TfrmMyDevice::HeaderImage() const
{
    return ResourceManager ? ResourceManager->GetImageByName(
               QStringLiteral("DefaultFaces\\MyDevice_large.png"))
                           : QImage();
}

void TfrmMyDevice::LoadData()
{
    kLog.Guard("LoadData", [&] {
        // The contact manager always lists the own account (in "我的设备"); without it the
        // devices count as away.
        TContactManager *contacts = GlobalClient->ContactManager();
        auto guard = contacts->Guard();
        TContactGroup *group = nullptr;
        if (TContact *own = contacts->FindContact(QString::number(Me()), group, false))
            FLoginStatus = own->LoginStatus();
        InstallBindingEvents();
    });
}

void TfrmMyDevice::InstallBindingEvents()
{
    UnInstallBindingEvents();
    auto &events = FBindingEvents;
    events.push_back(Notices::OnQueryDeviceForm.Subscribe([] { return 1; }));
    // What becomes of each message to the other devices.
    events.push_back(Notices::OnSendOutcome.Subscribe([this](const TSendOutcome *AOutcome) {
        if (AOutcome->Kind == TSendKind::Chat && AOutcome->Id == Me())
            ShowOutcome(*AOutcome);
    }));
    events.push_back(
        Notices::OnDeliverDeviceMsg.Subscribe([this] { OnClient_DeliverChatMsgExecute(); }));
    events.push_back(Notices::OnSuperObjectDownload.Subscribe(
        [this](TSuperObjectItem *AItem) { return OnClient_SuperObject(AItem, false); }));
    events.push_back(Notices::DeviceLogin.Subscribe([this] { DelChatBoxHtml_OfflineHint(); }));
    events.push_back(Notices::DeviceLogout.Subscribe([this] { AddChatBoxHtml_OfflineHint(); }));
    events.push_back(Notices::OnSuperObjectDeleted.Subscribe(
        [this](TSuperObjectItem *AItem) { return OnClient_SuperObject(AItem, true); }));
    events.push_back(Notices::OnRefreshFileTransSession.Subscribe(
        [this](TFileTransSession *ASession) { OnClient_RefreshFileTransSession(ASession); }));
    events.push_back(Notices::OnCompleteFileTransSession.Subscribe(
        [this](TFileTransSession *ASession) { AddChatBoxHtml_CompleteFileTrans(ASession); }));
    events.push_back(Notices::OnFailFileTransSession.Subscribe([this](TFileTransSession *S) {
        if (OwnSession(S))
            ChatBox->FailSuperObjectStatus(S->FSuperObjectCode, S->FErrorText,
                                           S->RetryableReceive());
    }));
    events.push_back(Notices::OnServerDeleteFileTransSession.Subscribe(
        [this](TFileTransSession *ASession) { OnClient_ServerDeleteFileTransSession(ASession); }));
}

void TfrmMyDevice::UnInstallBindingEvents()
{
    FBindingEvents.clear();
}

QString TfrmMyDevice::OwnFace() const
{
    const TCurrentUser *me = GlobalClient->CurrentUser();
    return TfrmChat::getLocalFacePath(me->FaceFile(), me->Sex());
}

// ---- the conversation ---------------------------------------------------------------------

void TfrmMyDevice::ChatBoxInitWebBrowser()
{
    kLog.Guard("ChatBoxInitWebBrowser", [&] {
        if (FLoginStatus == lsOffline || FLoginStatus == lsHide)
            AddChatBoxHtml_OfflineHint();
        LoadChatMsgList();
        FPageReady = true;
    });
    // What arrived while the page was coming follows what waited before it, in its order.
    OnClient_DeliverChatMsgExecute();
}

void TfrmMyDevice::AddChatBoxHtml_OfflineHint()
{
    if (FOfflineHintIsShow)
        return;
    FOfflineHintIsShow = true;
    ChatBox->AddHtmlLine(
        ChatPageScripts::OfflineHint(tr("提示：我的设备离线或者隐身，您可以发送离线消息。")));
}

void TfrmMyDevice::DelChatBoxHtml_OfflineHint()
{
    if (!FOfflineHintIsShow)
        return;
    ChatBox->AddHtmlLine(ChatPageScripts::DelOfflineHint());
    FOfflineHintIsShow = false;
}

void TfrmMyDevice::LoadChatMsgList()
{
    TMsgBoxManager *box = GlobalClient->MsgBoxManager();
    bool complete = false;
    QString firstUnread;
    kLog.Guard("LoadChatMsgList", [&] {
        auto guard = box->Guard();
        const QList<const TMsgBoxItem_ChatMsg *> unread =
            Conversation::UnreadChatInOrder(ChatBox, *box, Me());
        if (!unread.isEmpty())
            firstUnread = unread.first()->FMsgId;
        for (const TMsgBoxItem_ChatMsg *unreadItem : unread) {
            const TMsgBoxItem_ChatMsg &item = *unreadItem;
            ChatBox->AddRecvMessage(WebBrowserImage("myDevice.png"), tr("我的设备"), 0, QString(),
                                    TimeText(item.FSendTime), item.FMsgId.toLatin1(),
                                    item.FContent, item.FFontString, false, item.FSuperObjects,
                                    item.FMsgType == mtAutoWriteBack,
                                    item.FMsgLevel == mlImportant, 0);
        }
        complete = true;
    });
    Conversation::ShowFirstUnread(ChatBox, firstUnread);
    // A walk that failed leaves the items for the next try.
    if (complete)
        box->RemoveChatMsg(Me());
}

void TfrmMyDevice::OnClient_DeliverChatMsgExecute()
{
    // Until the first screen is drawn the items wait where they are: drawn now, they would
    // come above the older ones the first screen shows.
    if (!FPageReady)
        return;
    bool taken = false;
    kLog.Guard("OnClient_DeliverChatMsgExecute", [&] {
        TMsgBoxManager *box = GlobalClient->MsgBoxManager();
        auto guard = box->Guard();
        TMsgBoxItemList &stored = box->StoredItems();
        // Only what the account's other devices sent, in the history's order (two roads at
        // once need not keep it); automatic replies are not shown.
        QHash<QString, const TMsgBoxItem_ChatMsg *> byId;
        QStringList ids;
        for (auto it = stored.rbegin(); it != stored.rend(); ++it) {
            if ((*it)->FItemType != mbitChatMsg)
                continue;
            const auto &item = static_cast<const TMsgBoxItem_ChatMsg &>(**it);
            if (item.FSender_UserId != Me())
                continue;
            ids << item.FMsgId;
            byId.insert(item.FMsgId, &item);
        }
        for (const QString &id : Conversation::PlaceInOrder(ChatBox, socChat, ids)) {
            const TMsgBoxItem_ChatMsg &item = *byId.value(id);
            if (item.FMsgType == mtChatMsg)
                ChatBox->AddRecvMessage(item.FSender_ChatImageName, tr("我的设备"), 0, QString(),
                                        TimeText(item.FSendTime), item.FMsgId.toLatin1(),
                                        item.FContent, item.FFontString, false, item.FSuperObjects,
                                        false, item.FMsgLevel == mlImportant, 0);
        }
        taken = !ids.isEmpty();
        std::erase_if(stored, [&](const auto &AItem) {
            return AItem->FItemType == mbitChatMsg
                   && static_cast<const TMsgBoxItem_ChatMsg &>(*AItem).FSender_UserId == Me();
        });
    });
    if (taken && !isActiveWindow())
        QApplication::alert(this);
}

// ---- sending ------------------------------------------------------------------------------

void TfrmMyDevice::SendMessage()
{
    kLog.Guard("SendMessage", [&] {
        QString text = edtInputBox->GetCodeText();
        if (!Input()->AcceptTextToSend(text))
            return;
        // One bubble, whatever becomes of the message: on its way, waiting for the
        // connection, sent, or not sent with its resend link.
        const std::optional<QString> parts = Input()->SuperObjects(text);
        if (!parts)
            return;
        const QString superObjects = *parts;
        SendAndShow(GlobalClient->ChatManager()->GetNewMsgId(),
                    {text, Input()->FontString(), superObjects});
        Input()->ClearAfterSend();
    });
}

std::optional<TSendResult> TfrmMyDevice::SendOwnMessage(const QString &AMsgId,
                                                        const TOwnMessage &AMessage)
{
    return GlobalClient->ChatManager()->SendMessage(Me(), AMsgId, mtChatMsg, mlNormal,
                                                    AMessage.Content, AMessage.Font,
                                                    AMessage.SuperObjects, Now());
}

QString TfrmMyDevice::OwnEntryFace() const
{
    return WebBrowserImage("MyComputer.png");
}

QString TfrmMyDevice::OwnEntryName() const
{
    return tr("我的电脑");
}

void TfrmMyDevice::sendInputBoxOtherFile(const QString &AFile)
{
    // This device keeps its copy to open what it sent like a received file.
    kLog.Guard("sendInputBoxOtherFile", [&] { Input()->SendFileMessage(AFile, Me(), ChatBox); });
}

// ---- transfers and attachments ------------------------------------------------------------

bool TfrmMyDevice::OwnSession(const TFileTransSession *ASession) const
{
    return ASession && ASession->FSender_UserId == Me() && ASession->FReceiver_UserId == Me();
}

void TfrmMyDevice::AddChatBoxHtml_CompleteFileTrans(TFileTransSession *ASession)
{
    if (!OwnSession(ASession))
        return;
    kLog.Guard("AddChatBoxHtml_CompleteFileTrans", [&] {
        const double percentage = ASession->FPercentage;
        const double rate = ASession->FRate;
        if (ASession->FSenderIsMe) {
            if (ASession->FSuperObjectCode.isEmpty())
                return;
            // The transfer manager announces the file to the other devices now that the server
            // has it whole.
            ChatBox->UpdateSuperObjectUploadStatus(ASession->FSuperObjectCode, percentage, rate,
                                                   true, ASession->FFileNameOrDir);
            return;
        }
        ChatBox->UpdateSuperObjectDownloadStatus(ASession->FSuperObjectCode, percentage, rate,
                                                 true, ASession->FTargetPath);
        if (btnChatLogs->Down())
            ChatBox_ChatLogs->UpdateSuperObjectDownloadStatus(
                ASession->FSuperObjectCode, percentage, rate, true, ASession->FTargetPath);
    });
}

void TfrmMyDevice::OnClient_RefreshFileTransSession(TFileTransSession *ASession)
{
    if (!OwnSession(ASession) || ASession->FSuperObjectCode.isEmpty())
        return;
    kLog.Guard("OnClient_RefreshFileTransSessionExecute", [&] {
        const double percentage = ASession->FPercentage;
        const double rate = ASession->FRate;
        const bool done = ASession->FTransmitCompleted;
        if (ASession->FSenderIsMe) {
            ChatBox->UpdateSuperObjectUploadStatus(ASession->FSuperObjectCode, percentage, rate,
                                                   done, ASession->FFileNameOrDir);
            return;
        }
        ChatBox->UpdateSuperObjectDownloadStatus(ASession->FSuperObjectCode, percentage, rate,
                                                 done, ASession->FTargetPath);
        if (btnChatLogs->Down())
            ChatBox_ChatLogs->UpdateSuperObjectDownloadStatus(
                ASession->FSuperObjectCode, percentage, rate, done, ASession->FTargetPath);
    });
}

void TfrmMyDevice::OnClient_ServerDeleteFileTransSession(TFileTransSession *ASession)
{
    if (!OwnSession(ASession))
        return;
    ChatBox->UpdateSuperObjectServerDeleteStatus(ASession->FSuperObjectCode);
    if (btnChatLogs->Down())
        ChatBox_ChatLogs->UpdateSuperObjectServerDeleteStatus(ASession->FSuperObjectCode);
}

int TfrmMyDevice::OnClient_SuperObject(TSuperObjectItem *AItem, bool ADeleted)
{
    if (!AItem || AItem->Category != socChat || AItem->Id != Me())
        return 0;
    kLog.Guard("OnClient_SuperObjectDownloadExecute", [&] {
        Conversation::ShowSuperObject({ChatBox, btnChatLogs->Down() ? ChatBox_ChatLogs : nullptr},
                                      *AItem, ADeleted);
    });
    return 1;
}

// ---- the chat log -------------------------------------------------------------------------

void TfrmMyDevice::LoadChatLogsPage(int &AMaxPageIndex, int &AMessageCount)
{
    const TChatLogPaging &paging = Pager()->Paging();
    QList<TDB_Message> page;
    GlobalClient->DatabaseManager()->GetMessages(Me(), Me(), paging.PageSize, paging.PageIndex,
                                                 page, AMaxPageIndex);
    AMessageCount = int(page.size());
    const QString chatFiles = GlobalClient->CurrentUser()->GetUserPath_ChatFiles();
    for (const TDB_Message &message : page) {
        // A stored file record reads "tag|path|status": its tag is the text, the whole record
        // its attachment.
        QString content = message.Content;
        QString objects;
        const QStringList pieces = content.split(u'|');
        if (content.contains(QStringLiteral("[Msg_File]")) && pieces.size() == 3) {
            objects = content;
            content = pieces.first();
        } else {
            objects = GlobalClient->ChatManager()->GetSuperObjectsFromContent(
                message.Content, chatFiles, socChat, message.MsgId);
        }
        // The side follows where the message came from, never a name that may be empty:
        // what this device sent or recorded is its own, what another device sent is theirs.
        const bool own = message.OnOwnSide(Me());
        ChatBox_ChatLogs->AddRecvMessageRecord(
            own ? OwnEntryName() : tr("我的设备"), Me(),
            own ? QStringLiteral("currentuser") : QStringLiteral("otheruser"),
            HistoryTimeText(message.Sendtime), message.MsgId.toLatin1(), content, message.Font,
            false, objects, message.MsgType == mtAutoWriteBack, message.MsgLevel == mlImportant);
    }
}

void TfrmMyDevice::OpenMsgMng()
{
    if (DialogWizard)
        DialogWizard->OpenMsgMngForm(Me(), 0, 0);
}
