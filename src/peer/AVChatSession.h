// One voice or video call with one other user: from the accepted invitation through the
// peer-to-peer connection, a start handshake and a device handshake, to flowing media. Each
// step is started by the server push the call manager routes to it; the slow ones (the
// connection and the devices) run on the call's work thread, one at a time.
#pragma once

#include "peer/AVChatMedia.h"
#include "peer/P2PConnect.h"
#include "peer/PeerSessions.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

class TBitDocument;
class TBitNode;
class TP2PAVSClient;

class TAVChatSession : public TAVChatMedia, public TPeerHearing {
public:
    // Registers the capture handlers at once; the player and the preprocessor come with the
    // media part. AInvited: the peer's invitation made the call.
    TAVChatSession(TAVChatManager *AManager, qint32 AUserId, bool AAudioChat, bool AVideoChat,
                   bool AInvited);
    ~TAVChatSession() override;

    bool Active() const { return FActive.load(); }
    qint32 UserId() const { return FUserId; }
    bool AudioChat() const { return FAudioChat; }
    bool VideoChat() const { return FVideoChat; }
    TWindowHandle ReplayWnd() const { return FReplayWnd; }
    quint32 LocalAudioWM() const { return FLocalAudioWM; }
    quint32 LocalVideoWM() const { return FLocalVideoWM; }
    quint32 RemoteAudioWM() const { return FRemoteAudioWM; }
    quint32 RemoteVideoWM() const { return FRemoteVideoWM; }
    // The window and message numbers the media records are posted with (0: not posted).
    void SetReplay(TWindowHandle AReplayWnd, quint32 ALocalAudioWM, quint32 ALocalVideoWM,
                   quint32 ARemoteAudioWM, quint32 ARemoteVideoWM);
    // The call's endpoint, once the connection step has made it.
    TP2PAVSClient *P2PAVSClient() const { return FP2PAVSClient.get(); }

    // The peer's signs of life (TPeerHearing) are the pushes of this call and its media
    // frames.

    // The steps, on the UI thread, each called by the manager for a push of this peer.
    void Step_P2PRequest();
    void Step_OnP2PRequest(const TBitDocument &ADoc);
    void Step_OnP2PResponse(const TBitDocument &ADoc);
    void Step_Start();
    void Step_OnStart();
    void Step_OnStartAck();
    void Step_OpenDevice();
    void Step_OnOpenDevice(const TBitDocument &ADoc);
    void Step_OnOpenDeviceAck();

private:
    // The work steps, on the work thread. RunWorkStep runs the one named ("WorkByThread_Step_"
    // and the step; any other name does nothing).
    void RunWorkStep(const QString &AMethod, const TBitDocument *ADoc);
    void WorkByThread_Step_P2PRequest();
    void WorkByThread_Step_OnP2PRequest(const TBitDocument &ADoc);
    void WorkByThread_Step_OpenDevice();
    void WorkByThread_Step_OnOpenDevice(const TBitDocument &ADoc);

    // Starts a work step unless one exists (AReplace: ends the previous one first).
    void StartWork(const char *AMethod, const TBitDocument *ADoc, bool AReplace);
    void EndWork();
    bool WorkTerminated() const;
    void CreateClientAndChannels();
    void WriteChannelIds(TBitNode *ARoot) const;
    // Gives the channels the peer's ids, each paired with its counterpart.
    void PairChannels(const TBitDocument &ADoc);
    // Lets go of this call's use of a capture; the other calls' uses stay.
    void ReleaseAudioCapture();
    void ReleaseVideoCapture();
    // Sends "AVChat." and the command, with "userid" and what AFill adds.
    TRequest SendCommand(const char *ACommand,
                     const std::function<void(TBitNode *)> &AFill = nullptr) const;

    TAVChatManager *FAVChatManager;
    std::atomic<bool> FActive{false};
    const qint32 FUserId;
    const bool FAudioChat;
    const bool FVideoChat;
    TWindowHandle FReplayWnd = 0;
    quint32 FLocalAudioWM = 0;
    quint32 FLocalVideoWM = 0;
    quint32 FRemoteAudioWM = 0;
    quint32 FRemoteVideoWM = 0;
    std::unique_ptr<TP2PAVSClient> FP2PAVSClient;
    std::unique_ptr<TP2PAudioSender> FAudioSender;
    std::unique_ptr<TP2PAudioReceiver> FAudioReceiver;
    std::unique_ptr<TP2PVideoSender> FVideoSender;
    std::unique_ptr<TP2PVideoReceiver> FVideoReceiver;
    std::unique_ptr<TPeerWorkThread> FWorkThread;
    // Read on the work thread: taken on the UI thread when a step starts.
    TP2PServiceAddress FService;
    int FMicDevice = -1;
    int FCameraDevice = -1;
    int FSpeakerDevice = -1;
    // Whether this call holds a use of the shared capture of each kind (the device layer
    // stops a capture when its last user lets go). Changed by the device step on the work
    // thread, read once the work thread has ended.
    bool FHoldsAudioCapture = false;
    bool FHoldsVideoCapture = false;
};
