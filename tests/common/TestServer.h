// A real tolva-server for a test, on a free loopback port, and a bare frame connection to
// it for sending what a well-behaved client never would.
#pragma once

#include "core/BitDocument.h"
#include "core/TCPClient.h"
#include "platform/TcpSocket.h"

#include <QByteArray>
#include <QMap>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class TestServer {
public:
    // Starts tolva-server with --listen 127.0.0.1 --port 0 and the extra arguments, and
    // reads its first line. Check Started() (the test fails with the server's log if not).
    explicit TestServer(const QStringList &extraArguments = {});
    // The same with the server's standard error going to a file, read by Log: for tests
    // that make the server log more than a pipe holds while they do not pump events.
    TestServer(const QStringList &extraArguments, const QString &logFile);
    ~TestServer();

    bool Started() const { return FPort != 0; }
    qint64 Pid() const { return FProcess.processId(); }
    QString Address() const { return QStringLiteral("127.0.0.1"); }
    std::uint16_t Port() const { return FPort; }
    QString FirstLine() const { return FFirstLine; }
    // The port of another service ("subcmd", "p2p", "http"), 0 when it is not listening.
    std::uint16_t ServicePort(const QString &service) const
    {
        return FServicePorts.value(service, 0);
    }

    // Everything the server wrote to standard error so far.
    QString Log();
    // Waits until the log holds the text.
    bool WaitForLog(const QString &text,
                    std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Waits until the condition holds for the whole log so far.
    bool WaitForLog(const std::function<bool(const QString &log)> &condition,
                    std::chrono::milliseconds timeout = std::chrono::seconds(10));
    void Kill(); // SIGKILL
    // Kills the server and starts it again with the same arguments on the same ports; pass
    // "--data FILE" among the arguments for it to keep its state. True when it listens again
    // on the same main port.
    bool Restart();
    // Freezes the process (SIGSTOP): connections stay open but nothing is answered; Resume
    // (SIGCONT) lets it go on. The end of the test resumes a frozen server first.
    void Pause();
    void Resume();
    // Sends the signal (SIGTERM by default) and waits for the end; the exit code, or
    // nullopt when it did not end normally in time.
    std::optional<int> Terminate(int signal = SIGTERM,
                                 std::chrono::milliseconds timeout = std::chrono::seconds(10));

private:
    // Starts the process on the ports given (0: any) and reads its first line; false when it
    // did not come up. AQuiet: a server that could not take its ports is not yet a failure.
    bool Start(std::uint16_t port, std::uint16_t subcmdPort, std::uint16_t p2pPort,
               std::uint16_t httpPort, bool AQuiet = false);
    // Starts on a block of ports of its own, held until the server is destroyed.
    bool StartOnOwnPorts();

    QStringList FExtraArguments;
    bool FPaused = false;
    QProcess FProcess;
    std::uint16_t FPort = 0;
    QString FFirstLine;
    QMap<QString, std::uint16_t> FServicePorts;
    QString FLog;
    QString FLogFile;
    int FPortLock = -1;
    // Whether a run has come up: a restart adds to its log file.
    bool FHasRun = false;
};

// Waits (serving UI-thread hand-overs) until the condition holds or the time-out passes.
bool WaitUntil(const std::function<bool()> &condition,
               std::chrono::milliseconds timeout = std::chrono::seconds(20));

// A blocking socket that speaks frames, with deadlines on every read.
class RawFrameConnection {
public:
    bool Connect(std::uint16_t port);
    bool SendBytes(const QByteArray &bytes);
    bool SendFrame(std::uint8_t flag, const QByteArray &payload, std::uint32_t reserved1 = 0,
                   std::uint32_t sid = 1, std::optional<std::uint32_t> announcedSize = {});

    struct Frame {
        TTCPDATAHEADER header;
        QByteArray payload;
    };
    // The next frame; nullopt when the stream ended, failed or nothing came in time.
    std::optional<Frame> ReadFrame(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // The next data frame, skipping heartbeats.
    std::optional<Frame>
    ReadDataFrame(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // True when the peer ends the stream (or resets it) within the time-out.
    bool WaitForEnd(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    void Close() { FSocket.Close(); }

private:
    bool ReadExact(char *data, std::size_t size, std::chrono::steady_clock::time_point deadline);

    TcpSocket FSocket;
    bool FEnded = false;
};

// Serialised frame: header and payload, as a client would send it.
QByteArray EncodeFrame(std::uint8_t flag, const QByteArray &payload, std::uint32_t reserved1,
                       std::uint32_t sid, std::optional<std::uint32_t> announcedSize = {});

// A document in its binary form, its nodes added by fill under the root.
QByteArray MakeDocument(const QString &name, const std::function<void(TBitNode *root)> &fill = {});

// Records what a client hands out, from whichever thread it comes.
class ClientProbe {
public:
    struct Frame {
        std::uint32_t sid = 0;
        QByteArray data;
        bool hadBuffer = false;
        std::uint32_t reserved1 = 0;
    };

    // Installs the client's OnRecvData and OnDisconnect (while it is disconnected).
    void Attach(TTCPClient &client);
    int Disconnects() const { return FDisconnects.load(); }
    int Count() const;
    Frame At(int index) const;
    // The first document of that name among the frames from number `from` on, waiting for
    // it; nullptr when none comes.
    std::unique_ptr<TBitDocument> WaitForDocument(const QString &name, int from = 0);
    // True when a document of that name is among the frames.
    bool HasDocument(const QString &name) const;

private:
    mutable std::mutex FLock;
    std::vector<Frame> FFrames;
    std::atomic<int> FDisconnects{0};
};

void PointAt(TTCPClient &client, std::uint16_t port);
void SendBytes(TTCPClient &client, const QByteArray &bytes);
// Sends a request and returns the first reply of that name that arrives after it.
std::unique_ptr<TBitDocument> Exchange(TTCPClient &client, ClientProbe &probe,
                                       const QByteArray &request, const QString &replyName,
                                       std::uint32_t *sid = nullptr);
// "Test.Stats" of the server's test hooks: the connection as the server sees it.
std::unique_ptr<TBitDocument> RequestStats(TTCPClient &client, ClientProbe &probe,
                                           std::uint32_t *sid = nullptr);
