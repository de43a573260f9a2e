/*
 * Gives tests a UDP socket whose datagrams they write and read by hand, and a recorder for debug
 * output. Waiting for a certain datagram is built on the plain receive under one overall deadline,
 * and signing in is built on that wait. The recorder replaces the process's debug sink and keeps
 * its lines in shared, locked storage.
 */
#include "RawUdp.h"

#include "platform/DebugOutput.h"

#include <QtEndian>

using namespace std::chrono_literals;

TP2PSockAddr LoopbackAddress(quint16 port, const QString &ip)
{
    return TP2PSockAddr::FromText(ip, port).value_or(TP2PSockAddr{});
}

RawUdp::RawUdp(const QString &ip)
{
    FSocket = UdpSocket::Create();
    FSocket.SetRecvBufferSize(1 << 20);
    const TP2PSockAddr local = LoopbackAddress(0, ip);
    // Port 0 lets the system choose a free port, which is then read back so that Address() can be
    // given to others.
    FSocket.Bind(local.IP, 0);
    FAddress = TP2PSockAddr{local.IP, FSocket.LocalPort().value_or(0)};
}

bool RawUdp::Send(const QByteArray &datagram, const TP2PSockAddr &to)
{
    return FSocket.SendTo(datagram.constData(), std::size_t(datagram.size()), to.IP, to.Port)
           == datagram.size();
}

quint16 RawUdp::Datagram::MsgID() const
{
    if (bytes.size() < 4)
        return 0;
    // The id is in bytes 2 and 3, low byte first: 05 01 reads as 0x0105, or 261. Shorter datagrams
    // give 0.
    return qFromLittleEndian<quint16>(reinterpret_cast<const uchar *>(bytes.constData() + 2));
}

std::optional<RawUdp::Datagram> RawUdp::Receive(std::chrono::milliseconds timeout)
{
    if (!FSocket.WaitReadable(timeout))
        return std::nullopt;
    // Larger than any UDP payload, so a datagram is not cut off.
    QByteArray buffer(65536, '\0');
    std::uint32_t address = 0;
    std::uint16_t port = 0;
    const std::int64_t size =
        FSocket.RecvFrom(buffer.data(), std::size_t(buffer.size()), address, port);
    if (size < 0)
        return std::nullopt;
    buffer.resize(qsizetype(size));
    return Datagram{buffer, TP2PSockAddr{address, port}, std::chrono::steady_clock::now()};
}

std::optional<RawUdp::Datagram>
RawUdp::ReceiveMatching(const std::function<bool(const Datagram &)> &test,
                        std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Skipped datagrams use up the same time: one that arrives 4 s into a 10 s wait leaves 6
        // s. Those that fail the test are dropped, not kept for a later call.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return std::nullopt;
        std::optional<Datagram> next = Receive(left);
        if (!next)
            return std::nullopt;
        if (test(*next))
            return next;
    }
}

bool RawUdp::SignIn(const TP2PSockAddr &service)
{
    if (!Send(EncodeP2PLogin(), service))
        return false;
    // Both the sender and the id must match, so datagrams from elsewhere cannot pass for the
    // answer.
    const std::optional<Datagram> answer = ReceiveMatching(
        [&](const Datagram &d) { return d.from == service && d.MsgID() == P2P_MSG_LOGIN_ACK; });
    TP2PMsg_LoginAck ack;
    return answer && DecodeP2PLoginAck(answer->bytes.constData(), answer->bytes.size(), ack)
           && ack.Result == 1;
}

DebugLines::DebugLines()
{
    std::shared_ptr<Shared> shared = FShared;
    // The sink holds its own reference to the storage, so a line still being delivered on another
    // thread as this object ends has somewhere to go.
    FPrevious = SetDebugOutputSink([shared](const QString &line) {
        std::lock_guard guard(shared->lock);
        shared->lines << line;
    });
}

DebugLines::~DebugLines()
{
    // Puts back the sink found at the start, so nested recorders must end in reverse order.
    SetDebugOutputSink(FPrevious);
}

QStringList DebugLines::Lines() const
{
    std::lock_guard guard(FShared->lock);
    return FShared->lines;
}

int DebugLines::Count(const QString &line) const
{
    std::lock_guard guard(FShared->lock);
    // Counts whole lines equal to the text, while Contains also accepts a part of a line.
    return int(FShared->lines.count(line));
}

bool DebugLines::Contains(const QString &text) const
{
    std::lock_guard guard(FShared->lock);
    for (const QString &line : FShared->lines) {
        if (line.contains(text))
            return true;
    }
    return false;
}
