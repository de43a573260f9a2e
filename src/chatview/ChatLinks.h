// The link actions of a conversation page: the closed list of actions a click may ask for,
// the one form in which the page writes them, and the table through which a window says
// what each one does in its view.
//
// A followed link is "http://about-" + action + "/?" + arguments + "#" + the page's nonce.
// The arguments are opaque ids that the program gave the page (a message id, an attachment's
// code, a user or transfer id); a handler resolves them through the managers and the
// databases and never takes one for a path.
#pragma once

#include <QList>
#include <QString>

#include <functional>
#include <map>
#include <optional>

class QUrl;

enum class TChatLinkAction {
    LoadMessageAround,      // the messages around one message of the history list (msg)
    LoadGroupMessageAround, // the same for a group message (msg)
    LoadRoomMessageAround,  // the same for a room message (msg)
    ImageMenu,              // the context menu of a picture (msg, code)
    PopMenu,                // the context menu of the page
    QuickPopMenu,           // the context menu of a member's face (id: user id)
    OpenImage,              // the picture viewer on a picture (msg, code) and all (pictures)
    CellClickImage,         // a member's face clicked: the chat with them (id: user id)
    CancelUpload,           // stop the upload of an own file (msg, code)
    OpenFileSave,           // save a copy of an attachment's file (msg, code)
    OpenFileDir,            // show an attachment's file in its folder (msg, code)
    DownloadFile,           // fetch a received file (msg, code)
    DownloadShareFile,      // fetch a shared file (msg, code)
    DownloadReceiveFile,    // accept an offline file (msg, code)
    OpenFile,               // open an attachment's file or play its clip (msg, code)
    ResendMsg,              // send a message that may be lost once more (msg)
    NoHintAutoWriteBack,    // no more notes on automatic replies (msg)
    OpenTransFileFile,      // open the file of a transfer record (msg, id: transfer id)
    OpenTransFileDir,       // show the file of a transfer record in its folder (msg, id)
    OpenTransFileSave,      // save a copy of the file of a transfer record (id)
    LoadMoreRecord,         // the next older page of a conversation (id: the page's number)
    SysMsgReaded,           // a system message marked read (id: the message's id)
};

// An attachment of the page: its message and its code.
struct TChatAttachmentRef {
    QString MsgId;
    QString Code;
    bool operator==(const TChatAttachmentRef &) const = default;
};

// What a link carries. Fields the action does not use are empty.
struct TChatLinkArguments {
    QString MsgId;
    QString Code;
    QString Id;
    // The picture viewer's list: every picture of the page, in page order.
    QList<TChatAttachmentRef> Pictures;
    bool operator==(const TChatLinkArguments &) const = default;
};

// The arguments of a link that names a transfer.
inline TChatLinkArguments TransferArguments(const QString &ATransferId)
{
    TChatLinkArguments arguments;
    arguments.Id = ATransferId;
    return arguments;
}

using TChatLinkHandler = std::function<void(const TChatLinkArguments &AArguments)>;
// A window's handlers, by action; actions it leaves out keep what the view does itself.
using TChatLinkHandlers = std::map<TChatLinkAction, TChatLinkHandler>;

// Every action, in the table's order.
const QList<TChatLinkAction> &AllChatLinkActions();
// The action's name in links: lower-case letters only ("openfile").
QString ChatLinkActionName(TChatLinkAction AAction);
// The action of an exact name; none for any other text (letter case included).
std::optional<TChatLinkAction> ChatLinkActionByName(const QString &AName);

// A parsed link: the action, its arguments and the nonce it carried.
struct TChatLink {
    TChatLinkAction Action = TChatLinkAction::PopMenu;
    TChatLinkArguments Arguments;
    QString Nonce;
};
// True when AUrl is exactly the form above: scheme "http", no user, password or port, the
// decoded host "about-" + a known action name, the path "/" and only known argument names.
bool ParseChatLink(const QUrl &AUrl, TChatLink &ALink);
// The address of a link, as the page writes it.
QUrl ChatLinkUrl(TChatLinkAction AAction, const TChatLinkArguments &AArguments,
                 const QString &ANonce);
// True when the address's host is an action's ("about-..."), well formed or not: such an
// address is never opened outside and never loaded.
bool IsChatLinkHost(const QUrl &AUrl);
