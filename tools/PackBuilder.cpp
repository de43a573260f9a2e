#include "PackBuilder.h"

#include "GifWriter.h"
#include "IconFile.h"
#include "UI/Resource.h"
#include "core/BitDocument.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QImageReader>
#include <QPainter>
#include <QRegularExpression>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <QTextStream>

#include <cmath>

namespace {

// The colours Breeze icons are drawn in, replaced by ours so that every icon matches.
const char *const BreezeText = "#232629";
const char *const BreezeHighlight = "#3daee9";
const char *const BreezeNegative = "#da4453";
const char *const BreezePositive = "#27ae60";
const char *const BreezeFolders[] = {"actions",     "status",     "places",  "devices",  "apps",
                                     "preferences", "categories", "emblems", "mimetypes"};

QString Extension(const QString &AName)
{
    return QFileInfo(AName).suffix().toLower();
}

QByteArray ImageBytes(const QImage &AImage, const char *AFormat)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    AImage.save(&buffer, AFormat);
    return bytes;
}

// Creates the folders of a "\"-separated path and returns the parent of its last name.
TBitNode *ParentFor(TBitDocument &ADocument, const QStringList &AParts)
{
    TBitNode *parent = ADocument.Root();
    for (int i = 0; i + 1 < AParts.size(); ++i) {
        TBitNode *child = parent->ChildNodes()->FindNode(AParts.at(i));
        if (!child)
            child = TBitDocument::CreateNode(bntDirectory, parent, AParts.at(i));
        parent = child;
    }
    return parent;
}

void PutNode(TBitDocument &ADocument, const QString &AName, const QByteArray &ABytes)
{
    const QStringList parts = AName.split(u'\\');
    auto *node =
        TBitDocument::CreateNode<TBitNode_Binary>(ParentFor(ADocument, parts), parts.last());
    node->SetMemory(ABytes);
}

QImage Blank(QSize APixels)
{
    QImage image(APixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

} // namespace

QImage ApplyModifiers(QImage AImage, const QMap<QString, QString> &AOptions)
{
    const bool gray = AOptions.contains(QStringLiteral("gray"));
    const bool disabled = AOptions.contains(QStringLiteral("disabled"));
    if (!gray && !disabled)
        return AImage;
    QImage image = AImage.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        QRgb *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb c = line[x];
            int level = qGray(c);
            // Offline faces stay legible but clearly muted: lift them towards light grey.
            if (gray)
                level = 96 + level * 150 / 255;
            const int alpha = disabled ? qAlpha(c) * 45 / 100 : qAlpha(c);
            line[x] = qRgba(level, level, level, alpha);
        }
    }
    return image;
}

TPackBuilder::TPackBuilder(const QString &ASourceDir) : FSourceDir(ASourceDir) {}

QStringList TPackBuilder::SourceFiles() const
{
    QStringList files{FSourceDir + QStringLiteral("/names.txt"),
                      FSourceDir + QStringLiteral("/palette.txt")};
    QDir svg(FSourceDir + QStringLiteral("/svg"));
    for (const QString &name : svg.entryList({QStringLiteral("*.svg")}, QDir::Files))
        files << svg.filePath(name);
    QDir texts(FSourceDir + QStringLiteral("/texts"));
    for (const QString &name : texts.entryList(QDir::Files))
        files << texts.filePath(name);
    return files;
}

void TPackBuilder::Fail(const TPackEntry &AEntry, const QString &AMessage)
{
    FErrors << QStringLiteral("names.txt:%1: %2: %3").arg(AEntry.Line).arg(AEntry.Name, AMessage);
}

bool TPackBuilder::ReadList()
{
    QFile palette(FSourceDir + QStringLiteral("/palette.txt"));
    if (!palette.open(QIODevice::ReadOnly | QIODevice::Text)) {
        FErrors << QStringLiteral("palette.txt cannot be read");
        return false;
    }
    while (!palette.atEnd()) {
        const QString line = QString::fromUtf8(palette.readLine()).trimmed();
        if (line.startsWith(u'#'))
            continue;
        const qsizetype blank = line.indexOf(u' ');
        if (blank <= 0)
            continue;
        if (FPalette.contains(line.left(blank)))
            FErrors << QStringLiteral("palette.txt: %1 named twice").arg(line.left(blank));
        FPalette.insert(line.left(blank), line.mid(blank).trimmed());
    }

    QFile list(FSourceDir + QStringLiteral("/names.txt"));
    if (!list.open(QIODevice::ReadOnly | QIODevice::Text)) {
        FErrors << QStringLiteral("names.txt cannot be read");
        return false;
    }
    QHash<QString, int> seen;
    int lineNumber = 0;
    while (!list.atEnd()) {
        ++lineNumber;
        const QString line = QString::fromUtf8(list.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        const QStringList parts = line.split(QRegularExpression(QStringLiteral("\\s+")));
        TPackEntry entry;
        entry.Line = lineNumber;
        entry.Name = parts.value(0);
        if (parts.size() < 3) {
            Fail(entry, QStringLiteral("needs a name, a size and a source"));
            continue;
        }
        const QStringList size = parts.at(1).split(u'x');
        if (parts.at(1) != u"-")
            entry.Size = QSize(size.first().toInt(), size.last().toInt());
        entry.Source = parts.at(2);
        for (int i = 3; i < parts.size(); ++i)
            entry.Options.insert(parts.at(i).section(u'=', 0, 0), parts.at(i).section(u'=', 1));
        const QString key = entry.Name.toLower();
        if (seen.contains(key)) {
            Fail(entry, QStringLiteral("listed twice (first on line %1)").arg(seen.value(key)));
            continue;
        }
        seen.insert(key, lineNumber);
        FEntries << entry;
    }
    return FErrors.isEmpty();
}

QString TPackBuilder::Colour(const QString &AValue) const
{
    return FPalette.value(AValue, AValue);
}

QImage TPackBuilder::RenderSvg(const TPackEntry &AEntry, QSize APixels, int AFrame)
{
    const QString fileName = FSourceDir + u'/' + AEntry.Source;
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        Fail(AEntry, QStringLiteral("no drawing %1").arg(AEntry.Source));
        return QImage();
    }
    QString text = QString::fromUtf8(file.readAll());
    // Parameters: the entry's options, then the palette, then the frame of an animation.
    const int frames = AEntry.Options.value(QStringLiteral("frames"), QStringLiteral("1")).toInt();
    text.replace(QStringLiteral("{frame}"), QString::number(AFrame));
    text.replace(QStringLiteral("{angle}"), QString::number(360.0 * AFrame / frames));
    for (auto option = AEntry.Options.cbegin(); option != AEntry.Options.cend(); ++option)
        text.replace(u'{' + option.key() + u'}', Colour(option.value()));
    // Per-frame values: "{f:a|b|c}" takes the frame's item.
    static const QRegularExpression perFrame(QStringLiteral("\\{f:([^}]*)\\}"));
    for (auto match = perFrame.match(text); match.hasMatch(); match = perFrame.match(text)) {
        const QStringList items = match.captured(1).split(u'|');
        text.replace(match.capturedStart(), match.capturedLength(),
                     items.at(AFrame % items.size()));
    }
    for (auto c = FPalette.cbegin(); c != FPalette.cend(); ++c)
        text.replace(u'{' + c.key() + u'}', c.value());
    static const QRegularExpression leftOver(QStringLiteral("\\{[a-zA-Z_]+\\}"));
    if (const auto match = leftOver.match(text); match.hasMatch()) {
        Fail(AEntry, QStringLiteral("%1 leaves %2 unset").arg(AEntry.Source, match.captured()));
        return QImage();
    }
    QSvgRenderer renderer(text.toUtf8());
    if (!renderer.isValid()) {
        Fail(AEntry, QStringLiteral("%1 is no valid drawing").arg(AEntry.Source));
        return QImage();
    }
    QImage image = Blank(APixels);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(APixels)));
    return image;
}

QImage TPackBuilder::RenderBreeze(const TPackEntry &AEntry, QSize APixels)
{
    const QString icon = AEntry.Source.section(u'/', 1);
    const int logical = AEntry.Size.width();
    // Breeze draws each icon for a few sizes; take the design made for our logical size.
    QList<int> designs = logical <= 18   ? QList<int>{16, 22, 24, 32}
                         : logical <= 23 ? QList<int>{22, 24, 16, 32}
                                         : QList<int>{24, 22, 32, 16};
    if (logical >= 32)
        designs = {32, 24, 22, 16};
    QString path;
    for (const int design : designs) {
        for (const char *folder : BreezeFolders) {
            const QString candidate = QStringLiteral("/usr/share/icons/breeze/%1/%2/%3.svg")
                                          .arg(QLatin1String(folder))
                                          .arg(design)
                                          .arg(icon);
            if (QFileInfo::exists(candidate)) {
                path = candidate;
                break;
            }
        }
        if (!path.isEmpty())
            break;
    }
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly)) {
        Fail(AEntry, QStringLiteral("no Breeze icon %1 (package breeze-icon-theme)").arg(icon));
        return QImage();
    }
    QString text = QString::fromUtf8(file.readAll());
    text.replace(QLatin1String(BreezeText),
                 Colour(AEntry.Options.value(QStringLiteral("color"), QStringLiteral("icon"))),
                 Qt::CaseInsensitive);
    text.replace(QLatin1String(BreezeHighlight), Colour(QStringLiteral("accent")),
                 Qt::CaseInsensitive);
    text.replace(QLatin1String(BreezeNegative), Colour(QStringLiteral("danger")),
                 Qt::CaseInsensitive);
    text.replace(QLatin1String(BreezePositive), Colour(QStringLiteral("online")),
                 Qt::CaseInsensitive);
    QSvgRenderer renderer(text.toUtf8());
    QImage image = Blank(APixels);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // Some icons are drawn on a larger canvas (22 inside 24): keep their proportions.
    const QSizeF view = renderer.viewBoxF().size();
    const qreal scale = std::min(APixels.width() / view.width(), APixels.height() / view.height());
    const QSizeF drawn = view * scale;
    renderer.render(&painter, QRectF(QPointF((APixels.width() - drawn.width()) / 2,
                                             (APixels.height() - drawn.height()) / 2),
                                     drawn));
    return image;
}

QImage TPackBuilder::RenderEmoji(const TPackEntry &AEntry, QSize APixels)
{
    QString text;
    for (const QString &code : AEntry.Source.section(u'/', 1).split(u'-'))
        text += QString::fromUcs4(std::u32string(1, char32_t(code.toUInt(nullptr, 16))).data(), 1);
    // The colour font holds bitmaps of about 128 pixels: draw large, then scale down.
    QImage large = Blank(QSize(160, 160));
    {
        QPainter painter(&large);
        QFont font(QStringLiteral("Noto Color Emoji"));
        font.setPixelSize(128);
        painter.setFont(font);
        painter.drawText(large.rect(), Qt::AlignCenter, text);
    }
    const QRect used = [&] {
        QRect box;
        for (int y = 0; y < large.height(); ++y)
            for (int x = 0; x < large.width(); ++x)
                if (qAlpha(large.pixel(x, y)) > 8)
                    box |= QRect(x, y, 1, 1);
        return box;
    }();
    if (used.isEmpty()) {
        Fail(AEntry, QStringLiteral("the emoji font draws nothing "
                                    "(package fonts-noto-color-emoji)"));
        return QImage();
    }
    const int side = std::max(used.width(), used.height());
    const QImage square =
        large.copy(QRect(used.center().x() - side / 2, used.center().y() - side / 2, side, side));
    return square.scaled(APixels, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

QList<QImage> TPackBuilder::RenderImages(const TPackEntry &AEntry, int AScale)
{
    const QSize pixels = AEntry.Size * AScale;
    const QString kind = AEntry.Source.section(u'/', 0, 0);
    const int frames = AEntry.Options.value(QStringLiteral("frames"), QStringLiteral("1")).toInt();
    QList<QImage> images;
    for (int frame = 0; frame < frames; ++frame) {
        QImage image;
        if (kind == u"svg")
            image = RenderSvg(AEntry, pixels, frame);
        else if (kind == u"breeze")
            image = RenderBreeze(AEntry, pixels);
        else if (kind == u"emoji")
            image = RenderEmoji(AEntry, pixels);
        else
            Fail(AEntry, QStringLiteral("unknown source kind %1").arg(kind));
        if (image.isNull())
            return {};
        images << ApplyModifiers(image, AEntry.Options);
    }
    return images;
}

bool TPackBuilder::RenderEntry(const TPackEntry &AEntry, TBitDocument &ADocument)
{
    const QString kind = AEntry.Source.section(u'/', 0, 0);
    // A name without extension says its format in the options.
    const QString ext = AEntry.Options.value(QStringLiteral("format"), Extension(AEntry.Name));
    const QStringList parts = AEntry.Name.split(u'\\');
    if (kind == u"int") {
        TBitDocument::CreateNode<TBitNode_Int32>(ParentFor(ADocument, parts), parts.last())
            ->SetValue(AEntry.Source.section(u'/', 1).toInt());
        return true;
    }
    if (kind == u"text") {
        QFile file(FSourceDir + QStringLiteral("/texts/") + AEntry.Source.section(u'/', 1));
        if (!file.open(QIODevice::ReadOnly)) {
            Fail(AEntry, QStringLiteral("no text %1").arg(AEntry.Source));
            return false;
        }
        // One item a line in the source; the pack holds them as comma text.
        QStringList items;
        for (const QString &line : QString::fromUtf8(file.readAll()).split(u'\n'))
            if (!line.trimmed().isEmpty())
                items << line.trimmed();
        TBitDocument::CreateNode<TBitNode_String>(ParentFor(ADocument, parts), parts.last())
            ->SetValue(items.join(u','));
        return true;
    }
    if (kind == u"same") {
        const QString other = AEntry.Source.section(u'/', 1).toLower();
        if (!FBuilt.contains(other)) {
            Fail(AEntry, QStringLiteral("%1 is not listed above").arg(AEntry.Source));
            return false;
        }
        PutNode(ADocument, AEntry.Name, FBuilt.value(other));
        const QString otherTwice = DoubleDensityName(other);
        if (FBuilt.contains(otherTwice))
            PutNode(ADocument, DoubleDensityName(AEntry.Name), FBuilt.value(otherTwice));
        FBuilt.insert(AEntry.Name.toLower(), FBuilt.value(other));
        return true;
    }
    if (!AEntry.Size.isValid() || AEntry.Size.isEmpty()) {
        Fail(AEntry, QStringLiteral("an image needs a size"));
        return false;
    }

    const QList<QImage> normal = RenderImages(AEntry, 1);
    if (normal.isEmpty())
        return false;
    QByteArray bytes;
    QByteArray doubled;
    if (ext == u"png" || ext == u"bmp") {
        const QList<QImage> twice = RenderImages(AEntry, 2);
        if (twice.isEmpty())
            return false;
        if (ext == u"png") {
            bytes = ImageBytes(normal.first(), "PNG");
            doubled = ImageBytes(twice.first(), "PNG");
        } else {
            // A BMP carries no alpha: the drawing sits on the background it names.
            auto opaque = [&](const QImage &AImage) {
                QImage flat(AImage.size(), QImage::Format_RGB888);
                flat.fill(QColor(Colour(
                    AEntry.Options.value(QStringLiteral("bg"), QStringLiteral("#ffffff")))));
                QPainter(&flat).drawImage(0, 0, AImage);
                return flat;
            };
            bytes = ImageBytes(opaque(normal.first()), "BMP");
            doubled = ImageBytes(opaque(twice.first()), "BMP");
        }
    } else if (ext == u"ico" || ext == u"cur") {
        const QList<QImage> twice = RenderImages(AEntry, 2);
        if (twice.isEmpty())
            return false;
        const QStringList hot =
            AEntry.Options.value(QStringLiteral("hotspot"), QStringLiteral("0,0")).split(u',');
        bytes = ext == u"ico" ? IconFileBytes({normal.first(), twice.first()})
                              : CursorFileBytes({normal.first()}, QPoint(hot.value(0).toInt(),
                                                                         hot.value(1).toInt()));
    } else if (ext == u"gif") {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("frame.gif"));
        const int delay =
            AEntry.Options.value(QStringLiteral("delay"), QStringLiteral("8")).toInt();
        // "matte=none" for pictures shown on light and dark surfaces alike.
        const QRgb matte = AEntry.Options.value(QStringLiteral("matte")) == u"none"
                               ? qRgba(0, 0, 0, 0)
                               : qRgb(255, 255, 255);
        // The windows draw emotions and marks at a 2x screen's own pixels, so GIF pictures
        // get their double-density form as PNG and BMP do.
        const QList<QImage> twice = RenderImages(AEntry, 2);
        if (twice.isEmpty())
            return false;
        const auto write = [&](const QList<QImage> &AFrames, QByteArray &ABytes) {
            QFile gif(file);
            gif.remove();
            if (!WriteGif(file, AFrames, delay, matte) || !gif.open(QIODevice::ReadOnly))
                return false;
            ABytes = gif.readAll();
            return true;
        };
        if (!write(normal, bytes) || !write(twice, doubled)) {
            Fail(AEntry, QStringLiteral("GIF cannot be written"));
            return false;
        }
    } else {
        Fail(AEntry, QStringLiteral("unknown format .%1").arg(ext));
        return false;
    }

    // The checked list: what we put in must read back as an image of the size listed.
    const QImage back = QImage::fromData(bytes);
    if (back.isNull() || back.size() != AEntry.Size) {
        Fail(AEntry, QStringLiteral("does not read back as a %1x%2 image")
                         .arg(AEntry.Size.width())
                         .arg(AEntry.Size.height()));
        return false;
    }
    PutNode(ADocument, AEntry.Name, bytes);
    FBuilt.insert(AEntry.Name.toLower(), bytes);
    if (!doubled.isEmpty()) {
        PutNode(ADocument, DoubleDensityName(AEntry.Name), doubled);
        FBuilt.insert(DoubleDensityName(AEntry.Name).toLower(), doubled);
    }
    return true;
}

bool TPackBuilder::Build(TBitDocument &ADocument)
{
    ADocument.Clear();
    if (!ReadList())
        return false;
    for (const TPackEntry &entry : std::as_const(FEntries))
        RenderEntry(entry, ADocument);
    return FErrors.isEmpty();
}
