// A TCP forwarder between a program and the server, for the ways a connection goes wrong on
// the way: frozen, it is a silent cut (nothing passes either way, every socket stays open, as
// behind a dead router); reset, every connection through it ends at once with a reset. What
// a frozen forwarder held passes on once it is thawed.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class Forwarder {
public:
    // Listens on a free loopback port and forwards each connection to ATarget on loopback.
    explicit Forwarder(std::uint16_t ATarget);
    ~Forwarder();
    Forwarder(const Forwarder &) = delete;
    Forwarder &operator=(const Forwarder &) = delete;

    bool Listening() const { return FPort != 0; }
    std::uint16_t Port() const { return FPort; }
    // Nothing passes from now on, and nothing is read: both ends hear nothing.
    void Freeze();
    void Thaw();
    // Every connection open now ends with a reset on both sides (new ones are taken).
    void Reset();
    // The connections open now.
    int Connections() const;

private:
    struct Pair;
    void Run();
    void Wake();

    std::uint16_t FTarget;
    std::uint16_t FPort = 0;
    int FListener = -1;
    int FWakeRead = -1;
    int FWakeWrite = -1;
    std::atomic<bool> FFrozen{false};
    std::atomic<bool> FResetAsked{false};
    std::atomic<bool> FStop{false};
    mutable std::mutex FLock;
    std::vector<std::unique_ptr<Pair>> FPairs;
    std::thread FThread;
};
