// The one-line preview of a message content.
#include "messaging/ContentPreview.h"

#include "core/ContentText.h"
#include "core/DisplayText.h"
#include "messaging/Database.h"

#include <QCoreApplication>
#include <QRegularExpression>

namespace {

QString Tr(const char *AText)
{
    return QCoreApplication::translate("ContentPreview", AText);
}

QString ElementMark(const QString &ACode)
{
    if (ACode.startsWith(QLatin1String("[Msg_Image]")))
        return Tr("[图片]");
    if (ACode.startsWith(QLatin1String("[Msg_Audio]")))
        return Tr("[语音]");
    if (ACode.startsWith(QLatin1String("[Msg_UserId]")))
        return TDatabaseManager::GetReadableText(ACode);
    if (ACode.startsWith(QLatin1String("[Msg_RefuseFile]"))
        || ACode.startsWith(QLatin1String("[Msg_FileTrans]")))
        return Tr("[文件]");
    // Files offered, received, shared or cancelled: the mark and the file's plain name.
    return Tr("[文件]") + TDatabaseManager::GetReadableText(ACode);
}

} // namespace

QString ContentPreview(const QString &AContent)
{
    static const QRegularExpression emotion(QStringLiteral("\\[EM\\].*?\\[/EM\\]"),
                                            QRegularExpression::CaseInsensitiveOption);
    QString line;
    bool afterRefusal = false;
    for (const TContentPiece &piece : SplitContent(AContent, false)) {
        if (piece.Element) {
            line += ElementMark(piece.Text);
            afterRefusal = piece.Text.startsWith(QLatin1String("[Msg_RefuseFile]"));
            // The values after a transfer record are not text.
            if (piece.Text.startsWith(QLatin1String("[Msg_FileTrans]")))
                break;
            continue;
        }
        QString text = piece.Text;
        // A refused-file notice is "|path|sentence" after its element: only the sentence.
        if (afterRefusal && text.startsWith(u'|'))
            text = text.mid(text.lastIndexOf(u'|') + 1);
        afterRefusal = false;
        line += UnescapeTypedText(text.replace(emotion, Tr("[表情]")));
    }
    return DisplayText(line.trimmed());
}
