// Stands in for the data-copy window messages other programs send the main window. Each
// running copy listens on a local socket of its own, "tolva-<process id>" in the user's
// runtime folder, reachable by the user's own programs only; the socket marks the running
// copy among the user's processes. A client writes one request, a 32-bit little-endian
// length and the record; the answer, when the request has one, comes back the same way on
// the same connection, which then closes.
#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

class QLocalServer;

class TCopyDataChannel {
public:
    // Requests are small records: anything longer is refused unread.
    static constexpr int MaxRequestSize = 4096;

    // AHandler runs on the thread that made the channel; an empty answer sends nothing back.
    using THandler = std::function<QByteArray(const QByteArray &ARequest)>;
    explicit TCopyDataChannel(THandler AHandler);
    ~TCopyDataChannel();

    bool Listening() const;
    // The socket's full path.
    QString ServerName() const;
    // The socket's path for a process id.
    static QString ServerNameFor(qint64 AProcessId);

    // What a client does: sends ARequest to the copy at AServerName and waits up to
    // AMilliseconds for an answer (empty when none came).
    static QByteArray Send(const QString &AServerName, const QByteArray &ARequest,
                           int AMilliseconds = 5000);

private:
    std::unique_ptr<QLocalServer> FServer;
    THandler FHandler;
};
