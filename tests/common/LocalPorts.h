// Ports for the local HTTP endpoint of one test: a block of eleven loopback ports nothing
// listens on, away from the system's ephemeral range, so that the copies of one test never
// meet those of another test running at the same time.
#pragma once

#include "core/IMHTTPServer.h"

#include <QByteArray>
#include <QDir>
#include <QRandomGenerator>
#include <QString>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

// Takes the block for this process for as long as it runs: a lock file per block, held
// open, so that test programs running at the same time (the copies of one program find
// each other by name within their block) never pick the same block, even between the moment
// one picks it and the moment its endpoints listen.
inline bool ReserveLocalPortBlock(int first)
{
    const QByteArray path = QDir::tempPath().toLocal8Bit() + "/tolva-test-ports-"
                            + QByteArray::number(first) + ".lock";
    const int fd = ::open(path.constData(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    return true; // the descriptor stays open, and the block taken, until the process ends
}

inline TIMHTTPServer::TPortRange FreeLocalPortBlock()
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        const int first = 20000 + int(QRandomGenerator::global()->bounded(900)) * 11;
        if (!ReserveLocalPortBlock(first))
            continue;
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

// Gives the sessions of this test program, and the programs it starts with its environment,
// a block of their own unless the environment names one: a running program may hold the
// default ports, and copies of other tests must not find these.
inline void UseOwnLocalPortBlock()
{
    if (qEnvironmentVariableIsEmpty("TOLVA_LOCAL_HTTP_PORTS"))
        qputenv("TOLVA_LOCAL_HTTP_PORTS", PortRangeText(FreeLocalPortBlock()));
}
