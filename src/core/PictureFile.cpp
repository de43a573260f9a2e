#include "core/PictureFile.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QImageReader>

namespace {

// Enough for any animated face or emotion; a file beyond it is judged by what it showed so far.
constexpr int MaxCheckedFrames = 1000;
constexpr qint64 MaxCheckedPixels = 256LL * 1024 * 1024;

} // namespace

std::optional<TPictureFile> DecodePictureFile(const QString &AFile)
{
    if (AFile.trimmed().isEmpty() || !QFileInfo(AFile).isFile())
        return std::nullopt;
    // Judged by the content: the name's extension plays no part.
    QImageReader reader(AFile);
    reader.setDecideFormatFromContent(true);
    reader.setAutoTransform(true);
    TPictureFile picture;
    picture.Format = reader.format().toLower();
    // How many frames the file says it has; 0 when its format cannot tell.
    const int count = reader.imageCount();
    qint64 pixels = 0;
    do {
        const QImage frame = reader.read();
        if (frame.isNull())
            return std::nullopt;
        if (picture.Frames == 0)
            picture.First = frame;
        ++picture.Frames;
        pixels += qint64(frame.width()) * frame.height();
    } while (picture.Frames < MaxCheckedFrames && pixels < MaxCheckedPixels
             && (count > 0 ? picture.Frames < count
                           : reader.supportsAnimation() && reader.canRead()));
    return picture;
}

QString NotAPictureText(const QStringList &AFiles)
{
    QStringList names;
    for (const QString &file : AFiles)
        names << QStringLiteral("“%1”").arg(QFileInfo(file).fileName());
    return QCoreApplication::translate("PictureFile", "%1不是可以显示的图片！")
        .arg(names.join(QStringLiteral("、")));
}
