#include "shell/PopupForm_MsgBoxFrm.h"

#include "UI/Button.h"
#include "UI/Palette.h"
#include "UI/PopupList.h"
#include "UI/Resource.h"
#include "UI/SkinHelper.h"
#include "UI/SkinManager.h"
#include "UI/ZoneView.h"
#include "core/CurrentUser.h"
#include "core/DisplayText.h"
#include "core/ExceptionLogger.h"
#include "core/GlobalClient.h"
#include "directory/Contacts.h"
#include "directory/Groups.h"
#include "directory/Rooms.h"
#include "messaging/ContentPreview.h"
#include "messaging/MessagingNotices.h"
#include "dialogwizard/DialogWizard.h"
#include "shell/MainFrm.h"
#include "shell/MessageBoxHintFrm.h"

#include <QKeyEvent>
#include <QPainter>
#include <QScopeGuard>

#include <algorithm>

namespace {

const TLogScope kLog("PopupForm_MsgBoxFrm", "TfrmPopupForm_MsgBox");

TMsgBoxManager *Box()
{
    return GlobalClient ? GlobalClient->MsgBoxManager() : nullptr;
}

QString ContactName(qint32 AUserId)
{
    // A message of the user's own comes from another device of the account.
    if (AUserId == GlobalClient->CurrentUser()->UserId())
        return MyDevicesName();
    TContactManager *contacts = GlobalClient->ContactManager();
    const auto guard = contacts->Guard();
    TContact *contact = contacts->FindContact(QString::number(AUserId), false);
    return contact ? contact->GetShowTrueName(false) : QString::number(AUserId);
}

QString TeamName(TMsgBoxItemType AKind, qint32 AId)
{
    if (AKind == mbitGroupChatMsg) {
        TGroupManager *groups = GlobalClient->GroupManager();
        const auto guard = groups->Guard();
        const TGroup *group = groups->FindGroup(AId, false);
        return group ? group->GroupName() : QString::number(AId);
    }
    TRoomManager *rooms = GlobalClient->RoomManager();
    const auto guard = rooms->Guard();
    const TRoom *room = rooms->FindRoom(AId, false);
    return room ? room->RoomName() : QString::number(AId);
}

// The first line of a request or answer row; rooms use the groups' texts.
QString RequestTitle(TMsgBoxItemType AKind)
{
    switch (AKind) {
    case mbitJoinRequest:
        return TfrmPopupForm_MsgBox::tr("您收到一个加联系人请求");
    case mbitJoinResponse:
        return TfrmPopupForm_MsgBox::tr("您收到一个加联系人回复");
    case mbitJoinGroupRequest:
    case mbitJoinRoomRequest:
        return TfrmPopupForm_MsgBox::tr("您收到一个加群请求");
    default:
        return TfrmPopupForm_MsgBox::tr("您收到一个加群回复");
    }
}

QRect OpenLinkRect(const QRect &ARow)
{
    return QRect(ARow.right() + 1 - 64, ARow.y() + 4, 30, 22);
}

QRect IgnoreLinkRect(const QRect &ARow)
{
    return QRect(ARow.right() + 1 - 32, ARow.y() + 4, 30, 22);
}

// The entry's kind and source, as the message box's items carry them.
void Fill(const TMsgBoxItem &AItem, TMsgBoxItemClass &AEntry)
{
    switch (AItem.FItemType) {
    case mbitChatMsg: {
        const auto &item = static_cast<const TMsgBoxItem_ChatMsg &>(AItem);
        AEntry.FUserId = item.FSender_UserId;
        AEntry.FName = ContactName(item.FSender_UserId);
        AEntry.FContent = item.FContent;
        break;
    }
    case mbitGroupChatMsg:
        AEntry.FTeamId = static_cast<const TMsgBoxItem_GroupChatMsg &>(AItem).FGroupId;
        AEntry.FName = TeamName(AItem.FItemType, AEntry.FTeamId);
        AEntry.FContent = static_cast<const TMsgBoxItem_TeamChatMsg &>(AItem).FContent;
        break;
    case mbitRoomChatMsg:
        AEntry.FTeamId = static_cast<const TMsgBoxItem_RoomChatMsg &>(AItem).FRoomId;
        AEntry.FName = TeamName(AItem.FItemType, AEntry.FTeamId);
        AEntry.FContent = static_cast<const TMsgBoxItem_TeamChatMsg &>(AItem).FContent;
        break;
    case mbitJoinRequest: {
        const auto &item = static_cast<const TMsgBoxItem_JoinRequest &>(AItem);
        AEntry.FContent = item.FContent;
        AEntry.FUserId = item.FSender;
        break;
    }
    case mbitJoinResponse: {
        const auto &item = static_cast<const TMsgBoxItem_JoinResponse &>(AItem);
        AEntry.FContent = item.FContent;
        AEntry.FUserId = item.FSender;
        AEntry.FAgree = item.FAgree;
        break;
    }
    case mbitJoinGroupRequest: {
        const auto &item = static_cast<const TMsgBoxItem_JoinGroupRequest &>(AItem);
        AEntry.FContent = item.FContent;
        AEntry.FUserId = item.FSender;
        AEntry.FTeamId = item.FGroupId;
        break;
    }
    case mbitJoinGroupResponse: {
        const auto &item = static_cast<const TMsgBoxItem_JoinGroupResponse &>(AItem);
        AEntry.FContent = item.FContent;
        AEntry.FUserId = item.FSender;
        AEntry.FTeamId = item.FGroupId;
        AEntry.FAgree = item.FAgree;
        break;
    }
    case mbitJoinRoomRequest: {
        const auto &item = static_cast<const TMsgBoxItem_JoinRoomRequest &>(AItem);
        AEntry.FContent = item.FContent;
        AEntry.FUserId = item.FSender;
        AEntry.FTeamId = item.FRoomId;
        break;
    }
    case mbitJoinRoomResponse: {
        const auto &item = static_cast<const TMsgBoxItem_JoinRoomResponse &>(AItem);
        AEntry.FContent = item.FContent;
        AEntry.FUserId = item.FSender;
        AEntry.FTeamId = item.FRoomId;
        AEntry.FAgree = item.FAgree;
        break;
    }
    case mbitSystem:
        break;
    }
}

} // namespace

TfrmPopupForm_MsgBox::TfrmPopupForm_MsgBox(QWidget *AOwner) : TRySkinPopupForm(AOwner)
{
    setAccessibleName(tr("消息盒子"));
    setWindowTitle(tr("消息盒子"));
    resize(ClientWidth, 111);
    zvItems = CreatePopupZoneView(this);
    zvItems->setAccessibleName(tr("消息盒子"));
    TZoneEvents &events = zvItems->Events();
    events.OnDrawZone = [this](QObject *, QPainter &APainter, TZone *AZone, const QRect &ARect) {
        // A row that fails to draw leaves the others drawn.
        kLog.Guard("zvItemsDrawZone", [&] { DrawZone(APainter, AZone, ARect); });
    };
    events.OnClickZone = [this](QObject *, TZone *AZone, const QRect &, int AHitTestIndex) {
        Hold("zvItemsClickZone", [&] { ClickZone(AZone, AHitTestIndex); });
    };
    events.OnDblClickZone = [this](QObject *, TZone *AZone, const QRect &, int) {
        Hold("zvItemsDblClickZone", [&] { ClickZone(AZone, OpenLinkHit); });
    };
    events.OnZoneHitTest = [this](QObject *, TZone *, const QRect &ARect, int AX, int AY,
                                  int &AHitTestIndex) {
        if (AX >= ARect.right() + 1 - 64 && AX < ARect.right() + 1 - 36)
            AHitTestIndex = OpenLinkHit;
        else if (AX >= ARect.right() + 1 - 32 && AX < ARect.right() + 1 - 6)
            AHitTestIndex = IgnoreLinkHit;
        Q_UNUSED(AY);
        zvItems->setCursor(AHitTestIndex >= 0 ? Qt::PointingHandCursor : Qt::ArrowCursor);
    };
    events.OnDrawClient = [this](QObject *, QPainter &APainter, const QRect &ARect) {
        if (!FMsgBoxItemClassList.empty())
            return;
        const QFont font = TSkinHelper::MakeFont(UIFontName, UIFontSize, 0);
        APainter.setFont(font);
        APainter.setPen(PopupSkin().DisabledText);
        APainter.drawText(ARect.translated(0, 10), Qt::AlignCenter, tr("没有未读消息"));
    };
    btnOpenAll = new TRyButton(this);
    btnOpenAll->SetCaption(tr("打开所有"));
    btnOpenAll->setAccessibleName(tr("打开所有"));
    btnIgnoreAll = new TRyButton(this);
    btnIgnoreAll->SetCaption(tr("忽略所有"));
    btnIgnoreAll->setAccessibleName(tr("忽略所有"));
    connect(btnOpenAll, &TRyBaseButton::clicked, this,
            [this] { Hold("btnOpenAllClick", [&] { btnOpenAllClick(); }); });
    connect(btnIgnoreAll, &TRyBaseButton::clicked, this,
            [this] { Hold("btnIgnoreAllClick", [&] { btnIgnoreAllClick(); }); });
    LoadResources();
    LoadData(true);
    // Every change reloads the rows once the change is done, never in its middle.
    FOnClient_MsgBoxAfterChange = Notices::OnMsgBoxAfterChange.Subscribe([this] {
        if (FLoadPosted)
            return;
        FLoadPosted = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                FLoadPosted = false;
                LoadData(false);
            },
            Qt::QueuedConnection);
    });
}

TfrmPopupForm_MsgBox::~TfrmPopupForm_MsgBox() = default;

void TfrmPopupForm_MsgBox::LoadResources()
{
    TRySkinPopupForm::LoadResources();
    kLog.Guard("LoadResources", [&] {
        FZoneSelected = SkinManager ? SkinManager->GetStyleImageByName(
                            QStringLiteral("ControlStyle\\ZoneView\\Default\\ZoneSelected.png"))
                                    : QImage();
    });
}

template <typename F> void TfrmPopupForm_MsgBox::Hold(const char *AMethod, F &&AWork)
{
    SetCanDestroy(false);
    const auto release = qScopeGuard([this] { SetCanDestroy(true); });
    kLog.Guard(AMethod, AWork);
}

TMsgBoxItemClass *TfrmPopupForm_MsgBox::FindMsgBoxItemClass(const TMsgBoxItem &AItem)
{
    qint32 id = 0;
    switch (AItem.FItemType) {
    case mbitChatMsg:
        id = static_cast<const TMsgBoxItem_ChatMsg &>(AItem).FSender_UserId;
        break;
    case mbitGroupChatMsg:
        id = static_cast<const TMsgBoxItem_GroupChatMsg &>(AItem).FGroupId;
        break;
    case mbitRoomChatMsg:
        id = static_cast<const TMsgBoxItem_RoomChatMsg &>(AItem).FRoomId;
        break;
    default:
        // Requests, answers and system items are a row each.
        return nullptr;
    }
    for (const auto &entry : FMsgBoxItemClassList) {
        if (entry->FMsgBoxItemType != AItem.FItemType)
            continue;
        if ((AItem.FItemType == mbitChatMsg ? entry->FUserId : entry->FTeamId) == id)
            return entry.get();
    }
    return nullptr;
}

void TfrmPopupForm_MsgBox::LoadData(bool AResize)
{
    kLog.Guard("LoadData", [&] {
        zvItems->BeginUpdate();
        const auto endUpdate = qScopeGuard([this] { zvItems->EndUpdate(); });
        TZoneList *list = zvItems->LockZoneList();
        const auto unlock = qScopeGuard([this] { zvItems->UnLockZoneList(); });
        list->Clear();
        FMsgBoxItemClassList.clear();
        if (TMsgBoxManager *box = Box()) {
            const auto guard = box->Guard();
            // Oldest first, as they arrived: a source's row shows its latest item.
            const TMsgBoxItemList &items = box->Items();
            for (auto it = items.rbegin(); it != items.rend(); ++it) {
                const auto &item = *it;
                if (item->FReaded)
                    continue;
                TMsgBoxItemClass *entry = FindMsgBoxItemClass(*item);
                if (!entry) {
                    FMsgBoxItemClassList.push_back(std::make_unique<TMsgBoxItemClass>());
                    entry = FMsgBoxItemClassList.back().get();
                    entry->FMsgBoxItemType = item->FItemType;
                }
                Fill(*item, *entry);
            }
        }
        int total = 0;
        for (const auto &entry : FMsgBoxItemClassList) {
            TZone *zone = list->Add();
            zone->SetZoneName(entry->FName.isEmpty() ? RequestTitle(entry->FMsgBoxItemType)
                                                     : entry->FName);
            zone->SetHeight(RowHeight);
            zone->Data = entry.get();
            total += RowHeight;
        }
        if (AResize) {
            const int listHeight = std::max(total, 57);
            resize(ClientWidth, listHeight + 28);
            zvItems->setGeometry(2, 2, width() - 4, listHeight);
            btnOpenAll->setGeometry(width() - 148, height() - 25, 70, 22);
            btnIgnoreAll->setGeometry(width() - 74, height() - 25, 70, 22);
        }
    });
    UpdateUnReadMsgCount();
}

void TfrmPopupForm_MsgBox::UpdateUnReadMsgCount()
{
    FUnReadMsgCount = zvItems->GetTotalZoneCount(true);
    zvItems->update();
    update();
    for (TRyButton *button : {btnOpenAll, btnIgnoreAll}) {
        button->setEnabled(FUnReadMsgCount > 0);
        button->setVisible(FUnReadMsgCount > 0);
    }
    // Once the user has taken the last row the popup has nothing left to offer: it goes, as
    // after "打开所有", rather than staying over the window just opened. Opened empty, it
    // stays and says so.
    if (FRowTaken && FUnReadMsgCount == 0)
        PopupFormManager()->PostClosePopupForms();
}

std::vector<TMsgBoxItemClass> TfrmPopupForm_MsgBox::VisibleEntries() const
{
    std::vector<TMsgBoxItemClass> entries;
    TZoneList *list = zvItems->LockZoneList();
    for (int i = 0; i < list->Count(); ++i)
        if (list->Items(i)->Visible())
            entries.push_back(*static_cast<TMsgBoxItemClass *>(list->Items(i)->Data));
    zvItems->UnLockZoneList();
    return entries;
}

void TfrmPopupForm_MsgBox::OpenMsgBoxItemClass(const TMsgBoxItemClass &AEntry)
{
    if (!DialogWizard)
        return;
    TDialogWizard &wizard = *DialogWizard;
    switch (AEntry.FMsgBoxItemType) {
    case mbitChatMsg: {
        // The user's own other device has a window of its own.
        const TCurrentUser *me = GlobalClient ? GlobalClient->CurrentUser() : nullptr;
        if (me && me->UserId() == AEntry.FUserId)
            wizard.OpenMyDeviceForm();
        else
            wizard.OpenChatForm(AEntry.FUserId, false);
        break;
    }
    case mbitGroupChatMsg:
        wizard.OpenGroupChatForm(AEntry.FTeamId);
        break;
    case mbitRoomChatMsg:
        wizard.OpenRoomChatForm(AEntry.FTeamId);
        break;
    case mbitJoinRequest:
        wizard.OpenJoinRequestForm(AEntry.FUserId, AEntry.FContent);
        break;
    case mbitJoinResponse:
        wizard.OpenJoinResponseForm(AEntry.FUserId, AEntry.FContent, AEntry.FAgree);
        break;
    case mbitJoinGroupRequest:
        wizard.OpenJoinGroupRequestForm(AEntry.FTeamId, AEntry.FUserId, AEntry.FContent);
        break;
    case mbitJoinGroupResponse:
        wizard.OpenJoinGroupResponseForm(AEntry.FTeamId, AEntry.FUserId, AEntry.FContent,
                                         AEntry.FAgree);
        break;
    case mbitJoinRoomRequest:
        wizard.OpenJoinRoomRequestForm(AEntry.FTeamId, AEntry.FUserId, AEntry.FContent);
        break;
    case mbitJoinRoomResponse:
        wizard.OpenJoinRoomResponseForm(AEntry.FTeamId, AEntry.FUserId, AEntry.FContent,
                                        AEntry.FAgree);
        break;
    case mbitSystem:
        break;
    }
}

void TfrmPopupForm_MsgBox::IgnoreMsgBoxItemClass(const TMsgBoxItemClass &AEntry)
{
    TMsgBoxManager *box = Box();
    if (!box)
        return;
    switch (AEntry.FMsgBoxItemType) {
    case mbitChatMsg:
        box->IgnoreChatMsgs(AEntry.FUserId);
        break;
    case mbitGroupChatMsg:
        box->IgnoreGroupChatMsgs(AEntry.FTeamId);
        break;
    case mbitRoomChatMsg:
        box->IgnoreRoomChatMsgs(AEntry.FTeamId);
        break;
    default:
        break;
    }
}

void TfrmPopupForm_MsgBox::ClickZone(TZone *AZone, int AHitTestIndex)
{
    if (!AZone || (AHitTestIndex != OpenLinkHit && AHitTestIndex != IgnoreLinkHit))
        return;
    // The row's entry is copied: what opens may change the message box and so the rows.
    const TMsgBoxItemClass entry = *static_cast<TMsgBoxItemClass *>(AZone->Data);
    AZone->SetVisible(false);
    FRowTaken = true;
    UpdateUnReadMsgCount();
    if (AHitTestIndex == OpenLinkHit)
        OpenMsgBoxItemClass(entry);
    else
        IgnoreMsgBoxItemClass(entry);
}

void TfrmPopupForm_MsgBox::btnOpenAllClick()
{
    PopupFormManager()->HidePopupForms();
    for (const TMsgBoxItemClass &entry : VisibleEntries())
        OpenMsgBoxItemClass(entry);
    PopupFormManager()->PostClosePopupForms();
}

void TfrmPopupForm_MsgBox::btnIgnoreAllClick()
{
    PopupFormManager()->HidePopupForms();
    if (TMsgBoxManager *box = Box())
        box->IgnoreAllMsgBoxItems();
    PopupFormManager()->PostClosePopupForms();
}

bool TfrmPopupForm_MsgBox::HandlesKey(const QKeyEvent &AEvent) const
{
    switch (AEvent.key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Delete:
    case Qt::Key_Escape:
        return true;
    default:
        return false;
    }
}

void TfrmPopupForm_MsgBox::PopupKeyPress(QKeyEvent *AEvent)
{
    // Enter opens the highlighted row, Delete ignores it.
    switch (AEvent->key()) {
    case Qt::Key_Up:
        zvItems->MoveSelection(-1);
        break;
    case Qt::Key_Down:
        zvItems->MoveSelection(1);
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        Hold("PopupKeyPress", [&] { ClickZone(zvItems->GetSelected(), OpenLinkHit); });
        break;
    case Qt::Key_Delete:
        Hold("PopupKeyPress", [&] { ClickZone(zvItems->GetSelected(), IgnoreLinkHit); });
        break;
    case Qt::Key_Escape:
        FreePopupForm(this);
        break;
    default:
        break;
    }
}

void TfrmPopupForm_MsgBox::DrawCustomClient(QPainter &APainter, const QRect &AInner,
                                            const QRect &AWhole)
{
    TRySkinPopupForm::DrawCustomClient(APainter, AInner, AWhole);
    APainter.fillRect(AWhole, PopupSkin().ListSurface);
}

void TfrmPopupForm_MsgBox::DrawZone(QPainter &APainter, TZone *AZone, const QRect &ARect)
{
    const auto *entry = static_cast<const TMsgBoxItemClass *>(AZone->Data);
    if (!entry)
        return;
    const TPalette &palette = CurrentPalette();
    if (AZone->Selected() && !FZoneSelected.isNull())
        TSkinHelper::DrawButton(APainter, FZoneSelected, ARect, 8);
    else if (AZone->MouseDown() || AZone->MouseOver())
        APainter.fillRect(ARect, WithAlpha(palette.Accent, 40));
    const int x = ARect.x(), y = ARect.y(), right = ARect.right() + 1;
    const QRect picture(x + 4 + 3, y + 4 + 3, 40, 40);
    APainter.setPen(palette.Line);
    APainter.drawRoundedRect(QRectF(x + 4.5, y + 4.5, 45, 45), 4, 4);
    const bool message = entry->FMsgBoxItemType == mbitChatMsg
                         || entry->FMsgBoxItemType == mbitGroupChatMsg
                         || entry->FMsgBoxItemType == mbitRoomChatMsg;
    QString first, second;
    if (message) {
        QImage image;
        if (entry->FMsgBoxItemType == mbitChatMsg)
            image = PendingFaceImage(entry->FUserId, true);
        else if (ResourceManager)
            image = entry->FMsgBoxItemType == mbitGroupChatMsg ? ResourceManager->Group_Large()
                                                               : ResourceManager->Room_Large();
        if (!image.isNull())
            APainter.drawImage(picture, image);
        first = DisplayText(entry->FName);
        second = tr("说:") + ContentPreview(entry->FContent);
    } else {
        if (ResourceManager && !ResourceManager->SystemMessageImage().isNull())
            APainter.drawImage(QRect(x + 14 + 3, y + 14 + 3, 16, 16),
                               ResourceManager->SystemMessageImage());
        first = RequestTitle(entry->FMsgBoxItemType);
        if (!entry->FContent.isEmpty())
            second = QString::number(entry->FUserId) + u':' + DisplayText(entry->FContent);
    }
    const QFont font = TSkinHelper::MakeFont(UIFontName, 12, 0);
    const QFontMetrics metrics(font);
    APainter.setFont(font);
    const int textWidth = std::max(right - 64 - 4 - (x + 52), 0);
    APainter.setPen(palette.Text);
    APainter.drawText(QRect(x + 52, y + 4, textWidth, 22), Qt::AlignLeft | Qt::AlignVCenter,
                      metrics.elidedText(first, Qt::ElideRight, textWidth));
    APainter.setPen(palette.TextSecondary);
    const int secondWidth = std::max(right - 6 - (x + 52), 0);
    APainter.drawText(
        QRect(x + 52, y + 26, secondWidth, 22), Qt::AlignLeft | Qt::AlignVCenter,
        metrics.elidedText(QString(second).replace(u'\n', u' '), Qt::ElideRight, secondWidth));
    // The links, underlined while the mouse is on theirs.
    const std::pair<QRect, QString> links[] = {{OpenLinkRect(ARect), tr("打开")},
                                               {IgnoreLinkRect(ARect), tr("忽略")}};
    for (int i = 0; i < 2; ++i) {
        QFont linkFont = font;
        linkFont.setUnderline(AZone->HitTestIndex == i && AZone->MouseOver());
        APainter.setFont(linkFont);
        APainter.setPen(palette.Link);
        APainter.drawText(links[i].first, Qt::AlignCenter, links[i].second);
    }
}
