// The conversation view's own link actions.
#include "chatview/ChatLinkActions.h"

#include "UI/ImageViewer.h"
#include "UI/MessageBox.h"
#include "chatview/ChatBoxContent.h"
#include "chatview/ChatBoxText.h"
#include "chatview/LocalScheme.h"
#include "core/Common.h"
#include "core/ContentText.h"
#include "core/CurrentUser.h"
#include "core/DisplayText.h"
#include "core/ExceptionLogger.h"
#include "core/GlobalClient.h"
#include "core/SafePath.h"
#include "core/SaveCopy.h"
#include "core/UserPrompt.h"
#include "directory/Groups.h"
#include "directory/Rooms.h"
#include "directory/ShareFiles.h"
#include "messaging/Chat.h"
#include "messaging/Database.h"
#include "peer/FileTrans.h"
#include "platform/ShowInFolder.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QUrl>

namespace {

const TLogScope kLog("ChatLinkActions", "TRyDcefChatBox");

TDatabaseManager *Database()
{
    return GlobalClient ? GlobalClient->DatabaseManager() : nullptr;
}

// "group", "room" or empty (a one-to-one message), and the group's or room's id.
QString MessageKind(const QString &AMsgId, int &AId)
{
    AId = 0;
    QString kind;
    if (TDatabaseManager *db = Database())
        db->FindGroupOrRoomMessageInfo(AMsgId, AId, kind);
    return kind;
}

// The text between an element's tags.
QString Inner(const QString &ACode, const QString &ATag)
{
    const QString open = u'[' + ATag + u']', close = QStringLiteral("[/") + ATag + u']';
    if (!ACode.startsWith(open, Qt::CaseInsensitive)
        || !ACode.endsWith(close, Qt::CaseInsensitive))
        return QString();
    return ACode.mid(open.size(), ACode.size() - open.size() - close.size());
}

void Open(const QString &AFile)
{
    // A received program or script is never started from a conversation: it is only shown.
    if (IsExecutableFile(AFile))
        ShowOnDesktop(AFile);
    else
        OpenOnDesktop(AFile);
}

QString Tr(const char *AText)
{
    return QCoreApplication::translate("TChatDesktop", AText);
}

QString ShownName(const QString &APath)
{
    const QFileInfo info(APath);
    return DisplayText(info.fileName().isEmpty() ? info.absoluteFilePath() : info.fileName());
}

} // namespace

bool OpenOnDesktop(const QString &AFile)
{
    if (ChatDesktop().OpenFile && ChatDesktop().OpenFile(AFile))
        return true;
    RyMessageBox(Tr("没有找到可以打开“%1”的程序！").arg(ShownName(AFile)), mbtOK, mbiWarning);
    return false;
}

bool ShowOnDesktop(const QString &APath)
{
    if (ChatDesktop().ShowInFolder && ChatDesktop().ShowInFolder(APath))
        return true;
    RyMessageBox(Tr("无法打开“%1”所在的文件夹！").arg(ShownName(APath)), mbtOK, mbiWarning);
    return false;
}

TChatDesktop &ChatDesktop()
{
    static TChatDesktop desktop{
        [](const QString &AFile) { return QDesktopServices::openUrl(QUrl::fromLocalFile(AFile)); },
        [](const QString &APath) { return ShowInFolder(APath); },
        [](QWidget *AParent, const QString &AProposed) {
            return QFileDialog::getSaveFileName(AParent, QString(), AProposed);
        },
        [](const QString &AFile) { PlaySoundFile(AFile); },
        [](const QStringList &AFiles, int AIndex) {
            ImageViewerFiles.List = AFiles;
            ImageViewerFiles.Index = AIndex;
            OpenImageViewerForm(AFiles.value(AIndex));
        },
        nullptr};
    return desktop;
}

namespace ChatLinkActions {

void LoadMessageAround(const TChatLinkArguments &AArguments)
{
    if (GlobalClient && !AArguments.MsgId.isEmpty())
        GlobalClient->ChatManager()->GetMessageAroundByMsgId(AArguments.MsgId);
}

void LoadGroupMessageAround(const TChatLinkArguments &AArguments)
{
    if (GlobalClient && !AArguments.MsgId.isEmpty())
        GlobalClient->GroupManager()->GetGroupMessageAroundByMsgId(AArguments.MsgId);
}

void LoadRoomMessageAround(const TChatLinkArguments &AArguments)
{
    if (GlobalClient && !AArguments.MsgId.isEmpty())
        GlobalClient->RoomManager()->GetRoomMessageAroundByMsgId(AArguments.MsgId);
}

void OpenImage(const TChatLinkArguments &AArguments)
{
    const QString clicked = ChatAttachmentFile(AArguments.MsgId, AArguments.Code);
    if (clicked.isEmpty() || !ChatDesktop().OpenImageViewer)
        return;
    QStringList files;
    for (const TChatAttachmentRef &picture : AArguments.Pictures) {
        const QString file = ChatAttachmentFile(picture.MsgId, picture.Code);
        if (!file.isEmpty() && !files.contains(file, Qt::CaseInsensitive))
            files.append(file);
    }
    if (!files.contains(clicked, Qt::CaseInsensitive))
        files.append(clicked);
    ChatDesktop().OpenImageViewer(files, int(files.indexOf(clicked)));
}

void CellClickImage(const TChatLinkArguments &AArguments)
{
    bool ok = false;
    const qint32 userId = AArguments.Id.toInt(&ok);
    if (ok && userId > 0 && ChatDesktop().OpenChatForm)
        ChatDesktop().OpenChatForm(userId);
}

void CancelUpload(const TChatLinkArguments &AArguments)
{
    if (!GlobalClient || AArguments.Code.isEmpty())
        return;
    GlobalClient->GroupManager()->CancelUploadShareFileByCode(AArguments.Code);
    GlobalClient->RoomManager()->CancelUploadShareFileByCode(AArguments.Code);
}

// A copy of ASource under a name the user chooses; the copy's path, empty when none was made.
// The save dialog asked before it offered an existing file, so the person's answer holds and
// that file is replaced; a name without an extension takes the proposed file's and is
// numbered until free, since the dialog never asked about it. A copy that fails is told.
static QString SaveCopy(QWidget *AParent, const QString &ASource)
{
    if (ASource.isEmpty() || !QFileInfo(ASource).isFile() || !ChatDesktop().ChooseSaveFile)
        return QString();
    const QString proposed = getExportShortFileName(QFileInfo(ASource).fileName());
    const QString chosen = ChatDesktop().ChooseSaveFile(AParent, proposed);
    if (chosen.isEmpty())
        return QString();
    const QString target = ChosenSaveTarget(chosen, QFileInfo(proposed).suffix());
    const TFileWrite written = CopyFileReplacing(ASource, target);
    if (written)
        return target;
    RyMessageBox(
        written.Explained(QCoreApplication::translate("TRyDcefChatBox", "文件保存失败！")), mbtOK,
        mbiWarning);
    return QString();
}

void SaveFileCopy(QWidget *AParent, const TChatLinkArguments &AArguments)
{
    const QString target =
        SaveCopy(AParent, ChatAttachmentFile(AArguments.MsgId, AArguments.Code));
    if (target.isEmpty())
        return;
    if (TDatabaseManager *db = Database()) {
        int id = 0;
        const QString kind = MessageKind(AArguments.MsgId, id);
        // The copy is made; unrecorded, the card still finds the file where it was received.
        const bool kept = kind == QLatin1String("group")
                              ? db->SaveLocalFilePathGroupMessage(AArguments.MsgId, target)
                          : kind == QLatin1String("room")
                              ? db->SaveLocalFilePathRoomMessage(AArguments.MsgId, target)
                              : db->SaveLocalFilePathMessage(AArguments.MsgId, target);
        if (!kept)
            kLog.LogText(QStringLiteral("the history keeps no copy for ") + AArguments.MsgId,
                         "SaveFileCopy");
    }
}

void OpenFileDir(const TChatLinkArguments &AArguments)
{
    const QString file = ChatAttachmentFile(AArguments.MsgId, AArguments.Code);
    if (!file.isEmpty())
        ShowOnDesktop(file);
}

void OpenFile(const TChatLinkArguments &AArguments)
{
    TChatAttachmentKind kind;
    if (!ChatAttachmentKind(AArguments.Code, kind))
        return;
    const QString file = ChatAttachmentFile(AArguments.MsgId, AArguments.Code);
    if (file.isEmpty())
        return;
    if (kind == TChatAttachmentKind::Audio) {
        // The clip plays from its wave form beside the received file.
        QString clip = file;
        clip.replace(QStringLiteral(".mp3"), QStringLiteral(".wav"), Qt::CaseInsensitive);
        clip = UserFolderFile(clip);
        if (!clip.isEmpty() && QFileInfo(clip).isFile() && ChatDesktop().PlayClip)
            ChatDesktop().PlayClip(clip);
        return;
    }
    Open(file);
}

void DownloadFile(const TChatLinkArguments &AArguments)
{
    TDatabaseManager *db = Database();
    if (!GlobalClient || !db || Inner(AArguments.Code, QStringLiteral("Msg_File")).isEmpty())
        return;
    int id = 0;
    const QString kind = MessageKind(AArguments.MsgId, id);
    if (kind == QLatin1String("group")) {
        GlobalClient->ChatManager()->AddSuperObjectDownloadItem(socGroupChat, id, AArguments.MsgId,
                                                                AArguments.Code);
    } else if (kind == QLatin1String("room")) {
        GlobalClient->ChatManager()->AddSuperObjectDownloadItem(socRoomChat, id, AArguments.MsgId,
                                                                AArguments.Code);
    } else {
        int from = 0, to = 0;
        db->FindMessageInfo(AArguments.MsgId, from, to);
        if (from != 0)
            GlobalClient->ChatManager()->AddSuperObjectDownloadItem(
                socChat, from, AArguments.MsgId, AArguments.Code);
    }
}

QString DownloadShareFile(const TChatLinkArguments &AArguments)
{
    const auto tr = [](const char *AText) {
        return QCoreApplication::translate("TTeamShareFiles", AText);
    };
    if (!GlobalClient || !GlobalClient->Logined())
        return tr("已退出登录");
    // "[Msg_ShareFile]kind|owner|share id|name[/Msg_ShareFile]"; the name becomes a file of
    // the user's shared-files folder only when it is a plain name.
    const QStringList fields = Inner(AArguments.Code, QStringLiteral("Msg_ShareFile")).split(u'|');
    bool ok = false;
    const qint32 owner = fields.value(1).toInt(&ok);
    const QString kind = fields.value(0);
    TTeamManager *teams = nullptr;
    if (kind == QLatin1String("1"))
        teams = GlobalClient->GroupManager();
    else if (kind == QLatin1String("2"))
        teams = GlobalClient->RoomManager();
    if (fields.size() < 4 || !ok || !teams)
        return tr("共享文件信息无效");
    const QString code = QStringLiteral("[Msg_ShareFile]") + fields.mid(0, 4).join(u'|')
                         + QStringLiteral("[/Msg_ShareFile]");
    if (!teams->ShareFiles()->DownloadShareFileToShareFolder(owner, fields.at(2),
                                                             FileNameFromCode(fields.at(3)), false,
                                                             code, false, AArguments.MsgId))
        return tr("文件名无效");
    return QString();
}

void DownloadReceiveFile(QWidget *, const TChatLinkArguments &AArguments)
{
    // "[Msg_ReceiveFile]transfer id|name[/Msg_ReceiveFile]".
    const QStringList fields =
        Inner(AArguments.Code, QStringLiteral("Msg_ReceiveFile")).split(u'|');
    TFileTransManager *files = GlobalClient ? GlobalClient->FileTransManager() : nullptr;
    const TCurrentUser *user = GlobalClient ? GlobalClient->CurrentUser() : nullptr;
    if (!files || !user || fields.size() < 2 || fields.at(0).isEmpty())
        return;
    const QString sid = fields.at(0), name = FileNameFromCode(fields.at(1));
    // The name is the peer's: only its last part names the file, so that it always lands
    // inside the received-files folder, without the sender's id.
    const QString target =
        TFileTransManager::ReceiveTarget(user->GetUserPath_ReceivedFiles(), name, true);
    if (target.isEmpty())
        return;
    bool known = false;
    bool retry = false;
    {
        auto lock = files->Guard();
        if (TFileTransSession *session = files->FindSessionBySID(sid, false)) {
            known = true;
            retry = session->RetryableReceive();
            if (session->FMsgId.isEmpty())
                session->FMsgId = AArguments.MsgId;
        }
    }
    // The card's 重试: the failed download goes on where the person chose to put it.
    if (retry) {
        files->RetrySession(sid);
        return;
    }
    // A file whose record is gone (the transfer history was cleared) is fetched only when
    // the user wants it back in the list; declined, the manager finds no transfer to accept.
    const QString question = QCoreApplication::translate(
        "TRyDcefChatBox", "该文件不在文件传输历史记录中，是否添加后下载？");
    if (!known && ConfirmYesNo(question, TPromptIcon::Warning)) {
        int from = 0, to = 0;
        if (TDatabaseManager *db = Database())
            db->FindMessageInfo(AArguments.MsgId, from, to);
        files->AddOfflineFileSession(sid, name, AArguments.MsgId, from, to);
    }
    files->AcceptInputBoxFile(sid, true, target,
                              QStringLiteral("[Msg_ReceiveFile]") + fields.mid(0, 2).join(u'|')
                                  + QStringLiteral("[/Msg_ReceiveFile]"));
}

namespace {

// The transfer's session, under the manager's lock, opens or shows its item through the
// conversations' desktop.
void WithTransferSession(const TChatLinkArguments &AArguments,
                         void (TFileTransSession::*AOperation)(const TFileTransSession::TDesktop &)
                             const)
{
    TFileTransManager *files = GlobalClient ? GlobalClient->FileTransManager() : nullptr;
    if (!files || AArguments.Id.isEmpty())
        return;
    // The conversations' desktop, which tells the person when it cannot open or show.
    const TFileTransSession::TDesktop desktop{OpenOnDesktop, ShowOnDesktop};
    auto lock = files->Guard();
    if (const TFileTransSession *session = files->FindSessionBySID(AArguments.Id, false))
        (session->*AOperation)(desktop);
}

} // namespace

void OpenTransferFile(const TChatLinkArguments &AArguments)
{
    WithTransferSession(AArguments, &TFileTransSession::OpenItem);
}

void OpenTransferFileDir(const TChatLinkArguments &AArguments)
{
    WithTransferSession(AArguments, &TFileTransSession::ShowItemInFolder);
}

void SaveTransferFileCopy(QWidget *AParent, const TChatLinkArguments &AArguments)
{
    SaveCopy(AParent, TransferSessionFile(AArguments.Id));
}

} // namespace ChatLinkActions

TChatLinkRoutine ChatLinkRoutine(TChatLinkAction AAction)
{
    using namespace ChatLinkActions;
    using A = TChatLinkAction;
    using TArguments = const TChatLinkArguments &;
    struct TEntry {
        TChatLinkAction Action;
        TChatLinkRoutine Routine;
    };
    static const TEntry Routines[] = {
        {A::LoadMessageAround, [](QWidget *, TArguments a) { LoadMessageAround(a); }},
        {A::LoadGroupMessageAround, [](QWidget *, TArguments a) { LoadGroupMessageAround(a); }},
        {A::LoadRoomMessageAround, [](QWidget *, TArguments a) { LoadRoomMessageAround(a); }},
        {A::OpenImage, [](QWidget *, TArguments a) { OpenImage(a); }},
        {A::CellClickImage, [](QWidget *, TArguments a) { CellClickImage(a); }},
        {A::CancelUpload, [](QWidget *, TArguments a) { CancelUpload(a); }},
        {A::OpenFileSave, SaveFileCopy},
        {A::OpenFileDir, [](QWidget *, TArguments a) { OpenFileDir(a); }},
        {A::DownloadFile, [](QWidget *, TArguments a) { DownloadFile(a); }},
        {A::DownloadReceiveFile, DownloadReceiveFile},
        {A::OpenFile, [](QWidget *, TArguments a) { OpenFile(a); }},
        {A::OpenTransFileFile, [](QWidget *, TArguments a) { OpenTransferFile(a); }},
        {A::OpenTransFileDir, [](QWidget *, TArguments a) { OpenTransferFileDir(a); }},
        {A::OpenTransFileSave, SaveTransferFileCopy},
    };
    for (const TEntry &entry : Routines) {
        if (entry.Action == AAction)
            return entry.Routine;
    }
    return nullptr;
}
