/*
 * Turns a list of images into a GIF through giflib. WriteGif opens the file, takes the canvas size
 * from the first frame and adds a loop block when there are several frames. It then has IndexFrame
 * turn each frame into palette indices with a colour map, and writes these out row by row. The
 * calls put the parts into the file in order, so version, screen description, extensions and image
 * data must keep this sequence.
 */
#include "GifWriter.h"

#include <gif_lib.h>

#include <memory>
#include <vector>

namespace {

// The last slot of a 256-entry map. The quantiser is limited to 0 to 254, so no kept pixel can
// land on it.
constexpr int TransparentIndex = 255;

struct TGifCloser {
    void operator()(GifFileType *AFile) const
    {
        int error = 0;
        EGifCloseFile(AFile, &error);
    }
};

// One frame as palette indices and its colour map.
struct TIndexedFrame {
    std::vector<GifByteType> Pixels;
    std::unique_ptr<ColorMapObject, void (*)(ColorMapObject *)> ColorMap{nullptr,
                                                                         GifFreeMapObject};
};

TIndexedFrame IndexFrame(const QImage &AFrame, QRgb ABackground)
{
    const QImage image = AFrame.convertToFormat(QImage::Format_ARGB32);
    const int width = image.width(), height = image.height();
    const size_t count = size_t(width) * size_t(height);
    std::vector<GifByteType> red(count), green(count), blue(count);
    std::vector<bool> clear(count);
    for (int y = 0; y < height; ++y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < width; ++x) {
            const size_t i = size_t(y) * size_t(width) + size_t(x);
            const int alpha = qAlpha(line[x]);
            // GIF has no partial transparency: alpha 127 is dropped, 128 is kept.
            clear[i] = alpha < 128;
            // Without a matte the kept edge pixels keep their own colour, so that the
            // picture shows no light or dark fringe on whatever surface it is drawn.
            const int weight = qAlpha(ABackground) == 0 ? 255 : alpha;
            // With alpha 200, a channel of 100 over a background of 255 gives (100 * 200 + 255 *
            // 55) / 255 = 133.
            auto blend = [&](int c, int b) {
                return GifByteType((c * weight + b * (255 - weight)) / 255);
            };
            red[i] = blend(qRed(line[x]), qRed(ABackground));
            green[i] = blend(qGreen(line[x]), qGreen(ABackground));
            blue[i] = blend(qBlue(line[x]), qBlue(ABackground));
        }
    }
    TIndexedFrame frame;
    frame.Pixels.resize(count);
    std::vector<GifColorType> colors(256);
    int colorCount = TransparentIndex;
    GifQuantizeBuffer(unsigned(width), unsigned(height), &colorCount, red.data(), green.data(),
                      blue.data(), frame.Pixels.data(), colors.data());
    // This has to follow the quantiser, which writes an index for every pixel, clear ones
    // included.
    for (size_t i = 0; i < count; ++i)
        if (clear[i])
            frame.Pixels[i] = TransparentIndex;
    colors[TransparentIndex] = {GifByteType(qRed(ABackground)), GifByteType(qGreen(ABackground)),
                                GifByteType(qBlue(ABackground))};
    // giflib wants a power of two as the map size, hence 256 rather than the colours in use.
    frame.ColorMap.reset(GifMakeMapObject(256, colors.data()));
    return frame;
}

} // namespace

bool WriteGif(const QString &AFileName, const QList<QImage> &AFrames, int ADelay, QRgb ABackground)
{
    if (AFrames.isEmpty())
        return false;
    int error = 0;
    std::unique_ptr<GifFileType, TGifCloser> file(
        EGifOpenFileName(AFileName.toLocal8Bit().constData(), false, &error));
    if (!file)
        return false;
    // Transparency, delay and looping are GIF89a features, and the version goes out with the
    // screen description.
    EGifSetGifVersion(file.get(), true);
    const int width = AFrames.first().width(), height = AFrames.first().height();
    if (EGifPutScreenDesc(file.get(), width, height, 8, 0, nullptr) != GIF_OK)
        return false;
    if (AFrames.size() > 1) {
        static const GifByteType netscape[] = {'N', 'E', 'T', 'S', 'C', 'A',
                                               'P', 'E', '2', '.', '0'};
        static const GifByteType loop[] = {1, 0, 0};
        EGifPutExtensionLeader(file.get(), APPLICATION_EXT_FUNC_CODE);
        EGifPutExtensionBlock(file.get(), sizeof netscape, netscape);
        EGifPutExtensionBlock(file.get(), sizeof loop, loop);
        EGifPutExtensionTrailer(file.get());
    }
    for (const QImage &image : AFrames) {
        // Every frame is stretched to the first one's size, since the rows below are written at
        // that width.
        TIndexedFrame frame = IndexFrame(image.scaled(width, height), ABackground);
        GraphicsControlBlock control{};
        // The frame's area is cleared before the next one, so earlier pixels don't show through
        // its transparent parts.
        control.DisposalMode = DISPOSE_BACKGROUND;
        control.DelayTime = AFrames.size() > 1 ? ADelay : 0;
        control.TransparentColor = TransparentIndex;
        GifByteType extension[4];
        const size_t length = EGifGCBToExtension(&control, extension);
        if (EGifPutExtension(file.get(), GRAPHICS_EXT_FUNC_CODE, int(length), extension) != GIF_OK
            || EGifPutImageDesc(file.get(), 0, 0, width, height, false, frame.ColorMap.get())
                   != GIF_OK)
            return false;
        for (int y = 0; y < height; ++y)
            if (EGifPutLine(file.get(), frame.Pixels.data() + size_t(y) * size_t(width), width)
                != GIF_OK)
                return false;
    }
    // Released first so that TGifCloser doesn't close it again; closing here lets a failure at the
    // end reach the caller.
    GifFileType *raw = file.release();
    return EGifCloseFile(raw, &error) == GIF_OK;
}
