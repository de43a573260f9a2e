#include "core/FileKinds.h"

#include <QStringList>

bool IsImageFileExt(const QString &AExt)
{
    static const QStringList exts{".bmp", ".jpg", ".jpeg", ".png", ".gif"};
    return exts.contains(AExt, Qt::CaseInsensitive);
}

bool IsDocumentFileExt(const QString &AExt)
{
    static const QStringList exts{".txt", ".rtf",  ".pdf", ".doc", ".docx",
                                  ".xls", ".xlsx", ".ppt", ".pptx"};
    return exts.contains(AExt, Qt::CaseInsensitive);
}

bool IsAudioFileExt(const QString &AExt)
{
    return AExt.compare(QStringLiteral(".mp3"), Qt::CaseInsensitive) == 0;
}
