#include "core/SaveCopy.h"

#include "core/Common.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

QString ChosenSaveTarget(const QString &chosen, const QString &extension)
{
    if (chosen.isEmpty() || !QFileInfo(chosen).suffix().isEmpty() || extension.isEmpty())
        return chosen;
    const QString named = chosen + (extension.startsWith(u'.') ? extension : u'.' + extension);
    QString target = named;
    for (int n = 1; QFileInfo::exists(target); ++n)
        target = GetNumberedFileName(named, n);
    return target;
}

bool CopyFileReplacing(const QString &source, const QString &target)
{
    QFile in(source);
    if (source.isEmpty() || target.isEmpty() || !QFileInfo(source).isFile()
        || !in.open(QIODevice::ReadOnly))
        return false;
    // Written beside the target and put in its place in one step when whole.
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    char buffer[64 * 1024];
    for (qint64 read; (read = in.read(buffer, sizeof buffer)) > 0;) {
        if (out.write(buffer, read) != read) {
            out.cancelWriting();
            return false;
        }
    }
    if (!in.atEnd()) {
        out.cancelWriting();
        return false;
    }
    return out.commit();
}
