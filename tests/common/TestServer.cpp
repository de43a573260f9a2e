#include "TestServer.h"

#include "platform/UIDispatcher.h"

#include <QDir>
#include <QRandomGenerator>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

using namespace std::chrono_literals;

TestServer::TestServer(const QStringList &extraArguments) : TestServer(extraArguments, {}) {}

TestServer::TestServer(const QStringList &extraArguments, const QString &logFile)
    : FExtraArguments(extraArguments), FLogFile(logFile)
{
    // Ports the test names itself are its own; otherwise the server takes a block of its own.
    static const QRegularExpression portOption(QStringLiteral("^--(sub-?cmd-|p2p-|http-)?port"));
    if (!FExtraArguments.filter(portOption).isEmpty() || !StartOnOwnPorts())
        Start(0, 0, 0, 0);
}

// The system's ephemeral ports would do for one run, but not for a restart: while the server
// is down, any program's outgoing connection may be given its port, and the restarted server
// cannot listen there again. Blocks of eleven ports below that range are taken by a lock file
// each (the grid and the files of LocalPorts.h, so that no two test programs share a block),
// and another is tried when one of its ports is in use all the same.
bool TestServer::StartOnOwnPorts()
{
    for (int attempt = 0; attempt < 20; ++attempt) {
        const int first = 20000 + int(QRandomGenerator::global()->bounded(900)) * 11;
        const QByteArray path = QDir::tempPath().toLocal8Bit() + "/tolva-test-ports-"
                                + QByteArray::number(first) + ".lock";
        const int lock = ::open(path.constData(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
        if (lock < 0)
            continue;
        if (::flock(lock, LOCK_EX | LOCK_NB) != 0) {
            ::close(lock);
            continue;
        }
        if (Start(std::uint16_t(first), std::uint16_t(first + 1), std::uint16_t(first + 2),
                  std::uint16_t(first + 3), true)) {
            FPortLock = lock;
            return true;
        }
        if (FProcess.state() != QProcess::NotRunning)
            Kill();
        ::close(lock);
    }
    return false;
}

bool TestServer::Start(std::uint16_t port, std::uint16_t subcmdPort, std::uint16_t p2pPort,
                       std::uint16_t httpPort, bool AQuiet)
{
    const QString program =
        QDir(QStringLiteral(TOLVA_BIN_DIR)).filePath(QStringLiteral("tolva-server"));
    QStringList arguments{QStringLiteral("--listen"),      QStringLiteral("127.0.0.1"),
                          QStringLiteral("--port"),        QString::number(port),
                          QStringLiteral("--subcmd-port"), QString::number(subcmdPort),
                          QStringLiteral("--p2p-port"),    QString::number(p2pPort),
                          QStringLiteral("--http-port"),   QString::number(httpPort)};
    arguments << FExtraArguments;
    FPort = 0;
    FFirstLine.clear();
    FServicePorts.clear();
    FPaused = false;
    FProcess.setProgram(program);
    FProcess.setArguments(arguments);
    FProcess.setReadChannel(QProcess::StandardOutput);
    // A restart adds to the first run's log.
    if (!FLogFile.isEmpty())
        FProcess.setStandardErrorFile(FLogFile,
                                      FHasRun ? QIODevice::Append : QIODevice::Truncate);
    // The server goes with the test program, however it ends: a crashed test leaves no server
    // (paused ones included) behind to hold ports and a machine's memory.
    FProcess.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    FProcess.start();
    // A busy machine may take long to start the server and build its demo organisation (every
    // demo password is hashed slowly): the waits end as soon as it speaks, so they leave room.
    if (!FProcess.waitForStarted(60000)) {
        ADD_FAILURE() << "tolva-server did not start: " << program.toStdString();
        return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!FProcess.canReadLine() && std::chrono::steady_clock::now() < deadline
           && FProcess.state() == QProcess::Running)
        FProcess.waitForReadyRead(100);
    FFirstLine = QString::fromUtf8(FProcess.readLine()).trimmed();
    static const QRegularExpression mainLine(QStringLiteral("^main 127\\.0\\.0\\.1:(\\d+)$"));
    const QRegularExpressionMatch match = mainLine.match(FFirstLine);
    if (!match.hasMatch()) {
        // A server that could not listen has ended saying so; one that is still running
        // without its line is a failure however the ports were chosen.
        if (AQuiet && FProcess.state() == QProcess::NotRunning
            && Log().contains(QStringLiteral("cannot listen"))) {
            FLog.clear();
            return false;
        }
        ADD_FAILURE() << "unexpected first line \"" << FFirstLine.toStdString()
                      << "\"; log: " << Log().toStdString();
        return false;
    }
    FPort = static_cast<std::uint16_t>(match.captured(1).toUInt());
    // The other services follow in the same flush, one line each: "subcmd 127.0.0.1:PORT".
    static const QRegularExpression serviceLine(QStringLiteral("^(\\w+) 127\\.0\\.0\\.1:(\\d+)$"));
    while (FProcess.canReadLine()) {
        const QRegularExpressionMatch service =
            serviceLine.match(QString::fromUtf8(FProcess.readLine()).trimmed());
        if (service.hasMatch())
            FServicePorts[service.captured(1)] = std::uint16_t(service.captured(2).toUInt());
    }
    FProcess.setReadChannel(QProcess::StandardError);
    FHasRun = true;
    return true;
}

bool TestServer::Restart()
{
    const std::uint16_t port = FPort;
    if (port == 0)
        return false;
    if (FProcess.state() != QProcess::NotRunning)
        Kill();
    // What the old process wrote stays readable through Log.
    Log();
    Start(port, ServicePort(QStringLiteral("subcmd")), ServicePort(QStringLiteral("p2p")),
          ServicePort(QStringLiteral("http")));
    return FPort == port;
}

// The state letter of every thread of the process ("T" stopped, "R" running, "Z" ended but
// not yet reaped, ...), one per thread; empty once the process is gone.
static QByteArray ThreadStates(qint64 APid)
{
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(APid));
    QByteArray states;
    for (const QString &id : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(tasks.filePath(id + QStringLiteral("/stat")));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // "pid (name) S ...": the state follows the name, which may itself hold blanks.
        const QByteArray line = stat.readAll();
        const qsizetype close = line.lastIndexOf(')');
        if (close >= 0 && close + 2 < line.size())
            states += line.at(close + 2);
    }
    return states;
}

// A SIGSTOP is taken by one thread, which then stops the others; until that thread gets the
// processor, which on a busy machine can be tens of milliseconds after kill() returned, the
// other threads still run and answer requests: the freeze waits until every thread stopped.
void TestServer::Pause()
{
    const qint64 pid = FProcess.processId();
    if (pid <= 0 || ::kill(static_cast<pid_t>(pid), SIGSTOP) != 0)
        return;
    FPaused = true;
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    for (;;) {
        const QByteArray states = ThreadStates(pid);
        if (!states.isEmpty() && states.count('T') == states.size())
            return;
        // A process that ended (it is not reaped while no event loop runs) never stops.
        if (states.isEmpty() || states.contains('Z') || states.contains('X')) {
            FProcess.waitForFinished(5000);
            ADD_FAILURE() << "tolva-server ended instead of freezing ("
                          << (FProcess.exitStatus() == QProcess::CrashExit ? "crashed, signal "
                                                                           : "exit code ")
                          << FProcess.exitCode() << ", threads: \"" << states.toStdString()
                          << "\"); log: " << Log().toStdString();
            FPaused = false;
            return;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            ADD_FAILURE() << "tolva-server did not stop within 30 s of SIGSTOP (threads: \""
                          << states.toStdString() << "\")";
            return;
        }
        // Gives the processor to the server's threads, which must run to stop.
        ::sched_yield();
    }
}

void TestServer::Resume()
{
    if (FProcess.processId() > 0)
        ::kill(static_cast<pid_t>(FProcess.processId()), SIGCONT);
    FPaused = false;
}

TestServer::~TestServer()
{
    if (FProcess.state() != QProcess::NotRunning && FProcess.processId() > 0) {
        // A stopped process would keep the end signal pending.
        if (FPaused)
            Resume();
        ::kill(static_cast<pid_t>(FProcess.processId()), SIGTERM);
        if (!FProcess.waitForFinished(10000)) {
            FProcess.kill();
            FProcess.waitForFinished(5000);
        }
    }
    if (FPortLock >= 0)
        ::close(FPortLock);
}

QString TestServer::Log()
{
    if (!FLogFile.isEmpty()) {
        QFile file(FLogFile);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    FLog += QString::fromUtf8(FProcess.readAllStandardError());
    return FLog;
}

bool TestServer::WaitForLog(const QString &text, std::chrono::milliseconds timeout)
{
    return WaitForLog([&text](const QString &log) { return log.contains(text); }, timeout);
}

bool TestServer::WaitForLog(const std::function<bool(const QString &log)> &condition,
                            std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (condition(Log()))
            return true;
        if (std::chrono::steady_clock::now() >= deadline
            || FProcess.state() == QProcess::NotRunning)
            return condition(Log());
        FProcess.waitForReadyRead(50);
    }
}

void TestServer::Kill()
{
    // A pid of 0 would signal our own process group.
    if (FProcess.processId() <= 0)
        return;
    ::kill(static_cast<pid_t>(FProcess.processId()), SIGKILL);
    FProcess.waitForFinished(10000);
    FPaused = false;
}

std::optional<int> TestServer::Terminate(int signal, std::chrono::milliseconds timeout)
{
    if (FProcess.processId() <= 0)
        return std::nullopt;
    ::kill(static_cast<pid_t>(FProcess.processId()), signal);
    if (!FProcess.waitForFinished(static_cast<int>(timeout.count())))
        return std::nullopt;
    Log();
    if (FProcess.exitStatus() != QProcess::NormalExit)
        return std::nullopt;
    return FProcess.exitCode();
}

bool WaitUntil(const std::function<bool()> &condition, std::chrono::milliseconds timeout)
{
    return UIDispatcher::waitPumping(condition, timeout);
}

QByteArray EncodeFrame(std::uint8_t flag, const QByteArray &payload, std::uint32_t reserved1,
                       std::uint32_t sid, std::optional<std::uint32_t> announcedSize)
{
    TTCPDATAHEADER header;
    header.bFlag = flag;
    header.ClientType = 1;
    header.SID = sid;
    header.dwDataSize = announcedSize.value_or(static_cast<std::uint32_t>(payload.size()));
    header.dwReserved1 = reserved1;
    QByteArray bytes(TCPDATAHEADER_SIZE, Qt::Uninitialized);
    EncodeTCPDataHeader(header, bytes.data());
    return bytes + payload;
}

bool RawFrameConnection::Connect(std::uint16_t port)
{
    FSocket = TcpSocket::Create();
    FEnded = false;
    return FSocket.IsValid() && FSocket.Connect(htonl(INADDR_LOOPBACK), port, 10s) == 0;
}

bool RawFrameConnection::SendBytes(const QByteArray &bytes)
{
    return FSocket.SendInPieces(bytes.constData(), static_cast<std::size_t>(bytes.size()),
                                static_cast<std::size_t>(bytes.size()) + 1);
}

bool RawFrameConnection::SendFrame(std::uint8_t flag, const QByteArray &payload,
                                   std::uint32_t reserved1, std::uint32_t sid,
                                   std::optional<std::uint32_t> announcedSize)
{
    return SendBytes(EncodeFrame(flag, payload, reserved1, sid, announcedSize));
}

bool RawFrameConnection::ReadExact(char *data, std::size_t size,
                                   std::chrono::steady_clock::time_point deadline)
{
    std::size_t done = 0;
    while (done < size) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd watch{FSocket.Handle(), POLLIN, 0};
        if (::poll(&watch, 1, static_cast<int>(left.count())) <= 0)
            continue;
        const std::int64_t got = FSocket.RecvSome(data + done, size - done);
        if (got <= 0) {
            FEnded = true;
            return false;
        }
        done += static_cast<std::size_t>(got);
    }
    return true;
}

std::optional<RawFrameConnection::Frame>
RawFrameConnection::ReadFrame(std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    char header[TCPDATAHEADER_SIZE];
    if (!ReadExact(header, sizeof header, deadline))
        return std::nullopt;
    Frame frame;
    frame.header = DecodeTCPDataHeader(header);
    if (frame.header.dwDataSize > TCP_MAX_DATA_SIZE)
        return std::nullopt;
    frame.payload.resize(static_cast<qsizetype>(frame.header.dwDataSize));
    if (!ReadExact(frame.payload.data(), frame.header.dwDataSize, deadline))
        return std::nullopt;
    return frame;
}

std::optional<RawFrameConnection::Frame>
RawFrameConnection::ReadDataFrame(std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        std::optional<Frame> frame = ReadFrame(std::max(left, 0ms));
        if (!frame || frame->header.bFlag != TCP_FLAG_HEARTBEAT)
            return frame;
    }
}

bool RawFrameConnection::WaitForEnd(std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    char sink[4096];
    while (!FEnded) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd watch{FSocket.Handle(), POLLIN, 0};
        if (::poll(&watch, 1, static_cast<int>(left.count())) <= 0)
            continue;
        if (FSocket.RecvSome(sink, sizeof sink) <= 0)
            FEnded = true;
    }
    return true;
}

QByteArray MakeDocument(const QString &name, const std::function<void(TBitNode *root)> &fill)
{
    TBitDocument document;
    document.SetName(name);
    if (fill)
        fill(document.Root());
    return document.SaveToBytes();
}

namespace {

bool documentNamed(const QByteArray &data, const QString &name)
{
    quint16 code;
    quint8 version;
    QString found;
    return TBitDocument::PrefetchDocumentHeader(data.constData(), data.size(), code, version,
                                                found)
           && found == name;
}

} // namespace

void ClientProbe::Attach(TTCPClient &client)
{
    client.SetOnRecvData([this](TTCPClient *, PTCPRECVDATA received) {
        Frame frame;
        frame.sid = received->SID;
        frame.hadBuffer = received->pDataBuffer != nullptr;
        frame.data =
            QByteArray(received->pDataBuffer, static_cast<qsizetype>(received->dwDataSize));
        frame.reserved1 = received->dwReserved1;
        {
            std::lock_guard guard(FLock);
            FFrames.push_back(std::move(frame));
        }
        UIDispatcher::Wake();
    });
    client.SetOnDisconnect([this](TTCPClient *) {
        ++FDisconnects;
        UIDispatcher::Wake();
    });
}

int ClientProbe::Count() const
{
    std::lock_guard guard(FLock);
    return static_cast<int>(FFrames.size());
}

ClientProbe::Frame ClientProbe::At(int index) const
{
    std::lock_guard guard(FLock);
    return FFrames.at(static_cast<std::size_t>(index));
}

std::unique_ptr<TBitDocument> ClientProbe::WaitForDocument(const QString &name, int from)
{
    std::optional<QByteArray> found;
    WaitUntil([&] {
        std::lock_guard guard(FLock);
        for (std::size_t i = static_cast<std::size_t>(from); i < FFrames.size(); ++i) {
            if (documentNamed(FFrames[i].data, name)) {
                found = FFrames[i].data;
                return true;
            }
        }
        return false;
    });
    if (!found)
        return nullptr;
    auto document = std::make_unique<TBitDocument>();
    document->LoadFromBytes(*found);
    return document;
}

bool ClientProbe::HasDocument(const QString &name) const
{
    std::lock_guard guard(FLock);
    return std::any_of(FFrames.begin(), FFrames.end(),
                       [&](const Frame &frame) { return documentNamed(frame.data, name); });
}

void PointAt(TTCPClient &client, std::uint16_t port)
{
    client.SetServerAddress(QStringLiteral("127.0.0.1"));
    client.SetServerPort(port);
}

void SendBytes(TTCPClient &client, const QByteArray &bytes)
{
    client.SendData(bytes.constData(), static_cast<std::uint32_t>(bytes.size()));
}

std::unique_ptr<TBitDocument> Exchange(TTCPClient &client, ClientProbe &probe,
                                       const QByteArray &request, const QString &replyName,
                                       std::uint32_t *sid)
{
    const int from = probe.Count();
    const std::uint32_t sent =
        client.SendData(request.constData(), static_cast<std::uint32_t>(request.size()));
    if (sid)
        *sid = sent;
    return probe.WaitForDocument(replyName, from);
}

std::unique_ptr<TBitDocument> RequestStats(TTCPClient &client, ClientProbe &probe,
                                           std::uint32_t *sid)
{
    return Exchange(client, probe, MakeDocument(QStringLiteral("Test.Stats")),
                    QStringLiteral("Test.Stats[ACK]"), sid);
}
