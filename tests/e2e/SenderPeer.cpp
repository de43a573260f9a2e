// The sender of the message tests that end a client abruptly: a session without windows in a
// process of its own, whose home may outlive it (-home DIR). It writes one line per thing it
// does or sees:
//   ready | sent MSGID | refused MSGID | answered MSGID | lost MSGID | settled
// and reads, line by line: "burst USERID N" (N one-to-one messages to the user, one per turn
// of the event loop), "quit". "answered" comes when the server answered a sent message,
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
    TBindingEvent onAnswer{QStringLiteral("Chat.SendMessage[ACK]"), [](TBindingEvent *ASender) {
                               if (const TBitDocument *doc = ASender->Param1As<TBitDocument>())
                                   PeerSay(QStringLiteral("answered ") + doc->GetString(u"msgid"));
                           }};
    auto onLoss = Notices::OnLossMessage.Subscribe(
        [](TStoredMessage *AMessage) { PeerSay(QStringLiteral("lost ") + AMessage->MsgId); });
    auto onReady = Notices::OnLoginSuccess.Subscribe(
        [&] { QTimer::singleShot(0, QCoreApplication::instance(), [&] { sayWhenSettled(); }); });
    std::function<void(qint32, int)> burst = [&](qint32 to, int left) {
        if (left <= 0)
            return;
        TChatManager *chat = client.ChatManager();
        const QString id = chat->GetNewMsgId();
        const bool sent =
            chat->SendMessage(to, id, mtChatMsg, mlNormal, QStringLiteral("burst %1").arg(left),
                              QString(), QString(), Now())
            == TSendResult::Sent;
        PeerSay((sent ? QStringLiteral("sent ") : QStringLiteral("refused ")) + id);
        QTimer::singleShot(0, QCoreApplication::instance(),
                           [&burst, to, left] { burst(to, left - 1); });
    };
    return program.Run(client, [&](const QList<QByteArray> &words) {
        if (words.value(0) == "burst" && words.size() >= 3)
            burst(words.at(1).toInt(), words.at(2).toInt());
    });
}
