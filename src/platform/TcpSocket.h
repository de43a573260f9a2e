// One owned POSIX TCP socket (IPv4) with the few blocking calls the transports and the
// stand-in server need. Failures leave errno as the system set it, for the caller to report.
#pragma once

#include <QString>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>

class TcpSocket {
public:
    TcpSocket() = default;
    explicit TcpSocket(int handle) : FHandle(handle) {}
    ~TcpSocket() { Close(); }

    TcpSocket(const TcpSocket &) = delete;
    TcpSocket &operator=(const TcpSocket &) = delete;
    TcpSocket(TcpSocket &&other) noexcept : FHandle(other.Release()) {}
    TcpSocket &operator=(TcpSocket &&other) noexcept;

    // A new TCP socket; invalid (errno set) when the system refuses one.
    static TcpSocket Create();

    int Handle() const { return FHandle; }
    bool IsValid() const { return FHandle >= 0; }
    int Release();
    void Close();

    // Ends the blocking calls other threads are making on this socket (they see the end
    // of the stream or an error) while the descriptor stays open, so no other socket can
    // take its number before those threads have left.
    void Shutdown();
    // Makes the next close send a reset instead of an orderly end.
    bool SetResetOnClose();

    bool SetReuseAddr(bool on);
    bool SetLinger(int seconds);                            // 0 turns lingering off
    bool SetRecvTimeout(std::chrono::milliseconds timeout); // 0 = none
    bool SetSendTimeout(std::chrono::milliseconds timeout);
    bool SetRecvBufferSize(int bytes);
    bool SetSendBufferSize(int bytes);
    bool SetNoDelay(bool on);

    // Addresses are IPv4 in network byte order.
    bool Bind(std::uint32_t address, std::uint16_t port);
    // Connects within the time-out and leaves the socket blocking. Returns 0 or the errno
    // of the failure (ETIMEDOUT when the time ran out).
    int Connect(std::uint32_t address, std::uint16_t port, std::chrono::milliseconds timeout);
    bool Listen(int backlog);
    TcpSocket Accept();

    // One send or receive call: bytes moved, 0 (receive: the peer ended the stream), or -1
    // with errno set. Interrupted calls are repeated; sending never raises SIGPIPE.
    std::int64_t SendSome(const char *data, std::size_t size);
    std::int64_t RecvSome(char *data, std::size_t size);

    // Sends every byte in calls of at most maxPiece bytes; false when a call sent nothing.
    bool SendInPieces(const char *data, std::size_t size, std::size_t maxPiece);

    enum class RecvResult { Complete, Closed, Failed };
    // Fills size bytes in calls of at most maxPiece bytes. On Closed or Failed, *received
    // (when given) tells how many bytes had arrived; errno tells why on Failed.
    RecvResult RecvExact(char *data, std::size_t size, std::size_t maxPiece,
                         std::size_t *received = nullptr);

    std::optional<std::uint16_t> LocalPort() const;
    QString PeerText() const; // "a.b.c.d:port", empty when unknown

private:
    int FHandle = -1;
};

// The first IPv4 address the name resolves to (network byte order), if any.
std::optional<std::uint32_t> ResolveIPv4(const QString &host);
// "a.b.c.d" of an address in network byte order.
QString IPv4ToText(std::uint32_t address);
