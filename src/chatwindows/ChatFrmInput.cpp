// The chat window's input side: sending the box and files, the typing status, quick replies,
// a room made by dragging a third user onto the window, and the window
// shake with its notices.
#include "chatwindows/ChatFrm.h"
#include "chatwindows/CombinedChatFrm.h"

#include "chatwindows/ChatInput.h"
#include "chatwindows/ChatPageScripts.h"
#include "chatwindows/ChatWindowCommands.h"
#include "chatwindows/ConversationCommon.h"

#include "UI/Button.h"
#include "UI/DropDownButton.h"
#include "UI/MessageBox.h"
#include "UI/PopupMenu.h"
#include "UI/Resource.h"
#include "UI/RichEdit.h"
#include "chatview/ChatBox.h"
#include "chatview/LocalScheme.h"
#include "core/Common.h"
#include "core/Config.h"
#include "core/ContentText.h"
#include "core/CurrentUser.h"
#include "core/ExceptionLogger.h"
#include "core/GlobalClient.h"
#include "core/LoginParams.h"
#include "directory/Rooms.h"
#include "messaging/Chat.h"
#include "messaging/Database.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMenu>
#include <QMimeData>

#include <chrono>

namespace {

const TLogScope kLog("ChatFrm", "TfrmChat");

QString TimeText(TDateTime AValue)
{
    return DateTimeToQDateTime(AValue).toString(QStringLiteral("HH:mm:ss"));
}

quint32 TickCount()
{
    if (TfrmChat::Timings().TickCount)
        return TfrmChat::Timings().TickCount();
    using namespace std::chrono;
    return quint32(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

} // namespace

const QString TfrmChat::UserDragType = QStringLiteral("application/x-tolva-user-id");

void TfrmChat::CreateInput()
{
    FInput = new TChatInput(this, edtInputBox, btnSend,
                            {[this] { SendMessage(); },
                             [this](const QString &AFile) { sendInputBoxOtherFile(AFile); }});
    connect(edtInputBox, &QTextEdit::textChanged, this, &TfrmChat::edtInputBoxChange);
    connect(btnShakeWindow, &TRySpeedButton::clicked, this, &TfrmChat::btnShakeWindowClick);
    connect(btnQuickReply, &TRySpeedButton::clicked, this, &TfrmChat::btnQuickReplyClick);
    FInput->SetHideWhenSnapScreenInOptions(true);
    FInput->FollowToolBar({btnFont, btnEmotion, btnInsertImages, btnInsertFiles, btnSnapScreen});
    pmQuickReply = std::make_unique<TRyPopupMenu>();
}

// ---- sending ------------------------------------------------------------------------------

void TfrmChat::SendMessage()
{
    kLog.Guard("SendMessage", [&] {
        QString text = edtInputBox->GetCodeText();
        if (!FInput->AcceptTextToSend(text))
            return;
        TChatManager *chat = GlobalClient->ChatManager();
        const QString msgId = chat->GetNewMsgId();
        const std::optional<QString> parts = FInput->SuperObjects(text);
        if (!parts)
            return;
        const QString superObjects = *parts;
        const bool important = btnImportant->Down();
        const TMsgLevel level = important ? mlImportant : mlNormal;
        const QString font = FInput->FontString();
        const TDateTime now = Now();
        if (FSendedTrueWritingStatus) {
            FSendedTrueWritingStatus = false;
            chat->SendWritingStatus(FUserId, false);
        }
        if (!text.isEmpty()) {
            // One bubble for the message: whatever becomes of it is its state, under it (on
            // its way, waiting for the connection, sent, or not sent with its resend link).
            // It is drawn once the chat manager has made the pictures its own, from those.
            FOwnBubbles.Expect(msgId);
            const TSendResult result =
                chat->SendMessage(FUserId, msgId, mtChatMsg, level, text, font, superObjects, now);
            ChatBox->AddSendMessage(
                OwnFace(), OwnName(), 0, QString(), TimeText(now), msgId.toLatin1(), text, font,
                false, Conversation::OwnPictureLines(superObjects), false, important, 0);
            NoteKept({FUserId, msgId, mtChatMsg, level, text, font, superObjects, now, 0}, result);
        }
        FInput->ClearAfterSend();
        btnImportant->SetDown(false);
        CombinedChat::NoteSent(this);
    });
}

void TfrmChat::sendInputBoxOtherFile(const QString &AFile)
{
    kLog.Guard("sendInputBoxOtherFile", [&] { FInput->SendFileMessage(AFile, FUserId, ChatBox); });
}

void TfrmChat::edtInputBoxChange()
{
    if (!GlobalClient || !GlobalClient->Config()->ChatOptions()->ShowWritingStatus()
        || FInput->Clearing())
        return;
    kLog.Guard("edtInputBoxChange", [&] {
        const bool empty = edtInputBox->toPlainText().isEmpty();
        if (!empty && !FSendedTrueWritingStatus) {
            FSendedTrueWritingStatus = true;
            GlobalClient->ChatManager()->SendWritingStatus(FUserId, true);
        } else if (empty && FSendedTrueWritingStatus) {
            FSendedTrueWritingStatus = false;
            GlobalClient->ChatManager()->SendWritingStatus(FUserId, false);
        }
    });
}

// ---- quick replies -----------------------------------------------------------------------

void TfrmChat::btnQuickReplyClick()
{
    kLog.Guard("btnQuickReplyClick", [&] {
        const QStringList phrases = GlobalClient->Config()->ChatOptions()->QuickReplyList();
        if (phrases.isEmpty()) {
            if (RyMessageBox(tr("您未添加快捷回复术语，现在要添加吗？"), mbtYesNo, mbiWarning)
                    == mrYes
                && ChatWindowCommands().OpenConfigForm)
                ChatWindowCommands().OpenConfigForm(QStringLiteral("quickreply"));
            return;
        }
        QMenu *items = pmQuickReply->Items();
        items->clear();
        for (const QString &phrase : phrases) {
            QAction *action = items->addAction(phrase);
            connect(action, &QAction::triggered, this, [this, phrase] {
                // The phrase is text: it goes into the box as it is.
                edtInputBox->setPlainText(phrase);
                SendMessage();
            });
        }
        pmQuickReply->Popup(btnQuickReply->mapToGlobal(QPoint(0, btnQuickReply->height())));
    });
}

// ---- dropping files and users -------------------------------------------------------------

void TfrmChat::dragEnterEvent(QDragEnterEvent *AEvent)
{
    if (AEvent->mimeData()->hasUrls() || AEvent->mimeData()->hasFormat(UserDragType))
        AEvent->acceptProposedAction();
}

void TfrmChat::dragMoveEvent(QDragMoveEvent *AEvent)
{
    AEvent->acceptProposedAction();
}

void TfrmChat::dropEvent(QDropEvent *AEvent)
{
    const QMimeData *data = AEvent->mimeData();
    if (data->hasFormat(UserDragType)) {
        bool ok = false;
        const qint32 id = QString::fromLatin1(data->data(UserDragType)).toInt(&ok);
        if (ok)
            dragdropEvent(id);
    } else {
        // Where on the window the files fall makes no difference.
        FInput->DropFiles(TChatInput::LocalFiles(data));
    }
    AEvent->acceptProposedAction();
}

void TfrmChat::dragdropEvent(qint32 ADraggedUserId)
{
    kLog.Guard("dragdropEvent", [&] {
        const QString source = GlobalClient->DragDropObject();
        if (source != u"departmentObject" && source != u"contactObject")
            return;
        const TCurrentUser *me = GlobalClient->CurrentUser();
        if (ADraggedUserId == 0 || ADraggedUserId == me->UserId() || ADraggedUserId == FUserId)
            return;
        const QString name = QuickRoomName(QDate::currentDate(), me->ActualName());
        GlobalClient->RoomManager()
            ->AddRoom(name, tr("快速创建讨论组"), QString(), rjsAllUsers,
                      QString::number(FUserId) + QLatin1Char(',')
                          + QString::number(ADraggedUserId))
            .TellOnFailure(name);
    });
}

// ---- window shake -------------------------------------------------------------------------

void TfrmChat::btnShakeWindowClick()
{
    kLog.Guard("btnShakeWindowClick", [&] {
        if (FLoginStatus == lsOffline || FLoginStatus == lsHide) {
            AddChatBoxHtml_ShakeWindowWhenOffline();
            return;
        }
        const quint32 now = TickCount();
        if (FShakeWindowLastTickCount != 0 && quint32(now - FShakeWindowLastTickCount) < 5000) {
            AddChatBoxHtml_ShakeWindowBusy();
            return;
        }
        // "Sent" only for a shake that left: a peer who blocked the user gets none.
        if (!GlobalClient->ChatManager()->ShakeWindow(FUserId)) {
            AddChatBoxHtml_ShakeWindowNotSent();
            return;
        }
        FShakeWindowLastTickCount = now == 0 ? 1 : now;
        AddChatBoxHtml_ShakeWindowSended();
        ShakeMyWindow();
    });
}

void TfrmChat::ShowReceivedShake()
{
    if (!FPageReady) {
        FReceivedShakeWindow = true;
        return;
    }
    AddChatBoxHtml_ReceivedShakeWindow();
    ShakeMyWindow();
}

void TfrmChat::ShakeMyWindow()
{
    // A conversation in the combined window shakes the combined window.
    if (TfrmChatPageControl *host = CombinedChat::HostOf(this)) {
        host->ShakeWindow();
        return;
    }
    // A running shake is neither restarted nor lengthened.
    if (FShakeWindowTimer.isActive())
        return;
    repaint();
    FShakeWindowFlag = 0;
    FShakeWindowLoop = 3;
    FShakeWindowSrcLeft = x();
    FShakeWindowSrcTop = y();
    FShakeWindowTimer.setInterval(Timings().ShakeInterval);
    FShakeWindowTimer.start();
}

QPoint TfrmChat::ShakePosition(int AStep, int ALoops, const QPoint &AOrigin)
{
    // Distances of 4, 3 and 2 pixels around a circle that starts at the top and turns left.
    const int o = ALoops >= 3 ? 4 : ALoops == 2 ? 3 : 2;
    const int h = o / 2;
    // Even steps go the full distance along an axis, odd ones half of it on both.
    static const int dx[8] = {0, -1, -1, -1, 0, 1, 1, 1};
    static const int dy[8] = {-1, -1, 0, 1, 1, 1, 0, -1};
    const int step = AStep & 7;
    const int d = step % 2 ? h : o;
    return AOrigin + QPoint(dx[step] * d, dy[step] * d);
}

void TfrmChat::OnShakeWindowTimer()
{
    kLog.Guard("OnShakeWindowTimer", [&] {
        const QPoint origin(FShakeWindowSrcLeft, FShakeWindowSrcTop);
        if (FShakeWindowLoop <= 0) {
            move(origin);
            FShakeWindowTimer.stop();
            return;
        }
        move(ShakePosition(FShakeWindowFlag, FShakeWindowLoop, origin));
        if (++FShakeWindowFlag == 8) {
            FShakeWindowFlag = 0;
            --FShakeWindowLoop;
        }
        if (FShakeWindowLoop <= 0) {
            move(origin);
            FShakeWindowTimer.stop();
        }
    });
}

void TfrmChat::AddShakeNotice(const QString &AText)
{
    QString icon;
    if (ResourceManager)
        icon = TLocalScheme::Instance().FileToUrl(
            ResourceManager->WebBrowserImageFiles().ShakeWindowImage());
    const QString time = DateTimeToQDateTime(GlobalClient->ServerInfo()->GetCurrentServerTime())
                             .toString(QStringLiteral("HH:mm:ss"));
    ChatBox->AddHtmlLine(ChatPageScripts::IconNotice(icon, time, AText));
}

void TfrmChat::AddChatBoxHtml_ReceivedShakeWindow()
{
    AddShakeNotice(tr("对方向你发送了一个窗口抖动。"));
}

void TfrmChat::AddChatBoxHtml_ShakeWindowSended()
{
    AddShakeNotice(tr("您发送了一个窗口抖动。"));
}

void TfrmChat::AddChatBoxHtml_ShakeWindowBusy()
{
    ChatBox->AddHtmlLine(ChatPageScripts::Hint(
        QStringLiteral("ShakeWindowBusy"), tr("提示：您发送的窗口抖动太频繁，请休息一会儿。")));
}

void TfrmChat::AddChatBoxHtml_ShakeWindowWhenOffline()
{
    ChatBox->AddHtmlLine(
        ChatPageScripts::Hint(QStringLiteral("ShakeWindowWhenOffline"),
                              tr("提示：对方离线或者隐身，因此您不能发送窗口抖动。")));
}

void TfrmChat::AddChatBoxHtml_ShakeWindowNotSent()
{
    ChatBox->AddHtmlLine(ChatPageScripts::Hint(QStringLiteral("ShakeWindowNotSent"),
                                               tr("提示：窗口抖动未能发送。")));
}
