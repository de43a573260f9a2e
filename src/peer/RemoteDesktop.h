// Remote desktop: the one manager that keeps at most one session per peer, offers the chat
// window the operations to ask for assistance, answer and end, routes the server's
// remote-desktop pushes to the right session and tells the windows what happened through
// notices.
#pragma once

#include "core/ManagerLock.h"
#include "peer/PeerSessions.h"
#include "platform/WindowMessage.h"

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

class TBindingEvent;
class TBitDocument;
class TBitNode;
class TP2PRDClient;
class TRemoteDesktopSession;

class TRemoteDesktopManager : public TManagerLock {
public:
    TRemoteDesktopManager();
    ~TRemoteDesktopManager();

    // Nothing: sessions outlive a sign-out of this side (not one of the peer's).
    void InitWhenLoginSuccess(TBitDocument *ADoc);
    void UpdateDataWhenLogout();

    // Asks the peer for assistance unless a session with it exists; this side will share
    // its screen.
    void Request(qint32 lUserId);
    // Answers the peer's request: accepting with the viewer window and its three message
    // numbers, refusing (which removes the session first) with zeros. Nothing without a
    // session.
    void Accept(qint32 lUserId, bool bAccept, TWindowHandle hReplayWnd, quint32 dwRDBitmapWM,
                quint32 dwRDMouseWM, quint32 dwRDKeyWM);
    // Ends the session with the peer (nothing without one).
    void Cancel(qint32 lUserId);
    // The session with the peer, or nullptr; callers hold the lock where it matters.
    TRemoteDesktopSession *FindSession(qint32 lUserID, bool ALockList = false);
    // Whether the peer's request for assistance waits for this side's answer.
    bool WaitsForAnswer(qint32 lUserId);
    int SessionCount();

    // A session ends at once when its peer signs out, and an accepted session whose peer
    // gave no sign of life (no push, no piece or acknowledgement of the running screen) for
    // this long ends too: on this side as if the peer had ended it, saying why, and the
    // server and the peer are told. It is also the running channels' time-out. 30 s unless
    // set; a session takes it when it is made.
    std::chrono::milliseconds PeerTimeout() const { return FWatch.PeerTimeout(); }
    void SetPeerTimeout(std::chrono::milliseconds AValue) { FWatch.SetPeerTimeout(AValue); }

    // Makes each session's endpoint (a plain remote-desktop endpoint unless set).
    using TP2PClientFactory = std::function<std::unique_ptr<TP2PRDClient>()>;
    void SetP2PClientFactory(TP2PClientFactory AFactory)
    {
        FP2PClientFactory = std::move(AFactory);
    }
    std::unique_ptr<TP2PRDClient> NewP2PRDClient() const;

    // Sends "RemoteDesktop." and the command to the server, with the peer's "userid" and
    // what AFill adds.
    static TRequest SendCommand(const char *ACommand, qint32 lUserID,
                            const std::function<void(TBitNode *)> &AFill = nullptr);

    // The peer is gone, or this side's invitation or answer did not reach it: the windows learn why, and the session ends on both sides.
    void EndByPeer(qint32 lUserId, TPeerEnd AWhy);
    // This side's invitation or answer did not reach the peer: the session ends as EndByPeer
    // ends it, the peer learns why, and EndReason says why while the windows are told.
    void EndNotReached(qint32 lUserId, const TRequestResult &AResult);
    const QString &EndReason() const { return FSessions.EndReason(); }

private:
    // The push's sender, when a session with it exists (the push is a sign of life).
    TRemoteDesktopSession *SenderSession(qint32 ASenderId);

    void OnServer_RemoteDesktopRequestExecute(TBindingEvent *Sender);
    void OnServer_RemoteDesktopAcceptExecute(TBindingEvent *Sender);
    void OnServer_RemoteDesktopCancelExecute(TBindingEvent *Sender);
    void OnServer_RemoteDesktopP2PRequestExecute(TBindingEvent *Sender);
    void OnServer_RemoteDesktopP2PResponseExecute(TBindingEvent *Sender);
    void OnServer_RemoteDesktopStartExecute(TBindingEvent *Sender);
    void OnServer_RemoteDesktopStartAckExecute(TBindingEvent *Sender);

    TPeerSessionList<TRemoteDesktopSession> FSessions;
    std::vector<std::unique_ptr<TBindingEvent>> FBindingEvents;
    TP2PClientFactory FP2PClientFactory;
    TPeerWatch FWatch;
};
