// The rows of a transfer list: one session a row, what its two lines say in each state, its
// links and their hot areas. The chat window's transfers page and the transfer manager's
// receive and send lists draw and hit-test their rows here; they differ only in the links
// each list offers.
#pragma once

#include "peer/FileTrans.h"

#include <QColor>
#include <QImage>
#include <QRect>
#include <QString>

#include <vector>

class QPainter;

namespace FileTransRows {

constexpr int RowHeight = 56;

// Which links a row offers: the chat window's page, or the manager's two lists.
enum TListKind { lkChatPage, lkReceive, lkSend };

// What a link does; the list's click handler acts on it.
enum TLinkAction {
    laAccept,
    laSaveAs,
    laRefuse,
    laCancel,
    laSendOffline,
    laOpenFile,
    laOpenDir,
    laRemove,
    laRetry,
};

// A link of a row: its text, its hot area as distances from the row's right edge (left
// included, right excluded), its hit-test index and what it does.
struct TLink {
    QString Text;
    int FromRight = 0;
    int ToRight = 0;
    int Index = 0;
    TLinkAction Action = laCancel;
};

// The links of a session's row in a list, by its direction and state.
std::vector<TLink> Links(TListKind AKind, const TFileTransSession &ASession);
// The hit-test index of the link under a point of the row (rectangle ARect), or -1.
int HitTest(TListKind AKind, const TFileTransSession &ASession, const QRect &ARect, QPoint APoint);
// The link of an index, or none.
const TLink *LinkOf(const std::vector<TLink> &ALinks, int AIndex);

// "接收离线文件:", "发送文件夹:" ...: the row's kind.
QString KindText(const TFileTransSession &ASession);
// The other party's name: the actual name, or the nick name when that is empty.
QString PeerName(const TFileTransSession &ASession);
// One piece of the second line: a text and how it is drawn.
struct TPiece {
    enum TKind { Grey, Name, Progress, Failure } Kind = Grey;
    QString Text;
};
std::vector<TPiece> SecondLine(const TFileTransSession &ASession);

// What the other party did to a transfer it stopped: refused the file, or cancelled its
// receiving (a file the user sent) or its sending (a file the user was offered). The toast's
// sentence ("%1" the party's name, "%2" the file's) and the conversation's short status.
QString PeerStopSentence(const TFileTransSession &ASession, bool ARefused);
QString PeerStopStatus(const TFileTransSession &ASession, bool ARefused);

// "已接收(1)  已发送(1)  未完成(2)".
QString CountsText(int AReceived, int ASent, int AUnfinished);

// The skin images of the row backgrounds: a waiting row's and a running row's.
struct TRowImages {
    QImage Waiting;
    QImage Running;
    // Loaded from the current skin.
    static TRowImages FromSkin();
};

// Says why an offer of a file or folder did not leave where the person is the one to know:
// signed out. (A file in use is told by its own notice; every other refusal is logged.)
void TellNotOffered(const QString &APath);

// Draws the session's row into ARect; AHitTestIndex is the link under the mouse (underlined).
void Draw(QPainter &APainter, TListKind AKind, const TFileTransSession &ASession,
          const QRect &ARect, int AHitTestIndex, const TRowImages &AImages);

} // namespace FileTransRows
