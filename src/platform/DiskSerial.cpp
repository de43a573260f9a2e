#include "platform/DiskSerial.h"

#include <QDir>
#include <QFile>

namespace {

QByteArray readSmallFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.read(4096);
}

QString trimBlanksAndControls(const QByteArray &bytes)
{
    qsizetype begin = 0;
    qsizetype end = bytes.size();
    // A NUL ends the text, as the serial field of the identify data is padded with them.
    const qsizetype nul = bytes.indexOf('\0');
    if (nul >= 0)
        end = nul;
    while (begin < end && static_cast<unsigned char>(bytes[begin]) <= ' ')
        ++begin;
    while (end > begin && static_cast<unsigned char>(bytes[end - 1]) <= ' ')
        --end;
    return QString::fromLatin1(bytes.mid(begin, end - begin));
}

// SCSI VPD page 0x80: a 4-byte header (the page length in bytes 2 and 3) before the serial.
QString serialFromUnitSerialPage(const QByteArray &page)
{
    if (page.size() < 4 || static_cast<unsigned char>(page[1]) != 0x80)
        return {};
    const int length =
        (static_cast<unsigned char>(page[2]) << 8) | static_cast<unsigned char>(page[3]);
    return trimBlanksAndControls(page.mid(4, length));
}

QString serialFromUdev(const QString &udevDataRoot, const QByteArray &majorMinor)
{
    const QByteArray data = [&] {
        QFile file(udevDataRoot + QStringLiteral("/b") + QString::fromLatin1(majorMinor));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    static const QByteArray key("E:ID_SERIAL_SHORT=");
    for (const QByteArray &line : data.split('\n')) {
        if (line.startsWith(key))
            return trimBlanksAndControls(line.mid(key.size()));
    }
    return {};
}

} // namespace

QString FirstDiskSerialNumber(const QString &sysRoot, const QString &udevDataRoot)
{
    const QDir blocks(sysRoot + QStringLiteral("/block"));
    const QStringList names =
        blocks.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System, QDir::Name);
    for (const QString &name : names) {
        const QString disk = blocks.filePath(name);
        // Virtual block devices (loop, zram, device mapper, RAID) have no device behind them.
        if (!QFileInfo::exists(disk + QStringLiteral("/device")))
            continue;
        if (readSmallFile(disk + QStringLiteral("/removable")).trimmed() == "1")
            continue;
        const auto attribute = [&disk](const char *name) {
            return readSmallFile(disk + QLatin1Char('/') + QLatin1String(name));
        };
        QString serial = trimBlanksAndControls(attribute("device/serial"));
        if (serial.isEmpty()) // virtio disks
            serial = trimBlanksAndControls(attribute("serial"));
        if (serial.isEmpty())
            serial = serialFromUnitSerialPage(attribute("device/vpd_pg80"));
        if (serial.isEmpty())
            serial = serialFromUdev(udevDataRoot, attribute("dev").trimmed());
        // Only the first disk counts, as with the first physical drive of other systems.
        return serial;
    }
    return {};
}
