// The editors of the signed-in user's face and photo: a picture from a file or the camera,
// scaled and framed by a fixed-size crop frame and uploaded as a JPEG of the frame's size; a
// GIF goes unchanged. The two differ only by the values of their kind.
#pragma once

#include "core/Request.h"
#include "dialogs/DialogShared.h"

#include <QImage>
#include <QSize>

class TRyButton;
class TRyComboBox;
class TRyImageBox;
class TRyLabel;
class TRyPanel;

// What sets the face editor apart from the photo editor.
struct TUserPictureKind {
    const char *Unit;
    const char *ClassName;
    const char *Caption;
    const char *CameraCaption;
    const char *EmptyHint;
    QSize Frame;
    qint64 SizeLimit;
    QSize GifBox;
    // True for the face, false for the photo.
    bool Face;
    // Uploads the file through the current user.
    TRequest (*Upload)(const QString &AFileName);
};

class TfrmUserPicture : public TDialogForm {
    Q_OBJECT

public:
    static constexpr int MinZoom = 10;
    static constexpr int MaxZoom = 200;

    TfrmUserPicture(const TUserPictureKind &AKind, QWidget *AParent = nullptr);
    ~TfrmUserPicture() override;

    const TUserPictureKind &Kind() const { return FKind; }
    // Takes a picture as "本地图片" or the camera would hand it over.
    void ChoosePicture(const QString &AFileName);
    // Writes the frame's part of the picture as a JPEG in the private folder; its path, or
    // empty when there is no picture.
    QString CreateUserFile();
    // Zoom in percent; a change re-centres the picture and keeps the frame.
    int Zoom() const { return FZoomSize; }
    void ChangeZoom(int AZoom);
    void SelectZoomText(const QString &AText) { cbZoomSizeSelected(AText); }
    QRect PictureRect() const { return QRect(FBitmapX, FBitmapY, FZoomWidth, FZoomHeight); }
    QPoint FramePos() const { return QPoint(FFrameX, FFrameY); }
    bool IsGif() const { return FFileIsGif; }
    bool HasPicture() const { return !FBitmap.isNull(); }
    qint64 GifFileSize() const { return FGifFileSize; }
    // The GIF's size note as it is drawn, and whether the limit note is drawn too.
    QString GifSizeText() const;
    bool GifTooLarge() const { return FFileIsGif && FGifFileSize > FKind.SizeLimit; }

    TRyPanel *pnlTop = nullptr;
    TRyButton *btnLocalFile = nullptr;
    TRyButton *btnCamera = nullptr;
    TRyButton *btnZoomIn = nullptr;
    TRyButton *btnZoomOut = nullptr;
    TRyLabel *lblZoomSize = nullptr;
    TRyComboBox *cbZoomSize = nullptr;
    TRyPanel *pnlFileClient = nullptr;
    TRyImageBox *imgboxGIF = nullptr;
    TRyButton *btnOK = nullptr;
    TRyButton *btnCancel = nullptr;

protected:
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override;

private:
    void CreateControls();
    void PaintClient(QPainter &APainter);
    void MousePress(QMouseEvent *AEvent);
    void MouseMove(QMouseEvent *AEvent);
    void btnLocalFileClick();
    void btnCameraClick();
    void btnOKClick();
    // A pick in the zoom box: its text without "%", 100 when unreadable.
    void cbZoomSizeSelected(QString AText);
    void EnableZoom(bool AEnabled);
    // Files this dialog made (snapshots, crops) are removed once they are no longer needed.
    void RemoveOwnFiles();

    const TUserPictureKind &FKind;
    QString FNewFile;
    bool FFileIsGif = false;
    qint64 FGifFileSize = 0;
    QImage FBitmap;
    int FZoomSize = 100;
    int FBitmapX = 0, FBitmapY = 0, FZoomWidth = 0, FZoomHeight = 0;
    bool FChangingZoomSize = false;
    int FFrameX = 0, FFrameY = 0;
    bool FDownOnBitmap = false, FDownOnFrame = false;
    QPoint FDownPos;
    bool FCustomDataChanged = false;
    QImage FUploadBitmap;
    QStringList FOwnFiles;
};

// The sentence that tells the person a face or photo upload did not change the picture, and
// why.
QString UserFileFailedText(bool AFace, const TRequestResult &AResult);
