// Stand-in for the operating system's tables of network interfaces and IPv4 addresses:
// what getifaddrs and /sys/class/net report, read afresh on every call.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>

struct NetInterface {
    QString name;
    quint32 index = 0;
    quint32 linkType = 0; // ARPHRD_* of the link layer
    bool wireless = false;
    quint32 mtu = 0;
    qint64 speedMbps = -1; // -1 where the driver does not tell
    QByteArray hardwareAddress;
    bool up = false;      // switched on by the administrator
    bool running = false; // the link carries traffic
    QString operState;    // "up", "down", "unknown", "dormant", ...
    quint64 rxBytes = 0;
    quint64 rxPackets = 0;
    quint64 rxMulticast = 0;
    quint64 rxDropped = 0;
    quint64 rxErrors = 0;
    quint64 txBytes = 0;
    quint64 txPackets = 0;
    quint64 txDropped = 0;
    quint64 txErrors = 0;
    quint32 txQueueLength = 0;
};

// One IPv4 address of an interface; addresses in network byte order.
struct NetIPv4Address {
    quint32 interfaceIndex = 0;
    quint32 address = 0;
    quint32 netmask = 0;
    quint32 broadcast = 0; // 0 where the interface has none
};

struct NetInterfaceTables {
    QList<NetInterface> interfaces;  // in the system's order
    QList<NetIPv4Address> addresses; // in the system's order
};

// Fills both tables. False (tables untouched) when the system cannot be asked.
bool ReadNetInterfaceTables(NetInterfaceTables &tables);

// Replaces the system as the source of the tables, so tests can present any machine; an
// empty source restores the system. Returns the previous source.
using NetInterfaceSource = std::function<bool(NetInterfaceTables &tables)>;
NetInterfaceSource SetNetInterfaceSource(NetInterfaceSource source);
