#include "core/FolderRule.h"

#include <QDir>
#include <QFileInfo>

QString AbsoluteFolder(const QString &AText)
{
    const QString text = AText.trimmed();
    if (text.isEmpty())
        return QString();
    const QDir home = QDir::home();
    QString folder;
    if (text == u"~")
        folder = home.absolutePath();
    else if (text.startsWith(u"~/"))
        folder = home.filePath(text.mid(2));
    else
        folder = home.absoluteFilePath(text);
    folder = QDir::cleanPath(folder);
    return text.endsWith(u'/') && !folder.endsWith(u'/') ? folder + u'/' : folder;
}

TFolderFault MakeFolder(const QString &AFolder)
{
    if (AFolder.isEmpty())
        return TFolderFault::ffEmpty;
    const QFileInfo info(AFolder);
    if (info.isDir())
        return TFolderFault::ffNone;
    // A file of that name, or a file where one of its parents should be.
    if (info.exists() || !QDir().mkpath(AFolder)) {
        for (QFileInfo level = info; !level.isRoot(); level = QFileInfo(level.absolutePath())) {
            if (level.exists() && !level.isDir())
                return TFolderFault::ffNotAFolder;
        }
        return TFolderFault::ffCannotMake;
    }
    return QFileInfo(AFolder).isDir() ? TFolderFault::ffNone : TFolderFault::ffCannotMake;
}
