// What the peer programs of the two-client tests share: one line on standard output per
// thing they see, commands line by line on standard input, and the start-up of a session with
// a home of its own that signs in to the test server.
#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QList>
#include <QSocketNotifier>
#include <QString>
#include <QTemporaryDir>

#include <functional>
#include <memory>

class TGlobalClient;

// Writes one line on standard output at once.
void PeerSay(const QString &ALine);

// Hands each whole line of standard input (without its end) to AOnLine for as long as the
// returned notifier lives; the end of the input quits the application.
std::unique_ptr<QSocketNotifier> ReadPeerCommands(std::function<void(const QByteArray &)> AOnLine);

// A peer program started as "PROGRAM PORT LOGINNAME [OPTIONS]", with a fresh home, or the
// folder given as "-home DIR".
class PeerProgram {
public:
    PeerProgram(int &argc, char **argv);

    // The port and the login name are given.
    bool Valid() const { return FArgs.size() >= 3; }
    bool Has(const char *AOption) const { return FArgs.contains(QLatin1String(AOption)); }
    // The word after the option; empty without it.
    QString Option(const char *AOption) const;

    // Points the session at the test server and signs it in, saying "ready" once it is;
    // "quit" on standard input quits, every other line goes to AOnCommand as its words.
    // Returns the application's exit code.
    int Run(TGlobalClient &AClient,
            const std::function<void(const QList<QByteArray> &)> &AOnCommand);

private:
    QTemporaryDir FHome;
    QCoreApplication FApp;
    QStringList FArgs;
};
