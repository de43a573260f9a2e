// The stand-in server's peer-to-peer service on UDP: it tells each client the address it sees
// it under, forwards the hole-punching messages between signed-in clients and relays their
// session datagrams while no direct path exists. For tests it can also play a bad network.
#pragma once

#include "Options.h"

#include "core/P2PDatagram.h"
#include "platform/UdpSocket.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <queue>
#include <random>
#include <thread>
#include <unordered_map>
#include <vector>

namespace tolvaserver {

class P2PService {
public:
    explicit P2PService(const ServerOptions &options);
    ~P2PService();

    P2PService(const P2PService &) = delete;
    P2PService &operator=(const P2PService &) = delete;

    // Binds the UDP port; false with the reason when it cannot.
    bool Listen(std::uint32_t address, int port, QString *error);
    // "ADDRESS:PORT" as bound.
    QString AddressText() const;
    int Port() const { return FAddress.Port; }
    // Whether a user is signed in on the main port from an IPv4 address (network byte
    // order). The peer-to-peer login carries nothing but its source, so an endpoint is tied
    // to the users by that address: only such endpoints sign in and are relayed for, and
    // only while a user is signed in from there. Set before Start.
    void SetAddressCheck(std::function<bool(std::uint32_t address)> check);
    void Start();
    void Stop();

private:
    using Clock = std::chrono::steady_clock;

    struct Delayed {
        Clock::time_point due;
        std::uint64_t order;
        QByteArray datagram;
        TP2PSockAddr to;
        bool operator>(const Delayed &other) const
        {
            return due != other.due ? due > other.due : order > other.order;
        }
    };

    void Serve();
    void DeliverDelayed();
    void HandleDatagram(const char *data, int size, const TP2PSockAddr &from);
    void SignIn(const TP2PSockAddr &from);
    bool IsSignedIn(const TP2PSockAddr &endpoint, Clock::time_point now);
    bool MayRelay(quint16 msgId, const TP2PSockAddr &from, const TP2PSockAddr &to);
    void Forward(const QByteArray &datagram, const TP2PSockAddr &to);
    void SendNow(const QByteArray &datagram, const TP2PSockAddr &to);
    void Schedule(const QByteArray &datagram, const TP2PSockAddr &to,
                  std::chrono::milliseconds delay);
    bool Chance(double percent);
    void LogLimited(const QString &line);

    const double FLoss;
    const double FDuplicate;
    const double FReorder;
    const std::chrono::milliseconds FDelay;
    const bool FShaping;

    std::function<bool(std::uint32_t)> FAddressCheck;
    UdpSocket FSocket;
    TP2PSockAddr FAddress;
    std::thread FServeThread;
    std::thread FDelayThread;
    std::atomic<bool> FStopping{false};

    // Used by the serving thread only.
    std::unordered_map<std::uint64_t, Clock::time_point> FSignedIn;
    std::mt19937 FRandom;
    Clock::time_point FLastLog{};
    int FSuppressedLines = 0;

    std::mutex FDelayLock;
    std::condition_variable FDelayChanged;
    std::priority_queue<Delayed, std::vector<Delayed>, std::greater<Delayed>> FDelayed;
    std::uint64_t FOrder = 0;
};

} // namespace tolvaserver
