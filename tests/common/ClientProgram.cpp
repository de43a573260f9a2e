#include "ClientProgram.h"

#include "TestServer.h"

#include "core/Config.h"

#include <QCoreApplication>
#include <QProcessEnvironment>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <signal.h>

ClientProgram::ClientProgram(quint16 AServerPort, const QString &AUser,
                             const QByteArray &APortRange, const QStringList &AExtra,
                             const QString &APassword, const QString &AHome)
{
    const QString home = AHome.isEmpty() ? FHome.path() : AHome;
    {
        const QByteArray saved = qgetenv("TOLVA_HOME");
        qputenv("TOLVA_HOME", home.toUtf8());
        TNetworkOptions networks(nullptr);
        networks.Clear();
        TNetworkItem *item = networks.Add();
        item->SetNetworkName(QStringLiteral("test"));
        item->SetAddress(QStringLiteral("127.0.0.1"));
        item->SetPort(AServerPort);
        EXPECT_TRUE(networks.SaveData().Ok());
        qputenv("TOLVA_HOME", saved);
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TOLVA_HOME"), home);
    environment.insert(QStringLiteral("TOLVA_LOCAL_HTTP_PORTS"), QString::fromLatin1(APortRange));
    FProcess.setProcessEnvironment(environment);
    FProcess.setProgram(QStringLiteral(TOLVA_BIN_DIR) + QStringLiteral("/tolva-headless"));
    FProcess.setArguments(
        QStringList{QStringLiteral("-user"), AUser, QStringLiteral("-pwd"), APassword} + AExtra);
    FProcess.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    FProcess.start();
    FStarted = FProcess.waitForStarted(10000);
}

ClientProgram::~ClientProgram()
{
    if (FProcess.state() != QProcess::NotRunning)
        Terminate();
}

QString ClientProgram::Output()
{
    FOutput += QString::fromUtf8(FProcess.readAllStandardOutput());
    return FOutput;
}

bool ClientProgram::WaitForOutput(const QString &AText, std::chrono::milliseconds ATimeout)
{
    return WaitUntil(
        [&] {
            QCoreApplication::processEvents();
            FProcess.waitForReadyRead(5);
            return Output().contains(AText);
        },
        ATimeout);
}

bool ClientProgram::WaitForEnd(std::chrono::milliseconds ATimeout)
{
    const bool ended = WaitUntil(
        [&] {
            QCoreApplication::processEvents();
            return FProcess.state() == QProcess::NotRunning || FProcess.waitForFinished(5);
        },
        ATimeout);
    Output();
    return ended;
}

int ClientProgram::EndpointPort()
{
    static const QRegularExpression line(QStringLiteral("local endpoint 127\\.0\\.0\\.1:(\\d+)"));
    if (!WaitForOutput(QStringLiteral("local endpoint")))
        return 0;
    const QRegularExpressionMatch match = line.match(Output());
    return match.hasMatch() ? match.captured(1).toInt() : 0;
}

int ClientProgram::Terminate()
{
    if (FProcess.state() == QProcess::NotRunning)
        return FProcess.exitCode();
    ::kill(pid_t(FProcess.processId()), SIGCONT); // a stopped copy must see the signal too
    ::kill(pid_t(FProcess.processId()), SIGTERM);
    // waitForFinished says false for a process that has already ended.
    const bool ended = WaitUntil([&] {
        QCoreApplication::processEvents();
        return FProcess.state() == QProcess::NotRunning || FProcess.waitForFinished(5);
    });
    Output();
    if (!ended) {
        FProcess.kill();
        FProcess.waitForFinished(5000);
        return -1;
    }
    return FProcess.exitStatus() == QProcess::NormalExit ? FProcess.exitCode() : -1;
}
