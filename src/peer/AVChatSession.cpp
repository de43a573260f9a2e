/*
 * Carries one call from the peer-to-peer connection to flowing media, with each step answering a
 * message of the other side. The requesting side signs in and sends its channel ids. The answering
 * side signs in, pairs the channels, probes the peer and responds. Start and StartAck then make
 * both sides open their devices and describe them in OpenDevice, whose receiver prepares its
 * decoders before acknowledging. That acknowledgement starts the encoders and senders. Slow steps
 * share one work thread and read settings copied before it starts, so the thread must be ended
 * before what it uses is changed or destroyed.
 */
#include "peer/AVChatSession.h"

#include "core/BitDocument.h"
#include "core/ExceptionLogger.h"
#include "core/GlobalClient.h"
#include "peer/AVChat.h"
#include "peer/AVChatNotices.h"
#include "peer/P2PAVS.h"
#include "platform/DebugOutput.h"
#include "platform/Device.h"
#include "platform/UIDispatcher.h"
#include "platform/Worker.h"

#include <utility>

namespace {

const TLogScope SessionLog("Client.AVChat", "TAVChatSession");

// The sign-in waits of the connection step: the requesting side waits longer.
constexpr int RequestLoginWait = 5000;
constexpr int AnswerLoginWait = 3000;

void writeBool(TBitNode *ARoot, const char *AName, bool AValue)
{
    TBitDocument::CreateNode<TBitNode_Bool32>(ARoot, QLatin1String(AName))->SetValue(AValue);
}

// A media type travels as two binary nodes, the record and its format block. readMediaType needs
// the same pair of names on the other side.
void writeMediaType(TBitNode *ARoot, const char *ATypeName, const char *AFormatName,
                    const TMediaType &AType)
{
    TBitDocument::CreateNode<TBitNode_Binary>(ARoot, QLatin1String(ATypeName))
        ->SetMemory(MediaTypeRecord(AType));
    TBitDocument::CreateNode<TBitNode_Binary>(ARoot, QLatin1String(AFormatName))
        ->SetMemory(AType.Format);
}

// The peer's sender record, as it travelled; nullopt when it is not a sound record.
std::optional<TMediaType> readMediaType(const TBitDocument &ADoc, const char16_t *ATypeName,
                                        const char16_t *AFormatName)
{
    TMediaType type;
    if (!ReadMediaTypeRecord(ADoc.GetBinary(ATypeName), ADoc.GetBinary(AFormatName), type))
        return std::nullopt;
    return type;
}

} // namespace

// ---- the work thread ---------------------------------------------------------------------

void TAVChatSession::RunWorkStep(const QString &AMethod, const TBitDocument *ADoc)
{
    const auto is = [&AMethod](const char *AName) {
        return AMethod.compare(QLatin1String(AName), Qt::CaseInsensitive) == 0;
    };
    // A step that reads a document matches only when one was passed. Without it the chain falls
    // through and nothing runs.
    if (is("WorkByThread_Step_P2PRequest"))
        WorkByThread_Step_P2PRequest();
    else if (is("WorkByThread_Step_OnP2PRequest") && ADoc)
        WorkByThread_Step_OnP2PRequest(*ADoc);
    else if (is("WorkByThread_Step_OpenDevice"))
        WorkByThread_Step_OpenDevice();
    else if (is("WorkByThread_Step_OnOpenDevice") && ADoc)
        WorkByThread_Step_OnOpenDevice(*ADoc);
}

// ---- the session -------------------------------------------------------------------------

TAVChatSession::TAVChatSession(TAVChatManager *AManager, qint32 AUserId, bool AAudioChat,
                               bool AVideoChat, bool AInvited)
    : TAVChatMedia(AManager), TPeerHearing(AInvited), FAVChatManager(AManager), FUserId(AUserId),
      FAudioChat(AAudioChat), FVideoChat(AVideoChat)
{
    if (TDeviceLibrary *device = RyDevice()) {
        // The callback gets its user value as a void pointer and must turn it back into the type
        // that went in. The session has two base classes, so the cast to TAVChatMedia is spelled
        // out, and the destructor unregisters with the same function and pointer.
        device->RegisterAudioDataCallProc(&TAVChatMedia::AudioDataCallProc,
                                          static_cast<TAVChatMedia *>(this));
        device->RegisterVideoDataCallProc(&TAVChatMedia::VideoDataCallProc,
                                          static_cast<TAVChatMedia *>(this));
    }
}

TAVChatSession::~TAVChatSession()
{
    // The order matters: first the capture handlers are unregistered, then the work thread ends,
    // and only then do the objects go that both of them use. The media part's own destructor runs
    // after this body.
    SessionLog.Guard("Destroy", [&] {
        TDeviceLibrary *device = RyDevice();
        if (device) {
            device->UnRegisterAudioDataCallProc(&TAVChatMedia::AudioDataCallProc,
                                                static_cast<TAVChatMedia *>(this));
            device->UnRegisterVideoDataCallProc(&TAVChatMedia::VideoDataCallProc,
                                                static_cast<TAVChatMedia *>(this));
        }
        // The running step uses the endpoint, the channels and the two capture flags without a
        // lock, so it has to be over before they are touched below.
        EndWork();
        // The media part keeps plain pointers to the senders. They are cleared before the resets
        // below would leave them dangling.
        SetMediaSenders(nullptr, nullptr);
        // Channels first (each stops itself), then the endpoint they ride on.
        FAudioSender.reset();
        FAudioReceiver.reset();
        FVideoSender.reset();
        FVideoReceiver.reset();
        FP2PAVSClient.reset();
        ReleaseAudioCapture();
        ReleaseVideoCapture();
        if (device && AudioPlayerHandle())
            device->CloseAudioPlayer(AudioPlayerHandle());
    });
}

void TAVChatSession::ReleaseAudioCapture()
{
    // The flag is cleared as it is read, so one successful open is given back once. If the device
    // step has already released the capture, the destructor's call finds false and leaves the
    // other calls' uses alone.
    if (!std::exchange(FHoldsAudioCapture, false))
        return;
    if (TDeviceLibrary *device = RyDevice())
        device->CloseAudioCapture();
}

void TAVChatSession::ReleaseVideoCapture()
{
    if (!std::exchange(FHoldsVideoCapture, false))
        return;
    if (TDeviceLibrary *device = RyDevice())
        device->CloseVideoCapture();
}

void TAVChatSession::SetReplay(TWindowHandle AReplayWnd, quint32 ALocalAudioWM,
                               quint32 ALocalVideoWM, quint32 ARemoteAudioWM,
                               quint32 ARemoteVideoWM)
{
    // These copies serve the session's getters. The members of the same names in TAVChatMedia are
    // private to it and atomic, because capture and replay threads use them; SetReplayWindow fills
    // those, so both sets must be updated together.
    FReplayWnd = AReplayWnd;
    FLocalAudioWM = ALocalAudioWM;
    FLocalVideoWM = ALocalVideoWM;
    FRemoteAudioWM = ARemoteAudioWM;
    FRemoteVideoWM = ARemoteVideoWM;
    SetReplayWindow(AReplayWnd, ALocalAudioWM, ALocalVideoWM, ARemoteAudioWM, ARemoteVideoWM);
}

TRequest TAVChatSession::SendCommand(const char *ACommand,
                                 const std::function<void(TBitNode *)> &AFill) const
{
    return TAVChatManager::SendCommand(ACommand, FUserId, AFill);
}

void TAVChatSession::StartWork(const char *AMethod, const TBitDocument *ADoc, bool AReplace)
{
    // What counts is that the thread object exists, not that it still runs: a finished step keeps
    // it until EndWork. A repeated connection push is therefore dropped, while the device steps
    // pass AReplace to get through.
    if (FWorkThread && !AReplace)
        return;
    EndWork();
    // Copied after the old thread has ended and before the new one starts, so the step can read
    // these fields without a lock.
    FService = FAVChatManager->ServiceAddress();
    FMicDevice = FAVChatManager->MicDeviceID();
    FCameraDevice = FAVChatManager->CameraDeviceID();
    FSpeakerDevice = FAVChatManager->SpeakerDeviceID();
    FWorkThread = std::make_unique<TPeerWorkThread>(
        "TAVChatWorkThread", ADoc,
        [this, method = QString::fromLatin1(AMethod)](const TBitDocument *doc) {
            RunWorkStep(method, doc);
        });
    // Started only when FWorkThread already holds the object, because the step itself reads that
    // pointer through WorkTerminated.
    FWorkThread->Start();
}

void TAVChatSession::EndWork()
{
    if (!FWorkThread)
        return;
    // Stop comes before the reset: a step that is still waiting has to find the thread object in
    // WorkTerminated to learn that it should leave.
    FWorkThread->Stop();
    FWorkThread.reset();
}

bool TAVChatSession::WorkTerminated() const
{
    return FWorkThread && FWorkThread->Terminated();
}

// ---- connection --------------------------------------------------------------------------

void TAVChatSession::CreateClientAndChannels()
{
    // The endpoint and the four channels are made together, so the endpoint alone tells whether
    // all exist. A later connection step reuses them, and their ids stay the same.
    if (FP2PAVSClient)
        return;
    FP2PAVSClient = FAVChatManager->NewP2PAVSClient();
    FP2PAVSClient->SetNickName(FAVChatManager->NickName());
    FAudioSender = std::make_unique<TP2PAudioSender>();
    FAudioReceiver = std::make_unique<TP2PAudioReceiver>();
    FVideoSender = std::make_unique<TP2PVideoSender>();
    FVideoReceiver = std::make_unique<TP2PVideoReceiver>();
    for (TP2PChannel *channel : std::initializer_list<TP2PChannel *>{
             FAudioSender.get(), FAudioReceiver.get(), FVideoSender.get(), FVideoReceiver.get()})
        channel->SetClient(FP2PAVSClient.get());
    // Every frame from the peer is a sign of life for the vanished-peer time-out.
    FAudioReceiver->SetOnRecvAudioData(
        [this](TP2PAudioReceiver *sender, const char *data, int length) {
            Heard();
            OnRecvAudioData(sender, data, length);
        });
    FVideoReceiver->SetOnRecvVideoData(
        [this](TP2PVideoReceiver *sender, const char *data, int length, int type) {
            Heard();
            OnRecvVideoData(sender, data, length, type);
        });
    // From here the media part can hand encoded frames to the senders, but these are started only
    // in Step_OnOpenDeviceAck.
    SetMediaSenders(FAudioSender.get(), FVideoSender.get());
}

void TAVChatSession::WriteChannelIds(TBitNode *ARoot) const
{
    // The channels must exist, as they are dereferenced unchecked. Ids travel as signed numbers:
    // 3000000000 is written as -1294967296, and the cast in PairChannels restores it.
    const auto write = [ARoot](const char *AName, const TP2PChannel &AChannel) {
        TBitDocument::CreateNode<TBitNode_Int32>(ARoot, QLatin1String(AName))
            ->SetValue(qint32(AChannel.ChannelID()));
    };
    write("channelid_audiosender", *FAudioSender);
    write("channelid_audioreceiver", *FAudioReceiver);
    write("channelid_videosender", *FVideoSender);
    write("channelid_videoreceiver", *FVideoReceiver);
}

void TAVChatSession::PairChannels(const TBitDocument &ADoc)
{
    // The names are the peer's view, so they are crossed: if the peer wrote 7 as
    // channelid_audioreceiver, our audio sender gets 7 as its remote channel.
    FAudioSender->SetRemoteChannelID(quint32(ADoc.GetInt32(u"channelid_audioreceiver")));
    FAudioReceiver->SetRemoteChannelID(quint32(ADoc.GetInt32(u"channelid_audiosender")));
    FVideoSender->SetRemoteChannelID(quint32(ADoc.GetInt32(u"channelid_videoreceiver")));
    FVideoReceiver->SetRemoteChannelID(quint32(ADoc.GetInt32(u"channelid_videosender")));
}

void TAVChatSession::Step_P2PRequest()
{
    SessionLog.Guard("Step_P2PRequest",
                     [&] { StartWork("WorkByThread_Step_P2PRequest", nullptr, false); });
}

void TAVChatSession::Step_OnP2PRequest(const TBitDocument &ADoc)
{
    SessionLog.Guard("Step_OnP2PRequest",
                     [&] { StartWork("WorkByThread_Step_OnP2PRequest", &ADoc, false); });
}

void TAVChatSession::WorkByThread_Step_P2PRequest()
{
    SessionLog.Guard("WorkByThread_Step_P2PRequest", [&] {
        CreateClientAndChannels();
        // When the sign-in fails or the step is being ended, no P2PRequest goes out and the
        // handshake stops here.
        if (!P2PLoginLoop(*FP2PAVSClient, FService, RequestLoginWait,
                          [this] { return WorkTerminated(); }))
            return;
        SendCommand("P2PRequest", [this](TBitNode *root) {
            WriteP2PRequest(root, *FP2PAVSClient);
            WriteChannelIds(root);
        }).Background();
    });
}

void TAVChatSession::WorkByThread_Step_OnP2PRequest(const TBitDocument &ADoc)
{
    SessionLog.Guard("WorkByThread_Step_OnP2PRequest", [&] {
        CreateClientAndChannels();
        const TP2PConnectRequest request = ReadP2PRequest(ADoc);
        const TP2PTerminated terminated = [this] { return WorkTerminated(); };
        if (!P2PLoginLoop(*FP2PAVSClient, FService, AnswerLoginWait, terminated))
            return;
        // Paired before the response is sent, because the response makes the other side go on to
        // Start. By then these channels already know their counterparts.
        PairChannels(ADoc);
        const std::optional<TP2PConnectAnswer> answer =
            P2PProbePeer(*FP2PAVSClient, request, terminated);
        // Without a probe result there is nothing to answer with, so the requesting side gets no
        // P2PResponse from this step.
        if (!answer)
            return;
        SendCommand("P2PResponse", [&](TBitNode *root) {
            WriteP2PResponse(root, *answer);
            WriteChannelIds(root);
        }).Background();
    });
}

void TAVChatSession::Step_OnP2PResponse(const TBitDocument &ADoc)
{
    SessionLog.Guard("Step_OnP2PResponse", [&] {
        // An answer before our own request went out names channels we do not have.
        if (!FP2PAVSClient)
            return;
        PairChannels(ADoc);
        ApplyP2PResponse(*FP2PAVSClient, ADoc);
        // The response reaches the requesting side, which makes it the one to send Start. The
        // answering side becomes active in Step_OnStart.
        Step_Start();
    });
}

// ---- start and devices -------------------------------------------------------------------

void TAVChatSession::Step_Start()
{
    SessionLog.Guard("Step_Start", [&] {
        FActive = true;
        SendCommand("Start").Background();
    });
}

void TAVChatSession::Step_OnStart()
{
    SessionLog.Guard("Step_OnStart", [&] {
        FActive = true;
        // Acknowledged before the own devices are opened: the peer opens its devices on this
        // message, so neither side waits for the other's.
        SendCommand("StartAck").Background();
        Step_OpenDevice();
    });
}

void TAVChatSession::Step_OnStartAck()
{
    Step_OpenDevice();
}

void TAVChatSession::Step_OpenDevice()
{
    // Replacing is needed here, since the finished connection step still occupies FWorkThread and
    // would otherwise block this one.
    SessionLog.Guard("Step_OpenDevice",
                     [&] { StartWork("WorkByThread_Step_OpenDevice", nullptr, true); });
}

void TAVChatSession::Step_OnOpenDevice(const TBitDocument &ADoc)
{
    // The peer's OpenDevice may arrive while our own devices are still being opened. That step is
    // ended first, so the two never work on the channels and codecs at once.
    SessionLog.Guard("Step_OnOpenDevice",
                     [&] { StartWork("WorkByThread_Step_OnOpenDevice", &ADoc, true); });
}

void TAVChatSession::Step_OnOpenDeviceAck()
{
    SessionLog.Guard("Step_OnOpenDeviceAck", [&] {
        // The device steps stop senders and free encoders, so none may be running while these are
        // set up here.
        EndWork();
        if (!FAudioSender)
            return; // no connection step has made the channels
        if (FAudioChat) {
            speex_InitEncoder();
            FAudioSender->Start();
        }
        if (FVideoChat) {
            // Uses the picture geometry that the open-device step stored for the local camera.
            CreateXvidEnc(MediaType(msVideoSender));
            FVideoSender->Start();
        }
        Notices::OnAVChatStart.Fire(FUserId, 0);
    });
}

void TAVChatSession::WorkByThread_Step_OpenDevice()
{
    SessionLog.Guard("WorkByThread_Step_OpenDevice", [&] {
        // Handed to the UI thread without waiting: a push handler there may be waiting for
        // this very step to end (a new step replaces it), while holding the hand-over that a
        // waiting fire would need.
        UIDispatcher::Post([userId = FUserId] { Notices::OnAVChatOpenDevice.Fire(userId, 0); });
        TDeviceLibrary *device = RyDevice();
        if (!device || !FAudioSender)
            return;
        if (!FAudioChat) {
            // The sender is stopped before its encoder is freed. The video branch below keeps the
            // same order.
            FAudioSender->Stop();
            speex_UnInitEncoder();
        }
        if (!FVideoChat) {
            FVideoSender->Stop();
            FreeXvidEnc();
        }
        // Another call may hold a capture already: this one joins it, and lets go only of
        // its own use.
        bool audioReady = false;
        bool videoReady = false;
        if (FAudioChat) {
            // A repeated device step keeps the use it already has. Opening again would take a
            // second use, while the single flag gives back only one.
            if (!FHoldsAudioCapture)
                FHoldsAudioCapture = device->OpenAudioCapture(FMicDevice, 1, AUDIO_CAPTURE_RATE,
                                                              16, AUDIO_CAPTURE_BYTES);
            TMediaType type;
            if (FHoldsAudioCapture && device->GetAudioCaptureMediaType(type)) {
                SetMediaType(msAudioSender, type);
                audioReady = true;
            }
        } else {
            ReleaseAudioCapture();
        }
        if (FVideoChat) {
            if (!FHoldsVideoCapture)
                FHoldsVideoCapture =
                    device->OpenVideoCapture(FCameraDevice, VIDEO_CAPTURE_FPS, VIDEO_CAPTURE_BITS,
                                             VIDEO_CAPTURE_WIDTH, VIDEO_CAPTURE_HEIGHT);
            TMediaType type;
            if (FHoldsVideoCapture && device->GetVideoCaptureMediaType(type)) {
                SetMediaType(msVideoSender, type);
                videoReady = true;
            }
        } else {
            ReleaseVideoCapture();
        }
        // One usable kind is enough to go on. With neither, no OpenDevice is sent, so the
        // acknowledgement that would start our senders is not asked for.
        if (!audioReady && !videoReady) {
            OutputDebugString(QStringLiteral("AVChat: no device could be opened"));
            return;
        }
        // The flags state the kind of call, not what opened. If only the camera fails, videochat
        // is still true and the video record is whatever its slot holds; the receiving side judges
        // the record itself.
        SendCommand("OpenDevice", [this](TBitNode *root) {
            writeBool(root, "audiochat", FAudioChat);
            writeBool(root, "videochat", FVideoChat);
            writeMediaType(root, "audiomediatype", "audiomediaformat", MediaType(msAudioSender));
            writeMediaType(root, "videomediatype", "videomediaformat", MediaType(msVideoSender));
        }).Background();
    });
}

void TAVChatSession::WorkByThread_Step_OnOpenDevice(const TBitDocument &ADoc)
{
    SessionLog.Guard("WorkByThread_Step_OnOpenDevice", [&] {
        // Unlike opening the captures, this step goes on without a device layer: only the player
        // needs it, while decoders and receivers are set up all the same.
        TDeviceLibrary *device = RyDevice();
        if (!FAudioReceiver)
            return;
        const bool peerAudio = ADoc.GetBool(u"audiochat");
        const bool peerVideo = ADoc.GetBool(u"videochat");
        // The peer's flags decide here, not this call's own. The receiver stops first, so that no
        // more frames head for the player and the decoder being closed.
        if (!peerAudio) {
            FAudioReceiver->Stop();
            if (device)
                device->CloseAudioPlayer(AudioPlayerHandle());
            speex_UnInitDecoder();
        }
        if (!peerVideo) {
            FVideoReceiver->Stop();
            FreeXvidDec();
        }
        if (peerAudio) {
            if (const auto type = readMediaType(ADoc, u"audiomediatype", u"audiomediaformat")) {
                SetMediaType(msAudioReceiver, *type);
                if (device && !device->OpenAudioPlayer(AudioPlayerHandle(), FSpeakerDevice, *type))
                    OutputDebugString(QStringLiteral("AVChat: the audio player did not open"));
            }
            // The decoder is made before the receiver starts, so the first frame finds it. This
            // happens even when the record could not be read and no player was opened.
            speex_InitDecoder();
            FAudioReceiver->Start();
        }
        if (peerVideo) {
            if (const auto type = readMediaType(ADoc, u"videomediatype", u"videomediaformat")) {
                SetMediaType(msVideoReceiver, *type);
                // Video needs the picture size from the record, so without a readable record and a
                // decoder made from it the receiver is not started.
                if (CreateXvidDec(*type))
                    FVideoReceiver->Start();
            }
        }
        // Sent last, because the peer starts its senders on this message and the receivers should
        // be running by then.
        SendCommand("OpenDeviceAck").Background();
    });
}
