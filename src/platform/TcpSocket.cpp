/*
 * Wraps the blocking IPv4 socket calls around one owned descriptor, where -1 stands for no socket.
 * A client creates a socket, sets its options and connects; a server binds, listens and accepts,
 * and each accepted connection comes back as an object of the same type. The transfer loops are
 * built on the single-call send and receive, which repeat themselves when a signal interrupts
 * them. Results are reported through errno, so closing and shutting down take care not to disturb
 * it.
 */
#include "platform/TcpSocket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace {

bool setOption(int handle, int level, int name, const void *value, socklen_t size)
{
    return ::setsockopt(handle, level, name, value, size) == 0;
}

bool setIntOption(int handle, int level, int name, int value)
{
    return setOption(handle, level, name, &value, sizeof value);
}

// Splits the time into whole seconds and the rest in microseconds: 1500 ms becomes tv_sec 1 and
// tv_usec 500000. With both at zero the kernel applies no limit.
bool setTimeout(int handle, int name, std::chrono::milliseconds timeout)
{
    timeval value{};
    value.tv_sec = static_cast<time_t>(timeout.count() / 1000);
    value.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
    return setOption(handle, SOL_SOCKET, name, &value, sizeof value);
}

// The address is already in network byte order and is stored as it is; only the port comes in host
// order and needs htons.
sockaddr_in makeAddress(std::uint32_t address, std::uint16_t port)
{
    sockaddr_in result{};
    result.sin_family = AF_INET;
    result.sin_addr.s_addr = address;
    result.sin_port = htons(port);
    return result;
}

} // namespace

// Closes the socket held so far, then takes the other's descriptor and leaves the other invalid.
// Without the self-check, assigning an object to itself would close the very socket it is to keep.
TcpSocket &TcpSocket::operator=(TcpSocket &&other) noexcept
{
    if (this != &other) {
        Close();
        FHandle = other.Release();
    }
    return *this;
}

// When the system call fails, its -1 becomes the handle, which is what IsValid tests. SOCK_CLOEXEC
// keeps the descriptor from leaking into programs started with exec.
TcpSocket TcpSocket::Create()
{
    return TcpSocket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP));
}

// Gives the descriptor up without closing it, so the caller must close it from then on. Moving
// relies on this: the emptied object's destructor then finds nothing to close.
int TcpSocket::Release()
{
    const int handle = FHandle;
    FHandle = -1;
    return handle;
}

void TcpSocket::Close()
{
    if (FHandle >= 0) {
        // The destructor comes through here too, so a socket dropped on an error path must not
        // replace the errno its caller is about to read.
        const int saved = errno;
        ::close(FHandle);
        // Marks the object empty, so a second Close does nothing and cannot hit a descriptor that
        // has been given the same number since.
        FHandle = -1;
        errno = saved;
    }
}

// Leaves FHandle as it is; the owner still has to call Close, or let the destructor do it, once
// the other threads are out.
void TcpSocket::Shutdown()
{
    if (FHandle >= 0) {
        const int saved = errno;
        ::shutdown(FHandle, SHUT_RDWR);
        errno = saved;
    }
}

bool TcpSocket::SetResetOnClose()
{
    linger value{};
    // Lingering switched on with a time of 0 is the combination that drops unsent data and resets
    // the connection. SetLinger cannot produce it, since it switches lingering off at 0, and
    // calling it later replaces this setting.
    value.l_onoff = 1;
    value.l_linger = 0;
    return setOption(FHandle, SOL_SOCKET, SO_LINGER, &value, sizeof value);
}

bool TcpSocket::SetReuseAddr(bool on)
{
    return setIntOption(FHandle, SOL_SOCKET, SO_REUSEADDR, on ? 1 : 0);
}

// Negative seconds count as 0 and switch lingering off.
bool TcpSocket::SetLinger(int seconds)
{
    linger value{};
    value.l_onoff = seconds > 0 ? 1 : 0;
    value.l_linger = std::max(seconds, 0);
    return setOption(FHandle, SOL_SOCKET, SO_LINGER, &value, sizeof value);
}

bool TcpSocket::SetRecvTimeout(std::chrono::milliseconds timeout)
{
    return setTimeout(FHandle, SO_RCVTIMEO, timeout);
}

bool TcpSocket::SetSendTimeout(std::chrono::milliseconds timeout)
{
    return setTimeout(FHandle, SO_SNDTIMEO, timeout);
}

bool TcpSocket::SetRecvBufferSize(int bytes)
{
    return setIntOption(FHandle, SOL_SOCKET, SO_RCVBUF, bytes);
}

bool TcpSocket::SetSendBufferSize(int bytes)
{
    return setIntOption(FHandle, SOL_SOCKET, SO_SNDBUF, bytes);
}

bool TcpSocket::SetNoDelay(bool on)
{
    return setIntOption(FHandle, IPPROTO_TCP, TCP_NODELAY, on ? 1 : 0);
}

bool TcpSocket::Bind(std::uint32_t address, std::uint16_t port)
{
    const sockaddr_in local = makeAddress(address, port);
    return ::bind(FHandle, reinterpret_cast<const sockaddr *>(&local), sizeof local) == 0;
}

// Switches the socket to non-blocking, starts the attempt, waits for its end with poll and puts
// the old flags back. A blocking connect could not be held to the caller's time-out.
int TcpSocket::Connect(std::uint32_t address, std::uint16_t port,
                       std::chrono::milliseconds timeout)
{
    const int flags = ::fcntl(FHandle, F_GETFL);
    if (flags < 0 || ::fcntl(FHandle, F_SETFL, flags | O_NONBLOCK) < 0)
        return errno;
    const sockaddr_in remote = makeAddress(address, port);
    int error = 0;
    if (::connect(FHandle, reinterpret_cast<const sockaddr *>(&remote), sizeof remote) != 0) {
        error = errno;
        if (error == EINPROGRESS || error == EINTR) {
            // The attempt goes on in the kernel; wait for it, but no longer than allowed.
            const auto deadline = std::chrono::steady_clock::now() + timeout;
            // The answer unless poll brings another: leaving the loop at the deadline check keeps
            // it.
            error = ETIMEDOUT;
            for (;;) {
                // Worked out anew in each round, so interruptions do not lengthen the wait. The
                // cast drops fractions: with 0.9 ms left the count is 0 and the wait ends.
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now());
                if (left.count() <= 0)
                    break;
                pollfd waitFor{FHandle, POLLOUT, 0};
                const int ready = ::poll(&waitFor, 1, static_cast<int>(left.count()));
                if (ready < 0 && errno == EINTR)
                    continue;
                if (ready < 0) {
                    error = errno;
                    break;
                }
                if (ready == 0)
                    continue; // the loop head sees the deadline
                // Being writable tells only that the attempt is over. SO_ERROR tells how it ended:
                // 0 when connected, otherwise the errno of the failure.
                int status = 0;
                socklen_t size = sizeof status;
                if (::getsockopt(FHandle, SOL_SOCKET, SO_ERROR, &status, &size) != 0)
                    status = errno;
                error = status;
                break;
            }
        }
    }
    // Runs after success and failure alike. An error here is reported only if the connection
    // itself had none, so it never hides the first cause.
    if (::fcntl(FHandle, F_SETFL, flags) < 0 && error == 0)
        error = errno;
    // The calls above may have changed errno; this makes it agree with the returned value,
    // including 0 on success.
    errno = error;
    return error;
}

bool TcpSocket::Listen(int backlog)
{
    return ::listen(FHandle, backlog) == 0;
}

// Gives an invalid socket when accept4 fails for a reason other than a signal, with errno telling
// why. The peer's address is not taken here; PeerText can ask for it later.
TcpSocket TcpSocket::Accept()
{
    for (;;) {
        const int handle = ::accept4(FHandle, nullptr, nullptr, SOCK_CLOEXEC);
        if (handle < 0 && errno == EINTR)
            continue;
        return TcpSocket(handle);
    }
}

std::int64_t TcpSocket::SendSome(const char *data, std::size_t size)
{
    for (;;) {
        const ssize_t sent = ::send(FHandle, data, size, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        return sent;
    }
}

std::int64_t TcpSocket::RecvSome(char *data, std::size_t size)
{
    for (;;) {
        const ssize_t received = ::recv(FHandle, data, size, 0);
        if (received < 0 && errno == EINTR)
            continue;
        return received;
    }
}

bool TcpSocket::SendInPieces(const char *data, std::size_t size, std::size_t maxPiece)
{
    std::size_t done = 0;
    while (done < size) {
        // The system may take less than offered, so the next call starts after what really went.
        // With size 10 and maxPiece 4 the calls offer 4, 4 and 2 bytes if each is taken whole.
        const std::int64_t sent = SendSome(data + done, std::min(maxPiece, size - done));
        if (sent <= 0)
            return false;
        done += static_cast<std::size_t>(sent);
    }
    return true;
}

// Loops until size bytes are there or a call brings none: 0 means the peer ended the stream, a
// negative value an error. maxPiece must be above 0, because a receive of zero bytes also returns
// 0 and would pass for Closed.
TcpSocket::RecvResult TcpSocket::RecvExact(char *data, std::size_t size, std::size_t maxPiece,
                                           std::size_t *received)
{
    std::size_t done = 0;
    RecvResult result = RecvResult::Complete;
    while (done < size) {
        const std::int64_t got = RecvSome(data + done, std::min(maxPiece, size - done));
        if (got <= 0) {
            result = got == 0 ? RecvResult::Closed : RecvResult::Failed;
            break;
        }
        done += static_cast<std::size_t>(got);
    }
    if (received)
        *received = done;
    return result;
}

// After a Bind to port 0 this is how to learn the port the system picked.
std::optional<std::uint16_t> TcpSocket::LocalPort() const
{
    sockaddr_in local{};
    socklen_t size = sizeof local;
    if (::getsockname(FHandle, reinterpret_cast<sockaddr *>(&local), &size) != 0)
        return std::nullopt;
    return ntohs(local.sin_port);
}

QString TcpSocket::PeerText() const
{
    sockaddr_in peer{};
    socklen_t size = sizeof peer;
    if (::getpeername(FHandle, reinterpret_cast<sockaddr *>(&peer), &size) != 0)
        return QString();
    return IPv4ToText(peer.sin_addr.s_addr) + u':' + QString::number(ntohs(peer.sin_port));
}

std::optional<std::uint32_t> ResolveIPv4(const QString &host)
{
    if (host.isEmpty())
        return std::nullopt;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    // Kept in a variable so that the bytes constData points to live through the lookup.
    const QByteArray name = host.toUtf8();
    if (::getaddrinfo(name.constData(), nullptr, &hints, &found) != 0 || !found)
        return std::nullopt;
    std::optional<std::uint32_t> result;
    for (addrinfo *item = found; item; item = item->ai_next) {
        if (item->ai_family == AF_INET) {
            // Copied out of the list before freeaddrinfo releases it.
            result = reinterpret_cast<const sockaddr_in *>(item->ai_addr)->sin_addr.s_addr;
            break;
        }
    }
    ::freeaddrinfo(found);
    return result;
}

QString IPv4ToText(std::uint32_t address)
{
    const auto *bytes = reinterpret_cast<const unsigned char *>(&address);
    return QStringLiteral("%1.%2.%3.%4").arg(bytes[0]).arg(bytes[1]).arg(bytes[2]).arg(bytes[3]);
}
