#include "listviews/FileTransRows.h"

#include "UI/MessageBox.h"
#include "UI/Palette.h"
#include "UI/SkinHelper.h"
#include "UI/SkinManager.h"
#include "core/DisplayText.h"
#include "core/ExceptionLogger.h"
#include "core/GlobalClient.h"
#include "core/LoginParams.h"
#include "core/ResourceProvider.h"
#include "core/SizeText.h"

#include <QCoreApplication>
#include <QPainter>

#include <algorithm>

namespace FileTransRows {

namespace {

QString Tr(const char *AText)
{
    return QCoreApplication::translate("FileTransRows", AText);
}

bool Incoming(const TFileTransSession &ASession)
{
    return !ASession.FSenderIsMe;
}

// The hot areas of the links, from the row's right edge.
TLink Accept()
{
    return {Tr("接受"), 110, 82, 0, laAccept};
}

TLink Cancel(int AIndex)
{
    return {Tr("取消"), 32, 4, AIndex, laCancel};
}

TLink Remove(int AIndex, int AToRight)
{
    return {Tr("移除"), 32, AToRight, AIndex, laRemove};
}

TLink OpenFile()
{
    return {Tr("打开文件"), 164, 113, 7, laOpenFile};
}

TLink OpenDir()
{
    return {Tr("打开文件夹"), 104, 38, 5, laOpenDir};
}

std::vector<TLink> ReceiveLinks(TListKind AKind, const TFileTransSession &ASession)
{
    const bool page = AKind == lkChatPage;
    // On the chat window's page an offline file can be neither refused nor stopped: it waits
    // on the server until it is taken.
    const bool online = !ASession.FIsOfflineFiles;
    switch (ASession.FSessionState) {
    case ftssWaiting:
        if (page)
            return online ? std::vector<TLink>{Accept(), {Tr("拒绝"), 32, 4, 2, laRefuse}}
                          : std::vector<TLink>{Accept()};
        return {Accept(), {Tr("另存为"), 76, 38, 1, laSaveAs}, {Tr("拒绝"), 32, 4, 2, laRefuse}};
    case ftssP2PBuilding:
        return {Cancel(3)};
    case ftssTransmiting:
        if (page && !online)
            return {};
        return {Cancel(4)};
    case ftssCompleted:
        if (page)
            return {OpenFile(), OpenDir()};
        return {OpenFile(), OpenDir(), Remove(6, 6)};
    }
    return {};
}

std::vector<TLink> SendLinks(TListKind AKind, const TFileTransSession &ASession)
{
    switch (ASession.FSessionState) {
    case ftssWaiting:
        // The offline link is offered only where it is drawn: not while the receiver chooses
        // a place, nor on the chat window's page.
        if (AKind == lkSend && !ASession.FPrepareAccept)
            return {{Tr("发送离线文件"), 115, 40, 0, laSendOffline}, Cancel(1)};
        return {Cancel(1)};
    case ftssP2PBuilding:
        return {Cancel(2)};
    case ftssTransmiting:
        return {Cancel(3)};
    case ftssCompleted:
        return {Remove(4, 4)};
    }
    return {};
}

QRect LinkRect(const TLink &ALink, const QRect &ARect)
{
    const int right = ARect.left() + ARect.width();
    return QRect(right - ALink.FromRight, ARect.top() + 30, ALink.FromRight - ALink.ToRight, 16);
}

QColor Grey()
{
    return CurrentPalette().TextSecondary;
}

} // namespace

std::vector<TLink> Links(TListKind AKind, const TFileTransSession &ASession)
{
    // A failed transfer leaves the lists, wherever it is listed, by the one word every
    // finished row uses (data it kept for a later transfer goes with it); one whose own step
    // failed while the offer stands, or a receive this side could not write, can try again
    // first; a send whose peer left can go to the server instead.
    if (ASession.FSessionError) {
        const TLink remove = Incoming(ASession) ? Remove(6, 6) : Remove(4, 4);
        if (ASession.CanSendOffline())
            return {{Tr("发送离线文件"), 115, 40, 0, laSendOffline}, remove};
        if (ASession.FRetryable)
            return {{Tr("重试"), 72, 42, 8, laRetry}, remove};
        return {remove};
    }
    return Incoming(ASession) ? ReceiveLinks(AKind, ASession) : SendLinks(AKind, ASession);
}

int HitTest(TListKind AKind, const TFileTransSession &ASession, const QRect &ARect, QPoint APoint)
{
    for (const TLink &link : Links(AKind, ASession)) {
        if (LinkRect(link, ARect).contains(APoint))
            return link.Index;
    }
    return -1;
}

const TLink *LinkOf(const std::vector<TLink> &ALinks, int AIndex)
{
    for (const TLink &link : ALinks) {
        if (link.Index == AIndex)
            return &link;
    }
    return nullptr;
}

QString KindText(const TFileTransSession &ASession)
{
    const bool offline = ASession.FIsOfflineFiles;
    if (Incoming(ASession)) {
        if (ASession.FIsDir)
            return offline ? Tr("接收离线文件夹:") : Tr("接收文件夹:");
        return offline ? Tr("接收离线文件:") : Tr("接收文件:");
    }
    if (ASession.FIsDir)
        return offline ? Tr("发送离线文件夹:") : Tr("发送文件夹:");
    return offline ? Tr("发送离线文件:") : Tr("发送文件:");
}

QString PeerName(const TFileTransSession &ASession)
{
    const QString &actual =
        Incoming(ASession) ? ASession.FSender_ActualName : ASession.FReceiver_ActualName;
    if (!actual.isEmpty())
        return actual;
    return Incoming(ASession) ? ASession.FSender_NickName : ASession.FReceiver_NickName;
}

std::vector<TPiece> SecondLine(const TFileTransSession &ASession)
{
    using P = TPiece;
    const QString name = DisplayText(PeerName(ASession));
    const bool offline = ASession.FIsOfflineFiles;
    const QString fromServer = offline ? Tr("(来自服务器)") : QString();
    std::vector<TPiece> pieces;
    const auto progress = [&] {
        if (ASession.FIsDir)
            pieces.push_back(
                {P::Grey,
                 Tr("(第%1/%2个文件)").arg(ASession.FCurFileIndex).arg(ASession.FAllFileCount)});
        pieces.push_back({P::Progress, TransferProgressText(ASession.FPercentage, ASession.FRate)});
    };
    if (ASession.FSessionError)
        return {{P::Failure, (Incoming(ASession) ? Tr("接收失败：") : Tr("发送失败："))
                                 + DisplayText(ASession.FErrorText)}};
    switch (ASession.FSessionState) {
    case ftssWaiting:
        if (Incoming(ASession))
            return {{P::Name, name},
                    {P::Grey, offline ? Tr("给你发送了离线文件:") : Tr("正在向你发送文件")}};
        if (ASession.FPrepareAccept)
            return {{P::Name, name}, {P::Grey, Tr("正在另存为...")}};
        return {{P::Grey, Tr("等待")}, {P::Name, name}, {P::Grey, Tr("接收文件")}};
    case ftssP2PBuilding:
        return {{P::Grey, Tr("正在建立连接...")}};
    case ftssTransmiting:
        if (Incoming(ASession))
            pieces = {
                {P::Grey, Tr("正在从")}, {P::Name, name + fromServer}, {P::Grey, Tr("接收数据")}};
        else if (offline)
            pieces = {{P::Grey, Tr("正在给")}, {P::Name, name}, {P::Grey, Tr("上传离线文件")}};
        else
            pieces = {{P::Grey, Tr("正在向")}, {P::Name, name}, {P::Grey, Tr("发送数据")}};
        progress();
        return pieces;
    case ftssCompleted:
        if (Incoming(ASession))
            return {{P::Grey, Tr("已成功接收")},
                    {P::Name, name + fromServer},
                    {P::Grey, offline ? Tr("发送的离线文件") : Tr("发送的文件")}};
        if (offline)
            return {{P::Grey,
                     ASession.FIsDir ? Tr("离线文件夹已成功上传给") : Tr("离线文件已成功上传给")},
                    {P::Name, name}};
        return {{P::Grey, ASession.FIsDir ? Tr("文件夹已成功发送给") : Tr("文件已成功发送给")},
                {P::Name, name}};
    }
    return pieces;
}

QString PeerStopSentence(const TFileTransSession &ASession, bool ARefused)
{
    if (ARefused)
        return Tr("%1 拒绝了接收文件 \"%2\"");
    return Incoming(ASession) ? Tr("%1 取消了发送文件 \"%2\"") : Tr("%1 取消了接收文件 \"%2\"");
}

QString PeerStopStatus(const TFileTransSession &ASession, bool ARefused)
{
    // A refusal by the peer's safety level says so.
    if (ARefused)
        return ASession.FErrorText.isEmpty() ? Tr("对方拒绝接收...") : ASession.FErrorText;
    return Incoming(ASession) ? Tr("对方已取消发送...") : Tr("对方已取消接收...");
}

QString CountsText(int AReceived, int ASent, int AUnfinished)
{
    return Tr("已接收(%1)  已发送(%2)  未完成(%3)").arg(AReceived).arg(ASent).arg(AUnfinished);
}

TRowImages TRowImages::FromSkin()
{
    TRowImages images;
    if (SkinManager) {
        images.Waiting = SkinManager->GetStyleImageByName(
            QStringLiteral("ControlStyle\\ZoneView\\Default\\ZoneHover.png"));
        images.Running = SkinManager->GetStyleImageByName(
            QStringLiteral("ControlStyle\\ZoneView\\Default\\ZoneSelected.png"));
    }
    return images;
}

void Draw(QPainter &APainter, TListKind AKind, const TFileTransSession &ASession,
          const QRect &ARect, int AHitTestIndex, const TRowImages &AImages)
{
    const TPalette &palette = CurrentPalette();
    const int L = ARect.left(), T = ARect.top(), Rt = ARect.left() + ARect.width();
    const TFileTransSessionState state =
        ASession.FSessionError ? ftssCompleted : ASession.FSessionState;
    if (state == ftssWaiting && !AImages.Waiting.isNull())
        TSkinHelper::DrawButton(APainter, AImages.Waiting, ARect, 8);
    else if ((state == ftssP2PBuilding || state == ftssTransmiting) && !AImages.Running.isNull())
        TSkinHelper::DrawButton(APainter, AImages.Running, ARect, 8);
    // A session made on a worker thread may have come before its type's icon was drawn.
    const QImage icon = ASession.FFileIcon.isNull() ? GetExtIconImage(ASession.FFileNameOrDir)
                                                    : ASession.FFileIcon;
    if (!icon.isNull())
        APainter.drawImage(QRect(L + 4, T + (ARect.height() - 48) / 2, 48, 48), icon);

    const QFont font = TSkinHelper::MakeFont(UIFontName, 12, 0);
    QFont underlined = font;
    underlined.setUnderline(true);
    APainter.setFont(font);
    const QFontMetrics metrics(font);
    // Pieces drawn one after another from the left; the piece that reaches the line's limit
    // ends there with an ellipsis, never cut in the middle of a letter.
    int x = L + 56;
    const auto put = [&](const QString &AText, const QColor &AColour, int ATop, int ALimit) {
        if (AText.isEmpty() || x >= ALimit)
            return;
        APainter.setPen(AColour);
        const QString shown = metrics.elidedText(AText, Qt::ElideRight, ALimit - x);
        APainter.drawText(QRect(x, ATop, ALimit - x, 22), Qt::AlignLeft | Qt::AlignVCenter, shown);
        x = shown == AText ? x + metrics.horizontalAdvance(AText) : ALimit;
    };

    // First line: the kind, the name and, once finished, how long ago.
    const bool timed = !ASession.FCompleteTimeString.isEmpty();
    put(KindText(ASession), palette.Link, T + 8, Rt - 4);
    put(DisplayText(ASession.FFileShowName), palette.Text, T + 8, timed ? Rt - 64 : Rt - 4);
    if (timed && GlobalClient) {
        APainter.setPen(Grey());
        APainter.drawText(QRect(Rt - 64, T + 8, 60, 22), Qt::AlignRight | Qt::AlignVCenter,
                          GlobalClient->ServerInfo()->GetOffsetTimeStr(ASession.FCompleteTime));
    }

    // Second line: what is going on, then the links. The words end where the leftmost link
    // begins, whichever links the row has, so that they never run under one.
    const std::vector<TLink> links = Links(AKind, ASession);
    int limit = Rt - 4;
    for (const TLink &link : links)
        limit = std::min(limit, Rt - link.FromRight - 6);
    x = L + 56;
    for (const TPiece &piece : SecondLine(ASession)) {
        const QColor colour = piece.Kind == TPiece::Name       ? palette.Link
                              : piece.Kind == TPiece::Progress ? palette.Online
                              : piece.Kind == TPiece::Failure  ? palette.Text
                                                               : Grey();
        put(piece.Text, colour, T + 30, limit);
    }
    for (const TLink &link : links) {
        APainter.setFont(link.Index == AHitTestIndex ? underlined : font);
        APainter.setPen(palette.Link);
        APainter.drawText(QRect(Rt - link.FromRight, T + 30, link.FromRight, 22),
                          Qt::AlignLeft | Qt::AlignVCenter, link.Text);
    }
    APainter.setFont(font);
}

void TellNotOffered(const QString &APath)
{
    static const TLogScope log("FileTransRows", "FileTransRows");
    log.LogText(QStringLiteral("the file was not offered: ") + APath, "TellNotOffered");
    if (!GlobalClient || !GlobalClient->Logined())
        RyMessageBox(Tr("未登录，消息无法发送！"), mbtOK, mbiWarning);
}

} // namespace FileTransRows
