#include "listviews/ZVS_Recents.h"

#include "UI/Resource.h"
#include "UI/SkinHelper.h"
#include "UI/ZoneView.h"
#include "core/BindingEvents.h"
#include "core/GlobalClient.h"
#include "core/LoginParams.h"
#include "core/Notices.h"
#include "directory/Contacts.h"
#include "directory/DirectoryNotices.h"
#include "directory/Groups.h"
#include "directory/Recents.h"
#include "directory/Rooms.h"
#include "listviews/ListCommands.h"
#include "messaging/MessagingNotices.h"

#include <QCoreApplication>
#include <QPainter>

TZVS_RecentItems *gZVS_RecentItems = nullptr;

namespace {

constexpr int RowHeight = 56;
// The unread count of a group or room item.
const QColor UnreadColour(131, 185, 121);

TRecentItem *ItemOf(const TZone *AZone)
{
    return AZone ? static_cast<TRecentItem *>(AZone->Data) : nullptr;
}

TRecentItemManager *Manager()
{
    return GlobalClient ? GlobalClient->RecentItemManager() : nullptr;
}

QImage ResourceImage(const char *AName)
{
    return ResourceManager ? ResourceManager->GetImageByName(QLatin1String(AName)) : QImage();
}

// The group a contact stands in; -1 when it has left the roster.
qint32 GroupIdOf(const TContact *AContact)
{
    const std::shared_ptr<TContactGroup> group = AContact ? AContact->ContactGroup() : nullptr;
    return group ? group->ContactGroupId() : -1;
}

TZone *FindZone(TZoneList &AList, quint8 AItemType, qint32 AId)
{
    const QString value = QString::number(AId);
    for (int i = 0; i < AList.Count(); ++i) {
        const TRecentItem *item = ItemOf(AList.Items(i));
        if (item && item->ItemType() == AItemType && item->ItemValue() == value)
            return AList.Items(i);
    }
    return nullptr;
}

// A blinking row shakes by one pixel: its origin moves up and left in one of the phases.
void BlinkOrigin(TZone *AZone, int &AX0, int &AY0)
{
    if (!AZone->Blinking())
        return;
    if (AZone->BlinkRedraw())
        AZone->BlinkFlag = AZone->BlinkFlag ? 0 : 1;
    if (AZone->BlinkFlag == 0) {
        --AX0;
        --AY0;
    }
}

} // namespace

// ---- Creation ------------------------------------------------------------------------------

TZVS_RecentItems::TZVS_RecentItems(QObject *AOwner) : TZVS_Base(AOwner)
{
    SetLogNames("ZVS_RecentItems", "TZVS_RecentItems");
    FLargeGroupImage = ResourceImage("GroupImages\\group_large.png");
    FLargeRoomImage = ResourceImage("RoomImages\\room_large.png");
    FNoData_RecentItems = ResourceImage("MainForm\\NoData\\NoData_RecentItems.png");
    InstallBindingEvents();
}

TZVS_RecentItems::~TZVS_RecentItems()
{
    UnInstallBindingEvents();
    if (gZVS_RecentItems == this)
        gZVS_RecentItems = nullptr;
}

void InitZVS_RecentItems(TRyZoneView *AView)
{
    InitListSource(gZVS_RecentItems, AView);
}

void TZVS_RecentItems::InstallBindingEvents()
{
    const auto repaint = [this](auto...) { Repaint(); };
    const auto blink = [this](quint8 AKind, bool AValue) {
        return [this, AKind, AValue](qint32 AId) { SetBlinking(AKind, AId, AValue); };
    };
    Subscribe(Notices::OnAfterLogout, "OnClient_AfterLogoutExecute", repaint);
    Subscribe(Notices::OnAddRecentItem, "OnClient_AddRecentItemExecute",
              [this](quint8 AKind, qint32 AId) { ApplyItemNotice(AKind, AId, true); });
    Subscribe(Notices::OnRemoveRecentItem, "OnClient_RemoveRecentItemExecute",
              [this](quint8 AKind, qint32 AId) { ApplyItemNotice(AKind, AId, false); });
    SubscribeOtherUsers(repaint, repaint);
    Subscribe(Notices::OnChangeContactRemarkName, "OnClient_ChangeContactRemarkNameExecute",
              repaint);
    Subscribe(Notices::OnChangeContactSetting, "OnClient_ChangeContactSettingExecute", repaint);
    Subscribe(Notices::OnStartBlinkUserFace, "OnClient_StartBlinkUserFaceExecute",
              blink(ritContact, true));
    Subscribe(Notices::OnStopBlinkUserFace, "OnClient_StopBlinkUserFaceExecute",
              blink(ritContact, false));
    Subscribe(Notices::Group.OnStartBlink, "OnClient_StartBlinkGroupExecute",
              blink(ritGroup, true));
    Subscribe(Notices::Group.OnStopBlink, "OnClient_StopBlinkGroupExecute",
              blink(ritGroup, false));
    Subscribe(Notices::Room.OnStartBlink, "OnClient_StartBlinkRoomExecute", blink(ritRoom, true));
    Subscribe(Notices::Room.OnStopBlink, "OnClient_StopBlinkRoomExecute", blink(ritRoom, false));
    Subscribe(Notices::OnStopAllBlink, "OnClient_StopAllBlinkExecute", [this] { StopAllBlink(); });
    Subscribe(Notices::Group.OnUpdateUnReadMsgNum, "OnClient_UpdateGroupUnReadMsgNumExecute",
              repaint);
    Subscribe(Notices::Room.OnUpdateUnReadMsgNum, "OnClient_UpdateRoomUnReadMsgNumExecute",
              repaint);
}

// ---- The rows ------------------------------------------------------------------------------

void TZVS_RecentItems::InitWhenLoginSuccess()
{
    Guard("InitWhenLoginSuccess", [&] {
        TRecentItemManager *manager = Manager();
        if (!manager)
            return;
        ChangeZones([&](TZoneList &AList) {
            AList.Clear();
            FCurrentPopupZone = nullptr;
            FHeldItems.clear();
            FHasNoData = true;
            TRecentItemList *items = manager->RecentItems();
            for (int i = 0; i < items->Count(); ++i) {
                FHeldItems.push_back(items->Shared(i));
                TZone *zone = AList.Add();
                zone->SetHeight(RowHeight);
                zone->Data = items->Items(i);
            }
            FHasNoData = AList.Count() == 0;
        });
    });
}

void TZVS_RecentItems::ApplyItemNotice(quint8 AItemType, qint32 AId, bool AAdd)
{
    TRecentItemManager *manager = Manager();
    if (!manager)
        return;
    // The manager first, the zone list inside it: the one order every path keeps.
    auto guard = manager->Guard();
    TRecentItem *item = manager->FindItem(AItemType, QString::number(AId), false);
    if (!item)
        return;
    ChangeZones([&](TZoneList &AList) {
        TZone *zone = nullptr;
        for (int i = 0; i < AList.Count() && !zone; ++i)
            if (ItemOf(AList.Items(i)) == item)
                zone = AList.Items(i);
        if (AAdd && zone) {
            AList.Move(AList.IndexOf(zone), 0);
        } else if (AAdd) {
            TRecentItemList *items = manager->RecentItems();
            FHeldItems.push_back(items->Shared(items->IndexOf(item)));
            zone = AList.Insert(0);
            zone->SetHeight(RowHeight);
            zone->Data = item;
        } else if (zone) {
            if (FCurrentPopupZone == zone)
                FCurrentPopupZone = nullptr;
            AList.Remove(zone);
        }
        FHasNoData = AList.Count() == 0;
    });
}

TZone *TZVS_RecentItems::GetContactZone(TZoneList &AList, qint32 AId)
{
    return FindZone(AList, ritContact, AId);
}

TZone *TZVS_RecentItems::GetGroupZone(TZoneList &AList, qint32 AId)
{
    return FindZone(AList, ritGroup, AId);
}

TZone *TZVS_RecentItems::GetRoomZone(TZoneList &AList, qint32 AId)
{
    return FindZone(AList, ritRoom, AId);
}

void TZVS_RecentItems::SetBlinking(quint8 AItemType, qint32 AId, bool AValue)
{
    ChangeZones([&](TZoneList &AList) {
        if (TZone *zone = FindZone(AList, AItemType, AId))
            zone->SetBlinking(AValue);
    });
}

void TZVS_RecentItems::StopAllBlink()
{
    ChangeZones([&](TZoneList &AList) {
        for (int i = 0; i < AList.Count(); ++i)
            AList.Items(i)->SetBlinking(false);
    });
}

// ---- Mouse ---------------------------------------------------------------------------------

int TZVS_RecentItems::RowButtonCount(const TZone *AZone) const
{
    const TRecentItem *item = ItemOf(AZone);
    if (!item || item->ItemType() != ritContact || !item->Contact()
        || GroupIdOf(item->Contact()) == MyDevicesGroupId)
        return 0;
    return ListCommands().SMSEnabled ? 2 : 1;
}

void TZVS_RecentItems::OnZoneHitTest(QObject *ASender, TZone *AZone, const QRect &ARect, int AX,
                                     int AY, int &AHitTestIndex)
{
    TZVS_Base::OnZoneHitTest(ASender, AZone, ARect, AX, AY, AHitTestIndex);
    Guard("OnZoneHitTest", [&] {
        if (AZone->MouseOver() || AZone->MouseDown())
            for (int i = 0; i < RowButtonCount(AZone); ++i)
                if (GetIconRect(ARect, i).contains(AX, AY))
                    AHitTestIndex = i;
        const TContact *contact = ItemOf(AZone)->Contact();
        ShowRowButtonHint(AHitTestIndex, contact ? contact->Mobile() : QString());
    });
}

void TZVS_RecentItems::OnClickZone(QObject *ASender, TZone *AZone, const QRect &ARect,
                                   int AHitTestIndex)
{
    TZVS_Base::OnClickZone(ASender, AZone, ARect, AHitTestIndex);
    Guard("OnClickZone", [&] {
        AZone->SetSelected(true);
        const TRecentItem *item = ItemOf(AZone);
        if (item->ItemType() != ritContact || !item->Contact() || AHitTestIndex < 0)
            return;
        const qint32 userId = item->Contact()->UserId();
        const TListCommands &commands = ListCommands();
        // With SMS sending on, the first button opens the profile, where a message can be
        // written to the mobile number; the second sends files.
        if (commands.SMSEnabled && AHitTestIndex == 0) {
            if (commands.OpenViewContactForm)
                commands.OpenViewContactForm(userId);
            return;
        }
        RunRowButton(AHitTestIndex, userId);
    });
}

void TZVS_RecentItems::OnDblClickZone(QObject *ASender, TZone *AZone, const QRect &ARect,
                                      int AHitTestIndex)
{
    TZVS_Base::OnDblClickZone(ASender, AZone, ARect, AHitTestIndex);
    Guard("OnDblClickZone", [&] {
        // A double-click on a row button did what its two clicks did.
        if (AHitTestIndex != -1)
            return;
        if (AZone->Blinking())
            AZone->SetBlinking(false);
        const TRecentItem *item = ItemOf(AZone);
        const TListCommands &commands = ListCommands();
        const qint32 id = item->ItemValue().toInt();
        switch (item->ItemType()) {
        case ritContact:
            if (!item->Contact())
                break;
            if (GroupIdOf(item->Contact()) == BlackListGroupId) {
                if (commands.OpenViewContactForm)
                    commands.OpenViewContactForm(id);
            } else if (GroupIdOf(item->Contact()) == MyDevicesGroupId) {
                if (commands.OpenMyDeviceForm)
                    commands.OpenMyDeviceForm();
            } else if (commands.OpenChatForm) {
                commands.OpenChatForm(id);
            }
            break;
        case ritGroup:
            if (commands.OpenGroupChatForm)
                commands.OpenGroupChatForm(id);
            break;
        case ritRoom:
            if (commands.OpenRoomChatForm)
                commands.OpenRoomChatForm(id);
            break;
        default:
            break;
        }
    });
}

void TZVS_RecentItems::OnZonePopup(QObject *ASender, TZone *AZone, const QRect &ARect, int AX,
                                   int AY)
{
    TZVS_Base::OnZonePopup(ASender, AZone, ARect, AX, AY);
    Guard("OnZonePopup", [&] {
        FCurrentPopupZone = AZone;
        const QPoint at = ZoneView()->mapToGlobal(QPoint(AX, AY));
        AZone->SetSelected(true);
        static const TRecentPopupKind kinds[] = {rpkContact, rpkGroup, rpkRoom};
        const quint8 type = ItemOf(AZone)->ItemType();
        if (type < ritContact || type > ritRoom || !ListCommands().PopupRecentItemsMenu)
            return;
        ListCommands().PopupRecentItemsMenu(kinds[type - ritContact], AZone, at);
    });
}

// ---- Drawing -------------------------------------------------------------------------------

void TZVS_RecentItems::OnDrawZone(QObject *ASender, QPainter &APainter, TZone *AZone,
                                  const QRect &ARect)
{
    DrawZoneWith(ASender, APainter, AZone, ARect, [&](const TListPalette &palette) {
        TRecentItem *item = ItemOf(AZone);
        int x0 = ARect.x(), y0 = ARect.y();
        BlinkOrigin(AZone, x0, y0);
        const int k = FrameCornerSize();
        TContact *contact = item->ItemType() == ritContact ? item->Contact() : nullptr;
        // The time goes first, so that the name and the second line stop short of it.
        const QString ago = GlobalClient
                                ? GlobalClient->ServerInfo()->GetOffsetTimeStr(item->CreateTime())
                                : QString();
        const int agoWidth = TextWidth(ago, 12);
        const int right = ARect.x() + ARect.width() - 2;
        DrawRowText(APainter, ago, 12, palette.Muted,
                    QRect(right - agoWidth, ARect.y() + 36, agoWidth, 18));
        if (contact && GroupIdOf(contact) == MyDevicesGroupId) {
            // The own devices: the face, grey for this desktop, and their name.
            const QRect frame(x0 + 6, y0 + 4, 2 * k + 40, 2 * k + 40);
            DrawFrame(APainter, frame, true, AZone->Selected(), palette);
            QImage face;
            {
                std::lock_guard lock(UserCacheLock());
                face = contact->SourceFaceImage();
            }
            const QRect faceRect = frame.adjusted(k, k, -k, -k);
            const int left = x0 + 54;
            DrawRowText(APainter, MyDevicesName(), 12, palette.Text,
                        QRect(left, y0 + 3, right - left, 22));
            if (face.isNull())
                return;
            if (contact->ClientType() == 1)
                TSkinHelper::DrawGrayImage(APainter, face, faceRect);
            else
                APainter.drawImage(faceRect, face);
        } else if (contact) {
            // The row buttons stay clear of the time on the right.
            const QRect rect(ARect.x(), ARect.y(), ARect.width() - agoWidth - 4, ARect.height());
            DrawLargeContact(APainter, AZone, contact, x0, y0, rect, palette,
                             RowButtonCount(AZone));
        } else {
            DrawTeamItem(APainter, item, x0, y0,
                         QRect(ARect.x(), ARect.y(), ARect.width() - agoWidth - 4, ARect.height()),
                         AZone->Selected(), palette);
        }
    });
}

void TZVS_RecentItems::DrawTeamItem(QPainter &APainter, const TRecentItem *AItem, int AX0, int AY0,
                                    const QRect &ARect, bool ASelected,
                                    const TListPalette &APalette)
{
    QString name, introduction;
    qint32 unread = 0;
    const QImage *picture = nullptr;
    if (const TGroup *group = AItem->ItemType() == ritGroup ? AItem->Group() : nullptr) {
        name = group->GroupName();
        introduction = group->Introduction();
        unread = group->UnReadMsgNum();
        picture = &FLargeGroupImage;
    } else if (const TRoom *room = AItem->ItemType() == ritRoom ? AItem->Room() : nullptr) {
        name = room->RoomName();
        introduction = room->Introduction();
        unread = room->UnReadMsgNum();
        picture = &FLargeRoomImage;
    } else {
        return;
    }
    const int k = FrameCornerSize();
    const QRect frame(AX0 + 6, AY0 + 4, 2 * k + 40, 2 * k + 40);
    DrawFrame(APainter, frame, true, ASelected, APalette);
    if (!picture->isNull())
        APainter.drawImage(frame.adjusted(k, k, -k, -k), *picture);
    const int right = ARect.x() + ARect.width() - 2;
    const int left = AX0 + 54;
    DrawRowText(APainter, name, 12, APalette.Text, QRect(left, AY0 + 3, right - left, 22));
    DrawRowText(APainter, introduction, 12, APalette.Muted,
                QRect(left, AY0 + 20, right - left, 18));
    if (unread > 0)
        DrawRowText(APainter,
                    QString::number(unread)
                        + QCoreApplication::translate("TZVS_RecentItems", "条未读消息"),
                    12, UnreadColour, QRect(left, AY0 + 36, right - left, 18));
}

void TZVS_RecentItems::OnDrawClient(QObject *, QPainter &APainter, const QRect &ARect)
{
    // In place of the previous handler: the empty list's picture.
    Guard("OnDrawClient", [&] {
        if (FHasNoData)
            DrawNoDataPicture(APainter, ARect, FNoData_RecentItems);
    });
}
