// The other client of a two-client test: a test program of the build's bin folder started in
// a process of its own (the event bus is one per process), read line by line and told what
// to do line by line.
#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

#include <chrono>

class PeerProcess {
public:
    PeerProcess(const QString &AProgram, const QStringList &AArguments);
    // Asks it to quit, and kills it when it does not.
    ~PeerProcess();
    PeerProcess(const PeerProcess &) = delete;
    PeerProcess &operator=(const PeerProcess &) = delete;

    // Waits, serving the event loop, until its output holds the text.
    bool WaitFor(const QString &AText,
                 std::chrono::milliseconds ATimeout = std::chrono::seconds(30));
    QString Output();
    // The words after the first line that starts with AWord.
    QStringList Line(const QString &AWord);
    void Send(const QByteArray &ALine) { FProcess.write(ALine + '\n'); }
    void Kill();
    // Sends the process a signal: SIGSTOP freezes it where it is, SIGCONT lets it go on.
    void Signal(int ASignal);

private:
    QProcess FProcess;
    QString FOutput;
};
