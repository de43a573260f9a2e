// The device layer: the synthetic back end lists one device of each kind, captures its tone
// and its moving pattern for every registered callback and plays into its output; the Qt
// Multimedia back end copes with a machine that has no devices; the back end is chosen by
// setting or environment; media type records keep their layout and refuse what is too big.
#include "core/Config.h"
#include "platform/Device.h"
#include "platform/MediaType.h"
#include "platform/WindowMessage.h"

#include "common/TestServer.h"

#include <QCoreApplication>
#include <QtEndian>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace {

// Collects what a callback pair receives.
struct Catcher {
    // Guards deliveries, so that Proc can run on another thread while the test counts and reads.
    std::mutex lock;
    std::vector<QByteArray> deliveries;

    // The user pointer must be the Catcher given at registration, and it must outlive that
    // registration. The bytes are copied, so the caller's buffer may be reused as soon as Proc
    // returns.
    static void Proc(void *user, const char *data, int length)
    {
        auto *self = static_cast<Catcher *>(user);
        std::lock_guard guard(self->lock);
        self->deliveries.emplace_back(data, length);
    }
    std::size_t Count()
    {
        std::lock_guard guard(lock);
        return deliveries.size();
    }
    // Returns a copy, which stays valid when a later delivery makes the vector grow. An index not
    // yet delivered throws, so tests wait on Count() first.
    QByteArray At(std::size_t index)
    {
        std::lock_guard guard(lock);
        return deliveries.at(index);
    }
};

} // namespace

TEST(Device, SyntheticMicrophoneDeliversItsToneToEveryRegisteredPair)
{
    std::unique_ptr<TDeviceLibrary> device = NewSyntheticDevice();
    EXPECT_EQ(device->GetAudioCaptureDevices().size(), 1);
    EXPECT_EQ(device->GetAudioRenderDevices().size(), 1);
    EXPECT_EQ(device->GetVideoCaptureDevices().size(), 1);

    Catcher first, second;
    // Both registrations use the same function and differ only in the user pointer, so the library
    // has to tell them apart by the whole pair. They are made before opening, so that the first
    // delivery caught is the first one produced.
    device->RegisterAudioDataCallProc(&Catcher::Proc, &first);
    device->RegisterAudioDataCallProc(&Catcher::Proc, &second);
    TMediaType type;
    EXPECT_FALSE(device->GetAudioCaptureMediaType(type)) << "nothing to describe before opening";
    device->OpenAudioCapture(0, 1, AUDIO_CAPTURE_RATE, 16, AUDIO_CAPTURE_BYTES);
    ASSERT_TRUE(device->IsActiveAudioCapture());
    ASSERT_TRUE(device->GetAudioCaptureMediaType(type));
    EXPECT_EQ(type.majortype, MediaTypeIds::Audio());
    EXPECT_EQ(type.formattype, MediaTypeIds::WaveFormatEx());
    // Offset 4 of a WAVEFORMATEX is the sample rate, after the 16-bit format tag and the 16-bit
    // channel count.
    EXPECT_EQ(qFromLittleEndian<quint32>(type.Format.constData() + 4), 16000u);

    ASSERT_TRUE(WaitUntil([&] { return first.Count() >= 3 && second.Count() >= 3; }, 10s));
    // Once unregistering returns, that pair hears nothing more while the other goes on.
    device->UnRegisterAudioDataCallProc(&Catcher::Proc, &first);
    // The count is taken after unregistering, so a delivery that came in just before does not
    // matter. Three more deliveries to second then prove that capture went on long enough for
    // first to have heard something.
    const std::size_t heard = first.Count();
    const std::size_t secondBefore = second.Count();
    ASSERT_TRUE(WaitUntil([&] { return second.Count() >= secondBefore + 3; }, 10s));
    EXPECT_EQ(first.Count(), heard);

    // One delivery is 320 samples of 16 bits, 640 bytes or 20 ms at 16000 Hz. The last argument of
    // FillSyntheticTone is the position of the first sample, so deliveries 0, 1 and 2 must start
    // at samples 0, 320 and 640: the tone runs on without a gap.
    std::vector<qint16> expected(320);
    for (std::size_t i = 0; i < 3; ++i) {
        const QByteArray delivery = first.At(i);
        ASSERT_EQ(delivery.size(), AUDIO_CAPTURE_BYTES);
        FillSyntheticTone(expected.data(), 320, i * 320);
        EXPECT_EQ(std::memcmp(delivery.constData(), expected.data(), 640), 0) << i;
    }
    device->CloseAudioCapture();
    EXPECT_FALSE(device->IsActiveAudioCapture());
    EXPECT_FALSE(device->GetAudioCaptureMediaType(type));
    // The catchers are declared after the device and die before it, so no registration may be left
    // pointing at them.
    device->UnRegisterAudioDataCallProc(&Catcher::Proc, &second);
}

// Capture is shared by its users (two calls at once, a call and the camera snapshot): the
// first open starts the device, each close ends one use, and only the last one stops it;
// every user hears the same deliveries meanwhile. A close without a use changes nothing.
TEST(Device, CaptureRunsUntilItsLastUserClosesIt)
{
    std::unique_ptr<TDeviceLibrary> device = NewSyntheticDevice();
    Catcher heard;
    device->RegisterAudioDataCallProc(&Catcher::Proc, &heard);
    // Puts the audio and video calls into one shape, so the same loop checks the counting of both.
    struct Kind {
        const char *Name;
        std::function<bool()> Open;
        std::function<void()> Close;
        std::function<bool()> Active;
        std::function<int()> Users;
    };
    const Kind kinds[] = {
        {"audio", [&] { return device->OpenAudioCapture(0, 1, AUDIO_CAPTURE_RATE, 16, 640); },
         [&] { device->CloseAudioCapture(); }, [&] { return device->IsActiveAudioCapture(); },
         [&] { return device->AudioCaptureUsers(); }},
        {"video",
         [&] {
             return device->OpenVideoCapture(0, VIDEO_CAPTURE_FPS, 24, VIDEO_CAPTURE_WIDTH,
                                             VIDEO_CAPTURE_HEIGHT);
         },
         [&] { device->CloseVideoCapture(); }, [&] { return device->IsActiveVideoCapture(); },
         [&] { return device->VideoCaptureUsers(); }},
    };
    for (const Kind &kind : kinds) {
        SCOPED_TRACE(kind.Name);
        // This close has no use to end. If it took the count to -1, the two opens below would give
        // 1 instead of 2.
        kind.Close();
        EXPECT_FALSE(kind.Active());
        ASSERT_TRUE(kind.Open()) << "the first user starts the device";
        ASSERT_TRUE(kind.Open()) << "a second one joins it";
        EXPECT_EQ(kind.Users(), 2);
        kind.Close();
        EXPECT_TRUE(kind.Active()) << "the other user still holds it";
        // heard is registered for audio alone, so there are no video deliveries to count.
        if (std::string(kind.Name) == "audio") {
            const std::size_t before = heard.Count();
            EXPECT_TRUE(WaitUntil([&] { return heard.Count() >= before + 3; }, 10s));
        }
        kind.Close();
        EXPECT_FALSE(kind.Active());
        EXPECT_EQ(kind.Users(), 0);
        // One close too many again, this time after real uses: the count has to stay at 0.
        kind.Close();
        EXPECT_EQ(kind.Users(), 0);
    }
    // A device the list does not have holds nothing and leaves a running capture as it was.
    ASSERT_TRUE(kinds[0].Open());
    EXPECT_EQ(device->AudioCaptureDevice(), 0);
    // The names are state shared by the whole process, and the running library sees the change at
    // its next open. Index 0 is now A and 1 is B; index 2 is one past the end.
    SyntheticDeviceNames().AudioCaptures = {QStringLiteral("A"), QStringLiteral("B")};
    // Asking for device 1 while device 0 runs adds a user but does not switch: the device stays 0
    // and the count becomes 2, which is why two closes follow.
    EXPECT_TRUE(device->OpenAudioCapture(1, 1, AUDIO_CAPTURE_RATE, 16, 640))
        << "joins the running capture";
    EXPECT_EQ(device->AudioCaptureDevice(), 0);
    device->CloseAudioCapture();
    device->CloseAudioCapture();
    EXPECT_FALSE(device->OpenAudioCapture(2, 1, AUDIO_CAPTURE_RATE, 16, 640));
    EXPECT_EQ(device->AudioCaptureUsers(), 0);
    ASSERT_TRUE(device->OpenAudioCapture(1, 1, AUDIO_CAPTURE_RATE, 16, 640));
    EXPECT_EQ(device->AudioCaptureDevice(), 1) << "any device the list names captures";
    device->CloseAllCapture();
    EXPECT_FALSE(device->IsActiveAudioCapture());
    EXPECT_EQ(device->AudioCaptureUsers(), 0);
    // Puts the default names back, because later tests count on a list with one device of each
    // kind.
    SyntheticDeviceNames() = TSyntheticDeviceNames();
    device->UnRegisterAudioDataCallProc(&Catcher::Proc, &heard);
}

TEST(Device, SyntheticCameraFilmsAMovingPatternAtTheCallSize)
{
    std::unique_ptr<TDeviceLibrary> device = NewSyntheticDevice();
    Catcher frames;
    device->RegisterVideoDataCallProc(&Catcher::Proc, &frames);
    device->OpenVideoCapture(0, VIDEO_CAPTURE_FPS, 24, VIDEO_CAPTURE_WIDTH, VIDEO_CAPTURE_HEIGHT);
    ASSERT_TRUE(device->IsActiveVideoCapture());
    TMediaType type;
    ASSERT_TRUE(device->GetVideoCaptureMediaType(type));
    const TVideoGeometry geometry = VideoGeometry(type);
    EXPECT_EQ(geometry.Width, 352);
    EXPECT_EQ(geometry.Height, 288);
    // 352 * 3 = 1056 bytes a row is already a multiple of 4, so rows need no padding and a frame
    // takes 304128 bytes.
    EXPECT_EQ(geometry.BitmapSize, 352 * 288 * 3);

    ASSERT_TRUE(WaitUntil([&] { return frames.Count() >= 2; }, 10s));
    device->CloseVideoCapture();
    device->UnRegisterVideoDataCallProc(&Catcher::Proc, &frames);
    // The last argument is the frame number. The catcher was registered before opening, so its
    // first delivery has to be frame 0.
    EXPECT_EQ(frames.At(0), SyntheticPatternFrame(352, 288, 0));
    EXPECT_EQ(frames.At(0).size(), geometry.BitmapSize);
    EXPECT_NE(frames.At(0), frames.At(1)) << "the pattern moves";
}

TEST(Device, CaptureAndPlayersRefuseWhatNoDeviceHas)
{
    std::unique_ptr<TDeviceLibrary> device = NewSyntheticDevice();
    // The synthetic list holds one device of each kind, so index 1 is just past the end and -1
    // just before the start.
    device->OpenAudioCapture(1, 1, AUDIO_CAPTURE_RATE, 16, AUDIO_CAPTURE_BYTES);
    device->OpenVideoCapture(-1, VIDEO_CAPTURE_FPS, 24, 352, 288);
    EXPECT_FALSE(device->IsActiveAudioCapture());
    EXPECT_FALSE(device->IsActiveVideoCapture());

    const quint32 player = device->CreateAudioPlayer();
    EXPECT_NE(player, 0u);
    const TMediaType pcm = PcmAudioMediaType(AUDIO_CAPTURE_RATE, 1);
    // A refused output does not spoil the player: the same handle opens on output 0 right after.
    EXPECT_FALSE(device->OpenAudioPlayer(player, 3, pcm));
    EXPECT_TRUE(device->OpenAudioPlayer(player, 0, pcm));
    const QByteArray samples(640, '\1');
    device->AudioPlayerInput(player, samples.constData(), 640);
    EXPECT_EQ(device->AudioPlayerInputBytes(player), 640);
    device->DestroyAudioPlayer(player);
    // A handle that is gone is ignored.
    device->AudioPlayerInput(player, samples.constData(), 640);
    // The 640 bytes queued before are gone with the player, and the input sent after its end was
    // not counted.
    EXPECT_EQ(device->AudioPlayerInputBytes(player), 0);
    EXPECT_FALSE(device->OpenAudioPlayer(player, 0, pcm));
}

// This machine, like many servers, has no sound card and no camera: the Qt Multimedia back
// end must list nothing and refuse to open, without failing.
TEST(Device, MultimediaBackEndHandlesEmptyDeviceLists)
{
    std::unique_ptr<TDeviceLibrary> device = NewMultimediaDevice();
    EXPECT_EQ(device->BackEndName(), QStringLiteral("multimedia"));
    const QStringList microphones = device->GetAudioCaptureDevices();
    const QStringList outputs = device->GetAudioRenderDevices();
    const QStringList cameras = device->GetVideoCaptureDevices();
    EXPECT_LE(microphones.size(), DEVICE_LIST_CAPACITY);
    // Each index equals the size of its list, one past the last device, so the open must be
    // refused whether the machine has devices or not. With an empty list that index is 0.
    device->OpenAudioCapture(int(microphones.size()), 1, AUDIO_CAPTURE_RATE, 16, 640);
    device->OpenVideoCapture(int(cameras.size()), VIDEO_CAPTURE_FPS, 24, 352, 288);
    EXPECT_FALSE(device->IsActiveAudioCapture());
    EXPECT_FALSE(device->IsActiveVideoCapture());
    TMediaType type;
    EXPECT_FALSE(device->GetVideoCaptureMediaType(type));
    const quint32 player = device->CreateAudioPlayer();
    EXPECT_FALSE(
        device->OpenAudioPlayer(player, int(outputs.size()), PcmAudioMediaType(16000, 1)));
    const QByteArray samples(640, '\0');
    device->AudioPlayerInput(player, samples.constData(), 640); // an unopened player: ignored
    device->CloseAudioCapture();
    device->CloseVideoCapture();
}

TEST(Device, TheBackEndIsChosenBySettingOrEnvironment)
{
    struct Case {
        const char *text;
        TDeviceChoice choice;
    };
    // Spaces around the word and its case do not matter. Empty or unknown text falls back to the
    // automatic choice and is no error.
    for (const Case &c :
         {Case{"synthetic", TDeviceChoice::Synthetic},
          Case{" Multimedia ", TDeviceChoice::Multimedia}, Case{"", TDeviceChoice::Automatic},
          Case{"camera", TDeviceChoice::Automatic}})
        EXPECT_EQ(DeviceChoiceFromText(QString::fromLatin1(c.text)), c.choice) << c.text;

    // The setting lives in the application-wide multimedia file.
    {
        TMultimediaOptions saved(nullptr);
        saved.SetDeviceBackEnd(QStringLiteral("synthetic"));
        EXPECT_TRUE(saved.SaveData().Ok());
        TMultimediaOptions loaded(nullptr);
        // The new object is still empty before LoadData, so the value checked next can only have
        // come from the file.
        EXPECT_EQ(loaded.DeviceBackEnd(), QString());
        loaded.LoadData();
        EXPECT_EQ(DeviceChoiceFromText(loaded.DeviceBackEnd()), TDeviceChoice::Synthetic);
    }

    // The environment wins over the argument: multimedia is asked for, yet the synthetic back end
    // is loaded.
    qputenv("TOLVA_DEVICE", "synthetic");
    ASSERT_TRUE(InitLibrary_RyDevice(TDeviceChoice::Multimedia));
    EXPECT_EQ(RyDevice()->BackEndName(), QStringLiteral("synthetic"));
    EXPECT_FALSE(InitLibrary_RyDevice()) << "a second load changes nothing";
    UnInitLibrary_RyDevice();
    EXPECT_EQ(RyDevice(), nullptr);
    // Must go before the checks below, or the variable would override their choices too.
    qunsetenv("TOLVA_DEVICE");

    // Without any real capture device the automatic choice is the synthetic one.
    const std::unique_ptr<TDeviceLibrary> real = NewMultimediaDevice();
    // The expected back end is worked out from the real lists, so the test holds on machines with
    // and without devices. Outputs do not count: a machine with speakers alone still gets the
    // synthetic one.
    const bool hasDevices =
        !real->GetAudioCaptureDevices().isEmpty() || !real->GetVideoCaptureDevices().isEmpty();
    ASSERT_TRUE(InitLibrary_RyDevice(TDeviceChoice::Automatic));
    EXPECT_EQ(RyDevice()->BackEndName(),
              hasDevices ? QStringLiteral("multimedia") : QStringLiteral("synthetic"));
    UnInitLibrary_RyDevice();
    // An explicit choice is kept even where there is nothing to capture from; the fallback belongs
    // to Automatic.
    ASSERT_TRUE(InitLibrary_RyDevice(TDeviceChoice::Multimedia));
    EXPECT_EQ(RyDevice()->BackEndName(), QStringLiteral("multimedia"));
    UnInitLibrary_RyDevice();
}

TEST(MediaType, RecordsKeepTheirLayoutAndPeerRecordsAreBounded)
{
    const TMediaType video = Rgb24VideoMediaType(352, 288, 16);
    const QByteArray record = MediaTypeRecord(video);
    // The format type fills bytes 44 to 59, then come a 4-byte pointer at 60, cbFormat at 64 and
    // another pointer at 68, which ends the record at 72. Pointers take 4 bytes whatever the
    // machine, and are sent as zero.
    ASSERT_EQ(record.size(), 72);
    // FORMAT_VideoInfo as it lies in memory, at offset 44; cbFormat at 64; pointers zero.
    EXPECT_EQ(record.mid(44, 4), QByteArray::fromHex("809f5805"));
    EXPECT_EQ(qFromLittleEndian<quint32>(record.constData() + 64), 88u);
    EXPECT_EQ(record.mid(60, 4), QByteArray(4, '\0'));
    EXPECT_EQ(record.mid(68, 4), QByteArray(4, '\0'));

    TMediaType back;
    ASSERT_TRUE(ReadMediaTypeRecord(record, video.Format, back));
    EXPECT_EQ(back, video);

    // The format block takes cbFormat bytes: what was sent, cut or padded with zeros.
    ASSERT_TRUE(ReadMediaTypeRecord(record, video.Format + "extra", back));
    EXPECT_EQ(back.Format, video.Format);
    ASSERT_TRUE(ReadMediaTypeRecord(record, video.Format.left(10), back));
    // 10 bytes came and 78 zeros fill the block up to the 88 that cbFormat promises. The bitmap
    // header starts at 48, so all of it is zeros and its width reads as 0.
    EXPECT_EQ(back.Format, video.Format.left(10) + QByteArray(78, '\0'));
    EXPECT_FALSE(VideoGeometry(back).IsValid()) << "the bitmap header did not come";

    QByteArray huge = record;
    // The claimed length alone decides: one byte over the limit is refused, even though no format
    // bytes came with it.
    qToLittleEndian<quint32>(MAX_MEDIA_FORMAT_LEN + 1, huge.data() + 64);
    EXPECT_FALSE(ReadMediaTypeRecord(huge, QByteArray(), back));
    // The record has to be exactly 72 bytes; 71 and 73 are both refused.
    EXPECT_FALSE(ReadMediaTypeRecord(record.left(71), video.Format, back));
    EXPECT_FALSE(ReadMediaTypeRecord(record + '\0', video.Format, back));
}

TEST(MediaType, PictureGeometryComesOnlyFromASoundBitmapHeader)
{
    struct Case {
        const char *name;
        int width, height, bits;
        QUuid formatType;
        int formatLen;
        int expectedSize; // 0: refused
    };
    const QUuid info = MediaTypeIds::VideoInfo(), info2 = MediaTypeIds::VideoInfo2();
    // Rows are rounded up to a multiple of 4 bytes: 11 pixels of 24 bits take 33, padded to 36, so
    // two rows give 72. A negative height means rows stored from the top down, and its absolute
    // value counts. The 40-byte header at offset 72 needs a block of 112, which is why the same
    // type with 88 bytes is refused.
    const Case cases[] = {
        {"call size", 352, 288, 24, info, 88, 352 * 288 * 3},
        {"top-down rows", 352, -288, 24, info, 88, 352 * 288 * 3},
        {"padded rows", 11, 2, 24, info, 88, 36 * 2},
        {"32-bit", 4, 4, 32, info, 88, 64},
        {"header at 72", 16, 16, 24, info2, 112, 16 * 16 * 3},
        {"header outside the block", 352, 288, 24, info2, 88, 0},
        {"8-bit", 352, 288, 8, info, 88, 0},
        {"no width", 0, 288, 24, info, 88, 0},
        {"no height", 352, 0, 24, info, 88, 0},
        {"too wide", MAX_VIDEO_DIMENSION + 1, 2, 24, info, 88, 0},
        {"too tall", 2, -MAX_VIDEO_DIMENSION - 1, 24, info, 88, 0},
        {"wave format", 352, 288, 24, MediaTypeIds::WaveFormatEx(), 88, 0},
    };
    for (const Case &c : cases) {
        // Starts from a valid type and replaces the format block with zeros, so the result depends
        // on the three header fields written below, the format type and the block length.
        TMediaType type = Rgb24VideoMediaType(8, 8, 16);
        type.formattype = c.formatType;
        type.Format = QByteArray(c.formatLen, '\0');
        // The wave format case also gets a well-formed bitmap header at 48, so it can be refused
        // for its format type alone.
        const int at = c.formatType == info2 ? 72 : 48;
        // Writes the header only where it fits: 72 + 40 = 112 would run past a block of 88 bytes.
        if (at + 40 <= c.formatLen) {
            // Within the bitmap header, width lies at 4, height at 8 and bits per pixel at 14.
            qToLittleEndian<qint32>(c.width, type.Format.data() + at + 4);
            qToLittleEndian<qint32>(c.height, type.Format.data() + at + 8);
            qToLittleEndian<quint16>(quint16(c.bits), type.Format.data() + at + 14);
        }
        EXPECT_EQ(VideoGeometry(type).BitmapSize, c.expectedSize) << c.name;
    }
}

namespace {
// Keeps the number and first parameter of each window message it receives, in order of arrival.
// The pointer is stored as it came and never followed.
class MessageWindow : public QObject {
public:
    std::vector<std::pair<quint32, void *>> messages;

protected:
    bool event(QEvent *e) override
    {
        // The type check has to come before the cast, since other Qt events arrive here too and go
        // on to QObject.
        if (e->type() != TWindowMessageEvent::EventType())
            return QObject::event(e);
        const auto *message = static_cast<TWindowMessageEvent *>(e);
        messages.emplace_back(message->Msg(), message->Param1());
        return true;
    }
};
} // namespace

TEST(WindowMessage, PostsReachTheLivingWindowOnly)
{
    auto window = std::make_unique<MessageWindow>();
    const TWindowHandle handle = RegisterMessageWindow(window.get());
    int record = 0;
    // Posts from another thread and joins it before the loop runs, so the message has to wait in
    // the queue until processEvents delivers it on the window's own thread.
    std::thread worker([&] { EXPECT_TRUE(PostWindowMessage(handle, 1425, &record, 0)); });
    worker.join();
    ASSERT_TRUE(WaitUntil([&] {
        QCoreApplication::processEvents();
        return !window->messages.empty();
    }));
    EXPECT_EQ(window->messages.front(),
              std::make_pair(quint32(1425), static_cast<void *>(&record)));
    // The handle outlives the window, and no explicit unregistering is done: destroying the object
    // is enough for a post to return false. Handle 0 stands for no window.
    window.reset();
    EXPECT_FALSE(PostWindowMessage(handle, 1425, &record, 0));
    EXPECT_FALSE(PostWindowMessage(0, 1425, &record, 0));
}
