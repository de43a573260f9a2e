#include "peer/P2PRD.h"

#include "core/ExceptionLogger.h"
#include "platform/DebugOutput.h"
#include "platform/RemoteInput.h"
#include "platform/ScreenCapture.h"
#include "platform/TickCount.h"

#include <jpeglib.h>

#include <csetjmp>
#include <cstring>
#include <vector>

using namespace P2PBytes;

namespace {

const TLogScope RDLog("Client.P2PRD", "TP2PRDRequester");

constexpr int WholeHeaderLen = 5;
constexpr int BlockHeaderLen = 17;

// libjpeg reports errors by calling error_exit, which must not return: it jumps back.
struct JpegError {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

void jpegErrorExit(j_common_ptr AInfo)
{
    std::longjmp(reinterpret_cast<JpegError *>(AInfo->err)->jump, 1);
}

void jpegSilent(j_common_ptr) {}

void initError(JpegError &AError)
{
    jpeg_std_error(&AError.manager);
    AError.manager.error_exit = jpegErrorExit;
    AError.manager.output_message = jpegSilent;
}

} // namespace

// ---- messages ----------------------------------------------------------------------------

QByteArray EncodeP2PRDInput(const TP2PSockAddr &ADest, quint32 AChannelID,
                            const TRDControlMsg &AMsg)
{
    QByteArray result = newDatagram(P2P_RD_INPUT_LEN, P2P_MSG_RD_INPUT);
    char *out = result.data();
    writeSockAddr(out + 4, ADest);
    writeLE32(out + 10, AChannelID);
    writeLE32(out + 14, AMsg.Msg);
    writeLE32(out + 18, AMsg.WParam);
    writeLE32(out + 22, quint32(AMsg.LParam));
    writeLE32(out + 26, quint32(AMsg.Result));
    return result;
}

bool DecodeP2PRDInput(const char *AData, qsizetype ASize, quint32 &AChannelID, TRDControlMsg &AMsg)
{
    if (!AData || ASize != P2P_RD_INPUT_LEN || readLE16(AData) != P2P_RD_INPUT_LEN
        || readLE16(AData + 2) != P2P_MSG_RD_INPUT)
        return false;
    AChannelID = readLE32(AData + 10);
    AMsg.Msg = readLE32(AData + 14);
    AMsg.WParam = readLE32(AData + 18);
    AMsg.LParam = qint32(readLE32(AData + 22));
    AMsg.Result = qint32(readLE32(AData + 26));
    return true;
}

QByteArray RDEncodeJpeg(const QImage &AImage, const QRect &ARect)
{
    const QRect rect = ARect & AImage.rect();
    if (rect.isEmpty() || AImage.format() != QImage::Format_RGB32)
        return QByteArray();
    jpeg_compress_struct info{};
    JpegError error;
    initError(error);
    info.err = &error.manager;
    unsigned char *buffer = nullptr;
    unsigned long size = 0;
    if (setjmp(error.jump)) {
        jpeg_destroy_compress(&info);
        std::free(buffer);
        return QByteArray();
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = JDIMENSION(rect.width());
    info.image_height = JDIMENSION(rect.height());
    info.input_components = 4;
    info.in_color_space = JCS_EXT_BGRX; // Format_RGB32's bytes on a little-endian machine
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, RD_JPEG_QUALITY, TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(
            AImage.constScanLine(rect.top() + int(info.next_scanline)) + rect.left() * 4);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    QByteArray result(reinterpret_cast<const char *>(buffer), qsizetype(size));
    std::free(buffer);
    return result;
}

bool RDDecodeJpeg(const char *AData, qsizetype ASize, const QSize &AExpected, QImage &AImage)
{
    if (!AData || ASize <= 0 || AExpected.isEmpty())
        return false;
    QImage image;
    jpeg_decompress_struct info{};
    JpegError error;
    initError(error);
    info.err = &error.manager;
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char *>(AData), (unsigned long)ASize);
    // The size is checked before any pixel memory is taken; a progressive picture (many
    // scans, each over the whole picture) is not what a peer sends.
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK
        || int(info.image_width) != AExpected.width()
        || int(info.image_height) != AExpected.height() || info.progressive_mode) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    info.out_color_space = JCS_EXT_BGRX;
    jpeg_start_decompress(&info);
    image = QImage(AExpected, QImage::Format_RGB32);
    if (image.isNull()) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = image.scanLine(int(info.output_scanline));
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    AImage = image;
    return true;
}

QByteArray EncodeRDWholeScreen(const QImage &AScreen)
{
    const QByteArray jpeg = RDEncodeJpeg(AScreen, AScreen.rect());
    if (jpeg.isEmpty())
        return QByteArray();
    QByteArray result(WholeHeaderLen, '\0');
    result[0] = char(RD_SCREEN_WHOLE);
    writeLE16(result.data() + 1, quint16(AScreen.width()));
    writeLE16(result.data() + 3, quint16(AScreen.height()));
    return result + jpeg;
}

QByteArray EncodeRDScreenBlock(const QImage &AScreen, const QRect &ARect)
{
    const QByteArray jpeg = RDEncodeJpeg(AScreen, ARect);
    if (jpeg.isEmpty())
        return QByteArray();
    QByteArray result(BlockHeaderLen, '\0');
    result[0] = char(RD_SCREEN_BLOCK);
    writeLE32(result.data() + 1, quint32(ARect.left()));
    writeLE32(result.data() + 5, quint32(ARect.top()));
    writeLE32(result.data() + 9, quint32(ARect.right() + 1));
    writeLE32(result.data() + 13, quint32(ARect.bottom() + 1));
    return result + jpeg;
}

QRect ScanRDBand(const QImage &ALast, const QImage &ACurrent, int ATop, int ABottom,
                 const std::function<bool()> &ATerminated)
{
    if (ALast.size() != ACurrent.size() || ALast.format() != QImage::Format_RGB32
        || ACurrent.format() != QImage::Format_RGB32)
        return QRect();
    const int width = ACurrent.width();
    const int top = std::max(ATop, 0);
    const int bottom = std::min(ABottom, ACurrent.height());
    int left = width, right = 0, firstRow = -1, lastRow = -1;
    for (int y = top; y < bottom; ++y) {
        if (ATerminated && ATerminated())
            return QRect();
        const auto *last = reinterpret_cast<const quint32 *>(ALast.constScanLine(y));
        const auto *current = reinterpret_cast<const quint32 *>(ACurrent.constScanLine(y));
        if (std::memcmp(last, current, std::size_t(width) * 4) == 0)
            continue;
        // Only the columns outside what is already known can widen the rectangle.
        int x = 0;
        while (x < left && last[x] == current[x])
            ++x;
        left = std::min(left, x);
        int end = width;
        while (end > right && last[end - 1] == current[end - 1])
            --end;
        right = std::max(right, end);
        if (firstRow < 0)
            firstRow = y;
        lastRow = y;
    }
    if (firstRow < 0)
        return QRect();
    return QRect(QPoint(left, firstRow), QPoint(right - 1, lastRow));
}

// ---- the endpoint ------------------------------------------------------------------------

TP2PRDClient::~TP2PRDClient()
{
    Logout();
}

void TP2PRDClient::ProcP2PMsgItem(const char *pMsg, int ALen, const TP2PSockAddr &AFrom)
{
    TP2PClient::ProcP2PMsgItem(pMsg, ALen, AFrom);
    quint32 channelID = 0;
    TRDControlMsg msg;
    if (!DecodeP2PRDInput(pMsg, ALen, channelID, msg))
        return;
    // Under the list lock, so that the channel cannot go while it replays.
    Channels().Lock();
    RDLog.Guard("TP2PRDClient.ProcP2PMsgItem", [&] {
        if (auto *requester = dynamic_cast<TP2PRDRequester *>(Channels().FindChannel(channelID)))
            requester->ProcessMouseOrKeyEvent(msg);
    });
    Channels().UnLock();
}

// ---- the sharing side --------------------------------------------------------------------

TP2PRDRequester::TP2PRDRequester() = default;

TP2PRDRequester::~TP2PRDRequester()
{
    Stop();
}

void TP2PRDRequester::SetScreenCapture(std::unique_ptr<TScreenCapture> ACapture)
{
    FCapture = std::move(ACapture);
}

void TP2PRDRequester::SetInputInjector(std::unique_ptr<TInputInjector> AInjector)
{
    std::lock_guard guard(FInjectorLock);
    FInjector = std::move(AInjector);
}

void TP2PRDRequester::Start()
{
    TP2PNoLossChannel::Start();
    if (FWorkThread)
        return;
    if (!FCapture)
        FCapture = NewScreenCapture();
    {
        std::lock_guard guard(FInjectorLock);
        if (!FInjector)
            FInjector = NewInputInjector();
    }
    FWorkThread = std::make_unique<TWorker>("TP2PRDRequesterWorkThread");
    FWorkThread->Start([this] { WorkByThread(); });
}

void TP2PRDRequester::Stop()
{
    if (FWorkThread) {
        FWorkThread->Stop();
        FWorkThread.reset();
    }
    TP2PNoLossChannel::Stop();
}

bool TP2PRDRequester::CaptureScreen()
{
    // The previous picture becomes the last one; its buffer takes the new capture.
    std::swap(FLastScreenBitmap, FScreenBitmap);
    if (!FCapture->Capture(FScreenBitmap))
        return false;
    FScreenWidth = FScreenBitmap.width();
    FScreenHeight = FScreenBitmap.height();
    return true;
}

void TP2PRDRequester::SendMessage(const QByteArray &AMessage)
{
    if (AMessage.isEmpty() || !SendData(AMessage.constData(), AMessage.size()))
        return;
    FLastSentTick = GetTickCount();
    ++FMessagesSent;
    FBytesSent += AMessage.size();
}

void TP2PRDRequester::KeepAlive()
{
    const auto interval =
        std::min<qint64>(RD_KEEPALIVE_INTERVAL.count(), PeerTimeout().count() / 4);
    if (qint64(GetTickCount() - FLastSentTick) < interval)
        return;
    const char keepAlive = char(RD_SCREEN_KEEPALIVE);
    if (SendData(&keepAlive, 1))
        FLastSentTick = GetTickCount();
}

void TP2PRDRequester::SendWholeScreen()
{
    if (CaptureScreen() && CaptureScreen())
        SendMessage(EncodeRDWholeScreen(FScreenBitmap));
}

void TP2PRDRequester::WorkByThread()
{
    TWorker &worker = *FWorkThread;
    const auto terminated = [&worker] { return worker.Terminated(); };
    SendWholeScreen();
    while (!terminated()) {
        worker.WakeEvent().WaitFor(RD_SCAN_INTERVAL);
        if (terminated())
            break;
        if (FCapture->ScreenSize() == QSize(FScreenWidth, FScreenHeight)
            && FLastScreenBitmap.size() == FScreenBitmap.size()) {
            for (FScanlineY = 0; FScanlineY < FScreenHeight && !terminated();
                 FScanlineY += RD_BAND_ROWS) {
                const QRect changed = ScanRDBand(FLastScreenBitmap, FScreenBitmap, FScanlineY,
                                                 FScanlineY + RD_BAND_ROWS, terminated);
                if (!changed.isEmpty() && !terminated())
                    SendMessage(EncodeRDScreenBlock(FScreenBitmap, changed));
            }
            if (!terminated())
                CaptureScreen();
        } else {
            // A new resolution (or a capture that failed): the viewer gets a new picture.
            SendWholeScreen();
        }
        if (!terminated())
            KeepAlive();
        ++FCycles;
    }
}

void TP2PRDRequester::ProcessMouseOrKeyEvent(const TRDControlMsg &AMsg)
{
    if (!Active())
        return;
    std::lock_guard guard(FInjectorLock);
    if (!FInjector)
        return;
    const int x = int(quint32(AMsg.LParam) & 0xFFFF);
    const int y = int(quint32(AMsg.LParam) >> 16);
    switch (AMsg.Msg) {
    case RD_MSG_KEYDOWN:
    case RD_MSG_KEYUP:
        FInjector->Key(AMsg.WParam, AMsg.Msg == RD_MSG_KEYDOWN);
        break;
    case RD_MSG_MOUSEMOVE:
        FInjector->MoveCursor(x, y);
        break;
    case RD_MSG_LBUTTONDOWN:
    case RD_MSG_LBUTTONUP:
        FInjector->Button(TInputInjector::btLeft, AMsg.Msg == RD_MSG_LBUTTONDOWN, x, y);
        break;
    case RD_MSG_RBUTTONDOWN:
    case RD_MSG_RBUTTONUP:
        FInjector->Button(TInputInjector::btRight, AMsg.Msg == RD_MSG_RBUTTONDOWN, x, y);
        break;
    default: // a double click and everything else: nothing
        break;
    }
}

// ---- the viewing side --------------------------------------------------------------------

TP2PRDControler::TP2PRDControler()
{
    SetSynchronized(true);
}

TP2PRDControler::~TP2PRDControler()
{
    Stop();
}

bool TP2PRDControler::SendControlMessage(const TRDControlMsg &AMsg)
{
    TP2PClient *client = Client();
    if (!client || !client->Logined())
        return false;
    const QByteArray datagram =
        EncodeP2PRDInput(client->RemoteSockAddr(), RemoteChannelID(), AMsg);
    client->SendMsg(datagram.constData());
    return true;
}

void TP2PRDControler::RecvData(const char *ABuffer, qint64 ACount)
{
    if (!Active() || ACount < 1)
        return;
    bool changed = false;
    switch (quint8(ABuffer[0])) {
    case RD_SCREEN_WHOLE:
        changed = ApplyWholeScreen(ABuffer, ACount);
        break;
    case RD_SCREEN_BLOCK:
        changed = ApplyBlock(ABuffer, ACount);
        break;
    default:
        break;
    }
    if (changed && FOnScreenChange)
        FOnScreenChange(this);
}

bool TP2PRDControler::ApplyWholeScreen(const char *ABuffer, qint64 ACount)
{
    if (ACount <= WholeHeaderLen)
        return false;
    const QSize size(readLE16(ABuffer + 1), readLE16(ABuffer + 3));
    if (size.isEmpty() || size.width() > RD_MAX_SCREEN_SIDE || size.height() > RD_MAX_SCREEN_SIDE)
        return false;
    QImage screen;
    if (!RDDecodeJpeg(ABuffer + WholeHeaderLen, ACount - WholeHeaderLen, size, screen))
        return false;
    FScreenWidth = size.width();
    FScreenHeight = size.height();
    FScreenBitmap = screen;
    FLastChange = FScreenBitmap.rect();
    FLastChangeWhole = true;
    return true;
}

bool TP2PRDControler::ApplyBlock(const char *ABuffer, qint64 ACount)
{
    if (ACount <= BlockHeaderLen || FScreenBitmap.isNull())
        return false;
    const qint32 left = qint32(readLE32(ABuffer + 1));
    const qint32 top = qint32(readLE32(ABuffer + 5));
    const qint32 right = qint32(readLE32(ABuffer + 9));
    const qint32 bottom = qint32(readLE32(ABuffer + 13));
    // A block lies inside the screen the viewer has; anything else is refused unread.
    if (left < 0 || top < 0 || right <= left || bottom <= top || right > FScreenBitmap.width()
        || bottom > FScreenBitmap.height())
        return false;
    QImage block;
    if (!RDDecodeJpeg(ABuffer + BlockHeaderLen, ACount - BlockHeaderLen,
                      QSize(right - left, bottom - top), block))
        return false;
    for (int y = 0; y < block.height(); ++y)
        std::memcpy(FScreenBitmap.scanLine(top + y) + qsizetype(left) * 4, block.constScanLine(y),
                    std::size_t(block.width()) * 4);
    FLastChange = QRect(left, top, right - left, bottom - top);
    FLastChangeWhole = false;
    return true;
}
