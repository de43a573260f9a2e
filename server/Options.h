// The stand-in server's command line.
#pragma once

#include <QString>
#include <QStringList>

#include <chrono>

struct ServerOptions {
    QString listen = QStringLiteral("127.0.0.1");
    int port = 6681;
    int subcmdPort = 6682;
    int p2pPort = 6683;
    int httpPort = 6680;
    QString dataFile;
    bool demo = false;
    int users = 0;
    int departments = 0;
    // For tests: the "Test.*" requests, and a faster heartbeat of the server's own.
    bool testHooks = false;
    std::chrono::milliseconds heartbeatInterval{5000};
    // For tests and benchmarks: a bad network in the peer-to-peer relay. Rates are percent
    // of the datagrams it forwards; the delay is added to each of them.
    double p2pLoss = 0;
    double p2pDuplicate = 0;
    double p2pReorder = 0;
    std::chrono::milliseconds p2pDelay{0};
    unsigned p2pSeed = 1;
};

// Reads the arguments (without the program name). On a bad argument returns false and says
// why in *error.
bool ParseServerOptions(const QStringList &arguments, ServerOptions &options, QString *error);

QString ServerUsage();
