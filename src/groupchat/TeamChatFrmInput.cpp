// The input side of the group and room windows: the input box on the conversation windows'
// shared input unit, sending the box, files put into the box travelling as shared files of
// the team (announced once they are up), and the mention lookup that a typed "@" opens.
#include "groupchat/TeamChatFrm.h"

#include "chatwindows/ChatInput.h"
#include "chatwindows/ChatViewMenu.h"
#include "chatwindows/CombinedChatFrm.h"
#include "chatwindows/ConversationCommon.h"

#include "UI/Button.h"
#include "UI/DropDownButton.h"
#include "UI/Edit.h"
#include "UI/MessageBox.h"
#include "UI/Palette.h"
#include "UI/Panel.h"
#include "UI/PopupMenu.h"
#include "UI/RichEdit.h"
#include "UI/TextField.h"
#include "UI/ZoneModel.h"
#include "UI/ZoneView.h"
#include "chatview/ChatBox.h"
#include "core/Common.h"
#include "core/CurrentUser.h"
#include "core/DisplayText.h"
#include "core/FieldLimits.h"
#include "core/GlobalClient.h"
#include "core/OtherUser.h"
#include "core/SendResult.h"
#include "directory/ShareFiles.h"
#include "messaging/Chat.h"
#include "messaging/Database.h"

#include <QAction>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QTextCursor>
#include <QTimer>
#include <QUuid>
#include <algorithm>

namespace {

// Sizes of the mention lookup: the panel and its filter edit.
constexpr int LookUpWidth = 120;
constexpr int LookUpHeight = 115;
constexpr int LookUpEditHeight = 22;

} // namespace

void TfrmTeamChat::CreateInput()
{
    FInput = new TChatInput(this, edtInputBox, btnSend,
                            {[this] { SendTeamMessage(); },
                             [this](const QString &AFile) { sendInputBoxOtherFile(AFile); }});
    FInput->FollowToolBar({btnFont, btnEmotion, btnInsertImages, btnInsertFiles, btnSnapScreen});
    FInput->ApplyChatFont();

    // The mention lookup: a filter edit over the members, hidden until "@" is typed.
    pnl_LookUpGroupMember = new TRyPanel(this);
    pnl_LookUpGroupMember->setObjectName(QStringLiteral("pnl_LookUpGroupMember"));
    pnl_LookUpGroupMember->resize(LookUpWidth, LookUpHeight);
    pnl_LookUpGroupMember->SetOnCustomPaint([](QObject *, QPainter &APainter, const QRect &ARect) {
        APainter.fillRect(ARect, CurrentPalette().Paper);
        APainter.setPen(CurrentPalette().Line);
        APainter.drawRect(ARect.adjusted(0, 0, -1, -1));
    });
    edt_LookUpGroupMember = new TRyEdit(pnl_LookUpGroupMember);
    edt_LookUpGroupMember->setObjectName(QStringLiteral("edt_LookUpGroupMember"));
    edt_LookUpGroupMember->SetInputHint(tr("搜索群成员"));
    edt_LookUpGroupMember->setAccessibleName(tr("搜索群成员"));
    LimitToField(edt_LookUpGroupMember, TTextField::LookupText);
    edt_LookUpGroupMember->setGeometry(1, 1, LookUpWidth - 2, LookUpEditHeight);
    zv_LookUpGroupMember->setParent(pnl_LookUpGroupMember);
    zv_LookUpGroupMember->setGeometry(1, LookUpEditHeight + 1, LookUpWidth - 2,
                                      LookUpHeight - LookUpEditHeight - 2);
    zv_LookUpGroupMember->show();
    // The filter edit keeps the keyboard: its arrows move the highlight, Enter takes it.
    zv_LookUpGroupMember->SetAutoFocus(false);
    zv_LookUpGroupMember->setMouseTracking(true);
    zv_LookUpGroupMember->installEventFilter(this);
    // A click takes the member clicked, as a double click does.
    const auto mention = [this](QObject *, TZone *AZone, const QRect &, int) {
        if (const TTeamMemberRow *row = RowOf(AZone))
            MentionMember(row->User->UserId(), row->User->ActualName());
    };
    zv_LookUpGroupMember->Events().OnClickZone = mention;
    zv_LookUpGroupMember->Events().OnDblClickZone = mention;
    pnl_LookUpGroupMember->hide();
    connect(edt_LookUpGroupMember, &QLineEdit::textChanged, this,
            &TfrmTeamChat::FilterMentionLookup);
    edt_LookUpGroupMember->installEventFilter(this);
    edtInputBox->installEventFilter(this);
    edtInputBox->viewport()->installEventFilter(this);
    CreateChatBoxLinks();
}

// ---- the conversation view's menu and its links of members and shared files ---------------

void TfrmTeamChat::CreateChatBoxLinks()
{
    ChatBoxMenu = new TChatViewMenu(ChatBox, [this] { acChatBox_ClearExecute(); });
    pmChatBoxFace = new TRyPopupMenu(this);
    acChatBox_quickname = pmChatBoxFace->Items()->addAction(QString());
    acChatBox_quickname->setObjectName(QStringLiteral("acChatBox_quickname"));
    connect(acChatBox_quickname, &QAction::triggered, this, [this] {
        const TTeamMemberRow *row = FindMemberRow(FQuickId);
        if (row)
            MentionMember(FQuickId, row->User->ActualName(), true);
    });
    const auto userId = [](const TChatLinkArguments &AArguments) {
        bool ok = false;
        const qint32 id = AArguments.Id.toInt(&ok);
        return ok ? id : 0;
    };
    ChatBox->SetLinkHandler(TChatLinkAction::QuickPopMenu,
                            [this, userId](const TChatLinkArguments &AArguments) {
                                PrepareFaceMenu(userId(AArguments));
                                if (acChatBox_quickname->isVisible())
                                    pmChatBoxFace->Popup(QCursor::pos());
                            });
    ChatBox->SetLinkHandler(TChatLinkAction::CellClickImage,
                            [this, userId](const TChatLinkArguments &AArguments) {
                                if (const qint32 id = userId(AArguments))
                                    OpenChatWith(id);
                            });
    // Only the user's own uploads are queued here; of those, only this team's stop.
    ChatBox->SetLinkHandler(
        TChatLinkAction::CancelUpload, [this](const TChatLinkArguments &AArguments) {
            TTeamManager *manager = FKind.Manager();
            if (!manager || AArguments.Code.isEmpty())
                return;
            for (const auto &item : manager->ShareFiles()->ShareFilesUploadList()->Items()) {
                if (item->TeamId == FTeamId
                    && item->SuperObjectCode.compare(AArguments.Code, Qt::CaseInsensitive) == 0) {
                    manager->CancelUploadShareFile(FTeamId, item->SID);
                    return;
                }
            }
        });
}

void TfrmTeamChat::acChatBox_ClearExecute()
{
    // The older-messages link is not written again.
    ChatBox->ClearChatItems();
    FOwnBubbles.Clear();
    Conversation::AddWarning(ChatBox, false);
}

const TTeamMemberRow *TfrmTeamChat::FindMemberRow(qint32 AUserId) const
{
    const auto found = std::find_if(FMembers.begin(), FMembers.end(), [&](const auto &ARow) {
        return ARow.User->UserId() == AUserId;
    });
    return found == FMembers.end() ? nullptr : &*found;
}

void TfrmTeamChat::PrepareFaceMenu(qint32 AUserId)
{
    // A face of someone the window does not know as a member opens no menu.
    FQuickId = AUserId;
    const TTeamMemberRow *row = FindMemberRow(AUserId);
    acChatBox_quickname->setVisible(row != nullptr);
    if (row)
        // A "&" of the name is a letter of it, not the item's key.
        acChatBox_quickname->setText(
            QLatin1Char('@')
            + DisplayText(row->User->ActualName()).replace(u'&', QStringLiteral("&&")));
}

// ---- sending ------------------------------------------------------------------------------

void TfrmTeamChat::SendTeamMessage()
{
    HideMentionLookup();
    FLog.Guard("SendGroupMessage", [&] {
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
        const QString font = FInput->FontString();
        const TDateTime now = Now();
        if (!text.isEmpty()) {
            const TMsgLevel level = important ? mlImportant : mlNormal;
            // One bubble for the message, drawn once the chat manager has made its pictures its
            // own: whatever becomes of it is its state, under it.
            const TUnsavedMessage message{level, text, font, superObjects};
            FOwnBubbles.Expect(msgId);
            const TSendResult result = SendToTeam(msgId, message, now);
            const TCurrentUser *me = GlobalClient->CurrentUser();
            ChatBox->AddSendMessage(
                Conversation::LocalFacePath(me->FaceFile(), me->Sex()), me->GetShowTrueName(false),
                0, QString(), Conversation::TimeText(now), msgId.toLatin1(), text, font, false,
                Conversation::OwnPictureLines(superObjects), false, important, 0);
            NoteKept(msgId, result, message);
        }
        FInput->ClearAfterSend();
        btnImportant->SetDown(false);
        CombinedChat::NoteSent(this);
    });
}

TSendResult TfrmTeamChat::SendToTeam(const QString &AMsgId, const TUnsavedMessage &AMessage,
                                     TDateTime ANow)
{
    TChatManager *chat = GlobalClient->ChatManager();
    return FKind.IsRoom ? chat->SendRoomMessage(FTeamId, AMsgId, AMessage.Level, AMessage.Content,
                                                AMessage.Font, AMessage.SuperObjects, ANow)
                        : chat->SendGroupMessage(FTeamId, AMsgId, AMessage.Level, AMessage.Content,
                                                 AMessage.Font, AMessage.SuperObjects, ANow);
}

void TfrmTeamChat::NoteKept(const QString &AMsgId, TSendResult AResult,
                            const TUnsavedMessage &AMessage)
{
    // Sent, or kept by the history: the window no longer holds it alone.
    if (AResult != TSendResult::NotKept) {
        FNotSaved.remove(AMsgId);
    } else {
        FNotSaved.insert(AMsgId, AMessage);
        FOwnBubbles.SetState(AMsgId, TMessageState::NotSent, Conversation::NotSavedText());
    }
    Conversation::SetUnsaved(this, int(FNotSaved.size()));
}

void TfrmTeamChat::OnSendOutcome(const TSendOutcome &AOutcome)
{
    const TSendKind kind = FKind.IsRoom ? TSendKind::Room : TSendKind::Group;
    if (AOutcome.Kind != kind || AOutcome.Id != FTeamId)
        return;
    // A message the page does not show (it was emptied) keeps its state in the history, and
    // shows it with its resend link when the conversation opens again.
    FLog.Guard("OnSendOutcome",
               [&] { FOwnBubbles.SetState(AOutcome.MsgId, AOutcome.State, AOutcome.Reason); });
}

void TfrmTeamChat::ChatBoxResendMessage(const QString &AMsgId)
{
    // The view has already greyed the message's resend link; the message goes again under
    // its id, whole, and its one bubble shows what becomes of it. The history holds the
    // text, or this window does when the history could not keep it.
    FLog.Guard("ChatBoxResendMessage", [&] {
        if (const auto held = FNotSaved.constFind(AMsgId); held != FNotSaved.cend()) {
            const TUnsavedMessage message = *held;
            NoteKept(AMsgId, SendToTeam(AMsgId, message, Now()), message);
            return;
        }
        if (GlobalClient->ChatManager()->ResendTeamMessage(FKind.Team, FTeamId, AMsgId)
            == TSendResult::Refused) {
            // Not found to send (the history cannot be read now): the link comes back.
            QString reason;
            const TMessageState state = GlobalClient->ChatManager()->MessageState(
                FKind.Team.ChatCategory, AMsgId, ssUnsent, &reason);
            FOwnBubbles.SetState(AMsgId, state, reason);
        }
    });
}

void TfrmTeamChat::sendInputBoxOtherFile(const QString &AFile)
{
    FLog.Guard("sendInputBoxOtherFile", [&] {
        if (!TChatInput::AcceptFileToSend(AFile))
            return;
        const QString guid = QUuid::createUuid().toString(QUuid::WithBraces).toUpper();
        ShareFromConversation(AFile, TChatInput::FileCode(AFile, guid), true);
    });
}

// ---- mentions -----------------------------------------------------------------------------

bool TfrmTeamChat::MentionLookupShown() const
{
    return pnl_LookUpGroupMember->isVisible();
}

void TfrmTeamChat::OpenMentionLookup()
{
    // Over the conversation, just above the tool bar, at the caret's column: the input box
    // stays readable while a member is picked.
    const QRect caret = edtInputBox->cursorRect();
    QPoint at(edtInputBox->viewport()->mapTo(this, caret.topLeft()).x() + 20,
              pnlToolBar->mapTo(this, QPoint()).y() - LookUpHeight - 2);
    at.setX(std::clamp(at.x(), 0, std::max(0, width() - LookUpWidth)));
    at.setY(std::max(0, at.y()));
    pnl_LookUpGroupMember->move(at);
    edt_LookUpGroupMember->clear();
    FilterMentionLookup(QString());
    zv_LookUpGroupMember->BeginUpdate();
    {
        TZoneList *list = zv_LookUpGroupMember->LockZoneList();
        zv_LookUpGroupMember->ScrollUp(10000);
        SelectMentionRow(list->Count() > 0 ? list->Items(0) : nullptr);
        zv_LookUpGroupMember->UnLockZoneList();
    }
    zv_LookUpGroupMember->EndUpdate();
    pnl_LookUpGroupMember->show();
    pnl_LookUpGroupMember->raise();
    edt_LookUpGroupMember->setFocus();
}

void TfrmTeamChat::HideMentionLookup()
{
    if (pnl_LookUpGroupMember && pnl_LookUpGroupMember->isVisible())
        pnl_LookUpGroupMember->hide();
}

void TfrmTeamChat::FilterMentionLookup(const QString &AText)
{
    FilterMemberView(zv_LookUpGroupMember, AText);
    // Enter takes the highlighted member: the highlight stays on a row the person sees,
    // the first one shown when the filter hid it.
    zv_LookUpGroupMember->BeginUpdate();
    {
        TZoneList *list = zv_LookUpGroupMember->LockZoneList();
        TZone *selected = zv_LookUpGroupMember->GetSelected(false);
        if (!selected || !selected->Visible())
            SelectMentionRow(ShownMentionRow(list, -1, 1));
        zv_LookUpGroupMember->UnLockZoneList();
    }
    zv_LookUpGroupMember->EndUpdate();
}

TZone *TfrmTeamChat::ShownMentionRow(TZoneList *AList, int AFrom, int AStep)
{
    for (int i = AFrom + AStep; i >= 0 && i < AList->Count(); i += AStep) {
        if (AList->Items(i)->Visible())
            return AList->Items(i);
    }
    return nullptr;
}

void TfrmTeamChat::SelectMentionRow(TZone *AZone)
{
    TZoneList *list = zv_LookUpGroupMember->LockZoneList();
    for (int i = 0; i < list->Count(); ++i) {
        TZone *zone = list->Items(i);
        if (zone != AZone && zone->Selected())
            zone->SetSelected(false);
    }
    if (AZone) {
        AZone->SetSelected(true);
        zv_LookUpGroupMember->ScrollIntoView(AZone);
    }
    zv_LookUpGroupMember->UnLockZoneList();
}

bool TfrmTeamChat::LookUpKeyDown(QKeyEvent *AEvent)
{
    const int key = AEvent->key();
    if (key == Qt::Key_Escape) {
        // Not a mention after all (an e-mail address): what was typed after the "@" goes on
        // in the message, where the person meant it.
        const QString typed = edt_LookUpGroupMember->text();
        HideMentionLookup();
        edtInputBox->setFocus();
        if (!typed.isEmpty())
            edtInputBox->insertPlainText(typed);
        return true;
    }
    if (key != Qt::Key_Up && key != Qt::Key_Down && key != Qt::Key_Return && key != Qt::Key_Enter)
        return false;
    const TTeamMemberRow *chosen = nullptr;
    zv_LookUpGroupMember->BeginUpdate();
    {
        // Only the rows the filter shows count: the arrows step over hidden ones and stop
        // at the first and the last shown row; Enter never takes a hidden member.
        TZoneList *list = zv_LookUpGroupMember->LockZoneList();
        TZone *selected = zv_LookUpGroupMember->GetSelected(false);
        if (selected && !selected->Visible())
            selected = nullptr;
        if (key == Qt::Key_Up || key == Qt::Key_Down) {
            const int index = selected ? list->IndexOf(selected) : -1;
            TZone *next = ShownMentionRow(list, index, key == Qt::Key_Up ? -1 : 1);
            if (!next)
                next = selected ? selected : ShownMentionRow(list, -1, 1);
            SelectMentionRow(next);
        } else if (selected) {
            chosen = RowOf(selected);
        }
        zv_LookUpGroupMember->UnLockZoneList();
    }
    zv_LookUpGroupMember->EndUpdate();
    if (chosen)
        MentionMember(chosen->User->UserId(), chosen->User->ActualName());
    return true;
}

void TfrmTeamChat::MentionMember(qint32 AUserId, const QString &AName, bool AWithAt)
{
    FLog.Guard("MentionMember", [&] {
        // The code names the member as the server knows them; the box shows "@" and the name
        // as every other place does, as a run that stands for the member, so that the message
        // carries the member chosen at the place chosen.
        const QString code = GlobalClient->ChatManager()->GetSuperObjectNameCode(AUserId, AName);
        const auto &items = FInput->ImageList();
        const auto known = std::find_if(items.begin(), items.end(), [&](const auto &AItem) {
            return AItem.ImageCode == code;
        });
        if (known != items.end() && edtInputBox->ObjectTextIds().contains(known->ImageId)) {
            RyMessageBox(tr("无法@多次相同人员！"), mbtOK, mbiWarning);
            return;
        }
        const quint32 id = known != items.end() ? known->ImageId : InsertName(AUserId, AName);
        // The "@" typed to open the lookup becomes the mention's own.
        QTextCursor cursor = edtInputBox->textCursor();
        if (!AWithAt && !cursor.hasSelection() && cursor.position() > 0
            && edtInputBox->document()->characterAt(cursor.position() - 1) == u'@') {
            cursor.movePosition(QTextCursor::PreviousCharacter, QTextCursor::KeepAnchor);
            edtInputBox->setTextCursor(cursor);
        }
        // Straight into the box at the caret: the clipboard is the user's, never ours.
        edtInputBox->InsertObjectText(QLatin1Char('@') + DisplayText(AName), id);
        edtInputBox->textCursor().insertText(QStringLiteral(" "));
        edtInputBox->setFocus();
        HideMentionLookup();
    });
}

quint32 TfrmTeamChat::InsertName(qint32 AUserId, const QString &AName)
{
    TChatManager *chat = GlobalClient->ChatManager();
    const quint32 id = quint32(chat->GetNewSuperObjectId());
    FInput->AddItem({id, chat->GetSuperObjectNameCode(AUserId, AName), QString()});
    return id;
}

bool TfrmTeamChat::InputEventFilter(QObject *AWatched, QEvent *AEvent)
{
    // The form watches its children from their creation on; the input comes later.
    if (!FInput)
        return false;
    if (AWatched == edt_LookUpGroupMember && AEvent->type() == QEvent::KeyPress)
        return LookUpKeyDown(static_cast<QKeyEvent *>(AEvent));
    if (AWatched == zv_LookUpGroupMember && AEvent->type() == QEvent::MouseMove) {
        // The highlight follows the mouse, so that Enter takes the member pointed at.
        const QPoint at = static_cast<QMouseEvent *>(AEvent)->position().toPoint();
        if (TZone *zone = zv_LookUpGroupMember->GetZoneFromPoint(at); zone && !zone->Selected())
            zone->SetSelected(true);
        return false;
    }
    if (AWatched == edtInputBox && AEvent->type() == QEvent::KeyPress) {
        // Any key of the box hides the lookup; "@" itself goes into the box as typed.
        const auto *key = static_cast<QKeyEvent *>(AEvent);
        FMentionKeyDown = key->text() == QStringLiteral("@");
        if (!FMentionKeyDown)
            HideMentionLookup();
    } else if (AWatched == edtInputBox && AEvent->type() == QEvent::KeyRelease) {
        // Only the release that follows the "@" just typed, whatever the keyboard layout
        // (the key or its Shift goes up first); the release of another key (Esc from the
        // lookup, a Shift, an arrow) leaves a closed lookup closed.
        const auto *key = static_cast<QKeyEvent *>(AEvent);
        const bool typedAt = FMentionKeyDown && !key->isAutoRepeat();
        if (!key->isAutoRepeat())
            FMentionKeyDown = false;
        if (typedAt && !MentionLookupShown()
            && edtInputBox->toPlainText().endsWith(QLatin1Char('@')))
            OpenMentionLookup();
    } else if (AWatched == edtInputBox->viewport() && AEvent->type() == QEvent::MouseButtonPress) {
        HideMentionLookup();
    }
    return false;
}

// ---- shared files in the conversation -------------------------------------------------------

void TfrmTeamChat::OnShareUploadRefresh(const TShareUploadItem &AItem)
{
    if (AItem.TeamId != FTeamId)
        return;
    ShareViews[1]->RedrawView();
    if (AItem.TransmitError) {
        ChatBox->FailSuperObjectStatus(AItem.SuperObjectCode, AItem.ErrorText);
        return;
    }
    ChatBox->UpdateSuperObjectUploadStatus(AItem.SuperObjectCode, AItem.Percentage, AItem.Rate,
                                           AItem.TransmitCompleted);
}

void TfrmTeamChat::OnShareUploadCancel(const TShareUploadItem &AItem)
{
    if (AItem.TeamId != FTeamId)
        return;
    ChatBox->CancelSuperObjectUploadStatus(AItem.SuperObjectCode, AItem.CancelSending);
    TDatabaseManager *db = GlobalClient->DatabaseManager();
    const bool kept =
        FKind.IsRoom ? db->CancelUploadRoomMessage(AItem.MsgId, AItem.SuperObjectCode, FTeamId)
                     : db->CancelUploadGroupMessage(AItem.MsgId, AItem.SuperObjectCode, FTeamId);
    if (!kept)
        FLog.LogText(QStringLiteral("the history keeps %1 as uploading").arg(AItem.MsgId),
                     "OnShareUploadCancel");
}

void TfrmTeamChat::OnShareDownloadRefresh(const TShareDownloadItem &AItem)
{
    // The conversation's cards follow the download by themselves.
    if (AItem.TeamId == FTeamId)
        ShareViews[2]->RedrawView();
}
