// What the call and remote-desktop managers share: their list of sessions, at most one per
// peer, the answer to a peer's invitation and the end of a session, the watch that ends a
// session whose peer is gone, and the documents of their area that name the peer.
#pragma once

#include "core/ManagerLock.h"
#include "core/Request.h"
#include "peer/PeerEnd.h"

#include <QTimer>
#include <QtGlobal>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

class TBindingEvent;
class TBitDocument;
class TBitNode;
class TWorker;

// Sends the area's command ("AVChat.Start", "RemoteDesktop.Start") to the server with the
// peer's "userid" and what AFill adds.
[[nodiscard]] TRequest SendPeerCommand(const char *AArea, const char *ACommand, qint32 AUserId,
                     const std::function<void(TBitNode *)> &AFill);
// Adds the answer to an invitation ("accept") to a command.
void AddAcceptNode(TBitNode *ARoot, bool AAccept);
// Marks a cancel as sent since this side's invitation or answer did not reach the peer
// ("notreached"), and reads the mark of a peer's cancel.
void AddNotReachedNode(TBitNode *ARoot);
bool IsNotReachedCancel(const TBitDocument &ADoc);
// An invitation or acceptance that did not reach the peer ends its session through AEnd,
// with the outcome: the window of the session tells it, once, where it was asked.
using TNotReachedEnd = std::function<void(qint32, const TRequestResult &)>;
void EndWhenNotReached(TRequest ARequest, qint32 AUserId, TNotReachedEnd AEnd);
// Why a session ended that this side's invitation (or, AAnswer, acceptance) did not reach the
// peer, in the person's words: "应答未能送达对方（…）"; a lost one "may not have reached".
QString NotReachedText(bool AAnswer, const TRequestResult &AResult);
// Whether the sender of an invitation push is known as a contact, after a sender not yet
// known has been taken in as a stranger from the push's "sender_nickname" and
// "sender_actualname".
bool InviterKnown(const TBitDocument &ADoc, qint32 ASenderId);

// When a session last heard from its peer, and whether the peer's silence counts yet: from
// the acceptance on (before it an invitation waits for a person, not for the peer's program).
class TPeerHearing {
public:
    using Clock = std::chrono::steady_clock;

    // AInvited: the peer's invitation made the session, which waits for this side's answer
    // until accepted.
    explicit TPeerHearing(bool AInvited = false) : FInvited(AInvited) { Heard(); }
    virtual ~TPeerHearing() = default;

    // A sign of life: a push of the session, a media frame, a piece of a channel.
    void Heard() { FLastHeard = Clock::now().time_since_epoch().count(); }
    virtual Clock::time_point LastHeard() const
    {
        return Clock::time_point(Clock::duration(FLastHeard.load()));
    }
    // How long the peer has been silent now.
    std::chrono::milliseconds SilentFor() const
    {
        return std::max(
            std::chrono::milliseconds(0),
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - LastHeard()));
    }
    bool Accepted() const { return FAccepted.load(); }
    void SetAccepted()
    {
        FAccepted = true;
        Heard();
    }
    // The peer's invitation that this side has not answered yet.
    bool WaitsForAnswer() const { return FInvited && !Accepted(); }
    // The peer's invitation made the session.
    bool Invited() const { return FInvited; }

private:
    const bool FInvited;
    std::atomic<bool> FAccepted{false};
    std::atomic<Clock::rep> FLastHeard{0};
};

// Ends a manager's sessions whose peer is gone, on the UI thread: at once when the peer
// signs out, and when an accepted session has heard nothing from its peer for the time-out.
// Each end goes through AEnd, which tells the windows why and ends the session on both sides.
class TPeerWatch {
public:
    // The peers of the accepted sessions silent for longer than the time-out.
    using TSilent = std::function<std::vector<qint32>(std::chrono::milliseconds ATimeout)>;
    using TEnd = std::function<void(qint32 AUserId, TPeerEnd AWhy)>;

    TPeerWatch(TSilent ASilent, TEnd AEnd);
    ~TPeerWatch();

    // 30 s unless set.
    std::chrono::milliseconds PeerTimeout() const { return FPeerTimeout; }
    void SetPeerTimeout(std::chrono::milliseconds AValue);

private:
    void Check();

    TSilent FSilent;
    TEnd FEnd;
    std::chrono::milliseconds FPeerTimeout{std::chrono::seconds(30)};
    QTimer FTimer;
    std::unique_ptr<TBindingEvent> FOnOtherUserLogout;
};

// The work thread of a peer session: runs one step once, on its own copy of the document
// the step needs (nullptr when none).
class TPeerWorkThread {
public:
    using TStep = std::function<void(const TBitDocument *ADoc)>;
    // AName goes into the line written when the step ends in an exception.
    TPeerWorkThread(const char *AName, const TBitDocument *ADoc, TStep AStep);
    ~TPeerWorkThread();
    void Start();
    bool Terminated() const;
    // Ends the step and waits for it, serving the UI thread's hand-overs meanwhile.
    void Stop();

private:
    TStep FStep;
    std::unique_ptr<TBitDocument> FTempBTDOC;
    std::unique_ptr<TWorker> FWorker;
};

// Owns its sessions; the manager's lock guards it.
template <typename Session> class TPeerSessionList {
public:
    // The manager whose lock guards the list, and its area's name ("AVChat").
    TPeerSessionList(TManagerLock &ALock, const char *AArea) : FLock(ALock), FArea(AArea) {}

    Session *Find(qint32 AUserId) const
    {
        for (const auto &session : FItems) {
            if (session->UserId() == AUserId)
                return session.get();
        }
        return nullptr;
    }
    void Add(std::unique_ptr<Session> ASession) { FItems.push_back(std::move(ASession)); }
    // Under the lock, adds the session AMake makes unless one with the peer exists; false
    // (nothing made) when one does.
    bool AddNew(qint32 AUserId, const std::function<std::unique_ptr<Session>()> &AMake)
    {
        auto guard = FLock.Guard();
        if (Find(AUserId))
            return false;
        Add(AMake());
        return true;
    }
    void Remove(qint32 AUserId)
    {
        const auto found = std::find_if(FItems.begin(), FItems.end(), [AUserId](const auto &s) {
            return s->UserId() == AUserId;
        });
        if (found == FItems.end())
            return;
        // Out of the list first, so that nothing finds it while it winds down.
        std::unique_ptr<Session> session = std::move(*found);
        FItems.erase(found);
        session.reset();
    }
    void Clear() { FItems.clear(); }
    int Count() const { return int(FItems.size()); }
    bool Has(qint32 AUserId) const
    {
        auto guard = FLock.Guard();
        return Find(AUserId) != nullptr;
    }
    // Under the lock, whether the peer's invitation waits for this side's answer.
    bool WaitsForAnswer(qint32 AUserId) const
    {
        auto guard = FLock.Guard();
        const Session *session = Find(AUserId);
        return session && session->WaitsForAnswer();
    }
    // Under the lock, the peers of the accepted sessions that heard nothing for ATimeout.
    std::vector<qint32> Silent(std::chrono::milliseconds ATimeout) const
    {
        auto guard = FLock.Guard();
        std::vector<qint32> silent;
        for (const auto &session : FItems) {
            if (session->Accepted() && session->SilentFor() > ATimeout)
                silent.push_back(session->UserId());
        }
        return silent;
    }
    const std::vector<std::unique_ptr<Session>> &Items() const { return FItems; }

    // Answers the peer's invitation: an acceptance is applied to the session (AOnAccept), a
    // refusal removes it, both under the lock; then the answer goes to the server. An
    // acceptance that does not reach the peer ends the session through AEnd. Nothing
    // without a session, or when AAnswerable (if given) says this side does not answer it.
    void Answer(qint32 AUserId, bool AAccept, const std::function<void(Session &)> &AOnAccept,
                const TNotReachedEnd &AEnd,
                const std::function<bool(const Session &)> &AAnswerable = nullptr)
    {
        {
            auto guard = FLock.Guard();
            Session *session = Find(AUserId);
            if (!session || (AAnswerable && !AAnswerable(*session)))
                return;
            if (AAccept)
                AOnAccept(*session);
            else
                Remove(AUserId);
        }
        TRequest answer = SendPeerCommand(FArea, "Accept", AUserId, [AAccept](TBitNode *root) {
            AddAcceptNode(root, AAccept);
        });
        if (!AAccept) {
            answer.Background();
            return;
        }
        EndWhenNotReached(std::move(answer), AUserId, AEnd);
    }
    // Ends the session with the peer: the server is told, then the session goes (nothing
    // without one). ANotReached: it ends since this side's invitation or answer did not
    // reach the peer, which the peer learns beside the cancel's own fields (a peer that does
    // not know it takes a plain cancel).
    void Cancel(qint32 AUserId, bool ANotReached = false)
    {
        if (!Find(AUserId))
            return;
        SendPeerCommand(FArea, "Cancel", AUserId, [ANotReached](TBitNode *ARoot) {
            if (ANotReached)
                AddNotReachedNode(ARoot);
        }).Background();
        auto guard = FLock.Guard();
        Remove(AUserId);
    }
    // Why the session that ends now did not reach its peer (NotReachedText), for the windows
    // that tell its end; set only while they are told.
    const QString &EndReason() const { return FEndReason; }
    void SetEndReason(const QString &AValue) { FEndReason = AValue; }

private:
    TManagerLock &FLock;
    const char *FArea;
    std::vector<std::unique_ptr<Session>> FItems;
    QString FEndReason;
};
