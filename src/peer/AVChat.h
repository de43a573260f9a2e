// Voice and video calls: the one manager that keeps at most one call per peer, offers the
// chat window the operations to invite, answer and end a call, routes the server's call
// pushes to the right call, tells the windows what happened through notices, and keeps the
// media records posted to the windows until they are deleted.
#pragma once

#include "core/ManagerLock.h"
#include "peer/P2PConnect.h"
#include "peer/PeerSessions.h"
#include "platform/WindowMessage.h"

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class QImage;
class TAVChatSession;
class TBindingEvent;
class TBitDocument;
class TBitNode;
class TP2PAVSClient;
struct TAudioReplayData;
struct TMediaType;
struct TVideoReplayData;

class TAVChatManager : public TManagerLock {
public:
    TAVChatManager();
    ~TAVChatManager();

    // Takes this manager's part of the sign-in reply (nothing).
    void InitWhenLoginSuccess(TBitDocument *ADoc);
    // Nothing: calls outlive a sign-out of this side (not one of the peer's).
    void UpdateDataWhenLogout();

    // Invites the peer unless a call with it exists. A video call passes true, true and the
    // window's four message numbers, a voice call true, false and 0 for the video numbers.
    void Request(qint32 lUserID, bool bAudioChat, bool bVideoChat, TWindowHandle hReplayWnd,
                 quint32 dwLocalAudioWM, quint32 dwLocalVideoWM, quint32 dwRemoteAudioWM,
                 quint32 dwRemoteVideoWM);
    // Answers the peer's invitation; a refusal removes the call. Nothing without a call.
    void Accept(qint32 lUserID, bool bAccept, TWindowHandle hReplayWnd, quint32 dwLocalAudioWM,
                quint32 dwLocalVideoWM, quint32 dwRemoteAudioWM, quint32 dwRemoteVideoWM);
    // Ends the call with the peer (nothing without one).
    void Cancel(qint32 lUserID);
    // The call with the peer, or nullptr; callers hold the lock where it matters.
    TAVChatSession *FindSession(qint32 lUserID, bool ALockList = false);
    // Whether the peer's invitation to a call waits for this side's answer.
    bool WaitsForAnswer(qint32 lUserID);
    int SessionCount();

    // The media records posted to windows and not yet deleted: the calls add them (from
    // their media threads) before posting, the window deletes each after use, and what is
    // never fetched goes with the manager. Deleting a record not in the list does nothing.
    void AddAudioReplayData(std::unique_ptr<TAudioReplayData> AData);
    void AddVideoReplayData(std::unique_ptr<TVideoReplayData> AData);
    void DeleteAudioReplayData(TAudioReplayData *pReplayData);
    void DeleteVideoReplayData(TVideoReplayData *pReplayData);
    int AudioReplayDataCount();
    int VideoReplayDataCount();

    // One uncompressed picture of the media type as a smoothed image; false (nothing
    // changed) for a picture the type does not describe.
    static bool GetBitmap(QImage &ABitmap, const char *ABuffer, int ABufferLen,
                          const TMediaType *pMediaType);

    // A call ends at once when its peer signs out, and an accepted call whose peer gave no
    // sign of life (no push of the call, no media frame) for this long ends too: on this side
    // as if the peer had cancelled it, saying why, and the server and the peer are told.
    // 30 s unless set.
    std::chrono::milliseconds PeerTimeout() const { return FWatch.PeerTimeout(); }
    void SetPeerTimeout(std::chrono::milliseconds AValue) { FWatch.SetPeerTimeout(AValue); }
    // Makes each call's endpoint (a plain call endpoint unless set).
    using TP2PClientFactory = std::function<std::unique_ptr<TP2PAVSClient>()>;
    void SetP2PClientFactory(TP2PClientFactory AFactory)
    {
        FP2PClientFactory = std::move(AFactory);
    }

    // Sends "AVChat." and the command to the server, with the peer's "userid" and what AFill
    // adds.
    static TRequest SendCommand(const char *ACommand, qint32 lUserID,
                            const std::function<void(TBitNode *)> &AFill = nullptr);

    // What the calls take from the session, on the UI thread.
    std::unique_ptr<TP2PAVSClient> NewP2PAVSClient() const;
    TP2PServiceAddress ServiceAddress() const;
    QString NickName() const;
    // The positions of the devices the options name, found by name (-1: none to open).
    int MicDeviceID() const;
    int SpeakerDeviceID() const;
    int CameraDeviceID() const;

    // The peer is gone, or this side's invitation or answer did not reach it: the windows learn why, and the call ends on both sides.
    void EndByPeer(qint32 lUserID, TPeerEnd AWhy);
    // This side's invitation or answer did not reach the peer: the session ends as EndByPeer
    // ends it, the peer learns why, and EndReason says why while the windows are told.
    void EndNotReached(qint32 lUserID, const TRequestResult &AResult);
    const QString &EndReason() const { return FSessions.EndReason(); }

private:
    void InstallBindingEvents();
    void UnInstallBindingEvents();
    // With the lock held.
    void RemoveSession(qint32 lUserID);
    // The push's sender, when a call with it exists (the sender is a sign of life).
    TAVChatSession *SenderSession(const TBitDocument &ADoc);

    void OnServer_AVChatRequestExecute(TBindingEvent *Sender);
    void OnServer_AVChatAcceptExecute(TBindingEvent *Sender);
    void OnServer_AVChatCancelExecute(TBindingEvent *Sender);
    void OnServer_AVChatP2PRequestExecute(TBindingEvent *Sender);
    void OnServer_AVChatP2PResponseExecute(TBindingEvent *Sender);
    void OnServer_AVChatStartExecute(TBindingEvent *Sender);
    void OnServer_AVChatStartAckExecute(TBindingEvent *Sender);
    void OnServer_AVChatOpenDeviceExecute(TBindingEvent *Sender);
    void OnServer_AVChatOpenDeviceAckExecute(TBindingEvent *Sender);

    TPeerSessionList<TAVChatSession> FSessions;
    std::mutex FAudioReplayDataLock;
    std::vector<std::unique_ptr<TAudioReplayData>> FAudioReplayDataList;
    std::mutex FVideoReplayDataLock;
    std::vector<std::unique_ptr<TVideoReplayData>> FVideoReplayDataList;
    std::vector<std::unique_ptr<TBindingEvent>> FBindingEvents;
    TP2PClientFactory FP2PClientFactory;
    TPeerWatch FWatch;
};
