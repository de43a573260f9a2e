// Typed text inside a message content: its content form and back.
#include "core/ContentText.h"

#include <QRegularExpression>

#include <algorithm>
#include <iterator>
#include <vector>

namespace {

// The element kinds of a content; their tags are matched exactly as written.
const char *const ElementKinds[] = {"Msg_Image",      "Msg_File",       "Msg_Audio",
                                    "Msg_UserId",     "Msg_ShareFile",  "Msg_ReceiveFile",
                                    "Msg_CancelFile", "Msg_RefuseFile", "Msg_FileTrans"};

// Whether the text at AAt begins a tag name ("Msg_"), in any letter case.
bool TagNameAt(const QString &AText, qsizetype AAt)
{
    // The view's mid() stops at the end of the text, so fewer than four characters after AAt
    // compare unequal and the callers need no length check.
    return QStringView(AText).mid(AAt, 4).compare(QLatin1String("Msg_"), Qt::CaseInsensitive) == 0;
}

} // namespace

// One pass from left to right. A typed [Msg_File] becomes [\Msg_File], a typed [/msg_file] becomes
// [/\msg_file], while a bracket before other text, as in [ok], stays as it is.
QString EscapeTypedText(const QString &AText)
{
    QString result;
    result.reserve(AText.size() + AText.size() / 8);
    for (qsizetype i = 0; i < AText.size(); ++i) {
        const QChar c = AText.at(i);
        if (c == u'\\' || c == u'"') {
            result += u'\\';
            result += c;
        } else if (c == u'[' && TagNameAt(AText, i + 1)) {
            result += QStringLiteral("[\\");
        } else if (c == u'[' && AText.mid(i + 1, 1) == QLatin1String("/")
                   && TagNameAt(AText, i + 2)) {
            result += QStringLiteral("[/\\");
            // The "/" was written together with its "[", so it is stepped over here; otherwise it
            // would appear twice.
            ++i;
        } else {
            result += c;
        }
    }
    return result;
}

// Undoes EscapeTypedText in one pass. A typed [\Msg_ travels as [\\Msg_: the pair gives one "\"
// and both characters are consumed, so the remaining "\" is not mistaken for a tag breaker.
QString UnescapeTypedText(const QString &AText)
{
    if (!AText.contains(u'\\'))
        return AText;
    QString result;
    result.reserve(AText.size());
    for (qsizetype i = 0; i < AText.size(); ++i) {
        const QChar c = AText.at(i);
        // A "\" that is the last character has nothing to escape and falls through to be kept.
        if (c == u'\\' && i + 1 < AText.size()) {
            const QChar next = AText.at(i + 1);
            if (next == u'\\' || next == u'"') {
                result += next;
                ++i;
                continue;
            }
            // The test looks at the text already produced, whose end is what stands directly
            // before this "\".
            const bool afterTagOpen =
                result.endsWith(u'[') || result.endsWith(QLatin1String("[/"));
            if (afterTagOpen && TagNameAt(AText, i + 1))
                continue;
        }
        result += c;
    }
    return result;
}

// Cuts the content at the earliest element again and again. "hi[Msg_Image]a[/Msg_Image]!" gives
// the text "hi", the whole element and the text "!". The pieces keep their order, and empty runs
// of text give no piece.
QList<TContentPiece> SplitContent(const QString &AContent, bool AAsTyped)
{
    struct TTags {
        QString Open, Close;
    };
    // Built at the first call and shared by later ones. The index of a kind here is also its index
    // in the open flags below.
    static const std::vector<TTags> tags = [] {
        std::vector<TTags> list;
        for (const char *kind : ElementKinds)
            list.push_back({QStringLiteral("[%1]").arg(QLatin1String(kind)),
                            QStringLiteral("[/%1]").arg(QLatin1String(kind))});
        return list;
    }();
    QList<TContentPiece> pieces;
    const auto addText = [&](qsizetype AFrom, qsizetype ATo) {
        if (ATo > AFrom) {
            const QString text = AContent.mid(AFrom, ATo - AFrom);
            pieces.append({false, AAsTyped ? UnescapeTypedText(text) : text});
        }
    };
    // A kind whose opening tag has no closing tag after it has no element further on either.
    std::vector<bool> open(tags.size(), AContent.contains(u'['));
    qsizetype from = 0;
    for (;;) {
        qsizetype first = -1;
        size_t kind = 0;
        for (size_t k = 0; k < tags.size(); ++k) {
            if (!open[k])
                continue;
            // The search is exact in letter case. Of the kinds still open the earliest tag wins;
            // later tags are looked for again from the new start.
            const qsizetype at = AContent.indexOf(tags[k].Open, from);
            if (at < 0)
                open[k] = false;
            else if (first < 0 || at < first) {
                first = at;
                kind = k;
            }
        }
        if (first < 0)
            break;
        // The first closing tag of the same kind ends the element, so tags of other kinds in
        // between are part of it and are not split out.
        const qsizetype close = AContent.indexOf(tags[kind].Close, first);
        if (close < 0) {
            // "from" does not move, so the unclosed tag stays in the run that is later added as
            // text. Each such pass closes one kind, which keeps the loop finite.
            open[kind] = false;
            continue;
        }
        addText(from, first);
        const qsizetype end = close + tags[kind].Close.size();
        pieces.append({true, AContent.mid(first, end - first)});
        from = end;
    }
    // The text after the last element, or the whole content when it holds none.
    addText(from, AContent.size());
    return pieces;
}

QString ContentAsTyped(const QString &AContent)
{
    QString result;
    for (const TContentPiece &piece : SplitContent(AContent))
        result += piece.Text;
    return result;
}

namespace {

// The characters a name in an element may not hold as they are, with their escapes.
struct TNameEscape {
    char16_t Character;
    const char *Escape;
};
// "%" has to be in the table itself: a name holding a literal %7C is written %257C and so comes
// back unchanged. FileNameFromCode relies on each escape being three characters long.
const TNameEscape NameEscapes[] = {{u'%', "%25"}, {u'|', "%7C"},  {u'[', "%5B"},
                                   {u']', "%5D"}, {u'\r', "%0D"}, {u'\n', "%0A"}};

} // namespace

QString FileNameInCode(const QString &AName)
{
    QString result;
    result.reserve(AName.size());
    for (const QChar c : AName) {
        const auto escape = std::find_if(std::begin(NameEscapes), std::end(NameEscapes),
                                         [c](const TNameEscape &e) { return c == e.Character; });
        if (escape == std::end(NameEscapes))
            result += c;
        else
            result += QLatin1String(escape->Escape);
    }
    return result;
}

// Decoded characters are not read again, so %257C gives %7C and not "|".
QString FileNameFromCode(const QString &AText)
{
    if (!AText.contains(u'%'))
        return AText;
    QString result;
    result.reserve(AText.size());
    for (qsizetype i = 0; i < AText.size(); ++i) {
        if (AText.at(i) == u'%') {
            // Near the end the view is shorter than three characters and matches no escape, so a
            // lone "%" there is kept.
            const QStringView three = QStringView(AText).mid(i, 3);
            const auto escape = std::find_if(
                std::begin(NameEscapes), std::end(NameEscapes), [three](const TNameEscape &e) {
                    return three.compare(QLatin1String(e.Escape), Qt::CaseInsensitive) == 0;
                });
            if (escape != std::end(NameEscapes)) {
                result += QChar(escape->Character);
                // Two steps here and one by the loop pass the three characters of the escape.
                i += 2;
                continue;
            }
        }
        result += AText.at(i);
    }
    return result;
}

QString ElementLine(const QString &ACode, const QString &AFile)
{
    return ACode + u'|' + FileNameInCode(AFile);
}

// AResult is left untouched when the result is false. On success its fields are all set afresh, so
// one object can be reused from line to line.
bool ReadElementLine(const QString &ALine, TElementLine &AResult)
{
    // Takes a tag name of letters and underscores, not just the kinds SplitContent knows.
    static const QRegularExpression opening(QStringLiteral("^\\[([A-Za-z_]+)\\]"));
    const QRegularExpressionMatch match = opening.match(ALine);
    if (!match.hasMatch())
        return false;
    const QString closing = QStringLiteral("[/") + match.captured(1) + u']';
    const qsizetype close = ALine.indexOf(closing, match.capturedEnd(), Qt::CaseInsensitive);
    if (close < 0)
        return false;
    const qsizetype end = close + closing.size();
    AResult.Code = ALine.left(end);
    AResult.File.clear();
    AResult.Rest.clear();
    AResult.HasRest = false;
    // Text other than a "|" directly after the closing tag is ignored, and the line still counts
    // as read, with an empty file.
    if (end < ALine.size() && ALine.at(end) == u'|') {
        const QString fields = ALine.mid(end + 1);
        const qsizetype bar = fields.indexOf(u'|');
        // The line is split at the raw "|" before the name is decoded: after the code, "|a%7Cb|2"
        // gives the file "a|b" and the rest "2".
        AResult.File = FileNameFromCode(bar < 0 ? fields : fields.left(bar));
        AResult.HasRest = bar >= 0;
        if (bar >= 0)
            AResult.Rest = fields.mid(bar + 1);
    }
    return true;
}
