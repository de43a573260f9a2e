#include "UI/PictureChoice.h"

#include "UI/MessageBox.h"

std::optional<TPictureFile> TakeChosenPicture(const QString &AFile)
{
    std::optional<TPictureFile> picture = DecodePictureFile(AFile);
    if (!picture)
        RyMessageBox(NotAPictureText({AFile}), mbtOK, mbiWarning);
    return picture;
}

QStringList TakeChosenPictures(const QStringList &AFiles)
{
    QStringList pictures, refused;
    for (const QString &file : AFiles)
        (DecodePictureFile(file) ? pictures : refused) << file;
    if (!refused.isEmpty())
        RyMessageBox(NotAPictureText(refused), mbtOK, mbiWarning);
    return pictures;
}
