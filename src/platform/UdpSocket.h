// One owned POSIX UDP socket (IPv4) with the few calls the peer-to-peer client and the
// stand-in server's relay need. Failures leave errno as the system set it.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>

// One datagram of a batch: what to send and where, or what came and from where.
struct UdpDatagram {
    char *data = nullptr;
    std::size_t size = 0; // sending: bytes to send; received: the datagram's whole length
    std::uint32_t address = 0;
    std::uint16_t port = 0;
};

class UdpSocket {
public:
    UdpSocket() = default;
    explicit UdpSocket(int handle) : FHandle(handle) {}
    ~UdpSocket() { Close(); }

    UdpSocket(const UdpSocket &) = delete;
    UdpSocket &operator=(const UdpSocket &) = delete;
    UdpSocket(UdpSocket &&other) noexcept : FHandle(other.Release()) {}
    UdpSocket &operator=(UdpSocket &&other) noexcept;

    // A new UDP socket; invalid (errno set) when the system refuses one.
    static UdpSocket Create();

    int Handle() const { return FHandle; }
    bool IsValid() const { return FHandle >= 0; }
    int Release();
    void Close();
    // Wakes a receive blocked on this socket in another thread (it returns 0) while the
    // descriptor stays open, so its number cannot be reused under that thread.
    void Shutdown();

    // Unreachable notices for earlier sends must never end a receive with an error: the
    // socket talks to many peers and one that went away says nothing about the others.
    bool IgnoreUnreachable();
    bool SetReuseAddr(bool on);
    bool SetRecvBufferSize(int bytes);
    bool SetSendBufferSize(int bytes);
    bool SetRecvTimeout(std::chrono::milliseconds timeout); // 0 = none
    bool SetSendTimeout(std::chrono::milliseconds timeout);

    // Addresses are IPv4 in network byte order, ports in host order.
    bool Bind(std::uint32_t address, std::uint16_t port);
    std::optional<std::uint16_t> LocalPort() const;

    // One datagram: bytes sent, or -1 with errno set.
    std::int64_t SendTo(const char *data, std::size_t size, std::uint32_t address,
                        std::uint16_t port);
    // Receives one datagram into data (at most size bytes are stored) and returns its whole
    // length, which is above size when it did not fit; 0 after Shutdown (or for an empty
    // datagram); -1 with errno set on failure.
    std::int64_t RecvFrom(char *data, std::size_t size, std::uint32_t &address,
                          std::uint16_t &port);
    // Sends the datagrams in order with as few system calls as it can; returns how many
    // went (fewer when a send failed, errno set).
    int SendBatch(UdpDatagram *items, int count);
    // Waits for one datagram and takes whatever else is already waiting, at most count,
    // each into its item's buffer of capacity bytes; an item's size above capacity marks a
    // datagram that did not fit. Returns how many came, or -1 with errno set. After Shutdown
    // it returns at once (with empty datagrams).
    int RecvBatch(UdpDatagram *items, int count, std::size_t capacity);
    // Waits until a datagram can be read: true when one can, false on time-out or error.
    bool WaitReadable(std::chrono::milliseconds timeout);

private:
    int FHandle = -1;
};
