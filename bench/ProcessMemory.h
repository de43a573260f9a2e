// The memory of a program that runs in several processes (the browser's renderers and
// helpers are children of the program): the proportional set sizes of a process and every
// process below it, so that pages shared between processes count once.
#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QList>

#include <map>

// The proportional set size of one process in KiB (0 once it is gone).
inline long PssKiB(qint64 APid)
{
    QFile rollup(QStringLiteral("/proc/%1/smaps_rollup").arg(APid));
    if (!rollup.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : rollup.readAll().split('\n'))
        if (line.startsWith("Pss:"))
            return line.mid(4).trimmed().split(' ').value(0).toLong();
    return 0;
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

// The memory of the program: its processes' proportional set sizes, in KiB, and how many.
struct TMemory {
    long KiB = 0;
    int Processes = 0;
};

inline TMemory ProgramMemory(qint64 ARoot)
{
    TMemory memory;
    for (qint64 pid : ProcessTree(ARoot)) {
        memory.KiB += PssKiB(pid);
        ++memory.Processes;
    }
    return memory;
}

// This process and its children, in MiB.
inline double ProgramMiB()
{
    return double(ProgramMemory(QCoreApplication::applicationPid()).KiB) / 1024.0;
}
