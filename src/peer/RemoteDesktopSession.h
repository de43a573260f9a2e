// One remote-desktop session with one other user, in one of two roles: the side that asked
// for assistance shares its screen, the side that accepted views and controls it. Each step
// is started by the server push the manager routes to it; a push meant for the other role
// does nothing. The connection step runs on the session's work thread.
#pragma once

#include "peer/P2PConnect.h"
#include "peer/PeerSessions.h"
#include "platform/WindowMessage.h"

#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

class TBitDocument;
class TBitNode;
class TP2PRDClient;
class TP2PRDControler;
class TP2PRDRequester;
class TRemoteDesktopManager;
class TRemoteDesktopSession;
struct TRDControlMsg;

// This installation's identity (a random id kept under the application root), which tells
// the two ends of a session that they are the same machine.
QString InstallationIdentity();

class TRemoteDesktopSession : public TPeerHearing {
public:
    // ASharing: this side asked for assistance and shares its screen.
    TRemoteDesktopSession(TRemoteDesktopManager *AManager, qint32 AUserId, bool ASharing);
    ~TRemoteDesktopSession() override;

    bool Active() const { return FActive.load(); }
    qint32 UserId() const { return FUserId; }
    bool Sharing() const { return FSharing; }
    // Accepted (TPeerHearing): on the viewer's side the user accepted the peer's request,
    // and only then does the peer's connection request get an answer; on the sharer's side
    // the peer's acceptance arrived.
    // The peer was last heard in a push of the session or, once the screen flows, in a
    // piece or acknowledgement of the running channel (the sharer keeps it alive while the
    // screen stays the same).
    Clock::time_point LastHeard() const override;
    TWindowHandle ReplayWnd() const { return FReplayWnd; }
    quint32 RDBitmapWM() const { return FRDBitmapWM; }
    quint32 RDMouseWM() const { return FRDMouseWM; }
    quint32 RDKeyWM() const { return FRDKeyWM; }
    // The viewer window and its three message numbers, given on acceptance.
    void SetReplay(TWindowHandle AReplayWnd, quint32 ARDBitmapWM, quint32 ARDMouseWM,
                   quint32 ARDKeyWM);
    QString IdeSerialNumber() const { return FIdeSerialNumber; }
    QString PeerIdeSerialNumber() const;
    TP2PRDClient *P2PRDClient() const { return FP2PRDClient.get(); }
    TP2PRDRequester *Requester() const { return FRDRequester.get(); }
    // The viewing channel, whose ScreenBitmap the viewer window paints.
    TP2PRDControler *GetControler() const { return FRDControler.get(); }

    // The viewer window's keyboard and mouse messages, to the sharing side; nothing is sent
    // when both ends are the same installation. True when it was sent.
    bool SendControlMessage(const TRDControlMsg &AMsg);

    // The steps, on the UI thread, each called by the manager for a push of this peer.
    void Step_P2PRequest();
    void Step_OnP2PRequest(const TBitDocument &ADoc);
    void Step_OnP2PResponse(const TBitDocument &ADoc);
    void Step_Start();
    // True when the step applied (this role, this point of the setup).
    bool Step_OnStart();
    bool Step_OnStartAck();

private:
    // Runs the work step named ("WorkByThread_Step_P2PRequest" or
    // "WorkByThread_Step_OnP2PRequest"; any other name does nothing), on the work thread.
    void RunWorkStep(const QString &AMethod, const TBitDocument *ADoc);
    void WorkByThread_Step_P2PRequest();
    void WorkByThread_Step_OnP2PRequest(const TBitDocument &ADoc);
    void StartWork(const char *AMethod, const TBitDocument *ADoc);
    void EndWork();
    bool WorkTerminated() const;
    void ScreenChanged();
    // Sends "RemoteDesktop." and the command, with "userid" and what AFill adds.
    TRequest SendCommand(const char *ACommand,
                     const std::function<void(TBitNode *)> &AFill = nullptr) const;

    TRemoteDesktopManager *FRemoteDesktopManager;
    std::atomic<bool> FActive{false};
    const qint32 FUserId;
    const bool FSharing;
    TWindowHandle FReplayWnd = 0;
    quint32 FRDBitmapWM = 0;
    quint32 FRDMouseWM = 0;
    quint32 FRDKeyWM = 0;
    const QString FIdeSerialNumber;
    mutable std::mutex FPeerLock;
    QString FPeerIdeSerialNumber;
    std::unique_ptr<TP2PRDClient> FP2PRDClient;
    std::unique_ptr<TP2PRDRequester> FRDRequester;
    std::unique_ptr<TP2PRDControler> FRDControler;
    std::unique_ptr<TPeerWorkThread> FWorkThread;
    // Read on the work thread: taken on the UI thread when a step starts.
    TP2PServiceAddress FService;
    QString FNickName;
    // How far the connection got: the request sent (sharer), the answer sent (viewer).
    std::atomic<bool> FRequestSent{false};
    std::atomic<bool> FResponseSent{false};
};
