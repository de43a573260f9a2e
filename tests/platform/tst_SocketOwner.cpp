// The owner of one end of a loopback connection, looked up by its exact address pair, also
// while hundreds of other connections open and close (which makes the system's TCP table
// skip entries when it is read line by line), and the listeners of the machine.
#include "platform/SocketOwner.h"
#include "platform/TcpSocket.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

struct Listener {
    int fd = -1;
    std::uint16_t port = 0;
    Listener()
    {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof(address);
        if (::bind(fd, reinterpret_cast<sockaddr *>(&address), size) == 0
            && ::listen(fd, 1024) == 0
            && ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &size) == 0)
            port = ntohs(address.sin_port);
    }
    ~Listener() { ::close(fd); }
};

// A connected client socket and its local port.
int Connect(std::uint16_t port, std::uint16_t *localPort)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0) {
        ::close(fd);
        return -1;
    }
    socklen_t size = sizeof(address);
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &size);
    *localPort = ntohs(address.sin_port);
    return fd;
}

QString InodeOf(int fd)
{
    struct stat status {};
    ::fstat(fd, &status);
    return QString::number(status.st_ino);
}

} // namespace

TEST(SocketOwner, FindsTheClientEndAmongChurningConnections)
{
    Listener server;
    ASSERT_NE(server.port, 0);
    std::uint16_t clientPort = 0;
    const int client = Connect(server.port, &clientPort);
    ASSERT_GE(client, 0);

    // Other connections come and go meanwhile, as on a busy machine.
    Listener churn;
    std::atomic<bool> stop = false;
    std::thread churner([&] {
        while (!stop) {
            std::vector<int> batch;
            for (int i = 0; i < 200; ++i) {
                std::uint16_t ignored = 0;
                batch.push_back(Connect(churn.port, &ignored));
            }
            for (int fd : batch)
                ::close(fd);
        }
    });
    int found = 0;
    for (int round = 0; round < 200; ++round) {
        const std::optional<TSocketOwner> owner = LoopbackTcpSocketOwner(clientPort, server.port);
        found += owner && owner->Inode == InodeOf(client) && owner->Uid == ::getuid();
    }
    stop = true;
    churner.join();
    EXPECT_EQ(found, 200);

    // The server's end is another socket; a pair nobody holds has no owner.
    EXPECT_NE(LoopbackTcpSocketOwner(server.port, clientPort).value_or(TSocketOwner{}).Inode,
              InodeOf(client));
    ::close(client);
    EXPECT_FALSE(LoopbackTcpSocketOwner(server.port, server.port).has_value());
}

TEST(SocketOwner, ListsTheListenersWithTheirPorts)
{
    Listener first;
    Listener second;
    const QHash<QString, std::uint16_t> listeners = ListeningTcpPorts();
    EXPECT_EQ(listeners.value(InodeOf(first.fd)), first.port);
    EXPECT_EQ(listeners.value(InodeOf(second.fd)), second.port);
    std::uint16_t clientPort = 0;
    const int client = Connect(first.port, &clientPort);
    EXPECT_FALSE(ListeningTcpPorts().contains(InodeOf(client))); // a connection is no listener
    ::close(client);
}
