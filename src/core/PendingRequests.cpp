#include "core/PendingRequests.h"

#include "core/BitDocument.h"
#include "core/RefusalTexts.h"

#include <QThread>
#include <QUuid>

#include <algorithm>
#include <iterator>
#include <limits>
#include <optional>

namespace {

// The node a request carries its id in, which the server repeats in its answer.
const QString IdNode = QStringLiteral("requestid");

} // namespace

TPendingRequests::TPendingRequests(std::function<std::chrono::milliseconds()> AAnswerWait)
    : FAnswerWait(std::move(AAnswerWait))
{
    FWatch.setObjectName(QStringLiteral("PendingRequestsWatch"));
    FWatch.setSingleShot(true);
    QObject::connect(&FWatch, &QTimer::timeout, [this] { Expire(); });
}

TPendingRequests::~TPendingRequests() = default;

qint32 TPendingRequests::Add(const TRequest &ARequest, const QByteArray &AContent,
                             const QString &AKey)
{
    const Clock::time_point deadline = Clock::now() + FAnswerWait();
    qint32 id = 0;
    bool arm = false;
    {
        std::lock_guard guard(FLock);
        // Ids stay positive and never repeat within a run: a late answer never meets a younger
        // request of the same id.
        FNextId = FNextId == std::numeric_limits<qint32>::max() ? 1 : FNextId + 1;
        id = FNextId;
        FItems.push_back({id, ARequest.Name(), deadline, ARequest.State(), AContent, AKey});
        // The first request after a quiet spell (or one with a shorter wait) sets the watch;
        // the others are met on its way.
        if (deadline < FArmedFor) {
            FArmedFor = deadline;
            arm = true;
        }
    }
    if (arm) {
        // The watch belongs to the UI thread; one bound to it is dropped with the table.
        if (QThread::currentThread() == FWatch.thread())
            ArmWatch();
        else
            QMetaObject::invokeMethod(&FWatch, [this] { ArmWatch(); }, Qt::QueuedConnection);
    }
    return id;
}

void TPendingRequests::ArmWatch()
{
    std::optional<Clock::time_point> first;
    {
        std::lock_guard guard(FLock);
        if (FWatching)
            for (const TItem &item : FItems)
                first = first ? std::min(*first, item.Deadline) : item.Deadline;
        FArmedFor = first.value_or(Clock::time_point::max());
    }
    if (!first) {
        FWatch.stop();
        return;
    }
    // Rounded up: a watch that wakes a little early finds nothing due and is set again.
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*first - Clock::now());
    FWatch.start(int(std::clamp<qint64>(wait.count(), 0, std::numeric_limits<int>::max())));
}

QString TPendingRequests::KeyFor(const QString &AName, const QByteArray &AContent)
{
    // Only right after the loss: a request of the name sent since (another ask), or a long
    // pause, makes the same words a new ask.
    constexpr auto sameAsk = std::chrono::minutes(10);
    std::lock_guard guard(FLock);
    const TLostKey lost = FLostKeys.take(AName);
    if (!lost.Key.isEmpty() && lost.Content == AContent && Clock::now() - lost.At < sameAsk)
        return lost.Key;
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

void TPendingRequests::Lose(std::vector<TItem> AItems, const QString &AReason)
{
    {
        // A lost request may have been taken: asked again unchanged, it goes with its key.
        std::lock_guard guard(FLock);
        for (const TItem &item : AItems) {
            if (!item.Key.isEmpty())
                FLostKeys.insert(item.Name, {item.Content, item.Key, Clock::now()});
        }
    }
    for (TItem &item : AItems) {
        TRequestResult result;
        result.Outcome = TRequestOutcome::Lost;
        result.Reason = AReason;
        TRequest::Resolve(item.State, std::move(result));
    }
}

std::vector<TPendingRequests::TItem>
TPendingRequests::TakeIf(const std::function<bool(const TItem &)> &APredicate)
{
    std::vector<TItem> taken;
    std::lock_guard guard(FLock);
    const auto kept = std::stable_partition(FItems.begin(), FItems.end(),
                                            [&](const TItem &AItem) { return !APredicate(AItem); });
    std::move(kept, FItems.end(), std::back_inserter(taken));
    FItems.erase(kept, FItems.end());
    return taken;
}

bool TPendingRequests::Answer(const TBitDocument &AAnswer)
{
    static const QString ack = QStringLiteral("[ACK]");
    const QString answerName = AAnswer.Name();
    if (!answerName.endsWith(ack))
        return false;
    const QString name = answerName.chopped(ack.size());
    std::optional<TItem> answered;
    {
        std::lock_guard guard(FLock);
        auto found = FItems.end();
        if (AAnswer.FindNode(IdNode)) {
            const qint32 id = AAnswer.GetInt32(IdNode);
            found = std::find_if(FItems.begin(), FItems.end(), [&](const TItem &AItem) {
                return AItem.Id == id && AItem.Name == name;
            });
        } else {
            found = std::find_if(FItems.begin(), FItems.end(),
                                 [&](const TItem &AItem) { return AItem.Name == name; });
        }
        if (found == FItems.end())
            return false;
        answered = std::move(*found);
        FItems.erase(found);
    }
    // The last answer puts the watch to sleep; otherwise it wakes at the deadline it is set
    // for and is set again from there.
    if (Count() == 0)
        ArmWatch();
    TRequestResult result;
    result.Reply = &AAnswer;
    // An answer without a code has nothing to refuse with.
    result.Code = AAnswer.FindNode(u"errorcode") ? AAnswer.GetInt32(u"errorcode") : 0;
    if (result.Code == 0) {
        result.Outcome = TRequestOutcome::Done;
    } else {
        result.Outcome = TRequestOutcome::Refused;
        result.Reason = RefusalText(name, result.Code);
    }
    TRequest::Resolve(answered->State, std::move(result));
    return true;
}

void TPendingRequests::LoseAll(const QString &AReason)
{
    Lose(TakeIf([](const TItem &) { return true; }), AReason);
    ArmWatch();
}

void TPendingRequests::Expire(Clock::time_point ANow)
{
    Lose(TakeIf([ANow](const TItem &AItem) { return AItem.Deadline <= ANow; }),
         RequestTexts::NoAnswer());
    ArmWatch();
}

void TPendingRequests::StartWatch()
{
    {
        std::lock_guard guard(FLock);
        FWatching = true;
    }
    ArmWatch();
}

void TPendingRequests::StopWatch()
{
    {
        std::lock_guard guard(FLock);
        FWatching = false;
    }
    ArmWatch();
}

int TPendingRequests::Count() const
{
    std::lock_guard guard(FLock);
    return int(FItems.size());
}

QStringList TPendingRequests::Names() const
{
    std::lock_guard guard(FLock);
    QStringList names;
    for (const TItem &item : FItems)
        names << item.Name;
    return names;
}
