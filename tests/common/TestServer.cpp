#include "TestServer.h"

#include <QDeadlineTimer>

#include <signal.h>

TestServer::TestServer(const QStringList &extraArguments)
{
    QStringList arguments{QStringLiteral("--listen"), QStringLiteral("127.0.0.1"),
                          QStringLiteral("--port"), QStringLiteral("0"),
                          QStringLiteral("--test-hooks")};
    arguments += extraArguments;
    FProcess.setProcessChannelMode(QProcess::SeparateChannels);
    FProcess.start(QStringLiteral(TOLVA_BIN_DIR "/tolva-server"), arguments);
    if (!FProcess.waitForStarted(10000)) {
        FError = FProcess.errorString();
        return;
    }
    // The first line names the main port: "main 127.0.0.1:PORT".
    QDeadlineTimer deadline(15000);
    while (!FProcess.canReadLine() && !deadline.hasExpired())
        FProcess.waitForReadyRead(int(std::max<qint64>(deadline.remainingTime(), 1)));
    const QString line = QString::fromUtf8(FProcess.readLine()).trimmed();
    if (!line.startsWith(u"main ")) {
        FError = QStringLiteral("unexpected first line: ") + line +
                 QString::fromUtf8(FProcess.readAllStandardError());
        return;
    }
    FPort = line.section(u':', -1).toInt();
}

TestServer::~TestServer()
{
    if (FProcess.state() == QProcess::NotRunning)
        return;
    ::kill(pid_t(FProcess.processId()), SIGTERM);
    if (!FProcess.waitForFinished(10000)) {
        FProcess.kill();
        FProcess.waitForFinished(5000);
    }
}
