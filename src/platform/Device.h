// The audio and video device layer: lists microphones, audio outputs and cameras, captures
// microphone and camera data for registered callbacks, and plays audio. Two back ends offer
// the same operations: Qt Multimedia (the machine's real devices) and a synthetic device (a
// tone and a moving test pattern) for machines without devices and for tests.
#pragma once

#include "platform/MediaType.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

// At most this many devices of a kind are listed, each name cut to 256 UTF-16 units (a
// device record's room; a name that fills it has no terminator and is kept whole).
constexpr int DEVICE_LIST_CAPACITY = 99;
constexpr int DEVICE_NAME_MAX_LEN = 256;

// The capture formats of a call: 16 kHz 16-bit mono in 640-byte deliveries, and 352 x 288
// pictures at 16 frames a second in 24-bit colour.
constexpr int AUDIO_CAPTURE_RATE = 16000;
constexpr int AUDIO_CAPTURE_BYTES = 640;
constexpr int VIDEO_CAPTURE_WIDTH = 352;
constexpr int VIDEO_CAPTURE_HEIGHT = 288;
constexpr int VIDEO_CAPTURE_FPS = 16;
constexpr int VIDEO_CAPTURE_BITS = 24;

// Receives captured data on a thread of the device layer: the value given at registration,
// the bytes and their count.
using TDataCallProc = void (*)(void *AUserValue, const char *AData, int ALen);

// One audio output stream. The back end makes them; the library hands out handles.
class TAudioPlayer {
public:
    virtual ~TAudioPlayer() = default;
    // False when the device or the format cannot be opened.
    virtual bool Open(int ADevice, const TMediaType &AType) = 0;
    // Queues samples for playing.
    virtual void Input(const char *AData, int ALen) = 0;
    virtual void Close() = 0;
    virtual int Volume() const { return FVolume; }
    virtual void SetVolume(int AValue) { FVolume = AValue; }

protected:
    int FVolume = 100;
};

class TDeviceLibrary {
public:
    virtual ~TDeviceLibrary();

    // "multimedia" or "synthetic".
    virtual QString BackEndName() const = 0;

    // The device names, in the order whose positions the settings store.
    QStringList GetAudioCaptureDevices();
    QStringList GetAudioRenderDevices();
    QStringList GetVideoCaptureDevices();

    // Capture is one per process for each kind, shared by those who use it (two calls at
    // once, a call and the camera snapshot): the first open starts the device, a later one
    // joins it as it runs, and each close ends one use; the device stops when its last user
    // closes. True when the caller now holds a use and capture runs; an index that no device
    // has, or a format the device cannot give, holds nothing and leaves capture as it was.
    bool OpenAudioCapture(int ADevice, int AChannels, int ASamplesPerSec, int ABitsPerSample,
                          int ABytesPerDelivery);
    // Ends one use of a caller that holds one.
    void CloseAudioCapture();
    virtual bool IsActiveAudioCapture() const = 0;
    int AudioCaptureUsers() const;
    // The position of the device audio capture runs on, -1 while it does not run.
    int AudioCaptureDevice() const;
    // False (nothing filled) while capture is not active.
    bool GetAudioCaptureMediaType(TMediaType &AType) const;
    bool OpenVideoCapture(int ADevice, int AFrameRate, int ABitCount, int AWidth, int AHeight);
    void CloseVideoCapture();
    virtual bool IsActiveVideoCapture() const = 0;
    int VideoCaptureUsers() const;
    int VideoCaptureDevice() const;
    bool GetVideoCaptureMediaType(TMediaType &AType) const;
    // Stops both captures whatever their users: the end of the library.
    void CloseAllCapture();

    // A pair of callback and value is registered and unregistered as a unit; once
    // unregistering returns, the pair is not called again.
    void RegisterAudioDataCallProc(TDataCallProc AProc, void *AUserValue);
    void UnRegisterAudioDataCallProc(TDataCallProc AProc, void *AUserValue);
    void RegisterVideoDataCallProc(TDataCallProc AProc, void *AUserValue);
    void UnRegisterVideoDataCallProc(TDataCallProc AProc, void *AUserValue);

    // Players by handle (never 0); operations on an unknown handle do nothing.
    quint32 CreateAudioPlayer();
    void DestroyAudioPlayer(quint32 AHandle);
    // False when it could not be opened (the caller logs it and goes on).
    bool OpenAudioPlayer(quint32 AHandle, int ADevice, const TMediaType &AType);
    int GetAudioPlayerVolume(quint32 AHandle);
    void SetAudioPlayerVolume(quint32 AHandle, int AValue);
    void AudioPlayerInput(quint32 AHandle, const char *AData, int ALen);
    void CloseAudioPlayer(quint32 AHandle);
    // Bytes handed to the player since it was created.
    qint64 AudioPlayerInputBytes(quint32 AHandle);

protected:
    // The back end's devices: started for the first user, stopped after the last.
    virtual void StartAudioCapture(int ADevice, int AChannels, int ASamplesPerSec,
                                   int ABitsPerSample, int ABytesPerDelivery) = 0;
    virtual void StopAudioCapture() = 0;
    virtual void StartVideoCapture(int ADevice, int AFrameRate, int ABitCount, int AWidth,
                                   int AHeight) = 0;
    virtual void StopVideoCapture() = 0;
    virtual QStringList AudioCaptureNames() = 0;
    virtual QStringList AudioRenderNames() = 0;
    virtual QStringList VideoCaptureNames() = 0;
    virtual std::unique_ptr<TAudioPlayer> NewAudioPlayer() = 0;
    // For the back ends: hands one delivery to every registered callback of its kind.
    void DeliverAudio(const char *AData, int ALen);
    void DeliverVideo(const char *AData, int ALen);
    // The back end states what it delivers when capture opens, and clears it when it closes.
    void SetAudioCaptureMediaType(const TMediaType *AType);
    void SetVideoCaptureMediaType(const TMediaType *AType);
    // A back end whose players need its own parts calls this in its destructor.
    void DestroyAllAudioPlayers();

private:
    using TCallbacks = std::vector<std::pair<TDataCallProc, void *>>;
    struct TPlayerEntry {
        std::shared_ptr<TAudioPlayer> Player;
        std::shared_ptr<std::atomic<qint64>> InputBytes;
    };
    static void Deliver(std::mutex &ALock, const TCallbacks &ACallbacks, const char *AData,
                        int ALen);
    TPlayerEntry FindPlayer(quint32 AHandle);

    // Held while callbacks run, so that unregistering waits for a delivery in progress.
    std::mutex FAudioCallbackLock;
    TCallbacks FAudioCallbacks;
    std::mutex FVideoCallbackLock;
    TCallbacks FVideoCallbacks;
    mutable std::mutex FMediaTypeLock;
    std::unique_ptr<TMediaType> FAudioMediaType;
    std::unique_ptr<TMediaType> FVideoMediaType;
    // Held while capture starts or stops, so that the users' count and the device agree.
    mutable std::mutex FCaptureLock;
    int FAudioCaptureUsers = 0;
    int FVideoCaptureUsers = 0;
    int FAudioCaptureDevice = -1;
    int FVideoCaptureDevice = -1;
    std::mutex FPlayerLock;
    std::map<quint32, TPlayerEntry> FPlayers;
    quint32 FNextPlayer = 1;
};

enum class TDeviceChoice { Automatic, Multimedia, Synthetic };

// The choice a setting names: "synthetic", "multimedia", anything else automatic.
TDeviceChoice DeviceChoiceFromText(const QString &AText);

// Chooses and starts the back end once, at program start: the environment variable
// TOLVA_DEVICE ("synthetic" or "multimedia") overrides the setting's choice; the automatic
// choice takes Qt Multimedia when the machine has a microphone or a camera, else the
// synthetic device. False when a back end is already loaded (nothing changes).
bool InitLibrary_RyDevice(TDeviceChoice AChoice = TDeviceChoice::Automatic);
// Closes capture and players and releases the back end.
void UnInitLibrary_RyDevice();
// The loaded back end, or nullptr.
TDeviceLibrary *RyDevice();

// The back ends, for InitLibrary_RyDevice and for tests.
std::unique_ptr<TDeviceLibrary> NewMultimediaDevice();
std::unique_ptr<TDeviceLibrary> NewSyntheticDevice();

// The device names the synthetic back end lists, read each time a list is asked for: one
// device of each kind unless a test sets other lists (none, many, long names). Every device
// listed captures the same tone and pattern, and plays alike.
struct TSyntheticDeviceNames {
    QStringList AudioCaptures{QStringLiteral("Synthetic tone")};
    QStringList AudioRenders{QStringLiteral("Synthetic output")};
    QStringList VideoCaptures{QStringLiteral("Synthetic pattern")};
};
TSyntheticDeviceNames &SyntheticDeviceNames();

// What the synthetic device captures, for tests and benchmarks: a 440 Hz tone at 16 kHz
// starting at sample AFirstSample, its level swelling and fading twice a second as speech
// does, and picture number AFrame of the moving test pattern as a
// bottom-up 24-bit bitmap body.
constexpr double SYNTHETIC_TONE_HZ = 440.0;
constexpr double SYNTHETIC_SWELL_HZ = 2.0;
void FillSyntheticTone(qint16 *ASamples, int ACount, quint64 AFirstSample);
QByteArray SyntheticPatternFrame(int AWidth, int AHeight, int AFrame);
