// The synthetic device: one microphone that hears a tone that swells and fades, one camera that
// films a moving test pattern, and one audio output that takes what it is given. Capture runs on a
// thread of its own at the pace of a real device.
#include "platform/Device.h"

#include "platform/DebugOutput.h"

#include <QtEndian>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <numbers>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// A capture thread that produces one delivery per period until stopped.
class TPacedCapture {
public:
    ~TPacedCapture() { Stop(); }

    bool Active() const { return FActive.load(); }

    void Start(std::chrono::microseconds APeriod, std::function<void(quint64)> AProduce)
    {
        Stop();
        FStop = false;
        FActive = true;
        FThread = std::thread([this, APeriod, produce = std::move(AProduce)] {
            Clock::time_point next = Clock::now();
            for (quint64 index = 0;; ++index) {
                produce(index);
                next += APeriod;
                std::unique_lock lock(FLock);
                if (FWake.wait_until(lock, next, [this] { return FStop; }))
                    return;
            }
        });
    }

    void Stop()
    {
        {
            std::lock_guard guard(FLock);
            FStop = true;
        }
        FWake.notify_all();
        if (FThread.joinable())
            FThread.join();
        FActive = false;
    }

private:
    std::mutex FLock;
    std::condition_variable FWake;
    bool FStop = false;
    std::atomic<bool> FActive{false};
    std::thread FThread;
};

class TSyntheticPlayer : public TAudioPlayer {
public:
    bool Open(int ADevice, const TMediaType &) override
    {
        return ADevice >= 0 && ADevice < SyntheticDeviceNames().AudioRenders.size();
    }
    void Input(const char *, int) override {}
    void Close() override {}
};

class TSyntheticDevice : public TDeviceLibrary {
public:
    ~TSyntheticDevice() override
    {
        FAudio.Stop();
        FVideo.Stop();
    }

    QString BackEndName() const override { return QStringLiteral("synthetic"); }
    bool IsActiveAudioCapture() const override { return FAudio.Active(); }
    bool IsActiveVideoCapture() const override { return FVideo.Active(); }

protected:
    void StartAudioCapture(int ADevice, int AChannels, int ASamplesPerSec, int ABitsPerSample,
                           int ABytesPerDelivery) override
    {
        // The tone is what one microphone of 16-bit mono hears; other formats are not made.
        if (ADevice < 0 || ADevice >= SyntheticDeviceNames().AudioCaptures.size() || AChannels != 1
            || ABitsPerSample != 16 || ASamplesPerSec <= 0 || ABytesPerDelivery < 2
            || FAudio.Active())
            return;
        const int samples = ABytesPerDelivery / 2;
        const TMediaType type = PcmAudioMediaType(ASamplesPerSec, 1);
        SetAudioCaptureMediaType(&type);
        const auto period = std::chrono::microseconds(qint64(samples) * 1000000 / ASamplesPerSec);
        FAudio.Start(period, [this, samples](quint64 index) {
            std::vector<qint16> buffer(std::size_t(samples), 0);
            FillSyntheticTone(buffer.data(), samples, index * quint64(samples));
            DeliverAudio(reinterpret_cast<const char *>(buffer.data()), samples * 2);
        });
    }

    void StopAudioCapture() override
    {
        FAudio.Stop();
        SetAudioCaptureMediaType(nullptr);
    }

    void StartVideoCapture(int ADevice, int AFrameRate, int ABitCount, int AWidth,
                           int AHeight) override
    {
        if (ADevice < 0 || ADevice >= SyntheticDeviceNames().VideoCaptures.size()
            || ABitCount != 24 || AFrameRate <= 0 || AWidth < 1 || AHeight < 1
            || AWidth > MAX_VIDEO_DIMENSION || AHeight > MAX_VIDEO_DIMENSION || FVideo.Active())
            return;
        const TMediaType type = Rgb24VideoMediaType(AWidth, AHeight, AFrameRate);
        SetVideoCaptureMediaType(&type);
        FVideo.Start(std::chrono::microseconds(1000000 / AFrameRate), [this, AWidth,
                                                                       AHeight](quint64 index) {
            const QByteArray frame = SyntheticPatternFrame(AWidth, AHeight, int(index));
            DeliverVideo(frame.constData(), int(frame.size()));
        });
    }

    void StopVideoCapture() override
    {
        FVideo.Stop();
        SetVideoCaptureMediaType(nullptr);
    }

    QStringList AudioCaptureNames() override { return SyntheticDeviceNames().AudioCaptures; }
    QStringList AudioRenderNames() override { return SyntheticDeviceNames().AudioRenders; }
    QStringList VideoCaptureNames() override { return SyntheticDeviceNames().VideoCaptures; }
    std::unique_ptr<TAudioPlayer> NewAudioPlayer() override
    {
        return std::make_unique<TSyntheticPlayer>();
    }

private:
    TPacedCapture FAudio;
    TPacedCapture FVideo;
};

} // namespace

TSyntheticDeviceNames &SyntheticDeviceNames()
{
    static TSyntheticDeviceNames names;
    return names;
}

std::unique_ptr<TDeviceLibrary> NewSyntheticDevice()
{
    return std::make_unique<TSyntheticDevice>();
}

void FillSyntheticTone(qint16 *ASamples, int ACount, quint64 AFirstSample)
{
    const double step = 2 * std::numbers::pi * SYNTHETIC_TONE_HZ / AUDIO_CAPTURE_RATE;
    for (int i = 0; i < ACount; ++i) {
        // The phase is taken modulo one second of samples so that it stays exact for hours.
        const quint64 n = (AFirstSample + quint64(i)) % AUDIO_CAPTURE_RATE;
        // A level that rises and falls as speech does (twice a second, from a twentieth of
        // the peak to all of it): a steady tone is what a call's noise suppression removes.
        const double swell =
            std::sin(std::numbers::pi * SYNTHETIC_SWELL_HZ * double(n) / AUDIO_CAPTURE_RATE);
        const double level = 8000.0 * (0.05 + 0.95 * swell * swell);
        ASamples[i] = qint16(std::lround(level * std::sin(step * double(n))));
    }
}

QByteArray SyntheticPatternFrame(int AWidth, int AHeight, int AFrame)
{
    // Colour bars with a soft gradient, and a bright square that travels across them.
    const int stride = (AWidth * 3 + 3) / 4 * 4;
    QByteArray bytes(qsizetype(stride) * AHeight, '\0');
    const int square = std::max(AHeight / 6, 4);
    const int squareX = (AFrame * 4) % std::max(AWidth - square, 1);
    const int squareY =
        (AHeight - square) / 2 + int(std::lround((AHeight / 4) * std::sin(AFrame * 0.15)));
    static const uchar bars[8][3] = {{235, 235, 235}, {16, 235, 235}, {235, 235, 16},
                                     {16, 235, 16},   {235, 16, 235}, {16, 16, 235},
                                     {235, 16, 16},   {16, 16, 16}};
    for (int y = 0; y < AHeight; ++y) {
        // Bottom-up rows: row 0 of the body is the picture's last line.
        uchar *row = reinterpret_cast<uchar *>(bytes.data()) + qsizetype(AHeight - 1 - y) * stride;
        for (int x = 0; x < AWidth; ++x) {
            const uchar *bar = bars[x * 8 / AWidth];
            const int shade = 64 + 191 * y / std::max(AHeight - 1, 1);
            const bool inSquare =
                x >= squareX && x < squareX + square && y >= squareY && y < squareY + square;
            for (int c = 0; c < 3; ++c)
                row[x * 3 + c] = inSquare ? uchar(255 - bar[c] / 2) : uchar(bar[c] * shade / 255);
        }
    }
    return bytes;
}
