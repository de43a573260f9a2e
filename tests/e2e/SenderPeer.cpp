// The sender of the message tests that end a client abruptly: a session without windows in a
// process of its own, whose home may outlive it (-home DIR). It writes one line per thing it
// does or sees:
//   ready | sent MSGID | refused MSGID | answered MSGID | lost MSGID | settled
// and reads, line by line: "burst USERID N" (N one-to-one messages to the user, one per turn
// of the event loop), "groupburst GROUPID N" and "roomburst ROOMID N" (N messages into a
// group or room the sender belongs to), "quit". Commands read before "ready" are refused,
// since the sender is not yet signed in. "answered" comes when the server answered a sent
// message,
// after the "lost" of one it refused; "settled" comes whenever no sent message awaits its
// receipt any more: after the sign-in (once the messages of an earlier run went again) and
// after a receipt.
//   tolva-senderpeer PORT LOGINNAME [-home DIR]
#include "common/PeerProgram.h"

#include "core/BindingEvents.h"
#include "core/BitDocument.h"
#include "core/CurrentUser.h"
#include "core/GlobalClient.h"
#include "core/Notices.h"
#include "messaging/Chat.h"
#include "messaging/Database.h"
#include "messaging/MessagingNotices.h"
#include "platform/UsageOnHelp.h"

#include <QCoreApplication>
#include <QTimer>

#include <functional>

int main(int argc, char **argv)
{
    if (PrintUsageOnHelp(argc, argv, "usage: tolva-senderpeer PORT LOGINNAME [-home DIR]"))
        return 0;
    PeerProgram program(argc, argv);
    if (!program.Valid())
        return 2;
    TGlobalClient client;
    const auto sayWhenSettled = [&client] {
        if (client.DatabaseManager()->AwaitingMessages(client.CurrentUser()->UserId()).isEmpty())
            PeerSay(QStringLiteral("settled"));
    };
    // After the chat manager's own handler, which settles the message.
    TBindingEvent onReceipt{QStringLiteral("Server:ReceivedMessageReport"),
                            [&](TBindingEvent *) { sayWhenSettled(); }};
    const auto sayAnswered = [](TBindingEvent *ASender) {
        if (const TBitDocument *doc = ASender->Param1As<TBitDocument>())
            PeerSay(QStringLiteral("answered ") + doc->GetString(u"msgid"));
    };
    TBindingEvent onAnswer{QStringLiteral("Chat.SendMessage[ACK]"), sayAnswered};
    TBindingEvent onGroupAnswer{QStringLiteral("GroupChat.SendGroupMessage[ACK]"), sayAnswered};
    TBindingEvent onRoomAnswer{QStringLiteral("RoomChat.SendRoomMessage[ACK]"), sayAnswered};
    auto onLoss = Notices::OnLossMessage.Subscribe(
        [](TStoredMessage *AMessage) { PeerSay(QStringLiteral("lost ") + AMessage->MsgId); });
    auto onReady = Notices::OnLoginSuccess.Subscribe(
        [&] { QTimer::singleShot(0, QCoreApplication::instance(), [&] { sayWhenSettled(); }); });
    // AKind is the command's first word: one-to-one, group or room.
    std::function<void(QByteArray, qint32, int)> burst = [&](QByteArray kind, qint32 to,
                                                             int left) {
        if (left <= 0)
            return;
        TChatManager *chat = client.ChatManager();
        const QString id = chat->GetNewMsgId();
        const QString text = QStringLiteral("burst %1").arg(left);
        TSendResult result;
        if (kind == "groupburst")
            result = chat->SendGroupMessage(to, id, mlNormal, text, QString(), QString(), Now());
        else if (kind == "roomburst")
            result = chat->SendRoomMessage(to, id, mlNormal, text, QString(), QString(), Now());
        else
            result =
                chat->SendMessage(to, id, mtChatMsg, mlNormal, text, QString(), QString(), Now());
        PeerSay(
            (result == TSendResult::Sent ? QStringLiteral("sent ") : QStringLiteral("refused "))
            + id);
        QTimer::singleShot(0, QCoreApplication::instance(),
                           [&burst, kind, to, left] { burst(kind, to, left - 1); });
    };
    return program.Run(client, [&](const QList<QByteArray> &words) {
        const QByteArray kind = words.value(0);
        if ((kind == "burst" || kind == "groupburst" || kind == "roomburst") && words.size() >= 3)
            burst(kind, words.at(1).toInt(), words.at(2).toInt());
    });
}
