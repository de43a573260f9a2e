// The markup of message content: message and picture codes, the file kinds, and the
// pictures and files a content names.
#include "messaging/Chat.h"

#include "core/ContentText.h"
#include "core/DisplayText.h"
#include "core/FileKinds.h"
#include "core/MD5.h"
#include "core/SafePath.h"
#include "messaging/ChatShared.h"
#include "messaging/Database.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeData>
#include <QRegularExpression>
#include <QUrl>
#include <QUuid>

using namespace ChatShared;

namespace {

QString NewGuidText()
{
    return QUuid::createUuid().toString(QUuid::WithBraces).toUpper();
}

// Folder and name. Names in received content come from other users: a name that would
// leave its folder gives no path at all, and any other is found under the name a received
// file is stored under.
// The history's file of a message: the name its row stored, or its code gave ("\" a character
// of a file's name), found by the rule every received name is.
QString JoinPath(const QString &folder, const QString &name)
{
    if (folder.isEmpty())
        return QString();
    return ResolveReceivedFile(folder, name);
}

} // namespace

// ---------------------------------------------------------------- unit routines

QString GetClipboardFiles()
{
    // The clipboard exists only in a graphical application.
    auto *application = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    if (!application)
        return QString();
    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
    if (!data || !data->hasUrls())
        return QString();
    QStringList items;
    for (const QUrl &url : data->urls()) {
        if (!url.isLocalFile())
            continue;
        QString name = QDir::toNativeSeparators(url.toLocalFile());
        // A comma text: names holding a blank, a comma or a quote are quoted.
        if (name.contains(u' ') || name.contains(u',') || name.contains(u'"'))
            name = QLatin1Char('"') + name.replace(QStringLiteral("\""), QStringLiteral("\"\""))
                   + QLatin1Char('"');
        items << name;
    }
    return items.join(QLatin1Char(','));
}

// ---------------------------------------------------------------- markup

QString TChatManager::GetNewMsgId()
{
    return MD5StringHex(NewGuidText(), true);
}

qint32 TChatManager::GetNewSuperObjectId()
{
    if (FCurrentSuperObjectId == 2147483647)
        FCurrentSuperObjectId = 10000;
    else
        ++FCurrentSuperObjectId;
    return FCurrentSuperObjectId;
}

QStringList TChatManager::split(const QString &src, const QString &dec)
{
    if (dec.isEmpty())
        return src.isEmpty() ? QStringList() : QStringList{src};
    return src.split(dec, Qt::SkipEmptyParts);
}

QString TChatManager::GetSuperObjectCode(const QString &AFileName)
{
    return ChatLog.Guard("GetSuperObjectCode", QString(), [&]() -> QString {
        const QString name = AFileName.trimmed();
        if (name.isEmpty())
            return QString();
        const QFileInfo info(name);
        if (!info.exists() || !info.isFile())
            return QString();
        const QString fileName = info.fileName();
        const qsizetype dot = fileName.lastIndexOf(u'.');
        if (dot <= 0 || dot == fileName.size() - 1)
            return QString();
        const QString ext = fileName.mid(dot);
        QString base = fileName.left(dot);
        const QString guid = NewGuidText();
        if (IsImageFileExt(ext))
            return QStringLiteral("[Msg_Image]") + guid + ext + QStringLiteral("[/Msg_Image]");
        if (!IsDocumentFileExt(ext))
            return QString();
        const QStringList pieces = split(base, QStringLiteral("-{"));
        if (!pieces.isEmpty()) {
            const QString last = pieces.last().left(pieces.last().size() - 1);
            static const QRegularExpression pattern(QStringLiteral(
                "^[A-Za-z0-9]{8}-[A-Za-z0-9]{4}-[A-Za-z0-9]{4}-[A-Za-z0-9]{4}-[A-Za-z0-9]{12}$"));
            const QString old = QLatin1Char('{') + last + QLatin1Char('}');
            // Only a GUID that really stands in braces in the name is replaced; a name that
            // merely ends in GUID-shaped text gets its own GUID like any other.
            if (pattern.match(last).hasMatch() && base.contains(old, Qt::CaseInsensitive)) {
                base.replace(old, guid, Qt::CaseInsensitive);
                return QStringLiteral("[Msg_File]") + FileNameInCode(base + ext)
                       + QStringLiteral("[/Msg_File]");
            }
        }
        return QStringLiteral("[Msg_File]") + FileNameInCode(base + QLatin1Char('-') + guid + ext)
               + QStringLiteral("[/Msg_File]");
    });
}

QString TChatManager::GetSuperObjectNameCode(qint32 AUserId, const QString &AUserName)
{
    return QStringLiteral("[Msg_UserId]@") + AUserName + QLatin1Char('-')
           + QString::number(AUserId) + QStringLiteral("[/Msg_UserId]");
}

bool TChatManager::ReadMentionCode(const QString &ACode, QString &AName, qint32 &AUserId)
{
    static const QString open = QStringLiteral("[Msg_UserId]@");
    static const QString close = QStringLiteral("[/Msg_UserId]");
    if (!ACode.startsWith(open) || !ACode.endsWith(close))
        return false;
    const QString inner = ACode.mid(open.size(), ACode.size() - open.size() - close.size());
    const qsizetype dash = inner.lastIndexOf(u'-');
    bool number = false;
    const qint32 id = dash < 0 ? 0 : inner.mid(dash + 1).toInt(&number);
    if (!number)
        return false;
    AName = inner.left(dash);
    AUserId = id;
    return true;
}

QList<qint32> TChatManager::MentionedUserIds(const QString &AContent)
{
    QList<qint32> ids;
    for (const TContentPiece &piece : SplitContent(AContent)) {
        QString name;
        qint32 id = 0;
        if (piece.Element && ReadMentionCode(piece.Text, name, id))
            ids.append(id);
    }
    return ids;
}

QString TChatManager::CodeTypedMentions(const QString &AContent, const QStringList &ACodes)
{
    struct TTyped {
        QString Shown; // "@" and the name in the content's form of typed text
        QString Code;
        bool Placed = false; // the content holds the code already
    };
    std::vector<TTyped> typed;
    bool anyTyped = false;
    for (const QString &code : ACodes) {
        QString name;
        qint32 id = 0;
        if (!ReadMentionCode(code, name, id))
            continue;
        const bool placed = AContent.contains(code);
        typed.push_back({EscapeTypedText(u'@' + DisplayText(name)), code, placed});
        anyTyped = anyTyped || !placed;
    }
    if (!anyTyped)
        return AContent;
    // The mention that stands at APlace: the longest name in the same case, else the longest
    // that differs only in case.
    const auto at = [&](QStringView APlace) -> const TTyped * {
        for (Qt::CaseSensitivity sensitivity : {Qt::CaseSensitive, Qt::CaseInsensitive}) {
            const TTyped *best = nullptr;
            for (const TTyped &mention : typed) {
                if (APlace.startsWith(mention.Shown, sensitivity)
                    && (!best || mention.Shown.size() > best->Shown.size()))
                    best = &mention;
            }
            if (best)
                return best;
        }
        return nullptr;
    };
    QString result;
    for (const TContentPiece &piece : SplitContent(AContent, false)) {
        if (piece.Element) {
            result += piece.Text;
            continue;
        }
        const QString &text = piece.Text;
        for (qsizetype i = 0; i < text.size();) {
            const TTyped *mention = text.at(i) == u'@' ? at(QStringView(text).mid(i)) : nullptr;
            if (!mention) {
                result += text.at(i++);
                continue;
            }
            // The name of a member mentioned by code elsewhere stays the text it is.
            result += mention->Placed ? text.mid(i, mention->Shown.size()) : mention->Code;
            i += mention->Shown.size();
        }
    }
    return result;
}

QString TChatManager::GetFileNameFromSuperObjectCode(const QString &ASuperObjectCode)
{
    const auto inner = [&](int open, int total) {
        const qsizetype length = ASuperObjectCode.size() - total;
        return length > 0 ? ASuperObjectCode.mid(open, length) : QString();
    };
    // The name as it is on disk: a code carries it in its code form.
    if (ASuperObjectCode.contains(QStringLiteral("[Msg_Image]")))
        return FileNameFromCode(inner(11, 23));
    if (ASuperObjectCode.contains(QStringLiteral("[Msg_File]")))
        return FileNameFromCode(inner(10, 21));
    if (ASuperObjectCode.contains(QStringLiteral("[Msg_Audio]")))
        return FileNameFromCode(inner(11, 23));
    return QString();
}

QString TChatManager::GetSuperObjectsFromContent(const QString &AContent,
                                                 const QString &ASuperObjectsPath, qint32 ChatType,
                                                 const QString &AMsgId)
{
    Q_UNUSED(ASuperObjectsPath);
    QString result;
    ChatLog.Guard("GetSuperObjectsFromContent", [&] {
        if (AContent.isEmpty())
            return;
        TCurrentUser *user = GlobalClient ? GlobalClient->CurrentUser() : nullptr;
        const auto folder = [&](QString (TCurrentUser::*path)() const) {
            return user ? (user->*path)() : QString();
        };
        const auto storedName = [&](int chatType) {
            if (AMsgId.isEmpty() || !GlobalClient)
                return QString();
            TDatabaseManager *db = GlobalClient->DatabaseManager();
            switch (chatType) {
            case 1:
                return db->getGroupMessageLocalFileNameByMsgId(AMsgId);
            case 2:
                return db->getRoomMessageLocalFileNameByMsgId(AMsgId);
            default:
                return db->getMessageLocalFileNameByMsgId(AMsgId);
            }
        };
        const auto fileFolder = [&] {
            return ChatType == 0 ? folder(&TCurrentUser::GetUserPath_ReceivedFiles)
                                 : folder(&TCurrentUser::GetUserPath_ShareFiles);
        };
        // The file's name as the message's row stored it (older rows stored the sender's own
        // copy with its whole path: its name is looked up in the folder like any other).
        const auto storedOr = [&](int chatType, const QString &fallback) {
            const QString stored = storedName(chatType);
            if (stored.isEmpty())
                return fallback;
            return QDir::isAbsolutePath(stored) ? QFileInfo(stored).fileName() : stored;
        };
        const QStringList kinds{"Msg_Image",       "Msg_File",   "Msg_CancelFile", "Msg_ShareFile",
                                "Msg_ReceiveFile", "Msg_UserId", "Msg_Audio"};
        for (const QString &kind : kinds) {
            const QString open = QLatin1Char('[') + kind + QLatin1Char(']');
            const QString close = QStringLiteral("[/") + kind + QLatin1Char(']');
            qsizetype from = 0;
            while (true) {
                const qsizetype start = AContent.indexOf(open, from);
                const qsizetype end = AContent.indexOf(close, from);
                if (start < 0 || end < 0 || end < start)
                    break;
                const qsizetype stop = end + close.size();
                const QString element = AContent.mid(start, stop - start);
                const QString inner = AContent.mid(start + open.size(), end - start - open.size());
                // A name inside an element is in its code form; a field of its own in the
                // elements that carry "|"-separated fields.
                const auto field = [&inner](int AIndex) {
                    return FileNameFromCode(inner.section(u'|', AIndex, AIndex));
                };
                QString path;
                if (kind == u"Msg_Image" || kind == u"Msg_Audio") {
                    path = JoinPath(folder(&TCurrentUser::GetUserPath_ChatFiles),
                                    FileNameFromCode(inner));
                } else if (kind == u"Msg_File") {
                    if (element.contains(QStringLiteral(".mp4")))
                        path = JoinPath(folder(&TCurrentUser::GetUserPath_ChatFiles),
                                        FileNameFromCode(inner));
                    else
                        path = JoinPath(fileFolder(), storedOr(ChatType, FileNameFromCode(inner)));
                } else if (kind == u"Msg_CancelFile") {
                    path = JoinPath(fileFolder(), storedOr(ChatType, FileNameFromCode(inner)));
                } else if (kind == u"Msg_ShareFile") {
                    const QString name = field(3);
                    // One-to-one content never carries shares; its name is taken as it is.
                    path = JoinPath(folder(&TCurrentUser::GetUserPath_ShareFiles),
                                    ChatType == 0 ? name : storedOr(ChatType, name));
                } else if (kind == u"Msg_ReceiveFile") {
                    path = JoinPath(folder(&TCurrentUser::GetUserPath_ReceivedFiles),
                                    storedOr(0, field(1)));
                }
                result += ElementLine(element, path) + QStringLiteral("\r\n");
                from = stop;
            }
        }
    });
    return result;
}
