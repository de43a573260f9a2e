#include "UI/FontString.h"

#include <QRegularExpression>

namespace {

const struct {
    TFontStyle Style;
    const char16_t *Word;
} StyleWords[] = {
    {fsBold, u"Bold"},
    {fsItalic, u"Italic"},
    {fsUnderline, u"Underline"},
    {fsStrikeOut, u"Strikeout"},
};

// The content of a " [xxx]" field: from its third character up to, not including, its last.
QString BracketContent(const QString &AField)
{
    return AField.size() > 3 ? AField.mid(2, AField.size() - 3) : QString();
}

// Splits off the text before the next comma; without a comma, the whole rest.
QString TakeField(QString &ARest)
{
    const qsizetype comma = ARest.indexOf(u',');
    const QString field = comma < 0 ? ARest : ARest.left(comma);
    ARest = comma < 0 ? QString() : ARest.mid(comma + 1);
    return field;
}

} // namespace

QString FontToString(const TUIFont &AFont, bool AWithColor)
{
    QString styles;
    for (const auto &word : StyleWords)
        if (AFont.Style & word.Style)
            styles += u'|' + QString::fromUtf16(word.Word);
    if (!styles.isEmpty())
        styles.remove(0, 1);
    QString text = QStringLiteral("[%1], %2, [%3]").arg(AFont.Name).arg(AFont.Size).arg(styles);
    if (AWithColor)
        text += QStringLiteral(", [%1]").arg(
            QString::number(AFont.Color, 16).toUpper().rightJustified(6, u'0'));
    return text;
}

void StringToFont(const QString &AText, TUIFont &AFont, bool AWithColor)
{
    QString rest = AText;
    rest.replace(u'\n', QStringLiteral(", "));

    // Name: between the leading "[" and the "]" before the first comma. Without a comma the
    // name reads empty, which leaves the font's name as it is.
    const qsizetype comma = rest.indexOf(u',');
    const QString name = comma < 2 ? QString() : rest.mid(1, comma - 2);
    if (!name.isEmpty())
        AFont.Name = name;
    if (comma < 0)
        return;
    rest = rest.mid(comma + 1);

    // Size: after the one blank, up to the next comma, which must be there.
    const qsizetype sizeEnd = rest.indexOf(u',');
    if (sizeEnd < 0)
        return;
    bool ok = false;
    const int size = rest.mid(1, sizeEnd - 1).trimmed().toInt(&ok, 10);
    if (!ok)
        return;
    AFont.Size = size;
    rest = rest.mid(sizeEnd + 1);

    const QString styles = BracketContent(TakeField(rest));

    if (AWithColor) {
        const QString hex = BracketContent(rest);
        static const QRegularExpression hexDigits(QStringLiteral("^[0-9A-Fa-f]{1,8}$"));
        if (!hexDigits.match(hex).hasMatch())
            return;
        AFont.Color = hex.toUInt(nullptr, 16);
    }

    const QString marked = u'|' + styles;
    AFont.Style = 0;
    for (const auto &word : StyleWords)
        if (marked.contains(u'|' + QString::fromUtf16(word.Word)))
            AFont.Style |= word.Style;
}
