// The small IPv4 routines of the peer-to-peer code: resolving a host name, checking and
// formatting dotted addresses, and listing the machine's own IPv4 addresses.
#pragma once

#include "core/IPText.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <array>

// One local IPv4 address. Addresses and masks are in network byte order.
struct TMibIPAddrRow {
    quint32 dwAddr = 0;
    quint32 dwIndex = 0; // index of the address's network interface
    quint32 dwMask = 0;
    quint32 dwBCastAddr = 0; // the interface's broadcast address, 0 without one
    quint32 dwReasmSize = 0; // largest datagram it reassembles
    quint16 Unused1 = 0;
    quint16 Unused2 = 0;
};
using TMibIPAddrArray = QList<TMibIPAddrRow>;

// Interface types (the IANA ifType numbers) and states held by a TMibIfRow.
enum TIfType : quint32 {
    iftOther = 1,
    iftEthernet = 6,
    iftPPP = 23,
    iftLoopback = 24,
    iftVirtual = 53,
    iftWireless = 71,
    iftTunnel = 131,
};
enum TIfAdminStatus : quint32 { iasUp = 1, iasDown = 2 };
enum TIfOperStatus : quint32 {
    iosNonOperational = 0,
    iosUnreachable = 1,
    iosDisconnected = 2,
    iosConnecting = 3,
    iosConnected = 4,
    iosOperational = 5,
};

// One network interface. Counters are the low 32 bits of the system's.
struct TMibIfRow {
    QString wszName;
    quint32 dwIndex = 0;
    quint32 dwType = iftOther;
    quint32 dwMTU = 0;
    quint32 dwSpeed = 0; // bits per second, 0 when unknown
    quint32 dwPhysAddrLen = 0;
    std::array<quint8, 8> bPhysAddr{};
    quint32 dwAdminStatus = iasDown;
    quint32 dwOperStatus = iosNonOperational;
    quint32 dwLastChange = 0;
    quint32 dwInOctets = 0;
    quint32 dwInUcastPkts = 0;
    quint32 dwInNUCastPkts = 0;
    quint32 dwInDiscards = 0;
    quint32 dwInErrors = 0;
    quint32 dwInUnknownProtos = 0;
    quint32 dwOutOctets = 0;
    quint32 dwOutUCastPkts = 0;
    quint32 dwOutNUCastPkts = 0;
    quint32 dwOutDiscards = 0;
    quint32 dwOutErrors = 0;
    quint32 dwOutQLen = 0;
    quint32 dwDescrLen = 0;
    QByteArray bDescr;
};
using TMIBIfArray = QList<TMibIfRow>;

// Looks the name (or dotted address, at most 255 characters) up with the system's
// resolver and writes its first IPv4 address as "a.b.c.d". False, AIP unchanged, when the
// lookup fails or yields no IPv4 address. Blocks: call it from a worker thread.
bool GetIPByHostName(const QString &AHostName, QString &AIP);

// Fills AArray with the machine's IPv4 addresses in the system's order; with ASorted the
// addresses of faster interfaces come later, where the callers' last-to-first scan tries
// them first. AArray is left as it was when there is no address or the table cannot be read.
void GetIpAddrTableSorted(TMibIPAddrArray &AArray, bool ASorted);

// Fills AArray with the machine's network interfaces in the system's order, or with
// ASorted from the slowest to the fastest. AArray is left as it was when there is no
// interface or the table cannot be read.
void GetIfTableSorted(TMIBIfArray &AArray, bool ASorted);
