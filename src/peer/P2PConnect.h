// Connection setup of the peer sessions that stream (calls and remote desktop): both peers
// sign their endpoint in to the server's peer-to-peer service, the requesting side sends its
// addresses, and the answering side tries the peer on a shared local network, then at its
// public address, and falls back on the server's relay. The session kinds add their own
// channel ids to the two documents.
#pragma once

#include "core/IPHelp.h"

#include <QString>

#include <functional>
#include <optional>

class TBitDocument;
class TBitNode;
class TP2PClient;

// Whether the step was told to stop; checked between the slow operations.
using TP2PTerminated = std::function<bool()>;

// The server's peer-to-peer service as the session in use reaches it.
struct TP2PServiceAddress {
    QString Host;
    int Port = 0;
};

// The peer-to-peer service of the signed-in session: the network entry's server address and
// the port the sign-in reply named; empty without a session. UI thread.
TP2PServiceAddress SessionP2PService();
// The signed-in user's nickname, for the endpoint's log lines.
QString SessionNickName();

// What the requesting side announced.
struct TP2PConnectRequest {
    QString RemoteNetIP;
    int RemoteNetPort = 0;
    int RemoteLocalPort = 0;
    TMibIPAddrArray NetworkDevices; // dwAddr and dwMask only
};

// Where the answering side was reached, and whether directly.
struct TP2PConnectAnswer {
    QString RemoteIP;
    int RemotePort = 0;
    bool Success = false;
};

// Signs the endpoint in, round after round (each waiting AWaitTime ms), until it is signed in
// or the step is stopped; false when stopped.
bool P2PLoginLoop(TP2PClient &AClient, const TP2PServiceAddress &AService, int AWaitTime,
                  const TP2PTerminated &ATerminated);

// The machine's usable IPv4 addresses, last of the table first, without 0.0.0.0 and
// 127.0.0.1.
TMibIPAddrArray P2PUsableAddresses();

// The request's address nodes: "remotenetip", "remotenetport", "remotelocalport",
// "networkdevices" and "networkdevicenum".
void WriteP2PRequest(TBitNode *ARoot, const TP2PClient &AClient);
// At most "networkdevicenum" entries of "networkdevices", in their order.
TP2PConnectRequest ReadP2PRequest(const TBitDocument &ADoc);

// The answering side's probing; nullopt when stopped (nothing is to be answered then).
std::optional<TP2PConnectAnswer> P2PProbePeer(TP2PClient &AClient,
                                              const TP2PConnectRequest &ARequest,
                                              const TP2PTerminated &ATerminated);

// "remoteip", "remoteport" and "p2psuccess".
void WriteP2PResponse(TBitNode *ARoot, const TP2PConnectAnswer &AAnswer);
// The requesting side on the answer: points the endpoint at the peer, directly or through
// the relay, and returns what the answer said.
TP2PConnectAnswer ApplyP2PResponse(TP2PClient &AClient, const TBitDocument &ADoc);
