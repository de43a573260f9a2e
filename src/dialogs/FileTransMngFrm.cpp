#include "dialogs/FileTransMngFrm.h"

#include "dialogs/KeepFileTransFrm.h"

#include "UI/Button.h"
#include "UI/Edit.h"
#include "UI/LayoutTable.h"
#include "UI/PageControl.h"
#include "UI/Palette.h"
#include "UI/Panel.h"
#include "UI/SkinHelper.h"
#include "UI/SkinManager.h"
#include "UI/TextField.h"
#include "UI/ZoneView.h"
#include "chatview/ChatLinkActions.h"
#include "core/Config.h"
#include "core/GlobalClient.h"
#include "dialogs/DialogToolForm.h"
#include "peer/FileTrans.h"
#include "peer/FileTransNotices.h"
#include "dialogwizard/DialogWizard.h"

#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QPainter>

TfrmFileTransMng *frmFileTransMng = nullptr;

namespace {

const TLogScope kLog = DialogLog("FileTransMngFrm", "TfrmFileTransMng");

TFileTransManager *Transfers()
{
    return GlobalClient ? GlobalClient->FileTransManager() : nullptr;
}

QString SavePath()
{
    return GlobalClient ? GlobalClient->Config()->FileTransOptions()->SavePath() : QString();
}

FileTransRows::TListKind KindOf(const TRyZoneView *AView, const TRyZoneView *ARecv)
{
    return AView == ARecv ? FileTransRows::lkReceive : FileTransRows::lkSend;
}

} // namespace

TfrmFileTransMng::TChoosers &TfrmFileTransMng::Choosers()
{
    static TChoosers choosers{
        [](QWidget *AParent, const QString &AProposed) {
            return QFileDialog::getSaveFileName(AParent, QString(), AProposed,
                                                QStringLiteral("*.*"));
        },
        [](QWidget *AParent, const QString &AStart) {
            return QFileDialog::getExistingDirectory(
                AParent, QCoreApplication::translate("TfrmFileTransMng", "请选择存放目录:"),
                AStart);
        }};
    return choosers;
}

TfrmFileTransMng::TfrmFileTransMng(QWidget *AParent) : TDialogForm(AParent)
{
    ResetBorderIcons(biSystemMenu | biMinimize);
    setWindowTitle(tr("文件传输管理器"));
    CreateControls();
    SetClientSize(561, 431);
    FImages = FileTransRows::TRowImages::FromSkin();
    frmFileTransMng = this;
    InstallBindingEvents();
    LoadData();
}

TfrmFileTransMng::~TfrmFileTransMng()
{
    FBindingEvents.clear();
    if (frmFileTransMng == this)
        frmFileTransMng = nullptr;
}

void TfrmFileTransMng::CreateControls()
{
    using namespace Layout;
    pgctrlClient = new TRyPageControl(pnlClient);
    tsRecvFiles = new TRyTabSheet(pgctrlClient);
    tsRecvFiles->SetPageControl(pgctrlClient);
    tsRecvFiles->SetCaption(tr("文件接收"));
    tsSendFiles = new TRyTabSheet(pgctrlClient);
    tsSendFiles->SetPageControl(pgctrlClient);
    tsSendFiles->SetCaption(tr("文件发送"));
    pgctrlClient->SetActivePage(tsRecvFiles);
    NewLayout()->Build({
        Row(pgctrlClient)
            .In(pnlClient)
            .At(8, 8, W - 16, H - 56)
            .Anchored(akLeft | akTop | akRight | akBottom),
        Row(zvRecvFiles).In(tsRecvFiles).At(0, 0, W, H).Accessible(tr("文件接收")),
        Row(zvSendFiles).In(tsSendFiles).At(0, 0, W, H).Accessible(tr("文件发送")),
        Row(edtLookup).In(pnlClient).At(W - 178, 10, 168, 24).Accessible(tr("快速查找")),
        Row(btnBrowsePath).In(pnlClient).At(8, H - 38, 120, 26).Caption(tr("打开文件接收目录")),
        Row(btnClear).In(pnlClient).At(136, H - 38, 100, 26).Caption(tr("移除已完成的")),
        Row(btnClose).In(pnlClient).At(W - 83, H - 38, 75, 26).Caption(tr("关闭")),
    });
    edtLookup->SetInputHint(tr("快速查找"));
    LimitToField(edtLookup, TTextField::LookupText);
    SetUpList(zvRecvFiles, FileTransRows::lkReceive, tr("无接收的文件"));
    SetUpList(zvSendFiles, FileTransRows::lkSend, tr("无发送的文件"));
    connect(edtLookup, &QLineEdit::textChanged, this, [this](const QString &AText) {
        kLog.Guard("edtLookupChange", [&] { FilterFiles(AText); });
    });
    connect(btnBrowsePath, &TRyBaseButton::clicked, this,
            [this] { kLog.Guard("btnBrowsePathClick", [&] { btnBrowsePathClick(); }); });
    connect(btnClear, &TRyBaseButton::clicked, this, [] {
        kLog.Guard("btnClearClick", [&] {
            if (TFileTransManager *transfers = Transfers())
                transfers->ClearCompletedSessions(true);
        });
    });
    connect(btnClose, &TRyBaseButton::clicked, this, [this] { close(); });
}

void TfrmFileTransMng::SetUpList(TRyZoneView *AView, FileTransRows::TListKind AKind,
                                 const QString &AEmpty)
{
    TZoneEvents &events = AView->Events();
    events.OnDrawClient = [this, AView, AEmpty](QObject *, QPainter &APainter,
                                                const QRect &ARect) {
        // Over the rows: the list's frame, and the note of an empty list.
        DrawListFrame(APainter, ARect);
        const int count = AView == zvRecvFiles ? FRecvFileCount : FSendFileCount;
        if (count == 0)
            DrawListNote(APainter, ARect, AEmpty);
    };
    events.OnDrawZone = [this, AKind](QObject *, QPainter &APainter, TZone *AZone,
                                      const QRect &ARect) {
        if (const TFileTransSession *session = SessionOf(AZone))
            FileTransRows::Draw(APainter, AKind, *session, ARect,
                                AZone->MouseOver() ? AZone->HitTestIndex : -1, FImages);
    };
    events.OnZoneHitTest = [AView, AKind](QObject *, TZone *AZone, const QRect &ARect, int AX,
                                          int AY, int &AHitTestIndex) {
        const TFileTransSession *session = SessionOf(AZone);
        AHitTestIndex =
            session ? FileTransRows::HitTest(AKind, *session, ARect, QPoint(AX, AY)) : -1;
        AView->setCursor(AHitTestIndex >= 0 ? Qt::PointingHandCursor : Qt::ArrowCursor);
    };
    events.OnClickZone = [this, AView](QObject *, TZone *AZone, const QRect &, int AIndex) {
        kLog.Guard(AView == zvRecvFiles ? "zvRecvFilesClickZone" : "zvSendFilesClickZone",
                   [&] { ClickLink(AView, AZone, AIndex); });
    };
}

void TfrmFileTransMng::InstallBindingEvents()
{
    FBindingEvents.push_back(
        Notices::OnNewFileTransSession.Subscribe([this](TFileTransSession *S) {
            kLog.Guard("OnClient_NewFileTransSessionExecute", [&] { OnNewSession(S); });
        }));
    FBindingEvents.push_back(
        Notices::OnRemoveFileTransSession.Subscribe([this](TFileTransSession *S) {
            kLog.Guard("OnClient_RemoveFileTransSessionExecute", [&] { OnRemoveSession(S); });
        }));
    const auto repaint = [this](TFileTransSession *S) {
        if (S)
            ListOf(S)->update();
    };
    FBindingEvents.push_back(Notices::OnRefreshFileTransSession.Subscribe(repaint));
    FBindingEvents.push_back(Notices::OnCompleteFileTransSession.Subscribe(repaint));
    FBindingEvents.push_back(Notices::OnFailFileTransSession.Subscribe(repaint));
}

TFileTransSession *TfrmFileTransMng::SessionOf(const TZone *AZone)
{
    return AZone ? static_cast<TFileTransSession *>(AZone->Data) : nullptr;
}

TRyZoneView *TfrmFileTransMng::ListOf(const TFileTransSession *ASession) const
{
    return ASession->FSenderIsMe ? zvSendFiles : zvRecvFiles;
}

void TfrmFileTransMng::LoadData()
{
    TFileTransManager *transfers = Transfers();
    bool sendUnfinished = false, recvUnfinished = false;
    kLog.Guard("LoadData", [&] {
        for (TRyZoneView *view : {zvRecvFiles, zvSendFiles}) {
            view->BeginUpdate();
            view->LockZoneList()->Clear();
        }
        if (transfers) {
            auto lock = transfers->Guard();
            for (const auto &session : transfers->Sessions()) {
                TZone *zone = ListOf(session.get())->LockZoneList()->Add();
                ListOf(session.get())->UnLockZoneList();
                zone->SetHeight(FileTransRows::RowHeight);
                zone->Data = session.get();
                const bool unfinished = !session->Finished();
                (session->FSenderIsMe ? sendUnfinished : recvUnfinished) |= unfinished;
            }
        }
        for (TRyZoneView *view : {zvRecvFiles, zvSendFiles}) {
            view->UnLockZoneList();
            view->EndUpdate();
        }
    });
    UpdateCounts();
    pgctrlClient->SetActivePage(sendUnfinished && !recvUnfinished ? tsSendFiles : tsRecvFiles);
}

void TfrmFileTransMng::UpdateCounts()
{
    FRecvFileCount = zvRecvFiles->GetTotalZoneCount(false);
    FSendFileCount = zvSendFiles->GetTotalZoneCount(false);
    zvRecvFiles->update();
    zvSendFiles->update();
}

void TfrmFileTransMng::OnNewSession(TFileTransSession *ASession)
{
    if (!ASession)
        return;
    TRyZoneView *view = ListOf(ASession);
    view->BeginUpdate();
    // A new row shows whatever the search text: the user should see what just arrived.
    TZone *zone = view->LockZoneList()->Insert(0);
    zone->SetHeight(FileTransRows::RowHeight);
    zone->Data = ASession;
    view->UnLockZoneList();
    view->EndUpdate();
    UpdateCounts();
    pgctrlClient->SetActivePage(view == zvSendFiles ? tsSendFiles : tsRecvFiles);
}

void TfrmFileTransMng::OnRemoveSession(TFileTransSession *ASession)
{
    for (TRyZoneView *view : {zvRecvFiles, zvSendFiles}) {
        view->BeginUpdate();
        TZoneList *list = view->LockZoneList();
        for (int i = 0; i < list->Count(); ++i) {
            if (list->Items(i)->Data == ASession) {
                list->Delete(i);
                break;
            }
        }
        view->UnLockZoneList();
        view->EndUpdate();
    }
    UpdateCounts();
}

void TfrmFileTransMng::FilterFiles(const QString &AText)
{
    const QString text = AText.trimmed();
    for (TRyZoneView *view : {zvRecvFiles, zvSendFiles}) {
        view->BeginUpdate();
        TZoneList *list = view->LockZoneList();
        for (int i = 0; i < list->Count(); ++i) {
            TZone *zone = list->Items(i);
            const TFileTransSession *s = SessionOf(zone);
            bool shown = text.isEmpty();
            if (!shown && s) {
                const bool in = !s->FSenderIsMe;
                const QStringList fields = {
                    QString::number(in ? s->FSender_UserId : s->FReceiver_UserId),
                    in ? s->FSender_NickName : s->FReceiver_NickName,
                    in ? s->FSender_ActualName : s->FReceiver_ActualName, s->FFileShowName};
                for (const QString &field : fields)
                    shown = shown || field.contains(text, Qt::CaseSensitive);
            }
            zone->SetVisible(shown);
        }
        view->UnLockZoneList();
        view->EndUpdate();
    }
}

void TfrmFileTransMng::ClickLink(TRyZoneView *AView, TZone *AZone, int AHitTestIndex)
{
    TFileTransSession *session = SessionOf(AZone);
    TFileTransManager *transfers = Transfers();
    if (!session || !transfers)
        return;
    AZone->SetSelected(true);
    const std::vector<FileTransRows::TLink> links =
        FileTransRows::Links(KindOf(AView, zvRecvFiles), *session);
    const FileTransRows::TLink *link = FileTransRows::LinkOf(links, AHitTestIndex);
    if (!link)
        return;
    const QString sid = session->FSID;
    switch (link->Action) {
    case FileTransRows::laAccept:
        AcceptTo(session, false);
        break;
    case FileTransRows::laSaveAs:
        transfers->PrepareAcceptFile(sid);
        AcceptTo(session, true);
        break;
    case FileTransRows::laRefuse:
        transfers->AcceptFile(sid, false, QString());
        break;
    case FileTransRows::laCancel:
        transfers->CancelFile(sid);
        break;
    case FileTransRows::laSendOffline:
        transfers->SendFileByOffline(sid);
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
    }
}

void TfrmFileTransMng::AcceptTo(TFileTransSession *ASession, bool AChoose)
{
    TFileTransManager *transfers = Transfers();
    const QString sid = ASession->FSID;
    // The session may go while a dialog shows: what is needed of it is copied first.
    const bool isDir = ASession->FIsDir;
    const QString folder = SavePath();
    QString target;
    if (isDir) {
        target = AChoose ? Choosers().Folder(this, GlobalClient->GetDocumentsPath()) : folder;
    } else if (AChoose) {
        const QString proposed = TFileTransManager::ReceiveTarget(folder, ASession->FFileNameOrDir,
                                                                  ASession->FIsOfflineFiles);
        target = Choosers().SaveFile(this, proposed);
    } else {
        target = TFileTransManager::ReceiveTarget(folder, ASession->FFileNameOrDir,
                                                  ASession->FIsOfflineFiles);
    }
    // A cancelled dialog leaves the offer waiting; the session may have gone meanwhile.
    if (target.isEmpty() || !transfers->FindSessionBySID(sid, true))
        return;
    // The save dialog asked before it offered a file that is there: the answer holds.
    if (AChoose && !isDir)
        transfers->AcceptFileAs(sid, target);
    else
        transfers->AcceptFile(sid, true, target);
}

void TfrmFileTransMng::btnBrowsePathClick()
{
    const QString folder = SavePath();
    if (!folder.isEmpty() && QFileInfo(folder).isDir())
        OpenOnDesktop(folder);
}

void TfrmFileTransMng::closeEvent(QCloseEvent *AEvent)
{
    kLog.Guard("FormClose", [&] {
        TFileTransManager *transfers = Transfers();
        if (transfers && GlobalClient->Config()->GeneralOptions()->KeepFileTransHint()
            && transfers->HasUnfinishedSession(0) && DialogWizard)
            DialogWizard->OpenKeepFileTransForm();
    });
    TDialogForm::closeEvent(AEvent);
}

void OpenFileTransMngForm()
{
    kLog.Guard("OpenFileTransMngForm", [&] {
        std::lock_guard lock(FormListLock());
        if (!frmFileTransMng)
            new TfrmFileTransMng();
        ShowAndRaise(frmFileTransMng);
    });
}

void CloseFileTransMngForm()
{
    kLog.Guard("CloseFileTransMngForm", [&] {
        std::lock_guard lock(FormListLock());
        if (TfrmFileTransMng *form = frmFileTransMng) {
            frmFileTransMng = nullptr;
            form->hide();
            delete form;
        }
    });
}

void RegisterFileTransMngForm(TDialogWizard &AWizard)
{
    AWizard.Routines.OpenFileTransMngForm = OpenFileTransMngForm;
    AWizard.Routines.CloseFileTransMngForm = CloseFileTransMngForm;
}
