/*
 * Negotiates how two clients reach each other, and leaves the outcome in the TP2PClient passed in.
 * One side writes its public address, bound port and network interfaces into a document with
 * WriteP2PRequest. The other reads them with ReadP2PRequest, tries the routes in P2PProbePeer and
 * sends its answer back through WriteP2PResponse. ApplyP2PResponse then puts that answer into the
 * first side's client, so both ends hold matching addresses and the same connected flag. The node
 * names in the writers and readers must stay identical, since they are the wire format.
 */
#include "peer/P2PConnect.h"

#include "core/BitDocument.h"
#include "core/Config.h"
#include "core/CurrentUser.h"
#include "core/GlobalClient.h"
#include "core/LoginParams.h"
#include "core/P2PBase.h"
#include "platform/DebugOutput.h"

namespace {

QString ipText(quint32 AIP)
{
    QString text;
    IPToStr(AIP, text);
    return text;
}

// An empty callback counts as not stopped, so callers may pass none.
bool stopped(const TP2PTerminated &ATerminated)
{
    return ATerminated && ATerminated();
}

void logAttempt(const char *AFormat, const TP2PClient &AClient, const QString &ALocalIP,
                int ALocalPort, const QString &ARemoteIP, int ARemotePort)
{
    // The two strings fill %1 and %2 in one call, then each later arg takes the lowest marker
    // left, so a format must number its fields in this order.
    OutputDebugString(QString::fromUtf8(AFormat)
                          .arg(AClient.NickName(), ALocalIP)
                          .arg(ALocalPort)
                          .arg(ARemoteIP)
                          .arg(ARemotePort));
}

// Both on one subnet: the same mask and the same network part.
bool sameSubnet(const TMibIPAddrRow &AOwn, const TMibIPAddrRow &APeer)
{
    return AOwn.dwMask == APeer.dwMask
           && (AOwn.dwAddr & AOwn.dwMask) == (APeer.dwAddr & APeer.dwMask);
}

} // namespace

TP2PServiceAddress SessionP2PService()
{
    TP2PServiceAddress service;
    if (!GlobalClient)
        return service;
    // Without a current entry the host keeps its default while the port is still filled in.
    if (TNetworkItem *entry = GlobalClient->Config()->NetworkOptions()->CurrentItem())
        service.Host = entry->Address();
    service.Port = GlobalClient->ServerInfo()->Port_P2PService();
    return service;
}

QString SessionNickName()
{
    return GlobalClient ? GlobalClient->CurrentUser()->NickName() : QString();
}

// Blocks until the client is logged in or the callback asks to stop. There is no limit on
// attempts, so with an empty callback only a successful login ends it. The result is read from the
// client afterwards, so a login that succeeds just as a stop arrives still returns true.
bool P2PLoginLoop(TP2PClient &AClient, const TP2PServiceAddress &AService, int AWaitTime,
                  const TP2PTerminated &ATerminated)
{
    while (!AClient.Logined() && !stopped(ATerminated)) {
        AClient.Logout();
        AClient.SetServerHost(AService.Host);
        AClient.SetServerPort(AService.Port);
        AClient.Login(AWaitTime);
    }
    return AClient.Logined();
}

TMibIPAddrArray P2PUsableAddresses()
{
    TMibIPAddrArray table;
    GetIpAddrTableSorted(table, true);
    TMibIPAddrArray usable;
    // Walking backwards reverses the sorted table: rows A, B, C come out as C, B, A. P2PProbePeer
    // tries our own interfaces in this order. The signed index makes an empty table start at -1
    // and skip the loop.
    for (qsizetype i = table.size() - 1; i >= 0; --i) {
        const QString text = ipText(table.at(i).dwAddr);
        if (text != QLatin1String("0.0.0.0") && text != QLatin1String("127.0.0.1"))
            usable.append(table.at(i));
    }
    return usable;
}

// Writes our own addresses under "remote" names, because they are remote from the point of view of
// the side that reads them.
void WriteP2PRequest(TBitNode *ARoot, const TP2PClient &AClient)
{
    TBitDocument::CreateNode<TBitNode_String>(ARoot, QStringLiteral("remotenetip"))
        ->SetValue(AClient.LocalNetIP());
    TBitDocument::CreateNode<TBitNode_Int32>(ARoot, QStringLiteral("remotenetport"))
        ->SetValue(AClient.LocalNetPort());
    TBitDocument::CreateNode<TBitNode_Int32>(ARoot, QStringLiteral("remotelocalport"))
        ->SetValue(AClient.LocalPort());
    TBitNode *devices =
        TBitDocument::CreateNode<TBitNode_Directory>(ARoot, QStringLiteral("networkdevices"));
    const TMibIPAddrArray usable = P2PUsableAddresses();
    for (qsizetype i = 0; i < usable.size(); ++i) {
        TBitNode *device =
            TBitDocument::CreateNode<TBitNode_Directory>(devices, QString::number(i));
        TBitDocument::CreateNode<TBitNode_UInt32>(device, QStringLiteral("ipaddr"))
            ->SetValue(usable.at(i).dwAddr);
        TBitDocument::CreateNode<TBitNode_UInt32>(device, QStringLiteral("ipmask"))
            ->SetValue(usable.at(i).dwMask);
    }
    // Must equal the number of device nodes written, because ReadP2PRequest stops at this count.
    TBitDocument::CreateNode<TBitNode_Int32>(ARoot, QStringLiteral("networkdevicenum"))
        ->SetValue(qint32(usable.size()));
}

TP2PConnectRequest ReadP2PRequest(const TBitDocument &ADoc)
{
    TP2PConnectRequest request;
    request.RemoteNetIP = ADoc.GetString(u"remotenetip");
    request.RemoteNetPort = ADoc.GetInt32(u"remotenetport");
    request.RemoteLocalPort = ADoc.GetInt32(u"remotelocalport");
    const int count = ADoc.GetInt32(u"networkdevicenum");
    const TBitNode *devices = ADoc.FindNode(u"networkdevices");
    // Without the directory the device list stays empty, so P2PProbePeer goes straight to the
    // public addresses.
    if (!devices)
        return request;
    for (const TBitNode *device : *devices->ChildNodes()) {
        // The limit counts rows accepted, not nodes visited: with a count of 2 and three nodes,
        // the first lacking its mask, the second and third are both taken. A count of zero or less
        // accepts nothing.
        if (request.NetworkDevices.size() >= count)
            break;
        const TBitNode *address = device->ChildNodes()->FindNode(u"ipaddr");
        const TBitNode *mask = device->ChildNodes()->FindNode(u"ipmask");
        if (!address || !mask)
            continue;
        TMibIPAddrRow row;
        row.dwAddr = address->ReadUInt32();
        row.dwMask = mask->ReadUInt32();
        request.NetworkDevices.append(row);
    }
    return request;
}

// Returns nothing only when stopped; if no direct route works, the answer still comes back with
// Success false, meaning relay. The address in the answer is our own on the chosen route, for the
// peer to use as its remote end.
std::optional<TP2PConnectAnswer> P2PProbePeer(TP2PClient &AClient,
                                              const TP2PConnectRequest &ARequest,
                                              const TP2PTerminated &ATerminated)
{
    // A shared local network first: the peer's bound port on its address in our subnet.
    const int localPort = AClient.LocalPort();
    for (const TMibIPAddrRow &own : P2PUsableAddresses()) {
        for (const TMibIPAddrRow &peer : ARequest.NetworkDevices) {
            if (!sameSubnet(own, peer))
                continue;
            const QString ownIP = ipText(own.dwAddr);
            const QString peerIP = ipText(peer.dwAddr);
            logAttempt("用户(%1) 尝试局域网P2P localip=%2 localport=%3, remoteip=%4 "
                       "remoteport=%5",
                       AClient, ownIP, localPort, peerIP, ARequest.RemoteLocalPort);
            // Set before connecting, because the call below is given only our local address and
            // the peer's public one, not the peer's local address.
            AClient.SetRemoteIP(peerIP);
            AClient.SetRemotePort(ARequest.RemoteLocalPort);
            if (stopped(ATerminated))
                return std::nullopt;
            AClient.P2PConnect2(ownIP, localPort, ARequest.RemoteNetIP, ARequest.RemoteNetPort,
                                2000);
            // Checked again after the blocking attempt, so a stop during it discards even a
            // connection that was made.
            if (stopped(ATerminated))
                return std::nullopt;
            if (AClient.P2PConnected()) {
                logAttempt("用户(%1) 建立局域网P2P连接 localip=%2 localport=%3, remoteip=%4 "
                           "remoteport=%5",
                           AClient, ownIP, localPort, peerIP, ARequest.RemoteLocalPort);
                return TP2PConnectAnswer{ownIP, localPort, true};
            }
        }
    }

    // Then the public addresses, by hole punching.
    const QString netIP = AClient.LocalNetIP();
    const int netPort = AClient.LocalNetPort();
    logAttempt("用户(%1) 尝试外网P2P localip=%2 localport=%3, remoteip=%4 remoteport=%5", AClient,
               netIP, netPort, ARequest.RemoteNetIP, ARequest.RemoteNetPort);
    // Replaces any local address left behind by a failed subnet attempt.
    AClient.SetRemoteIP(ARequest.RemoteNetIP);
    AClient.SetRemotePort(ARequest.RemoteNetPort);
    if (stopped(ATerminated))
        return std::nullopt;
    AClient.P2PConnect(netIP, netPort, 3000);
    if (stopped(ATerminated))
        return std::nullopt;
    if (AClient.P2PConnected()) {
        logAttempt("用户(%1) 建立外网P2P连接 localip=%2 localport=%3, remoteip=%4 "
                   "remoteport=%5",
                   AClient, netIP, netPort, ARequest.RemoteNetIP, ARequest.RemoteNetPort);
        return TP2PConnectAnswer{netIP, netPort, true};
    }

    // Last, the server's relay.
    AClient.SetRemoteIP(ARequest.RemoteNetIP);
    AClient.SetRemotePort(ARequest.RemoteNetPort);
    // Clears the flag to agree with the false Success returned below, which the peer applies to
    // its own client.
    AClient.ManualSetP2PConnected(false);
    logAttempt("用户(%1) 服务器中转 localip=%2 localport=%3 remoteip=%4 remoteport=%5", AClient,
               netIP, netPort, ARequest.RemoteNetIP, ARequest.RemoteNetPort);
    return TP2PConnectAnswer{netIP, netPort, false};
}

void WriteP2PResponse(TBitNode *ARoot, const TP2PConnectAnswer &AAnswer)
{
    TBitDocument::CreateNode<TBitNode_String>(ARoot, QStringLiteral("remoteip"))
        ->SetValue(AAnswer.RemoteIP);
    TBitDocument::CreateNode<TBitNode_Int32>(ARoot, QStringLiteral("remoteport"))
        ->SetValue(AAnswer.RemotePort);
    TBitDocument::CreateNode<TBitNode_Bool32>(ARoot, QStringLiteral("p2psuccess"))
        ->SetValue(AAnswer.Success);
}

TP2PConnectAnswer ApplyP2PResponse(TP2PClient &AClient, const TBitDocument &ADoc)
{
    TP2PConnectAnswer answer;
    answer.RemoteIP = ADoc.GetString(u"remoteip");
    answer.RemotePort = ADoc.GetInt32(u"remoteport");
    answer.Success = ADoc.GetBool(u"p2psuccess");
    AClient.SetRemoteIP(answer.RemoteIP);
    AClient.SetRemotePort(answer.RemotePort);
    AClient.ManualSetP2PConnected(answer.Success);
    return answer;
}
