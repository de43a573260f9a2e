// cpp-httplib's server with a deadline on each connection as a whole. Its own time-outs
// bound each read, so a client that dribbles its request a byte at a time would hold a
// worker thread for as long as it likes; here the connection is cut when the deadline
// passes, so a few slow callers never keep the others waiting for long.
//
// The library hands each accepted connection to its task queue without naming the socket,
// so the queue finds it itself: the one connected socket of this process on the server's
// port that it does not know yet, told apart by its inode. It keeps a duplicate of that
// socket, so the watchdog's shutdown can never reach a later socket of the same number.
#pragma once

#include <httplib.h>

#include <QDir>

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class DeadlineHttpServer : public httplib::Server {
public:
    DeadlineHttpServer(int threads, std::chrono::milliseconds deadline)
    {
        // The library also sets SO_REUSEPORT, with which a second listener on a taken port
        // binds without error and silently receives part of its connections: a copy that
        // looks for a free port must see the taken one fail.
        set_socket_options([this](socket_t sock) {
            int yes = 1;
            ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
            FListenSocket = sock;
        });
        new_task_queue = [this, threads, deadline] {
            return new DeadlineQueue(threads, deadline, FPort);
        };
    }
    // The port bound (bind_to_port and bind_to_any_port do not tell the queue themselves).
    void SetBoundPort(int port) { FPort = port; }
    // Ends listen_after_bind, whether it has begun to listen or not yet (the library's stop()
    // acts only once it runs): the bound socket is shut down, which ends its accept.
    void Interrupt()
    {
        const int sock = FListenSocket.load();
        if (sock >= 0)
            ::shutdown(sock, SHUT_RDWR);
    }

private:
    using Clock = std::chrono::steady_clock;

    class DeadlineQueue : public httplib::TaskQueue {
    public:
        DeadlineQueue(int threads, std::chrono::milliseconds deadline,
                      const std::atomic<int> &port)
            : FPool(std::size_t(threads)), FDeadline(deadline), FPort(port),
              FWatchdog([this] { Watch(); })
        {
        }
        ~DeadlineQueue() override { StopWatching(); }

        void enqueue(std::function<void()> fn) override
        {
            std::vector<Watched> found = NewConnections();
            FPool.enqueue([this, fn = std::move(fn), found] {
                fn();
                std::lock_guard guard(FLock);
                for (const Watched &watched : found) {
                    FWatched.erase(watched.inode);
                    ::close(watched.handle);
                }
            });
        }
        void shutdown() override
        {
            FPool.shutdown();
            StopWatching();
        }

    private:
        struct Watched {
            ino_t inode;
            int handle; // our duplicate
            Clock::time_point deadline;
        };

        // The connected sockets on the server's port not watched yet, each duplicated.
        std::vector<Watched> NewConnections()
        {
            std::vector<Watched> found;
            const int port = FPort.load();
            if (port <= 0)
                return found;
            const QStringList entries =
                QDir(QStringLiteral("/proc/self/fd"))
                    .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
            std::lock_guard guard(FLock);
            for (const QString &entry : entries) {
                bool numeric = false;
                const int handle = entry.toInt(&numeric);
                struct stat info {};
                sockaddr_in local{}, peer{};
                socklen_t localSize = sizeof local, peerSize = sizeof peer;
                if (!numeric || ::fstat(handle, &info) != 0 || !S_ISSOCK(info.st_mode)
                    || FWatched.count(info.st_ino)
                    || ::getsockname(handle, reinterpret_cast<sockaddr *>(&local), &localSize) != 0
                    || local.sin_family != AF_INET || ntohs(local.sin_port) != port
                    || ::getpeername(handle, reinterpret_cast<sockaddr *>(&peer), &peerSize) != 0)
                    continue;
                const int duplicate = ::dup(handle);
                if (duplicate < 0)
                    continue;
                const Watched watched{info.st_ino, duplicate, Clock::now() + FDeadline};
                FWatched[info.st_ino] = watched;
                found.push_back(watched);
            }
            return found;
        }

        void Watch()
        {
            std::unique_lock lock(FLock);
            while (!FStopping) {
                FChanged.wait_for(lock, FDeadline / 4);
                const Clock::time_point now = Clock::now();
                for (const auto &[inode, watched] : FWatched) {
                    if (now >= watched.deadline)
                        ::shutdown(watched.handle, SHUT_RDWR); // the worker's call ends now
                }
            }
        }

        void StopWatching()
        {
            {
                std::lock_guard guard(FLock);
                FStopping = true;
            }
            FChanged.notify_all();
            if (FWatchdog.joinable())
                FWatchdog.join();
        }

        httplib::ThreadPool FPool;
        const std::chrono::milliseconds FDeadline;
        const std::atomic<int> &FPort;
        std::mutex FLock;
        std::condition_variable FChanged;
        std::map<ino_t, Watched> FWatched;
        bool FStopping = false;
        std::thread FWatchdog;
    };

    std::atomic<int> FPort{0};
    std::atomic<int> FListenSocket{-1};
};
