// A loopback port that refuses every connection for as long as this object lives: a socket
// bound to it and never listening. Binding without SO_REUSEADDR keeps the port ours, so a test
// or server running beside this one cannot take it between the moment we pick it and the
// moment the code under test connects (a listen-then-close probe leaves that window open).
#pragma once

#include <QtGlobal>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

class RefusedPort {
public:
    RefusedPort()
    {
        FSocket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (FSocket < 0)
            return;
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = 0;
        socklen_t length = sizeof(address);
        if (::bind(FSocket, reinterpret_cast<sockaddr *>(&address), sizeof(address)) == 0
            && ::getsockname(FSocket, reinterpret_cast<sockaddr *>(&address), &length) == 0)
            FPort = ntohs(address.sin_port);
    }
    ~RefusedPort()
    {
        if (FSocket >= 0)
            ::close(FSocket);
    }
    RefusedPort(const RefusedPort &) = delete;
    RefusedPort &operator=(const RefusedPort &) = delete;

    // 0 when no port could be bound.
    quint16 Port() const { return FPort; }

private:
    int FSocket = -1;
    quint16 FPort = 0;
};
