/*
 * Collects the machine's network links and IPv4 addresses into two tables, either from a
 * replaceable source or, when none is set, from the system. The system path takes one getifaddrs
 * list and walks it twice, first for the links, whose details are completed from sysfs, then for
 * the addresses, which refer to their link by index. The installed source is the only state shared
 * between calls, and a mutex guards it. Results are gathered in a local table and handed over only
 * on success.
 */
#include "platform/NetInterfaces.h"

#include <QFile>
#include <QHash>

#include <ifaddrs.h>
#include <linux/if_link.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <memory>
#include <mutex>

namespace {

// Held only while currentSource is copied or exchanged, not while a source runs.
std::mutex sourceMutex;
NetInterfaceSource currentSource;

// One attribute file of /sys/class/net/<name>; empty when it cannot be read (the speed of
// a virtual link, for one, fails to read).
QByteArray SysfsAttribute(const QString &name, const char *attribute)
{
    // The name becomes part of a path, so one that could lead out of the interface's own folder is
    // refused.
    if (name.isEmpty() || name.contains(u'/') || name == u"." || name == u"..")
        return {};
    QFile file(QStringLiteral("/sys/class/net/%1/%2").arg(name, QLatin1String(attribute)));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.read(256).trimmed();
}

void ReadLinkDetails(NetInterface &link)
{
    bool ok = false;
    const qint64 speed = SysfsAttribute(link.name, "speed").toLongLong(&ok);
    // An unreadable or unparsable speed and a reported value of 0 or below all end up as -1, so
    // callers have one value to test for.
    link.speedMbps = ok && speed > 0 ? speed : -1;
    link.mtu = SysfsAttribute(link.name, "mtu").toUInt();
    link.txQueueLength = SysfsAttribute(link.name, "tx_queue_len").toUInt();
    link.operState = QString::fromLatin1(SysfsAttribute(link.name, "operstate"));
    link.wireless = QFile::exists(QStringLiteral("/sys/class/net/%1/wireless").arg(link.name))
                    || QFile::exists(QStringLiteral("/sys/class/net/%1/phy80211").arg(link.name));
}

// The entry must have an AF_PACKET address that is not null, as ReadSystemTables checks before
// calling; the cast below relies on it.
NetInterface LinkOf(const ifaddrs &entry)
{
    NetInterface link;
    const auto *packet = reinterpret_cast<const sockaddr_ll *>(entry.ifa_addr);
    link.name = QString::fromLocal8Bit(entry.ifa_name);
    link.index = quint32(packet->sll_ifindex);
    link.linkType = packet->sll_hatype;
    // The length is capped at the size of the address field, so a longer reported length cannot
    // carry the copy past it.
    link.hardwareAddress = QByteArray(reinterpret_cast<const char *>(packet->sll_addr),
                                      qMin<int>(packet->sll_halen, sizeof(packet->sll_addr)));
    link.up = (entry.ifa_flags & IFF_UP) != 0;
    link.running = (entry.ifa_flags & IFF_RUNNING) != 0;
    // For AF_PACKET entries getifaddrs supplies link statistics here. Without them the counters
    // keep their zeros.
    if (entry.ifa_data != nullptr) {
        const auto *stats = static_cast<const rtnl_link_stats *>(entry.ifa_data);
        link.rxBytes = stats->rx_bytes;
        link.rxPackets = stats->rx_packets;
        link.rxMulticast = stats->multicast;
        link.rxDropped = stats->rx_dropped;
        link.rxErrors = stats->rx_errors;
        link.txBytes = stats->tx_bytes;
        link.txPackets = stats->tx_packets;
        link.txDropped = stats->tx_dropped;
        link.txErrors = stats->tx_errors;
    }
    ReadLinkDetails(link);
    return link;
}

// Returns the address in network byte order, as it lies in the structure. A missing address, such
// as an absent netmask, or one of another family gives 0.
quint32 IPv4Of(const sockaddr *address)
{
    if (address == nullptr || address->sa_family != AF_INET)
        return 0;
    return reinterpret_cast<const sockaddr_in *>(address)->sin_addr.s_addr;
}

bool ReadSystemTables(NetInterfaceTables &tables)
{
    ifaddrs *list = nullptr;
    if (getifaddrs(&list) != 0)
        return false;
    // Frees the list on every way out; the entries and the addresses they point to are valid only
    // until then.
    const std::unique_ptr<ifaddrs, decltype(&freeifaddrs)> guard(list, &freeifaddrs);

    NetInterfaceTables read;
    QHash<QString, quint32> indexOfName;
    for (const ifaddrs *entry = list; entry != nullptr; entry = entry->ifa_next) {
        if (entry->ifa_addr != nullptr && entry->ifa_addr->sa_family == AF_PACKET) {
            read.interfaces.append(LinkOf(*entry));
            indexOfName.insert(read.interfaces.last().name, read.interfaces.last().index);
        }
    }
    // A second pass, because an address can be matched by name only once all links are in the
    // hash.
    for (const ifaddrs *entry = list; entry != nullptr; entry = entry->ifa_next) {
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET)
            continue;
        // An address with a label ("eth0:1") belongs to the interface before the colon.
        const QString name = QString::fromLocal8Bit(entry->ifa_name).section(u':', 0, 0);
        NetIPv4Address address;
        // if_nametoindex helps when the list held no link of that name; it returns 0 if the system
        // does not know the name either.
        address.interfaceIndex = indexOfName.contains(name)
                                     ? indexOfName.value(name)
                                     : if_nametoindex(name.toLocal8Bit().constData());
        address.address = IPv4Of(entry->ifa_addr);
        address.netmask = IPv4Of(entry->ifa_netmask);
        // The broadcast address shares its storage with the peer address of a point-to-point link,
        // so the flag decides whether it may be read as a broadcast.
        if (entry->ifa_flags & IFF_BROADCAST)
            address.broadcast = IPv4Of(entry->ifa_broadaddr);
        read.addresses.append(address);
    }
    tables = std::move(read);
    return true;
}

} // namespace

bool ReadNetInterfaceTables(NetInterfaceTables &tables)
{
    NetInterfaceSource source;
    {
        // The source is copied and then called without the lock, so it may itself call
        // SetNetInterfaceSource without a deadlock, and a slow one does not hold up other threads.
        std::lock_guard guard(sourceMutex);
        source = currentSource;
    }
    if (source) {
        NetInterfaceTables read;
        if (!source(read))
            return false;
        tables = std::move(read);
        return true;
    }
    return ReadSystemTables(tables);
}

// The previous source is handed back so that the caller can restore it later. A read on another
// thread that has already copied the old source may still call it after this returns.
NetInterfaceSource SetNetInterfaceSource(NetInterfaceSource source)
{
    std::lock_guard guard(sourceMutex);
    NetInterfaceSource previous = std::move(currentSource);
    currentSource = std::move(source);
    return previous;
}
