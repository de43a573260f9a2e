#include "core/ContentLimits.h"

#include "core/ContentText.h"

#include <QCoreApplication>

qsizetype ContentLength(TContentKind AKind, const QString &AContent)
{
    // A phone and a visitor's page get the text as it was typed; a message travels in its
    // content form, escapes and attachment codes included.
    return AKind == TContentKind::Chat ? AContent.size() : ContentAsTyped(AContent).size();
}

QString ContentTooLongText(TContentKind AKind, const QString &AContent)
{
    const char *sentence = AKind == TContentKind::SMS
                               ? "短信内容过长（%1 个字符，最多 %2 个），请删减后再发送！"
                               : "消息内容过长（%1 个字符，最多 %2 个），请分成几条发送！";
    return QCoreApplication::translate("ContentLimits", sentence)
        .arg(ContentLength(AKind, AContent))
        .arg(MaxContentLength(AKind));
}
