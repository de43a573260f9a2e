// Text helpers of the conversation view.
#include "chatview/ChatBoxText.h"

#include "core/Ansi.h"
#include "core/Common.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QTextBoundaryFinder>

namespace {

bool IsGuidTag(const QString &APiece)
{
    // The piece after "-{" less its closing brace.
    static const QRegularExpression guid(QStringLiteral(
        "^[A-Za-z0-9]{8}-[A-Za-z0-9]{4}-[A-Za-z0-9]{4}-[A-Za-z0-9]{4}-[A-Za-z0-9]{12}$"));
    return guid.match(APiece.chopped(APiece.isEmpty() ? 0 : 1)).hasMatch();
}

// The name without its extension, and the extension with its dot.
void SplitExtension(const QString &AName, QString &ABase, QString &AExtension)
{
    const qsizetype dot = AName.lastIndexOf(u'.');
    ABase = dot < 0 ? AName : AName.left(dot);
    AExtension = dot < 0 ? QString() : AName.mid(dot);
}

} // namespace

QString GetSuperObjectMD5(const QString &ASuperObjectCode)
{
    const qsizetype dot = ASuperObjectCode.lastIndexOf(u'.');
    if (dot < 0)
        return QString();
    const qsizetype start = ASuperObjectCode.lastIndexOf(u'{') + 1;
    const qsizetype end = dot - 1;
    return end > start ? ASuperObjectCode.mid(start, end - start).toUpper() : QString();
}

QString GetCardFileName(const QString &FName)
{
    QString base, extension;
    SplitExtension(FName, base, extension);
    const qsizetype tag = base.lastIndexOf(QStringLiteral("-{"));
    if (tag >= 0 && IsGuidTag(base.mid(tag + 2)))
        base.truncate(tag);
    return base + extension;
}

QString GetShortFileName(const QString &FName)
{
    QString base, extension;
    SplitExtension(GetCardFileName(FName), base, extension);
    // Counted in what a reader sees as characters (grapheme clusters), so that no emoji or
    // accented letter is cut in half.
    QList<qsizetype> starts;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, base);
    for (qsizetype at = 0; at >= 0 && at < base.size(); at = finder.toNextBoundary())
        starts.append(at);
    if (starts.size() <= 10)
        return base + extension;
    return base.left(starts.at(10)) + QStringLiteral("...") + base.mid(starts.last()) + extension;
}

QString getExportShortFileName(const QString &fileName)
{
    QString name = fileName;
    if (name.endsWith(QStringLiteral(".重命名")))
        name.chop(4);
    QString base, extension;
    SplitExtension(name, base, extension);
    const qsizetype tag = base.lastIndexOf(QStringLiteral("-{"));
    if (tag >= 0 && IsGuidTag(base.mid(tag + 2)))
        base.truncate(tag);
    return base + extension;
}

QString getsamefilename(const QString &s1, int i)
{
    if (i == 0)
        return s1;
    QString base, extension;
    SplitExtension(s1, base, extension);
    return base + u'(' + QString::number(i) + u')' + extension;
}

QStringList split(const QString &src, const QString &dec)
{
    if (dec.isEmpty())
        return src.isEmpty() ? QStringList() : QStringList{src};
    return src.split(dec, Qt::SkipEmptyParts);
}

QString LocalPathToHtmlPath(const QString &APath)
{
    QString path = APath;
    return path.replace(QStringLiteral("\\"), QStringLiteral("\\\\"));
}

QString LocalPathToImagePath(const QString &APath)
{
    QString path = APath;
    path.replace(QStringLiteral("\\"), QStringLiteral("//"));
    path.replace(u':', u'|');
    path.replace(QStringLiteral("%"), QStringLiteral("%25"));
    path.replace(QStringLiteral("#"), QStringLiteral("%23"));
    path.replace(QStringLiteral("="), QStringLiteral("%3D"));
    return path;
}

QString urlencode(const QString &Aurl)
{
    QString result;
    for (const QChar c : Aurl) {
        if (c.unicode() > 255)
            result += QString::fromLatin1(URLEncodeAnsi(ToAnsi(QString(c))));
        else
            result += c;
    }
    return result;
}

QString LinkArgumentForm(const QString &ACode)
{
    QByteArray bytes = URLEncodeAnsi(ACode.toUtf8());
    bytes.replace('p', "%70");
    bytes.replace('.', "pointchar");
    bytes.replace('%', "pointpercent");
    return QString::fromLatin1(bytes);
}

QString LinkArgumentCode(const QString &AArgument)
{
    QByteArray bytes = AArgument.toLatin1();
    bytes.replace("pointpercent", "%");
    bytes.replace("pointchar", ".");
    return QString::fromUtf8(URLDecodeAnsi(bytes));
}
