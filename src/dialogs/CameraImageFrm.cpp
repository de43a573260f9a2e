#include "dialogs/CameraImageFrm.h"

#include "UI/Button.h"
#include "UI/LayoutTable.h"
#include "UI/MessageBox.h"
#include "UI/Palette.h"
#include "UI/Panel.h"
#include "UI/SkinHelper.h"
#include "UI/SkinManager.h"
#include "core/Config.h"
#include "core/DeviceChoice.h"
#include "core/GlobalClient.h"
#include "core/SafePath.h"
#include "platform/Device.h"

#include <QBuffer>
#include <QCloseEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QTemporaryFile>

namespace {

const TLogScope kLog = DialogLog("CameraImageFrm", "TfrmCameraImage");

int CameraDeviceId()
{
    return PickDevice(TDeviceKind::Camera).Index;
}

} // namespace

TfrmCameraImage::TfrmCameraImage(QWidget *AParent) : TDialogForm(AParent)
{
    using namespace Layout;
    // It lives on its caller's stack for one modal showing.
    setAttribute(Qt::WA_DeleteOnClose, false);
    ResetBorderIcons(biSystemMenu | biMinimize);
    setWindowFlag(Qt::WindowStaysOnTopHint);
    setWindowTitle(tr("自拍照片"));
    TRyPanel *&client = pnlClient;
    NewLayout()->Build({
        Row(pnlImage).In(client).At(8, 8, 320, 240).Accessible(tr("摄像头画面")),
        Row(btnCapture).In(client).At(8, 252, 75, 26).Caption(tr("拍照")),
        Row(btnClose).In(client).At(253, 252, 75, 26).Caption(tr("关闭")),
    });
    pnlImage->SetOnCustomPaint([this](QObject *, QPainter &APainter, const QRect &ARect) {
        APainter.fillRect(ARect, CurrentPalette().Text);
        if (!FPicture.isNull()) {
            APainter.setRenderHint(QPainter::SmoothPixmapTransform);
            APainter.drawImage(ARect, FPicture);
        } else if (FCameraBusy) {
            APainter.setFont(TSkinHelper::MakeFont(UIFontName, UIFontSize, 0));
            APainter.setPen(CurrentPalette().Paper);
            APainter.drawText(ARect, Qt::AlignCenter, tr("摄像头正在视频通话中使用"));
        }
    });
    btnCapture->setEnabled(false);
    connect(btnCapture, &TRyBaseButton::clicked, this,
            [this] { kLog.Guard("btnCaptureClick", [&] { btnCaptureClick(); }); });
    connect(btnClose, &TRyBaseButton::clicked, this, [this] { SetModalResult(mrCancel); });
    SetClientSize(336, 283);
    kLog.Guard("FormCreate", [&] { OpenCamera(); });
}

TfrmCameraImage::~TfrmCameraImage()
{
    CloseCamera();
}

void TfrmCameraImage::OpenCamera()
{
    TDeviceLibrary *device = RyDevice();
    if (!device)
        return;
    // A video call's capture is its own: the snapshot waits until the call ends.
    if (device->IsActiveVideoCapture()) {
        FCameraBusy = true;
        return;
    }
    FOpenedCapture =
        device->OpenVideoCapture(CameraDeviceId(), VIDEO_CAPTURE_FPS, VIDEO_CAPTURE_BITS,
                                 VIDEO_CAPTURE_WIDTH, VIDEO_CAPTURE_HEIGHT);
    if (!FOpenedCapture)
        return;
    TMediaType type;
    if (device->GetVideoCaptureMediaType(type)) {
        const TVideoGeometry geometry = VideoGeometry(type);
        if (geometry.IsValid()) {
            FFrameWidth = geometry.Width;
            FFrameHeight = geometry.Height;
            FPixelBytes = geometry.PixelBytes;
            FFrameSize = geometry.BitmapSize;
        }
    }
    device->RegisterVideoDataCallProc(CameraVideoDataCallProc, this);
}

void TfrmCameraImage::CloseCamera()
{
    if (!FOpenedCapture)
        return;
    FOpenedCapture = false;
    if (TDeviceLibrary *device = RyDevice()) {
        device->UnRegisterVideoDataCallProc(CameraVideoDataCallProc, this);
        device->CloseVideoCapture();
    }
}

void TfrmCameraImage::CameraVideoDataCallProc(void *AUserValue, const char *AData, int ALen)
{
    // On the capture thread: the frame is copied here, only when it is the size its media
    // type announces, and shown on the UI thread. The dialog unregisters before it goes, and
    // a frame posted to a dialog already gone is dropped with it.
    auto *form = static_cast<TfrmCameraImage *>(AUserValue);
    QImage image;
    if (AData && ALen > 0 && ALen == form->FFrameSize.load())
        image = FrameToImage(QByteArray(AData, ALen), form->FFrameWidth, form->FFrameHeight,
                             form->FPixelBytes);
    QMetaObject::invokeMethod(
        form, [form, image] { kLog.Guard("GetVideoData", [&] { form->GetVideoData(image); }); },
        Qt::QueuedConnection);
}

QImage TfrmCameraImage::FrameToImage(const QByteArray &AData, int AWidth, int AHeight,
                                     int APixelBytes)
{
    const int height = std::abs(AHeight);
    if (AWidth <= 0 || height == 0 || (APixelBytes != 3 && APixelBytes != 4))
        return QImage();
    const int stride = (AWidth * APixelBytes + 3) / 4 * 4;
    if (AData.size() != qsizetype(stride) * height)
        return QImage();
    const QImage view(reinterpret_cast<const uchar *>(AData.constData()), AWidth, height, stride,
                      APixelBytes == 3 ? QImage::Format_BGR888 : QImage::Format_RGB32);
    // A positive height means rows from the bottom up.
    return AHeight > 0 ? view.mirrored(false, true) : view.copy();
}

void TfrmCameraImage::GetVideoData(const QImage &AImage)
{
    if (!FCameraIsOpen) {
        FCameraIsOpen = true;
        btnCapture->setEnabled(true);
    }
    if (AImage.isNull())
        return;
    FPicture = AImage;
    pnlImage->update();
}

void TfrmCameraImage::btnCaptureClick()
{
    if (!FPicture.isNull()) {
        // The snapshot is the user's own picture: it waits in the user's private folder. One
        // that could not be written (a full disk) leaves the camera open for another try once
        // there is room: closing would leave the editor as if nothing had been taken.
        const QString folder = PicturesInProgressFolder();
        // Six X's, which the unique part replaces in place: the name keeps its ".tmp".
        QTemporaryFile file(folder + QStringLiteral("/bmpXXXXXX.tmp"));
        file.setAutoRemove(false);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        // The name is taken by the temporary file; the picture replaces it only once whole.
        const bool named = !folder.isEmpty() && file.open();
        file.close();
        const TFileWrite written =
            !named ? TFileWrite::Failed(folder, file.errorString())
            : FPicture.save(&buffer, "BMP")
                ? WritePrivateFile(file.fileName(), bytes)
                : TFileWrite::Failed(file.fileName(), QStringLiteral("cannot encode"));
        if (!CheckWritten(written, tr("照片未能保存！"))) {
            if (named)
                file.remove();
            return;
        }
        FImageFile = file.fileName();
    }
    SetModalResult(mrOK);
}

void TfrmCameraImage::closeEvent(QCloseEvent *AEvent)
{
    CloseCamera();
    TDialogForm::closeEvent(AEvent);
}

void TfrmCameraImage::keyPressEvent(QKeyEvent *AEvent)
{
    if (AEvent->key() == Qt::Key_Escape) {
        SetModalResult(mrCancel);
        return;
    }
    TDialogForm::keyPressEvent(AEvent);
}

bool GetCameraImage(QString &AFileName)
{
    return kLog.Guard("GetCameraImage", false, [&] {
        TfrmCameraImage dialog;
        dialog.ShowModal();
        dialog.close();
        AFileName = dialog.ImageFile();
        return !AFileName.isEmpty() && QFileInfo::exists(AFileName);
    });
}
