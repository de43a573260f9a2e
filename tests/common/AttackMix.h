// Hostile clients against a tolva-server on loopback, all at once, for the load test and
// the load benchmark: compressed bombs (before and after sign-in), a flood of idle
// connections with a few truncated frames among them, wrong-password loops and slow
// readers. Each kind comes from loopback addresses of its own (127.0.2.x and up), so the
// server's per-address limits fall on the attackers and never on an honest client at
// 127.0.0.1. Everything is bounded in count and ends at Stop.
#pragma once

#include <QString>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

class AttackMix {
public:
    struct Plan {
        int bombs = 20;
        int idleConnections = 5000;
        int passwordLoops = 64;
        int slowReaders = 6;
    };

    AttackMix(std::uint16_t port, Plan plan);
    AttackMix(std::uint16_t port) : AttackMix(port, Plan{}) {}
    ~AttackMix();
    AttackMix(const AttackMix &) = delete;
    AttackMix &operator=(const AttackMix &) = delete;

    void Start();
    // Ends every attacker and closes their connections.
    void Stop();

    // What has been done so far.
    int BombsSent() const { return FBombs.load(); }
    int IdleOpened() const { return FIdle.load(); }
    int PasswordAttempts() const { return FAttempts.load(); }
    int SlowReaderRounds() const { return FSlowRounds.load(); }
    // Whether every kind has got going (all bombs sent, every idle connection tried).
    bool AllUnderWay() const;

private:
    void SendBombs();
    void OpenIdleConnections();
    void GuessPasswords(int loop);
    void ReadSlowly(int reader);

    const std::uint16_t FPort;
    const Plan FPlan;
    std::atomic<bool> FStopping{false};
    std::atomic<int> FBombs{0};
    std::atomic<int> FIdle{0};
    std::atomic<int> FAttempts{0};
    std::atomic<int> FSlowRounds{0};
    std::vector<std::thread> FThreads;
};

class RawClient;

// The user id of an account, as the server tells a signed-in client.
qint32 UserIdOf(RawClient &client, const QString &account);

struct HonestRoundTimes {
    std::chrono::steady_clock::duration signIn{};
    std::chrono::steady_clock::duration roundTrip{};
    bool ok = false;
};

// One honest round: "test01" signs in afresh, sends a message to the signed-in peer, and
// waits for the peer's receipt to come back. `number` makes the message id unique.
HonestRoundTimes HonestRound(std::uint16_t port, RawClient &peer, qint32 peerId, int number);
