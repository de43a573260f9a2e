#include "peer/RemoteDesktop.h"

#include "core/BindingEvents.h"
#include "core/BitDocument.h"
#include "core/ExceptionLogger.h"
#include "core/GlobalClient.h"
#include "peer/P2PRD.h"
#include "peer/RemoteDesktopNotices.h"
#include "peer/RemoteDesktopSession.h"

namespace {

const TLogScope RemoteDesktopLog("Client.RemoteDesktop", "TRemoteDesktopManager",
                                 "TRemoteDesktopManager");

qint32 senderOf(const TBindingEvent *Sender)
{
    return Sender->Param1As<TBitDocument>()->GetInt32(u"sender_userid");
}

// Ends a session whose invitation or answer did not reach the peer, in the manager of the
// session that is signed in when the outcome comes (none after the program's end).
void EndInManager(qint32 AUserId, const TRequestResult &AResult)
{
    if (GlobalClient && GlobalClient->RemoteDesktopManager())
        GlobalClient->RemoteDesktopManager()->EndNotReached(AUserId, AResult);
}

} // namespace

TRemoteDesktopManager::TRemoteDesktopManager()
    : FSessions(*this, "RemoteDesktop"),
      FWatch([this](std::chrono::milliseconds ATimeout) { return FSessions.Silent(ATimeout); },
             [this](qint32 AUserId, TPeerEnd AWhy) { EndByPeer(AUserId, AWhy); })
{
    const auto bind = [this](const char *name, auto handler) {
        FBindingEvents.push_back(RemoteDesktopLog.Bind(this, QString::fromLatin1(name), handler));
    };
    using M = TRemoteDesktopManager;
    bind("Server:RemoteDesktopRequest", &M::OnServer_RemoteDesktopRequestExecute);
    bind("Server:RemoteDesktopAccept", &M::OnServer_RemoteDesktopAcceptExecute);
    bind("Server:RemoteDesktopCancel", &M::OnServer_RemoteDesktopCancelExecute);
    bind("Server:RemoteDesktopP2PRequest", &M::OnServer_RemoteDesktopP2PRequestExecute);
    bind("Server:RemoteDesktopP2PResponse", &M::OnServer_RemoteDesktopP2PResponseExecute);
    bind("Server:RemoteDesktopStart", &M::OnServer_RemoteDesktopStartExecute);
    bind("Server:RemoteDesktopStartAck", &M::OnServer_RemoteDesktopStartAckExecute);
}

TRemoteDesktopManager::~TRemoteDesktopManager()
{
    FBindingEvents.clear();
    auto guard = Guard();
    FSessions.Clear();
}

void TRemoteDesktopManager::InitWhenLoginSuccess(TBitDocument *) {}

void TRemoteDesktopManager::UpdateDataWhenLogout() {}

std::unique_ptr<TP2PRDClient> TRemoteDesktopManager::NewP2PRDClient() const
{
    return FP2PClientFactory ? FP2PClientFactory() : std::make_unique<TP2PRDClient>();
}

TRequest TRemoteDesktopManager::SendCommand(const char *ACommand, qint32 lUserID,
                                        const std::function<void(TBitNode *)> &AFill)
{
    return SendPeerCommand("RemoteDesktop", ACommand, lUserID, AFill);
}

// ---- operations --------------------------------------------------------------------------

TRemoteDesktopSession *TRemoteDesktopManager::FindSession(qint32 lUserID, bool)
{
    return FSessions.Find(lUserID);
}

bool TRemoteDesktopManager::WaitsForAnswer(qint32 lUserId)
{
    return FSessions.WaitsForAnswer(lUserId);
}

int TRemoteDesktopManager::SessionCount()
{
    auto guard = Guard();
    return FSessions.Count();
}

void TRemoteDesktopManager::Request(qint32 lUserId)
{
    RemoteDesktopLog.Guard("Request", [&] {
        if (FSessions.AddNew(lUserId, [&] {
                return std::make_unique<TRemoteDesktopSession>(this, lUserId, true);
            }))
            EndWhenNotReached(SendCommand("Request", lUserId), lUserId, EndInManager);
    });
}

void TRemoteDesktopManager::Accept(qint32 lUserId, bool bAccept, TWindowHandle hReplayWnd,
                                   quint32 dwRDBitmapWM, quint32 dwRDMouseWM, quint32 dwRDKeyWM)
{
    RemoteDesktopLog.Guard("Accept", [&] {
        FSessions.Answer(
            lUserId, bAccept,
            [&](TRemoteDesktopSession &session) {
                session.SetReplay(hReplayWnd, dwRDBitmapWM, dwRDMouseWM, dwRDKeyWM);
                session.SetAccepted();
            },
            EndInManager,
            // Only a request of the peer is answered here; this side's own request waits for
            // the peer's answer.
            [](const TRemoteDesktopSession &session) { return !session.Sharing(); });
    });
}

void TRemoteDesktopManager::Cancel(qint32 lUserId)
{
    RemoteDesktopLog.Guard("Cancel", [&] { FSessions.Cancel(lUserId); });
}

void TRemoteDesktopManager::EndByPeer(qint32 lUserId, TPeerEnd AWhy)
{
    RemoteDesktopLog.Guard("EndByPeer", [&] {
        if (!FSessions.Has(lUserId))
            return;
        // As if the peer had ended it, saying why; the server (and the peer, should it come
        // back) learn that the session is over.
        Notices::OnRemoteDesktopCancel.Fire(lUserId, AWhy);
        FSessions.Cancel(lUserId, AWhy == peNotReached || AWhy == peAnswerNotReached);
    });
}

void TRemoteDesktopManager::EndNotReached(qint32 lUserId, const TRequestResult &AResult)
{
    bool answer = false;
    {
        auto guard = Guard();
        if (const auto *session = FSessions.Find(lUserId))
            answer = session->Invited();
    }
    FSessions.SetEndReason(NotReachedText(answer, AResult));
    EndByPeer(lUserId, answer ? peAnswerNotReached : peNotReached);
    FSessions.SetEndReason(QString());
}

TRemoteDesktopSession *TRemoteDesktopManager::SenderSession(qint32 ASenderId)
{
    TRemoteDesktopSession *session = FindSession(ASenderId);
    if (session)
        session->Heard();
    return session;
}

// ---- pushes ------------------------------------------------------------------------------

void TRemoteDesktopManager::OnServer_RemoteDesktopRequestExecute(TBindingEvent *Sender)
{
    const qint32 senderId = senderOf(Sender);
    if (!InviterKnown(*Sender->Param1As<TBitDocument>(), senderId))
        return;
    if (FSessions.AddNew(senderId, [&] {
            return std::make_unique<TRemoteDesktopSession>(this, senderId, false);
        }))
        Notices::OnRemoteDesktopRequest.Fire(senderId, 0);
}

void TRemoteDesktopManager::OnServer_RemoteDesktopAcceptExecute(TBindingEvent *Sender)
{
    const qint32 senderId = senderOf(Sender);
    const bool accepted = Sender->Param1As<TBitDocument>()->GetBool(u"accept");
    auto guard = Guard();
    TRemoteDesktopSession *session = SenderSession(senderId);
    // An answer counts only for a request this side made.
    if (!session || !session->Sharing())
        return;
    if (accepted) {
        session->SetAccepted();
        session->Step_P2PRequest();
    }
    guard.unlock();
    Notices::OnRemoteDesktopAccept.Fire(senderId, accepted ? 1 : 0);
    if (accepted)
        Notices::OnRemoteDesktopConnect.Fire(senderId, 0);
    guard.lock();
    if (!accepted)
        FSessions.Remove(senderId);
}

void TRemoteDesktopManager::OnServer_RemoteDesktopCancelExecute(TBindingEvent *Sender)
{
    const qint32 senderId = senderOf(Sender);
    {
        // The cancel is the peer's last sign of life: a length ends with it.
        auto guard = Guard();
        SenderSession(senderId);
    }
    Notices::OnRemoteDesktopCancel.Fire(
        senderId,
        IsNotReachedCancel(*Sender->Param1As<TBitDocument>()) ? pePeerNotReached : peCancelled);
    auto guard = Guard();
    FSessions.Remove(senderId);
}

void TRemoteDesktopManager::OnServer_RemoteDesktopP2PRequestExecute(TBindingEvent *Sender)
{
    auto guard = Guard();
    if (TRemoteDesktopSession *session = SenderSession(senderOf(Sender)))
        session->Step_OnP2PRequest(*Sender->Param1As<TBitDocument>());
}

void TRemoteDesktopManager::OnServer_RemoteDesktopP2PResponseExecute(TBindingEvent *Sender)
{
    auto guard = Guard();
    if (TRemoteDesktopSession *session = SenderSession(senderOf(Sender)))
        session->Step_OnP2PResponse(*Sender->Param1As<TBitDocument>());
}

void TRemoteDesktopManager::OnServer_RemoteDesktopStartExecute(TBindingEvent *Sender)
{
    const qint32 senderId = senderOf(Sender);
    auto guard = Guard();
    TRemoteDesktopSession *session = SenderSession(senderId);
    if (!session || !session->Step_OnStart())
        return;
    guard.unlock();
    Notices::OnRemoteDesktopStart.Fire(senderId, 0);
}

void TRemoteDesktopManager::OnServer_RemoteDesktopStartAckExecute(TBindingEvent *Sender)
{
    const qint32 senderId = senderOf(Sender);
    auto guard = Guard();
    TRemoteDesktopSession *session = SenderSession(senderId);
    if (!session || !session->Step_OnStartAck())
        return;
    guard.unlock();
    Notices::OnRemoteDesktopStart.Fire(senderId, 0);
}
