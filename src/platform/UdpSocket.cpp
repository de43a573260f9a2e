/*
 * Wraps the IPv4 datagram calls around one owned descriptor, where -1 stands for no socket.
 * Datagrams move singly or in batches; a batch describes its items to the kernel in parallel
 * arrays and writes lengths and senders back into the caller's items. Calls interrupted by a
 * signal are repeated, other failures come back through errno, and closing or shutting down leaves
 * errno alone. One socket can serve many peers, because each datagram carries its own address and
 * port.
 */
#include "platform/UdpSocket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace {

bool setIntOption(int handle, int level, int name, int value)
{
    return ::setsockopt(handle, level, name, &value, sizeof value) == 0;
}

// 2250 ms becomes tv_sec 2 and tv_usec 250000; zero in both means no limit.
bool setTimeout(int handle, int name, std::chrono::milliseconds timeout)
{
    timeval value{};
    value.tv_sec = static_cast<time_t>(timeout.count() / 1000);
    value.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
    return ::setsockopt(handle, SOL_SOCKET, name, &value, sizeof value) == 0;
}

} // namespace

// The old socket is closed before the other's descriptor is taken, and the other is left invalid.
// Self-assignment must skip this or it would close its own socket.
UdpSocket &UdpSocket::operator=(UdpSocket &&other) noexcept
{
    if (this != &other) {
        Close();
        FHandle = other.Release();
    }
    return *this;
}

UdpSocket UdpSocket::Create()
{
    return UdpSocket(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP));
}

// Hands the descriptor to the caller without closing it; this object then counts as invalid.
int UdpSocket::Release()
{
    const int handle = FHandle;
    FHandle = -1;
    return handle;
}

void UdpSocket::Close()
{
    if (FHandle >= 0) {
        // Closing may change errno, and this also runs from the destructor, so an earlier
        // failure's value is kept for the caller.
        const int saved = errno;
        ::close(FHandle);
        FHandle = -1;
        errno = saved;
    }
}

void UdpSocket::Shutdown()
{
    if (FHandle >= 0) {
        // An unconnected datagram socket answers ENOTCONN but still marks itself shut down
        // and wakes its readers, which is all this is for.
        const int saved = errno;
        ::shutdown(FHandle, SHUT_RDWR);
        errno = saved;
    }
}

bool UdpSocket::IgnoreUnreachable()
{
    // Linux reports such notices on an unconnected socket only with IP_RECVERR on.
    return setIntOption(FHandle, IPPROTO_IP, IP_RECVERR, 0);
}

bool UdpSocket::SetReuseAddr(bool on)
{
    return setIntOption(FHandle, SOL_SOCKET, SO_REUSEADDR, on ? 1 : 0);
}

bool UdpSocket::SetRecvBufferSize(int bytes)
{
    return setIntOption(FHandle, SOL_SOCKET, SO_RCVBUF, bytes);
}

bool UdpSocket::SetSendBufferSize(int bytes)
{
    return setIntOption(FHandle, SOL_SOCKET, SO_SNDBUF, bytes);
}

bool UdpSocket::SetRecvTimeout(std::chrono::milliseconds timeout)
{
    return setTimeout(FHandle, SO_RCVTIMEO, timeout);
}

bool UdpSocket::SetSendTimeout(std::chrono::milliseconds timeout)
{
    return setTimeout(FHandle, SO_SNDTIMEO, timeout);
}

// The address goes in unchanged, already in network order, while the port is converted from host
// order. Port 0 lets the system choose one, which LocalPort then tells.
bool UdpSocket::Bind(std::uint32_t address, std::uint16_t port)
{
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = address;
    local.sin_port = htons(port);
    return ::bind(FHandle, reinterpret_cast<const sockaddr *>(&local), sizeof local) == 0;
}

std::optional<std::uint16_t> UdpSocket::LocalPort() const
{
    sockaddr_in local{};
    socklen_t size = sizeof local;
    if (::getsockname(FHandle, reinterpret_cast<sockaddr *>(&local), &size) != 0)
        return std::nullopt;
    return ntohs(local.sin_port);
}

std::int64_t UdpSocket::SendTo(const char *data, std::size_t size, std::uint32_t address,
                               std::uint16_t port)
{
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_addr.s_addr = address;
    remote.sin_port = htons(port);
    for (;;) {
        const ssize_t sent = ::sendto(FHandle, data, size, MSG_NOSIGNAL,
                                      reinterpret_cast<const sockaddr *>(&remote), sizeof remote);
        if (sent < 0 && errno == EINTR)
            continue;
        return sent;
    }
}

std::int64_t UdpSocket::RecvFrom(char *data, std::size_t size, std::uint32_t &address,
                                 std::uint16_t &port)
{
    for (;;) {
        // Cleared for each try, so when the call fails, or returns without naming a sender, the
        // caller gets address 0 and port 0 and not leftovers.
        sockaddr_in remote{};
        socklen_t remoteSize = sizeof remote;
        // MSG_TRUNC makes the call tell the datagram's real length, so an oversized one is
        // recognised instead of being taken as its first size bytes.
        const ssize_t received = ::recvfrom(FHandle, data, size, MSG_TRUNC,
                                            reinterpret_cast<sockaddr *>(&remote), &remoteSize);
        if (received < 0 && errno == EINTR)
            continue;
        address = remote.sin_addr.s_addr;
        port = ntohs(remote.sin_port);
        return received;
    }
}

// Works through the items in groups of up to 64, which bounds the arrays on the stack: 150
// datagrams go as 64, 64 and 22 if each call takes its whole group.
int UdpSocket::SendBatch(UdpDatagram *items, int count)
{
    constexpr int Chunk = 64;
    int done = 0;
    while (done < count) {
        const int now = std::min(Chunk, count - done);
        mmsghdr headers[Chunk] = {};
        iovec vectors[Chunk];
        sockaddr_in targets[Chunk] = {};
        for (int i = 0; i < now; ++i) {
            UdpDatagram &item = items[done + i];
            // The kernel reads through these pointers, so each item's data must stay valid until
            // the call returns.
            vectors[i] = {item.data, item.size};
            targets[i].sin_family = AF_INET;
            targets[i].sin_addr.s_addr = item.address;
            targets[i].sin_port = htons(item.port);
            headers[i].msg_hdr.msg_iov = &vectors[i];
            headers[i].msg_hdr.msg_iovlen = 1;
            headers[i].msg_hdr.msg_name = &targets[i];
            headers[i].msg_hdr.msg_namelen = sizeof targets[i];
        }
        const int sent = ::sendmmsg(FHandle, headers, unsigned(now), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        // The return value counts only what went, so the caller can go on from items[done] after
        // dealing with the error.
        if (sent <= 0)
            return done;
        // A call may take fewer than offered. The next group then starts at the first datagram not
        // sent: after 40 of 64 it begins at item 40.
        done += sent;
    }
    return done;
}

// Takes at most 64 datagrams however large count is, so a caller with more buffers must call
// again. Each item's data must point to at least capacity writable bytes.
int UdpSocket::RecvBatch(UdpDatagram *items, int count, std::size_t capacity)
{
    constexpr int Chunk = 64;
    count = std::min(count, Chunk);
    mmsghdr headers[Chunk] = {};
    iovec vectors[Chunk];
    sockaddr_in sources[Chunk] = {};
    for (int i = 0; i < count; ++i) {
        // The room offered is capacity and not the item's size, which still holds an earlier
        // datagram's length when items are used again.
        vectors[i] = {items[i].data, capacity};
        headers[i].msg_hdr.msg_iov = &vectors[i];
        headers[i].msg_hdr.msg_iovlen = 1;
        headers[i].msg_hdr.msg_name = &sources[i];
        headers[i].msg_hdr.msg_namelen = sizeof sources[i];
    }
    for (;;) {
        // MSG_TRUNC: each length is the datagram's real one, so an oversized datagram is
        // recognised instead of being taken as its first capacity bytes.
        const int received =
            ::recvmmsg(FHandle, headers, unsigned(count), MSG_WAITFORONE | MSG_TRUNC, nullptr);
        if (received < 0 && errno == EINTR)
            continue;
        // Only the first received items are filled in; the others keep their old values, and on
        // failure the loop does not run at all.
        for (int i = 0; i < received; ++i) {
            items[i].size = headers[i].msg_len;
            items[i].address = sources[i].sin_addr.s_addr;
            items[i].port = ntohs(sources[i].sin_port);
        }
        return received;
    }
}

// Reads nothing, so the datagram stays queued for the next receive. A time-out of 0 only looks,
// and a negative one waits without limit.
bool UdpSocket::WaitReadable(std::chrono::milliseconds timeout)
{
    pollfd watch{FHandle, POLLIN, 0};
    for (;;) {
        const int ready = ::poll(&watch, 1, static_cast<int>(timeout.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        // poll also reports error conditions nobody asked for, so a positive result alone does not
        // mean there is something to read.
        return ready > 0 && (watch.revents & POLLIN);
    }
}
