// The device layer over Qt Multimedia: the machine's microphones, audio outputs and cameras.
// Qt's capture and output objects live on one thread of their own with its event loop; the
// operations hand their work to it and wait, so they may be called from any other thread.
#include "platform/Device.h"

#include "platform/DebugOutput.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QAudioSource>
#include <QCamera>
#include <QCameraDevice>
#include <QCoreApplication>
#include <QImage>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QThread>
#include <QVideoFrame>
#include <QVideoSink>
#include <QtEndian>

#include <cstring>
#include <functional>

namespace {

// The sample format is fixed at 16 bits, which is why StartAudioCapture turns down any other
// sample size.
QAudioFormat pcmFormat(int ASamplesPerSec, int AChannels)
{
    QAudioFormat format;
    format.setSampleRate(ASamplesPerSec);
    format.setChannelCount(AChannels);
    format.setSampleFormat(QAudioFormat::Int16);
    return format;
}

// The thread that owns every Qt Multimedia object of the back end.
class TDeviceThread {
public:
    TDeviceThread()
    {
        FThread.setObjectName(QStringLiteral("device"));
        FThread.start();
        // Work invoked on FContext runs in the thread the object belongs to, so moving it here is
        // what directs Run's calls to the device thread.
        FContext.moveToThread(&FThread);
    }
    ~TDeviceThread()
    {
        // Ends the event loop and waits for the thread to finish, because a QThread must not be
        // destroyed while it runs.
        FThread.quit();
        FThread.wait();
    }

    // Runs the work on the device thread and returns when it has run.
    void Run(const std::function<void()> &AWork)
    {
        // A blocking call queued to the current thread would wait for itself forever. Work
        // requested on the device thread, for example by a capture callback that feeds a player,
        // is therefore run directly.
        if (QThread::currentThread() == &FThread)
            AWork();
        else
            QMetaObject::invokeMethod(&FContext, AWork, Qt::BlockingQueuedConnection);
    }
    QObject *Context() { return &FContext; }

private:
    QThread FThread;
    QObject FContext;
};

// Qt's device lists come from the application's media back end; without an application
// object there is nothing to list.
bool haveApplication()
{
    return QCoreApplication::instance() != nullptr;
}

// Refers to the back end's thread without owning it, so the player must be closed before that
// thread ends. Its Qt objects are created, used and deleted inside Run.
class TMultimediaPlayer : public TAudioPlayer {
public:
    explicit TMultimediaPlayer(TDeviceThread &AThread) : FThread(AThread) {}
    ~TMultimediaPlayer() override { Close(); }

    bool Open(int ADevice, const TMediaType &AType) override
    {
        const QList<QAudioDevice> outputs =
            haveApplication() ? QMediaDevices::audioOutputs() : QList<QAudioDevice>();
        // The format block must hold at least 16 bytes before its fields are read below.
        if (ADevice < 0 || ADevice >= outputs.size() || AType.Format.size() < 16)
            return false;
        const auto *wave = reinterpret_cast<const uchar *>(AType.Format.constData());
        // The fields are little-endian whatever the machine: the channel count is at byte 2 and
        // the sample rate at byte 4. The bytes 80 3E 00 00 there mean 16000.
        const int channels = qFromLittleEndian<quint16>(wave + 2);
        const int rate = int(qFromLittleEndian<quint32>(wave + 4));
        bool opened = false;
        FThread.Run([&] {
            // Opening again replaces the former sink, which would otherwise leak and go on
            // playing.
            CloseOnThread();
            FSink = new QAudioSink(outputs.at(ADevice), pcmFormat(rate, channels));
            // Qt expects a factor, so a stored volume of 50 becomes 0.5.
            FSink->setVolume(FVolume / 100.0);
            FStream = FSink->start();
            opened = FStream != nullptr;
        });
        return opened;
    }
    void Input(const char *AData, int ALen) override
    {
        const QByteArray bytes(AData, ALen);
        FThread.Run([&] {
            // Before a successful Open and after Close there is no stream, and the samples are
            // dropped.
            if (FStream)
                FStream->write(bytes);
        });
    }
    void Close() override
    {
        FThread.Run([this] { CloseOnThread(); });
    }

private:
    void CloseOnThread()
    {
        if (FSink) {
            FSink->stop();
            delete FSink;
        }
        FSink = nullptr;
        // The stream belongs to the sink and is gone with it, so it is cleared rather than
        // deleted. With both pointers null, closing a second time does nothing.
        FStream = nullptr;
    }

    TDeviceThread &FThread;
    QAudioSink *FSink = nullptr;
    QIODevice *FStream = nullptr;
};

class TMultimediaDevice : public TDeviceLibrary {
public:
    // The clean-up has to happen here, not in the base destructor: the device thread still runs,
    // and the stop functions of this class can still be called. Players go first because they too
    // need the thread.
    ~TMultimediaDevice() override
    {
        DestroyAllAudioPlayers();
        StopAudioCapture();
        StopVideoCapture();
    }

    QString BackEndName() const override { return QStringLiteral("multimedia"); }

    bool IsActiveAudioCapture() const override { return FAudioActive.load(); }
    bool IsActiveVideoCapture() const override { return FVideoActive.load(); }

protected:
    void StartAudioCapture(int ADevice, int AChannels, int ASamplesPerSec, int ABitsPerSample,
                           int ABytesPerDelivery) override
    {
        // A delivery size of 0 or less must not get through, since the loop that cuts the
        // deliveries would then never end.
        if (IsActiveAudioCapture() || ABitsPerSample != 16 || ABytesPerDelivery <= 0)
            return;
        // The position refers to the list as it is now, in the same order as AudioCaptureNames
        // gives it.
        const QList<QAudioDevice> inputs =
            haveApplication() ? QMediaDevices::audioInputs() : QList<QAudioDevice>();
        if (ADevice < 0 || ADevice >= inputs.size())
            return;
        FThread.Run([&] {
            FSource = new QAudioSource(inputs.at(ADevice), pcmFormat(ASamplesPerSec, AChannels));
            QIODevice *stream = FSource->start();
            if (!stream) {
                delete FSource;
                FSource = nullptr;
                return;
            }
            // Deliveries have the asked size whatever the device hands over at a time.
            QObject::connect(stream, &QIODevice::readyRead, FThread.Context(),
                             [this, stream, ABytesPerDelivery] {
                                 // What does not fill a delivery waits for the next read: 1500
                                 // bytes give two deliveries of 640 and leave 220.
                                 FPending += stream->readAll();
                                 while (FPending.size() >= ABytesPerDelivery) {
                                     DeliverAudio(FPending.constData(), ABytesPerDelivery);
                                     FPending.remove(0, ABytesPerDelivery);
                                 }
                             });
        });
        // Run has returned, so FSource already shows whether the device started. If it did not,
        // neither the type nor the active flag is set.
        if (!FSource)
            return;
        const TMediaType type = PcmAudioMediaType(ASamplesPerSec, AChannels);
        // The type is stored before the flag is raised, so whoever sees capture active also finds
        // its format.
        SetAudioCaptureMediaType(&type);
        FAudioActive = true;
    }

    void StopAudioCapture() override
    {
        FThread.Run([this] {
            if (FSource) {
                FSource->stop();
                delete FSource;
            }
            FSource = nullptr;
            // Left-over bytes are discarded so that the next capture does not begin with sound
            // from this one.
            FPending.clear();
        });
        FAudioActive = false;
        SetAudioCaptureMediaType(nullptr);
    }

    void StartVideoCapture(int ADevice, int AFrameRate, int ABitCount, int AWidth,
                           int AHeight) override
    {
        // DeliverFrame writes three bytes per pixel, so 24 bits is the one depth accepted.
        if (IsActiveVideoCapture() || ABitCount != 24 || AWidth < 1 || AHeight < 1
            || AWidth > MAX_VIDEO_DIMENSION || AHeight > MAX_VIDEO_DIMENSION)
            return;
        const QList<QCameraDevice> cameras =
            haveApplication() ? QMediaDevices::videoInputs() : QList<QCameraDevice>();
        if (ADevice < 0 || ADevice >= cameras.size())
            return;
        FThread.Run([&] {
            FCamera = new QCamera(cameras.at(ADevice));
            FSession = new QMediaCaptureSession;
            FSink = new QVideoSink;
            FSession->setCamera(FCamera);
            FSession->setVideoSink(FSink);
            // Connected before the camera starts, so the first picture is not missed.
            // FThread.Context() as receiver makes the pictures arrive on the device thread.
            QObject::connect(FSink, &QVideoSink::videoFrameChanged, FThread.Context(),
                             [this, AWidth, AHeight](const QVideoFrame &frame) {
                                 DeliverFrame(frame, AWidth, AHeight);
                             });
            FCamera->start();
        });
        const TMediaType type = Rgb24VideoMediaType(AWidth, AHeight, AFrameRate);
        SetVideoCaptureMediaType(&type);
        FVideoActive = true;
    }

    void StopVideoCapture() override
    {
        FThread.Run([this] {
            if (FCamera)
                FCamera->stop();
            // The session refers to the sink and the camera, so it is deleted before them.
            // Deleting null pointers has no effect, so stopping without a running capture is
            // harmless.
            delete FSession;
            delete FSink;
            delete FCamera;
            FSession = nullptr;
            FSink = nullptr;
            FCamera = nullptr;
        });
        FVideoActive = false;
        SetVideoCaptureMediaType(nullptr);
    }

    // The order of Qt's list is kept, because a name's position is the index StartAudioCapture
    // expects.
    QStringList AudioCaptureNames() override
    {
        QStringList names;
        if (haveApplication()) {
            for (const QAudioDevice &device : QMediaDevices::audioInputs())
                names << device.description();
        }
        return names;
    }
    QStringList AudioRenderNames() override
    {
        QStringList names;
        if (haveApplication()) {
            for (const QAudioDevice &device : QMediaDevices::audioOutputs())
                names << device.description();
        }
        return names;
    }
    QStringList VideoCaptureNames() override
    {
        QStringList names;
        if (haveApplication()) {
            for (const QCameraDevice &device : QMediaDevices::videoInputs())
                names << device.description();
        }
        return names;
    }
    std::unique_ptr<TAudioPlayer> NewAudioPlayer() override
    {
        return std::make_unique<TMultimediaPlayer>(FThread);
    }

private:
    // A camera picture becomes the capture format: scaled to the asked size, 24-bit, rows
    // bottom-up as in a bitmap body.
    void DeliverFrame(const QVideoFrame &AFrame, int AWidth, int AHeight)
    {
        // Format_BGR888 stores blue first, the byte order of a 24-bit bitmap. A frame that cannot
        // be converted gives a null image and is skipped.
        const QImage picture =
            AFrame.toImage()
                .scaled(AWidth, AHeight, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                .convertToFormat(QImage::Format_BGR888);
        if (picture.isNull())
            return;
        // Bitmap rows are padded to a multiple of 4 bytes. A width of 352 needs 1056 bytes and no
        // padding; a width of 350 needs 1050 and is rounded up to 1052.
        const int stride = (AWidth * 3 + 3) / 4 * 4;
        QByteArray body(qsizetype(stride) * AHeight, '\0');
        // The top row goes last: at height 288, row 0 is copied to row 287. Copying row by row is
        // needed because the image's own row length may differ from stride; the padding keeps its
        // zeros.
        for (int y = 0; y < AHeight; ++y)
            std::memcpy(body.data() + qsizetype(AHeight - 1 - y) * stride,
                        picture.constScanLine(y), std::size_t(AWidth) * 3);
        DeliverVideo(body.constData(), int(body.size()));
    }

    // Declared first and so destroyed last, after the other members.
    TDeviceThread FThread;
    QAudioSource *FSource = nullptr;
    QByteArray FPending;
    // Atomic because the active state is read by threads that hold no lock shared with the one
    // changing it.
    std::atomic<bool> FAudioActive{false};
    QCamera *FCamera = nullptr;
    QMediaCaptureSession *FSession = nullptr;
    QVideoSink *FSink = nullptr;
    std::atomic<bool> FVideoActive{false};
};

} // namespace

std::unique_ptr<TDeviceLibrary> NewMultimediaDevice()
{
    return std::make_unique<TMultimediaDevice>();
}
