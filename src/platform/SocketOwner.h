// Which socket, and whose, is at one end of a loopback TCP connection.
#pragma once

#include <QHash>
#include <QString>

#include <cstdint>
#include <optional>

struct TSocketOwner {
    QString Inode; // as /proc/<pid>/fd names it: "socket:[<inode>]"
    unsigned Uid = 0;
};

// The socket bound to 127.0.0.1:`localPort` and connected to 127.0.0.1:`remotePort`. The
// kernel is asked for that exact pair (sock_diag), because reading /proc/net/tcp while
// other connections open and close can skip entries; the table is read only where the
// kernel does not answer such questions.
std::optional<TSocketOwner> LoopbackTcpSocketOwner(std::uint16_t localPort,
                                                   std::uint16_t remotePort);

// Every listening IPv4 TCP socket of the machine that this user may see: its inode (as
// TSocketOwner names it) and its port. Asked of the kernel as a list, the table read only
// where the kernel does not answer.
QHash<QString, std::uint16_t> ListeningTcpPorts();
