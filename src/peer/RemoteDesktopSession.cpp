/*
 * Carries a session from the first request to a running screen. The sharer's work thread signs in
 * and sends P2PRequest; the viewer's work thread signs in, probes the peer and sends P2PResponse.
 * The sharer then marks itself active and sends Start, the viewer starts its controler and replies
 * StartAck, and that reply starts the sharer's requester. FRequestSent and FResponseSent, set on
 * the work threads, and FActive gate the later steps, so a push that comes early or twice is
 * dropped.
 */
#include "peer/RemoteDesktopSession.h"

#include "core/AppPaths.h"
#include "core/BitDocument.h"
#include "core/ExceptionLogger.h"
#include "core/GlobalClient.h"
#include "core/SafePath.h"
#include "peer/P2PRD.h"
#include "peer/RemoteDesktop.h"
#include "platform/DebugOutput.h"
#include "platform/TickCount.h"
#include "platform/Worker.h"

#include <QFile>
#include <QUuid>

namespace {

const TLogScope SessionLog("Client.RemoteDesktop", "TRemoteDesktopSession");

// The sign-in waits of the connection step: the requesting side waits longer.
constexpr int RequestLoginWait = 5000;
constexpr int AnswerLoginWait = 3000;

} // namespace

QString InstallationIdentity()
{
    const QString fileName = AppPaths::Config() + QStringLiteral("/MachineId");
    QFile file(fileName);
    if (file.open(QIODevice::ReadOnly)) {
        // A UUID without braces has 36 characters, so 64 bytes hold it with room for a line end. A
        // file of nothing but whitespace counts as empty and gets a new id.
        const QString stored = QString::fromLatin1(file.read(64)).trimmed();
        if (!stored.isEmpty())
            return stored;
    }
    const QString made = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // Unstored, the id still tells this run apart from any other machine.
    if (const TFileWrite written = WritePrivateFile(fileName, made.toLatin1()); !written)
        OutputDebugString(QStringLiteral("RemoteDesktop: the installation id was not stored: ")
                          + written.Reason());
    return made;
}

// ---- the work thread ---------------------------------------------------------------------

void TRemoteDesktopSession::RunWorkStep(const QString &AMethod, const TBitDocument *ADoc)
{
    if (AMethod == QLatin1String("WorkByThread_Step_P2PRequest"))
        WorkByThread_Step_P2PRequest();
    else if (AMethod == QLatin1String("WorkByThread_Step_OnP2PRequest") && ADoc)
        WorkByThread_Step_OnP2PRequest(*ADoc);
}

// ---- the session -------------------------------------------------------------------------

TRemoteDesktopSession::TRemoteDesktopSession(TRemoteDesktopManager *AManager, qint32 AUserId,
                                             bool ASharing)
    : TPeerHearing(!ASharing), FRemoteDesktopManager(AManager), FUserId(AUserId),
      FSharing(ASharing),
      FIdeSerialNumber(InstallationIdentity()), FP2PRDClient(AManager->NewP2PRDClient()),
      FRDRequester(std::make_unique<TP2PRDRequester>()),
      FRDControler(std::make_unique<TP2PRDControler>())
{
    // Both channels hold a plain pointer to the one endpoint, so it has to outlive them. Both are
    // built in either role, but the steps below start only the requester on the sharer and only
    // the controler on the viewer.
    FRDRequester->SetClient(FP2PRDClient.get());
    FRDControler->SetClient(FP2PRDClient.get());
    FRDControler->SetOnScreenChange([this](TP2PRDControler *) { ScreenChanged(); });
    for (TP2PNoLossChannel *channel :
         std::initializer_list<TP2PNoLossChannel *>{FRDRequester.get(), FRDControler.get()})
        channel->SetPeerTimeout(AManager->PeerTimeout());
}

TRemoteDesktopSession::~TRemoteDesktopSession()
{
    SessionLog.Guard("Destroy", [&] {
        // The work thread uses the endpoint and the channels, so it is stopped before any of them
        // is freed.
        EndWork();
        // The channels first (each stops itself), then the endpoint they ride on.
        FRDRequester.reset();
        FRDControler.reset();
        FP2PRDClient.reset();
    });
}

TPeerHearing::Clock::time_point TRemoteDesktopSession::LastHeard() const
{
    Clock::time_point last = TPeerHearing::LastHeard();
    const Clock::time_point now = Clock::now();
    // The two clocks are read together to turn a channel's tick into a time point: with tick 10000
    // and a channel last heard at 9800, the peer was heard 200 ms before now. The later of that
    // and the last push wins.
    const quint32 tick = GetTickCount();
    for (const TP2PNoLossChannel *channel : std::initializer_list<const TP2PNoLossChannel *>{
             FRDRequester.get(), FRDControler.get()}) {
        if (channel->Active())
            last =
                std::max(last, now - std::chrono::milliseconds(tick - channel->LastHeardTick()));
    }
    return last;
}

void TRemoteDesktopSession::SetReplay(TWindowHandle AReplayWnd, quint32 ARDBitmapWM,
                                      quint32 ARDMouseWM, quint32 ARDKeyWM)
{
    FReplayWnd = AReplayWnd;
    FRDBitmapWM = ARDBitmapWM;
    FRDMouseWM = ARDMouseWM;
    FRDKeyWM = ARDKeyWM;
}

// The work thread stores this value while other threads may ask for it, so the copy is made under
// the lock.
QString TRemoteDesktopSession::PeerIdeSerialNumber() const
{
    std::lock_guard guard(FPeerLock);
    return FPeerIdeSerialNumber;
}

bool TRemoteDesktopSession::SendControlMessage(const TRDControlMsg &AMsg)
{
    bool sent = false;
    SessionLog.Guard("SendControlMessage", [&] {
        // Both ends on one machine: replayed input would feed back into the viewer itself.
        const QString peer = PeerIdeSerialNumber();
        // The peer's identity stays empty until its request has been read, and an empty one on
        // either side never counts as the same machine.
        if (!FIdeSerialNumber.isEmpty() && !peer.isEmpty() && FIdeSerialNumber == peer)
            return;
        sent = FRDControler->SendControlMessage(AMsg);
    });
    return sent;
}

void TRemoteDesktopSession::ScreenChanged()
{
    SendWindowMessage(FReplayWnd, FRDBitmapWM, nullptr, 0);
}

TRequest TRemoteDesktopSession::SendCommand(const char *ACommand,
                                        const std::function<void(TBitNode *)> &AFill) const
{
    return TRemoteDesktopManager::SendCommand(ACommand, FUserId, AFill);
}

void TRemoteDesktopSession::StartWork(const char *AMethod, const TBitDocument *ADoc)
{
    // The thread object is kept until the destructor, even when its work is done, so a session
    // runs one work step in its life and a repeated push starts nothing.
    if (FWorkThread)
        return;
    FService = SessionP2PService();
    FNickName = SessionNickName();
    FP2PRDClient->SetNickName(FNickName);
    FWorkThread = std::make_unique<TPeerWorkThread>(
        "TRemoteDesktopWorkThread", ADoc,
        [this, method = QString::fromLatin1(AMethod)](const TBitDocument *doc) {
            RunWorkStep(method, doc);
        });
    // Started only once FWorkThread is assigned: the step polls WorkTerminated, which reads that
    // pointer and would take a null one for "not terminated".
    FWorkThread->Start();
}

void TRemoteDesktopSession::EndWork()
{
    if (!FWorkThread)
        return;
    FWorkThread->Stop();
    FWorkThread.reset();
}

bool TRemoteDesktopSession::WorkTerminated() const
{
    return FWorkThread && FWorkThread->Terminated();
}

// ---- connection --------------------------------------------------------------------------

void TRemoteDesktopSession::Step_P2PRequest()
{
    SessionLog.Guard("Step_P2PRequest", [&] {
        if (FSharing)
            StartWork("WorkByThread_Step_P2PRequest", nullptr);
    });
}

void TRemoteDesktopSession::Step_OnP2PRequest(const TBitDocument &ADoc)
{
    SessionLog.Guard("Step_OnP2PRequest", [&] {
        // The peer's side of the connection is set up only for a session the user accepted:
        // a request before the acceptance would reach this machine without his consent.
        if (!FSharing && Accepted())
            StartWork("WorkByThread_Step_OnP2PRequest", &ADoc);
    });
}

void TRemoteDesktopSession::WorkByThread_Step_P2PRequest()
{
    SessionLog.Guard("WorkByThread_Step_P2PRequest", [&] {
        // When the sign-in fails or is cut short, FRequestSent stays false and Step_OnP2PResponse
        // ignores any answer.
        if (!P2PLoginLoop(*FP2PRDClient, FService, RequestLoginWait,
                          [this] { return WorkTerminated(); }))
            return;
        // Noted before it leaves: the answer may be handled before this thread goes on.
        FRequestSent = true;
        SendCommand("P2PRequest", [this](TBitNode *root) {
            WriteP2PRequest(root, *FP2PRDClient);
            // The document carries the id as a signed number, so one above 2147483647 travels as a
            // negative: 4000000000 is sent as -294967296, and the receiver's cast to quint32
            // restores it.
            TBitDocument::CreateNode<TBitNode_Int32>(root, QStringLiteral("channelid"))
                ->SetValue(qint32(FRDRequester->ChannelID()));
            TBitDocument::CreateNode<TBitNode_String>(root, QStringLiteral("ideserialnumber"))
                ->SetValue(FIdeSerialNumber);
        }).Background();
    });
}

void TRemoteDesktopSession::WorkByThread_Step_OnP2PRequest(const TBitDocument &ADoc)
{
    SessionLog.Guard("WorkByThread_Step_OnP2PRequest", [&] {
        const TP2PConnectRequest request = ReadP2PRequest(ADoc);
        {
            // Stored before the answer is sent, so SendControlMessage can already compare the
            // identities when Step_OnStart makes the session active. The lock is not held through
            // the slow sign-in and probe.
            std::lock_guard guard(FPeerLock);
            FPeerIdeSerialNumber = ADoc.GetString(u"ideserialnumber");
        }
        const TP2PTerminated terminated = [this] { return WorkTerminated(); };
        if (!P2PLoginLoop(*FP2PRDClient, FService, AnswerLoginWait, terminated))
            return;
        FRDControler->SetRemoteChannelID(quint32(ADoc.GetInt32(u"channelid")));
        const std::optional<TP2PConnectAnswer> answer =
            P2PProbePeer(*FP2PRDClient, request, terminated);
        // Without a probe result nothing is sent and FResponseSent stays false, so a Start push
        // has no effect.
        if (!answer)
            return;
        // Noted before it leaves: the start may be handled before this thread goes on.
        FResponseSent = true;
        SendCommand("P2PResponse", [&](TBitNode *root) {
            WriteP2PResponse(root, *answer);
            TBitDocument::CreateNode<TBitNode_Int32>(root, QStringLiteral("channelid"))
                ->SetValue(qint32(FRDControler->ChannelID()));
        }).Background();
    });
}

void TRemoteDesktopSession::Step_OnP2PResponse(const TBitDocument &ADoc)
{
    SessionLog.Guard("Step_OnP2PResponse", [&] {
        // Only the answer to the request this side sent counts.
        if (!FSharing || !FRequestSent.load() || FActive.load())
            return;
        FRDRequester->SetRemoteChannelID(quint32(ADoc.GetInt32(u"channelid")));
        const TP2PConnectAnswer answer = ApplyP2PResponse(*FP2PRDClient, ADoc);
        // Success only picks the log text, a direct connection or a relay through the server; the
        // session starts either way.
        const QString format = answer.Success
                                   ? QStringLiteral("P2P连接建立在 ip=%1 port=%2 remoteip=%3 "
                                                    "remoteport=%4")
                                   : QStringLiteral("服务器中转 ip=%1 port=%2 remoteip=%3 "
                                                    "remoteport=%4");
        OutputDebugString(format.arg(FP2PRDClient->LocalNetIP())
                              .arg(FP2PRDClient->LocalNetPort())
                              .arg(answer.RemoteIP)
                              .arg(answer.RemotePort));
        Step_Start();
    });
}

// ---- start -------------------------------------------------------------------------------

void TRemoteDesktopSession::Step_Start()
{
    SessionLog.Guard("Step_Start", [&] {
        // Set before Start leaves, because Step_OnStartAck requires it and the acknowledgement may
        // come back quickly. It also makes Step_OnP2PResponse drop a second answer.
        FActive = true;
        SendCommand("Start").Background();
    });
}

bool TRemoteDesktopSession::Step_OnStart()
{
    bool applied = false;
    SessionLog.Guard("Step_OnStart", [&] {
        if (FSharing || !FResponseSent.load() || FActive.load())
            return;
        FActive = true;
        // The controler runs before StartAck is sent, since the sharer begins sending its screen
        // on that message.
        FRDControler->Start();
        SendCommand("StartAck").Background();
        applied = true;
    });
    return applied;
}

// FActive has been true since Step_Start, so it can't tell a first acknowledgement from a repeated
// one; the requester already running does, and the repeat returns false.
bool TRemoteDesktopSession::Step_OnStartAck()
{
    bool applied = false;
    SessionLog.Guard("Step_OnStartAck", [&] {
        // The screen goes out only on a session this user asked for, once the peer that
        // accepted it has started viewing.
        if (!FSharing || !FActive.load() || FRDRequester->Active())
            return;
        FRDRequester->Start();
        applied = true;
    });
    return applied;
}
