// The media of one call: captured microphone samples become speex frames for the audio
// sender and captured camera pictures xvid frames for the video sender; what the receivers
// deliver becomes samples for the player and pictures again. Every local and remote buffer
// also goes to the call's window as a posted message carrying a record that the call
// manager keeps until the window deletes it. The call session is built on this class.
#pragma once

#include "platform/MediaType.h"
#include "platform/WindowMessage.h"

#include <QByteArray>

#include <array>
#include <atomic>
#include <mutex>

#include <speex/speex.h>
#include <speex/speex_preprocess.h>
#include <xvid.h>

class TAVChatManager;
class TP2PAudioReceiver;
class TP2PAudioSender;
class TP2PVideoReceiver;
class TP2PVideoSender;

// Speech frames: 20 ms of 16 kHz mono.
constexpr int SPEEX_FRAME_SAMPLES = 320;
constexpr int SPEEX_FRAME_BYTES = 640;
constexpr int SPEEX_MAX_ENCODED = 4097;
// The xvid interface version the codec settings were made for (1.1.3).
constexpr int XVID_SETTINGS_VERSION = 65795;

// One buffer handed to the window: samples of 640 bytes. The record carries its own copy
// of the media type, so that it stays readable after the call has ended.
struct TAudioReplayData {
    TMediaType MediaType;
    QByteArray pDataBuf;
    int lDataLen = 0;
};

// One uncompressed picture handed to the window; lFrameType is 0 for a local picture, else
// the coding type it arrived with.
struct TVideoReplayData {
    TMediaType MediaType;
    QByteArray pDataBuf;
    int lDataLen = 0;
    int lFrameType = 0;
};

// The four media type records of a call.
enum TMediaSlot { msAudioSender, msVideoSender, msAudioReceiver, msVideoReceiver };

class TAVChatMedia {
public:
    // The preprocessor is set up at once; the codecs when the call's handshake asks.
    explicit TAVChatMedia(TAVChatManager *AManager);
    virtual ~TAVChatMedia();

    TAVChatMedia(const TAVChatMedia &) = delete;
    TAVChatMedia &operator=(const TAVChatMedia &) = delete;

    // Where the records go: the window and its four message numbers (0: not posted).
    void SetReplayWindow(TWindowHandle AWindow, quint32 ALocalAudioWM, quint32 ALocalVideoWM,
                         quint32 ARemoteAudioWM, quint32 ARemoteVideoWM);
    // The senders that encoded frames go to (they stay the call's).
    void SetMediaSenders(TP2PAudioSender *AAudioSender, TP2PVideoSender *AVideoSender);
    // Hands the receivers' deliveries to this object's handlers.
    void ConnectReceivers(TP2PAudioReceiver *AAudioReceiver, TP2PVideoReceiver *AVideoReceiver);

    // Speech codec. Each create does nothing when the state exists, each free nothing when
    // it does not.
    void speex_Init();
    void speex_InitEncoder();
    void speex_UnInitEncoder();
    void speex_InitDecoder();
    void speex_UnInitDecoder();
    void speex_UnInit();
    // Encodes 320 samples into the encoder's output; the byte count, 0 without an encoder.
    int speex_EncodeData(const qint16 *ASamples);
    const char *speex_EncodedData() const { return FSpeex_enc_output.data(); }
    // Decodes one frame into the decoder's output; false without a decoder or when it fails.
    bool speex_DecodeData(const char *AData, int ALen);
    const qint16 *speex_DecodedData() const { return FSpeex_dec_output.data(); }

    // Video codec, with the picture geometry of the media type; false when the type
    // describes no picture the codec can take (nothing is made then).
    bool CreateXvidEnc(const TMediaType &AType);
    bool CreateXvidDec(const TMediaType &AType);
    void FreeXvidEnc();
    void FreeXvidDec();
    // Encodes one picture of the encoder's bitmap size; the encoded length (0 when nothing
    // is to be sent) and the coding type.
    int XvidEncData(const char *AData, int ALen, int &AFrameType);
    const char *XvidEncodedData() const { return Fxvid_enc_FrameBuf.constData(); }
    // Decodes one frame into the decoder's picture; false without a decoder or on failure.
    bool XvidDecData(const char *AData, int ALen);
    const QByteArray &XvidDecodedPicture() const { return Fxvid_dec_FrameBuf; }
    bool HasXvidEnc();
    bool HasXvidDec();

    // The capture handlers (on the device layer's threads) and what the device layer calls;
    // they are registered with this object (as a TAVChatMedia pointer) as the user value.
    void OnAudioDataCallProc(const char *AData, int ALen);
    void OnVideoDataCallProc(const char *AData, int ALen);
    static void AudioDataCallProc(void *AUserValue, const char *AData, int ALen);
    static void VideoDataCallProc(void *AUserValue, const char *AData, int ALen);
    // The receivers' handlers (on their replay threads).
    void OnRecvAudioData(TP2PAudioReceiver *Sender, const char *pDataBuf, int lDataLen);
    void OnRecvVideoData(TP2PVideoReceiver *Sender, const char *pDataBuf, int lDataLen,
                         int lFrameType);

    // The device layer's player of this call (0 without a device layer).
    quint32 AudioPlayerHandle() const { return FAudioPlayerHandle; }
    // Local capture (filled in the device step) and the peer's records (from its handshake),
    // set and read from any thread.
    void SetMediaType(TMediaSlot ASlot, const TMediaType &AType);
    TMediaType MediaType(TMediaSlot ASlot) const;

private:
    struct TXvidSide {
        void *Handle = nullptr;
        TVideoGeometry Geometry;
    };
    void PostAudio(TMediaSlot ASlot, const char *AData, const std::atomic<quint32> &AMsg);
    void PostVideo(TMediaSlot ASlot, const char *AData, int ALen, int AFrameType,
                   const std::atomic<quint32> &AMsg);
    // With the codec's lock held.
    int EncodeSpeechLocked();
    bool DecodeSpeechLocked(const char *AData, int ALen);
    int EncodeVideoLocked(const char *AData, int ALen, int &AFrameType);
    bool DecodeVideoLocked(const char *AData, int ALen);

    TAVChatManager *FAVChatManager;
    quint32 FAudioPlayerHandle = 0;
    mutable std::mutex FMediaTypeLock;
    std::array<TMediaType, 4> FMediaTypes;
    std::atomic<TWindowHandle> FReplayWnd{0};
    std::atomic<quint32> FLocalAudioWM{0};
    std::atomic<quint32> FLocalVideoWM{0};
    std::atomic<quint32> FRemoteAudioWM{0};
    std::atomic<quint32> FRemoteVideoWM{0};
    std::atomic<TP2PAudioSender *> FAudioSender{nullptr};
    std::atomic<TP2PVideoSender *> FVideoSender{nullptr};

    // Each codec state is used by one capture or replay thread and made or freed by the
    // call's steps; its lock keeps the two apart.
    std::mutex FSpeexEncLock;
    SpeexPreprocessState *FSpeex_preproc_state = nullptr;
    void *FSpeex_enc_state = nullptr;
    SpeexBits FSpeex_enc_bits{};
    std::array<qint16, SPEEX_FRAME_SAMPLES> FSpeex_enc_input{};
    std::array<char, 4100> FSpeex_enc_output{};
    int FSpeex_enc_output_len = 0;
    std::mutex FSpeexDecLock;
    void *FSpeex_dec_state = nullptr;
    SpeexBits FSpeex_dec_bits{};
    std::array<qint16, SPEEX_FRAME_SAMPLES> FSpeex_dec_output{};

    std::mutex FXvidEncLock;
    TXvidSide FXvidEnc;
    QByteArray Fxvid_enc_FrameBuf;
    std::mutex FXvidDecLock;
    TXvidSide FXvidDec;
    QByteArray Fxvid_dec_FrameBuf;
    // Set while the stream's own header names another picture size than the peer's media
    // type: nothing is decoded into the picture buffer then.
    bool FXvidDecSizeMismatch = false;
};
