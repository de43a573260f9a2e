// One request and its reply over a connection of its own to the server's sub-command port,
// for bulk work that must not hold up the main connection.
#pragma once

#include "core/BitDocument.h"
#include "core/TCPClient.h"
#include "platform/Worker.h"

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

enum TSubCmdWorkMode { scwmNone, scwmSendRequest, scwmExecute };

// The process-wide stop mark: set when sign-out begins, cleared when a sign-in begins.
// While it is set every sub-command operation gives up at once.
void SetSubCmdStopMark(bool AValue);
bool SubCmdStopMark();

class TSubCmdObject {
public:
    // Reaches the server of the session: the current network entry's address and local port,
    // and the sub-command port the server announced.
    TSubCmdObject();
    TSubCmdObject(const QString &AServerAddress, int AServerPort, int ALocalPort = 0);
    ~TSubCmdObject();
    TSubCmdObject(const TSubCmdObject &) = delete;
    TSubCmdObject &operator=(const TSubCmdObject &) = delete;

    bool Connected() const;
    TBitDocument &Request() { return FRequest; }
    // Valid once ResponseGetted() is true.
    TBitDocument &Response() { return FResponse; }
    bool ResponseGetted() const { return FResponseGetted.load(std::memory_order_acquire); }

    // Tries to connect at once and then every 100 ms until ATimeOut ms have passed.
    bool Connect(int ATimeOut);
    // Sends Request and waits up to ATimeOut ms for the reply.
    bool Execute(bool AAutoConnect = true, int ATimeOut = 3500);
    // Sends Request and returns at once; the caller waits with WaitForResponse.
    void SendRequest();
    // Waits until the reply has come, the stop mark is set, AStopped says so (asked whenever
    // the wake event is set) or the deadline passes; returns ResponseGetted().
    bool WaitForResponse(std::chrono::steady_clock::time_point ADeadline,
                         const std::function<bool()> &AStopped = {});
    // The event set when the reply arrives or the stop mark is set; the object's own unless
    // given. A worker gives its own wake event, so that being told to stop, or a cancel that
    // sets it, also ends the wait.
    void SetWakeEvent(TWakeEvent *AEvent) { FWake = AEvent ? AEvent : &FOwnWake; }

    // Several requests in flight on the connection: the server answers one request after
    // another in the order they came, so the replies are kept in that order. Post sends
    // encoded request bytes at once; TakeResponse waits as WaitForResponse does for the
    // reply to the oldest request posted and not yet taken, and loads it into Response().
    bool Post(const QByteArray &ARequest);
    bool TakeResponse(std::chrono::steady_clock::time_point ADeadline,
                      const std::function<bool()> &AStopped = {});
    // Forgets the posted requests and their replies (before they go again on a fresh
    // connection, where a reply to an earlier copy can no longer arrive).
    void DropPosted();
    void Wake() { FWake.load()->Set(); }
    void Disconnect();

private:
    void Init(const QString &AServerAddress, int AServerPort, int ALocalPort);
    void SendData();
    void OnRecvData(PTCPRECVDATA lpRecvData);

    std::unique_ptr<TTCPClient> FSubCmdSocket;
    TBitDocument FRequest;
    TBitDocument FResponse;
    std::atomic<int> FSubCmdWorkMode = scwmNone;
    std::atomic<bool> FResponseGetted = false;
    // The pipelined road: requests posted and not yet answered, and the replies come.
    struct TQueuedReply {
        QByteArray Bytes;
        qint64 FrameSize;
    };
    std::mutex FPostedLock;
    int FPosted = 0;
    std::deque<TQueuedReply> FReplies;
    TWakeEvent FOwnWake;
    std::atomic<TWakeEvent *> FWake = &FOwnWake;
};
