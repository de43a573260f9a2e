#include "platform/SocketOwner.h"

#include <QFile>
#include <QStringList>

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace {

// The rows of an open /proc table, without its column titles. Read whole: a /proc file
// reports size 0, so reading line by line until atEnd() stops when the buffer runs out.
QList<QByteArray> TableRows(QFile &table)
{
    QList<QByteArray> rows = table.readAll().split('\n');
    if (!rows.isEmpty())
        rows.removeFirst();
    return rows;
}

// Opens a socket-diagnostics socket and sends one IPv4 TCP request to the kernel: sockets in
// `states` (a bit per TCP state) matching `id`, or all of them with NLM_F_DUMP. -1 when the
// kernel cannot be asked; the caller reads the answer and closes the socket.
int SendDiagRequest(std::uint16_t flags, std::uint32_t states, const inet_diag_sockid &id)
{
    const int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (fd < 0)
        return -1;
    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } message{};
    message.header.nlmsg_len = sizeof(message);
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags = NLM_F_REQUEST | flags;
    message.request.sdiag_family = AF_INET;
    message.request.sdiag_protocol = IPPROTO_TCP;
    message.request.idiag_states = states;
    message.request.id = id;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(fd, &message, sizeof(message), 0, reinterpret_cast<sockaddr *>(&kernel),
                 sizeof(kernel))
        != ssize_t(sizeof(message))) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The answer of the kernel's socket diagnostics; nullopt when it cannot answer at all (the
// caller then reads the table), an owner with an empty inode when no such socket exists.
std::optional<TSocketOwner> AskKernel(std::uint16_t localPort, std::uint16_t remotePort)
{
    inet_diag_sockid id{};
    id.idiag_sport = htons(localPort);
    id.idiag_dport = htons(remotePort);
    id.idiag_src[0] = htonl(INADDR_LOOPBACK);
    id.idiag_dst[0] = htonl(INADDR_LOOPBACK);
    id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    const int fd = SendDiagRequest(0, ~0u, id);
    if (fd < 0)
        return std::nullopt;

    std::optional<TSocketOwner> result;
    alignas(nlmsghdr) char buffer[8192];
    const ssize_t size = ::recv(fd, buffer, sizeof(buffer), 0);
    auto *reply = reinterpret_cast<nlmsghdr *>(buffer);
    if (size > 0 && NLMSG_OK(reply, std::uint32_t(size))) {
        if (reply->nlmsg_type == SOCK_DIAG_BY_FAMILY
            && reply->nlmsg_len >= NLMSG_LENGTH(sizeof(inet_diag_msg))) {
            // The kernel falls back to a listener on the local port when no connection
            // has this pair: only the exact pair counts.
            const auto *found = static_cast<const inet_diag_msg *>(NLMSG_DATA(reply));
            const bool exact = found->id.idiag_sport == htons(localPort)
                               && found->id.idiag_dport == htons(remotePort);
            result = exact ? TSocketOwner{QString::number(found->idiag_inode), found->idiag_uid}
                           : TSocketOwner{};
        } else if (reply->nlmsg_type == NLMSG_ERROR
                   && reply->nlmsg_len >= NLMSG_LENGTH(sizeof(nlmsgerr))) {
            // ENOENT: the kernel looked and found no such socket.
            const auto *error = static_cast<const nlmsgerr *>(NLMSG_DATA(reply));
            if (error->error == -ENOENT)
                result = TSocketOwner{};
        }
    }
    ::close(fd);
    return result;
}

std::optional<TSocketOwner> ReadTable(std::uint16_t localPort, std::uint16_t remotePort)
{
    QFile table(QStringLiteral("/proc/net/tcp"));
    if (!table.open(QIODevice::ReadOnly | QIODevice::Text))
        return std::nullopt;
    const QString local = QStringLiteral("0100007F:%1").arg(localPort, 4, 16, QChar(u'0'));
    const QString remote = QStringLiteral("0100007F:%1").arg(remotePort, 4, 16, QChar(u'0'));
    for (const QByteArray &line : TableRows(table)) {
        const QStringList fields = QString::fromLatin1(line).split(u' ', Qt::SkipEmptyParts);
        // "sl local rem st tx:rx tr:when retrnsmt uid timeout inode ..."
        if (fields.size() < 10 || fields[1].compare(local, Qt::CaseInsensitive) != 0
            || fields[2].compare(remote, Qt::CaseInsensitive) != 0)
            continue;
        return TSocketOwner{fields[9], fields[7].toUInt()};
    }
    return std::nullopt;
}

// The listeners as the kernel lists them; nullopt when it does not answer.
std::optional<QHash<QString, std::uint16_t>> AskKernelForListeners()
{
    const int fd = SendDiagRequest(NLM_F_DUMP, 1u << 10 /* TCP_LISTEN */, inet_diag_sockid{});
    if (fd < 0)
        return std::nullopt;
    std::optional<QHash<QString, std::uint16_t>> result;
    QHash<QString, std::uint16_t> listeners;
    alignas(nlmsghdr) char buffer[32768];
    bool done = false;
    while (!done) {
        const ssize_t size = ::recv(fd, buffer, sizeof(buffer), 0);
        if (size <= 0)
            break;
        auto *reply = reinterpret_cast<nlmsghdr *>(buffer);
        for (auto left = std::uint32_t(size); NLMSG_OK(reply, left);
             reply = NLMSG_NEXT(reply, left)) {
            if (reply->nlmsg_type == NLMSG_DONE) {
                done = true;
                result = listeners;
                break;
            }
            if (reply->nlmsg_type == NLMSG_ERROR) {
                done = true;
                break;
            }
            if (reply->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
                continue;
            const auto *found = static_cast<const inet_diag_msg *>(NLMSG_DATA(reply));
            listeners.insert(QString::number(found->idiag_inode), ntohs(found->id.idiag_sport));
        }
    }
    ::close(fd);
    return result;
}

QHash<QString, std::uint16_t> ReadListenersTable()
{
    QHash<QString, std::uint16_t> listeners;
    QFile table(QStringLiteral("/proc/net/tcp"));
    if (!table.open(QIODevice::ReadOnly | QIODevice::Text))
        return listeners;
    for (const QByteArray &line : TableRows(table)) {
        const QStringList fields = QString::fromLatin1(line).split(u' ', Qt::SkipEmptyParts);
        // "sl local rem st ... inode"; 0A is LISTEN.
        bool ok = false;
        const uint port = fields.size() < 10 ? 0 : fields[1].section(u':', 1, 1).toUInt(&ok, 16);
        if (ok && fields[3] == QLatin1String("0A"))
            listeners.insert(fields[9], std::uint16_t(port));
    }
    return listeners;
}

} // namespace

QHash<QString, std::uint16_t> ListeningTcpPorts()
{
    if (std::optional<QHash<QString, std::uint16_t>> asked = AskKernelForListeners())
        return *asked;
    return ReadListenersTable();
}

std::optional<TSocketOwner> LoopbackTcpSocketOwner(std::uint16_t localPort,
                                                   std::uint16_t remotePort)
{
    if (const std::optional<TSocketOwner> asked = AskKernel(localPort, remotePort)) {
        if (asked->Inode.isEmpty())
            return std::nullopt;
        return asked;
    }
    return ReadTable(localPort, remotePort);
}
