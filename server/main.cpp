// tolva-server: the stand-in messaging server for development, demos and tests.
#include "HttpService.h"
#include "Options.h"
#include "Server.h"
#include "ServerState.h"
#include "Sessions.h"
#include "SysMsgCommand.h"
#include "platform/Memory.h"
#include "platform/UsageOnHelp.h"

#include <QCoreApplication>

#include <pthread.h>
#include <signal.h>

#include <cstdio>

using namespace tolvaserver;

int main(int argc, char **argv)
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    if (!arguments.isEmpty() && arguments.first() == QLatin1String("sysmsg"))
        return RunSysMsgCommand(arguments.mid(1));
    if (!arguments.isEmpty() && arguments.first() == QLatin1String("sms"))
        return RunSmsCommand(arguments.mid(1));
    if (PrintUsageOnHelp(argc, argv, qPrintable(ServerUsage())))
        return 0;
    // The server moves the same file blocks and frames all day: they come from its heap.
    KeepLargeBlocksOffTheHeap();
    ServerOptions options;
    QString error;
    if (!ParseServerOptions(arguments, options, &error)) {
        ServerLog(QStringLiteral("tolva-server: %1\n%2").arg(error, ServerUsage()));
        return 2;
    }

    // SIGINT and SIGTERM are taken by sigwait below; every thread started from here on
    // inherits the blocked mask, so none of them is interrupted by the signal.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    signal(SIGPIPE, SIG_IGN);
    // The HTTP service answers on a thread that runs a Qt event loop, which needs the
    // application object; the server's own loop stays asio's.
    QCoreApplication application(argc, argv);

    if (!ServerState::Open(options, &error)) {
        ServerLog(QStringLiteral("tolva-server: %1").arg(error));
        return 1;
    }
    InstallSessionHooks(options.testHooks);

    Server server(options);
    if (!server.Listen(&error)) {
        ServerLog(QStringLiteral("tolva-server: %1").arg(error));
        return 1;
    }
    HttpService http(options, &server);
    if (!http.Listen(&error)) {
        ServerLog(QStringLiteral("tolva-server: %1").arg(error));
        return 1;
    }
    server.SetHttpPort(http.Port());
    // Scripts and tests read the address from this first line.
    std::printf("main %s\nsubcmd %s\np2p %s\n", server.MainAddressText().toUtf8().constData(),
                server.SubCmdAddressText().toUtf8().constData(),
                server.P2PAddressText().toUtf8().constData());
    std::printf("http %s\n", http.AddressText().toUtf8().constData());
    std::fflush(stdout);
    server.Start();
    ServerLog(QStringLiteral("tolva-server: serving on %1%2")
                  .arg(server.MainAddressText(),
                       options.testHooks ? QStringLiteral(" with test hooks") : QString()));

    int received = 0;
    while (sigwait(&stopSignals, &received) != 0) {
    }
    ServerLog(QStringLiteral("tolva-server: stopping (%1)")
                  .arg(received == SIGINT ? QStringLiteral("SIGINT") : QStringLiteral("SIGTERM")));
    http.Stop();
    server.Stop();
    ServerState::Close();
    ServerLog(QStringLiteral("tolva-server: stopped"));
    return 0;
}
