// tolva-skins: builds the skin folder the program ships from resources/skins/ at build time.
//   tolva-skins SOURCE_DIR OUTPUT_DIR
// Themes.xml is written as UTF-16 like the other XML files, each styles/NAME/ folder of
// drawings becomes Style/NAME.style, each background drawing a PNG in Background/, and each
// theme's preview is its main-window background as the skin manager builds it.
#include "UI/SkinManager.h"
#include "core/BitDocument.h"
#include "platform/UsageOnHelp.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QStringEncoder>
#include <QSvgRenderer>

#include <cstdio>

namespace {

bool Fail(const QString &AMessage)
{
    std::fprintf(stderr, "tolva-skins: %s\n", qPrintable(AMessage));
    return false;
}

// The drawing at its own size; null when it does not render.
QImage Render(const QString &AFileName)
{
    QSvgRenderer renderer(AFileName);
    if (!renderer.isValid())
        return QImage();
    QImage image(renderer.defaultSize(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    renderer.render(&painter);
    return image;
}

QByteArray Png(const QImage &AImage)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    AImage.save(&buffer, "PNG");
    return bytes;
}

bool WriteThemes(const QDir &ASource, const QDir &AOutput)
{
    QFile in(ASource.filePath(QStringLiteral("Themes.xml")));
    if (!in.open(QIODevice::ReadOnly))
        return Fail(QStringLiteral("cannot read %1").arg(in.fileName()));
    QString text = QString::fromUtf8(in.readAll());
    text.replace(QStringLiteral("encoding=\"UTF-8\""), QStringLiteral("encoding=\"UTF-16\""));
    QStringEncoder encoder(QStringEncoder::Utf16LE, QStringEncoder::Flag::WriteBom);
    const QByteArray bytes = encoder.encode(text);
    QFile out(AOutput.filePath(QStringLiteral("Themes.xml")));
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size())
        return Fail(QStringLiteral("cannot write %1").arg(out.fileName()));
    return true;
}

// A drawing as a PNG node named after it ("Border.svg" becomes "Border.png").
bool AddDrawing(TBitNode *AFolder, const QString &ASvg)
{
    const QImage image = Render(ASvg);
    if (image.isNull())
        return Fail(QStringLiteral("cannot render %1").arg(ASvg));
    TBitDocument::CreateNode<TBitNode_Binary>(AFolder, QFileInfo(ASvg).completeBaseName()
                                                           + QStringLiteral(".png"))
        ->SetMemory(Png(image));
    return true;
}

// A folder of drawings and its sub-folders, as nodes of the same names below ANode.
bool AddFolder(TBitNode *ANode, const QDir &AFolder)
{
    for (const QString &file : AFolder.entryList({QStringLiteral("*.svg")}, QDir::Files))
        if (!AddDrawing(ANode, AFolder.filePath(file)))
            return false;
    for (const QString &name : AFolder.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        if (!AddFolder(TBitDocument::CreateNode(bntDirectory, ANode, name),
                       QDir(AFolder.filePath(name))))
            return false;
    return true;
}

// A style: the background masks lie at the top of its folder; the sub-folders hold the
// images of the windows and controls under their own names ("SkinForm/SysBtns/...").
bool WriteStyle(const QDir &AFolder, const QString &AOutputFile)
{
    TBitDocument style;
    for (const QString &name : AFolder.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        if (!AddFolder(TBitDocument::CreateNode(bntDirectory, style.Root(), name),
                       QDir(AFolder.filePath(name))))
            return false;
    TBitNode *skinForm = style.FindNode(u"SkinForm");
    if (!skinForm)
        skinForm =
            TBitDocument::CreateNode(bntDirectory, style.Root(), QStringLiteral("SkinForm"));
    TBitNode *background =
        TBitDocument::CreateNode(bntDirectory, skinForm, QStringLiteral("Background"));
    for (const QString &file : AFolder.entryList({QStringLiteral("*.svg")}, QDir::Files))
        if (!AddDrawing(background, AFolder.filePath(file)))
            return false;
    style.SaveToFile(AOutputFile);
    return true;
}

bool WritePreviews(const QDir &AOutput)
{
    TSkinManager manager;
    manager.SetInitialDir(AOutput.path());
    if (!manager.LoadThemeList())
        return Fail(QStringLiteral("the theme list does not load"));
    for (const auto &theme : manager.ThemeList()) {
        manager.ChangeSkinTheme(theme->ThemeName());
        // The theme's picture above, the surface of its windows below; in the shape of the
        // skin dialog's tiles (110 by 75 inside their frames) at twice their pixels, so that
        // it fills a tile at either scale without bars beside it.
        constexpr int Width = 220, Height = 150, Surface = 95;
        QImage preview(Width, Height, QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&preview);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRect(0, 0, Width, Height), manager.SrcBackground());
        const QImage &normal = manager.NormalBackground();
        painter.drawImage(QRect(0, Surface, Width, Height - Surface), normal, QRect(0, 28, 8, 8));
        painter.end();
        if (!preview.save(theme->GetPreviewImageFileName(), "PNG"))
            return Fail(QStringLiteral("cannot write %1").arg(theme->GetPreviewImageFileName()));
    }
    return true;
}

bool Build(const QDir &ASource, const QDir &AOutput)
{
    for (const char *folder : {"Style", "Background", "Preview"})
        if (!AOutput.mkpath(QLatin1String(folder)))
            return Fail(QStringLiteral("cannot create %1").arg(AOutput.filePath(folder)));
    if (!WriteThemes(ASource, AOutput))
        return false;
    const QDir styles(ASource.filePath(QStringLiteral("styles")));
    for (const QString &name : styles.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        if (!WriteStyle(QDir(styles.filePath(name)),
                        AOutput.filePath(QStringLiteral("Style/%1.style").arg(name))))
            return false;
    const QDir backgrounds(ASource.filePath(QStringLiteral("background")));
    for (const QString &file : backgrounds.entryList({QStringLiteral("*.svg")}, QDir::Files)) {
        const QImage image = Render(backgrounds.filePath(file));
        const QString target =
            AOutput.filePath(QStringLiteral("Background/") + QFileInfo(file).completeBaseName()
                             + QStringLiteral(".png"));
        if (image.isNull() || !image.save(target, "PNG"))
            return Fail(QStringLiteral("cannot render %1").arg(file));
    }
    return WritePreviews(AOutput);
}

} // namespace

int main(int argc, char **argv)
{
    const char usage[] = "usage: tolva-skins SOURCE_DIR OUTPUT_DIR";
    if (PrintUsageOnHelp(argc, argv, usage))
        return 0;
    // Rendering needs no display; the previews are cut from an 800 by 600 screen.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList arguments = app.arguments().mid(1);
    if (arguments.size() != 2) {
        std::fprintf(stderr, "%s\n", usage);
        return 2;
    }
    return Build(QDir(arguments.at(0)), QDir(arguments.at(1))) ? 0 : 1;
}
