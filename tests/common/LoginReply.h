// A sign-in reply as the server sends it, for tests of what the session reads from it, and
// the session's own steps of taking it in (without a connection).
#pragma once

#include <QString>

class TBitDocument;
class TGlobalClient;

struct TLoginReplyUser {
    qint32 UserId = 10001;
    QString UserName = QStringLiteral("test01");
    QString NickName = QStringLiteral("小林");
    QString ActualName = QStringLiteral("林小明");
    QString FaceFile = QStringLiteral("10001_face.png");
};

// "Users.Login[ACK]" with "errorcode" 0, the server information and every "userdata_" node
// of the user, in the order the session reads them. Values not given are fixed test values.
void FillLoginReply(TBitDocument &ADoc, const TLoginReplyUser &AUser = TLoginReplyUser());
// Removes a node below the root, and with it whatever the readers take after it.
void RemoveReplyNode(TBitDocument &ADoc, const QString &AName);

// What the session does with a successful reply for the account objects and the options:
// lift the sub-command stop mark of the last sign-out, take in the server information, the
// current user, the remembered accounts and the user's folders, then the configuration's
// load, sign-in default, auto-login choice and save; and mark the session signed in.
void TakeLoginReply(TGlobalClient &AClient, TBitDocument &ADoc);
