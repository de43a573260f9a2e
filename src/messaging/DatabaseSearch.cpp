// Searching the local history, and the text a reader sees of a stored content.
#include "messaging/Database.h"

#include "messaging/DatabaseShared.h"

#include "core/ContentText.h"

#include <QRegularExpression>

#include <algorithm>
#include <vector>

using namespace DatabaseShared;

// ---- History search -------------------------------------------------------------------------

namespace {

// Only a to z change; every other character compares as it is.
QString AsciiUpper(const QString &text)
{
    QString result = text;
    for (QChar &c : result) {
        if (c >= u'a' && c <= u'z')
            c = QChar(c.unicode() - 32);
    }
    return result;
}

char16_t AsciiUpper(char16_t c)
{
    return c >= u'a' && c <= u'z' ? char16_t(c - 32) : c;
}

// Where upperKeyword (already upper case) occurs in text with a to z compared without regard
// to case, from the given position; -1 when it does not.
qsizetype IndexOfAsciiCaseless(const QString &text, const QString &upperKeyword,
                               qsizetype from = 0)
{
    const qsizetype n = upperKeyword.size();
    if (n == 0)
        return -1;
    const char16_t *t = reinterpret_cast<const char16_t *>(text.constData());
    const char16_t *k = reinterpret_cast<const char16_t *>(upperKeyword.constData());
    const char16_t first = k[0];
    for (qsizetype i = from; i + n <= text.size(); ++i) {
        if (AsciiUpper(t[i]) != first)
            continue;
        qsizetype j = 1;
        while (j < n && AsciiUpper(t[i + j]) == k[j])
            ++j;
        if (j == n)
            return i;
    }
    return -1;
}

// Opening tags whose presence keeps a content from being marked up for display.
const QStringList kMarkupTags = {"[Msg_Image]",       "[EM]",
                                 "[Msg_File]",        "[Msg_RefuseFile]",
                                 "[Msg_CancelFile]",  "[Msg_ShareFile]",
                                 "[Msg_ReceiveFile]", "[Msg_Audio]",
                                 "[Msg_UserId]"};

const QString kHighlightOpen =
    QStringLiteral("<span style='background-color:#F0E68C;border:1px solid #DAA520;'>");
const QString kHighlightClose = QStringLiteral("</span>");

// The plain content as HTML with every occurrence of the keyword (letter case of a to z
// ignored) wrapped in the highlight. The content came from outside, so its text is escaped
// before it becomes markup; each hit keeps its own letters, so the text reads as stored.
QString HighlightKeyword(const QString &content, const QString &keyword)
{
    const QString upperKeyword = AsciiUpper(keyword);
    QString result;
    qsizetype from = 0;
    for (qsizetype at = IndexOfAsciiCaseless(content, upperKeyword); at >= 0;
         at = IndexOfAsciiCaseless(content, upperKeyword, from)) {
        result += content.mid(from, at - from).toHtmlEscaped();
        result += kHighlightOpen + content.mid(at, keyword.size()).toHtmlEscaped()
                  + kHighlightClose;
        from = at + keyword.size();
    }
    result += content.mid(from).toHtmlEscaped();
    return result;
}

} // namespace

QStringList TDatabaseManager::split(const QString &src, const QString &dec)
{
    if (dec.isEmpty())
        return src.isEmpty() ? QStringList() : QStringList{src};
    return src.split(dec, Qt::SkipEmptyParts);
}

QString TDatabaseManager::StripGuidTail(const QString &fileName)
{
    static const QRegularExpression guid(
        QStringLiteral("^[A-Za-z0-9]{8}-[A-Za-z0-9]{4}-[A-Za-z0-9]{4}-[A-Za-z0-9]{4}-"
                       "[A-Za-z0-9]{12}$"));
    const qsizetype dot = fileName.lastIndexOf(u'.');
    const QString ext = dot >= 0 ? fileName.mid(dot) : QString();
    QString base = dot >= 0 ? fileName.left(dot) : fileName;
    // Only a tail after its "-{" separator is the sender's.
    if (!base.contains(QStringLiteral("-{")))
        return fileName;
    const QStringList pieces = split(base, QStringLiteral("-{"));
    if (pieces.isEmpty())
        return fileName;
    QString last = pieces.last();
    last.chop(1);
    if (guid.match(last).hasMatch())
        base.chop(std::min(base.size(), last.size() + 3));
    return base + ext;
}

namespace {

// The reduction of markup to what a reader sees, in one piece of a content.
QString ReduceMarkup(const QString &content)
{
    enum TReduce { Remove, FileName, LastField, Mention };
    struct TStep {
        QString Open;
        QString Close;
        TReduce Reduce;
    };
    static const TStep steps[] = {
        {"[Msg_Image]", "[/Msg_Image]", Remove},
        {"[EM]", "[/EM]", Remove},
        {"[Msg_File]", "[/Msg_File]", FileName},
        {"[Msg_RefuseFile]", "[/Msg_RefuseFile]", Remove},
        {"[Msg_CancelFile]", "[/Msg_CancelFile]", Remove},
        {"[Msg_ShareFile]", "[/Msg_ShareFile]", LastField},
        {"[Msg_ReceiveFile]", "[/Msg_ReceiveFile]", LastField},
        {"[Msg_Audio]", "[/Msg_Audio]", Remove},
        {"[Msg_UserId]", "[/Msg_UserId]", Mention},
    };
    // Every tag begins with "[": most contents have none and are readable as they are.
    if (!content.contains(u'['))
        return content;
    QString text = content;
    for (const TStep &step : steps) {
        // Each round removes at least the opening tag, so the text shrinks until none is left.
        for (qsizetype at = text.indexOf(step.Open); at >= 0; at = text.indexOf(step.Open)) {
            const qsizetype innerStart = at + step.Open.size();
            const qsizetype close = text.indexOf(step.Close, innerStart);
            const QString element =
                close >= 0 ? text.mid(at, close + step.Close.size() - at) : step.Open;
            const QString inner =
                close >= 0 ? text.mid(innerStart, close - innerStart) : QString();
            QString replacement;
            switch (step.Reduce) {
            case Remove:
                break;
            case FileName:
                replacement = TDatabaseManager::StripGuidTail(inner);
                break;
            case LastField:
                // The file name is the last "|" field; the kinds, ids and session ids before
                // it are internal and must not match a search.
                replacement =
                    TDatabaseManager::StripGuidTail(inner.mid(inner.lastIndexOf(u'|') + 1));
                break;
            case Mention:
                replacement = TDatabaseManager::split(inner, QStringLiteral("-")).value(0);
                break;
            }
            text.replace(element, replacement, Qt::CaseInsensitive);
        }
    }
    return text;
}

} // namespace

QString TDatabaseManager::GetReadableText(const QString &content)
{
    // Each element is reduced alone; typed text is reduced in its content form, where a typed
    // tag look-alike is no tag, and then read as typed.
    if (!content.contains(u'[') && !content.contains(u'\\'))
        return content;
    // A file's name is reduced in its code form, so that nothing in it reads as a tag, and
    // then read as it is.
    static const QLatin1String fileElements[] = {QLatin1String("[Msg_File]"),
                                                 QLatin1String("[Msg_ShareFile]"),
                                                 QLatin1String("[Msg_ReceiveFile]")};
    QString text;
    for (const TContentPiece &piece : SplitContent(content, false)) {
        const QString reduced = ReduceMarkup(piece.Text);
        const bool file =
            piece.Element
            && std::any_of(std::begin(fileElements), std::end(fileElements),
                           [&](QLatin1String tag) { return piece.Text.startsWith(tag); });
        text += !piece.Element ? UnescapeTypedText(reduced)
                : file         ? FileNameFromCode(reduced)
                               : reduced;
    }
    return text;
}

template <typename Row>
void TDatabaseManager::Search(const TGroupTable &table, const char *method, bool paged, int id1,
                              int id2, int pagesize, int pageindex, QList<Row> &rows,
                              int &maxpageindex, const QString &search_content, int &lAllMsgCount)
{
    // A match with its place: in its conversation's order (Database.h) within one
    // conversation, in time order across all of a kind.
    struct TMatch {
        QString SendTime;
        qint64 Place;
        qint64 RowId;
        Row Value;
    };
    lAllMsgCount = 0;
    std::vector<TMatch> matches;
    const auto inOrder = [&] {
        std::sort(matches.begin(), matches.end(), [paged](const TMatch &a, const TMatch &b) {
            if (paged && a.Place != b.Place)
                return a.Place < b.Place;
            return a.SendTime != b.SendTime ? a.SendTime < b.SendTime : a.RowId < b.RowId;
        });
    };
    Guard(table.File, method, false, [&](SqlConnection &c) {
        // An empty keyword matches nothing.
        if (!search_content.isEmpty()) {
            const QString keyword = AsciiUpper(search_content);
            // The rows are walked in storage order and only the matches are put in time order:
            // sorting every row of a large history first would cost more than the search.
            const QString where =
                paged ? QStringLiteral(" WHERE %1").arg(table.Condition) : QString();
            SqlQuery q(c, QStringLiteral("SELECT %1, SENDTIME, rowid, SEQ FROM %2%3")
                              .arg(table.Columns, table.Table, where));
            if (paged)
                table.BindConversation(q, id1, id2);
            const int sendTimeColumn = int(QString::fromLatin1(table.Columns).count(u',')) + 1;
            while (q.Next()) {
                const QString content = DecryptContent(q.Text(table.ContentColumn));
                if (IndexOfAsciiCaseless(GetReadableText(content), keyword) < 0)
                    continue;
                TMatch match{q.Text(sendTimeColumn), q.Int64(sendTimeColumn + 2),
                             q.Int64(sendTimeColumn + 1), Row()};
                ReadRow(q, match.Value);
                const bool markedUp =
                    std::any_of(kMarkupTags.begin(), kMarkupTags.end(),
                                [&](const QString &tag) { return content.contains(tag); });
                // Only a keyword found in the content as stored can be marked in it; a hit in
                // the readable text alone (typed quotes or backslashes, a file's plain name)
                // comes back as stored, so that no escaped markup is left for the windows.
                match.Value.Content = markedUp || IndexOfAsciiCaseless(content, keyword) < 0
                                          ? content
                                          : HighlightKeyword(content, search_content);
                matches.push_back(std::move(match));
                ++lAllMsgCount;
            }
        }
        if (!paged)
            return true;
        inOrder();
        CheckPageSize(pagesize);
        maxpageindex = int((qsizetype(matches.size()) + pagesize - 1) / pagesize);
        if (pageindex < 1)
            pageindex = maxpageindex;
        const qsizetype first = qsizetype(pageindex - 1) * pagesize;
        for (qsizetype i = std::max<qsizetype>(0, first);
             i < first + pagesize && i < qsizetype(matches.size()); ++i)
            rows.append(matches[size_t(i)].Value);
        return true;
    });
    // The whole-table forms hand over every match found, even when the walk failed later.
    if (!paged) {
        inOrder();
        for (const TMatch &match : matches)
            rows.append(match.Value);
    }
}

void TDatabaseManager::GetSearchMessages(int userid1, int userid2, int pagesize, int pageindex,
                                         QList<TDB_Message> &AMessages, int &maxpageindex,
                                         const QString &search_content, int &lAllMsgCount)
{
    Search(MessagesTable(), "GetSearchMessages", true, userid1, userid2, pagesize, pageindex,
           AMessages, maxpageindex, search_content, lAllMsgCount);
}

void TDatabaseManager::GetSearchGroupMessages(int groupid, int pagesize, int pageindex,
                                              QList<TDB_GroupMessage> &AGroupMessages,
                                              int &maxpageindex, const QString &search_content,
                                              int &lAllMsgCount)
{
    Search(GroupTable(), "GetSearchGroupMessages", true, groupid, groupid, pagesize, pageindex,
           AGroupMessages, maxpageindex, search_content, lAllMsgCount);
}

void TDatabaseManager::GetSearchRoomMessages(int roomid, int pagesize, int pageindex,
                                             QList<TDB_RoomMessage> &ARoomMessages,
                                             int &maxpageindex, const QString &search_content,
                                             int &lAllMsgCount)
{
    Search(RoomTable(), "GetSearchRoomMessages", true, roomid, roomid, pagesize, pageindex,
           ARoomMessages, maxpageindex, search_content, lAllMsgCount);
}

void TDatabaseManager::GetSearchAllMessages(QList<TDB_Message> &AMessages,
                                            const QString &search_content, int &lAllMsgCount)
{
    int unused = 0;
    Search(MessagesTable(), "GetSearchAllMessages", false, 0, 0, 0, 0, AMessages, unused,
           search_content, lAllMsgCount);
}

void TDatabaseManager::GetSearchAllGroupMessages(QList<TDB_GroupMessage> &AGroupMessages,
                                                 const QString &search_content, int &lAllMsgCount)
{
    int unused = 0;
    Search(GroupTable(), "GetSearchAllGroupMessages", false, 0, 0, 0, 0, AGroupMessages, unused,
           search_content, lAllMsgCount);
}

void TDatabaseManager::GetSearchAllRoomMessages(QList<TDB_RoomMessage> &ARoomMessages,
                                                const QString &search_content, int &lAllMsgCount)
{
    int unused = 0;
    Search(RoomTable(), "GetSearchAllRoomMessages", false, 0, 0, 0, 0, ARoomMessages, unused,
           search_content, lAllMsgCount);
}
