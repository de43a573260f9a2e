// The server's HTTP service: the version text that the clients' update check reads from
// "/update/version.php". The updater itself is not served: clients never download it.
#pragma once

#include "Options.h"

#include <QString>

#include <functional>
#include <memory>

class THttpEndpoint;

namespace tolvaserver {

class Server;

// Routes that other files of the server add to the HTTP service, registered while static
// objects are built; they are given the main server to reach its connections. The stop
// function, when given, ends their own work as the service stops.
using HttpRoutes = std::function<void(THttpEndpoint &http, Server &server)>;
class HttpRouteRegistration {
public:
    explicit HttpRouteRegistration(HttpRoutes routes, std::function<void()> stop = {});
};

class HttpService {
public:
    // With the main server, the registered routes are served too.
    explicit HttpService(const ServerOptions &options, Server *server = nullptr);
    ~HttpService();
    HttpService(const HttpService &) = delete;
    HttpService &operator=(const HttpService &) = delete;

    // Binds the port (0: a free one) and answers from then on; false with the reason when it
    // cannot.
    bool Listen(QString *error);
    // "ADDRESS:PORT" as bound.
    QString AddressText() const { return FAddressText; }
    int Port() const { return FPort; }
    void Stop();

private:
    ServerOptions FOptions;
    Server *FMainServer;
    std::unique_ptr<THttpEndpoint> FServer;
    QString FAddressText;
    int FPort = 0;
};

// The version text served: the server build's own version until a test sets another.
QString UpdateVersionText();

} // namespace tolvaserver
