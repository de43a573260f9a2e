#include "SignInThrottle.h"

#include "Server.h"

namespace tolvaserver {

namespace {

// Entries quiet for this long past their last delay are forgotten; the tables never hold
// more than this many entries each.
constexpr std::size_t MaxEntries = 100000;

} // namespace

SignInThrottle &SignInThrottle::Instance()
{
    static SignInThrottle throttle;
    return throttle;
}

void SignInThrottle::Configure(const ServerOptions &options)
{
    std::lock_guard guard(FLock);
    FFree = options.signInFreeFailures;
    FDelay = options.signInDelay;
    FMaxDelay = std::max(options.signInMaxDelay, options.signInDelay);
}

bool SignInThrottle::Blocked(const Table &table, const QString &key, Clock::time_point now) const
{
    const auto found = table.find(key);
    return found != table.end() && now < found->second.notBefore;
}

bool SignInThrottle::MayTry(const QString &address, const QString &account)
{
    const Clock::time_point now = Clock::now();
    std::lock_guard guard(FLock);
    return !Blocked(FAddresses, address, now) && !Blocked(FAccounts, account.toLower(), now);
}

void SignInThrottle::Count(Table &table, const QString &key, const char *what,
                           Clock::time_point now)
{
    if (table.size() >= MaxEntries && !table.count(key))
        Prune(table, now);
    if (table.size() >= MaxEntries)
        return; // full of fresh failures: the other table still counts this one
    Entry &entry = table[key];
    entry.last = now;
    ++entry.failures;
    const int over = entry.failures - FFree;
    if (over <= 0)
        return;
    std::chrono::milliseconds delay = FDelay;
    for (int i = 1; i < over && delay < FMaxDelay; ++i)
        delay *= 2;
    delay = std::min(delay, FMaxDelay);
    entry.notBefore = now + delay;
    ServerLogLimited("signin-throttle",
                     QStringLiteral("sign-in throttled: %1 failures for %2 %3, the next "
                                    "attempt is checked after %4 ms")
                         .arg(entry.failures)
                         .arg(QLatin1String(what), key.left(80))
                         .arg(delay.count()));
}

void SignInThrottle::Prune(Table &table, Clock::time_point now)
{
    for (auto entry = table.begin(); entry != table.end();) {
        if (now - entry->second.last > 2 * FMaxDelay && now >= entry->second.notBefore)
            entry = table.erase(entry);
        else
            ++entry;
    }
}

void SignInThrottle::Failed(const QString &address, const QString &account)
{
    const Clock::time_point now = Clock::now();
    std::lock_guard guard(FLock);
    Count(FAddresses, address, "address", now);
    Count(FAccounts, account.toLower(), "account", now);
}

void SignInThrottle::Succeeded(const QString &address, const QString &account)
{
    std::lock_guard guard(FLock);
    FAddresses.erase(address);
    FAccounts.erase(account.toLower());
}

int SignInThrottle::FailuresOf(const QString &address) const
{
    std::lock_guard guard(FLock);
    const auto found = FAddresses.find(address);
    return found == FAddresses.end() ? 0 : found->second.failures;
}

} // namespace tolvaserver
