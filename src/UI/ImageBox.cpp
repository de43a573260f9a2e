/*
 * Takes a picture from a file or from memory, plays GIF frames on a timer and paints the current
 * frame, optionally greyed and framed. Loading clears the old picture, stores the new one and only
 * then turns animation on, because that step copies the frame delays out of the stored picture.
 * The timer advances FFrameIndex and painting reads it. A skin change or a new style name reloads
 * the frame images.
 */
#include "UI/ImageBox.h"

#include "UI/ControlsCommon.h"
#include "UI/Palette.h"
#include "UI/Resource.h"
#include "UI/SkinDescription.h"
#include "UI/SkinHelper.h"
#include "UI/SkinManager.h"
#include "core/ExceptionLogger.h"

#include <QFileInfo>
#include <QImageReader>
#include <QPainter>
#include <QTimerEvent>

namespace {

const TLogScope ImageBoxLog{LogUIException, "UI.bpl", "RyUI_Images", ""};
// A file's frames are decoded at once: a picture past this many bytes keeps the frames that
// came before.
constexpr qint64 MaxDecodedBytes = 256 * 1024 * 1024;

} // namespace

TRyPicture TRyPicture::FromFile(const QString &AFileName, QString *AError)
{
    TRyPicture picture;
    QImageReader reader(AFileName);
    picture.IsGif = reader.format() == "gif";
    qint64 bytes = 0;
    // The limit is tested before each read, so the frame that crosses it is still kept: with
    // frames of 4,000,000 bytes, 68 are decoded.
    while (bytes < MaxDecodedBytes) {
        // A null frame means the end or a read failure; frames already decoded stay, and an error
        // is reported only when there are none.
        QImage frame = reader.read();
        if (frame.isNull())
            break;
        bytes += frame.sizeInBytes();
        picture.Frames.append(frame.convertToFormat(QImage::Format_ARGB32_Premultiplied));
        // The reader gives the delay in milliseconds: the file's hundredths times ten.
        picture.FrameDelays.append(std::max(0, reader.nextImageDelay()) / 10);
        if (!reader.supportsAnimation())
            break;
    }
    if (picture.IsNull() && AError)
        *AError = reader.errorString();
    // Without delays UpdateAnimationTimer has no frames to step through.
    if (!picture.IsGif)
        picture.FrameDelays.clear();
    return picture;
}

TRyPicture TRyPicture::FromImage(const QImage &AImage)
{
    TRyPicture picture;
    if (!AImage.isNull())
        picture.Frames.append(AImage);
    return picture;
}

void TImageBoxSkin::Load(const QString &AStyleName)
{
    *this = TImageBoxSkin();
    TSkinLoader(SkinManager->StyleFile(), QStringLiteral("ControlStyle\\ImageBox\\") + AStyleName)
        .Image("FrameNormal.png", FrameNormal)
        .Image("FrameActive.png", FrameActive)
        .Int32("FrameSize", FrameSize);
}

TRyImageBox::TRyImageBox(QWidget *AParent) : TRyCustomControl(AParent)
{
    resize(80, 80);
    // No colour of its own: it paints on the paper of the skin's surface (CustomPaint).
    SetColor(QColor());
    setFocusPolicy(Qt::NoFocus);
    InstallControlsAccessible();
    LoadResources();
}

TRyImageBox::~TRyImageBox()
{
    FDrawTimer.stop();
}

void TRyImageBox::LoadResources()
{
    FSkin.Load(FStyleName);
    update();
}

bool TRyImageBox::event(QEvent *AEvent)
{
    if (AEvent->type() == SkinChangeEventType(WM_CHANGESKINTHEME))
        LoadResources();
    return TRyCustomControl::event(AEvent);
}

bool TRyImageBox::LoadFromFile(const QString &AFileName)
{
    // Cleared before reading, so a failed load leaves the box empty, not showing the old picture.
    ClearData();
    QString error;
    TRyPicture picture = TRyPicture::FromFile(AFileName, &error);
    if (picture.IsNull()) {
        ImageBoxLog.LogText(QStringLiteral("%1: %2").arg(AFileName, error),
                            "TRyImageBox.LoadFromFile");
        return false;
    }
    FImage = std::move(picture);
    update();
    // The name's ending turns Animated on, but the timer also needs IsGif, which comes from the
    // reader: a PNG named x.gif stays still.
    if (QFileInfo(AFileName).suffix().compare(u"gif", Qt::CaseInsensitive) == 0)
        SetAnimated(true);
    return true;
}

bool TRyImageBox::LoadFromGPImage(const TRyPicture &APicture, bool AAnimated)
{
    ClearData();
    if (APicture.IsNull())
        return false;
    FImage = APicture;
    update();
    SetAnimated(AAnimated);
    return true;
}

bool TRyImageBox::LoadFromGPImage(const QImage &AImage, bool AAnimated)
{
    return LoadFromGPImage(TRyPicture::FromImage(AImage), AAnimated);
}

void TRyImageBox::ClearData()
{
    FImage = TRyPicture();
    FFrameCount = 0;
    FFrameIndex = 0;
    // SetAnimated ignores an unchanged value, so without this reset a second animated picture
    // would not start its timer.
    SetAnimated(false);
    FDrawTimer.stop();
    update();
}

void TRyImageBox::Assign(const TRyImageBox &ASource)
{
    if (ASource.FImage.IsNull())
        return;
    // A copy, because LoadFromGPImage clears FImage first: a box assigned to itself would
    // otherwise lose the picture it is about to load.
    const TRyPicture picture = ASource.FImage;
    LoadFromGPImage(picture, ASource.FAnimated);
}

void TRyImageBox::SetStyleName(const QString &AValue)
{
    if (FStyleName == AValue)
        return;
    FStyleName = AValue;
    LoadResources();
}

void TRyImageBox::SetShowFrame(bool AValue)
{
    if (FShowFrame == AValue)
        return;
    FShowFrame = AValue;
    update();
}

void TRyImageBox::SetShowActiveFrame(bool AValue)
{
    if (FShowActiveFrame == AValue)
        return;
    FShowActiveFrame = AValue;
    update();
}

void TRyImageBox::SetStretch(bool AValue)
{
    if (FStretch == AValue)
        return;
    FStretch = AValue;
    update();
}

void TRyImageBox::SetWhiteBackground(bool AValue)
{
    if (FWhiteBackground == AValue)
        return;
    FWhiteBackground = AValue;
    update();
}

void TRyImageBox::SetAnimated(bool AValue)
{
    if (FAnimated == AValue)
        return;
    FAnimated = AValue;
    UpdateAnimationTimer();
}

void TRyImageBox::SetGrayed(bool AValue)
{
    if (FGrayed == AValue)
        return;
    FGrayed = AValue;
    // Greying freezes the frame shown, since the stopped timer leaves FFrameIndex alone. Ending it
    // starts a GIF again from its first frame.
    SetAnimated(!AValue);
    update();
}

void TRyImageBox::UpdateAnimationTimer()
{
    // Stopped first, so that each early return below leaves no timer running on old delays.
    FDrawTimer.stop();
    if (!FAnimated || FImage.IsNull() || !FImage.IsGif)
        return;
    FFrameIndex = 0;
    FFrameTimeArr = FImage.FrameDelays;
    FFrameCount = int(FFrameTimeArr.size());
    if (FFrameCount == 0)
        return;
    // Works on the box's own list; the picture keeps its delays as read, so copies made by Assign
    // do too.
    for (int &delay : FFrameTimeArr)
        delay = std::max(delay, MinFrameDelay);
    if (SelectActiveFrame(FFrameIndex)) {
        FWaitTime = 0;
        FDrawTimer.start(DrawTimerInterval, this);
    }
}

bool TRyImageBox::SelectActiveFrame(int AIndex)
{
    // Only tests that the frame exists; the index itself is kept by the callers.
    return AIndex >= 0 && AIndex < FImage.Frames.size();
}

void TRyImageBox::timerEvent(QTimerEvent *AEvent)
{
    if (AEvent->timerId() == FDrawTimer.timerId())
        OnDrawTimer();
    else
        TRyCustomControl::timerEvent(AEvent);
}

void TRyImageBox::OnDrawTimer()
{
    if (FFrameCount == 0)
        return;
    // Counts nominal ticks, not measured time. A delay of 10 lasts 100 ms, so the frame changes on
    // the first tick that brings the sum to 100 or more, and any surplus is dropped.
    FWaitTime += DrawTimerInterval;
    // The delays are hundredths of a second.
    if (FWaitTime < FFrameTimeArr.at(FFrameIndex) * 10)
        return;
    FWaitTime = 0;
    // Wraps to the start, so playback loops without end: of three frames, 2 is followed by 0.
    FFrameIndex = (FFrameIndex + 1) % FFrameCount;
    if (!SelectActiveFrame(FFrameIndex))
        FDrawTimer.stop();
    update();
}

void TRyImageBox::DrawFrame(QPainter &APainter, const QImage &AImage, const QRect &ARect)
{
    TSkinHelper::DrawButton(APainter, AImage, QRect(0, 0, ARect.width(), ARect.height()), 8);
}

void TRyImageBox::CustomPaint(QPainter &APainter, const QRect &ADrawRect)
{
    ImageBoxLog.Guard("TRyImageBox.CustomPaint", [&] {
        // The frame's width is taken off each side: a FrameSize of 3 leaves 74 by 74 of an 80 by
        // 80 box.
        const int f = FShowFrame ? FSkin.FrameSize : 0;
        const QRect inside = ADrawRect.adjusted(f, f, -f, -f);
        // Without a colour of its own the box lies on the paper of the current skin's
        // surface, so that empty and see-through pictures are no light squares on a dark
        // window and follow a change of theme.
        if (FWhiteBackground)
            APainter.fillRect(inside, Color().isValid() ? Color() : CurrentPalette().Paper);
        if (!FImage.IsNull()) {
            // The clamp keeps the index within the list whatever the animation left in it.
            const QImage &frame =
                FImage.Frames.at(std::clamp(FFrameIndex, 0, int(FImage.Frames.size()) - 1));
            APainter.save();
            APainter.setRenderHint(QPainter::SmoothPixmapTransform);
            // Icon-sized pictures follow the surface as the buttons' icons do; faces and
            // photos are drawn as they are.
            constexpr int IconSide = 32;
            const QRect target = FitPicture(frame, inside, FStretch);
            // Grey comes first, so a greyed icon is not recoloured for the surface. The icon test
            // measures the room in the box, not the picture: a box of 38 with a frame of 3 leaves
            // 32 and counts as icon-sized.
            if (FGrayed)
                TSkinHelper::DrawGrayImage(APainter, frame, target);
            else if (inside.width() <= IconSide && inside.height() <= IconSide)
                DrawReadableIcon(APainter, target, frame);
            else
                APainter.drawImage(target, frame);
            // Restored before the callback, which thus gets the painter without the smoothing set
            // for the picture.
            APainter.restore();
        }
        // The callback may paint over the whole rectangle, border included; the frame is drawn
        // afterwards and lies on top.
        if (FOnCustomPaint)
            FOnCustomPaint(this, APainter, ADrawRect);
        if (FShowFrame)
            DrawFrame(APainter,
                      isEnabled() && IsMouseEnter() && FShowActiveFrame ? FSkin.FrameActive
                                                                        : FSkin.FrameNormal,
                      ADrawRect);
    });
}
