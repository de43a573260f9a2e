#include "Forwarder.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace {

constexpr std::size_t BufferLimit = 1 << 20;

void NonBlocking(int AFd)
{
    ::fcntl(AFd, F_SETFL, ::fcntl(AFd, F_GETFL, 0) | O_NONBLOCK);
}

sockaddr_in Loopback(std::uint16_t APort)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(APort);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// Ends the socket with a reset: the peer's next read or write fails at once.
void CloseWithReset(int AFd)
{
    if (AFd < 0)
        return;
    const linger abort{1, 0};
    ::setsockopt(AFd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    ::close(AFd);
}

} // namespace

// One connection: the program's side and the server's, and what waits to go each way.
struct Forwarder::Pair {
    int Client = -1;
    int Server = -1;
    std::string ToServer;
    std::string ToClient;
    bool ClientEnded = false;
    bool ServerEnded = false;

    ~Pair()
    {
        if (Client >= 0)
            ::close(Client);
        if (Server >= 0)
            ::close(Server);
    }
};

Forwarder::Forwarder(std::uint16_t ATarget) : FTarget(ATarget)
{
    int pipes[2];
    if (::pipe2(pipes, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    FWakeRead = pipes[0];
    FWakeWrite = pipes[1];
    FListener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = Loopback(0);
    socklen_t size = sizeof address;
    if (FListener < 0 || ::bind(FListener, reinterpret_cast<sockaddr *>(&address), size) != 0
        || ::listen(FListener, 16) != 0
        || ::getsockname(FListener, reinterpret_cast<sockaddr *>(&address), &size) != 0)
        return;
    NonBlocking(FListener);
    FPort = ntohs(address.sin_port);
    FThread = std::thread([this] { Run(); });
}

Forwarder::~Forwarder()
{
    FStop = true;
    Wake();
    if (FThread.joinable())
        FThread.join();
    FPairs.clear();
    for (int fd : {FListener, FWakeRead, FWakeWrite}) {
        if (fd >= 0)
            ::close(fd);
    }
}

void Forwarder::Wake()
{
    if (FWakeWrite >= 0)
        (void)!::write(FWakeWrite, "x", 1);
}

void Forwarder::Freeze()
{
    FFrozen = true;
    Wake();
}

void Forwarder::Thaw()
{
    FFrozen = false;
    Wake();
}

void Forwarder::Reset()
{
    FResetAsked = true;
    Wake();
    // Done once the worker has ended every pair.
    while (FResetAsked && !FStop)
        std::this_thread::yield();
}

int Forwarder::Connections() const
{
    std::lock_guard guard(FLock);
    return int(FPairs.size());
}

void Forwarder::Run()
{
    while (!FStop) {
        if (FResetAsked) {
            std::lock_guard guard(FLock);
            for (std::unique_ptr<Pair> &pair : FPairs) {
                CloseWithReset(pair->Client);
                CloseWithReset(pair->Server);
                pair->Client = pair->Server = -1;
            }
            FPairs.clear();
            FResetAsked = false;
        }
        const bool frozen = FFrozen;
        std::vector<pollfd> fds{{FWakeRead, POLLIN, 0}, {FListener, POLLIN, 0}};
        {
            std::lock_guard guard(FLock);
            // A frozen forwarder reads and writes nothing: the ends keep their bytes.
            for (const std::unique_ptr<Pair> &pair : FPairs) {
                short client = 0, server = 0;
                if (!frozen) {
                    if (!pair->ClientEnded && pair->ToServer.size() < BufferLimit)
                        client |= POLLIN;
                    if (!pair->ServerEnded && pair->ToClient.size() < BufferLimit)
                        server |= POLLIN;
                    if (!pair->ToClient.empty())
                        client |= POLLOUT;
                    if (!pair->ToServer.empty())
                        server |= POLLOUT;
                }
                fds.push_back({pair->Client, client, 0});
                fds.push_back({pair->Server, server, 0});
            }
        }
        if (::poll(fds.data(), fds.size(), 200) < 0 && errno != EINTR)
            return;
        if (fds[0].revents & POLLIN) {
            char drain[64];
            while (::read(FWakeRead, drain, sizeof drain) > 0) {
            }
        }
        if (fds[1].revents & POLLIN) {
            const int client = ::accept4(FListener, nullptr, nullptr, SOCK_CLOEXEC);
            if (client >= 0) {
                const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
                const sockaddr_in target = Loopback(FTarget);
                if (server >= 0
                    && ::connect(server, reinterpret_cast<const sockaddr *>(&target),
                                 sizeof target)
                           == 0) {
                    NonBlocking(client);
                    NonBlocking(server);
                    auto pair = std::make_unique<Pair>();
                    pair->Client = client;
                    pair->Server = server;
                    std::lock_guard guard(FLock);
                    FPairs.push_back(std::move(pair));
                } else {
                    ::close(client);
                    if (server >= 0)
                        ::close(server);
                }
            }
        }
        if (frozen)
            continue;
        std::lock_guard guard(FLock);
        std::size_t at = 2;
        for (auto it = FPairs.begin(); it != FPairs.end() && at + 1 < fds.size();) {
            Pair &pair = **it;
            const short clientEvents = fds[at].revents;
            const short serverEvents = fds[at + 1].revents;
            at += 2;
            const auto pump = [](int AFrom, std::string &AInto, bool &AEnded) {
                char buffer[16384];
                const ssize_t got = ::read(AFrom, buffer, sizeof buffer);
                if (got > 0)
                    AInto.append(buffer, std::size_t(got));
                else if (got == 0 || (errno != EAGAIN && errno != EINTR))
                    AEnded = true;
            };
            const auto flush = [](int ATo, std::string &AFrom) {
                const ssize_t sent = ::send(ATo, AFrom.data(), AFrom.size(), MSG_NOSIGNAL);
                if (sent > 0)
                    AFrom.erase(0, std::size_t(sent));
                return sent >= 0 || errno == EAGAIN || errno == EINTR;
            };
            bool broken = false;
            if (clientEvents & (POLLIN | POLLHUP | POLLERR))
                pump(pair.Client, pair.ToServer, pair.ClientEnded);
            if (serverEvents & (POLLIN | POLLHUP | POLLERR))
                pump(pair.Server, pair.ToClient, pair.ServerEnded);
            if (!pair.ToServer.empty() && (serverEvents & POLLOUT))
                broken = !flush(pair.Server, pair.ToServer) || broken;
            if (!pair.ToClient.empty() && (clientEvents & POLLOUT))
                broken = !flush(pair.Client, pair.ToClient) || broken;
            // An end that closed closes the other once what it sent has passed.
            const bool done = broken || (pair.ClientEnded && pair.ToServer.empty())
                              || (pair.ServerEnded && pair.ToClient.empty());
            if (done)
                it = FPairs.erase(it);
            else
                ++it;
        }
    }
}
