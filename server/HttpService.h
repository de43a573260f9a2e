// The server's HTTP service: the version text that the clients' update check reads from
// "/update/version.php". The updater itself is not served: clients never download it.
#pragma once

#include "Options.h"

#include <QString>

#include <atomic>
#include <memory>
#include <thread>

class DeadlineHttpServer;

namespace tolvaserver {

class HttpService {
public:
    explicit HttpService(const ServerOptions &options);
    ~HttpService();
    HttpService(const HttpService &) = delete;
    HttpService &operator=(const HttpService &) = delete;

    // Binds the port (0: a free one); false with the reason when it cannot.
    bool Listen(QString *error);
    // "ADDRESS:PORT" as bound.
    QString AddressText() const { return FAddressText; }
    void Start();
    void Stop();

private:
    ServerOptions FOptions;
    std::unique_ptr<DeadlineHttpServer> FServer;
    std::thread FThread;
    std::atomic<bool> FEnded = false;
    QString FAddressText;
};

// The version text served: the server build's own version until a test sets another.
QString UpdateVersionText();

} // namespace tolvaserver
