#include "RepeatedRequests.h"

#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <tuple>

namespace tolvaserver {

namespace RepeatedRequests {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t MaxKept = 4096;
constexpr auto KeptFor = std::chrono::hours(1);

using Key = std::tuple<qint32, QString, QString>;

struct Kept {
    std::shared_ptr<const TBitDocument> answer;
    Clock::time_point at;
};

struct Table {
    std::mutex lock;
    std::map<Key, Kept> answers;
    std::deque<Key> order; // oldest first
};

Table &table()
{
    static Table instance;
    return instance;
}

// Under the lock: drops what is too old or too many.
void prune(Table &t, Clock::time_point now)
{
    while (!t.order.empty()) {
        const auto found = t.answers.find(t.order.front());
        const bool stale = found == t.answers.end() || now - found->second.at > KeptFor;
        if (!stale && t.answers.size() <= MaxKept)
            break;
        if (found != t.answers.end())
            t.answers.erase(found);
        t.order.pop_front();
    }
}

} // namespace

std::shared_ptr<const TBitDocument> Find(qint32 userId, const QString &name, const QString &key)
{
    if (key.isEmpty())
        return nullptr;
    Table &t = table();
    std::lock_guard guard(t.lock);
    prune(t, Clock::now());
    const auto found = t.answers.find({userId, name, key});
    return found == t.answers.end() ? nullptr : found->second.answer;
}

void Keep(qint32 userId, const QString &name, const QString &key,
          std::shared_ptr<const TBitDocument> answer)
{
    if (key.isEmpty() || !answer)
        return;
    Table &t = table();
    std::lock_guard guard(t.lock);
    const Key entry{userId, name, key};
    if (t.answers.insert_or_assign(entry, Kept{std::move(answer), Clock::now()}).second)
        t.order.push_back(entry);
    prune(t, Clock::now());
}

} // namespace RepeatedRequests

} // namespace tolvaserver
