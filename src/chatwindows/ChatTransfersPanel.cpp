#include "chatwindows/ChatTransfersPanel.h"

#include "chatwindows/ChatFrm.h"
#include "chatwindows/ChatInput.h"
#include "chatwindows/ChatLogPage.h"
#include "chatwindows/CombinedChatFrm.h"
#include "chatwindows/ChatWindowCommands.h"
#include "chatwindows/ConversationCommon.h"

#include "UI/DropDownButton.h"
#include "UI/Label.h"
#include "UI/MessageBox.h"
#include "UI/PageControl.h"
#include "UI/Palette.h"
#include "UI/PopupMenu.h"
#include "UI/RichEdit.h"
#include "UI/SkinManager.h"
#include "UI/ZoneView.h"
#include "chatview/ChatBox.h"
#include "chatview/ChatBoxText.h"
#include "chatview/ChatLinkActions.h"
#include "chatview/LocalScheme.h"
#include "core/Common.h"
#include "core/Config.h"
#include "core/ContentText.h"
#include "core/CurrentUser.h"
#include "core/DisplayText.h"
#include "core/ExceptionLogger.h"
#include "core/FileKinds.h"
#include "core/GlobalClient.h"
#include "core/LoginParams.h"
#include "core/OtherUser.h"
#include "core/ResourceProvider.h"
#include "listviews/FileTransRows.h"
#include "messaging/Chat.h"
#include "messaging/Database.h"
#include "peer/FileTrans.h"
#include "peer/FileTransNotices.h"

#include <QAction>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QRegularExpression>
#include <QUuid>

namespace {

const TLogScope kLog("ChatFrm", "TfrmChat");

TFileTransManager *Transfers()
{
    return GlobalClient ? GlobalClient->FileTransManager() : nullptr;
}

QString Tr(const char *AText)
{
    return QCoreApplication::translate("TfrmChat", AText);
}

QString UrlOf(const QString &AFile)
{
    return AFile.isEmpty() ? QString() : TLocalScheme::Instance().FileToUrl(AFile);
}

} // namespace

TChatTransfersPanel::TChooseFolder &TChatTransfersPanel::ChooseFolder()
{
    static TChooseFolder choose = [](QWidget *AParent, const QString &AStart) {
        return QFileDialog::getExistingDirectory(AParent, Tr("请选择一个文件夹:"), AStart);
    };
    return choose;
}

TChatTransfersPanel::TChatTransfersPanel(TfrmChat *AForm) : QObject(AForm), FForm(AForm)
{
    QWidget *page = AForm->RightPages[TfrmChat::rpTransmitFiles];
    lblTransmitFilesText = new TRyLabel(page);
    lblTransmitFilesText->setObjectName(QStringLiteral("lblTransmitFilesText"));
    lblTransmitFilesText->move(6, 6);
    zvTransmitFiles = new TRyZoneView(page);
    zvTransmitFiles->setObjectName(QStringLiteral("zvTransmitFiles"));
    zvTransmitFiles->setAccessibleName(Tr("文件传输"));
    const auto place = [this, page] {
        zvTransmitFiles->setGeometry(0, 30, page->width(), std::max(0, page->height() - 30));
    };
    place();
    page->installEventFilter(this);
    FPlace = place;

    const FileTransRows::TRowImages images = FileTransRows::TRowImages::FromSkin();
    TZoneEvents &events = zvTransmitFiles->Events();
    events.OnDrawZone = [images](QObject *, QPainter &APainter, TZone *AZone, const QRect &ARect) {
        if (const auto *session = static_cast<const TFileTransSession *>(AZone->Data))
            FileTransRows::Draw(APainter, FileTransRows::lkChatPage, *session, ARect,
                                AZone->MouseOver() ? AZone->HitTestIndex : -1, images);
    };
    events.OnZoneHitTest = [this](QObject *, TZone *AZone, const QRect &ARect, int AX, int AY,
                                  int &AHitTestIndex) {
        const auto *session = static_cast<const TFileTransSession *>(AZone->Data);
        AHitTestIndex = session ? FileTransRows::HitTest(FileTransRows::lkChatPage, *session,
                                                         ARect, QPoint(AX, AY))
                                : -1;
        zvTransmitFiles->setCursor(AHitTestIndex >= 0 ? Qt::PointingHandCursor : Qt::ArrowCursor);
    };
    events.OnClickZone = [this](QObject *, TZone *AZone, const QRect &, int AIndex) {
        kLog.Guard("zvTransmitFilesClickZone", [&] { ClickRow(AZone, AIndex); });
    };

    pmFileTrans = std::make_unique<TRyPopupMenu>();
    QMenu *items = pmFileTrans->Items();
    const auto add = [&](const char *AName, const char *ACaption,
                         void (TChatTransfersPanel::*AOp)()) {
        QAction *action = items->addAction(Tr(ACaption));
        action->setObjectName(QLatin1String(AName));
        connect(action, &QAction::triggered, this,
                [this, AOp, AName] { kLog.Guard(AName, [&] { (this->*AOp)(); }); });
        return action;
    };
    add("acSendFile", "发送文件", &TChatTransfersPanel::acSendFileExecute);
    add("acSendDir", "发送文件夹", &TChatTransfersPanel::acSendDirExecute)->setVisible(false);
    add("acSendOnlineFile", "在线传输文件", &TChatTransfersPanel::acSendOnlineFileExecute);
    items->addSeparator();
    add("acTransmitFiles", "文件传输历史记录", &TChatTransfersPanel::acTransmitFilesExecute);
    add("acOpenFileTransPath", "打开文件保存目录",
        &TChatTransfersPanel::acOpenFileTransPathExecute);
    add("acFileTransSetting", "文件传输设置", &TChatTransfersPanel::acFileTransSettingExecute);

    TRyDropDownButton *button = AForm->btnFileTrans;
    connect(button, &TRyDropDownButton::clicked, this, [this, button] {
        if (!button->MouseInRight())
            kLog.Guard("acSendFile", [&] { acSendFileExecute(); });
    });
    connect(button, &TRyDropDownButton::dropDown, this, [this, button] {
        pmFileTrans->Popup(button->mapToGlobal(QPoint(0, button->height())));
    });
}

TChatTransfersPanel::~TChatTransfersPanel() = default;

bool TChatTransfersPanel::eventFilter(QObject *AWatched, QEvent *AEvent)
{
    if (AEvent->type() == QEvent::Resize && FPlace)
        FPlace();
    return QObject::eventFilter(AWatched, AEvent);
}

QAction *TChatTransfersPanel::Action(const char *AName) const
{
    return pmFileTrans->Items()->findChild<QAction *>(QLatin1String(AName));
}

void TChatTransfersPanel::Bind(qint32 AUserId)
{
    FUserId = AUserId;
    const auto on = [this](const auto &ANotice, const char *AName, auto AHandler) {
        FBindingEvents.push_back(ANotice.Subscribe([this, AName, AHandler](TFileTransSession *S) {
            kLog.Guard(AName, [&] { (this->*AHandler)(S); });
        }));
    };
    on(Notices::OnNewFileTransSession, "OnClient_NewFileTransSessionExecute",
       &TChatTransfersPanel::OnNewSession);
    on(Notices::OnRemoveFileTransSession, "OnClient_RemoveFileTransSessionExecute",
       &TChatTransfersPanel::OnRemoveSession);
    on(Notices::OnRefreshFileTransSession, "OnClient_RefreshFileTransSessionExecute",
       &TChatTransfersPanel::OnRefreshSession);
    on(Notices::OnCompleteFileTransSession, "OnClient_CompleteFileTransSessionExecute",
       &TChatTransfersPanel::OnCompleteSession);
    on(Notices::OnServerDeleteFileTransSession, "OnClient_ServerDeleteFileTransSessionExecute",
       &TChatTransfersPanel::OnServerDeleteSession);
    on(Notices::OnFailFileTransSession, "OnClient_FailFileTransSessionExecute",
       &TChatTransfersPanel::OnFailSession);
    FBindingEvents.push_back(
        Notices::OnRefuseFileTransSession.Subscribe([this](TFileTransSession *S) {
            kLog.Guard("OnClient_RefuseFileTransSessionExecute", [&] {
                if (!Mine(S))
                    return;
                AddChatBoxHtml_RefuseFileTrans(S);
                TryCloseTransmitFilesPage();
            });
        }));
    FBindingEvents.push_back(
        Notices::OnCancelFileTransSession.Subscribe([this](TFileTransSession *S) {
            kLog.Guard("OnClient_CancelFileTransSessionExecute", [&] {
                if (!Mine(S))
                    return;
                AddChatBoxHtml_CancelFileTrans(S);
                TryCloseTransmitFilesPage();
            });
        }));
}

QList<TRyDcefChatBox *> TChatTransfersPanel::Views() const
{
    QList<TRyDcefChatBox *> views{FForm->ChatBox};
    TChatLogPage *page = FForm->ChatLogPage();
    if (TRyDcefChatBox *record = page ? page->OpenView() : nullptr)
        views << record;
    return views;
}

bool TChatTransfersPanel::Mine(const TFileTransSession *ASession) const
{
    return ASession && FUserId != 0
           && (ASession->FSender_UserId == FUserId || ASession->FReceiver_UserId == FUserId);
}

void TChatTransfersPanel::ShowPage()
{
    FForm->ChangeRightActivePage(TfrmChat::rpTransmitFiles);
}

// ---- sending ------------------------------------------------------------------------------

void TChatTransfersPanel::acSendFileExecute()
{
    const QStringList files = TChatInput::ChooseFiles()(FForm, Tr("所有文件(*)|*"), 1);
    for (const QString &file : files) {
        if (!QFileInfo(file).isFile())
            continue;
        if (TChatInput::FileSize(file) <= 0) {
            RyMessageBox(Tr("不支持此文件或此文件大小为0B！"), mbtOK, mbiWarning);
            return;
        }
        SendOffLineFile(file, true);
    }
}

void TChatTransfersPanel::SendOffLineFile(const QString &AFile, bool AFromSendFile)
{
    TChatManager *chat = GlobalClient->ChatManager();
    QString code;
    const QString extension = QLatin1Char('.') + QFileInfo(AFile).suffix();
    const bool picture = IsImageFileExt(extension);
    if (IsDocumentFileExt(extension)) {
        code = chat->GetSuperObjectCode(AFile);
    } else if (picture) {
        // A picture travels as a file: its code names the file by its GUID.
        code = chat->GetSuperObjectCode(AFile);
        code.replace(QStringLiteral("Msg_Image"), QStringLiteral("Msg_File"), Qt::CaseInsensitive);
    } else {
        FForm->sendInputBoxOtherFile(AFile);
        return;
    }
    FForm->Input()->SendFileCode(AFile, code, FUserId, FForm->ChatBox,
                                 picture && AFromSendFile ? TChatInput::TOwnCopy::WholePicture
                                                          : TChatInput::TOwnCopy::Numbered);
}

void TChatTransfersPanel::acSendOnlineFileExecute()
{
    const QStringList files = TChatInput::ChooseFiles()(FForm, Tr("所有文件(*)|*"), 1);
    TFileTransManager *transfers = Transfers();
    for (const QString &file : files) {
        QString sid;
        if (transfers && QFileInfo(file).isFile()
            && !transfers->SendFile(FUserId, file, sid, QString()))
            FileTransRows::TellNotOffered(file);
    }
    ShowPage();
}

void TChatTransfersPanel::acSendDirExecute()
{
    const QString folder = ChooseFolder()(FForm, GlobalClient->GetDocumentsPath());
    TFileTransManager *transfers = Transfers();
    if (folder.isEmpty() || !QFileInfo(folder).isDir() || !transfers)
        return;
    QString sid;
    if (!transfers->SendFile(FUserId, folder, sid, QString())) {
        FileTransRows::TellNotOffered(folder);
        return;
    }
    ShowPage();
    transfers->SendFileByOffline(sid);
}

void TChatTransfersPanel::acTransmitFilesExecute()
{
    ShowPage();
    LoadTransmitFiles();
}

void TChatTransfersPanel::acOpenFileTransPathExecute()
{
    const QString folder = GlobalClient->Config()->FileTransOptions()->SavePath();
    if (!folder.isEmpty())
        OpenOnDesktop(folder);
}

void TChatTransfersPanel::acFileTransSettingExecute()
{
    if (ChatWindowCommands().OpenConfigForm)
        ChatWindowCommands().OpenConfigForm(QStringLiteral("FileTrans"));
}

// ---- the page -----------------------------------------------------------------------------

void TChatTransfersPanel::LoadTransmitFiles()
{
    TFileTransManager *transfers = Transfers();
    if (!transfers)
        return;
    bool onlineUnfinished = false;
    zvTransmitFiles->BeginUpdate();
    {
        auto lock = transfers->Guard();
        TZoneList *list = zvTransmitFiles->LockZoneList();
        kLog.Guard("LoadTransmitFiles", [&] {
            list->Clear();
            for (const auto &session : transfers->Sessions()) {
                if (!Mine(session.get()))
                    continue;
                TZone *zone = list->Add();
                zone->SetHeight(FileTransRows::RowHeight);
                zone->Data = session.get();
                onlineUnfinished |= !session->Finished() && !session->FIsOfflineFiles;
            }
        });
        zvTransmitFiles->UnLockZoneList();
    }
    zvTransmitFiles->EndUpdate();
    UpdateTransmitFilesText();
    if (onlineUnfinished)
        ShowPage();
}

int TChatTransfersPanel::RowCount()
{
    const int count = zvTransmitFiles->LockZoneList()->Count();
    zvTransmitFiles->UnLockZoneList();
    return count;
}

TFileTransSession *TChatTransfersPanel::RowSession(int AIndex)
{
    TZoneList *list = zvTransmitFiles->LockZoneList();
    TFileTransSession *session = AIndex >= 0 && AIndex < list->Count()
                                     ? static_cast<TFileTransSession *>(list->Items(AIndex)->Data)
                                     : nullptr;
    zvTransmitFiles->UnLockZoneList();
    return session;
}

void TChatTransfersPanel::UpdateTransmitFilesText()
{
    int received = 0, sent = 0, unfinished = 0;
    TFileTransSession *last = nullptr;
    TZoneList *list = zvTransmitFiles->LockZoneList();
    for (int i = 0; i < list->Count(); ++i) {
        auto *session = static_cast<TFileTransSession *>(list->Items(i)->Data);
        last = session;
        if (!Mine(session))
            continue;
        // Every row listed is counted: a failed one among those not completed.
        if (session->FSessionError || session->FSessionState != ftssCompleted)
            ++unfinished;
        else if (session->FSenderIsMe)
            ++sent;
        else
            ++received;
    }
    zvTransmitFiles->UnLockZoneList();
    TUIFont font = lblTransmitFilesText->Font();
    font.Color = TSkinHelper::FromQColor(CurrentPalette().Online);
    lblTransmitFilesText->SetFont(font);
    lblTransmitFilesText->SetCaption(FileTransRows::CountsText(received, sent, unfinished));
    if (!last)
        return;
    for (TRyDcefChatBox *view : Views())
        view->UpdateSuperObjectUploadStatus(last->FSuperObjectCode, last->FPercentage,
                                            last->FRate, last->FTransmitCompleted,
                                            last->FFileNameOrDir);
}

void TChatTransfersPanel::TryCloseTransmitFilesPage()
{
    if (!FForm->RightPages[TfrmChat::rpTransmitFiles]->TabVisible())
        return;
    bool unfinished = false;
    TZoneList *list = zvTransmitFiles->LockZoneList();
    for (int i = 0; i < list->Count(); ++i) {
        const auto *session = static_cast<const TFileTransSession *>(list->Items(i)->Data);
        unfinished |= session && !session->Finished();
    }
    zvTransmitFiles->UnLockZoneList();
    if (!unfinished)
        FForm->CloseRightPage(TfrmChat::rpTransmitFiles);
}

void TChatTransfersPanel::TryOpenKeepFileTransHint()
{
    TFileTransManager *transfers = Transfers();
    if (!transfers || !GlobalClient->Config()->GeneralOptions()->KeepFileTransHint())
        return;
    if (transfers->HasUnfinishedSession(FUserId) && ChatWindowCommands().OpenKeepFileTransForm)
        ChatWindowCommands().OpenKeepFileTransForm();
}

// ---- clicks on the rows -------------------------------------------------------------------

void TChatTransfersPanel::ClickRow(TZone *AZone, int AHitTestIndex)
{
    auto *session = static_cast<TFileTransSession *>(AZone->Data);
    TFileTransManager *transfers = Transfers();
    if (!session || !transfers)
        return;
    AZone->SetSelected(true);
    const std::vector<FileTransRows::TLink> links =
        FileTransRows::Links(FileTransRows::lkChatPage, *session);
    const FileTransRows::TLink *link = FileTransRows::LinkOf(links, AHitTestIndex);
    if (!link)
        return;
    const QString sid = session->FSID;
    switch (link->Action) {
    case FileTransRows::laAccept:
        AcceptRow(session);
        break;
    case FileTransRows::laRefuse:
        RefuseRow(session);
        break;
    case FileTransRows::laCancel:
        if (session->FSenderIsMe && session->FSessionState == ftssTransmiting)
            CancelUploadRow(session);
        else
            transfers->CancelFile(sid);
        TryCloseTransmitFilesPage();
        break;
    case FileTransRows::laOpenFile:
        ChatLinkActions::OpenTransferFile(TransferArguments(sid));
        break;
    case FileTransRows::laOpenDir:
        ChatLinkActions::OpenTransferFileDir(TransferArguments(sid));
        break;
    case FileTransRows::laRemove:
        transfers->RemoveCompletedSession(sid, true);
        break;
    case FileTransRows::laRetry:
        transfers->RetrySession(sid);
        break;
    case FileTransRows::laSendOffline:
        transfers->SendFileByOffline(sid);
        break;
    case FileTransRows::laSaveAs:
        break;
    }
}

void TChatTransfersPanel::AcceptRow(TFileTransSession *ASession)
{
    TFileTransManager *transfers = Transfers();
    const QString sid = ASession->FSID;
    const QString folder = GlobalClient->Config()->FileTransOptions()->SavePath();
    if (ASession->FIsDir) {
        transfers->AcceptFile(sid, true, folder);
        return;
    }
    // A file announced by a chat message goes where the message's link would put it.
    const QString content = GlobalClient->DatabaseManager()->getOffLineMessageInfo(
        sid, ASession->FSender_UserId, ASession->FReceiver_UserId);
    if (!content.isEmpty()) {
        QString stripped = content;
        stripped.remove(QRegularExpression(QStringLiteral("\\[/?Msg_ReceiveFile\\]"),
                                           QRegularExpression::CaseInsensitiveOption));
        const QStringList pieces = stripped.split(QLatin1Char('|'));
        if (pieces.size() < 2)
            return;
        const QString target = TFileTransManager::ReceiveTarget(
            GlobalClient->CurrentUser()->GetUserPath_ReceivedFiles(),
            FileNameFromCode(pieces.at(1)), true);
        if (target.isEmpty())
            return;
        transfers->AcceptInputBoxFile(sid, true, target,
                                      QStringLiteral("[Msg_ReceiveFile]") + stripped
                                          + QStringLiteral("[/Msg_ReceiveFile]"));
        return;
    }
    const QString target = TFileTransManager::ReceiveTarget(folder, ASession->FFileNameOrDir,
                                                            ASession->FIsOfflineFiles);
    if (!target.isEmpty())
        transfers->AcceptFile(sid, true, target);
}

void TChatTransfersPanel::RefuseRow(TFileTransSession *ASession)
{
    // Copies first: the refusal frees the session.
    const QString sid = ASession->FSID;
    const qint32 senderId = ASession->FSender_UserId, receiverId = ASession->FReceiver_UserId;
    const QString senderActual = ASession->FSender_ActualName;
    const QString senderNick = ASession->FSender_NickName;
    const QString receiverActual = ASession->FReceiver_ActualName;
    const QString receiverNick = ASession->FReceiver_NickName;
    Transfers()->AcceptFile(sid, false, QString());
    TFileTransManager::AddHistoryRow(
        QStringLiteral("[Msg_RefuseFile]") + sid + QStringLiteral("[/Msg_RefuseFile]|")
            + QStringLiteral("none") + QLatin1Char('|') + Tr("您已拒绝接收在线文件！"),
        senderId, senderActual, senderNick, receiverId, receiverActual, receiverNick);
    TryCloseTransmitFilesPage();
}

void TChatTransfersPanel::CancelOfferedFile(const QString &ACode)
{
    if (ACode.isEmpty())
        return;
    QString sid, msgId, code;
    qint32 me = 0;
    {
        TFileTransManager *files = Transfers();
        auto lock = files->Guard();
        const TFileTransSession *session = files->FindSessionBySuperObjectCode(ACode);
        if (!session || !Mine(session) || !session->FSenderIsMe)
            return;
        sid = session->FSID;
        msgId = session->FMsgId;
        code = session->FSuperObjectCode;
        me = session->FSender_UserId;
    }
    // The cancel tells the peer and removes the session: no lock of the manager is held.
    GlobalClient->ChatManager()->DeleteStoredMessage(FUserId, msgId);
    for (TRyDcefChatBox *view : Views())
        view->CancelSuperObjectUploadStatus(code, true);
    if (!GlobalClient->DatabaseManager()->CancelUploadMessage(msgId, code, FUserId, me))
        kLog.LogText(QStringLiteral("the history keeps %1 as uploading").arg(msgId),
                     "CancelUpload");
    Transfers()->CancelFile(sid);
}

void TChatTransfersPanel::CancelUploadRow(TFileTransSession *ASession)
{
    const QString sid = ASession->FSID, msgId = ASession->FMsgId;
    const QString code = ASession->FSuperObjectCode;
    const qint32 me = ASession->FSender_UserId;
    GlobalClient->ChatManager()->DeleteStoredMessage(FUserId, msgId);
    for (TRyDcefChatBox *view : Views())
        view->CancelSuperObjectUploadStatus(code, true);
    if (!GlobalClient->DatabaseManager()->CancelUploadMessage(msgId, code, FUserId, me))
        kLog.LogText(QStringLiteral("the history keeps %1 as uploading").arg(msgId),
                     "CancelUpload");
    Transfers()->CancelFile(sid);
}

// ---- the manager's notices ----------------------------------------------------------------

void TChatTransfersPanel::OnNewSession(TFileTransSession *ASession)
{
    bool inserted = false;
    zvTransmitFiles->BeginUpdate();
    TZoneList *list = zvTransmitFiles->LockZoneList();
    if (Mine(ASession)) {
        TZone *zone = list->Insert(0);
        zone->SetHeight(FileTransRows::RowHeight);
        zone->Data = ASession;
        inserted = true;
    }
    zvTransmitFiles->UnLockZoneList();
    zvTransmitFiles->EndUpdate();
    UpdateTransmitFilesText();
    if (!inserted)
        return;
    ShowPage();
    if (!ASession->Finished() && FForm->isMinimized())
        FForm->showNormal();
    // An offer waits for the person as a message does: a conversation behind another in the
    // combined window marks its row and brings it up.
    if (!ASession->FSenderIsMe && !ASession->Finished())
        CombinedChat::NoteReceived(FForm, false);
}

void TChatTransfersPanel::OnRemoveSession(TFileTransSession *ASession)
{
    zvTransmitFiles->BeginUpdate();
    TZoneList *list = zvTransmitFiles->LockZoneList();
    for (int i = 0; i < list->Count(); ++i) {
        if (list->Items(i)->Data == ASession) {
            list->Delete(i);
            break;
        }
    }
    zvTransmitFiles->UnLockZoneList();
    zvTransmitFiles->EndUpdate();
    UpdateTransmitFilesText();
}

void TChatTransfersPanel::OnRefreshSession(TFileTransSession *ASession)
{
    if (!Mine(ASession))
        return;
    zvTransmitFiles->update();
    UpdateTransmitFilesText();
    for (TRyDcefChatBox *view : Views())
        view->UpdateSuperObjectUploadStatus(
            ASession->FSuperObjectCode, ASession->FPercentage, ASession->FRate,
            ASession->FTransmitCompleted, ASession->FTargetPath);
    for (TRyDcefChatBox *view : Views())
        view->UpdateSuperObjectDownloadStatus(
            ASession->FSuperObjectCode, ASession->FPercentage, ASession->FRate,
            ASession->FTransmitCompleted, ASession->FTargetPath);
}

void TChatTransfersPanel::OnCompleteSession(TFileTransSession *ASession)
{
    if (!Mine(ASession))
        return;
    zvTransmitFiles->update();
    UpdateTransmitFilesText();
    AddChatBoxHtml_CompleteFileTrans(ASession);
    TryCloseTransmitFilesPage();
}

void TChatTransfersPanel::OnFailSession(TFileTransSession *ASession)
{
    if (!Mine(ASession))
        return;
    // The row says why; the page stays open (or opens) so that it can be read.
    zvTransmitFiles->update();
    UpdateTransmitFilesText();
    // A download that may be tried again offers 重试 on its card as on its row.
    for (TRyDcefChatBox *view : Views())
        view->FailSuperObjectStatus(ASession->FSuperObjectCode, ASession->FErrorText,
                                    ASession->RetryableReceive());
    ShowPage();
}

void TChatTransfersPanel::OnServerDeleteSession(TFileTransSession *ASession)
{
    if (!Mine(ASession))
        return;
    zvTransmitFiles->update();
    UpdateTransmitFilesText();
    for (TRyDcefChatBox *view : Views())
        view->UpdateSuperObjectServerDeleteStatus(ASession->FSuperObjectCode);
    TryCloseTransmitFilesPage();
}

// ---- notices and history rows -------------------------------------------------------------

void TChatTransfersPanel::AddFileNotice(const TFileTransSession &ASession, bool AOwn,
                                        const QString &AStatus, bool ALinks, bool AGuarded)
{
    QString face;
    QString sender;
    if (AOwn) {
        const TCurrentUser *me = GlobalClient->CurrentUser();
        face = TfrmChat::getLocalFacePath(me->FaceFile(), me->Sex());
        sender = me->GetShowTrueName(false);
    } else if (TOtherUser *user =
                   GlobalClient->FindOtherUser(QString::number(ASession.FSender_UserId))) {
        face = TfrmChat::getLocalFacePath(user->FaceFile(), user->Sex());
        sender = user->GetShowTrueName(false);
    }
    const QString name =
        AOwn || !ASession.FIsDir ? ASession.FFileShowName : ASession.FFileNameOrDir;
    // A received file that never arrived has no place of its own: its offered name tells its
    // kind.
    const QString iconUrl = ExtIconUrl(
        AOwn || ASession.FTargetPath.isEmpty() ? ASession.FFileNameOrDir : ASession.FTargetPath);
    QJsonArray links;
    if (ALinks) {
        links.append(QJsonArray{Tr("打开"), QStringLiteral("opentransfilefile")});
        links.append(QJsonArray{Tr("打开文件夹"), QStringLiteral("opentransfiledir")});
        if (!ASession.FIsDir)
            links.append(QJsonArray{Tr("另存为"), QStringLiteral("opentransfilesave")});
    }
    const QString shownName = GetCardFileName(name);
    const QJsonObject notice{
        {QStringLiteral("own"), AOwn},
        {QStringLiteral("time"),
         QDateTime::currentDateTime().toString(QStringLiteral("HH:mm:ss"))},
        {QStringLiteral("face"), UrlOf(face)},
        {QStringLiteral("sender"), DisplayText(sender)},
        {QStringLiteral("userId"), AOwn ? 0 : ASession.FSender_UserId},
        {QStringLiteral("iconUrl"), iconUrl},
        {QStringLiteral("ext"), QFileInfo(shownName).suffix().left(4).toUpper()},
        {QStringLiteral("name"), DisplayText(shownName)},
        {QStringLiteral("title"), DisplayText(name)},
        {QStringLiteral("status"), AStatus},
        {QStringLiteral("sid"), ASession.FSID},
        {QStringLiteral("links"), links},
        {QStringLiteral("guard"),
         AGuarded && !ASession.FSuperObjectCode.isEmpty()
             ? QStringLiteral("span_") + GetSuperObjectMD5(ASession.FSuperObjectCode)
             : QString()},
    };
    // The page draws it as it draws a message's entry; values arrive as JSON and become text
    // of its elements, never markup.
    FForm->ChatBox->CallPage(QStringLiteral("tolva.addFileNotice"), notice);
}

void TChatTransfersPanel::AddChatBoxHtml_CompleteFileTrans(TFileTransSession *ASession)
{
    // The transfer has written its history row itself, window or not.
    if (ASession->FSenderIsMe && !ASession->FSuperObjectCode.isEmpty()) {
        // A file of the conversation: its bubble turns complete; the transfer manager has
        // sent the message that tells the peer.
        for (TRyDcefChatBox *view : Views())
            view->UpdateSuperObjectUploadStatus(
                ASession->FSuperObjectCode, ASession->FPercentage, ASession->FRate,
                ASession->FTransmitCompleted, ASession->FFileNameOrDir);
        return;
    }
    if (ASession->FSenderIsMe) {
        AddFileNotice(*ASession, true, Tr("对方已接收"), true, true);
        return;
    }
    for (TRyDcefChatBox *view : Views())
        view->UpdateSuperObjectDownloadStatus(
            ASession->FSuperObjectCode, ASession->FPercentage, ASession->FRate,
            ASession->FTransmitCompleted, ASession->FTargetPath);
    AddFileNotice(*ASession, false, Tr("成功接收..."), true, true);
}

void TChatTransfersPanel::AddChatBoxHtml_RefuseFileTrans(TFileTransSession *ASession)
{
    // The refusal's history row is the transfer's own.
    AddFileNotice(*ASession, true, FileTransRows::PeerStopStatus(*ASession, true), false, false);
}

void TChatTransfersPanel::AddChatBoxHtml_CancelFileTrans(TFileTransSession *ASession)
{
    AddFileNotice(*ASession, ASession->FSenderIsMe,
                  FileTransRows::PeerStopStatus(*ASession, false), false, false);
}
