// Sign-in attempts by address and by account: a few failures are free, then each further
// one doubles the wait before the next attempt is checked at all. An attempt that comes
// too early is refused like a wrong password, without costing a password hash, whether the
// account exists or not.
#pragma once

#include "Options.h"

#include <QString>

#include <chrono>
#include <map>
#include <mutex>

namespace tolvaserver {

class SignInThrottle {
public:
    using Clock = std::chrono::steady_clock;

    static SignInThrottle &Instance();
    void Configure(const ServerOptions &options);

    // Whether an attempt for the account from the address may be checked now.
    bool MayTry(const QString &address, const QString &account);
    void Failed(const QString &address, const QString &account);
    // A good password clears the account's count and the address's.
    void Succeeded(const QString &address, const QString &account);
    // The failures counted against the address: its requests wait behind the others'.
    int FailuresOf(const QString &address) const;

private:
    struct Entry {
        int failures = 0;
        Clock::time_point notBefore{};
        Clock::time_point last{};
    };
    using Table = std::map<QString, Entry>;

    bool Blocked(const Table &table, const QString &key, Clock::time_point now) const;
    void Count(Table &table, const QString &key, const char *what, Clock::time_point now);
    void Prune(Table &table, Clock::time_point now);

    mutable std::mutex FLock;
    int FFree = 5;
    std::chrono::milliseconds FDelay{1000};
    std::chrono::milliseconds FMaxDelay{300000};
    Table FAddresses;
    Table FAccounts;
};

} // namespace tolvaserver
