#include "PictureCheck.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

#include <gif_lib.h>
#include <jpeglib.h>

namespace tolvaserver {

namespace {

struct JpegError {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

void jpegFail(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<JpegError *>(info->err)->jump, 1);
}

// Messages are not printed; a warning (level -1) is counted, as the library's own does.
void jpegQuiet(j_common_ptr info, int level)
{
    if (level < 0)
        ++info->err->num_warnings;
}

bool decodesAsJpeg(const QByteArray &data)
{
    jpeg_decompress_struct info{};
    JpegError error{};
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = jpegFail;
    error.manager.emit_message = jpegQuiet;
    // Nothing with a destructor lives between setjmp and a longjmp back to it.
    std::vector<JSAMPLE> *row = new std::vector<JSAMPLE>();
    volatile bool ok = false;
    if (setjmp(error.jump) == 0) {
        jpeg_create_decompress(&info);
        jpeg_mem_src(&info, reinterpret_cast<const unsigned char *>(data.constData()),
                     static_cast<unsigned long>(data.size()));
        if (jpeg_read_header(&info, TRUE) == JPEG_HEADER_OK && info.image_width > 0
            && info.image_height > 0 && info.image_width <= MaxPictureSide
            && info.image_height <= MaxPictureSide) {
            jpeg_start_decompress(&info);
            row->resize(std::size_t(info.output_width) * std::size_t(info.output_components));
            JSAMPROW rows[1] = {row->data()};
            while (info.output_scanline < info.output_height)
                jpeg_read_scanlines(&info, rows, 1);
            // Data that ends early is padded by the library with a warning: it is refused.
            ok = error.manager.num_warnings == 0;
            jpeg_finish_decompress(&info);
        }
    }
    jpeg_destroy_decompress(&info);
    delete row;
    return ok;
}

struct GifSource {
    const QByteArray *data;
    qsizetype offset = 0;
};

int gifRead(GifFileType *gif, GifByteType *buffer, int size)
{
    auto *source = static_cast<GifSource *>(gif->UserData);
    const qsizetype left = source->data->size() - source->offset;
    const int count = int(std::min<qsizetype>(size, left));
    std::memcpy(buffer, source->data->constData() + source->offset, std::size_t(count));
    source->offset += count;
    return count;
}

bool decodesAsGif(const QByteArray &data)
{
    GifSource source{&data};
    int error = 0;
    GifFileType *gif = DGifOpen(&source, gifRead, &error);
    if (!gif)
        return false;
    bool ok = gif->SWidth > 0 && gif->SHeight > 0 && gif->SWidth <= MaxPictureSide
              && gif->SHeight <= MaxPictureSide;
    // Each frame is read record by record, so its size is checked before its pixels are.
    qint64 pixels = 0;
    int frames = 0;
    std::vector<GifPixelType> line;
    while (ok) {
        GifRecordType record;
        if (DGifGetRecordType(gif, &record) == GIF_ERROR) {
            ok = false;
            break;
        }
        if (record == TERMINATE_RECORD_TYPE)
            break;
        if (record == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType *extension = nullptr;
            if (DGifGetExtension(gif, &code, &extension) == GIF_ERROR) {
                ok = false;
                break;
            }
            while (extension) {
                if (DGifGetExtensionNext(gif, &extension) == GIF_ERROR) {
                    ok = false;
                    break;
                }
            }
            continue;
        }
        if (record != IMAGE_DESC_RECORD_TYPE || DGifGetImageDesc(gif) == GIF_ERROR) {
            ok = false;
            break;
        }
        const GifImageDesc &frame = gif->Image;
        pixels += qint64(frame.Width) * frame.Height;
        if (frame.Width <= 0 || frame.Height <= 0 || frame.Left + frame.Width > gif->SWidth
            || frame.Top + frame.Height > gif->SHeight || pixels > MaxPicturePixels
            || (!frame.ColorMap && !gif->SColorMap)) {
            ok = false;
            break;
        }
        line.resize(std::size_t(frame.Width));
        for (int y = 0; y < frame.Height && ok; ++y)
            ok = DGifGetLine(gif, line.data(), frame.Width) != GIF_ERROR;
        ++frames;
    }
    DGifCloseFile(gif, &error);
    return ok && frames > 0;
}

} // namespace

QString CheckPicture(const QByteArray &data)
{
    if (data.startsWith("\xFF\xD8\xFF"))
        return decodesAsJpeg(data) ? QStringLiteral("jpg") : QString();
    if (data.startsWith("GIF87a") || data.startsWith("GIF89a"))
        return decodesAsGif(data) ? QStringLiteral("gif") : QString();
    return QString();
}

} // namespace tolvaserver
