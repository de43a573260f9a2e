// Outside names and one-line texts made safe to show.
#include "core/DisplayText.h"

#include <QList>
#include <QStringList>

#include <algorithm>

namespace {

// Embeddings, overrides and their end (U+202A to U+202E), isolates and their end (U+2066 to
// U+2069).
bool IsDirectionControl(char32_t c)
{
    return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

bool IsLineBreakOrTab(char32_t c)
{
    return c == u'\t' || c == u'\n' || c == u'\r' || c == 0x0B || c == 0x0C || c == 0x85
           || c == 0x2028 || c == 0x2029;
}

bool IsControl(char32_t c)
{
    return c < 0x20 || (c >= 0x7F && c < 0xA0);
}

bool IsRightToLeft(char32_t c)
{
    switch (QChar::direction(c)) {
    case QChar::DirR:
    case QChar::DirAL:
        return true;
    default:
        return false;
    }
}

bool IsKept(char32_t c)
{
    return !IsDirectionControl(c) && !IsControl(c) && !IsLineBreakOrTab(c);
}

} // namespace

QString WithoutControls(const QString &AText)
{
    const QList<uint> characters = AText.toUcs4();
    if (std::all_of(characters.begin(), characters.end(), IsKept))
        return AText;
    QString result;
    result.reserve(AText.size());
    bool lastWasBreak = false;
    for (const char32_t c : characters) {
        if (IsLineBreakOrTab(c)) {
            // "\r\n" is one line end: one blank.
            if (!lastWasBreak)
                result += u' ';
            lastWasBreak = true;
            continue;
        }
        lastWasBreak = false;
        if (IsDirectionControl(c) || IsControl(c))
            continue;
        result += QString::fromUcs4(&c, 1);
    }
    return result;
}

QString DisplayText(const QString &AText)
{
    const QList<uint> characters = AText.toUcs4();
    if (std::all_of(characters.begin(), characters.end(),
                    [](char32_t c) { return IsKept(c) && !IsRightToLeft(c); }))
        return AText;
    const QString result = WithoutControls(AText);
    if (std::none_of(characters.begin(), characters.end(), IsRightToLeft))
        return result;
    return QChar(0x2068) + result + QChar(0x2069);
}

QString DisplayLines(const QString &AText)
{
    // Every form of line end ("\r\n", "\r", the Unicode line and paragraph separators)
    // ends a line.
    QString text = AText;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    for (const char16_t end : {u'\r', u'\x85', u'\u2028', u'\u2029'})
        text.replace(QChar(end), u'\n');
    QStringList lines = text.split(u'\n');
    for (QString &line : lines)
        line = DisplayText(line);
    return lines.join(u'\n');
}
