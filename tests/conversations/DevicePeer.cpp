// The account's other device in the device-window tests: a session without windows in a
// process and home of its own, signed in to a test server as the same user. It writes one
// line per thing it sees:
//   ready | announced SID
// and reads, line by line: "sendfile PATH" (the file goes to the own account as an offline
// file, which the transfer manager announces once its upload completes; the path
// percent-encoded, so that any name travels on one line), "quit".
//   tolva-devicepeer PORT LOGINNAME
#include "common/PeerProgram.h"

#include "chatwindows/ChatInput.h"

#include "core/CurrentUser.h"
#include "core/GlobalClient.h"
#include "messaging/Chat.h"
#include "messaging/ChatFileTransfers.h"
#include "peer/FileTrans.h"
#include "peer/FileTransNotices.h"
#include "platform/UsageOnHelp.h"

#include <QUrl>
#include <QUuid>

int main(int argc, char **argv)
{
    if (PrintUsageOnHelp(argc, argv, "usage: tolva-devicepeer PORT LOGINNAME"))
        return 0;
    PeerProgram program(argc, argv);
    if (!program.Valid())
        return 2;
    TGlobalClient client;
    auto onComplete =
        Notices::OnCompleteFileTransSession.Subscribe([](TFileTransSession *ASession) {
            if (!ASession || !ASession->FSenderIsMe)
                return;
            PeerSay(QStringLiteral("announced %1").arg(ASession->FSID));
        });
    return program.Run(client, [&](const QList<QByteArray> &words) {
        if (words.value(0) != "sendfile" || words.size() < 2)
            return;
        const QString path = QUrl::fromPercentEncoding(words.at(1));
        const QString code =
            TChatInput::FileCode(path, QUuid::createUuid().toString(QUuid::WithBraces).toUpper());
        const qint32 me = client.CurrentUser()->UserId();
        QString sid;
        TChatFileTransfers *files = client.ChatFileTransfers();
        if (files->SendInputBoxFile(me, path, sid, code, client.ChatManager()->GetNewMsgId(), code,
                                    QString()))
            files->SendInputBoxFileByOffline(sid);
    });
}
