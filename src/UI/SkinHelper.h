// Drawing helpers every skinned form and control shares: text measured and drawn with the
// toolkit's pixel-sized fonts, images loaded as 32-bit ARGB, nine-slice images, grey images,
// gradient frames, the average colour of a region and a readable text colour over it.
#pragma once

#include "UI/FontString.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPointF>
#include <QRect>
#include <QString>

class QIODevice;
class QPainter;
class QWidget;

class TSkinHelper {
public:
    TSkinHelper() = delete;

    // The font of the toolkit: ASize is the em size in pixels (not points).
    static QFont MakeFont(const QString &AName, int ASize, TFontStyles AStyle);
    static QFont MakeFont(const TUIFont &AFont);
    // The colour of text: the platform colour made opaque, then given alpha 254.
    static QColor TextColor(TColor AColor);
    // Red in the lowest byte; system colours (high byte set) resolve to the palette's.
    static QColor ToQColor(TColor AColor);
    static TColor FromQColor(const QColor &AColor);

    // Width truncated plus one, height truncated; 0 for an empty text.
    static int GetTextWidth(const QString &AText, const QFont &AFont);
    static int GetTextWidth(const QString &AText, const TUIFont &AFont);
    static int GetTextWidth(const QString &AText, const QString &AName, int ASize,
                            TFontStyles AStyle);
    static int GetTextHeight(const QString &AText, const QFont &AFont);
    static int GetTextHeight(const QString &AText, const TUIFont &AFont);
    static int GetTextHeight(const QString &AText, const QString &AName, int ASize,
                             TFontStyles AStyle);

    // The text with its top-left at (AX, AY); AVertical writes top to bottom.
    static void DrawText(QPainter &APainter, const QString &AText, const TUIFont &AFont, qreal AX,
                         qreal AY, bool AVertical = false);
    static void DrawText(QPainter &APainter, const QString &AText, const QString &AName, int ASize,
                         TColor AColor, TFontStyles AStyle, qreal AX, qreal AY,
                         bool AVertical = false);
    // The same from the rectangle's top-left, clipped to it (never wrapped or shortened).
    static void DrawRectText(QPainter &APainter, const QString &AText, const TUIFont &AFont,
                             const QRect &ARect, bool AVertical = false);
    static void DrawRectText(QPainter &APainter, const QString &AText, const QString &AName,
                             int ASize, TColor AColor, TFontStyles AStyle, const QRect &ARect,
                             bool AVertical = false);

    // The decoded image, as 32-bit ARGB when it has no alpha channel; null on failure.
    static QImage CreateBitmap(const QString &AFileName);
    static QImage CreateBitmap(QIODevice &AStream);
    static QImage CreateBitmapFromBytes(const QByteArray &ABytes);

    // The whole image scaled into the rectangle, in grey (alpha kept).
    static void DrawGrayImage(QPainter &APainter, const QImage &AImage, const QRect &ADestRect);
    static QImage GrayImage(const QImage &AImage);
    // Nine-slice: corners of ACornerSize keep their size, edges and centre stretch.
    static void DrawButton(QPainter &APainter, const QImage &AImage, const QRect &ADrawRect,
                           int ACornerSize);
    // A window's edge: the image's ACornerSize corners keep their size, its edges AEdgeSize
    // deep stretch along the sides; the middle is never drawn.
    static void DrawFrame(QPainter &APainter, const QImage &AImage, const QRect &ARect,
                          int ACornerSize, int AEdgeSize);
    // A one-pixel frame fading from AColor to AColor with AGradientAlpha.
    static void GradientFrameRect(QPainter &APainter, const QRect &ARect, const QColor &AColor,
                                  int AGradientAlpha, bool AVertical);

    // White (FFFFFF) or black (0) on AColor, by the interface's one text colour rule (white
    // while it reads 4.5:1, else the better of the two).
    static TColor GetBestTextColor(const QColor &AColor);
    static TColor GetBestTextColor(TColor AColor);
    static TColor GetBestTextColor(const QImage &AImage, int AX, int AY, int AWidth, int AHeight,
                                   int AIncX, int AIncY);
    // The sampled average colour of a region as a platform colour; 0 when nothing is sampled.
    static TColor GetImageAverageColor(const QImage &AImage, int AX, int AY, int AWidth,
                                       int AHeight, int AIncX, int AIncY);

    // A group's 8-pixel chevron around ACentre: pointing down when AOpen, else right.
    static void DrawChevron(QPainter &APainter, const QPointF &ACentre, bool AOpen,
                            const QColor &AColor);

    // Repaints the widget and every widget below it.
    static void RepaintAll(QWidget *AControl);
};
