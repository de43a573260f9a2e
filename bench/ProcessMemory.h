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

#include <algorithm>
#include <functional>
#include <cstdio>
#include <map>
#include <vector>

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

// ---- Where the memory goes ------------------------------------------------------------

// One process of the program: what it is (the program, or the browser's helper by its
// "--type=" switch; a process a zygote forked keeps its zygote's switches, so it is named
// for its parent) and its proportional and unique sizes in KiB.
struct TProcessShare {
    QString Kind;
    TSetSizes Sizes;
};

// The program's memory by process and by part (what a mapping holds: the page engine's
// library, Qt's other libraries, fonts, heaps, ...), from each process's detailed map. Beside
// the proportional and unique sizes, what the part would take were the program alone on the
// machine: a file counts once, with the most of it any of the program's processes holds, so
// that the figure does not fall when other programs map the same libraries.
struct TPartSizes {
    long Proportional = 0;
    long Unique = 0;
    long Alone = 0;
};
struct TMemoryParts {
    std::vector<TProcessShare> Processes;
    std::map<QString, TPartSizes> Parts;
    long AloneKiB = 0;
    // Each file's resident KiB in the process that holds the most of it.
    std::map<QByteArray, long> Files;
};

// The part a mapping belongs to, from its name.
inline QString MemoryPart(const QByteArray &APath)
{
    const auto has = [&](const char *AText) { return APath.contains(AText); };
    if (APath.isEmpty() || APath.startsWith("[anon"))
        return QStringLiteral("anonymous");
    if (APath == "[heap]")
        return QStringLiteral("heap");
    if (APath.startsWith("["))
        return QStringLiteral("stacks, kernel");
    if (has("libQt6WebEngineCore"))
        return QStringLiteral("Qt WebEngineCore");
    if (has("/qtwebengine") || APath.endsWith(".pak") || has("icudtl"))
        return QStringLiteral("page engine data");
    if (has("libQt6") || has("/qt6/plugins/"))
        return QStringLiteral("Qt other libs, plugins");
    if (has("libGL") || has("libEGL") || has("libgbm") || has("/dri/") || has("LLVM")
        || has("gallium") || has("libvulkan"))
        return QStringLiteral("OpenGL, graphics");
    if (has("libicu"))
        return QStringLiteral("ICU");
    if (has("/fonts/") || APath.endsWith(".ttf") || APath.endsWith(".ttc")
        || APath.endsWith(".otf") || has("fontconfig"))
        return QStringLiteral("fonts");
    if (has("memfd:") || has("/dev/shm") || has("SYSV"))
        return QStringLiteral("shared memory");
    if (has("Resource.dat") || has("/Skins/") || has("/bin/"))
        return QStringLiteral("program, resources");
    if (has(".so"))
        return QStringLiteral("other libs");
    return QStringLiteral("other files");
}

inline TMemoryParts ProgramMemoryParts(qint64 ARoot)
{
    TMemoryParts parts;
    const auto kib = [](const QByteArray &ALine) {
        return ALine.mid(ALine.indexOf(':') + 1).trimmed().split(' ').value(0).toLong();
    };
    // Per file, the most of it one process holds.
    std::map<QByteArray, long> fileMost;
    std::map<qint64, QString> kinds;
    for (qint64 pid : ProcessTree(ARoot)) {
        QFile smaps(QStringLiteral("/proc/%1/smaps").arg(pid));
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!smaps.open(QIODevice::ReadOnly) || !cmdline.open(QIODevice::ReadOnly)
            || !stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray statText = stat.readAll();
        const qint64 parent =
            statText.mid(statText.lastIndexOf(')') + 2).split(' ').value(1).toLongLong();
        TProcessShare process{QStringLiteral("program"), {}};
        for (const QByteArray &argument : cmdline.readAll().split('\0'))
            if (argument.startsWith("--type="))
                process.Kind = QString::fromUtf8(argument.mid(7));
        if (kinds.count(parent) && kinds[parent] == process.Kind)
            process.Kind = QStringLiteral("forked by ") + process.Kind;
        kinds[pid] = process.Kind;
        std::map<QByteArray, long> fileHere;
        TPartSizes *part = nullptr;
        QByteArray path;
        for (const QByteArray &line : smaps.readAll().split('\n')) {
            // A mapping's header is "start-end perms offset dev inode [path]"; its fields
            // that follow are "Name: value kB".
            const QList<QByteArray> fields = line.simplified().split(' ');
            if (fields.size() >= 5 && !fields[0].endsWith(':')) {
                path = fields.size() > 5 ? fields.mid(5).join(' ') : QByteArray();
                part = &parts.Parts[MemoryPart(path)];
                continue;
            }
            if (!part)
                continue;
            if (line.startsWith("Rss:") && path.startsWith('/')) {
                fileHere[path] += kib(line);
            } else if (line.startsWith("Pss:")) {
                part->Proportional += kib(line);
                process.Sizes.Proportional += kib(line);
                if (!path.startsWith('/')) {
                    part->Alone += kib(line);
                    parts.AloneKiB += kib(line);
                }
            } else if (line.startsWith("Private_Clean:") || line.startsWith("Private_Dirty:")) {
                part->Unique += kib(line);
                process.Sizes.Unique += kib(line);
            }
        }
        for (const auto &[file, rss] : fileHere)
            fileMost[file] = std::max(fileMost[file], rss);
        parts.Processes.push_back(process);
    }
    for (const auto &[file, rss] : fileMost) {
        parts.Parts[MemoryPart(file)].Alone += rss;
        parts.AloneKiB += rss;
    }
    parts.Files = fileMost;
    return parts;
}

// Prints the breakdown under a title, in MiB.
inline void PrintMemoryParts(const char *ATitle, const TMemoryParts &AParts)
{
    std::printf("\n%s, by process           PSS     USS MiB\n", ATitle);
    for (const TProcessShare &process : AParts.Processes)
        std::printf("  %-30s %7.1f %7.1f\n", qPrintable(process.Kind),
                    double(process.Sizes.Proportional) / 1024,
                    double(process.Sizes.Unique) / 1024);
    std::printf("%s, by part              PSS     USS   alone MiB\n", ATitle);
    for (const auto &[name, sizes] : AParts.Parts)
        std::printf("  %-30s %7.1f %7.1f %7.1f\n", qPrintable(name),
                    double(sizes.Proportional) / 1024, double(sizes.Unique) / 1024,
                    double(sizes.Alone) / 1024);
    std::printf("  %-30s %23.1f\n", "all, were it alone", double(AParts.AloneKiB) / 1024);
    // The files that weigh most, each counted once.
    std::vector<std::pair<long, QByteArray>> files;
    for (const auto &[file, kib] : AParts.Files)
        files.emplace_back(kib, file);
    std::sort(files.begin(), files.end(), std::greater<>());
    std::printf("%s, the heaviest files             alone MiB\n", ATitle);
    for (size_t i = 0; i < std::min<size_t>(files.size(), 15); ++i)
        std::printf("  %-46s %7.1f\n", files[i].second.split('/').last().left(46).constData(),
                    double(files[i].first) / 1024);
}
