// The requests that left on the main connection and wait for their answer. Each carries an
// id the server repeats in its answer; the answer settles it as done or refused, the end of
// the connection or the passing of its time as lost, so that none waits for ever.
#pragma once

#include "core/Request.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class TBitDocument;

class TPendingRequests {
public:
    using Clock = std::chrono::steady_clock;

    // AAnswerWait says how long a request may wait for its answer (read at each send).
    explicit TPendingRequests(std::function<std::chrono::milliseconds()> AAnswerWait);
    ~TPendingRequests();
    TPendingRequests(const TPendingRequests &) = delete;
    TPendingRequests &operator=(const TPendingRequests &) = delete;

    // Notes a request about to leave (any thread); returns the id its document carries.
    // AContent names what it asks (a digest of its fields) and AKey the key it goes with, for
    // a request the server recognises when it comes again (see KeyFor).
    qint32 Add(const TRequest &ARequest, const QByteArray &AContent = QByteArray(),
               const QString &AKey = QString());
    // The key a request of that name and content goes with: the one of the same request
    // lost just before (no other of the name between them, within minutes), so that the
    // server, which may have taken that one, takes the two as one; else a new one.
    QString KeyFor(const QString &AName, const QByteArray &AContent);
    // Settles the request a server's answer ("...[ACK]") answers: the one its "requestid"
    // names, or, from a server that does not name it, the oldest of that name, since a server
    // answers one connection's requests in their order. UI thread; false when none waits.
    bool Answer(const TBitDocument &AAnswer);
    // Settles every waiting request as lost (UI thread).
    void LoseAll(const QString &AReason);
    // Settles as lost those whose time has passed (UI thread).
    void Expire(Clock::time_point ANow = Clock::now());
    // Looks at the times of waiting requests while the session is up (UI thread). The watch
    // wakes only at the first deadline of those waiting: with nothing waiting it sleeps.
    void StartWatch();
    void StopWatch();
    // Whether the watch is set to wake (UI thread).
    bool WatchArmed() const { return FWatch.isActive(); }
    int Count() const;
    // The names of the waiting requests, oldest first.
    QStringList Names() const;

private:
    struct TItem {
        qint32 Id = 0;
        QString Name;
        Clock::time_point Deadline;
        std::shared_ptr<RequestDetail::TState> State;
        QByteArray Content;
        QString Key;
    };
    // Takes the items out under the lock; they are settled after it.
    std::vector<TItem> TakeIf(const std::function<bool(const TItem &)> &APredicate);
    // Settles the items as lost, keeping the keys of those the server may yet have taken.
    void Lose(std::vector<TItem> AItems, const QString &AReason);
    // Sets the watch to the first deadline of the waiting requests, or stops it (UI thread).
    void ArmWatch();

    std::function<std::chrono::milliseconds()> FAnswerWait;
    mutable std::mutex FLock;
    std::vector<TItem> FItems;
    qint32 FNextId = 0;
    QTimer FWatch;
    bool FWatching = false; // set on the UI thread, read under FLock
    // The deadline the watch is set for (under FLock), the latest time while it is not set: a
    // request added with an earlier one sets it again.
    Clock::time_point FArmedFor = Clock::time_point::max();
    // The last lost request of each name that went with a key.
    struct TLostKey {
        QByteArray Content;
        QString Key;
        Clock::time_point At;
    };
    QHash<QString, TLostKey> FLostKeys;
};
