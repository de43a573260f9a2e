// The camera snapshot: the configured camera's live picture and one still taken from it. The
// face and photo editors call GetCameraImage and crop what it returns. Shown modally for one
// call; the camera is never taken from a video call that holds it.
#pragma once

#include "dialogs/DialogShared.h"

#include <QImage>

#include <atomic>

class TRyButton;
class TRyPanel;

class TfrmCameraImage : public TDialogForm {
    Q_OBJECT

public:
    explicit TfrmCameraImage(QWidget *AParent = nullptr);
    ~TfrmCameraImage() override;

    // The saved snapshot, empty until one was taken.
    const QString &ImageFile() const { return FImageFile; }
    bool CameraIsOpen() const { return FCameraIsOpen; }
    // A video call held the camera when the dialog opened: it shows nothing.
    bool CameraBusy() const { return FCameraBusy; }
    // The newest picture shown, at the size the camera delivers.
    const QImage &Picture() const { return FPicture; }
    // One frame's pixels as the capture's media type describes them; a null image when the
    // size does not match the type or the type is not a picture the dialog can show.
    static QImage FrameToImage(const QByteArray &AData, int AWidth, int AHeight, int APixelBytes);

    TRyPanel *pnlImage = nullptr;
    TRyButton *btnCapture = nullptr;
    TRyButton *btnClose = nullptr;

protected:
    void closeEvent(QCloseEvent *AEvent) override;
    void keyPressEvent(QKeyEvent *AEvent) override;

private:
    static void CameraVideoDataCallProc(void *AUserValue, const char *AData, int ALen);
    void OpenCamera();
    void CloseCamera();
    // A frame reached the UI thread (AImage null when it could not be shown).
    void GetVideoData(const QImage &AImage);
    void btnCaptureClick();

    QString FImageFile;
    QImage FPicture;
    bool FCameraIsOpen = false;
    bool FCameraBusy = false;
    bool FOpenedCapture = false;
    // The geometry of the capture's frames, read on the capture thread.
    std::atomic<int> FFrameWidth{0}, FFrameHeight{0}, FPixelBytes{0}, FFrameSize{0};
};

// Shows the dialog modally; true with AFileName the snapshot's path when one was taken.
bool GetCameraImage(QString &AFileName);
