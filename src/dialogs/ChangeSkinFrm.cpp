#include "dialogs/ChangeSkinFrm.h"

#include "UI/CustomControl.h"
#include "UI/ImageBox.h"
#include "UI/MessageBox.h"
#include "UI/PictureChoice.h"
#include "UI/Palette.h"
#include "UI/Panel.h"
#include "UI/Resource.h"
#include "UI/SkinHelper.h"
#include "UI/SkinManager.h"
#include "core/Config.h"
#include "core/GlobalClient.h"
#include "dialogwizard/DialogWizard.h"

#include <QColorDialog>
#include <QFileDialog>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

TfrmChangeSkin *frmChangeSkin = nullptr;

namespace {

const TLogScope kLog = DialogLog("ChangeSkinFrm", "TfrmChangeSkin");

constexpr int TileWidth = 120;
constexpr int TileHeight = 85;
constexpr int TileMargin = 5;

const char *const kCaptionProperty = "tileCaption";
const char *const kTagProperty = "tileTag";
const char *const kPictureProperty = "tilePicture";

// The theme file and the settings written; a failure of either is told once. The theme was
// written with its change: asked again, a file that holds it is left alone.
void SaveConfig()
{
    if (!SkinManager || !CheckSettingsWritten(SkinManager->SaveCurrentTheme()))
        return;
    if (GlobalClient)
        CheckSettingsWritten(GlobalClient->Config()->SaveData());
}

} // namespace

TfrmChangeSkin::TfrmChangeSkin(QWidget *AParent) : TDialogForm(AParent)
{
    setWindowTitle(tr("更改皮肤"));
    ResetBorderIcons(biSystemMenu | biMinimize);
    BuildThemePanels();
    SetClientSize(490, 352);
    frmChangeSkin = this;
}

TfrmChangeSkin::~TfrmChangeSkin()
{
    if (frmChangeSkin == this)
        frmChangeSkin = nullptr;
}

int TfrmChangeSkin::TileTag(const TRyImageBox *ATile)
{
    return ATile ? ATile->property(kTagProperty).toInt() : 0;
}

QString TfrmChangeSkin::TileCaption(const TRyImageBox *ATile)
{
    if (!ATile)
        return QString();
    // A tile of one's own tells what a click does while the mouse is over it.
    if (TileTag(ATile) < 0 && ATile->IsMouseEnter())
        return tr("点击更改");
    return ATile->property(kCaptionProperty).toString();
}

void TfrmChangeSkin::BuildThemePanels()
{
    kLog.Guard("BuildThemePanels", [&] {
        for (int number = 0; number < TileCount; ++number) {
            auto *tile = new TRyImageBox(pnlClient);
            const int row = number / 4, column = number % 4;
            tile->setGeometry(TileMargin + TileWidth * column, TileMargin + TileHeight * row,
                              TileWidth, TileHeight);
            tile->setCursor(Qt::PointingHandCursor);
            tile->setFocusPolicy(Qt::StrongFocus);
            tile->SetOnCustomPaint(
                [this, tile](QObject *, QPainter &APainter, const QRect &ARect) {
                    OnThemeImageBoxCustomPaint(tile, APainter, ARect);
                });
            tile->installEventFilter(this);
            FTiles.append(tile);
        }
        const auto &themes = SkinManager->ThemeList();
        for (int number = 0; number < ThemeTileCount; ++number) {
            TRyImageBox *tile = FTiles[number];
            if (number >= int(themes.size())) {
                tile->hide();
                continue;
            }
            const TThemeItem &theme = *themes[size_t(number)];
            tile->setProperty(kTagProperty, number);
            tile->setProperty(kCaptionProperty, theme.ThemeName());
            tile->setAccessibleName(theme.ThemeName());
            // A preview that does not load leaves its tile blank; the others still load.
            tile->LoadFromFile(theme.GetPreviewImageFileName());
        }
        const struct {
            int Number, Tag;
            const char *Caption, *Picture;
        } own[] = {
            {14, TagCustomBackground, QT_TR_NOOP("自定义图片"), "CustomBackground.png"},
            {15, TagCustomColor, QT_TR_NOOP("自定义颜色"), "CustomColor.png"},
        };
        for (const auto &entry : own) {
            TRyImageBox *tile = FTiles[entry.Number];
            tile->setProperty(kTagProperty, entry.Tag);
            tile->setProperty(kCaptionProperty, tr(entry.Caption));
            tile->setProperty(kPictureProperty, QString::fromLatin1(entry.Picture));
            tile->setAccessibleName(tr(entry.Caption));
        }
    });
}

bool TfrmChangeSkin::eventFilter(QObject *AWatched, QEvent *AEvent)
{
    auto *tile = qobject_cast<TRyImageBox *>(AWatched);
    if (!tile || !FTiles.contains(tile))
        return TDialogForm::eventFilter(AWatched, AEvent);
    // A tile answers a left click released over it, and Space or Enter while it has the focus.
    bool click = false;
    if (AEvent->type() == QEvent::MouseButtonRelease) {
        const auto *mouse = static_cast<QMouseEvent *>(AEvent);
        click = mouse->button() == Qt::LeftButton
                && tile->rect().contains(mouse->position().toPoint());
    } else if (AEvent->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(AEvent)->key();
        click = key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter;
    }
    if (click)
        kLog.Guard("OnThemeImageBoxClick", [&] { OnThemeImageBoxClick(tile); });
    return TDialogForm::eventFilter(AWatched, AEvent);
}

void TfrmChangeSkin::OnThemeImageBoxClick(TRyImageBox *ATile)
{
    const int tag = TileTag(ATile);
    if (tag == TagCustomBackground) {
        SelectCustomBackground();
        return;
    }
    if (tag == TagCustomColor) {
        SelectCustomColor();
        return;
    }
    const auto &themes = SkinManager->ThemeList();
    if (tag < 0 || tag >= int(themes.size()))
        return;
    const QString name = themes[size_t(tag)]->ThemeName();
    // The theme in use stays as it is: nothing is redrawn. One the theme file could not take
    // (a full disk) is written again, so that the next start comes back in it.
    const TThemeItem *current = SkinManager->CurrentTheme();
    if (current && current->ThemeName().compare(name, Qt::CaseInsensitive) == 0) {
        if (!SkinManager->CurrentThemeKept())
            SaveConfig();
        return;
    }
    SkinManager->ChangeSkinTheme(name);
    SaveConfig();
}

void TfrmChangeSkin::SelectCustomBackground()
{
    QFileDialog dialog(this);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilter(tr("所有支持的图片文件 (*.bmp *.jpeg *.jpg *.png)"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    const QString file = dialog.selectedFiles().constFirst();
    if (!TakeChosenPicture(file))
        return;
    if (!SkinManager->ChangeSkinBackground(file, false)) {
        RyMessageBox(tr("背景图片未能保存到皮肤文件夹！"), mbtOK, mbiWarning);
        return;
    }
    SaveConfig();
}

void TfrmChangeSkin::SelectCustomColor()
{
    const TThemeItem *current = SkinManager->CurrentTheme();
    QColorDialog dialog(current ? TSkinHelper::ToQColor(current->Color()) : QColor(), this);
    dialog.setOption(QColorDialog::DontUseNativeDialog);
    if (dialog.exec() != QDialog::Accepted)
        return;
    SkinManager->ChangeSkinColor(TSkinHelper::FromQColor(dialog.currentColor()));
    SaveConfig();
}

bool TfrmChangeSkin::IsCurrentTheme(const TRyImageBox *ATile)
{
    const int tag = TileTag(ATile);
    const auto &themes = SkinManager->ThemeList();
    const TThemeItem *current = SkinManager->CurrentTheme();
    return tag >= 0 && tag < int(themes.size()) && current
           && current->ThemeName().compare(themes[size_t(tag)]->ThemeName(), Qt::CaseInsensitive)
                  == 0;
}

void TfrmChangeSkin::OnThemeImageBoxCustomPaint(TRyImageBox *ATile, QPainter &APainter,
                                                const QRect &ARect)
{
    const int frame = ATile->FrameSize();
    const QRect inside = ARect.adjusted(frame, frame, -frame, -frame);
    const bool dark = DarkWindowSurface();
    // Where the tile's picture shows: a theme's preview as the box fits it, a tile of one's
    // own at its own size (drawn for the tile's inside, its middle left for the caption).
    QRect shown = ATile->HasPicture()
                      ? FitPicture(ATile->Picture().Frames.constFirst(), inside, ATile->Stretch())
                      : inside;
    // The tiles of one's own are drawn in the look of the surface they lie on, so they are
    // no light cards on a dark window; the picture is chosen as the theme changes.
    const QString picture = ATile->property(kPictureProperty).toString();
    if (!picture.isEmpty() && ResourceManager) {
        const QImage image = ResourceManager->GetImageByName(
            (dark ? QStringLiteral("ChangeSkinForm\\DeepColor\\")
                  : QStringLiteral("ChangeSkinForm\\"))
            + picture);
        shown = FitPicture(image, inside, false);
        APainter.drawImage(shown, image);
    }
    const QString caption = TileCaption(ATile);
    const QFont font = TSkinHelper::MakeFont(UIFontName, UIFontSize, 0);
    const QFontMetrics metrics(font);
    const int textWidth = metrics.horizontalAdvance(caption);
    const int textHeight = metrics.height();
    const int top = ARect.y() + (ARect.height() - textHeight) / 2;
    // Every tile names what it stands for on a band dark enough for the light caption to
    // read on any picture, light or dark; the band lies across the picture, never past it.
    const TPalette &palette = LightPalette();
    APainter.fillRect(QRect(shown.x(), top - 2, shown.width(), textHeight + 4), palette.Backdrop);
    APainter.setFont(font);
    APainter.setPen(palette.TextOnAccent);
    APainter.drawText(
        QRect(ARect.x() + (ARect.width() - textWidth) / 2, top, textWidth, textHeight),
        Qt::AlignCenter, caption);
    // The theme in use is framed in the accent colour.
    if (IsCurrentTheme(ATile)) {
        APainter.save();
        APainter.setPen(QPen(PaletteFor(dark).Accent, CurrentThemeFrame));
        APainter.setBrush(Qt::NoBrush);
        const int half = CurrentThemeFrame / 2;
        APainter.drawRect(shown.adjusted(half, half, -half, -half));
        APainter.restore();
    }
}

void OpenChangeSkinForm()
{
    kLog.Guard("OpenChangeSkinForm", [&] {
        std::lock_guard lock(FormListLock());
        if (!frmChangeSkin)
            new TfrmChangeSkin();
        ShowAndRaise(frmChangeSkin);
    });
}

void CloseChangeSkinForm()
{
    kLog.Guard("CloseChangeSkinForm", [&] {
        std::lock_guard lock(FormListLock());
        if (TfrmChangeSkin *form = frmChangeSkin) {
            frmChangeSkin = nullptr;
            form->hide();
            delete form;
        }
    });
}

void RegisterChangeSkinForm(TDialogWizard &AWizard)
{
    AWizard.Routines.OpenChangeSkinForm = OpenChangeSkinForm;
    AWizard.Routines.CloseChangeSkinForm = CloseChangeSkinForm;
}
