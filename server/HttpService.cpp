#include "HttpService.h"

#include "Server.h"

#include "core/Version.h"
#include "platform/DeadlineHttpServer.h"
#include "platform/TcpSocket.h"

#include <httplib.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace tolvaserver {

namespace {

// The largest body any route takes (a visitor's message of 2000 characters, encoded).
constexpr std::size_t MaxBodyBytes = 64 * 1024;

// A body is refused by what its headers announce, before a byte of it is read: one that
// announces too much (413), or one whose length is unknown until the stream ends (411).
int BodyRefusal(const httplib::Request &request)
{
    static const char *const withBody[] = {"POST", "PUT", "PATCH", "DELETE", "PRI"};
    if (std::find(std::begin(withBody), std::end(withBody), request.method) == std::end(withBody))
        return 0;
    if (request.has_header("Transfer-Encoding") || !request.has_header("Content-Length"))
        return 411;
    const std::string announced = request.get_header_value("Content-Length");
    char *end = nullptr;
    errno = 0;
    const unsigned long long length = std::strtoull(announced.c_str(), &end, 10);
    if (announced.empty() || *end != '\0' || errno != 0 || announced[0] == '-')
        return 400;
    return length > MaxBodyBytes ? 413 : 0;
}

// Answers a request whose body is refused; 0 (and nothing answered) when it is taken.
int RefuseBody(const httplib::Request &request, httplib::Response &response)
{
    const int refusal = BodyRefusal(request);
    if (refusal == 0)
        return 0;
    ServerLogLimited("http-body",
                     QStringLiteral("http: refused %1 %2 from %3 with %4 (a body of at most %5 "
                                    "bytes, its length announced)")
                         .arg(QString::fromStdString(request.method),
                              QString::fromStdString(request.path).left(200),
                              QString::fromStdString(request.remote_addr))
                         .arg(refusal)
                         .arg(MaxBodyBytes));
    response.status = refusal;
    response.set_header("Connection", "close");
    response.set_content("request body refused\n", "text/plain; charset=utf-8");
    return refusal;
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
    const std::string host = IPv4ToText(*address).toStdString();
    // Each connection has a few seconds for its request and answer, so slow callers are cut
    // off before they keep the others waiting.
    FServer = std::make_unique<DeadlineHttpServer>(8, std::chrono::seconds(5));
    FServer->set_keep_alive_max_count(1);
    FServer->set_read_timeout(std::chrono::seconds(2));
    FServer->set_write_timeout(std::chrono::seconds(2));
    FServer->set_payload_max_length(MaxBodyBytes);
    // The client that asks before sending hears the refusal before it sends the body.
    FServer->set_expect_100_continue_handler(
        [](const httplib::Request &request, httplib::Response &response) {
            const int refusal = RefuseBody(request, response);
            return refusal != 0 ? refusal : 100;
        });
    FServer->set_pre_routing_handler([](const httplib::Request &request,
                                        httplib::Response &response) {
        return RefuseBody(request, response) != 0 ? httplib::Server::HandlerResponse::Handled
                                                  : httplib::Server::HandlerResponse::Unhandled;
    });
    FServer->Get("/update/version.php", [](const httplib::Request &, httplib::Response &response) {
        response.set_content(UpdateVersionText().toStdString(), "text/plain; charset=utf-8");
    });
    if (FMainServer) {
        for (const RouteRegistration &registration : registeredRoutes())
            registration.routes(*FServer, *FMainServer);
    }
    int port = FOptions.httpPort;
    if (port == 0) {
        port = FServer->bind_to_any_port(host);
    } else if (!FServer->bind_to_port(host, port)) {
        port = -1;
    }
    if (port <= 0) {
        *error = QStringLiteral("cannot listen on %1:%2 for HTTP")
                     .arg(QString::fromStdString(host))
                     .arg(FOptions.httpPort);
        FServer.reset();
        return false;
    }
    FServer->SetBoundPort(port);
    FPort = port;
    FAddressText = QString::fromStdString(host) + u':' + QString::number(port);
    return true;
}

void HttpService::Start()
{
    if (FServer && !FThread.joinable())
        FThread = std::thread([this] {
            FServer->listen_after_bind();
            FEnded = true;
        });
}

void HttpService::Stop()
{
    if (FMainServer) {
        for (const RouteRegistration &registration : registeredRoutes()) {
            if (registration.stop)
                registration.stop();
        }
    }
    if (FThread.joinable()) {
        // stop() acts only on a running server: wait until it runs, or has given up.
        while (!FServer->is_running() && !FEnded)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        FServer->stop();
        FThread.join();
    }
    FServer.reset();
}

} // namespace tolvaserver
