// Ports for the local HTTP endpoint of one test: a block of eleven loopback ports nothing
// listens on, away from the system's ephemeral range, so that the copies of one test never
// meet those of another test running at the same time.
#pragma once

#include "core/IMHTTPServer.h"

#include <QByteArray>
#include <QRandomGenerator>
#include <QString>

inline TIMHTTPServer::TPortRange FreeLocalPortBlock()
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        const int first = 20000 + int(QRandomGenerator::global()->bounded(900)) * 11;
        bool free = true;
        for (int port = first; port <= first + 10 && free; ++port)
            free = !TIMHTTPServer::PortTCP_IsOpen(port, QStringLiteral("127.0.0.1"));
        if (free)
            return {first, first + 10};
    }
    return {};
}

// The value of TOLVA_LOCAL_HTTP_PORTS for the block.
inline QByteArray PortRangeText(const TIMHTTPServer::TPortRange &range)
{
    return QByteArray::number(range.First) + '-' + QByteArray::number(range.Last);
}
