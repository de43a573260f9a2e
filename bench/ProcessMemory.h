// The memory of a program that runs in several processes (the browser's renderers and
// helpers are children of the program), over a process and every process below it, two ways:
// the proportional set sizes, so that pages shared between processes count once (but also
// the program's share of every library the desktop's other programs map), and the unique set
// sizes, the pages no other process maps, which stay the same whatever else runs (pages the
// program's own processes share among themselves count in neither process's unique size).
#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QList>

#include <map>

// The proportional and the unique (private) set size of one process in KiB, from its memory
// summary (both 0 once it is gone).
struct TSetSizes {
    long Proportional = 0;
    long Unique = 0;
};

inline TSetSizes SetSizesKiB(qint64 APid)
{
    TSetSizes sizes;
    QFile rollup(QStringLiteral("/proc/%1/smaps_rollup").arg(APid));
    if (!rollup.open(QIODevice::ReadOnly))
        return sizes;
    const auto kib = [](const QByteArray &ALine) {
        return ALine.mid(ALine.indexOf(':') + 1).trimmed().split(' ').value(0).toLong();
    };
    for (const QByteArray &line : rollup.readAll().split('\n')) {
        if (line.startsWith("Pss:"))
            sizes.Proportional = kib(line);
        else if (line.startsWith("Private_Clean:") || line.startsWith("Private_Dirty:")
                 || line.startsWith("Private_Hugetlb:"))
            sizes.Unique += kib(line);
    }
    return sizes;
}

// The process and every process below it (the browser's zygotes, renderers and helpers).
inline QList<qint64> ProcessTree(qint64 ARoot)
{
    std::multimap<qint64, qint64> children;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // "pid (name) state ppid ...": the name may hold blanks, so read after its ")".
        const QByteArray text = stat.readAll();
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1)
            children.emplace(fields[1].toLongLong(), pid);
    }
    QList<qint64> tree{ARoot};
    for (qsizetype i = 0; i < tree.size(); ++i) {
        const auto [from, to] = children.equal_range(tree[i]);
        for (auto it = from; it != to; ++it)
            tree << it->second;
    }
    return tree;
}

// The memory of the program: its processes' proportional and unique set sizes, in KiB, and
// how many processes.
struct TMemory {
    long KiB = 0;
    long UniqueKiB = 0;
    int Processes = 0;
};

inline TMemory ProgramMemory(qint64 ARoot)
{
    TMemory memory;
    for (qint64 pid : ProcessTree(ARoot)) {
        const TSetSizes sizes = SetSizesKiB(pid);
        memory.KiB += sizes.Proportional;
        memory.UniqueKiB += sizes.Unique;
        ++memory.Processes;
    }
    return memory;
}

// This process and its children, in MiB.
inline double ProgramMiB()
{
    return double(ProgramMemory(QCoreApplication::applicationPid()).KiB) / 1024.0;
}
