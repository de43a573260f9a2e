// The screen through xcb: one GetImage into a shared-memory segment per capture where the
// display offers MIT-SHM (no copy through the socket), else Qt's screen grab or a plain
// GetImage.
#include "platform/ScreenCapture.h"

#include "platform/UIDispatcher.h"
#include "platform/XcbConnection.h"

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

#include <xcb/shm.h>

#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstring>

namespace {

// Shared memory is tried first, then Qt, then a plain request. Without a connection FShm stays
// false, so the segment code below can count on having one.
class XcbScreenCapture : public TScreenCapture {
public:
    XcbScreenCapture() { FShm = FDisplay.HasExtension(&xcb_shm_id) && DirectPixels(); }
    // The destructor body runs before FDisplay is destroyed, so the detach request still has its
    // connection.
    ~XcbScreenCapture() override { DropSegment(); }

    QSize ScreenSize() override
    {
        xcb_connection_t *connection = FDisplay.Connection();
        if (!connection)
            return QtScreenSize();
        // Asked of the server at each call, at the cost of a round trip, because the root window's
        // size can change while the connection is open.
        auto geometry = XcbReply(xcb_get_geometry_reply(
            connection, xcb_get_geometry(connection, FDisplay.Screen()->root), nullptr));
        return geometry ? QSize(geometry->width, geometry->height) : QSize();
    }

    bool Capture(QImage &AImage) override
    {
        const QSize size = ScreenSize();
        if (size.isEmpty())
            return false;
        // A failed shared capture falls through to the slower ways within the same call.
        if (FShm && CaptureShared(AImage, size))
            return true;
        // Where Qt has a screen its answer is final: the plain request is not tried after a failed
        // grab.
        if (QtScreenSize().isValid())
            return CaptureQt(AImage);
        // FShm may be false merely because the extension is missing, so the pixel layout is tested
        // again here.
        return DirectPixels() && CapturePlain(AImage, size);
    }

private:
    // 24-bit colour in 32-bit pixels, blue first: the bytes of Format_RGB32.
    bool DirectPixels() const
    {
        xcb_connection_t *connection = FDisplay.Connection();
        if (!connection || FDisplay.Screen()->root_depth != 24)
            return false;
        const xcb_setup_t *setup = xcb_get_setup(connection);
        if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST)
            return false;
        // Depth 24 does not settle the storage: a display may pack such pixels into 24 bits, and
        // CopyRows counts on four bytes each.
        for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem > 0;
             xcb_format_next(&it)) {
            if (it.data->depth == 24)
                return it.data->bits_per_pixel == 32;
        }
        return false;
    }

    static QSize QtScreenSize()
    {
        if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
            return QSize();
        const QScreen *screen = QGuiApplication::primaryScreen();
        return screen ? screen->size() : QSize();
    }

    // Expects source rows packed without padding: at a width of 1920 a row takes 7680 bytes, so
    // row 2 starts at byte 15360. scanLine detaches a shared QImage, so copies taken of an earlier
    // picture keep their pixels.
    static void CopyRows(QImage &AImage, const QSize &ASize, const uchar *APixels)
    {
        if (AImage.size() != ASize || AImage.format() != QImage::Format_RGB32)
            AImage = QImage(ASize, QImage::Format_RGB32);
        const qsizetype rowBytes = qsizetype(ASize.width()) * 4;
        for (int y = 0; y < ASize.height(); ++y)
            std::memcpy(AImage.scanLine(y), APixels + rowBytes * y, std::size_t(rowBytes));
    }

    // The segment only grows: 1920x1080 needs 8294400 bytes, and a later, smaller screen reuses
    // them.
    bool EnsureSegment(std::size_t ABytes)
    {
        if (FSegmentBytes >= ABytes)
            return true;
        // Dropped before the new one is made, so a failure below leaves no segment and a size of
        // 0.
        DropSegment();
        xcb_connection_t *connection = FDisplay.Connection();
        const int id = shmget(IPC_PRIVATE, ABytes, IPC_CREAT | 0600);
        if (id < 0)
            return false;
        void *address = shmat(id, nullptr, 0);
        if (address == reinterpret_cast<void *>(-1)) {
            shmctl(id, IPC_RMID, nullptr);
            return false;
        }
        const xcb_shm_seg_t segment = xcb_generate_id(connection);
        // The checked attach waits for the server's verdict. The server must have attached before
        // the segment is marked for removal, and a display that cannot reach this machine's memory
        // fails here.
        auto error = XcbReply(
            xcb_request_check(connection, xcb_shm_attach_checked(connection, segment, id, 0)));
        // Marked for removal now: it goes when both sides have detached.
        shmctl(id, IPC_RMID, nullptr);
        if (error) {
            shmdt(address);
            return false;
        }
        FSegment = segment;
        FAddress = static_cast<uchar *>(address);
        FSegmentBytes = ABytes;
        return true;
    }

    void DropSegment()
    {
        if (!FAddress)
            return;
        // xcb only queues the detach; the flush sends it, so the server lets go of its side too.
        xcb_shm_detach(FDisplay.Connection(), FSegment);
        xcb_flush(FDisplay.Connection());
        shmdt(FAddress);
        FAddress = nullptr;
        FSegmentBytes = 0;
    }

    bool CaptureShared(QImage &AImage, const QSize &ASize)
    {
        const std::size_t bytes = std::size_t(ASize.width()) * std::size_t(ASize.height()) * 4;
        if (!EnsureSegment(bytes)) {
            // Shared memory is given up for the life of this object, so later captures do not
            // repeat the failed set-up. A failed image request further down leaves it on.
            FShm = false;
            return false;
        }
        xcb_connection_t *connection = FDisplay.Connection();
        auto reply = XcbReply(xcb_shm_get_image_reply(
            connection,
            xcb_shm_get_image(connection, FDisplay.Screen()->root, 0, 0, quint16(ASize.width()),
                              quint16(ASize.height()), ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, FSegment,
                              0),
            nullptr));
        if (!reply)
            return false; // the screen changed size between the two requests
        // The server has filled the segment by the time its reply arrives, so the pixels are read
        // only after that.
        CopyRows(AImage, ASize, FAddress);
        return true;
    }

    bool CapturePlain(QImage &AImage, const QSize &ASize)
    {
        xcb_connection_t *connection = FDisplay.Connection();
        auto reply = XcbReply(xcb_get_image_reply(
            connection,
            xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, FDisplay.Screen()->root, 0, 0,
                          quint16(ASize.width()), quint16(ASize.height()), ~0u),
            nullptr));
        // The size was asked for in an earlier request; a shorter answer would make CopyRows read
        // past the end of the reply.
        if (!reply
            || xcb_get_image_data_length(reply.get()) < qint64(ASize.width()) * ASize.height() * 4)
            return false;
        CopyRows(AImage, ASize, xcb_get_image_data(reply.get()));
        return true;
    }

    static bool CaptureQt(QImage &AImage)
    {
        QImage grabbed;
        // The lambda fills a local by reference, so this counts on the call returning only once
        // the lambda has run.
        UIDispatcher::RunOnUIThread([&] {
            if (QScreen *screen = QGuiApplication::primaryScreen())
                grabbed = screen->grabWindow(0).toImage();
        });
        if (grabbed.isNull())
            return false;
        AImage = grabbed.convertToFormat(QImage::Format_RGB32);
        return true;
    }

    TXcbConnection FDisplay;
    bool FShm = false;
    xcb_shm_seg_t FSegment = 0;
    uchar *FAddress = nullptr;
    // The capacity of the segment, not the size of the last picture; 0 while there is none.
    std::size_t FSegmentBytes = 0;
};

} // namespace

std::unique_ptr<TScreenCapture> NewScreenCapture()
{
    return std::make_unique<XcbScreenCapture>();
}
