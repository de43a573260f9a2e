#include "dialogs/UserPictureFrm.h"

#include "dialogs/CameraImageFrm.h"

#include "UI/Button.h"
#include "UI/ComboBox.h"
#include "UI/ImageBox.h"
#include "UI/Label.h"
#include "UI/LayoutTable.h"
#include "UI/MessageBox.h"
#include "UI/Palette.h"
#include "UI/Panel.h"
#include "UI/PictureChoice.h"
#include "UI/RequestFailureBox.h"
#include "UI/Resource.h"
#include "UI/SkinHelper.h"
#include "UI/SkinManager.h"
#include "core/Common.h"
#include "core/SafePath.h"
#include "dialogwizard/DialogWizard.h"

#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QUuid>
#include <QWheelEvent>

namespace {

constexpr int ZoomStep = 10;

QString ZoomText(int AZoom)
{
    return QString::number(AZoom) + u'%';
}

} // namespace

TfrmUserPicture::TfrmUserPicture(const TUserPictureKind &AKind, QWidget *AParent)
    : TDialogForm(AParent), FKind(AKind)
{
    ResetBorderIcons(biSystemMenu | biMinimize);
    setWindowTitle(tr(FKind.Caption));
    if (ResourceManager)
        FUploadBitmap = ResourceManager->GetImageByName(QStringLiteral("Others\\upload.png"));
    CreateControls();
    SetClientSize(460, 382);
}

TfrmUserPicture::~TfrmUserPicture()
{
    RemoveOwnFiles();
}

void TfrmUserPicture::CreateControls()
{
    using namespace Layout;
    TRyPanel *&client = pnlClient;
    const TUIFont text{UIFontName, UIFontSize, 0, 0};
    NewLayout()->Build({
        Row(pnlTop).In(client).At(8, 4, W - 16, 32),
        Row(btnLocalFile).In(pnlTop).At(0, 3, 75, 26).Caption(tr("本地图片")),
        Row(btnCamera).In(pnlTop).At(81, 3, 75, 26).Caption(tr(FKind.CameraCaption)),
        Row(btnZoomIn).In(pnlTop).At(168, 3, 75, 26).Caption(tr("图片放大")),
        Row(btnZoomOut).In(pnlTop).At(249, 3, 75, 26).Caption(tr("图片缩小")),
        Row(lblZoomSize).In(pnlTop).At(334, 8).Font(text).Caption(tr("缩放比:")),
        Row(cbZoomSize).In(pnlTop).At(W - 62, 4, 62, 24).Accessible(tr("缩放比:")),
        Row(pnlFileClient).In(client).At(8, 40, 444, 296).Accessible(tr("图片编辑区")),
        Row(imgboxGIF)
            .In(pnlFileClient)
            .At((W - FKind.GifBox.width()) / 2, 32, FKind.GifBox.width(), FKind.GifBox.height())
            .Visible(false),
        Row(btnOK).In(client).At(W - 170, H - 36, 75, 26).Caption(tr("确定")),
        Row(btnCancel).In(client).At(W - 87, H - 36, 75, 26).Caption(tr("取消")),
    });
    imgboxGIF->SetWhiteBackground(false);
    pnlFileClient->setFocusPolicy(Qt::StrongFocus);
    pnlFileClient->setMouseTracking(true);
    pnlFileClient->installEventFilter(this);
    pnlFileClient->SetOnCustomPaint(
        [this](QObject *, QPainter &APainter, const QRect &) { PaintClient(APainter); });
    QStringList zooms;
    for (int zoom = MinZoom; zoom <= MaxZoom; zoom += 5)
        zooms << ZoomText(zoom);
    // The zoom is chosen from the list (or by the buttons and the wheel), never typed.
    cbZoomSize->SetEditMode(false);
    cbZoomSize->SetItems(zooms);
    cbZoomSize->SetText(ZoomText(FZoomSize));
    cbZoomSize->SetOnSelectedItem(
        [this](QObject *, int &AIndex) { cbZoomSizeSelected(cbZoomSize->Items().value(AIndex)); });
    EnableZoom(false);
    connect(btnLocalFile, &TRyBaseButton::clicked, this, [this] { btnLocalFileClick(); });
    connect(btnCamera, &TRyBaseButton::clicked, this, [this] { btnCameraClick(); });
    connect(btnZoomIn, &TRyBaseButton::clicked, this,
            [this] { ChangeZoom(FZoomSize + ZoomStep); });
    connect(btnZoomOut, &TRyBaseButton::clicked, this,
            [this] { ChangeZoom(FZoomSize - ZoomStep); });
    connect(btnOK, &TRyBaseButton::clicked, this, [this] { btnOKClick(); });
    connect(btnCancel, &TRyBaseButton::clicked, this, [this] { close(); });
}

void TfrmUserPicture::EnableZoom(bool AEnabled)
{
    for (QWidget *control :
         {static_cast<QWidget *>(btnZoomIn), static_cast<QWidget *>(btnZoomOut),
          static_cast<QWidget *>(lblZoomSize), static_cast<QWidget *>(cbZoomSize)})
        control->setEnabled(AEnabled);
}

void TfrmUserPicture::btnLocalFileClick()
{
    const QString name = QFileDialog::getOpenFileName(
        this, tr(FKind.Caption), QString(),
        tr("所有支持的图片文件 (*.bmp *.jpeg *.jpg *.png *.gif);;*.bmp (*.bmp);;*.jpeg;*.jpg "
           "(*.jpeg *.jpg);;*.png (*.png);;*.gif (*.gif)"));
    if (!name.isEmpty())
        ChoosePicture(name);
}

void TfrmUserPicture::btnCameraClick()
{
    QString snapshot;
    if (!GetCameraImage(snapshot))
        return;
    FOwnFiles << snapshot;
    ChoosePicture(snapshot);
}

void TfrmUserPicture::ChoosePicture(const QString &AFileName)
{
    const TLogScope log = DialogLog(FKind.Unit, FKind.ClassName);
    log.Guard("ChoosePicture", [&] {
        // A file that is not a picture is refused with its reason; the picture shown stays.
        const std::optional<TPictureFile> picture = TakeChosenPicture(AFileName);
        if (!picture)
            return;
        // An animation goes as it is; any other picture is cut out of the panel as a JPEG.
        if (picture->Format == "gif") {
            FFileIsGif = true;
            FNewFile = AFileName;
            pnlFileClient->unsetCursor();
            EnableZoom(false);
            FGifFileSize = std::max<qint64>(0, GetFileSizeByName(AFileName));
            imgboxGIF->show();
            imgboxGIF->LoadFromFile(AFileName);
        } else {
            FFileIsGif = false;
            FNewFile.clear();
            EnableZoom(true);
            imgboxGIF->hide();
            FBitmap = picture->First.convertToFormat(QImage::Format_ARGB32);
            const QSize panel = pnlFileClient->size();
            FZoomWidth = FBitmap.width() * FZoomSize / 100;
            FZoomHeight = FBitmap.height() * FZoomSize / 100;
            FBitmapX = (panel.width() - FZoomWidth) / 2;
            FBitmapY = (panel.height() - FZoomHeight) / 2;
            FFrameX = (panel.width() - FKind.Frame.width()) / 2;
            FFrameY = (panel.height() - FKind.Frame.height()) / 2;
        }
        FCustomDataChanged = true;
        pnlFileClient->setFocus();
        pnlFileClient->update();
    });
}

void TfrmUserPicture::ChangeZoom(int AZoom)
{
    if (FFileIsGif || FBitmap.isNull())
        return;
    AZoom = std::clamp(AZoom, MinZoom, MaxZoom);
    if (AZoom == FZoomSize)
        return;
    FZoomSize = AZoom;
    FChangingZoomSize = true;
    cbZoomSize->SetText(ZoomText(FZoomSize));
    const QSize panel = pnlFileClient->size();
    FZoomWidth = FBitmap.width() * FZoomSize / 100;
    FZoomHeight = FBitmap.height() * FZoomSize / 100;
    FBitmapX = (panel.width() - FZoomWidth) / 2;
    FBitmapY = (panel.height() - FZoomHeight) / 2;
    pnlFileClient->update();
    FChangingZoomSize = false;
}

void TfrmUserPicture::cbZoomSizeSelected(QString AText)
{
    if (FChangingZoomSize || FFileIsGif)
        return;
    bool ok = false;
    int zoom = AText.remove(u'%').trimmed().toInt(&ok);
    if (!ok)
        zoom = 100;
    ChangeZoom(zoom);
}

QString TfrmUserPicture::GifSizeText() const
{
    if (FGifFileSize < 1024)
        return tr("该GIF文件大小为%1B").arg(FGifFileSize);
    return tr("该GIF文件大小为%1KB").arg(double(FGifFileSize) / 1024, 0, 'f', 2);
}

void TfrmUserPicture::PaintClient(QPainter &APainter)
{
    const TPalette &palette = CurrentPalette();
    const QRect panel = pnlFileClient->rect();
    const QFont font = TSkinHelper::MakeFont(UIFontName, UIFontSize, 0);
    APainter.setFont(font);
    if (FFileIsGif) {
        const QRect box = imgboxGIF->geometry();
        APainter.setPen(palette.Text);
        APainter.drawText(QRect(0, box.bottom() + 11, panel.width(), 20), Qt::AlignHCenter,
                          GifSizeText());
        if (GifTooLarge()) {
            APainter.setPen(palette.Danger);
            APainter.drawText(QRect(0, box.bottom() + 31, panel.width(), 20), Qt::AlignHCenter,
                              tr("(GIF文件大小限制为%1KB)").arg(FKind.SizeLimit / 1024));
        }
        return;
    }
    if (FBitmap.isNull()) {
        if (!FUploadBitmap.isNull())
            APainter.drawImage(
                (panel.width() - FUploadBitmap.deviceIndependentSize().toSize().width()) / 2, 40,
                FUploadBitmap);
        APainter.setPen(palette.Disabled);
        APainter.drawText(QRect(0, 220, panel.width(), 24), Qt::AlignHCenter, tr(FKind.EmptyHint));
        return;
    }
    APainter.setRenderHint(QPainter::SmoothPixmapTransform);
    APainter.drawImage(PictureRect(), FBitmap);
    // Everything outside the frame is shaded: the region of the panel less the frame.
    const QRect frame(FFrameX, FFrameY, FKind.Frame.width(), FKind.Frame.height());
    const QRegion shade = QRegion(panel).subtracted(QRegion(frame));
    for (const QRect &part : shade)
        APainter.fillRect(part, WithAlpha(palette.Backdrop, 120));
    APainter.setPen(QPen(palette.Notice, 1));
    APainter.drawRect(frame.adjusted(0, 0, -1, -1));
    const int cx = FFrameX + FKind.Frame.width() / 2;
    const int cy = FFrameY + FKind.Frame.height() / 2;
    APainter.drawLine(cx - 8, cy, cx - 4, cy);
    APainter.drawLine(cx + 2, cy, cx + 6, cy);
    APainter.drawLine(cx, cy - 8, cx, cy - 4);
    APainter.drawLine(cx, cy + 2, cx, cy + 6);
}

bool TfrmUserPicture::eventFilter(QObject *AWatched, QEvent *AEvent)
{
    if (AWatched != pnlFileClient)
        return TDialogForm::eventFilter(AWatched, AEvent);
    switch (AEvent->type()) {
    case QEvent::MouseButtonPress:
        MousePress(static_cast<QMouseEvent *>(AEvent));
        return true;
    case QEvent::MouseMove:
        MouseMove(static_cast<QMouseEvent *>(AEvent));
        return true;
    case QEvent::MouseButtonRelease:
        if (!FFileIsGif)
            FDownOnBitmap = FDownOnFrame = false;
        return true;
    case QEvent::Wheel: {
        if (FFileIsGif)
            return false;
        const int delta = static_cast<QWheelEvent *>(AEvent)->angleDelta().y();
        if (delta > 0)
            ChangeZoom(FZoomSize + ZoomStep);
        else if (delta < 0)
            ChangeZoom(FZoomSize - ZoomStep);
        return true;
    }
    default:
        return TDialogForm::eventFilter(AWatched, AEvent);
    }
}

void TfrmUserPicture::MousePress(QMouseEvent *AEvent)
{
    if (AEvent->button() != Qt::LeftButton)
        return;
    pnlFileClient->setFocus();
    if (FFileIsGif)
        return;
    const QPoint p = AEvent->position().toPoint();
    const QRect frame(FFrameX, FFrameY, FKind.Frame.width(), FKind.Frame.height());
    FDownOnFrame = frame.contains(p);
    FDownOnBitmap = !FDownOnFrame;
    FDownPos = p;
}

void TfrmUserPicture::MouseMove(QMouseEvent *AEvent)
{
    if (FFileIsGif || FBitmap.isNull())
        return;
    const QPoint p = AEvent->position().toPoint();
    const QSize panel = pnlFileClient->size();
    const QRect frame(FFrameX, FFrameY, FKind.Frame.width(), FKind.Frame.height());
    if (FDownOnBitmap && (AEvent->buttons() & Qt::LeftButton)) {
        // The picture always covers the panel along an axis where it is larger.
        int x = FBitmapX, y = FBitmapY;
        if (FZoomWidth > panel.width())
            x = std::clamp(FBitmapX + p.x() - FDownPos.x(), panel.width() - FZoomWidth, 0);
        if (FZoomHeight > panel.height())
            y = std::clamp(FBitmapY + p.y() - FDownPos.y(), panel.height() - FZoomHeight, 0);
        if (x != FBitmapX || y != FBitmapY) {
            FBitmapX = x;
            FBitmapY = y;
            FDownPos = p;
            pnlFileClient->update();
        }
    } else if (FDownOnFrame && (AEvent->buttons() & Qt::LeftButton)) {
        const int x =
            std::clamp(FFrameX + p.x() - FDownPos.x(), 0, panel.width() - FKind.Frame.width() - 1);
        const int y = std::clamp(FFrameY + p.y() - FDownPos.y(), 0,
                                 panel.height() - FKind.Frame.height() - 1);
        if (x != FFrameX || y != FFrameY) {
            FFrameX = x;
            FFrameY = y;
            FDownPos = p;
            pnlFileClient->update();
        }
    } else {
        const bool movable =
            frame.contains(p) || FZoomWidth > panel.width() || FZoomHeight > panel.height();
        if (movable)
            pnlFileClient->setCursor(Qt::SizeAllCursor);
        else
            pnlFileClient->unsetCursor();
    }
}

QString TfrmUserPicture::CreateUserFile()
{
    if (FBitmap.isNull())
        return QString();
    const QString folder = PicturesInProgressFolder();
    if (folder.isEmpty()) {
        RyMessageBox(tr("图片未能保存！"), mbtOK, mbiWarning);
        return QString();
    }
    const QString name =
        folder + u'/' + QUuid::createUuid().toString(QUuid::WithBraces) + QStringLiteral(".jpg");
    // The picture as the panel shows it, then the part just inside the frame's outline.
    QImage panel(pnlFileClient->size(), QImage::Format_RGB32);
    panel.fill(CurrentPalette().Paper);
    {
        QPainter painter(&panel);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(PictureRect(), FBitmap);
    }
    QImage crop(FKind.Frame, QImage::Format_RGB32);
    crop.fill(CurrentPalette().Paper);
    {
        QPainter painter(&crop);
        painter.drawImage(QPoint(0, 0), panel,
                          QRect(QPoint(FFrameX + 1, FFrameY + 1), FKind.Frame));
    }
    // Written whole, or not at all: a picture cut short by a full disk would go up as the face.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!crop.save(&buffer, "JPEG", 100)
        || !CheckWritten(WritePrivateFile(name, bytes), tr("图片未能保存！")))
        return QString();
    FOwnFiles << name;
    return name;
}

void TfrmUserPicture::btnOKClick()
{
    const TLogScope log = DialogLog(FKind.Unit, FKind.ClassName);
    log.Guard("btnOKClick", [&] {
        if (FCustomDataChanged && !FFileIsGif) {
            FNewFile = CreateUserFile();
            // A crop that could not be written (a full disk) stays in the editor, as the
            // person left it, to be tried again once there is room.
            if (FNewFile.isEmpty())
                return;
        }
        if (!FNewFile.isEmpty() && QFileInfo(FNewFile).isFile()) {
            if (GetFileSizeByName(FNewFile) > FKind.SizeLimit) {
                // Too large to be sent: the user chooses another picture.
                RyMessageBox(tr("图片文件大小不能超过%1KB！").arg(FKind.SizeLimit / 1024), mbtOK,
                             mbiWarning);
                return;
            }
            // The upload reads the file before it returns and sends it on its own thread; the
            // window closes once the server has the picture, and stays for another try if not.
            btnOK->setEnabled(false);
            HoldWhileWaiting(this, FKind.Upload(FNewFile), tr("正在上传…"))
                .Then(this, [this](const TRequestResult &AResult) {
                    btnOK->setEnabled(true);
                    if (AResult.Done()) {
                        close();
                        return;
                    }
                    RyMessageBox(UserFileFailedText(FKind.Face, AResult), mbtOK, mbiWarning);
                });
            return;
        }
        close();
    });
}

void TfrmUserPicture::RemoveOwnFiles()
{
    for (const QString &file : std::as_const(FOwnFiles))
        QFile::remove(file);
    FOwnFiles.clear();
}

QString UserFileFailedText(bool AFace, const TRequestResult &AResult)
{
    const auto tr = [](const char *AText) { return TfrmUserPicture::tr(AText); };
    return (AFace ? TOutcomeWords{tr("头像未能更换："), tr("头像可能没有更换：")}
                  : TOutcomeWords{tr("照片未能更换："), tr("照片可能没有更换：")})
        .Text(AResult);
}
