#include "core/IPHelp.h"

#include "platform/NetInterfaces.h"

#include <QUrl>

#include <arpa/inet.h>
#include <net/if_arp.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

constexpr int MaxHostNameLength = 255;
constexpr quint32 LargestIPv4Datagram = 65535;

quint32 Low32(quint64 counter)
{
    return quint32(counter & 0xFFFFFFFFu);
}

quint32 InterfaceType(const NetInterface &link)
{
    if (link.wireless)
        return iftWireless;
    switch (link.linkType) {
    case ARPHRD_ETHER:
        return iftEthernet;
    case ARPHRD_LOOPBACK:
        return iftLoopback;
    case ARPHRD_PPP:
        return iftPPP;
    case ARPHRD_IEEE80211:
    case ARPHRD_IEEE80211_PRISM:
    case ARPHRD_IEEE80211_RADIOTAP:
        return iftWireless;
    case ARPHRD_TUNNEL:
    case ARPHRD_TUNNEL6:
    case ARPHRD_SIT:
    case ARPHRD_IPGRE:
        return iftTunnel;
    case ARPHRD_NONE:
        return iftVirtual;
    default:
        return iftOther;
    }
}

quint32 OperStatus(const NetInterface &link)
{
    if (!link.up)
        return iosNonOperational;
    const QString &state = link.operState;
    // Links whose driver keeps no state (the loopback among them) say "unknown": what
    // counts then is whether they carry traffic.
    if (state == u"up" || ((state == u"unknown" || state.isEmpty()) && link.running))
        return iosOperational;
    if (state == u"dormant")
        return iosConnecting;
    if (state == u"notpresent" || state == u"testing")
        return iosNonOperational;
    return iosDisconnected;
}

TMibIfRow IfRowOf(const NetInterface &link)
{
    TMibIfRow row;
    row.wszName = link.name;
    row.dwIndex = link.index;
    row.dwType = InterfaceType(link);
    row.dwMTU = link.mtu;
    // The row holds bits per second in 32 bits: links of 4.3 Gb/s and more show the most.
    if (link.speedMbps > 0) {
        row.dwSpeed = quint32(
            std::min<qint64>(link.speedMbps * 1000000, std::numeric_limits<quint32>::max()));
    }
    row.dwPhysAddrLen =
        quint32(std::min<qsizetype>(link.hardwareAddress.size(), qsizetype(row.bPhysAddr.size())));
    std::memcpy(row.bPhysAddr.data(), link.hardwareAddress.constData(), row.dwPhysAddrLen);
    row.dwAdminStatus = link.up ? iasUp : iasDown;
    row.dwOperStatus = OperStatus(link);
    row.dwInOctets = Low32(link.rxBytes);
    row.dwInNUCastPkts = Low32(link.rxMulticast);
    row.dwInUcastPkts = Low32(link.rxPackets - std::min(link.rxMulticast, link.rxPackets));
    row.dwInDiscards = Low32(link.rxDropped);
    row.dwInErrors = Low32(link.rxErrors);
    row.dwOutOctets = Low32(link.txBytes);
    row.dwOutUCastPkts = Low32(link.txPackets);
    row.dwOutDiscards = Low32(link.txDropped);
    row.dwOutErrors = Low32(link.txErrors);
    row.dwOutQLen = link.txQueueLength;
    row.bDescr = link.name.toUtf8().left(255);
    row.dwDescrLen = quint32(row.bDescr.size());
    return row;
}

void SortBySpeed(TMIBIfArray &rows)
{
    std::stable_sort(rows.begin(), rows.end(),
                     [](const TMibIfRow &a, const TMibIfRow &b) { return a.dwSpeed < b.dwSpeed; });
}

} // namespace

bool GetIPByHostName(const QString &AHostName, QString &AIP)
{
    if (AHostName.isEmpty() || AHostName.size() > MaxHostNameLength
        || AHostName.contains(QChar(0)))
        return false;
    // Names outside ASCII go to the resolver in their international (ACE) form.
    QByteArray name = AHostName.toLatin1();
    bool ascii = true;
    for (const QChar c : AHostName)
        ascii = ascii && c.unicode() < 0x80;
    if (!ascii) {
        name = QUrl::toAce(AHostName);
        if (name.isEmpty())
            return false;
    }

    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    if (getaddrinfo(name.constData(), nullptr, &hints, &found) != 0 || found == nullptr)
        return false;
    bool resolved = false;
    for (const addrinfo *entry = found; entry != nullptr; entry = entry->ai_next) {
        if (entry->ai_family == AF_INET && entry->ai_addr != nullptr) {
            IPToStr(reinterpret_cast<const sockaddr_in *>(entry->ai_addr)->sin_addr.s_addr, AIP);
            resolved = true;
            break;
        }
    }
    freeaddrinfo(found);
    return resolved;
}

void GetIpAddrTableSorted(TMibIPAddrArray &AArray, bool ASorted)
{
    NetInterfaceTables tables;
    if (!ReadNetInterfaceTables(tables) || tables.addresses.isEmpty())
        return;
    TMibIPAddrArray rows;
    rows.reserve(tables.addresses.size());
    for (const NetIPv4Address &address : tables.addresses) {
        TMibIPAddrRow row;
        row.dwAddr = address.address;
        row.dwIndex = address.interfaceIndex;
        row.dwMask = address.netmask;
        row.dwBCastAddr = address.broadcast;
        row.dwReasmSize = LargestIPv4Datagram;
        rows.append(row);
    }
    if (ASorted) {
        // Each address moves back to the place of its interface among the interfaces
        // ordered by speed; an address of an interface that is not listed stays in front.
        TMIBIfArray interfaces;
        for (const NetInterface &link : tables.interfaces)
            interfaces.append(IfRowOf(link));
        SortBySpeed(interfaces);
        auto rank = [&interfaces](quint32 index) {
            for (qsizetype i = 0; i < interfaces.size(); ++i) {
                if (interfaces[i].dwIndex == index)
                    return i;
            }
            return qsizetype(-1);
        };
        std::stable_sort(rows.begin(), rows.end(),
                         [&rank](const TMibIPAddrRow &a, const TMibIPAddrRow &b) {
                             return rank(a.dwIndex) < rank(b.dwIndex);
                         });
    }
    AArray = std::move(rows);
}

void GetIfTableSorted(TMIBIfArray &AArray, bool ASorted)
{
    NetInterfaceTables tables;
    if (!ReadNetInterfaceTables(tables) || tables.interfaces.isEmpty())
        return;
    TMIBIfArray rows;
    rows.reserve(tables.interfaces.size());
    for (const NetInterface &link : tables.interfaces)
        rows.append(IfRowOf(link));
    if (ASorted)
        SortBySpeed(rows);
    AArray = std::move(rows);
}
