// A transfer's conversation with the server over one sub-command connection: connect, then
// one request and its reply after another. A request without reply goes again, on a fresh
// connection so that a late reply to the earlier copy can never be taken for the answer to
// a later request. How long it keeps trying is bounded by its timings; a stop test lets the
// owner's worker end at once.
#pragma once

#include "core/SubCmdObjects.h"

#include <chrono>
#include <deque>
#include <functional>

// The waits of a sub-command transfer; tests shorten them, production keeps the defaults.
struct TSubCmdTimings {
    int ConnectTimeOut = 3500;                    // milliseconds, one connection attempt
    std::chrono::milliseconds ResendAfter{30000}; // a request without reply goes again
    int MaxConnectAttempts = 0;                   // 0: until stopped
    int MaxSends = 0;                             // sends of one request; 0: until stopped
};

enum class TExchangeResult {
    Replied, // Response() holds the reply
    Stopped, // the stop test said so
    Failed,  // no connection, or no reply, within the bounds of the timings
};

class TSubCmdExchange {
public:
    // AStopped is asked between waits; a true answer abandons the work at once.
    TSubCmdExchange(const TSubCmdTimings &ATimings, std::function<bool()> AStopped);
    TSubCmdExchange(const TSubCmdTimings &ATimings, std::function<bool()> AStopped,
                    const QString &AServerAddress, int AServerPort);

    TBitDocument &Request() { return FSubCmd.Request(); }
    const TBitDocument &Response() { return FSubCmd.Response(); }

    // The event that ends the wait for a reply besides the reply itself: the owner's worker
    // passes its wake event, which its stop and the cancels set.
    void SetWakeEvent(TWakeEvent *AEvent) { FSubCmd.SetWakeEvent(AEvent); }

    TExchangeResult Connect();
    // Sends Request (connecting first when needed) and waits for its reply.
    TExchangeResult Run();

    // Several requests in flight. Post sends Request as it is now (connecting first when
    // needed) and keeps a copy until its reply is taken; Next waits for the reply to the
    // oldest posted request into Response(). Requests without reply go again together, in
    // their order, on a fresh connection.
    TExchangeResult Post();
    TExchangeResult Next();
    int Posted() const { return int(FUnanswered.size()); }

private:
    TSubCmdTimings FTimings;
    std::function<bool()> FStopped;
    TSubCmdObject FSubCmd;
    std::deque<QByteArray> FUnanswered;
};
