// A bare UDP endpoint on loopback for tests: it plays the server, a peer or a stranger and
// sends what a well-behaved client never would. Also a catcher of debugger-output lines.
#pragma once

#include "core/P2PBase.h"
#include "platform/UdpSocket.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class RawUdp {
public:
    // Binds a free port on the address (any address of 127.0.0.0/8 is this machine).
    explicit RawUdp(const QString &ip = QStringLiteral("127.0.0.1"));

    TP2PSockAddr Address() const { return FAddress; }
    bool Send(const QByteArray &datagram, const TP2PSockAddr &to);

    struct Datagram {
        QByteArray bytes;
        TP2PSockAddr from;
        std::chrono::steady_clock::time_point at;
        quint16 MsgID() const;
    };
    // The next datagram; nullopt when none comes in time.
    std::optional<Datagram> Receive(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // The next datagram that passes the test, skipping the others.
    std::optional<Datagram>
    ReceiveMatching(const std::function<bool(const Datagram &)> &test,
                    std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Signs this endpoint in to a peer-to-peer service; true when it answered with 1.
    bool SignIn(const TP2PSockAddr &service);

private:
    UdpSocket FSocket;
    TP2PSockAddr FAddress;
};

TP2PSockAddr LoopbackAddress(quint16 port, const QString &ip = QStringLiteral("127.0.0.1"));

// Collects debugger-output lines while it lives, from whichever thread they come.
class DebugLines {
public:
    DebugLines();
    ~DebugLines();
    DebugLines(const DebugLines &) = delete;
    DebugLines &operator=(const DebugLines &) = delete;

    QStringList Lines() const;
    int Count(const QString &line) const;
    bool Contains(const QString &text) const;

private:
    struct Shared {
        std::mutex lock;
        QStringList lines;
    };
    std::shared_ptr<Shared> FShared = std::make_shared<Shared>();
    std::function<void(const QString &)> FPrevious;
};
