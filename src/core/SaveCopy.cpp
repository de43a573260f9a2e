#include "core/SaveCopy.h"

#include "core/Common.h"

#include <QFile>
#include <QFileInfo>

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

TFileWrite CopyFileReplacing(const QString &source, const QString &target)
{
    QFile in(source);
    if (source.isEmpty() || !QFileInfo(source).isFile() || !in.open(QIODevice::ReadOnly))
        return TFileWrite::Failed(target, QStringLiteral("cannot read ") + source);
    return WriteWholeFile(
        target,
        [&in](QIODevice &AOut) {
            char buffer[64 * 1024];
            for (qint64 read; (read = in.read(buffer, sizeof buffer)) > 0;) {
                if (!WriteAll(AOut, buffer, read))
                    return false;
            }
            return in.atEnd() && in.error() == QFileDevice::NoError;
        },
        TFileAccess::Kept);
}
