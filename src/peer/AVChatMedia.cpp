#include "peer/AVChatMedia.h"

#include "core/Exception.h"
#include "core/ExceptionLogger.h"
#include "peer/AVChat.h"
#include "peer/P2PAVS.h"
#include "platform/DebugOutput.h"
#include "platform/Device.h"

#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>

namespace {

const TLogScope MediaLog{"Client.AVChatMedia", "TAVChatSession"};

void initXvidGlobal()
{
    xvid_gbl_init_t init;
    std::memset(&init, 0, sizeof init);
    init.version = XVID_SETTINGS_VERSION;
    init.cpu_flags = XVID_CPU_ASM;
    init.debug = 0;
    xvid_global(nullptr, XVID_GBL_INIT, &init, nullptr);
}

// Bytes of one row of the picture as a bitmap body holds it (padded to 4 bytes).
int rowBytes(const TVideoGeometry &AGeometry)
{
    return (AGeometry.PixelBytes * 8 * AGeometry.Width + 31) / 32 * 4;
}

} // namespace

TAVChatMedia::TAVChatMedia(TAVChatManager *AManager) : FAVChatManager(AManager)
{
    speex_Init();
    if (TDeviceLibrary *device = RyDevice())
        FAudioPlayerHandle = device->CreateAudioPlayer();
}

TAVChatMedia::~TAVChatMedia()
{
    if (TDeviceLibrary *device = RyDevice(); device && FAudioPlayerHandle)
        device->DestroyAudioPlayer(FAudioPlayerHandle);
    speex_UnInitEncoder();
    speex_UnInitDecoder();
    speex_UnInit();
    FreeXvidEnc();
    FreeXvidDec();
}

void TAVChatMedia::SetReplayWindow(TWindowHandle AWindow, quint32 ALocalAudioWM,
                                   quint32 ALocalVideoWM, quint32 ARemoteAudioWM,
                                   quint32 ARemoteVideoWM)
{
    FReplayWnd = AWindow;
    FLocalAudioWM = ALocalAudioWM;
    FLocalVideoWM = ALocalVideoWM;
    FRemoteAudioWM = ARemoteAudioWM;
    FRemoteVideoWM = ARemoteVideoWM;
}

void TAVChatMedia::SetMediaSenders(TP2PAudioSender *AAudioSender, TP2PVideoSender *AVideoSender)
{
    FAudioSender = AAudioSender;
    FVideoSender = AVideoSender;
}

void TAVChatMedia::ConnectReceivers(TP2PAudioReceiver *AAudioReceiver,
                                    TP2PVideoReceiver *AVideoReceiver)
{
    if (AAudioReceiver)
        AAudioReceiver->SetOnRecvAudioData(
            [this](TP2PAudioReceiver *sender, const char *data, int length) {
                OnRecvAudioData(sender, data, length);
            });
    if (AVideoReceiver)
        AVideoReceiver->SetOnRecvVideoData(
            [this](TP2PVideoReceiver *sender, const char *data, int length, int type) {
                OnRecvVideoData(sender, data, length, type);
            });
}

void TAVChatMedia::SetMediaType(TMediaSlot ASlot, const TMediaType &AType)
{
    std::lock_guard guard(FMediaTypeLock);
    FMediaTypes[std::size_t(ASlot)] = AType;
}

TMediaType TAVChatMedia::MediaType(TMediaSlot ASlot) const
{
    std::lock_guard guard(FMediaTypeLock);
    return FMediaTypes[std::size_t(ASlot)];
}

// ---- speech ------------------------------------------------------------------------------

void TAVChatMedia::speex_Init()
{
    std::lock_guard guard(FSpeexEncLock);
    if (FSpeex_preproc_state)
        return;
    FSpeex_preproc_state = speex_preprocess_state_init(SPEEX_FRAME_SAMPLES, AUDIO_CAPTURE_RATE);
    int on = 1;
    int suppress = -15;
    float level = 16000.0f;
    speex_preprocess_ctl(FSpeex_preproc_state, SPEEX_PREPROCESS_SET_DENOISE, &on);
    speex_preprocess_ctl(FSpeex_preproc_state, SPEEX_PREPROCESS_SET_NOISE_SUPPRESS, &suppress);
    speex_preprocess_ctl(FSpeex_preproc_state, SPEEX_PREPROCESS_SET_AGC, &on);
    speex_preprocess_ctl(FSpeex_preproc_state, SPEEX_PREPROCESS_SET_AGC_LEVEL, &level);
}

void TAVChatMedia::speex_UnInit()
{
    std::lock_guard guard(FSpeexEncLock);
    if (FSpeex_preproc_state)
        speex_preprocess_state_destroy(FSpeex_preproc_state);
    FSpeex_preproc_state = nullptr;
}

void TAVChatMedia::speex_InitEncoder()
{
    std::lock_guard guard(FSpeexEncLock);
    if (FSpeex_enc_state)
        return;
    FSpeex_enc_state = speex_encoder_init(speex_lib_get_mode(SPEEX_MODEID_WB));
    auto set = [this](int request, int value) {
        speex_encoder_ctl(FSpeex_enc_state, request, &value);
    };
    auto report = [this](int request, const char *name) {
        int value = 0;
        speex_encoder_ctl(FSpeex_enc_state, request, &value);
        OutputDebugString(QStringLiteral("%1=%2").arg(QLatin1String(name)).arg(value));
    };
    set(SPEEX_SET_QUALITY, 8);
    report(SPEEX_GET_BITRATE, "SPEEX_GET_BITRATE");
    set(SPEEX_SET_VBR, 1);
    float vbrQuality = 8.0f;
    speex_encoder_ctl(FSpeex_enc_state, SPEEX_SET_VBR_QUALITY, &vbrQuality);
    report(SPEEX_GET_ABR, "SPEEX_GET_ABR");
    set(SPEEX_SET_COMPLEXITY, 2);
    report(SPEEX_GET_SAMPLING_RATE, "SPEEX_GET_SAMPLING_RATE");
    set(SPEEX_SET_VAD, 1);
    report(SPEEX_GET_PLC_TUNING, "SPEEX_GET_PLC_TUNING");
    set(SPEEX_SET_DTX, 1);
    report(SPEEX_GET_VBR_MAX_BITRATE, "SPEEX_GET_VBR_MAX_BITRATE");
    set(SPEEX_SET_HIGHPASS, 1);
    speex_bits_init(&FSpeex_enc_bits);
}

void TAVChatMedia::speex_UnInitEncoder()
{
    std::lock_guard guard(FSpeexEncLock);
    if (!FSpeex_enc_state)
        return;
    speex_encoder_destroy(FSpeex_enc_state);
    speex_bits_destroy(&FSpeex_enc_bits);
    FSpeex_enc_state = nullptr;
}

void TAVChatMedia::speex_InitDecoder()
{
    std::lock_guard guard(FSpeexDecLock);
    if (FSpeex_dec_state)
        return;
    FSpeex_dec_state = speex_decoder_init(speex_lib_get_mode(SPEEX_MODEID_WB));
    int on = 1;
    speex_decoder_ctl(FSpeex_dec_state, SPEEX_SET_ENH, &on);
    speex_decoder_ctl(FSpeex_dec_state, SPEEX_SET_HIGHPASS, &on);
    speex_bits_init(&FSpeex_dec_bits);
}

void TAVChatMedia::speex_UnInitDecoder()
{
    std::lock_guard guard(FSpeexDecLock);
    if (!FSpeex_dec_state)
        return;
    speex_decoder_destroy(FSpeex_dec_state);
    speex_bits_destroy(&FSpeex_dec_bits);
    FSpeex_dec_state = nullptr;
}

int TAVChatMedia::EncodeSpeechLocked()
{
    if (!FSpeex_enc_state)
        return 0;
    speex_bits_reset(&FSpeex_enc_bits);
    speex_encode_int(FSpeex_enc_state, FSpeex_enc_input.data(), &FSpeex_enc_bits);
    FSpeex_enc_output_len =
        speex_bits_write(&FSpeex_enc_bits, FSpeex_enc_output.data(), SPEEX_MAX_ENCODED);
    return FSpeex_enc_output_len;
}

int TAVChatMedia::speex_EncodeData(const qint16 *ASamples)
{
    std::lock_guard guard(FSpeexEncLock);
    std::memcpy(FSpeex_enc_input.data(), ASamples, SPEEX_FRAME_BYTES);
    return EncodeSpeechLocked();
}

bool TAVChatMedia::DecodeSpeechLocked(const char *AData, int ALen)
{
    if (!FSpeex_dec_state || !AData || ALen <= 0)
        return false;
    speex_bits_read_from(&FSpeex_dec_bits, AData, ALen);
    return speex_decode_int(FSpeex_dec_state, &FSpeex_dec_bits, FSpeex_dec_output.data()) == 0;
}

bool TAVChatMedia::speex_DecodeData(const char *AData, int ALen)
{
    std::lock_guard guard(FSpeexDecLock);
    return DecodeSpeechLocked(AData, ALen);
}

// ---- video -------------------------------------------------------------------------------

bool TAVChatMedia::CreateXvidEnc(const TMediaType &AType)
{
    std::lock_guard guard(FXvidEncLock);
    if (FXvidEnc.Handle)
        return true;
    const TVideoGeometry geometry = VideoGeometry(AType);
    if (!geometry.IsValid())
        return false;
    initXvidGlobal();
    xvid_enc_create_t create;
    std::memset(&create, 0, sizeof create);
    create.version = XVID_SETTINGS_VERSION;
    create.profile = XVID_PROFILE_AS_L4;
    create.width = geometry.Width;
    create.height = std::abs(geometry.Height);
    create.global = XVID_GLOBAL_PACKED;
    create.fincr = 1;
    create.fbase = 16;
    create.max_key_interval = 160;
    for (int i = 0; i < 3; ++i) {
        create.min_quant[i] = 4;
        create.max_quant[i] = 6;
    }
    if (xvid_encore(nullptr, XVID_ENC_CREATE, &create, nullptr) < 0 || !create.handle)
        return false;
    FXvidEnc = {create.handle, geometry};
    Fxvid_enc_FrameBuf = QByteArray(geometry.BitmapSize, '\0');
    return true;
}

bool TAVChatMedia::CreateXvidDec(const TMediaType &AType)
{
    std::lock_guard guard(FXvidDecLock);
    if (FXvidDec.Handle)
        return true;
    const TVideoGeometry geometry = VideoGeometry(AType);
    if (!geometry.IsValid())
        return false;
    initXvidGlobal();
    xvid_dec_create_t create;
    std::memset(&create, 0, sizeof create);
    create.version = XVID_SETTINGS_VERSION;
    create.width = geometry.Width;
    create.height = std::abs(geometry.Height);
    if (xvid_decore(nullptr, XVID_DEC_CREATE, &create, nullptr) < 0 || !create.handle)
        return false;
    FXvidDec = {create.handle, geometry};
    Fxvid_dec_FrameBuf = QByteArray(geometry.BitmapSize, '\0');
    FXvidDecSizeMismatch = false;
    return true;
}

void TAVChatMedia::FreeXvidEnc()
{
    std::lock_guard guard(FXvidEncLock);
    if (FXvidEnc.Handle)
        xvid_encore(FXvidEnc.Handle, XVID_ENC_DESTROY, nullptr, nullptr);
    FXvidEnc = {};
    Fxvid_enc_FrameBuf.clear();
}

void TAVChatMedia::FreeXvidDec()
{
    std::lock_guard guard(FXvidDecLock);
    if (FXvidDec.Handle)
        xvid_decore(FXvidDec.Handle, XVID_DEC_DESTROY, nullptr, nullptr);
    FXvidDec = {};
    Fxvid_dec_FrameBuf.clear();
}

bool TAVChatMedia::HasXvidEnc()
{
    std::lock_guard guard(FXvidEncLock);
    return FXvidEnc.Handle != nullptr;
}

bool TAVChatMedia::HasXvidDec()
{
    std::lock_guard guard(FXvidDecLock);
    return FXvidDec.Handle != nullptr;
}

int TAVChatMedia::EncodeVideoLocked(const char *AData, int ALen, int &AFrameType)
{
    // A picture smaller than the encoder's would be read past its end.
    if (!FXvidEnc.Handle || !AData || ALen < FXvidEnc.Geometry.BitmapSize)
        return 0;
    xvid_enc_frame_t frame;
    std::memset(&frame, 0, sizeof frame);
    frame.version = XVID_SETTINGS_VERSION;
    frame.vol_flags = 0;
    frame.vop_flags =
        XVID_VOP_HALFPEL | XVID_VOP_INTER4V | XVID_VOP_TRELLISQUANT | XVID_VOP_HQACPRED;
    frame.motion = XVID_ME_ADVANCEDDIAMOND16 | XVID_ME_ADVANCEDDIAMOND8 | XVID_ME_HALFPELREFINE16
                   | XVID_ME_HALFPELREFINE8 | XVID_ME_EXTSEARCH16 | XVID_ME_EXTSEARCH8
                   | XVID_ME_CHROMA_PVOP | XVID_ME_CHROMA_BVOP;
    frame.type = XVID_TYPE_AUTO;
    frame.quant = 6;
    frame.bitstream = Fxvid_enc_FrameBuf.data();
    frame.length = int(Fxvid_enc_FrameBuf.size());
    frame.input.csp = XVID_CSP_BGR;
    frame.input.plane[0] = const_cast<char *>(AData);
    frame.input.stride[0] = rowBytes(FXvidEnc.Geometry);
    xvid_enc_stats_t stats;
    std::memset(&stats, 0, sizeof stats);
    stats.version = XVID_SETTINGS_VERSION;
    const int length = xvid_encore(FXvidEnc.Handle, XVID_ENC_ENCODE, &frame, &stats);
    if (length < 1)
        return 0;
    AFrameType = stats.type;
    return length;
}

int TAVChatMedia::XvidEncData(const char *AData, int ALen, int &AFrameType)
{
    std::lock_guard guard(FXvidEncLock);
    return EncodeVideoLocked(AData, ALen, AFrameType);
}

bool TAVChatMedia::DecodeVideoLocked(const char *AData, int ALen)
{
    if (!FXvidDec.Handle || !AData || ALen <= 0)
        return false;
    const TVideoGeometry &geometry = FXvidDec.Geometry;
    // The stream's own header may announce a picture size; pictures are decoded into the
    // buffer only while it agrees with the size the peer's media type gave, as the buffer
    // has exactly that size.
    int offset = 0;
    for (int part = 0; part < 4 && offset < ALen; ++part) {
        xvid_dec_frame_t frame;
        std::memset(&frame, 0, sizeof frame);
        frame.version = XVID_SETTINGS_VERSION;
        frame.general = 0;
        frame.brightness = 0;
        frame.bitstream = const_cast<char *>(AData + offset);
        frame.length = ALen - offset;
        frame.output.csp = FXvidDecSizeMismatch ? XVID_CSP_NULL : XVID_CSP_BGR;
        frame.output.plane[0] = Fxvid_dec_FrameBuf.data();
        frame.output.stride[0] = rowBytes(geometry);
        xvid_dec_stats_t stats;
        std::memset(&stats, 0, sizeof stats);
        stats.version = XVID_SETTINGS_VERSION;
        const int used = xvid_decore(FXvidDec.Handle, XVID_DEC_DECODE, &frame, &stats);
        if (used <= 0)
            return false;
        offset += used;
        if (stats.type == XVID_TYPE_VOL) {
            FXvidDecSizeMismatch = stats.data.vol.width != geometry.Width
                                   || stats.data.vol.height != std::abs(geometry.Height);
            if (FXvidDecSizeMismatch)
                OutputDebugString(QStringLiteral("video stream of %1x%2 refused")
                                      .arg(stats.data.vol.width)
                                      .arg(stats.data.vol.height));
            continue;
        }
        return stats.type > 0 && !FXvidDecSizeMismatch;
    }
    return false;
}

bool TAVChatMedia::XvidDecData(const char *AData, int ALen)
{
    std::lock_guard guard(FXvidDecLock);
    return DecodeVideoLocked(AData, ALen);
}

// ---- the media roads ---------------------------------------------------------------------

void TAVChatMedia::PostAudio(TMediaSlot ASlot, const char *AData, const std::atomic<quint32> &AMsg)
{
    const quint32 msg = AMsg.load();
    const TWindowHandle window = FReplayWnd.load();
    if (!FAVChatManager || msg == 0 || window == 0)
        return;
    auto record = std::make_unique<TAudioReplayData>();
    record->MediaType = MediaType(ASlot);
    record->pDataBuf = QByteArray(AData, SPEEX_FRAME_BYTES);
    record->lDataLen = SPEEX_FRAME_BYTES;
    TAudioReplayData *posted = record.get();
    FAVChatManager->AddAudioReplayData(std::move(record));
    // A window that is gone never fetches it.
    if (!PostWindowMessage(window, msg, posted, 0))
        FAVChatManager->DeleteAudioReplayData(posted);
}

void TAVChatMedia::PostVideo(TMediaSlot ASlot, const char *AData, int ALen, int AFrameType,
                             const std::atomic<quint32> &AMsg)
{
    const quint32 msg = AMsg.load();
    const TWindowHandle window = FReplayWnd.load();
    if (!FAVChatManager || msg == 0 || window == 0)
        return;
    auto record = std::make_unique<TVideoReplayData>();
    record->MediaType = MediaType(ASlot);
    record->pDataBuf = QByteArray(AData, ALen);
    record->lDataLen = ALen;
    record->lFrameType = AFrameType;
    TVideoReplayData *posted = record.get();
    FAVChatManager->AddVideoReplayData(std::move(record));
    if (!PostWindowMessage(window, msg, posted, 0))
        FAVChatManager->DeleteVideoReplayData(posted);
}

void TAVChatMedia::OnAudioDataCallProc(const char *AData, int ALen)
{
    MediaLog.Guard("OnAudioDataCallProc", [&] {
        // The device delivers 320 samples at a time; anything shorter is not speech of ours.
        if (!AData || ALen < SPEEX_FRAME_BYTES)
            return;
        std::lock_guard guard(FSpeexEncLock);
        std::memcpy(FSpeex_enc_input.data(), AData, SPEEX_FRAME_BYTES);
        if (FSpeex_preproc_state)
            speex_preprocess_run(FSpeex_preproc_state, FSpeex_enc_input.data());
        const int length = EncodeSpeechLocked();
        if (length <= 0)
            return;
        if (TP2PAudioSender *sender = FAudioSender.load())
            sender->Input(FSpeex_enc_output.data(), length);
        PostAudio(msAudioSender, reinterpret_cast<const char *>(FSpeex_enc_input.data()),
                  FLocalAudioWM);
    });
}

void TAVChatMedia::OnVideoDataCallProc(const char *AData, int ALen)
{
    MediaLog.Guard("OnVideoDataCallProc", [&] {
        if (!AData || ALen <= 0)
            return;
        PostVideo(msVideoSender, AData, ALen, 0, FLocalVideoWM);
        std::lock_guard guard(FXvidEncLock);
        int frameType = 0;
        const int length = EncodeVideoLocked(AData, ALen, frameType);
        if (length < 1)
            return;
        if (TP2PVideoSender *sender = FVideoSender.load())
            sender->Input(Fxvid_enc_FrameBuf.constData(), length, frameType);
    });
}

void TAVChatMedia::AudioDataCallProc(void *AUserValue, const char *AData, int ALen)
{
    static_cast<TAVChatMedia *>(AUserValue)->OnAudioDataCallProc(AData, ALen);
}

void TAVChatMedia::VideoDataCallProc(void *AUserValue, const char *AData, int ALen)
{
    static_cast<TAVChatMedia *>(AUserValue)->OnVideoDataCallProc(AData, ALen);
}

void TAVChatMedia::OnRecvAudioData(TP2PAudioReceiver *, const char *pDataBuf, int lDataLen)
{
    MediaLog.Guard("OnRecvAudioData", [&] {
        std::lock_guard guard(FSpeexDecLock);
        if (!DecodeSpeechLocked(pDataBuf, lDataLen))
            return;
        const auto *samples = reinterpret_cast<const char *>(FSpeex_dec_output.data());
        if (TDeviceLibrary *device = RyDevice(); device && FAudioPlayerHandle)
            device->AudioPlayerInput(FAudioPlayerHandle, samples, SPEEX_FRAME_BYTES);
        PostAudio(msAudioReceiver, samples, FRemoteAudioWM);
    });
}

void TAVChatMedia::OnRecvVideoData(TP2PVideoReceiver *, const char *pDataBuf, int lDataLen,
                                   int lFrameType)
{
    MediaLog.Guard("OnRecvVideoData", [&] {
        std::lock_guard guard(FXvidDecLock);
        if (!DecodeVideoLocked(pDataBuf, lDataLen))
            return;
        PostVideo(msVideoReceiver, Fxvid_dec_FrameBuf.constData(), int(Fxvid_dec_FrameBuf.size()),
                  lFrameType, FRemoteVideoWM);
    });
}
