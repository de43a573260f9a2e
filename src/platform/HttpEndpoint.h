// A small HTTP/1.1 server for the program's local endpoint and the stand-in server's pages:
// one request per connection, answered on a thread of its own that runs a Qt event loop.
// Each connection has a deadline for its whole request and answer (a timer on its socket),
// so callers that dribble their request are cut off; a body is refused by what its headers
// announce, before a byte of it is read.
#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QRegularExpression>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>

struct THttpRequest {
    QByteArray Method;
    // The path, percent-decoded, without its query.
    QString Path;
    // The query's pairs, then those of a form body, decoded ("+" is a blank).
    QList<QPair<QString, QString>> Params;
    QList<QPair<QByteArray, QByteArray>> Headers;
    QByteArray Body;
    QString RemoteAddress;
    quint16 RemotePort = 0;

    // The first value of the parameter, or an empty text.
    QString Param(const QString &AName) const;
    bool HasHeader(const QByteArray &AName) const;
    // The header's value (names match in any case), or an empty array.
    QByteArray Header(const QByteArray &AName) const;
};

struct THttpResponse {
    int Status = 200;
    QList<QPair<QByteArray, QByteArray>> Headers;
    QByteArray Body;
    QByteArray ContentType;

    void SetContent(const QByteArray &ABody, const QByteArray &AContentType);
    void SetHeader(const QByteArray &AName, const QByteArray &AValue);
};

class THttpEndpoint {
public:
    using THandler = std::function<void(const THttpRequest &, THttpResponse &)>;
    // Runs before the routes; returns true when it has answered the request itself.
    using TPreRouting = std::function<bool(const THttpRequest &, THttpResponse &)>;
    // Told of a request refused for its body (the request carries its headers only).
    using TRefusalLog = std::function<void(const THttpRequest &, int AStatus)>;

    struct TLimits {
        // The whole request and answer of a connection.
        std::chrono::milliseconds Deadline{3000};
        qsizetype MaxBodyBytes = 64 * 1024;
        qsizetype MaxHeaderBytes = 16 * 1024;
    };

    explicit THttpEndpoint(TLimits ALimits);
    ~THttpEndpoint();
    THttpEndpoint(const THttpEndpoint &) = delete;
    THttpEndpoint &operator=(const THttpEndpoint &) = delete;

    // Routes are set before Listen. The pattern must match the whole path.
    void Route(const QByteArray &AMethod, const QString &APathPattern, THandler AHandler);
    void SetPreRouting(TPreRouting AHandler);
    void SetRefusalLog(TRefusalLog ALog);

    // Binds and listens on the IPv4 address and port (0: a free one) and starts serving;
    // false when the port is taken, the address cannot be used or no application object
    // exists. A taken port is never shared: no second listener binds beside a listening one.
    bool Listen(const QString &AAddress, quint16 APort);
    quint16 Port() const;
    // Stops listening, ends every connection and the thread; listening again is allowed.
    void Stop();

private:
    class TWorker;
    struct TRoute {
        QByteArray Method;
        QRegularExpression Path;
        THandler Handler;
    };
    friend class TWorker;

    TLimits FLimits;
    QList<TRoute> FRoutes;
    TPreRouting FPreRouting;
    TRefusalLog FRefusalLog;
    std::unique_ptr<TWorker> FWorker;
};
