#include "UI/GlyphInk.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {

// How far two colours lie apart, in the channel that differs most.
int ChannelDistance(QRgb A, QRgb B)
{
    return std::max({std::abs(qRed(A) - qRed(B)), std::abs(qGreen(A) - qGreen(B)),
                     std::abs(qBlue(A) - qBlue(B))});
}

// A grey: its channels lie close together.
bool IsGrey(QRgb AColour)
{
    return std::max({qRed(AColour), qGreen(AColour), qBlue(AColour)})
               - std::min({qRed(AColour), qGreen(AColour), qBlue(AColour)})
           < 40;
}

} // namespace

TGlyphInk GlyphInk(const QImage &AIcon)
{
    const QImage image = AIcon.convertToFormat(QImage::Format_ARGB32);
    const auto opaque = [&](const auto &AEach) {
        for (int y = 0; y < image.height(); ++y) {
            const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
            for (int x = 0; x < image.width(); ++x) {
                if (qAlpha(line[x]) >= 128)
                    AEach(line[x]);
            }
        }
    };
    // The mean of all the opaque pixels, and of the grey ones.
    qint64 count = 0, greys = 0;
    qint64 sum[2][3] = {};
    opaque([&](QRgb APixel) {
        const int kinds = IsGrey(APixel) ? 2 : 1;
        for (int kind = 0; kind < kinds; ++kind) {
            sum[kind][0] += qRed(APixel);
            sum[kind][1] += qGreen(APixel);
            sum[kind][2] += qBlue(APixel);
        }
        ++count;
        greys += kinds - 1;
    });
    if (count == 0)
        return {};
    const auto meanOf = [](const qint64 *ASum, qint64 ACount) {
        return QColor(int(ASum[0] / ACount), int(ASum[1] / ACount), int(ASum[2] / ACount));
    };
    // Of one tone when no more than one pixel in a hundred lies apart from it.
    const auto oneTone = [&](const QColor &ATone, bool AGreysOnly) {
        qint64 apart = 0;
        opaque([&](QRgb APixel) {
            if ((!AGreysOnly || IsGrey(APixel)) && ChannelDistance(APixel, ATone.rgb()) > 48)
                ++apart;
        });
        return apart * 100 <= count;
    };
    const QColor tone = meanOf(sum[0], count);
    if (oneTone(tone, false))
        return {tone, false, QColor()};
    // A grey glyph of one tone with a small mark of colour on it (a red "!" on an envelope):
    // the glyph reads by its grey body and the mark keeps its colour.
    if (greys * 10 >= count * 6) {
        const QColor body = meanOf(sum[1], greys);
        const qint64 mark[3] = {sum[0][0] - sum[1][0], sum[0][1] - sum[1][1],
                                sum[0][2] - sum[1][2]};
        if (oneTone(body, true))
            return {body, true, meanOf(mark, count - greys)};
    }
    return {};
}

QImage Recoloured(const QImage &AIcon, const TGlyphInk &AInk, const QColor &ATone,
                  const QColor &AMarkTone)
{
    struct TEntry {
        qint64 Key;
        QRgb Tone, MarkTone;
        QImage Image;
    };
    static std::vector<TEntry> cache;
    const QRgb markTone = AMarkTone.isValid() ? AMarkTone.rgb() : 0;
    for (const TEntry &entry : cache) {
        if (entry.Key == AIcon.cacheKey() && entry.Tone == ATone.rgb()
            && entry.MarkTone == markTone)
            return entry.Image;
    }
    QImage image = AIcon.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (!AInk.Marked || IsGrey(line[x]))
                line[x] = qRgba(ATone.red(), ATone.green(), ATone.blue(), qAlpha(line[x]));
            else if (AMarkTone.isValid())
                line[x] = qRgba(AMarkTone.red(), AMarkTone.green(), AMarkTone.blue(),
                                qAlpha(line[x]));
        }
    }
    if (cache.size() >= 64)
        cache.erase(cache.begin());
    cache.push_back({AIcon.cacheKey(), ATone.rgb(), markTone, image});
    return image;
}
