// The shared-files page of the group and room windows: the team's shared files with their
// download, save-as and delete links, and the user's current uploads and downloads with
// their progress. The transfers themselves are the team manager's; the page shows them.
#include "groupchat/TeamChatFrm.h"

#include "chatwindows/ChatInput.h"
#include "chatwindows/ConversationCommon.h"

#include "UI/Button.h"
#include "UI/DropDownButton.h"
#include "UI/MessageBox.h"
#include "UI/PageControl.h"
#include "UI/Palette.h"
#include "UI/Panel.h"
#include "UI/RichEdit.h"
#include "UI/SkinHelper.h"
#include "UI/SkinManager.h"
#include "UI/ZoneModel.h"
#include "UI/ZoneView.h"
#include "chatview/ChatBox.h"
#include "chatview/ChatLinkActions.h"
#include "core/Common.h"
#include "core/ContentText.h"
#include "core/CurrentUser.h"
#include "core/DisplayText.h"
#include "core/GlobalClient.h"
#include "core/LoginParams.h"
#include "core/ResourceProvider.h"
#include "core/SaveCopy.h"
#include "core/SizeText.h"
#include "directory/ShareFiles.h"
#include "messaging/Chat.h"
#include "messaging/Database.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QPainter>
#include <QStandardPaths>

#include <span>

namespace {

constexpr int RowHeight = 56;
constexpr int TopBarHeight = 30;

// The links of a row: caption, left and right edges measured back from the zone's right edge.
struct TRowLink {
    const char *Caption;
    int From;
    int To;
};
constexpr TRowLink ShareLinks[] = {{"下载", 110, 82}, {"另存为", 76, 38}, {"删除", 32, 4}};
constexpr TRowLink RunningLinks[] = {{"取消", 32, 4}};
// A failed transfer has nothing left to do but leave the list; a download this side could not
// write (a full disk) can be tried again first. Those two links' hit indexes start at 3.
constexpr TRowLink FailedLinks[] = {{"移除", 32, 4}};
constexpr TRowLink RetryLinks[] = {{"重试", 72, 42}, {"移除", 32, 4}};
constexpr int RetryIndex = 3;
// The finished rows' links; their hit indexes start at 1.
constexpr TRowLink UploadDoneLinks[] = {{"移除", 32, 4}};
constexpr TRowLink DownloadDoneLinks[] = {{"打开文件夹", 104, 38}, {"移除", 32, 4}};

bool IsDocumentExt(const QString &ASuffix)
{
    static const QStringList documents{
        QStringLiteral("txt"),  QStringLiteral("rtf"),  QStringLiteral("pdf"),
        QStringLiteral("doc"),  QStringLiteral("docx"), QStringLiteral("xls"),
        QStringLiteral("xlsx"), QStringLiteral("ppt"),  QStringLiteral("pptx")};
    return documents.contains(ASuffix.toLower());
}

bool IsImageExt(const QString &ASuffix)
{
    static const QStringList images{QStringLiteral("bmp"), QStringLiteral("jpg"),
                                    QStringLiteral("jpeg"), QStringLiteral("png"),
                                    QStringLiteral("gif")};
    return images.contains(ASuffix.toLower());
}

// Signed out, no transfer can start: the page says so in ASentence and starts nothing.
bool SignedInToTransfer(const QString &ASentence)
{
    if (GlobalClient && GlobalClient->Logined())
        return true;
    RyMessageBox(ASentence, mbtOK, mbiWarning);
    return false;
}

// Where an upload or a download row stands: its text and its links follow from it.
enum class TRowState { Running, Done, Failed, Gone };

TRowState RowState(int AList, const void *AData)
{
    const TShareTransferItem *item =
        AList == 1
            ? static_cast<const TShareTransferItem *>(static_cast<const TShareUploadItem *>(AData))
            : static_cast<const TShareDownloadItem *>(AData);
    if (item->TransmitCompleted)
        return TRowState::Done;
    if (item->TransmitError)
        return TRowState::Failed;
    // The server listed nothing for the share: another member deleted it.
    if (AList == 2 && static_cast<const TShareDownloadItem *>(AData)->HasDelete)
        return TRowState::Gone;
    return TRowState::Running;
}

// A failed download that may be tried again.
bool RetryableRow(int AList, const void *AData)
{
    return AList == 2 && static_cast<const TShareDownloadItem *>(AData)->TransmitError
           && static_cast<const TShareDownloadItem *>(AData)->Retryable;
}

// A file sent from a conversation is kept under its stored name, "-{GUID}" before its
// extension, and downloaded under it; the user meets it under the file's own name.
QString ShownName(const QString &AName, bool AIsDir)
{
    return AIsDir ? AName : TDatabaseManager::StripGuidTail(AName);
}

QString ShownName(const TShareFileItem &AItem)
{
    return ShownName(AItem.FileNameOrDir, AItem.IsDir);
}

} // namespace

void TfrmTeamChat::CreateShareFilesPage()
{
    TRyTabSheet *page = RightPages[rpShareFiles];
    pnlShareFilesTop = new TRyPanel(page);
    const auto button = [&](const char *ACaption, auto AHandler) {
        auto *b = new TRyButton(pnlShareFilesTop);
        b->SetCaption(tr(ACaption));
        b->setAccessibleName(tr(ACaption));
        connect(b, &TRyButton::clicked, this, AHandler);
        return b;
    };
    btnRefreshShareFileList = button("刷新列表", [this] { RefreshShareFileList(); });
    btnUploadShareFiles = button("上传文件", [this] { UploadShareFileFromDialog(); });
    // The folder upload stands on its own: no hidden menu entry governs this button.
    btnUploadShareDirectory = button("上传文件夹", [this] { UploadShareDirectory(); });
    btnOpenDownloadFilesPath = button("打开共享文件下载目录", [] {
        if (!GlobalClient)
            return;
        const QString folder = GlobalClient->CurrentUser()->GetUserPath_ShareFiles();
        QDir().mkpath(folder);
        OpenOnDesktop(folder);
    });
    pgctrlShareFiles = new TRyPageControl(page);
    pgctrlShareFiles->SetTabHeight(24);
    const char *captions[] = {"共享文件列表", "当前上传", "当前下载"};
    // What each list says while it is empty, so that an empty page is not a blank area.
    const char *empty[] = {"无共享文件", "无上传的文件", "无下载的文件"};
    for (int i = 0; i < 3; ++i) {
        auto *sheet = new TRyTabSheet(pgctrlShareFiles);
        sheet->SetCaption(tr(captions[i]));
        sheet->SetPageControl(pgctrlShareFiles);
        auto *view = new TRyZoneView(sheet);
        view->setAccessibleName(tr(captions[i]));
        ShareViews[i] = view;
        view->Events().OnDrawZone = [this, i](QObject *, QPainter &APainter, TZone *AZone,
                                              const QRect &ARect) {
            DrawShareRow(i, APainter, AZone, ARect);
        };
        view->Events().OnDrawClient = [view, note = tr(empty[i])](QObject *, QPainter &APainter,
                                                                  const QRect &ARect) {
            if (view->GetTotalZoneCount(false) == 0)
                DrawListNote(APainter, ARect, note);
        };
        view->Events().OnZoneHitTest = [this, i, view](QObject *, TZone *AZone, const QRect &ARect,
                                                       int AX, int AY, int &AIndex) {
            AIndex = ShareRowHit(i, AZone, ARect, AX, AY);
            view->setCursor(AIndex >= 0 ? Qt::PointingHandCursor : Qt::ArrowCursor);
        };
        view->Events().OnClickZone = [this, i](QObject *, TZone *AZone, const QRect &,
                                               int AIndex) {
            FLog.Guard("zvShareFileListClickZone", [&] { ShareRowClick(i, AZone, AIndex); });
        };
    }
    page->installEventFilter(this);
}

void TfrmTeamChat::PlaceShareFilesPage()
{
    const QRect page = RightPages[rpShareFiles]->contentsRect();
    // On a narrow screen the page gives way to the conversation: the buttons then take as
    // many rows as they need rather than run past the page's edge.
    int x = 2;
    int row = 0;
    for (TRyButton *b : {btnRefreshShareFileList, btnUploadShareFiles, btnUploadShareDirectory,
                         btnOpenDownloadFilesPath}) {
        // As wide as the caption in the font the button draws it with, not the desktop's.
        const int w = TSkinHelper::GetTextWidth(b->Caption(), b->Font()) + 16;
        if (x > 2 && x + w > page.width() - 2) {
            x = 2;
            ++row;
        }
        b->setGeometry(x, 3 + row * TopBarHeight, w, TopBarHeight - 6);
        x += w + 4;
    }
    const int barHeight = (row + 1) * TopBarHeight;
    pnlShareFilesTop->setGeometry(page.left(), page.top(), page.width(), barHeight);
    pgctrlShareFiles->setGeometry(page.left(), page.top() + barHeight, page.width(),
                                  page.height() - barHeight);
    // A page control lays its sheets out only once it is shown, and this page may be placed
    // while it is hidden behind another: the sheets take their size here, so that each list
    // fills its sheet from the start.
    const QRect sheets = pgctrlShareFiles->DisplayRect();
    for (TRyZoneView *view : ShareViews) {
        QWidget *sheet = view->parentWidget();
        sheet->setGeometry(sheets);
        view->setGeometry(sheet->contentsRect());
    }
}

// ---- the lists ----------------------------------------------------------------------------

void TfrmTeamChat::RefreshShareFileList()
{
    pgctrlShareFiles->SetActivePageIndex(0);
    if (TTeamManager *manager = FKind.Manager())
        manager->ShareFiles()->GetShareFiles(FTeamId);
}

void TfrmTeamChat::RebuildShareFileList()
{
    TTeamManager *manager = FKind.Manager();
    if (!manager)
        return;
    FShareFileRows.clear();
    for (const auto &item : manager->ShareFiles()->ShareFilesList()->Items()) {
        if (item->TeamId == FTeamId)
            FShareFileRows.push_back(item);
    }
    TRyZoneView *view = ShareViews[0];
    view->BeginUpdate();
    TZoneList *list = view->LockZoneList();
    list->Clear();
    for (const auto &item : FShareFileRows) {
        TZone *zone = list->Add();
        zone->SetHeight(RowHeight);
        zone->Data = item.get();
    }
    view->UnLockZoneList();
    view->EndUpdate();
}

QStringList TfrmTeamChat::ShareFileNames() const
{
    QStringList names;
    for (const auto &item : FShareFileRows)
        names << item->FileNameOrDir;
    return names;
}

void TfrmTeamChat::RemoveShareRow(int AList, const void *AData)
{
    TRyZoneView *view = ShareViews[AList];
    view->BeginUpdate();
    TZoneList *list = view->LockZoneList();
    for (int i = 0; i < list->Count(); ++i) {
        if (list->Items(i)->Data == AData) {
            list->Delete(i);
            break;
        }
    }
    view->UnLockZoneList();
    view->EndUpdate();
}

void TfrmTeamChat::OnShareFileRemoved(const TShareFileItem &AItem)
{
    if (AItem.TeamId != FTeamId)
        return;
    const auto found = std::find_if(FShareFileRows.begin(), FShareFileRows.end(), [&](auto &R) {
        return R->SID.compare(AItem.SID, Qt::CaseInsensitive) == 0;
    });
    if (found == FShareFileRows.end())
        return;
    RemoveShareRow(0, found->get());
    FShareFileRows.erase(found);
}

template <class Item>
void TfrmTeamChat::InsertTransferRow(int AList, std::vector<std::shared_ptr<Item>> &AKeep,
                                     Item &AItem)
{
    if (AItem.TeamId != FTeamId)
        return;
    AKeep.push_back(AItem.shared_from_this());
    TRyZoneView *view = ShareViews[AList];
    view->BeginUpdate();
    TZoneList *list = view->LockZoneList();
    TZone *zone = list->Insert(0);
    zone->SetHeight(RowHeight);
    zone->Data = &AItem;
    view->UnLockZoneList();
    view->EndUpdate();
}

void TfrmTeamChat::OnShareNewUploadItem(TShareUploadItem &AItem)
{
    InsertTransferRow(1, FUploadRows, AItem);
}

void TfrmTeamChat::OnShareNewDownloadItem(TShareDownloadItem &AItem)
{
    InsertTransferRow(2, FDownloadRows, AItem);
}

void TfrmTeamChat::LoadShareTransfers()
{
    TTeamManager *manager = FKind.Manager();
    if (!manager)
        return;
    // The manager's order is newest first; each insert goes on top, so walk it backwards.
    const auto uploads = manager->ShareFiles()->ShareFilesUploadList()->Items();
    for (auto it = uploads.rbegin(); it != uploads.rend(); ++it)
        OnShareNewUploadItem(**it);
    const auto downloads = manager->ShareFiles()->ShareFilesDownloadList()->Items();
    for (auto it = downloads.rbegin(); it != downloads.rend(); ++it)
        OnShareNewDownloadItem(**it);
}

// ---- drawing and links --------------------------------------------------------------------

int TfrmTeamChat::ShareRowHit(int AList, TZone *AZone, const QRect &ARect, int AX, int AY) const
{
    if (!AZone || !AZone->Data || AY < ARect.top() + 30 || AY >= ARect.top() + 46)
        return -1;
    const int right = ARect.left() + ARect.width();
    std::span<const TRowLink> links;
    int first = 0;
    if (AList == 0) {
        links = ShareLinks;
    } else {
        switch (RowState(AList, AZone->Data)) {
        case TRowState::Done:
            links = AList == 1 ? std::span<const TRowLink>(UploadDoneLinks)
                               : std::span<const TRowLink>(DownloadDoneLinks);
            first = 1;
            break;
        case TRowState::Failed:
        case TRowState::Gone:
            links = FailedLinks;
            if (RetryableRow(AList, AZone->Data)) {
                links = RetryLinks;
                first = RetryIndex;
            }
            break;
        case TRowState::Running:
            links = RunningLinks;
            break;
        }
    }
    for (size_t i = 0; i < links.size(); ++i) {
        if (AX >= right - links[i].From && AX < right - links[i].To)
            return first + int(i);
    }
    return -1;
}

void TfrmTeamChat::DrawShareRow(int AList, QPainter &APainter, TZone *AZone, const QRect &ARect)
{
    if (!AZone || !AZone->Data)
        return;
    const TPalette &palette = CurrentPalette();
    const int left = ARect.left(), top = ARect.top(), right = ARect.left() + ARect.width();
    const TShareTransferItem *transfer = nullptr;
    if (AList == 1) {
        const auto *upload = static_cast<const TShareUploadItem *>(AZone->Data);
        // A cancel on its way: the row is about to go and shows nothing.
        if (upload->CancelSending)
            return;
        transfer = upload;
    } else if (AList == 2) {
        transfer = static_cast<const TShareDownloadItem *>(AZone->Data);
    }
    if (AZone->Selected() || AZone->HitTestIndex >= 0 || AZone->ShadeCount() > 0)
        APainter.fillRect(ARect, WithAlpha(palette.Accent, 40));
    QFont font = APainter.font();
    font.setPixelSize(12);
    APainter.setFont(font);
    const auto text = [&](int AX, int AY, int ARight, const QColor &AColour,
                          const QString &AText) {
        APainter.setPen(AColour);
        const QRect box(AX, AY, std::max(0, ARight - AX), 22);
        APainter.drawText(box, Qt::AlignLeft | Qt::AlignVCenter,
                          APainter.fontMetrics().elidedText(AText, Qt::ElideRight, box.width()));
        return AX + APainter.fontMetrics().horizontalAdvance(AText);
    };
    const bool isDir =
        AList == 0 ? static_cast<const TShareFileItem *>(AZone->Data)->IsDir : transfer->IsDir;
    // A download is named as the file it became once it has a place here.
    const auto *download =
        AList == 2 ? static_cast<const TShareDownloadItem *>(AZone->Data) : nullptr;
    const QString name = AList == 0 ? ShownName(*static_cast<const TShareFileItem *>(AZone->Data))
                         : download && !isDir && !download->TargetPath.isEmpty()
                             ? QFileInfo(download->TargetPath).fileName()
                             : ShownName(QFileInfo(transfer->FileNameOrDir).fileName(), isDir);
    // The file's kind as its picture, in the space the texts leave on the left.
    const QImage icon = GetExtIconImage(name);
    if (!icon.isNull())
        APainter.drawImage(QRect(left + 8, top + (ARect.height() - 40) / 2, 40, 40), icon);
    static const char *const files[] = {"共享文件:", "上传文件:", "下载文件:"};
    static const char *const folders[] = {"共享文件夹:", "上传文件夹:", "下载文件夹:"};
    const int after = text(left + 56, top + 8, right - 4, palette.Accent,
                           tr(isDir ? folders[AList] : files[AList]));
    // The name and the uploader are a member's: shown in the order they were written.
    text(after + 2, top + 8, right - 4, palette.Text, DisplayText(name));

    const int clip = right - 120;
    std::span<const TRowLink> links;
    int first = 0;
    if (AList == 0) {
        const auto *item = static_cast<const TShareFileItem *>(AZone->Data);
        const QString who =
            DisplayText(item->Member_ActualName.isEmpty() ? item->Member_NickName
                                                          : item->Member_ActualName)
            + QStringLiteral("(%1)").arg(item->MemberId);
        // Uploader, time and size one after the other, so that a narrow page still shows
        // the size before the links.
        int x = text(left + 56, top + 30, clip, palette.Muted, who);
        x = text(std::max(x + 10, left + 160), top + 30, clip, palette.Muted,
                 DateTimeToQDateTime(item->CreateTime).toString(QStringLiteral("yy-MM-dd HH:mm")));
        text(x + 10, top + 30, clip, palette.Muted, FileSizeText(item->AllFileSize));
        links = ShareLinks;
    } else if (const TRowState state = RowState(AList, AZone->Data); state == TRowState::Done) {
        const char *done = AList == 1 ? (isDir ? "文件夹已上传成功" : "文件已上传成功")
                                      : (isDir ? "文件夹已下载成功" : "文件已下载成功");
        text(left + 56, top + 30, clip, palette.Muted, tr(done));
        links = AList == 1 ? std::span<const TRowLink>(UploadDoneLinks)
                           : std::span<const TRowLink>(DownloadDoneLinks);
        first = 1;
    } else if (state == TRowState::Failed) {
        text(left + 56, top + 30, clip, palette.Text,
             tr(AList == 1 ? "上传失败：" : "下载失败：") + DisplayText(transfer->ErrorText));
        links = FailedLinks;
        if (RetryableRow(AList, AZone->Data)) {
            links = RetryLinks;
            first = RetryIndex;
        }
    } else if (state == TRowState::Gone) {
        // The same words as the file's card in the conversation.
        text(left + 56, top + 30, clip, palette.Text, tr("服务端已删除..."));
        links = FailedLinks;
    } else {
        int x = text(left + 56, top + 30, clip, palette.Muted,
                     tr(AList == 1 ? "正在上传文件" : "正在下载文件"));
        if (isDir)
            x = text(x, top + 30, clip, palette.Muted,
                     tr("(第%1/%2个文件)")
                         .arg(transfer->CurFileIndex + 1)
                         .arg(int(transfer->AllFileCount)));
        text(x + 4, top + 30, clip, palette.Online,
             TransferProgressText(transfer->Percentage, transfer->Rate));
        links = RunningLinks;
    }
    for (size_t i = 0; i < links.size(); ++i) {
        QFont link = font;
        link.setUnderline(AZone->HitTestIndex == first + int(i));
        APainter.setFont(link);
        text(right - links[i].From, top + 30, right, palette.Accent, tr(links[i].Caption));
        APainter.setFont(font);
    }
}

void TfrmTeamChat::ShareRowClick(int AList, TZone *AZone, int AIndex)
{
    if (!AZone || !AZone->Data || AIndex < 0)
        return;
    TTeamManager *manager = FKind.Manager();
    if (!manager)
        return;
    TTeamShareFiles *files = manager->ShareFiles();
    if (AList == 0) {
        auto *item = static_cast<TShareFileItem *>(AZone->Data);
        if (AIndex == 0)
            DownloadShare(*item, QString());
        else if (AIndex == 1)
            SaveShareAs(*item);
        else if (AIndex == 2)
            DeleteShare(*item);
        return;
    }
    if (AList == 1) {
        auto *item = static_cast<TShareUploadItem *>(AZone->Data);
        const QString sid = item->SID;
        RemoveShareRow(1, item);
        files->CancelUploadShareFile(FTeamId, sid);
        return;
    }
    auto *item = static_cast<TShareDownloadItem *>(AZone->Data);
    if (AIndex == 1) {
        ShowOnDesktop(item->TargetShownPath());
        return;
    }
    if (AIndex == RetryIndex && RetryableRow(2, item)) {
        // A new download of the share to the same place takes the failed one's row.
        if (!SignedInToTransfer(tr("未登录，文件无法下载！")))
            return;
        const std::shared_ptr<TShareDownloadItem> failed = item->shared_from_this();
        RemoveShareRow(2, failed.get());
        files->CancelDownloadShareFile(FTeamId, failed->Id);
        files->DownloadShareFile(FTeamId, failed->SID, failed->FileNameOrDir, failed->IsDir,
                                 failed->TargetPath, failed->SuperObjectCode,
                                 failed->IsHintInChatBox, failed->MsgId);
        return;
    }
    // The row's own download, by its number: another download of the same share goes on.
    const qint64 id = item->Id;
    RemoveShareRow(2, item);
    files->CancelDownloadShareFile(FTeamId, id);
}

void TfrmTeamChat::DownloadShare(const TShareFileItem &AItem, const QString &ATarget)
{
    if (!SignedInToTransfer(tr("未登录，文件无法下载！")))
        return;
    TTeamShareFiles *files = FKind.Manager()->ShareFiles();
    if (ATarget.isEmpty()) {
        // Into the ShareFiles folder under the listed name; a name that would leave it is
        // refused by the manager.
        TDatabaseManager *db = GlobalClient->DatabaseManager();
        const QString code = AItem.IsDir    ? QString()
                             : FKind.IsRoom ? db->GetRoomSuperObjectCodeBySid(FTeamId, AItem.SID)
                                            : db->GetGroupSuperObjectCodeBySid(FTeamId, AItem.SID);
        if (!files->DownloadShareFileToShareFolder(FTeamId, AItem.SID, AItem.FileNameOrDir,
                                                   AItem.IsDir, code, false, QString()))
            return;
    } else if (!files->SaveShareFileAs(FTeamId, AItem.SID, AItem.FileNameOrDir, AItem.IsDir,
                                       ATarget)) {
        // Nothing was queued: the page stays, and says why.
        RyMessageBox(tr("未登录，文件无法下载！"), mbtOK, mbiWarning);
        return;
    }
    pgctrlShareFiles->SetActivePageIndex(2);
}

TfrmTeamChat::TChooseSaveTarget &TfrmTeamChat::ChooseSaveTarget()
{
    static TChooseSaveTarget choose = [](QWidget *AParent, const QString &AName, bool AFolder) {
        const QString start = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        return AFolder ? QFileDialog::getExistingDirectory(AParent, tr("请选择存放目录:"), start)
                       : QFileDialog::getSaveFileName(
                           AParent, QString(), QDir(start).filePath(AName), QStringLiteral("*.*"));
    };
    return choose;
}

void TfrmTeamChat::SaveShareAs(const TShareFileItem &AItem)
{
    const QString target = ChooseSaveTarget()(this, ShownName(AItem), AItem.IsDir);
    if (!target.isEmpty())
        DownloadShare(AItem, target);
}

void TfrmTeamChat::DeleteShare(const TShareFileItem &AItem)
{
    if (FMe_IsManager != 1 && AItem.MemberId != GlobalClient->CurrentUser()->UserId()) {
        RyMessageBox(tr("只有管理员与上传者可以删除！"), mbtOK, mbiWarning);
        return;
    }
    const QString question =
        (AItem.IsDir ? tr("是否删除共享文件夹\"%1\"？") : tr("是否删除共享文件\"%1\"？"))
            .arg(DisplayText(ShownName(AItem)));
    if (RyMessageBox(question, mbtYesNo, mbiWarning) == mrYes)
        FKind.Manager()
            ->ShareFiles()
            ->RemoveShareFile(FTeamId, AItem.SID)
            .TellOnFailure(ShownName(AItem));
}

// ---- uploads ------------------------------------------------------------------------------

void TfrmTeamChat::UploadShareFileFromDialog()
{
    FLog.Guard("acUploadFileExecute", [&] {
        if (!SignedInToTransfer(tr("未登录，文件无法上传！")))
            return;
        const QStringList chosen =
            TChatInput::ChooseFiles()(this, tr("所有文件") + QStringLiteral("|*.*"), 1);
        if (chosen.isEmpty())
            return;
        const QString file = chosen.first();
        if (TChatInput::FileSize(file) <= 0) {
            RyMessageBox(tr("不支持此文件或此文件大小为0B！"), mbtOK, mbiWarning);
            return;
        }
        const QString suffix = QFileInfo(file).suffix();
        const bool document = IsDocumentExt(suffix);
        if (!document && !IsImageExt(suffix)) {
            sendInputBoxOtherFile(file);
            return;
        }
        QString code = GlobalClient->ChatManager()->GetSuperObjectCode(file);
        if (code.isEmpty())
            return;
        code.replace(QStringLiteral("Msg_Image"), QStringLiteral("Msg_File"), Qt::CaseInsensitive);
        ShareFromConversation(file, code, document);
    });
}

void TfrmTeamChat::UploadShareDirectory()
{
    if (!SignedInToTransfer(tr("未登录，文件无法上传！")))
        return;
    const QString folder = ChooseSaveTarget()(this, QString(), true);
    if (folder.isEmpty())
        return;
    pgctrlShareFiles->SetActivePageIndex(1);
    FKind.Manager()->ShareFiles()->UploadShareFile(FTeamId, folder, QString(), QString(),
                                                   QString(), QString());
}

void TfrmTeamChat::ShareFromConversation(const QString &AFile, const QString &ACode,
                                         bool ANumberedCopy)
{
    TTeamManager *manager = FKind.Manager();
    if (!manager)
        return;
    TChatManager *chat = GlobalClient->ChatManager();
    const QString msgId = chat->GetNewMsgId();
    const QString superObjects = ElementLine(ACode, AFile) + QStringLiteral("\r\n");
    const QString font = FInput->FontString();
    const TCurrentUser *me = GlobalClient->CurrentUser();
    (ChatBox->*FKind.AddSend)(Conversation::LocalFacePath(me->FaceFile(), me->Sex()),
                              me->GetShowTrueName(false), 0, QString(),
                              Conversation::TimeText(Now()), msgId.toLatin1(), ACode, font, false,
                              superObjects, false, 0);
    // The user keeps a copy: a document or other file up to 100 MiB under a free name, a
    // picture under its code name whatever its size.
    const QString folder = me->GetUserPath_ShareFiles();
    QDir().mkpath(folder);
    const QString name = chat->GetFileNameFromSuperObjectCode(ACode);
    QString copy;
    if (!ANumberedCopy) {
        copy = QDir(folder).filePath(name);
    } else if (double(TChatInput::FileSize(AFile)) / TChatInput::MiB
               <= TChatInput::MaxLocalCopyMiB) {
        copy = TTeamManager::GetLocalFileName(QDir(folder).filePath(name));
    }
    // Its name is taken at once (the next share picks another), its bytes are copied while
    // the upload runs.
    if (!copy.isEmpty() && !QFile(copy).open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        FLog.LogText(QStringLiteral("the shared file could not be copied to ") + copy,
                     "ShareFromConversation");
        copy.clear();
    }
    // The file goes up as a shared file of the team; the chat manager sends its message once
    // the upload has finished, so the others never see a file that is not there.
    const bool queued = manager->UploadShareFile(FTeamId, AFile, ACode, font, ACode, msgId, copy);
    if (!queued && !copy.isEmpty()) {
        if (const TFileWrite copied = CopyFileReplacing(AFile, copy); !copied) {
            FLog.LogText(copied.LogText(), "ShareFromConversation");
            QFile::remove(copy);
            copy.clear();
        }
    }
    TDatabaseManager *db = GlobalClient->DatabaseManager();
    const bool kept = (db->*FKind.Team.AddMessage)(
        msgId, FTeamId, mlNormal, ACode, font, me->UserId(), QString(), QString(),
        GlobalClient->ServerInfo()->GetCurrentServerTime(), 0,
        ANumberedCopy && !copy.isEmpty() ? QFileInfo(copy).fileName() : QString());
    if (!kept)
        Conversation::TellFileRecordNotKept(ChatBox);
    if (!queued) {
        // Refused before it started (signed out, or the file is held by another program):
        // the bubble and the history say the upload failed.
        if (kept && !db->SetSendState(FKind.Team.ChatCategory, msgId, ssUploadFailed))
            FLog.LogText(QStringLiteral("the failed share %1 keeps its state").arg(msgId),
                         "ShareFromConversation");
        ChatBox->FailSuperObjectStatus(ACode, GlobalClient->Logined() ? tr("文件被其它程序占用")
                                                                      : tr("已退出登录"));
    }
}
