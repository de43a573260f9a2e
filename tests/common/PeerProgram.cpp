/*
 * Runs a test peer around one event loop: bytes from standard input are cut into lines and handed
 * on as words, and what the peer reports leaves as flushed lines. The home must be in the
 * environment before the application object exists, so the constructor passes argc through a
 * helper that sets it first. Run subscribes to the login notice before it signs in, so "ready"
 * cannot be missed.
 */
#include "PeerProgram.h"

#include "PointAtServer.h"

#include "core/GlobalClient.h"
#include "core/LoginParams.h"
#include "core/Notices.h"

#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

// The home goes into the environment before the application reads it: the folder after
// "-home" (a home that outlives the program, for a restart), else a fresh one.
int &WithHome(int &argc, char **argv, const QTemporaryDir &AHome)
{
    QByteArray home = AHome.path().toUtf8();
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "-home") == 0)
            home = argv[i + 1];
    }
    qputenv("TOLVA_HOME", home);
    return argc;
}

} // namespace

void PeerSay(const QString &ALine)
{
    std::printf("%s\n", ALine.toUtf8().constData());
    // Output to a pipe is held in a buffer, so without the flush the test would wait for a line
    // already printed.
    std::fflush(stdout);
}

std::unique_ptr<QSocketNotifier> ReadPeerCommands(std::function<void(const QByteArray &)> AOnLine)
{
    auto input = std::make_unique<QSocketNotifier>(STDIN_FILENO, QSocketNotifier::Read);
    QSocketNotifier *notifier = input.get();
    auto pending = std::make_shared<QByteArray>();
    QObject::connect(notifier, &QSocketNotifier::activated, [notifier, pending, AOnLine] {
        char buffer[4096];
        const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (got <= 0) {
            // At its end the input stays readable, so a notifier left enabled would fire again and
            // again.
            notifier->setEnabled(false);
            QCoreApplication::quit();
            return;
        }
        pending->append(buffer, got);
        // A read can end inside a line: "qu" stays in pending until "it\n" arrives, then "quit" is
        // handed on.
        for (qsizetype end; (end = pending->indexOf('\n')) >= 0;) {
            const QByteArray line = pending->left(end);
            pending->remove(0, end + 1);
            AOnLine(line);
        }
    });
    return input;
}

PeerProgram::PeerProgram(int &argc, char **argv)
    : FApp(WithHome(argc, argv, FHome), argv), FArgs(QCoreApplication::arguments())
{
}

QString PeerProgram::Option(const char *AOption) const
{
    const qsizetype at = FArgs.indexOf(QLatin1String(AOption));
    // Index 0 is the program itself and -1 means absent; an option in last place gives an empty
    // string.
    return at > 0 ? FArgs.value(at + 1) : QString();
}

int PeerProgram::Run(TGlobalClient &AClient,
                     const std::function<void(const QList<QByteArray> &)> &AOnCommand)
{
    // Valid() must hold before this, since at() needs the argument to exist.
    PointAtServer(AClient, quint16(FArgs.at(1).toInt()));
    auto onReady = Notices::OnLoginSuccess.Subscribe([] { PeerSay(QStringLiteral("ready")); });
    const auto input = ReadPeerCommands([&](const QByteArray &ALine) {
        const QList<QByteArray> words = ALine.trimmed().split(' ');
        if (words.value(0) == "quit")
            QCoreApplication::quit();
        else
            AOnCommand(words);
    });
    AClient.LoginParams()->SetLoginName(FArgs.at(2));
    AClient.LoginParams()->SetPassword(QStringLiteral("tolva-demo"));
    AClient.LoginParams()->SetFetchUserData(true);
    AClient.Login();
    return QCoreApplication::exec();
}
