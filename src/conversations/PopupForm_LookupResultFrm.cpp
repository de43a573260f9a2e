/*
 * Turns typed text into a sectioned pick list. DoLookup keeps the matches as five lists of items
 * and rebuilds the zone view from them, with a head zone for a section that has matches and a
 * child zone for each match. The child zones point straight into the kept lists, so lists and
 * zones have to be replaced together. Keys and clicks both end in PickItem, which hides the popup
 * and hands a copy of the item to the owner's handler. Painting comes back through DrawZone, which
 * uses the item's tag to cast the object to its real type.
 */
#include "conversations/PopupForm_LookupResultFrm.h"

#include "conversations/ConversationRows.h"

#include "UI/Palette.h"
#include "UI/PopupList.h"
#include "UI/SkinHelper.h"
#include "UI/SkinManager.h"
#include "UI/ZoneView.h"
#include "core/ExceptionLogger.h"
#include "core/GlobalClient.h"
#include "directory/Contacts.h"
#include "directory/Departments.h"
#include "directory/DirectoryLookup.h"
#include "directory/Groups.h"
#include "directory/Rooms.h"

#include <QKeyEvent>
#include <QPainter>
#include <QScopeGuard>

#include <algorithm>

namespace {

const TLogScope kLog("PopupForm_LookupResultFrm", "TfrmPopupForm_LookupResult");

// The object is stored twice: Holder shares its ownership, Object is the bare T pointer as void*.
// Whoever reads Object has to cast it to exactly this T, told by ATag. AIn must hold no null
// pointers, as AId gets the dereferenced object.
template <typename T>
void Append(std::vector<TLookupItem> &AOut, int ATag, const std::vector<std::shared_ptr<T>> &AIn,
            qint64 (*AId)(const T &))
{
    for (const std::shared_ptr<T> &object : AIn)
        AOut.push_back(TLookupItem{ATag, AId(*object), object, object.get()});
}

} // namespace

bool TLookupLists::Empty() const
{
    return DepartUsers.empty() && Contacts.empty() && Groups.empty() && Rooms.empty()
           && Departments.empty();
}

TLookupLists TLookupLists::Find(const QString &AText)
{
    const TDirectoryLookupResult found =
        LookupDirectory(AText, TDirectoryLookupSources::Of(GlobalClient), true);
    TLookupLists lists;
    // T is named here because it can't be deduced from a lambda; once it is fixed, the captureless
    // lambda converts to the function pointer.
    Append<TDepartNode>(lists.DepartUsers, TLookupItem::DepartUser, found.DepartUsers,
                        [](const TDepartNode &AUser) { return qint64(AUser.UserId()); });
    Append<TContact>(lists.Contacts, TLookupItem::Contact, found.Contacts,
                     [](const TContact &AContact) { return qint64(AContact.UserId()); });
    Append<TGroup>(lists.Groups, TLookupItem::Group, found.Groups,
                   [](const TGroup &AGroup) { return qint64(AGroup.GroupId()); });
    Append<TRoom>(lists.Rooms, TLookupItem::Room, found.Rooms,
                  [](const TRoom &ARoom) { return qint64(ARoom.RoomId()); });
    // The same node type as the first list, but with NodeId as the id instead of UserId. DrawZone
    // asks for the department's path by this id.
    Append<TDepartNode>(lists.Departments, TLookupItem::Department, found.Departments,
                        [](const TDepartNode &ADepart) { return ADepart.NodeId(); });
    return lists;
}

// ---- the popup ----------------------------------------------------------------------------

TfrmPopupForm_LookupResult::TfrmPopupForm_LookupResult(QWidget *AOwner) : TRySkinPopupForm(AOwner)
{
    setAccessibleName(tr("查找结果"));
    resize(221, 245);
    zvItems = CreatePopupZoneView(this);
    zvItems->setGeometry(1, 2, 217, 241);
    zvItems->setAccessibleName(tr("查找结果"));
    // The same route as Enter in the edit box: both arrive at PickItem.
    zvItems->Events().OnClickZone = [this](QObject *, TZone *AZone, const QRect &, int) {
        kLog.Guard("zvItemsClickZone", [&] { ClickZone(AZone); });
    };
    FRows = new TConversationRows(
        zvItems, "PopupForm_LookupResultFrm", "TfrmPopupForm_LookupResult",
        [this](QPainter &APainter, TZone *AZone, const QRect &ARect,
               const TListPalette &APalette) { DrawZone(APainter, AZone, ARect, APalette); });
    FRows->SetZoneView(zvItems);
}

TfrmPopupForm_LookupResult::~TfrmPopupForm_LookupResult() = default;

// The text is stored before the lookup because DoLookup reads it from the field, and
// DrawCustomClient later chooses its prompt by it. Setting the same text again looks it up again.
void TfrmPopupForm_LookupResult::SetInputText(const QString &AValue)
{
    FInputText = AValue;
    kLog.Guard("DoLookup", [&] { DoLookup(); });
}

void TfrmPopupForm_LookupResult::DoLookup()
{
    // Find builds the whole new set before the old one is released. From here to Clear() below,
    // the zones of the last lookup still point at released items, so nothing that reads their Data
    // may run in between.
    FLists = TLookupLists::Find(FInputText);
    struct TSection {
        const char *Caption;
        std::vector<const std::vector<TLookupItem> *> Lists;
    };
    // Display order. The first section joins two lists under one count: 3 department users and 2
    // contacts give a head ending in "(5)", users first.
    const TSection sections[] = {
        {"联系人", {&FLists.DepartUsers, &FLists.Contacts}},
        {"群组", {&FLists.Groups}},
        {"讨论组", {&FLists.Rooms}},
        {"组织架构", {&FLists.Departments}},
    };
    int height = 0;
    zvItems->BeginUpdate();
    {
        // The two scope guards run in reverse order on leaving the block, also by an exception:
        // first the zone list is unlocked, then the update ends. The resizing below waits for
        // both.
        const auto endUpdate = qScopeGuard([this] { zvItems->EndUpdate(); });
        TZoneList *list = zvItems->LockZoneList();
        const auto unlock = qScopeGuard([this] { zvItems->UnLockZoneList(); });
        list->Clear();
        for (const TSection &section : sections) {
            size_t count = 0;
            for (const auto *items : section.Lists)
                count += items->size();
            // A section without matches gets no head, so a total height of 0 means that nothing
            // was found.
            if (count == 0)
                continue;
            TZone *head = list->Add();
            head->SetZoneName(tr(section.Caption) + u'(' + QString::number(count) + u')');
            head->SetHeight(SectionHeight);
            head->SetExpanded(true);
            height += SectionHeight;
            for (const auto *items : section.Lists) {
                for (const TLookupItem &item : *items) {
                    TZone *zone = head->ChildZones().Add();
                    zone->Tag = item.Tag;
                    // Points into a vector of FLists, so those vectors must not grow or shrink
                    // while the zones exist. The const_cast is only there because Data isn't
                    // const; the readers cast it back to a const item.
                    zone->Data = const_cast<TLookupItem *>(&item);
                    zone->SetHeight(ItemHeight);
                    height += ItemHeight;
                }
            }
        }
    }
    // Two sections with 3 items in all take 2 * 22 + 3 * 30 = 134, and the popup becomes 138 high.
    // One section with 12 items would take 382 and is cut to 300, the popup to 304. With no match
    // the list is hidden and 26 is left for the prompt.
    height = std::min(height, MaxListHeight);
    zvItems->setVisible(height > 0);
    resize(width(), height > 0 ? height + 4 : 26);
    zvItems->setGeometry(1, 2, width() - 4, std::max(height, 1));
    update();
}

// Collects the children of the section heads, never the heads themselves. The zones still belong
// to the list, so the pointers hold only until the next lookup clears it.
QList<TZone *> TfrmPopupForm_LookupResult::ItemZones() const
{
    QList<TZone *> items;
    TZoneList *list = zvItems->LockZoneList();
    for (int i = 0; i < list->Count(); ++i) {
        TZoneList &children = list->Items(i)->ChildZones();
        for (int j = 0; j < children.Count(); ++j)
            items << children.Items(j);
    }
    zvItems->UnLockZoneList();
    return items;
}

// A selected section head counts as no selection, since only item zones are searched.
TZone *TfrmPopupForm_LookupResult::SelectedItem() const
{
    for (TZone *zone : ItemZones()) {
        if (zone->Selected())
            return zone;
    }
    return nullptr;
}

void TfrmPopupForm_LookupResult::OnTextKeyDown(int &AKey, Qt::KeyboardModifiers AShift)
{
    Q_UNUSED(AShift);
    switch (AKey) {
    case Qt::Key_Up:
    case Qt::Key_Down:
        kLog.Guard("OnTextKeyDown", [&] { MoveSelection(AKey == Qt::Key_Up ? -1 : 1); });
        // Cleared only after the move, because the lambda above reads AKey by reference.
        AKey = 0;
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter: {
        // Enter is taken even when the list is empty. Without a selection the first item in
        // display order is picked.
        AKey = 0;
        TZone *target = SelectedItem();
        if (!target) {
            const QList<TZone *> items = ItemZones();
            target = items.isEmpty() ? nullptr : items.first();
        }
        if (target)
            PickItem(target);
        break;
    }
    default:
        break;
    }
}

void TfrmPopupForm_LookupResult::MoveSelection(int ADelta)
{
    const QList<TZone *> items = ItemZones();
    if (items.isEmpty())
        return;
    TZone *current = SelectedItem();
    const int position = current ? int(items.indexOf(current)) : -1;
    // Adding count keeps the left side of % from going negative. With 5 items, up from 0 gives (0
    // - 1 + 5) % 5 = 4 and down from 4 gives (4 + 1 + 5) % 5 = 0.
    const int count = int(items.size());
    // Round the ends: up from the first (or from none) to the last, down past the last to the
    // first.
    const int next =
        position < 0 ? (ADelta < 0 ? count - 1 : 0) : (position + ADelta + count) % count;
    // With a single item next is current itself, so the old selection has to be cleared before the
    // new one is set.
    if (current)
        current->SetSelected(false);
    items[next]->SetSelected(true);
    zvItems->update();
}

// The level test also protects PickItem, which reads Data unchecked: DoLookup sets it on item
// zones only.
void TfrmPopupForm_LookupResult::ClickZone(TZone *AZone)
{
    // A section only opens and closes.
    if (AZone && AZone->Level() == 1)
        PickItem(AZone);
}

void TfrmPopupForm_LookupResult::PickItem(TZone *AZone)
{
    // The item is copied: the owner's reaction may type into its box and so look up anew.
    const TLookupItem item = *static_cast<const TLookupItem *>(AZone->Data);
    PopupFormManager()->HidePopupForms();
    SetCanDestroy(false);
    // Runs after the handler, also when none is set: the popup may be destroyed again, and only
    // then is its closing posted. Until that point SetCanDestroy(false) holds, so the handler can
    // still use the sender.
    const auto close = qScopeGuard([this] {
        SetCanDestroy(true);
        PopupFormManager()->PostClosePopupForms();
    });
    kLog.Guard("PickItem", [&] {
        if (OnSelectItem)
            OnSelectItem(this, item.Tag, item);
    });
}

void TfrmPopupForm_LookupResult::DrawCustomClient(QPainter &APainter, const QRect &AInner,
                                                  const QRect &AWhole)
{
    TRySkinPopupForm::DrawCustomClient(APainter, AInner, AWhole);
    QString prompt;
    // An empty text wins over an empty result, so the user is asked to type before being told that
    // nothing matched.
    if (FInputText.isEmpty())
        prompt = tr("请输入关键字");
    else if (FLists.Empty())
        prompt = tr("没有找到相关项");
    if (prompt.isEmpty())
        return;
    APainter.setFont(TSkinHelper::MakeFont(UIFontName, 12, 0));
    APainter.setPen(PopupSkin().DisabledText);
    APainter.drawText(QRect(AInner.topLeft() + QPoint(4, 2), AInner.size()),
                      Qt::AlignLeft | Qt::AlignTop, prompt);
}

void TfrmPopupForm_LookupResult::DrawZone(QPainter &APainter, TZone *AZone, const QRect &ARect,
                                          const TListPalette &APalette)
{
    // Heads must leave here, before the cast below, as they carry no item in Data.
    if (AZone->Level() == 0) {
        FRows->DrawFolder(APainter, AZone, ARect, ARect.left() + 4, false, QString(), APalette);
        return;
    }
    const auto &item = *static_cast<const TLookupItem *>(AZone->Data);
    const int x = ARect.left() + 4;
    switch (item.Tag) {
    case TLookupItem::DepartUser:
    case TLookupItem::Contact: {
        // Two casts on purpose: from void* only the stored type may be named, and the step to the
        // TOtherUser base may then adjust the address.
        TOtherUser *user = item.Tag == TLookupItem::DepartUser
                               ? static_cast<TOtherUser *>(static_cast<TDepartNode *>(item.Object))
                               : static_cast<TOtherUser *>(static_cast<TContact *>(item.Object));
        // Two lines: the name with the user name, then the department path without the
        // organisation's root.
        const QStringList lines = user->GetShowLongDepartName(true).split(QStringLiteral("\r\n"));
        // QStringList::value gives an empty string for a missing index, so a user without a second
        // line simply gets an empty path.
        FRows->DrawPerson(APainter, AZone, ARect, x, user, true, lines.value(0),
                          user->Signature(), APalette, ShowDepartPath(lines.value(1)));
        break;
    }
    case TLookupItem::Group: {
        const auto *group = static_cast<const TGroup *>(item.Object);
        FRows->DrawPicture(APainter, AZone, ARect, x, TConversationRows::GroupPicture(),
                           group->GroupName(), group->Introduction(), APalette);
        break;
    }
    case TLookupItem::Room: {
        const auto *room = static_cast<const TRoom *>(item.Object);
        FRows->DrawPicture(APainter, AZone, ARect, x, TConversationRows::RoomPicture(),
                           room->RoomName(), room->Introduction(), APalette);
        break;
    }
    case TLookupItem::Department: {
        // The path is asked for at each painting, not kept in the item; without a client it stays
        // empty.
        const QString path =
            GlobalClient
                ? GlobalClient->DepartmentManager()->GetLongDepartNameByDepartId(qint32(item.Id))
                : QString();
        FRows->DrawPicture(APainter, AZone, ARect, x, TConversationRows::DepartPicture(),
                           ShowDepartPath(path), QString(), APalette);
        break;
    }
    default:
        break;
    }
}
