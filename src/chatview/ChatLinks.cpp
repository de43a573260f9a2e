// The link actions of a conversation page: names, parsing and writing.
#include "chatview/ChatLinks.h"

#include <QUrl>
#include <QUrlQuery>

namespace {

struct TActionName {
    TChatLinkAction Action;
    const char *Name;
};

// The page writes these names (conversation.js, chatview.js, group.js): one table for both.
const TActionName ActionNames[] = {
    {TChatLinkAction::LoadMessageAround, "loadmessagearound"},
    {TChatLinkAction::LoadGroupMessageAround, "loadgroupmessagearound"},
    {TChatLinkAction::LoadRoomMessageAround, "loadroommessagearound"},
    {TChatLinkAction::ImageMenu, "imagemenu"},
    {TChatLinkAction::PopMenu, "popmenu"},
    {TChatLinkAction::QuickPopMenu, "quickpopmenu"},
    {TChatLinkAction::OpenImage, "openimage"},
    {TChatLinkAction::CellClickImage, "cellclickimage"},
    {TChatLinkAction::CancelUpload, "cancelupload"},
    {TChatLinkAction::OpenFileSave, "openfilesave"},
    {TChatLinkAction::OpenFileDir, "openfiledir"},
    {TChatLinkAction::DownloadFile, "downloadfile"},
    {TChatLinkAction::DownloadShareFile, "downloadsharefile"},
    {TChatLinkAction::DownloadReceiveFile, "downloadreceivefile"},
    {TChatLinkAction::OpenFile, "openfile"},
    {TChatLinkAction::ResendMsg, "resendmsg"},
    {TChatLinkAction::NoHintAutoWriteBack, "nohintautowriteback"},
    {TChatLinkAction::OpenTransFileFile, "opentransfilefile"},
    {TChatLinkAction::OpenTransFileDir, "opentransfiledir"},
    {TChatLinkAction::OpenTransFileSave, "opentransfilesave"},
    // Written by the conversation windows' own scripts (the older-messages link).
    {TChatLinkAction::LoadMoreRecord, "addrecord"},
    // Written by the system-messages window's page (the "未读" link of a message).
    {TChatLinkAction::SysMsgReaded, "sysmsgreaded"},
};

const QString HostPrefix = QStringLiteral("about-");

// The argument names of a link; repeated "pmsg"/"pcode" pairs list the page's pictures.
const QString KeyMsg = QStringLiteral("msg");
const QString KeyCode = QStringLiteral("code");
const QString KeyId = QStringLiteral("id");
const QString KeyPictureMsg = QStringLiteral("pmsg");
const QString KeyPictureCode = QStringLiteral("pcode");

// The host as the browser sees it, percent-escapes undone ("%61bout-" is "about-").
QString DecodedHost(const QUrl &AUrl)
{
    return QUrl::fromPercentEncoding(AUrl.host(QUrl::FullyDecoded).toUtf8()).toLower();
}

} // namespace

const QList<TChatLinkAction> &AllChatLinkActions()
{
    static const QList<TChatLinkAction> all = [] {
        QList<TChatLinkAction> list;
        for (const TActionName &a : ActionNames)
            list.append(a.Action);
        return list;
    }();
    return all;
}

QString ChatLinkActionName(TChatLinkAction AAction)
{
    for (const TActionName &a : ActionNames) {
        if (a.Action == AAction)
            return QLatin1String(a.Name);
    }
    return QString();
}

std::optional<TChatLinkAction> ChatLinkActionByName(const QString &AName)
{
    for (const TActionName &a : ActionNames) {
        if (AName == QLatin1String(a.Name))
            return a.Action;
    }
    return std::nullopt;
}

bool IsChatLinkHost(const QUrl &AUrl)
{
    return DecodedHost(AUrl).startsWith(HostPrefix);
}

bool ParseChatLink(const QUrl &AUrl, TChatLink &ALink)
{
    if (!AUrl.isValid() || AUrl.scheme() != QLatin1String("http") || !AUrl.userInfo().isEmpty()
        || AUrl.port() != -1 || AUrl.path() != QLatin1String("/"))
        return false;
    const QString host = AUrl.host(QUrl::FullyEncoded);
    if (!host.startsWith(HostPrefix) || host != DecodedHost(AUrl))
        return false;
    const std::optional<TChatLinkAction> action =
        ChatLinkActionByName(host.mid(HostPrefix.size()));
    if (!action)
        return false;
    TChatLinkArguments arguments;
    QStringList pictureMsgs, pictureCodes;
    const QUrlQuery query(AUrl);
    for (const auto &[key, value] : query.queryItems(QUrl::FullyDecoded)) {
        if (key == KeyMsg)
            arguments.MsgId = value;
        else if (key == KeyCode)
            arguments.Code = value;
        else if (key == KeyId)
            arguments.Id = value;
        else if (key == KeyPictureMsg)
            pictureMsgs.append(value);
        else if (key == KeyPictureCode)
            pictureCodes.append(value);
        else
            return false;
    }
    if (pictureMsgs.size() != pictureCodes.size())
        return false;
    for (qsizetype i = 0; i < pictureMsgs.size(); ++i)
        arguments.Pictures.append({pictureMsgs.at(i), pictureCodes.at(i)});
    ALink.Action = *action;
    ALink.Arguments = arguments;
    ALink.Nonce = AUrl.fragment(QUrl::FullyDecoded);
    return true;
}

QUrl ChatLinkUrl(TChatLinkAction AAction, const TChatLinkArguments &AArguments,
                 const QString &ANonce)
{
    // The same encoding as the page's encodeURIComponent, so that "+" stays "+".
    QStringList items;
    const auto add = [&items](const QString &AKey, const QString &AValue) {
        items.append(AKey + u'=' + QString::fromLatin1(QUrl::toPercentEncoding(AValue)));
    };
    if (!AArguments.MsgId.isEmpty())
        add(KeyMsg, AArguments.MsgId);
    if (!AArguments.Code.isEmpty())
        add(KeyCode, AArguments.Code);
    if (!AArguments.Id.isEmpty())
        add(KeyId, AArguments.Id);
    for (const TChatAttachmentRef &picture : AArguments.Pictures) {
        add(KeyPictureMsg, picture.MsgId);
        add(KeyPictureCode, picture.Code);
    }
    QUrl url(QStringLiteral("http://about-") + ChatLinkActionName(AAction) + QStringLiteral("/"));
    if (!items.isEmpty())
        url.setQuery(items.join(u'&'), QUrl::StrictMode);
    url.setFragment(ANonce);
    return url;
}
