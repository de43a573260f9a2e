#include "dialogs/FileTransToasts.h"

#include "UI/Button.h"
#include "UI/LayoutTable.h"
#include "UI/RichEdit.h"
#include "UI/SkinManager.h"
#include "chatview/ChatLinkActions.h"
#include "core/Common.h"
#include "core/DisplayText.h"
#include "core/GlobalClient.h"
#include "core/OtherUser.h"
#include "core/SafePath.h"
#include "directory/ShareFiles.h"
#include "listviews/FileTransRows.h"
#include "peer/FileTrans.h"
#include "dialogwizard/DialogWizard.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>

namespace {

const TLogScope kCompletedLog = DialogLog("FileTransCompletedFrm", "TfrmFileTransCompleted");
const TLogScope kCancelLog =
    DialogLog("FileTransCancelOrRefuseFrm", "TfrmFileTransCancelOrRefuse");

QList<TfrmFileTransCompleted *> &CompletedForms()
{
    static QList<TfrmFileTransCompleted *> forms;
    return forms;
}

QList<TfrmFileTransCancelOrRefuse *> &CancelForms()
{
    static QList<TfrmFileTransCancelOrRefuse *> forms;
    return forms;
}

constexpr int ClientWidth = 261;
constexpr int ClientHeight = 152;
constexpr int TextHeight = 116;

// Toasts opened one after another lie exactly on top of each other at the lower right.
void ShowToast(QWidget *AToast)
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    const QRect area = screen->availableGeometry();
    AToast->setGeometry(screen->geometry().width() - 282, area.top() + area.height() - 185, 267,
                        180);
    AToast->show();
    AToast->repaint();
    AToast->raise();
    AToast->activateWindow();
}

// A received program is never opened from a toast: it is only shown in its folder, under the
// name it was stored with.
QString StoredName(const QString &APath)
{
    const QString renamed = APath + RenamedProgramSuffix;
    return !QFileInfo::exists(APath) && QFileInfo::exists(renamed) ? renamed : APath;
}

// Whether the stored file is a program: by its own name, the renaming suffix set aside.
bool StoredProgram(const QString &AStored)
{
    return AStored.endsWith(RenamedProgramSuffix) || IsExecutableFile(AStored);
}

// The other side's name as the session knows it, or as the user list knows it when the
// session came without one (an offline file announced before its sender was known).
QString PeerShownName(const TFileTransSession &ASession)
{
    const QString name = FileTransRows::PeerName(ASession);
    if (!name.isEmpty() || !GlobalClient)
        return name;
    TOtherUser *peer = GlobalClient->FindOtherUser(QString::number(ASession.PeerUserId()));
    return peer ? peer->GetShowTrueName(false) : QString();
}

template <typename Form> void CloseAll(QList<Form *> &AForms, const TLogScope &ALog)
{
    std::lock_guard lock(FormListLock());
    const QList<Form *> forms = AForms;
    AForms.clear();
    for (Form *form : forms)
        ALog.Guard("CloseAll", [&] { delete form; });
}

} // namespace

// ---- the shared frame ---------------------------------------------------------------------

TFileTransToast::TFileTransToast(QWidget *AParent) : TRyHintForm(AParent)
{
    using namespace Layout;
    ResetBorderIcons(biSystemMenu);
    setWindowTitle(tr("文件传输"));
    setWindowFlag(Qt::Tool);
    setAttribute(Qt::WA_DeleteOnClose);
    ResizeClient(QSize(ClientWidth, ClientHeight));
    const int x = BorderLeftWidth();
    const int y = BorderTopHeight() + TitleHeight();
    auto *layout = new TLayoutTable(this);
    layout->Build({
        Row(edtText)
            .At(x, y, W - x - BorderRightWidth(), TextHeight)
            .Anchored(akLeft | akTop | akRight),
        Row(btnLeft)
            .At(W - BorderRightWidth() - 168, H - BorderBottomHeight() - 30, 80, 24)
            .Anchored(akRight | akBottom),
        Row(btnRight)
            .At(W - BorderRightWidth() - 84, H - BorderBottomHeight() - 30, 80, 24)
            .Anchored(akRight | akBottom),
    });
    edtText->setReadOnly(true);
    edtText->setFrameShape(QFrame::NoFrame);
    edtText->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    edtText->setAccessibleName(tr("文件传输"));
}

void TFileTransToast::SetText(const QString &AText)
{
    edtText->setPlainText(AText);
}

QString TFileTransToast::Text() const
{
    return edtText->toPlainText();
}

void TFileTransToast::HideButtons()
{
    btnLeft->hide();
    btnRight->hide();
    edtText->setGeometry(edtText->x(), edtText->y(), edtText->width(),
                         height() - edtText->y() - BorderBottomHeight());
}

// ---- completed ----------------------------------------------------------------------------

TfrmFileTransCompleted::TfrmFileTransCompleted(QWidget *AParent) : TFileTransToast(AParent)
{
    setWindowFlag(Qt::WindowStaysOnTopHint);
    btnLeft->SetCaption(tr("打开文件"));
    btnRight->SetCaption(tr("打开文件夹"));
    connect(btnLeft, &TRyBaseButton::clicked, this, [this] {
        kCompletedLog.Guard("btnOpenFileClick", [&] { OpenOnDesktop(FOpenFile); });
        close();
    });
    connect(btnRight, &TRyBaseButton::clicked, this, [this] {
        kCompletedLog.Guard("btnOpenDirClick", [&] { ShowOnDesktop(FOpenDir); });
        close();
    });
    CompletedForms().append(this);
}

TfrmFileTransCompleted::~TfrmFileTransCompleted()
{
    CompletedForms().removeAll(this);
}

void TfrmFileTransCompleted::LoadReceived(const QString &AName, const QString &APath, bool AIsDir)
{
    SetText(tr("文件接收已成功。") + DisplayText(AName));
    if (AIsDir) {
        FOpenFile = APath;
        FOpenDir = APath;
    } else if (StoredProgram(StoredName(APath))) {
        btnLeft->hide();
        FOpenDir = StoredName(APath);
    } else {
        FOpenFile = APath;
        FOpenDir = APath;
    }
}

QString TfrmFileTransCompleted::FailureKey(const TFileTransSession &ASession)
{
    if (!ASession.FSessionError)
        return QString();
    return (ASession.FSenderIsMe ? QStringLiteral("send\n") : QStringLiteral("receive\n"))
           + ASession.FErrorText;
}

void TfrmFileTransCompleted::AddFailure(const TFileTransSession &ASession)
{
    FFailedNames << DisplayText(ASession.FFileShowName);
    SetText((ASession.FSenderIsMe ? tr("文件发送失败。") : tr("文件接收失败。"))
            + FFailedNames.join(tr("、")) + QLatin1Char('\n') + tr("原因：")
            + DisplayText(ASession.FErrorText));
}

void TfrmFileTransCompleted::LoadData(const TFileTransSession &ASession)
{
    if (ASession.FSessionError) {
        FFailureKey = FailureKey(ASession);
        FFailedNames.clear();
        AddFailure(ASession);
        HideButtons();
        return;
    }
    if (ASession.FSenderIsMe) {
        SetText(tr("文件发送已成功。") + DisplayText(ASession.FFileShowName));
        HideButtons();
        return;
    }
    const QString path = ASession.FIsDir
                             ? ResolveReceivedPath(ASession.FTargetPath, ASession.FFileNameOrDir)
                             : ASession.FTargetPath;
    LoadReceived(ASession.FFileShowName, path, ASession.FIsDir);
}

void TfrmFileTransCompleted::LoadData(const TShareUploadItem &AItem)
{
    // The file or folder by its own name, not the path it was shared from.
    SetText(tr("文件发送已成功。") + DisplayText(ExtractLastPathName(AItem.FileNameOrDir)));
    HideButtons();
}

void TfrmFileTransCompleted::LoadData(const TShareDownloadItem &AItem)
{
    // A file by the name it was stored under (numbered, without the sharer's id).
    LoadReceived(AItem.IsDir ? AItem.FileNameOrDir : ExtractLastPathName(AItem.TargetPath),
                 AItem.TargetPath, AItem.IsDir);
}

// ---- cancelled or refused -----------------------------------------------------------------

TfrmFileTransCancelOrRefuse::TfrmFileTransCancelOrRefuse(bool AIsRefuse, QWidget *AParent)
    : TFileTransToast(AParent), FIsRefuse(AIsRefuse)
{
    btnLeft->SetCaption(tr("重传"));
    btnRight->SetCaption(tr("关闭"));
    connect(btnLeft, &TRyBaseButton::clicked, this, [this] {
        kCancelLog.Guard("btnResendFileClick", [&] { btnResendFileClick(); });
        close();
    });
    connect(btnRight, &TRyBaseButton::clicked, this, [this] { close(); });
    CancelForms().append(this);
}

TfrmFileTransCancelOrRefuse::~TfrmFileTransCancelOrRefuse()
{
    CancelForms().removeAll(this);
}

void TfrmFileTransCancelOrRefuse::LoadData(const TFileTransSession &ASession)
{
    // Copies: the session is freed right after the notice that opened the toast.
    FReceiver_UserId = ASession.FReceiver_UserId;
    FFileNameOrDir = ASession.FFileNameOrDir;
    FFileShowName = ASession.FFileShowName;
    // The toast names the other side and what that side stopped: the receiver of a file the
    // user sent refused or cancelled receiving it, the sender of one the user was offered
    // cancelled sending it.
    SetText(FileTransRows::PeerStopSentence(ASession, FIsRefuse)
                .arg(DisplayText(PeerShownName(ASession)), DisplayText(FFileShowName)));
    btnLeft->setVisible(ASession.FSenderIsMe);
}

void TfrmFileTransCancelOrRefuse::btnResendFileClick()
{
    TFileTransManager *transfers = GlobalClient ? GlobalClient->FileTransManager() : nullptr;
    QString sid;
    if (transfers && !transfers->SendFile(FReceiver_UserId, FFileNameOrDir, sid, QString()))
        FileTransRows::TellNotOffered(FFileNameOrDir);
}

// ---- the units' routines ------------------------------------------------------------------

namespace {

template <typename Item> void OpenCompleted(Item *AItem)
{
    if (!AItem)
        return;
    kCompletedLog.Guard("OpenFileTransCompletedForm", [&] {
        std::lock_guard lock(FormListLock());
        auto *form = new TfrmFileTransCompleted();
        // A failed load still shows what was set before it.
        kCompletedLog.Guard("LoadData", [&] { form->LoadData(*AItem); });
        ShowToast(form);
    });
}

} // namespace

void OpenFileTransCompletedForm(TFileTransSession *ASession)
{
    // Transfers that fail for one cause are told in one toast, not one each: a further one
    // joins the toast of its cause while that shows.
    const QString key = ASession ? TfrmFileTransCompleted::FailureKey(*ASession) : QString();
    if (!key.isEmpty()) {
        std::lock_guard lock(FormListLock());
        for (TfrmFileTransCompleted *form : std::as_const(CompletedForms())) {
            if (form->isVisible() && form->FailureKey() == key) {
                kCompletedLog.Guard("AddFailure", [&] { form->AddFailure(*ASession); });
                return;
            }
        }
    }
    OpenCompleted(ASession);
}

void OpenGroupUploadShareFilesCompletedForm(TShareUploadItem *AItem)
{
    OpenCompleted(AItem);
}

void OpenRoomUploadShareFilesCompletedForm(TShareUploadItem *AItem)
{
    OpenCompleted(AItem);
}

void OpenGroupDownloadShareFilesCompletedForm(TShareDownloadItem *AItem)
{
    OpenCompleted(AItem);
}

void OpenRoomDownloadShareFilesCompletedForm(TShareDownloadItem *AItem)
{
    OpenCompleted(AItem);
}

void CloseAllFileTransCompletedForms()
{
    CloseAll(CompletedForms(), kCompletedLog);
}

void OpenFileTransCancelOrRefuseForm(TFileTransSession *ASession, bool AIsRefuse)
{
    if (!ASession)
        return;
    kCancelLog.Guard("OpenFileTransCancelOrRefuseForm", [&] {
        std::lock_guard lock(FormListLock());
        auto *form = new TfrmFileTransCancelOrRefuse(AIsRefuse);
        kCancelLog.Guard("LoadData", [&] { form->LoadData(*ASession); });
        ShowToast(form);
    });
}

void CloseAllFileTransCancelOrRefuseForms()
{
    CloseAll(CancelForms(), kCancelLog);
}

const QList<TfrmFileTransCompleted *> &FileTransCompletedForms()
{
    return CompletedForms();
}

const QList<TfrmFileTransCancelOrRefuse *> &FileTransCancelOrRefuseForms()
{
    return CancelForms();
}

void RegisterFileTransToasts(TDialogWizard &AWizard)
{
    AWizard.Routines.OpenFileTransCompletedForm = OpenFileTransCompletedForm;
    AWizard.Routines.OpenGroupUploadShareFilesCompletedForm =
        OpenGroupUploadShareFilesCompletedForm;
    AWizard.Routines.OpenRoomUploadShareFilesCompletedForm = OpenRoomUploadShareFilesCompletedForm;
    AWizard.Routines.OpenGroupDownloadShareFilesCompletedForm =
        OpenGroupDownloadShareFilesCompletedForm;
    AWizard.Routines.OpenRoomDownloadShareFilesCompletedForm =
        OpenRoomDownloadShareFilesCompletedForm;
    AWizard.Routines.CloseAllFileTransCompletedForms = CloseAllFileTransCompletedForms;
    AWizard.Routines.OpenFileTransCancelOrRefuseForm = OpenFileTransCancelOrRefuseForm;
    AWizard.Routines.CloseAllFileTransCancelOrRefuseForms = CloseAllFileTransCancelOrRefuseForms;
}
