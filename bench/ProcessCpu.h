// The processor time a program takes, from the kernel's accounting of each process (user and
// system time in /proc/PID/stat): over a span, it is the program's own share of a core
// whatever else the machine runs, unlike the wall clock of a timed run.
#pragma once

#include "ProcessMemory.h"

#include <QFile>
#include <QList>

#include <unistd.h>

#include <map>

// The user and system time a process has taken so far, in clock ticks; 0 once it is gone.
inline qint64 ProcessCpuTicks(qint64 APid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(APid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    // "pid (name) state ppid ...": the name may hold blanks, so count after its ")". User
    // and system time are the 14th and 15th fields, the 12th and 13th after the name.
    const QByteArray text = stat.readAll();
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return 0;
    return fields[11].toLongLong() + fields[12].toLongLong();
}

// The time each process of the tree (the program and the processes it started) has taken,
// by process id.
using TTreeTicks = std::map<qint64, qint64>;

inline TTreeTicks ProcessTreeCpuTicks(qint64 ARoot)
{
    TTreeTicks ticks;
    for (qint64 pid : ProcessTree(ARoot))
        ticks[pid] = ProcessCpuTicks(pid);
    return ticks;
}

// What the tree took since ABefore: the program's own process, and the processes below it
// (the browser's renderers and helpers; one started meanwhile counts from its start, one
// ended meanwhile is not counted).
struct TTreeCpu {
    qint64 Root = 0;
    qint64 Children = 0;
};

inline TTreeCpu TreeCpuSince(qint64 ARoot, const TTreeTicks &ABefore)
{
    TTreeCpu spent;
    for (const auto &[pid, now] : ProcessTreeCpuTicks(ARoot)) {
        const auto before = ABefore.find(pid);
        const qint64 taken = now - (before == ABefore.end() ? 0 : before->second);
        (pid == ARoot ? spent.Root : spent.Children) += taken;
    }
    return spent;
}

// Ticks over seconds as a percentage of one core.
inline double CorePercent(qint64 ATicks, double ASeconds)
{
    return ASeconds > 0 ? 100.0 * double(ATicks) / double(::sysconf(_SC_CLK_TCK)) / ASeconds : 0;
}
