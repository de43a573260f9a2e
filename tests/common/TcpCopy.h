// The yardstick of the transfer benchmarks: a plain copy of a file over a loopback TCP
// connection (read, send, receive, write) in blocks of the given size.
#pragma once

#include <QString>

// The seconds the copy took from the first read to the last write; -1 when it failed. The
// target is removed afterwards.
double TcpCopySeconds(const QString &source, qint64 bytes, const QString &target, int blockSize);
