// A copy of the client without windows (build/bin/tolva-headless) with a home of its own
// whose network settings point at a test server; its output is one line per notice it sees.
#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <chrono>

class ClientProgram {
public:
    // Signs in as AUser with APassword; the local endpoint takes its port from APortRange
    // ("FIRST-LAST"); AExtra are further switches of the program. AHome: the home folder to run
    // in (one the test keeps, to start the program on it again); a fresh one when empty.
    ClientProgram(quint16 AServerPort, const QString &AUser, const QByteArray &APortRange,
                  const QStringList &AExtra = {},
                  const QString &APassword = QStringLiteral("tolva-demo"),
                  const QString &AHome = QString());
    // Ends the program the way the desktop session would (SIGTERM) when it still runs.
    ~ClientProgram();
    ClientProgram(const ClientProgram &) = delete;
    ClientProgram &operator=(const ClientProgram &) = delete;

    bool Started() const { return FStarted; }
    // Waits for the program's end (a kill it gave itself); false when it still runs.
    bool WaitForEnd(std::chrono::milliseconds ATimeout = std::chrono::seconds(20));
    qint64 Pid() const { return FProcess.processId(); }
    // Waits (serving the Qt and UI-thread queues) until the output holds the text.
    bool WaitForOutput(const QString &AText,
                       std::chrono::milliseconds ATimeout = std::chrono::seconds(20));
    QString Output();
    // The port of "local endpoint 127.0.0.1:PORT", 0 when none was printed.
    int EndpointPort();
    // SIGTERM and the wait for the end; the exit code, or -1.
    int Terminate();

private:
    QTemporaryDir FHome;
    QProcess FProcess;
    QString FOutput;
    bool FStarted = false;
};
