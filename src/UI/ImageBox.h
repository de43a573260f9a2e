// The image box: one picture inside an optional skinned frame, filling it with its aspect kept
// (or at its own size), playing the frames of an animated GIF, optionally in grey, with the
// frame lit while the mouse is over it.
#pragma once

#include "UI/CustomControl.h"

#include <QBasicTimer>
#include <QImage>
#include <QList>
#include <QString>

// A decoded picture: one frame, or the frames of a GIF with their delays in hundredths of a
// second as the file gives them.
struct TRyPicture {
    QList<QImage> Frames;
    QList<int> FrameDelays;
    bool IsGif = false;

    bool IsNull() const { return Frames.isEmpty(); }
    // Decodes every frame; a null picture when the file does not decode (AError says why).
    static TRyPicture FromFile(const QString &AFileName, QString *AError = nullptr);
    static TRyPicture FromImage(const QImage &AImage);
};

// The frame images and the frame's width, from "ControlStyle\ImageBox\STYLE\".
struct TImageBoxSkin {
    QImage FrameNormal;
    QImage FrameActive;
    qint32 FrameSize = 5;
    void Load(const QString &AStyleName);
};

class TRyImageBox : public TRyCustomControl {
    Q_OBJECT

public:
    // The animation clock; a frame stays for its delay (hundredths of a second) x 10 ms.
    static constexpr int DrawTimerInterval = 10;
    // Shorter delays are raised to this (a tenth of a second), as browsers do.
    static constexpr int MinFrameDelay = 10;

    explicit TRyImageBox(QWidget *AParent = nullptr);
    ~TRyImageBox() override;

    // False (and an empty box) when the file does not decode; a ".gif" file animates.
    bool LoadFromFile(const QString &AFileName);
    // The box keeps its own copy; false for a null picture.
    bool LoadFromGPImage(const TRyPicture &APicture, bool AAnimated);
    bool LoadFromGPImage(const QImage &AImage, bool AAnimated = false);
    void ClearData();
    // Takes the source's picture and animation; a source without picture changes nothing.
    void Assign(const TRyImageBox &ASource);

    bool HasPicture() const { return !FImage.IsNull(); }
    const TRyPicture &Picture() const { return FImage; }
    const QString &StyleName() const { return FStyleName; }
    void SetStyleName(const QString &AValue);
    bool ShowFrame() const { return FShowFrame; }
    void SetShowFrame(bool AValue);
    bool ShowActiveFrame() const { return FShowActiveFrame; }
    void SetShowActiveFrame(bool AValue);
    // True (the default): the picture fills the box with its aspect kept. False: a picture
    // that fits is drawn at its own logical size, centred (emotions keep their size).
    bool Stretch() const { return FStretch; }
    void SetStretch(bool AValue);
    bool WhiteBackground() const { return FWhiteBackground; }
    void SetWhiteBackground(bool AValue);
    bool Animated() const { return FAnimated; }
    void SetAnimated(bool AValue);
    // Grey drawing stops the animation; leaving it starts the animation again.
    bool Grayed() const { return FGrayed; }
    void SetGrayed(bool AValue);
    int FrameSize() const { return FSkin.FrameSize; }
    int FrameIndex() const { return FFrameIndex; }
    int FrameCount() const { return FFrameCount; }
    bool IsPlaying() const { return FDrawTimer.isActive(); }
    // Called after the picture with the box, the painter and the whole rectangle.
    void SetOnCustomPaint(TCustomPaintEvent AEvent) { FOnCustomPaint = std::move(AEvent); }

protected:
    virtual void DrawFrame(QPainter &APainter, const QImage &AImage, const QRect &ARect);
    virtual void LoadResources();
    // A new theme brings its own frames.
    bool event(QEvent *AEvent) override;
    void CustomPaint(QPainter &APainter, const QRect &ADrawRect) override;
    void DoMouseEnterEx() override { update(); }
    void DoMouseLeaveEx() override { update(); }
    void timerEvent(QTimerEvent *AEvent) override;
    // One tick of the animation clock.
    void OnDrawTimer();

private:
    void UpdateAnimationTimer();
    bool SelectActiveFrame(int AIndex);

    QString FStyleName = QStringLiteral("0");
    bool FShowFrame = true;
    bool FShowActiveFrame = true;
    bool FWhiteBackground = true;
    bool FStretch = true;
    bool FAnimated = false;
    bool FGrayed = false;
    TRyPicture FImage;
    TImageBoxSkin FSkin;
    int FFrameCount = 0;
    int FFrameIndex = 0;
    QList<int> FFrameTimeArr;
    QBasicTimer FDrawTimer;
    int FWaitTime = 0;
    TCustomPaintEvent FOnCustomPaint;
};
