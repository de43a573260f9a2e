// The stand-in server's command line.
#pragma once

#include "core/ContentLimits.h"

#include <QString>
#include <QStringList>

#include <chrono>

namespace tolvaserver {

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
    // Several sessions of one account at once, each told of the others as another device;
    // without it a second sign-in takes over the account and the first is forced offline.
    bool multiSession = false;
    std::chrono::milliseconds heartbeatInterval{5000};
    // For tests and benchmarks: a bad network in the peer-to-peer relay. Rates are percent
    // of the datagrams it forwards; the delay is added to each of them.
    double p2pLoss = 0;
    double p2pDuplicate = 0;
    double p2pReorder = 0;
    std::chrono::milliseconds p2pDelay{0};
    unsigned p2pSeed = 1;

    // Limits against clients that misbehave, on purpose or not. Each is logged when hit.
    // Connections in all and from one address; when all are taken, the oldest connection
    // that has not signed in makes room for a new one.
    int maxConnections = 4096;
    int maxPerAddress = 64;
    // A main connection must sign in, and a sub-command connection must send a request,
    // within this time; a frame must arrive whole, and a queued write must get going,
    // within the frame time.
    std::chrono::milliseconds idleTimeout{30000};
    std::chrono::milliseconds frameTimeout{30000};
    // Before sign-in a frame, and the document it inflates to, is at most this large.
    int preSignInBytes = 64 * 1024;
    // A compressed document inflates to at most 64 KiB plus this many times its frame, and
    // holds at most 4096 nodes plus this many per byte of its frame (a plain document never
    // reaches that).
    int inflateRatio = 64;
    int nodeRatio = 2;
    // Output waiting for the clients, in all and for one connection; over the total, the
    // connections with the most waiting (the slowest readers) are closed first.
    qint64 outputBudget = 256ll * 1024 * 1024;
    qint64 connectionOutput = 32ll * 1024 * 1024;
    // Frames above the pre-sign-in size being read or handled, all connections together:
    // a frame that does not fit waits for room before its payload is read.
    qint64 frameBudget = 256ll * 1024 * 1024;
    // Web-site visits going on at once, in all and begun from one address; a visit whose
    // page goes silent ends and makes room.
    int maxVisits = 500;
    int maxVisitsPerAddress = 10;
    // User and group searches one user may make in a minute; more are refused until the
    // minute has passed.
    int searchesPerMinute = 30;
    // Groups, and rooms, one user may own; a creation past it is refused with its own code.
    int maxOwnedTeams = 100;
    // Characters of a chat message's content: what the client takes at most, unless a test
    // makes it less.
    int maxContentChars = int(MaxContentLength(TContentKind::Chat));
    // Messages of one page of a backlog handed out (a member's offline messages of a team, a
    // device's synchronisation): the next page goes once this one has left.
    int syncPageMessages = 200;
    // Threads that run requests (their handlers still run one at a time).
    int handlerThreads = 4;
    // Sign-in attempts: this many failures from one address, or for one account, are
    // free; each further one doubles the wait before the next is checked, from the first
    // delay up to the longest.
    int signInFreeFailures = 5;
    std::chrono::milliseconds signInDelay{1000};
    std::chrono::milliseconds signInMaxDelay{300000};
};

// Reads the arguments (without the program name). On a bad argument returns false and says
// why in *error.
bool ParseServerOptions(const QStringList &arguments, ServerOptions &options, QString *error);

QString ServerUsage();

} // namespace tolvaserver
