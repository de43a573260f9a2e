// Dotted IPv4 text, shared by the network helpers and the peer-to-peer datagrams.
#pragma once

#include <QString>

// True for four whole numbers from 0 to 255 joined by three points, and nothing else.
bool IsValidIP(const QString &AText);

// The four bytes of an address in network byte order, first byte first, joined by points.
void IPToStr(quint32 AIP, QString &AText);
