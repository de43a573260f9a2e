#include "chatwindows/EmotionMngFrm.h"

#include "chatwindows/ConversationCommon.h"

#include "UI/Button.h"
#include "UI/InputBox.h"
#include "UI/Label.h"
#include "UI/LayoutTable.h"
#include "UI/MessageBox.h"
#include "UI/PackImages.h"
#include "UI/Palette.h"
#include "UI/PictureChoice.h"
#include "UI/Resource.h"
#include "UI/SkinHelper.h"
#include "UI/SkinManager.h"
#include "UI/ZoneView.h"
#include "core/ExceptionLogger.h"
#include "core/SafePath.h"
#include "core/SaveCopy.h"

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QPainter>

namespace {

const TLogScope kLog("EmotionMngFrm", "TfrmEmotionMng");

QColor Theme()
{
    return SkinManager && SkinManager->CurrentTheme()
               ? TSkinHelper::ToQColor(SkinManager->CurrentTheme()->Color())
               : CurrentPalette().Accent;
}

} // namespace

TfrmEmotionMng::TChoosePictures &TfrmEmotionMng::ChoosePictures()
{
    static TChoosePictures choose = [](QWidget *AParent) {
        return QFileDialog::getOpenFileNames(
            AParent, QString(), QString(),
            QCoreApplication::translate("TfrmEmotionMng", "所有支持的图片文件")
                + QStringLiteral(
                    " (*.jpg *.jpeg *.png *.bmp *.gif);;*.jpg *.jpeg;;*.png;;*.bmp;;*.gif"));
    };
    return choose;
}

TfrmEmotionMng::TfrmEmotionMng(QWidget *AParent) : TRyToolForm(AParent)
{
    using namespace Layout;
    ResetBorderIcons(biSystemMenu | biMinimize);
    setWindowTitle(tr("自定义表情管理"));
    ResizeClient(QSize(513, 380));
    const int x = BorderLeftWidth(), y = BorderTopHeight() + TitleHeight();
    auto *layout = new TLayoutTable(this);
    // The captions in the lists' text size, so each fits before the buttons beside it, in the
    // text colour of the surface they are drawn on, so that they follow a change of theme.
    const TUIFont caption{UIFontName, 12, 0, SurfaceTextColor};
    layout->Build({
        Row(lblGroups).At(x + 8, y + 6, 112, 20).Font(caption).Caption(tr("自定义表情分组:")),
        Row(zvGroups).At(x + 7, y + 32, 162, 305).Accessible(tr("自定义表情分组")),
        Row(btnAddGroup).At(x + 123, y + 6, 22, 22).Hint(tr("添加分组")),
        Row(btnRemoveGroup).At(x + 147, y + 6, 22, 22).Hint(tr("删除分组")),
        Row(lblImages).At(x + 175, y + 6, 210, 20).Font(caption).Caption(tr("自定义表情图片:")),
        Row(zvImages).At(x + 175, y + 32, 331, 305).Accessible(tr("自定义表情图片")),
        Row(lblSelAll).At(x + 392, y + 8).Caption(tr("全选")),
        Row(lblSelNone).At(x + 426, y + 8).Caption(tr("反选")),
        Row(btnAddImage).At(x + 460, y + 6, 22, 22).Hint(tr("添加图片")),
        Row(btnRemoveImage).At(x + 484, y + 6, 22, 22).Hint(tr("删除图片")),
        Row(btnOK).At(x + 360, y + 350, 70, 24).Caption(tr("确定")),
        Row(btnCancel).At(x + 436, y + 350, 70, 24).Caption(tr("取消")),
    });
    lblGroups->SetAutoSize(false);
    lblImages->SetAutoSize(false);
    lblSelAll->SetAutoOpen(false);
    lblSelNone->SetAutoOpen(false);
    FEmotionBitmap = PackImage("BaseChatForm\\InputToolBar\\Emotion.ico");
    btnAddGroup->SetIcon(PackImage("Others\\Add.ico"));
    btnAddGroup->SetDisabledIcon(PackImage("Others\\Add_Disabled.ico"));
    btnAddImage->SetIcon(PackImage("Others\\Add.ico"));
    btnAddImage->SetDisabledIcon(PackImage("Others\\Add_Disabled.ico"));
    btnRemoveGroup->SetIcon(PackImage("Others\\Remove.ico"));
    btnRemoveGroup->SetDisabledIcon(PackImage("Others\\Remove_Disabled.ico"));
    btnRemoveImage->SetIcon(PackImage("Others\\Remove.ico"));
    btnRemoveImage->SetDisabledIcon(PackImage("Others\\Remove_Disabled.ico"));
    btnAddImage->setEnabled(false);
    btnRemoveImage->setEnabled(false);
    btnRemoveGroup->setEnabled(false);
    zvImages->ActivePage()->SetMultiSelect(true);

    // The rows' texts in the theme's text colour as it is when they are drawn.
    const auto text = [] {
        return TUIFont{UIFontName, 12, 0, TSkinHelper::FromQColor(CurrentPalette().Text)};
    };
    for (TRyZoneView *view : {zvGroups, zvImages}) {
        view->Events().OnDrawClient = [this](QObject *, QPainter &APainter, const QRect &ARect) {
            DrawListBackground(APainter, ARect);
        };
    }
    zvGroups->Events().OnDrawZone = [this, text](QObject *, QPainter &APainter, TZone *AZone,
                                                 const QRect &ARect) {
        DrawSelection(APainter, AZone, ARect);
        const auto *group = static_cast<const TEmotionGroup *>(AZone->Data);
        if (!FEmotionBitmap.isNull())
            APainter.drawImage(QRect(ARect.left() + 6, ARect.top() + 4, 16, 16), FEmotionBitmap);
        TSkinHelper::DrawRectText(
            APainter, group ? group->FGroupName : QString(), text(),
            QRect(ARect.left() + 24, ARect.top() + 4, ARect.width() - 26, 20));
    };
    zvImages->Events().OnDrawZone = [this, text](QObject *, QPainter &APainter, TZone *AZone,
                                                 const QRect &ARect) {
        DrawSelection(APainter, AZone, ARect);
        const auto *image = static_cast<const TEmotionImage *>(AZone->Data);
        if (!image)
            return;
        if (!image->GPImage.isNull())
            APainter.drawImage(FitPicture(image->GPImage,
                                          QRect(ARect.left() + 5, ARect.top() + 3, 38, 38), false),
                               image->GPImage);
        const int w = ARect.width() - 54;
        TSkinHelper::DrawRectText(APainter, tr("文件名:") + image->LastFileName, text(),
                                  QRect(ARect.left() + 50, ARect.top() + 4, w, 18));
        TSkinHelper::DrawRectText(APainter, tr("类型:") + image->FileExt, text(),
                                  QRect(ARect.left() + 50, ARect.top() + 22, w, 18));
    };
    zvGroups->Events().OnClickZone = [this](QObject *, TZone *AZone, const QRect &, int) {
        AZone->SetSelected(true);
        LoadEmotionImages(static_cast<TEmotionGroup *>(AZone->Data));
    };
    zvImages->Events().OnClickZone = [this](QObject *, TZone *AZone, const QRect &, int) {
        AZone->SetSelected(!AZone->Selected());
        UpdateRemoveImage();
    };
    const auto guarded = [this](const char *AName, void (TfrmEmotionMng::*AOp)()) {
        return [this, AName, AOp] { kLog.Guard(AName, [&] { (this->*AOp)(); }); };
    };
    connect(btnAddGroup, &TRyBaseButton::clicked, this,
            guarded("btnAddGroupClick", &TfrmEmotionMng::btnAddGroupClick));
    connect(btnRemoveGroup, &TRyBaseButton::clicked, this,
            guarded("btnRemoveGroupClick", &TfrmEmotionMng::btnRemoveGroupClick));
    connect(btnAddImage, &TRyBaseButton::clicked, this,
            guarded("btnAddImageClick", &TfrmEmotionMng::btnAddImageClick));
    connect(btnRemoveImage, &TRyBaseButton::clicked, this,
            guarded("btnRemoveImageClick", &TfrmEmotionMng::btnRemoveImageClick));
    connect(btnOK, &TRyBaseButton::clicked, this,
            guarded("btnOKClick", &TfrmEmotionMng::btnOKClick));
    connect(btnCancel, &TRyBaseButton::clicked, this, [this] { SetModalResult(mrCancel); });
    connect(lblSelAll, &TRyClickControl::Clicked, this, [this] { SelectAllImages(true); });
    connect(lblSelNone, &TRyClickControl::Clicked, this, [this] { SelectAllImages(false); });
    LoadData();
    Conversation::Centre(this);
}

TfrmEmotionMng::~TfrmEmotionMng() = default;

void TfrmEmotionMng::keyPressEvent(QKeyEvent *AEvent)
{
    if (AEvent->key() == Qt::Key_Escape) {
        SetModalResult(mrCancel);
        return;
    }
    TRyToolForm::keyPressEvent(AEvent);
}

void TfrmEmotionMng::DrawListBackground(QPainter &APainter, const QRect &ARect)
{
    // Drawn over the rows: the frame only, in the grey a field at rest is framed in, which
    // stands out from the window on every look (the faded theme colour sinks into a dark one).
    APainter.setPen(PaletteFor(DarkWindowSurface()).EditBorder);
    APainter.drawRect(ARect.adjusted(0, 0, -1, -1));
}

void TfrmEmotionMng::DrawSelection(QPainter &APainter, TZone *AZone, const QRect &ARect)
{
    if (!AZone->Selected())
        return;
    APainter.save();
    APainter.setRenderHint(QPainter::Antialiasing);
    APainter.setPen(Qt::NoPen);
    APainter.setBrush(WithAlpha(Theme(), 100));
    APainter.drawRoundedRect(
        QRectF(ARect.left() + 1, ARect.top() + 1, ARect.width() - 1, ARect.height() - 1), 3, 3);
    APainter.restore();
}

void TfrmEmotionMng::LoadData()
{
    kLog.Guard("LoadData", [&] {
        CustomEmotions::Read(CustomEmotions::ListFile(), FEmotionGroupList);
        zvGroups->BeginUpdate();
        TZoneList *list = zvGroups->LockZoneList();
        list->Clear();
        for (const auto &group : FEmotionGroupList) {
            TZone *zone = list->Add();
            zone->SetHeight(26);
            zone->Data = group.get();
        }
        if (list->Count() > 0)
            list->Items(0)->SetSelected(true);
        zvGroups->UnLockZoneList();
        zvGroups->EndUpdate();
        btnRemoveGroup->setEnabled(!FEmotionGroupList.empty());
        LoadEmotionImages(FEmotionGroupList.empty() ? nullptr : FEmotionGroupList.front().get());
    });
}

TEmotionGroup *TfrmEmotionMng::SelectedGroup()
{
    TZone *zone = zvGroups->GetSelected();
    return zone ? static_cast<TEmotionGroup *>(zone->Data) : nullptr;
}

void TfrmEmotionMng::LoadEmotionImages(TEmotionGroup *AGroup)
{
    btnRemoveImage->setEnabled(false);
    btnAddImage->setEnabled(AGroup != nullptr);
    zvImages->BeginUpdate();
    TZoneList *list = zvImages->LockZoneList();
    list->Clear();
    for (int i = 0; AGroup && i < int(AGroup->FImageList.size()); ++i) {
        TZone *zone = list->Add();
        zone->SetHeight(44);
        zone->Data = AGroup->FImageList[size_t(i)].get();
    }
    zvImages->UnLockZoneList();
    zvImages->EndUpdate();
}

void TfrmEmotionMng::UpdateRemoveImage()
{
    QList<TZone *> selected;
    zvImages->GetSelectedList(selected);
    btnRemoveImage->setEnabled(!selected.isEmpty());
}

void TfrmEmotionMng::SelectAllImages(bool ASelected)
{
    TZoneList *list = zvImages->LockZoneList();
    for (int i = 0; i < list->Count(); ++i)
        list->Items(i)->SetSelected(ASelected);
    zvImages->UnLockZoneList();
    zvImages->update();
    UpdateRemoveImage();
}

void TfrmEmotionMng::btnAddGroupClick()
{
    QString name;
    if (!RyInputBox(tr("添加表情分组"), tr("请输入分组名称:"), QString(),
                    TTextField::EmotionGroupName, name))
        return;
    name = name.trimmed();
    if (name.isEmpty())
        return;
    bool same = name == QStringLiteral("系统表情");
    for (const auto &group : FEmotionGroupList)
        same = same || group->FGroupName.compare(name, Qt::CaseInsensitive) == 0;
    if (same) {
        RyMessageBox(tr("已经存在相同名称的分组！"), mbtOK, mbiWarning);
        return;
    }
    auto group = std::make_unique<TEmotionGroup>();
    group->FGroupName = name;
    TEmotionGroup *added = group.get();
    FEmotionGroupList.push_back(std::move(group));
    zvGroups->BeginUpdate();
    TZoneList *list = zvGroups->LockZoneList();
    TZone *zone = list->Add();
    zone->SetHeight(26);
    zone->Data = added;
    zone->SetSelected(true);
    zvGroups->UnLockZoneList();
    zvGroups->EndUpdate();
    btnRemoveGroup->setEnabled(true);
    LoadEmotionImages(added);
    FDataChanged = true;
}

void TfrmEmotionMng::btnRemoveGroupClick()
{
    TEmotionGroup *group = SelectedGroup();
    if (!group)
        return;
    zvGroups->BeginUpdate();
    TZoneList *list = zvGroups->LockZoneList();
    int index = -1;
    for (int i = 0; i < list->Count(); ++i)
        if (list->Items(i)->Data == group)
            index = i;
    if (index >= 0)
        list->Delete(index);
    TEmotionGroup *next = nullptr;
    if (list->Count() > 0) {
        TZone *zone = list->Items(std::min(index, list->Count() - 1));
        zone->SetSelected(true);
        next = static_cast<TEmotionGroup *>(zone->Data);
    }
    zvGroups->UnLockZoneList();
    zvGroups->EndUpdate();
    LoadEmotionImages(next);
    std::erase_if(FEmotionGroupList, [group](const auto &g) { return g.get() == group; });
    btnRemoveGroup->setEnabled(!FEmotionGroupList.empty());
    FDataChanged = true;
}

void TfrmEmotionMng::btnAddImageClick()
{
    TEmotionGroup *group = SelectedGroup();
    if (!group) {
        RyMessageBox(tr("请选添加一个分组！"), mbtOK, mbiWarning);
        return;
    }
    // Only pictures are taken; the other files are named in one message.
    const QStringList files = TakeChosenPictures(ChoosePictures()(this));
    if (files.isEmpty())
        return;
    // Names promised to pictures not yet copied, so two new pictures never share one.
    QStringList taken;
    for (const auto &g : FEmotionGroupList)
        for (const auto &image : g->FImageList)
            if (!image->LocalFilePath.isEmpty())
                taken << image->FileName;
    int duplicates = 0;
    bool added = false;
    for (const QString &file : files) {
        // The same picture is the same content, wherever it comes from and whatever its name.
        if (CustomEmotions::SameContentIn(file, *group)) {
            ++duplicates;
            continue;
        }
        // Not yet in the folder: named for its place there, drawn from the chosen file.
        auto image = std::make_unique<TEmotionImage>();
        image->FileName = CustomEmotions::TargetFor(file, taken);
        image->LastFileName = QFileInfo(image->FileName).fileName();
        image->FileExt = u'.' + QFileInfo(image->FileName).suffix();
        image->GPImage = CustomEmotions::BuildSmallGPImage(file);
        image->LocalFilePath = file;
        taken << image->FileName;
        TEmotionImage *kept = image.get();
        group->FImageList.push_back(std::move(image));
        zvImages->BeginUpdate();
        TZone *zone = zvImages->LockZoneList()->Add();
        zone->SetHeight(44);
        zone->Data = kept;
        zvImages->UnLockZoneList();
        zvImages->EndUpdate();
        added = true;
    }
    if (files.size() == 1) {
        FDataChanged = FDataChanged || added;
        return;
    }
    if (duplicates > 0)
        RyMessageBox(tr("已忽略 %1 个相同的表情图片！").arg(duplicates), mbtOK, mbiOK);
    FDataChanged = true;
}

void TfrmEmotionMng::btnRemoveImageClick()
{
    TEmotionGroup *group = SelectedGroup();
    if (!group)
        return;
    QList<TZone *> selected;
    zvImages->GetSelectedList(selected);
    QList<const void *> gone;
    for (TZone *zone : selected)
        gone << zone->Data;
    std::erase_if(group->FImageList,
                  [&](const auto &image) { return gone.contains(image.get()); });
    LoadEmotionImages(group);
    FDataChanged = true;
}

bool TfrmEmotionMng::SaveData()
{
    const QString folder = CustomEmotions::Folder();
    QStringList copied;
    bool ok = true;
    for (const auto &group : FEmotionGroupList) {
        for (const auto &image : group->FImageList) {
            if (image->LocalFilePath.isEmpty() || QFileInfo::exists(image->FileName))
                continue;
            if (!ForcePrivateDirectories(folder)
                || !CopyFileReplacing(image->LocalFilePath, image->FileName)) {
                ok = false;
                break;
            }
            copied << image->FileName;
        }
    }
    if (ok)
        ok = CustomEmotions::Write(CustomEmotions::ListFile(), FEmotionGroupList);
    if (!ok) {
        // No orphan copies of a save that did not happen.
        for (const QString &file : copied)
            QFile::remove(file);
        return false;
    }
    for (const auto &group : FEmotionGroupList)
        for (const auto &image : group->FImageList)
            image->LocalFilePath.clear();
    return true;
}

void TfrmEmotionMng::btnOKClick()
{
    if (!FDataChanged) {
        SetModalResult(mrCancel);
        return;
    }
    if (!SaveData()) {
        RyMessageBox(tr("保存自定义表情失败！"), mbtOK, mbiWarning);
        return;
    }
    SetModalResult(mrOK);
}
