#include "UI/SkinHelper.h"

#include "UI/Contrast.h"
#include "UI/Resource.h"

#include <QApplication>
#include <QBuffer>
#include <QCache>
#include <QFile>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QMutex>
#include <QMutexLocker>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QWidget>

namespace {

const QString ModuleName = QStringLiteral("UI.bpl");
const QString UnitName = QStringLiteral("RyUI_Forms");

// System colour indices of the platform colour values with the high byte set.
QPalette::ColorRole SystemColorRole(int AIndex)
{
    switch (AIndex) {
    case 5:
        return QPalette::Base; // window
    case 8:
        return QPalette::Text; // window text
    case 13:
        return QPalette::Highlight;
    case 14:
        return QPalette::HighlightedText;
    case 15:
        return QPalette::Button; // button face
    case 16:
        return QPalette::Mid; // button shadow
    case 18:
        return QPalette::ButtonText;
    default:
        return QPalette::Window;
    }
}

QRectF TextBounds(const QString &AText, const QFont &AFont)
{
    const QFontMetricsF metrics(AFont);
    return QRectF(0, 0, metrics.horizontalAdvance(AText), metrics.height());
}

void DrawTextAt(QPainter &APainter, const QString &AText, const QFont &AFont, TColor AColor,
                QPointF AOrigin, bool AVertical)
{
    APainter.save();
    APainter.setFont(AFont);
    APainter.setPen(TSkinHelper::TextColor(AColor));
    APainter.translate(AOrigin);
    if (AVertical) {
        // Top to bottom: the line turns a quarter clockwise around the origin's column.
        APainter.translate(QFontMetricsF(AFont).height(), 0);
        APainter.rotate(90);
    }
    const QRectF bounds = TextBounds(AText, AFont);
    APainter.drawText(QRectF(0, 0, bounds.width() + 1, bounds.height()),
                      Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip | Qt::TextSingleLine, AText);
    APainter.restore();
}

} // namespace

QFont TSkinHelper::MakeFont(const QString &AName, int ASize, TFontStyles AStyle)
{
    QFont font(AName);
    font.setPixelSize(std::max(1, ASize));
    font.setBold(AStyle & fsBold);
    font.setItalic(AStyle & fsItalic);
    font.setUnderline(AStyle & fsUnderline);
    font.setStrikeOut(AStyle & fsStrikeOut);
    return font;
}

QFont TSkinHelper::MakeFont(const TUIFont &AFont)
{
    return MakeFont(AFont.Name, AFont.Size, AFont.Style);
}

QColor TSkinHelper::ToQColor(TColor AColor)
{
    if (AColor & 0xFF000000u) {
        const QPalette palette = QApplication::palette();
        return palette.color(SystemColorRole(int(AColor & 0xFF)));
    }
    return QColor(int(AColor & 0xFF), int((AColor >> 8) & 0xFF), int((AColor >> 16) & 0xFF));
}

TColor TSkinHelper::FromQColor(const QColor &AColor)
{
    return TColor(AColor.red()) | (TColor(AColor.green()) << 8) | (TColor(AColor.blue()) << 16);
}

QColor TSkinHelper::TextColor(TColor AColor)
{
    QColor color = ToQColor(AColor);
    color.setAlpha(254);
    return color;
}

int TSkinHelper::GetTextWidth(const QString &AText, const QFont &AFont)
{
    return AText.isEmpty() ? 0 : int(TextBounds(AText, AFont).width()) + 1;
}

int TSkinHelper::GetTextWidth(const QString &AText, const TUIFont &AFont)
{
    return GetTextWidth(AText, MakeFont(AFont));
}

int TSkinHelper::GetTextWidth(const QString &AText, const QString &AName, int ASize,
                              TFontStyles AStyle)
{
    return GetTextWidth(AText, MakeFont(AName, ASize, AStyle));
}

int TSkinHelper::GetTextHeight(const QString &AText, const QFont &AFont)
{
    return AText.isEmpty() ? 0 : int(TextBounds(AText, AFont).height());
}

int TSkinHelper::GetTextHeight(const QString &AText, const TUIFont &AFont)
{
    return GetTextHeight(AText, MakeFont(AFont));
}

int TSkinHelper::GetTextHeight(const QString &AText, const QString &AName, int ASize,
                               TFontStyles AStyle)
{
    return GetTextHeight(AText, MakeFont(AName, ASize, AStyle));
}

void TSkinHelper::DrawText(QPainter &APainter, const QString &AText, const TUIFont &AFont,
                           qreal AX, qreal AY, bool AVertical)
{
    DrawTextAt(APainter, AText, MakeFont(AFont), AFont.Color, QPointF(AX, AY), AVertical);
}

void TSkinHelper::DrawText(QPainter &APainter, const QString &AText, const QString &AName,
                           int ASize, TColor AColor, TFontStyles AStyle, qreal AX, qreal AY,
                           bool AVertical)
{
    DrawTextAt(APainter, AText, MakeFont(AName, ASize, AStyle), AColor, QPointF(AX, AY),
               AVertical);
}

void TSkinHelper::DrawRectText(QPainter &APainter, const QString &AText, const TUIFont &AFont,
                               const QRect &ARect, bool AVertical)
{
    DrawRectText(APainter, AText, AFont.Name, AFont.Size, AFont.Color, AFont.Style, ARect,
                 AVertical);
}

void TSkinHelper::DrawRectText(QPainter &APainter, const QString &AText, const QString &AName,
                               int ASize, TColor AColor, TFontStyles AStyle, const QRect &ARect,
                               bool AVertical)
{
    APainter.save();
    APainter.setClipRect(ARect);
    DrawTextAt(APainter, AText, MakeFont(AName, ASize, AStyle), AColor, ARect.topLeft(),
               AVertical);
    APainter.restore();
}

QImage TSkinHelper::CreateBitmapFromBytes(const QByteArray &ABytes)
{
    if (ABytes.isEmpty())
        return QImage();
    const QImage image = QImage::fromData(ABytes);
    if (image.isNull() || image.hasAlphaChannel())
        return image;
    return image.convertToFormat(QImage::Format_ARGB32);
}

QImage TSkinHelper::CreateBitmap(const QString &AFileName)
{
    QFile file(AFileName);
    if (!file.open(QIODevice::ReadOnly)) {
        LogUIException(QStringLiteral("Cannot open %1").arg(AFileName), ModuleName, UnitName,
                       QStringLiteral("TSkinHelper.CreateBitmap(AFileName: string)"));
        return QImage();
    }
    return CreateBitmapFromBytes(file.readAll());
}

QImage TSkinHelper::CreateBitmap(QIODevice &AStream)
{
    AStream.seek(0);
    return CreateBitmapFromBytes(AStream.readAll());
}

namespace {

// A greyed face is drawn again on every blink of its row, so each grey image is kept and found
// by its source's cache key, which changes whenever the source's pixels do. The cost is in KiB.
QMutex GrayImagesLock;
QCache<qint64, QImage> GrayImages(8 * 1024);

QImage MakeGrayImage(const QImage &AImage)
{
    QImage image = AImage.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        QRgb *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            // The toolkit's grey weighs green at 0.518 (not the usual 0.587): a lighter grey.
            const double level =
                0.299 * qRed(line[x]) + 0.518 * qGreen(line[x]) + 0.114 * qBlue(line[x]);
            const int grey = std::min(255, int(level));
            line[x] = qRgba(grey, grey, grey, qAlpha(line[x]));
        }
    }
    return image;
}

} // namespace

QImage TSkinHelper::GrayImage(const QImage &AImage)
{
    if (AImage.isNull())
        return QImage();
    const QMutexLocker locker(&GrayImagesLock);
    if (const QImage *kept = GrayImages.object(AImage.cacheKey()))
        return *kept;
    const QImage image = MakeGrayImage(AImage);
    GrayImages.insert(AImage.cacheKey(), new QImage(image),
                      std::max<qsizetype>(1, image.sizeInBytes() / 1024));
    return image;
}

void TSkinHelper::DrawGrayImage(QPainter &APainter, const QImage &AImage, const QRect &ADestRect)
{
    if (AImage.isNull())
        return;
    APainter.save();
    APainter.setRenderHint(QPainter::SmoothPixmapTransform);
    APainter.drawImage(ADestRect, GrayImage(AImage));
    APainter.restore();
}

void TSkinHelper::DrawButton(QPainter &APainter, const QImage &AImage, const QRect &ADrawRect,
                             int ACornerSize)
{
    if (AImage.isNull())
        return;
    const int k = ACornerSize;
    const int w = AImage.width(), h = AImage.height();
    const int X = ADrawRect.x(), Y = ADrawRect.y(), W = ADrawRect.width(), H = ADrawRect.height();
    const struct {
        QRect Source, Dest;
    } pieces[] = {
        {{0, 0, k, k}, {X, Y, k, k}},
        {{k, 0, w - 2 * k, k}, {X + k, Y, W - 2 * k, k}},
        {{w - k, 0, k, k}, {X + W - k, Y, k, k}},
        {{0, k, k, h - 2 * k}, {X, Y + k, k, H - 2 * k}},
        {{k, k, w - 2 * k, h - 2 * k}, {X + k, Y + k, W - 2 * k, H - 2 * k}},
        {{w - k, k, k, h - 2 * k}, {X + W - k, Y + k, k, H - 2 * k}},
        {{0, h - k, k, k}, {X, Y + H - k, k, k}},
        {{k, h - k, w - 2 * k, k}, {X + k, Y + H - k, W - 2 * k, k}},
        {{w - k, h - k, k, k}, {X + W - k, Y + H - k, k, k}},
    };
    for (const auto &piece : pieces)
        if (piece.Source.isValid() && piece.Dest.isValid())
            APainter.drawImage(piece.Dest, AImage, piece.Source);
}

void TSkinHelper::DrawFrame(QPainter &APainter, const QImage &AImage, const QRect &ARect,
                            int ACornerSize, int AEdgeSize)
{
    if (AImage.isNull())
        return;
    const int c = ACornerSize, e = AEdgeSize;
    const int w = AImage.width(), h = AImage.height();
    const int X = ARect.x(), Y = ARect.y(), W = ARect.width(), H = ARect.height();
    const struct {
        QRect Source, Dest;
    } pieces[] = {
        {{0, 0, c, c}, {X, Y, c, c}},
        {{c, 0, w - 2 * c, e}, {X + c, Y, W - 2 * c, e}},
        {{w - c, 0, c, c}, {X + W - c, Y, c, c}},
        {{0, c, e, h - 2 * c}, {X, Y + c, e, H - 2 * c}},
        {{w - e, c, e, h - 2 * c}, {X + W - e, Y + c, e, H - 2 * c}},
        {{0, h - c, c, c}, {X, Y + H - c, c, c}},
        {{c, h - e, w - 2 * c, e}, {X + c, Y + H - e, W - 2 * c, e}},
        {{w - c, h - c, c, c}, {X + W - c, Y + H - c, c, c}},
    };
    for (const auto &piece : pieces)
        if (piece.Source.isValid() && piece.Dest.isValid())
            APainter.drawImage(piece.Dest, AImage, piece.Source);
}

void TSkinHelper::GradientFrameRect(QPainter &APainter, const QRect &ARect, const QColor &AColor,
                                    int AGradientAlpha, bool AVertical)
{
    const QColor c1 = AColor;
    QColor c2 = AColor;
    c2.setAlpha(std::clamp(AGradientAlpha, 0, 255));
    const int X = ARect.x(), Y = ARect.y(), W = ARect.width(), H = ARect.height();
    const int R = X + W, B = Y + H;
    APainter.save();
    APainter.setRenderHint(QPainter::Antialiasing, false);
    if (AVertical) {
        QLinearGradient gradient(X, Y, X, Y + H);
        gradient.setColorAt(0, c1);
        gradient.setColorAt(1, c2);
        APainter.fillRect(QRect(X, Y, 1, H), gradient);
        APainter.fillRect(QRect(R - 1, Y, 1, H), gradient);
        APainter.fillRect(QRect(X, Y, W, 1), c1);
        APainter.fillRect(QRect(X, B - 1, W, 1), c2);
    } else {
        QLinearGradient gradient(X, Y, X + W, Y);
        gradient.setColorAt(0, c1);
        gradient.setColorAt(1, c2);
        APainter.fillRect(QRect(X, Y, W, 1), gradient);
        APainter.fillRect(QRect(X, B - 1, W, 1), gradient);
        APainter.fillRect(QRect(X, Y, 1, H), c1);
        APainter.fillRect(QRect(R - 1, Y, 1, H), c2);
    }
    APainter.restore();
}

TColor TSkinHelper::GetBestTextColor(const QColor &AColor)
{
    // The captions' rule, measured on one colour: magenta reads 6.7:1 in black, 3.1:1 in white.
    const QColor colour = AColor.toRgb();
    return LighterInkReads(ContrastRatio(Qt::white, colour), ContrastRatio(Qt::black, colour))
               ? 0xFFFFFF
               : 0;
}

TColor TSkinHelper::GetBestTextColor(TColor AColor)
{
    return GetBestTextColor(ToQColor(AColor));
}

TColor TSkinHelper::GetBestTextColor(const QImage &AImage, int AX, int AY, int AWidth, int AHeight,
                                     int AIncX, int AIncY)
{
    return GetBestTextColor(GetImageAverageColor(AImage, AX, AY, AWidth, AHeight, AIncX, AIncY));
}

TColor TSkinHelper::GetImageAverageColor(const QImage &AImage, int AX, int AY, int AWidth,
                                         int AHeight, int AIncX, int AIncY)
{
    // A step below one would never leave the region.
    if (AImage.isNull() || AIncX < 1 || AIncY < 1)
        return 0;
    // The region is in the picture's own coordinates: a 2x back buffer has twice the pixels.
    if (const qreal ratio = AImage.devicePixelRatio(); ratio != 1) {
        const auto scaled = [ratio](int AValue) { return int(AValue * ratio); };
        AX = scaled(AX);
        AY = scaled(AY);
        AWidth = scaled(AWidth);
        AHeight = scaled(AHeight);
        AIncX = std::max(1, scaled(AIncX));
        AIncY = std::max(1, scaled(AIncY));
    }
    const int width = AWidth >= 0 ? std::min(AWidth, AImage.width()) : AWidth;
    const int height = AHeight >= 0 ? std::min(AHeight, AImage.height()) : AHeight;
    quint64 red = 0, green = 0, blue = 0, count = 0;
    for (qint64 x = AX; x < qint64(AX) + width; x += AIncX) {
        for (qint64 y = AY; y < qint64(AY) + height; y += AIncY) {
            // Outside the picture nothing can be read: the region gives no colour.
            if (!AImage.valid(int(x), int(y)))
                return 0;
            const QRgb pixel = AImage.pixel(int(x), int(y));
            red += quint64(qRed(pixel));
            green += quint64(qGreen(pixel));
            blue += quint64(qBlue(pixel));
            ++count;
        }
    }
    if (count == 0)
        return 0;
    return TColor(blue / count) << 16 | TColor(green / count) << 8 | TColor(red / count);
}

void TSkinHelper::RepaintAll(QWidget *AControl)
{
    if (!AControl)
        return;
    AControl->repaint();
    for (QObject *child : AControl->children())
        if (auto *widget = qobject_cast<QWidget *>(child); widget && !widget->isWindow())
            RepaintAll(widget);
}

void TSkinHelper::DrawChevron(QPainter &APainter, const QPointF &ACentre, bool AOpen,
                              const QColor &AColor)
{
    const qreal x = ACentre.x(), y = ACentre.y();
    QPainterPath chevron;
    if (AOpen) {
        chevron.moveTo(x - 4, y - 2);
        chevron.lineTo(x, y + 2);
        chevron.lineTo(x + 4, y - 2);
    } else {
        chevron.moveTo(x - 2, y - 4);
        chevron.lineTo(x + 2, y);
        chevron.lineTo(x - 2, y + 4);
    }
    APainter.save();
    APainter.setRenderHint(QPainter::Antialiasing);
    APainter.setPen(QPen(AColor, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    APainter.setBrush(Qt::NoBrush);
    APainter.drawPath(chevron);
    APainter.restore();
}
