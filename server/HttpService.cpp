#include "HttpService.h"

#include "Server.h"

#include "core/Version.h"
#include "platform/HttpEndpoint.h"
#include "platform/TcpSocket.h"

#include <chrono>
#include <mutex>
#include <vector>

namespace tolvaserver {

namespace {

// The largest body any route takes (a visitor's message of 2000 characters, encoded).
constexpr std::size_t MaxBodyBytes = 64 * 1024;

// A body is refused by what its headers announce, before a byte of it is read: one that
// announces too much (413), or one whose length is unknown until the stream ends (411).
void LogRefusedBody(const THttpRequest &request, int refusal)
{
    ServerLogLimited("http-body",
                     QStringLiteral("http: refused %1 %2 from %3 with %4 (a body of at most %5 "
                                    "bytes, its length announced)")
                         .arg(QString::fromLatin1(request.Method), request.Path.left(200),
                              request.RemoteAddress)
                         .arg(refusal)
                         .arg(MaxBodyBytes));
}

std::mutex versionLock;
QString &versionText()
{
    static QString text = QStringLiteral(TOLVA_VERSION_TEXT);
    return text;
}

// "Test.SetUpdateVersion": the String "version" becomes the text served, as it is (tests of
// malformed and newer versions).
void OnTestSetUpdateVersion(ServerRequest &request)
{
    {
        std::lock_guard guard(versionLock);
        versionText() = request.document.GetString(u"version");
    }
    TBitDocument reply;
    InitReply(reply, request.document.Name(), 0);
    request.Reply(reply);
}

const HandlerRegistration setUpdateVersion("Test.SetUpdateVersion", OnTestSetUpdateVersion,
                                           HandlerScope::TestHooks);

struct RouteRegistration {
    HttpRoutes routes;
    std::function<void()> stop;
};

std::vector<RouteRegistration> &registeredRoutes()
{
    static std::vector<RouteRegistration> routes;
    return routes;
}

} // namespace

HttpRouteRegistration::HttpRouteRegistration(HttpRoutes routes, std::function<void()> stop)
{
    registeredRoutes().push_back({std::move(routes), std::move(stop)});
}

QString UpdateVersionText()
{
    std::lock_guard guard(versionLock);
    return versionText();
}

HttpService::HttpService(const ServerOptions &options, Server *server)
    : FOptions(options), FMainServer(server)
{
}

HttpService::~HttpService()
{
    Stop();
}

bool HttpService::Listen(QString *error)
{
    const std::optional<std::uint32_t> address = ResolveIPv4(FOptions.listen);
    if (!address) {
        *error = QStringLiteral("cannot resolve the address \"%1\"").arg(FOptions.listen);
        return false;
    }
    const QString host = IPv4ToText(*address);
    // Each connection has a few seconds for its request and answer, so slow callers are cut
    // off before they keep the others waiting.
    THttpEndpoint::TLimits limits;
    limits.Deadline = std::chrono::seconds(5);
    limits.MaxBodyBytes = qsizetype(MaxBodyBytes);
    FServer = std::make_unique<THttpEndpoint>(limits);
    FServer->SetRefusalLog(LogRefusedBody);
    FServer->Route("GET", QStringLiteral("/update/version\\.php"),
                   [](const THttpRequest &, THttpResponse &response) {
                       response.SetContent(UpdateVersionText().toUtf8(),
                                           "text/plain; charset=utf-8");
                   });
    if (FMainServer) {
        for (const RouteRegistration &registration : registeredRoutes())
            registration.routes(*FServer, *FMainServer);
    }
    if (!FServer->Listen(host, quint16(FOptions.httpPort))) {
        *error =
            QStringLiteral("cannot listen on %1:%2 for HTTP").arg(host).arg(FOptions.httpPort);
        FServer.reset();
        return false;
    }
    FPort = FServer->Port();
    FAddressText = host + u':' + QString::number(FPort);
    return true;
}

void HttpService::Stop()
{
    if (FMainServer) {
        for (const RouteRegistration &registration : registeredRoutes()) {
            if (registration.stop)
                registration.stop();
        }
    }
    FServer.reset();
}

} // namespace tolvaserver
