// Serial number of this machine's first physical disk, read from the kernel's and udev's
// device data.
#pragma once

#include <QString>

// The first non-removable disk that has a device behind it (block devices in name order) is
// asked for its serial: the device's own "serial" attribute, the SCSI unit serial page, then
// udev's ID_SERIAL_SHORT. Blanks and control characters are trimmed at both ends. Empty when
// there is no such disk or it tells no serial. The roots can be pointed at a test tree.
QString FirstDiskSerialNumber(const QString &sysRoot = QStringLiteral("/sys"),
                              const QString &udevDataRoot = QStringLiteral("/run/udev/data"));
