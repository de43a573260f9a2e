#include "P2PService.h"

#include "PeerPairs.h"
#include "Server.h"

#include "platform/TcpSocket.h"

#include <cerrno>
#include <cstring>

namespace tolvaserver {

using namespace std::chrono_literals;

namespace {

// A sign-in lasts while its endpoint keeps talking; one silent this long signs in again.
constexpr auto SignInLifetime = 10min;
constexpr std::size_t MaxSignedIn = 65536;
constexpr int BufferBytes = 4 * 1024 * 1024;

} // namespace

P2PService::P2PService(const ServerOptions &options)
    : FLoss(options.p2pLoss), FDuplicate(options.p2pDuplicate), FReorder(options.p2pReorder),
      FDelay(options.p2pDelay),
      FShaping(options.p2pLoss > 0 || options.p2pDuplicate > 0 || options.p2pReorder > 0
               || options.p2pDelay.count() > 0),
      FRandom(options.p2pSeed)
{
}

P2PService::~P2PService()
{
    Stop();
}

bool P2PService::Listen(std::uint32_t address, int port, QString *error)
{
    FSocket = UdpSocket::Create();
    // The relay carries whole streams; small kernel buffers would drop what it forwards. No
    // address reuse: on UDP it would let a second socket take the same port.
    if (!FSocket.IsValid() || !FSocket.IgnoreUnreachable()
        || !FSocket.SetRecvBufferSize(BufferBytes) || !FSocket.SetSendBufferSize(BufferBytes)
        || !FSocket.Bind(address, std::uint16_t(port))) {
        *error = QStringLiteral("cannot listen on UDP %1:%2: %3")
                     .arg(IPv4ToText(address))
                     .arg(port)
                     .arg(QString::fromLocal8Bit(std::strerror(errno)));
        FSocket.Close();
        return false;
    }
    FAddress = TP2PSockAddr{address, FSocket.LocalPort().value_or(0)};
    return true;
}

QString P2PService::AddressText() const
{
    return IPv4ToText(FAddress.IP) + u':' + QString::number(FAddress.Port);
}

void P2PService::SetAddressCheck(std::function<bool(std::uint32_t)> check)
{
    FAddressCheck = std::move(check);
}

void P2PService::Start()
{
    FServeThread = std::thread([this] { Serve(); });
    if (FShaping)
        FDelayThread = std::thread([this] { DeliverDelayed(); });
}

void P2PService::Stop()
{
    if (FStopping.exchange(true))
        return;
    FSocket.Shutdown();
    if (FServeThread.joinable())
        FServeThread.join();
    {
        std::lock_guard guard(FDelayLock);
    }
    FDelayChanged.notify_all();
    if (FDelayThread.joinable())
        FDelayThread.join();
    FSocket.Close();
}

void P2PService::Serve()
{
    std::vector<char> buffer(P2P_MAX_MSG_LEN);
    while (!FStopping.load()) {
        std::uint32_t address = 0;
        std::uint16_t port = 0;
        const std::int64_t size = FSocket.RecvFrom(buffer.data(), buffer.size(), address, port);
        if (FStopping.load())
            break;
        if (size < 0) {
            ServerLog(QStringLiteral("p2p receive failed: %1")
                          .arg(QString::fromLocal8Bit(std::strerror(errno))));
            continue;
        }
        const TP2PSockAddr from{address, port};
        if (size > std::int64_t(buffer.size())) {
            LogLimited(QStringLiteral("p2p dropped a datagram of %1 bytes from %2")
                           .arg(size)
                           .arg(from.Text()));
            continue;
        }
        try {
            HandleDatagram(buffer.data(), int(size), from);
        } catch (const std::exception &error) {
            LogLimited(QStringLiteral("p2p dropped a datagram from %1: %2")
                           .arg(from.Text(), QString::fromUtf8(error.what())));
        }
    }
}

void P2PService::HandleDatagram(const char *data, int size, const TP2PSockAddr &from)
{
    if (!IsSoundP2PDatagram(data, size)) {
        LogLimited(QStringLiteral("p2p dropped a malformed datagram from %1").arg(from.Text()));
        return;
    }
    TP2PMsg header;
    DecodeP2PMsg(data, size, header);
    if (header.MsgID == P2P_MSG_LOGIN) {
        SignIn(from);
        return;
    }
    const std::optional<TP2PSockAddr> to = P2PRelayDestination(data, size);
    if (!to)
        return; // nothing the relay carries
    if (!MayRelay(header.MsgID, from, *to)) {
        LogLimited(QStringLiteral("p2p refused to relay message %1 from %2 to %3")
                       .arg(header.MsgID)
                       .arg(from.Text(), to->Text()));
        return;
    }
    FSignedIn[from.Key()] = Clock::now();
    Forward(QByteArray(data, size), *to);
}

void P2PService::SignIn(const TP2PSockAddr &from)
{
    // No answer to a stranger: a login with a forged source must not aim even the
    // acknowledgement at a bystander.
    if (FAddressCheck && !FAddressCheck(from.IP)) {
        LogLimited(QStringLiteral("p2p refused a login from %1: nobody is signed in from "
                                  "that address")
                       .arg(from.Text()));
        return;
    }
    const Clock::time_point now = Clock::now();
    const bool known = IsSignedIn(from, now);
    if (!known && FSignedIn.size() >= MaxSignedIn) {
        for (auto entry = FSignedIn.begin(); entry != FSignedIn.end();) {
            if (now - entry->second > SignInLifetime)
                entry = FSignedIn.erase(entry);
            else
                ++entry;
        }
    }
    const bool accepted = known || FSignedIn.size() < MaxSignedIn;
    if (accepted) {
        FSignedIn[from.Key()] = now;
        if (!known)
            ServerLog(QStringLiteral("p2p login %1").arg(from.Text()));
    } else {
        LogLimited(
            QStringLiteral("p2p refused a login from %1: too many endpoints").arg(from.Text()));
    }
    SendNow(EncodeP2PLoginAck(from, accepted ? 1 : 0), from);
}

bool P2PService::IsSignedIn(const TP2PSockAddr &endpoint, Clock::time_point now)
{
    const auto found = FSignedIn.find(endpoint.Key());
    if (found == FSignedIn.end())
        return false;
    if (now - found->second > SignInLifetime) {
        FSignedIn.erase(found);
        return false;
    }
    return true;
}

// A client acts only as itself here: the relay carries a datagram only from an endpoint that
// signed in from the very address it sends from, and only to another endpoint signed in here,
// both from addresses where users are signed in on the main port right now, so it never
// forwards for strangers nor aims datagrams at addresses that never asked for them. A
// datagram of a peer session's own kinds (a call's media, remote-desktop input) goes further
// only between the two endpoints of a live session of that kind, and the endpoint of a live
// session exchanges reliable-channel pieces only with its partner (PeerPairs::MayCarry).
bool P2PService::MayRelay(quint16 msgId, const TP2PSockAddr &from, const TP2PSockAddr &to)
{
    if (to == from || to == FAddress)
        return false;
    const Clock::time_point now = Clock::now();
    if (!IsSignedIn(from, now) || !IsSignedIn(to, now))
        return false;
    if (FAddressCheck && (!FAddressCheck(from.IP) || !FAddressCheck(to.IP)))
        return false;
    return PeerPairs::Instance().MayCarry(msgId, from, to);
}

bool P2PService::Chance(double percent)
{
    if (percent <= 0)
        return false;
    return std::uniform_real_distribution<double>(0, 100)(FRandom) < percent;
}

void P2PService::Forward(const QByteArray &datagram, const TP2PSockAddr &to)
{
    if (!FShaping) {
        SendNow(datagram, to);
        return;
    }
    if (Chance(FLoss))
        return;
    const int copies = Chance(FDuplicate) ? 2 : 1;
    for (int copy = 0; copy < copies; ++copy) {
        std::chrono::milliseconds delay = FDelay;
        // Held back a little, so that datagrams sent after it overtake it.
        if (Chance(FReorder))
            delay += std::chrono::milliseconds(std::uniform_int_distribution<int>(1, 20)(FRandom));
        if (copy > 0)
            delay += std::chrono::milliseconds(std::uniform_int_distribution<int>(0, 5)(FRandom));
        if (delay.count() == 0)
            SendNow(datagram, to);
        else
            Schedule(datagram, to, delay);
    }
}

void P2PService::SendNow(const QByteArray &datagram, const TP2PSockAddr &to)
{
    FSocket.SendTo(datagram.constData(), std::size_t(datagram.size()), to.IP, to.Port);
}

void P2PService::Schedule(const QByteArray &datagram, const TP2PSockAddr &to,
                          std::chrono::milliseconds delay)
{
    {
        std::lock_guard guard(FDelayLock);
        FDelayed.push(Delayed{Clock::now() + delay, FOrder++, datagram, to});
    }
    FDelayChanged.notify_one();
}

void P2PService::DeliverDelayed()
{
    std::unique_lock lock(FDelayLock);
    while (!FStopping.load()) {
        if (FDelayed.empty()) {
            FDelayChanged.wait(lock);
            continue;
        }
        const Clock::time_point due = FDelayed.top().due;
        if (Clock::now() < due) {
            FDelayChanged.wait_until(lock, due);
            continue;
        }
        Delayed next = FDelayed.top();
        FDelayed.pop();
        lock.unlock();
        SendNow(next.datagram, next.to);
        lock.lock();
    }
}

void P2PService::LogLimited(const QString &line)
{
    // One line a second at most: a flood of bad datagrams must not flood the log as well.
    const Clock::time_point now = Clock::now();
    if (now - FLastLog < 1s) {
        ++FSuppressedLines;
        return;
    }
    if (FSuppressedLines > 0)
        ServerLog(QStringLiteral("p2p (%1 similar lines left out)").arg(FSuppressedLines));
    FSuppressedLines = 0;
    FLastLog = now;
    ServerLog(line);
}

} // namespace tolvaserver
