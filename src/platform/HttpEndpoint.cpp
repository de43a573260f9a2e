/*
 * Serves HTTP/1.x requests on an IPv4 address from a thread of its own, one request per
 * connection. Listen on the endpoint builds a TWorker, whose thread runs an event loop that
 * accepts sockets, gathers bytes and parses the head. Once the announced body is whole, the
 * request passes through the pre-routing hook and then the routes, and the answer closes the
 * connection. Handlers and hooks run on that same thread and are read there without a lock, so
 * they have to be set before listening starts.
 */
#include "platform/HttpEndpoint.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <exception>

namespace {

// Plus signs become spaces before the percent escapes are resolved, so an escaped plus survives:
// "a+b%2Bc" gives "a b+c". The other order would turn both into spaces. This is form encoding;
// request paths are decoded without it, as a plus in a path stands for itself.
QString Decoded(QByteArray APart)
{
    APart.replace('+', ' ');
    return QUrl::fromPercentEncoding(APart);
}

// "a=1&b=two+words" as its pairs, in order; a pair without "=" has an empty value.
void AppendPairs(const QByteArray &AText, QList<QPair<QString, QString>> &APairs)
{
    // Splitting comes before decoding, so an escaped "&" or "=" inside a value does not cut it.
    for (const QByteArray &pair : AText.split('&')) {
        if (pair.isEmpty())
            continue;
        // Only the first "=" separates: "a=b=c" is the name "a" with the value "b=c". A pair such
        // as "=x" has no name and is dropped below.
        const qsizetype equals = pair.indexOf('=');
        const QByteArray name = equals < 0 ? pair : pair.left(equals);
        if (name.isEmpty())
            continue;
        APairs.append({Decoded(name), equals < 0 ? QString() : Decoded(pair.mid(equals + 1))});
    }
}

// A status that is not listed still gets a phrase, so 503 goes out as "503 Status".
QByteArray ReasonOf(int AStatus)
{
    switch (AStatus) {
    case 100:
        return "Continue";
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 409:
        return "Conflict";
    case 411:
        return "Length Required";
    case 413:
        return "Payload Too Large";
    case 429:
        return "Too Many Requests";
    case 431:
        return "Request Header Fields Too Large";
    case 500:
        return "Internal Server Error";
    default:
        return "Status";
    }
}

// Methods that must announce a body length. ReadHead answers 411 when one of them comes without
// Content-Length, even if no body was meant; other methods are then taken to have an empty body.
bool CarriesBody(const QByteArray &AMethod)
{
    static const QByteArray withBody[] = {"POST", "PUT", "PATCH", "DELETE", "PRI"};
    return std::find(std::begin(withBody), std::end(withBody), AMethod) != std::end(withBody);
}

} // namespace

// The first pair of that name wins. Query pairs are appended before those of a form body, so the
// query string takes precedence. A missing name and an empty value both give an empty string.
QString THttpRequest::Param(const QString &AName) const
{
    for (const auto &[name, value] : Params) {
        if (name == AName)
            return value;
    }
    return QString();
}

bool THttpRequest::HasHeader(const QByteArray &AName) const
{
    for (const auto &[name, value] : Headers) {
        if (name.compare(AName, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// Gives the first header of that name in any letter case. An absent header looks the same as an
// empty one here, so ask HasHeader where the difference matters.
QByteArray THttpRequest::Header(const QByteArray &AName) const
{
    for (const auto &[name, value] : Headers) {
        if (name.compare(AName, Qt::CaseInsensitive) == 0)
            return value;
    }
    return QByteArray();
}

void THttpResponse::SetContent(const QByteArray &ABody, const QByteArray &AContentType)
{
    Body = ABody;
    ContentType = AContentType;
}

// Replaces the value of a header already set under that name in any letter case, and keeps its
// place and spelling, so repeated calls do not send the header twice.
void THttpResponse::SetHeader(const QByteArray &AName, const QByteArray &AValue)
{
    for (auto &[name, value] : Headers) {
        if (name.compare(AName, Qt::CaseInsensitive) == 0) {
            value = AValue;
            return;
        }
    }
    Headers.append({AName, AValue});
}

// The thread, its listening socket and its connections. Everything but Start and Stop runs
// on the endpoint's own thread.
class THttpEndpoint::TWorker {
public:
    // The context object is moved to the thread so that calls queued to it, and the sockets made
    // in them, belong there. A call queued before the event loop is up waits until it runs.
    explicit TWorker(const THttpEndpoint &AOwner) : FOwner(AOwner)
    {
        FContext.moveToThread(&FThread);
        FThread.setObjectName(QStringLiteral("HTTP endpoint"));
        FThread.start();
    }

    ~TWorker()
    {
        // The listening socket and the connections are the context's children: they go on
        // the thread that uses them, before it ends.
        QMetaObject::invokeMethod(
            &FContext,
            [this] {
                qDeleteAll(FContext.children());
                FContext.moveToThread(nullptr); // freed below, once the thread has ended
            },
            Qt::BlockingQueuedConnection);
        // Waiting here keeps the members, and the endpoint behind FOwner, alive until the thread
        // has finished with them.
        FThread.quit();
        FThread.wait();
    }

    // Blocks the caller until the thread has tried to bind. That is why the lambda may capture
    // locals by reference, and why FPort can be read without a lock afterwards.
    bool Listen(const QString &AAddress, quint16 APort)
    {
        bool listening = false;
        QMetaObject::invokeMethod(
            &FContext,
            [&] {
                auto *server = new QTcpServer(&FContext);
                server->setListenBacklogSize(256);
                if (!server->listen(QHostAddress(AAddress), APort)) {
                    delete server;
                    return;
                }
                QObject::connect(server, &QTcpServer::newConnection, server, [this, server] {
                    while (QTcpSocket *socket = server->nextPendingConnection())
                        Accept(socket);
                });
                // The port actually bound, which differs from APort when 0 was asked for and the
                // system chose one.
                FPort = server->serverPort();
                listening = true;
            },
            Qt::BlockingQueuedConnection);
        return listening;
    }

    quint16 Port() const { return FPort; }

private:
    struct TConnection {
        QByteArray Buffer;
        THttpRequest Request;
        qsizetype HeadLength = -1; // bytes up to the blank line, once it has come
        qsizetype BodyLength = 0;
        bool Answered = false;
    };

    // Sets up one connection. Its state is shared with the readyRead handler, so it lives as long
    // as the socket does. Reparenting from the server to the context makes the socket one of the
    // context's own children.
    void Accept(QTcpSocket *ASocket)
    {
        ASocket->setParent(&FContext);
        auto connection = std::make_shared<TConnection>();
        const QHostAddress peer = ASocket->peerAddress();
        bool ipv4 = false;
        // An IPv4 peer reported in IPv4-mapped IPv6 form is written as plain dotted IPv4, so
        // handlers see one spelling per caller.
        const quint32 address = peer.toIPv4Address(&ipv4);
        connection->Request.RemoteAddress =
            ipv4 ? QHostAddress(address).toString() : peer.toString();
        connection->Request.RemotePort = ASocket->peerPort();
        // The whole exchange has its deadline; a caller still sending then is cut off.
        QTimer::singleShot(FOwner.FLimits.Deadline, ASocket, [ASocket] {
            ASocket->abort();
            ASocket->deleteLater();
        });
        QObject::connect(ASocket, &QTcpSocket::disconnected, ASocket, &QObject::deleteLater);
        QObject::connect(ASocket, &QTcpSocket::readyRead, ASocket,
                         [this, ASocket, connection] { Read(ASocket, *connection); });
    }

    // Runs each time bytes arrive, in pieces of any size, and goes on only when the request is
    // whole. With a head of 104 bytes and a Content-Length of 5 it returns until the buffer holds
    // 109.
    void Read(QTcpSocket *ASocket, TConnection &AConnection)
    {
        if (AConnection.Answered) {
            ASocket->readAll(); // what comes after the answer is not taken in
            return;
        }
        AConnection.Buffer += ASocket->readAll();
        if (AConnection.HeadLength < 0 && !ReadHead(ASocket, AConnection))
            return;
        if (AConnection.Buffer.size() < AConnection.HeadLength + AConnection.BodyLength)
            return;
        THttpRequest &request = AConnection.Request;
        // Bytes past the announced length are left out of the body; they are never read as a
        // second request.
        request.Body = AConnection.Buffer.mid(AConnection.HeadLength, AConnection.BodyLength);
        if (request.Header("Content-Type")
                .toLower()
                .startsWith("application/x-www-form-urlencoded"))
            AppendPairs(request.Body, request.Params);
        THttpResponse response;
        // The handler runs to its end here, so a slow one holds up the other connections and their
        // deadline timers.
        Dispatch(request, response);
        Answer(ASocket, AConnection, response);
    }

    // Reads the request line and headers once they are whole; false while they are not, or
    // when the request has been answered for them.
    bool ReadHead(QTcpSocket *ASocket, TConnection &AConnection)
    {
        const qsizetype end = AConnection.Buffer.indexOf("\r\n\r\n");
        if (end < 0) {
            if (AConnection.Buffer.size() > FOwner.FLimits.MaxHeaderBytes)
                Refuse(ASocket, AConnection, 431, false);
            return false;
        }
        if (end > FOwner.FLimits.MaxHeaderBytes) {
            Refuse(ASocket, AConnection, 431, false);
            return false;
        }
        // Counts the four bytes of the blank line, so this is also where the body starts: a match
        // at 100 gives 104. From here on HeadLength is no longer negative and Read does not parse
        // the head again.
        AConnection.HeadLength = end + 4;
        // Lines are cut at the line feed alone; the carriage return left at their end goes with
        // the trimming below.
        const QList<QByteArray> lines = AConnection.Buffer.left(end).split('\n');
        const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
        THttpRequest &request = AConnection.Request;
        // A doubled space yields an empty fourth part and so fails the count. A target that does
        // not begin with a slash, such as a full URL, is refused too.
        if (requestLine.size() != 3 || !requestLine[2].startsWith("HTTP/1.")
            || requestLine[0].isEmpty() || !requestLine[1].startsWith('/')) {
            Refuse(ASocket, AConnection, 400, false);
            return false;
        }
        request.Method = requestLine[0];
        const QByteArray &target = requestLine[1];
        // The query is cut off before the path is decoded, so an escaped question mark stays part
        // of the path.
        const qsizetype question = target.indexOf('?');
        request.Path = QUrl::fromPercentEncoding(question < 0 ? target : target.left(question));
        if (question >= 0)
            AppendPairs(target.mid(question + 1), request.Params);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray &line = lines[i];
            const qsizetype colon = line.indexOf(':');
            // Covers both a line without a colon and one with nothing before it.
            if (colon <= 0) {
                Refuse(ASocket, AConnection, 400, false);
                return false;
            }
            request.Headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
        }

        // The body, by what the headers announce.
        const bool announced = request.HasHeader("Content-Length");
        // Chunked bodies are not decoded, so any Transfer-Encoding is refused, even beside a
        // Content-Length.
        if (request.HasHeader("Transfer-Encoding")
            || (!announced && CarriesBody(request.Method))) {
            Refuse(ASocket, AConnection, 411, true);
            return false;
        }
        if (announced) {
            const QByteArray text = request.Header("Content-Length");
            bool number = false;
            const qlonglong length = text.toLongLong(&number);
            // toLongLong accepts a sign, so "+5" and "-0" would otherwise pass as lengths.
            if (!number || length < 0 || text.startsWith('-') || text.startsWith('+')) {
                Refuse(ASocket, AConnection, 400, true);
                return false;
            }
            if (length > FOwner.FLimits.MaxBodyBytes) {
                Refuse(ASocket, AConnection, 413, true);
                return false;
            }
            AConnection.BodyLength = qsizetype(length);
        }
        // A caller that asks first hears that the body is welcome.
        if (AConnection.BodyLength > 0
            && request.Header("Expect").compare("100-continue", Qt::CaseInsensitive) == 0
            && AConnection.Buffer.size() == AConnection.HeadLength)
            ASocket->write("HTTP/1.1 100 Continue\r\n\r\n");
        return true;
    }

    // Answers a request that will not reach the routes. ABody is true once the whole head has been
    // parsed and the body is the reason; only then is the refusal logged, since the request then
    // has its method, path and headers filled in.
    void Refuse(QTcpSocket *ASocket, TConnection &AConnection, int AStatus, bool ABody)
    {
        if (ABody && FOwner.FRefusalLog)
            FOwner.FRefusalLog(AConnection.Request, AStatus);
        THttpResponse response;
        response.Status = AStatus;
        response.SetContent(ABody ? QByteArrayLiteral("request body refused\n") : QByteArray(),
                            "text/plain; charset=utf-8");
        Answer(ASocket, AConnection, response);
    }

    // A pre-routing hook that returns true has given the answer itself. Otherwise the first route
    // in order of registration that fits both method and path is used, so a known path with
    // another method gets 404.
    void Dispatch(const THttpRequest &ARequest, THttpResponse &AResponse) const
    {
        try {
            if (FOwner.FPreRouting && FOwner.FPreRouting(ARequest, AResponse))
                return;
            for (const TRoute &route : FOwner.FRoutes) {
                if (route.Method == ARequest.Method
                    && route.Path.match(ARequest.Path).hasMatch()) {
                    route.Handler(ARequest, AResponse);
                    return;
                }
            }
            AResponse.Status = 404;
        } catch (const std::exception &) {
            // Starts afresh so that nothing a handler had set before it threw goes out with the
            // 500.
            AResponse = THttpResponse();
            AResponse.Status = 500;
        }
    }

    void Answer(QTcpSocket *ASocket, TConnection &AConnection, const THttpResponse &AResponse)
    {
        // Set before anything is written, so that Read discards whatever still arrives while the
        // socket closes.
        AConnection.Answered = true;
        AConnection.Buffer.clear();
        QByteArray head = "HTTP/1.1 " + QByteArray::number(AResponse.Status) + ' '
                          + ReasonOf(AResponse.Status) + "\r\n";
        if (!AResponse.ContentType.isEmpty())
            head += "Content-Type: " + AResponse.ContentType + "\r\n";
        for (const auto &[name, value] : AResponse.Headers) {
            // The endpoint writes its own Connection header below, so one set by a handler is left
            // out.
            if (name.compare("Connection", Qt::CaseInsensitive) != 0)
                head += name + ": " + value + "\r\n";
        }
        head += "Content-Length: " + QByteArray::number(AResponse.Body.size()) + "\r\n";
        // One request per connection: closing is never held up by an idle caller.
        head += "Connection: close\r\n\r\n";
        ASocket->write(head + AResponse.Body);
        // Closes only after the queued bytes have been written; the disconnected signal then
        // deletes the socket.
        ASocket->disconnectFromHost();
    }

    const THttpEndpoint &FOwner;
    QThread FThread;
    QObject FContext;
    quint16 FPort = 0;
};

THttpEndpoint::THttpEndpoint(TLimits ALimits) : FLimits(ALimits) {}

// The worker holds a reference to this object, so it has to end before the limits, routes and
// hooks are destroyed.
THttpEndpoint::~THttpEndpoint()
{
    Stop();
}

// The pattern has to match the whole decoded path: "/a" does not fit "/ab". Overlapping patterns
// are tried in the order they were added.
void THttpEndpoint::Route(const QByteArray &AMethod, const QString &APathPattern,
                          THandler AHandler)
{
    FRoutes.append({AMethod, QRegularExpression(QRegularExpression::anchoredPattern(APathPattern)),
                    std::move(AHandler)});
}

void THttpEndpoint::SetPreRouting(TPreRouting AHandler)
{
    FPreRouting = std::move(AHandler);
}

void THttpEndpoint::SetRefusalLog(TRefusalLog ALog)
{
    FRefusalLog = std::move(ALog);
}

// Ends any earlier listening first, so a failed call leaves the endpoint stopped, not on its old
// port. AAddress must be a literal IPv4 address; host names and IPv6 are refused.
bool THttpEndpoint::Listen(const QString &AAddress, quint16 APort)
{
    Stop();
    // The endpoint's thread runs a Qt event loop, which needs the application object.
    if (!QCoreApplication::instance()
        || QHostAddress(AAddress).protocol() != QAbstractSocket::IPv4Protocol)
        return false;
    auto worker = std::make_unique<TWorker>(*this);
    if (!worker->Listen(AAddress, APort))
        return false;
    // Kept only once it listens; on failure the local pointer ends the new thread again.
    FWorker = std::move(worker);
    return true;
}

quint16 THttpEndpoint::Port() const
{
    return FWorker ? FWorker->Port() : 0;
}

// Waits for the endpoint's thread, and so for a handler in progress. It must not be called from a
// handler, which would wait for itself. Calling it when nothing listens does nothing.
void THttpEndpoint::Stop()
{
    FWorker.reset();
}
