// Outside names and one-line texts made safe to show.
#include "core/DisplayText.h"

#include <QList>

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

} // namespace

QString DisplayText(const QString &AText)
{
    bool plain = true;
    for (const char32_t c : AText.toUcs4()) {
        if (IsDirectionControl(c) || IsControl(c) || IsLineBreakOrTab(c) || IsRightToLeft(c)) {
            plain = false;
            break;
        }
    }
    if (plain)
        return AText;
    QString result;
    result.reserve(AText.size() + 2);
    bool rightToLeft = false;
    bool lastWasBreak = false;
    for (const char32_t c : AText.toUcs4()) {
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
        rightToLeft = rightToLeft || IsRightToLeft(c);
        result += QString::fromUcs4(&c, 1);
    }
    if (rightToLeft)
        result = QChar(0x2068) + result + QChar(0x2069);
    return result;
}
