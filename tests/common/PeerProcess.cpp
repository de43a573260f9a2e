/*
 * Drives a child test program through pipes: commands go to its standard input, while all that is
 * read from its standard output gathers in one string, which each search scans from the start.
 */
#include "common/PeerProcess.h"

#include "common/MediaWindow.h"
#include "common/Until.h"

#include <csignal>

PeerProcess::PeerProcess(const QString &AProgram, const QStringList &AArguments)
{
    FProcess.setProgram(QStringLiteral(TOLVA_BIN_DIR) + u'/' + AProgram);
    FProcess.setArguments(AArguments);
    FProcess.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    FProcess.start();
}

PeerProcess::~PeerProcess()
{
    if (FProcess.state() == QProcess::NotRunning)
        return;
    FProcess.write("quit\n");
    if (!FProcess.waitForFinished(10000))
        FProcess.kill();
    // Waits for a killed process to be gone; returns at once when it has already quit.
    FProcess.waitForFinished(5000);
}

bool PeerProcess::WaitFor(const QString &AText, std::chrono::milliseconds ATimeout)
{
    return Until([&] { return Output().contains(AText); }, ATimeout);
}

QString PeerProcess::Output()
{
    FOutput += QString::fromUtf8(FProcess.readAllStandardOutput());
    return FOutput;
}

QStringList PeerProcess::Line(const QString &AWord)
{
    for (const QString &line : Output().split(u'\n')) {
        // With the space added, "sent" does not match "sentinel"; the line "sent 12 7" gives "12"
        // and "7".
        if (line.startsWith(AWord + u' '))
            return line.split(u' ').mid(1);
    }
    return {};
}

void PeerProcess::Kill()
{
    FProcess.kill();
    FProcess.waitForFinished(5000);
}

void PeerProcess::Signal(int ASignal)
{
    // Once the process has ended its id is 0, and kill(0, ...) would signal the test's own process
    // group.
    if (FProcess.state() != QProcess::NotRunning)
        ::kill(pid_t(FProcess.processId()), ASignal);
}
