#include "listviews/ZVS_AddressList.h"

#include "UI/Resource.h"
#include "UI/ZoneView.h"
#include "core/GlobalClient.h"
#include "directory/AddressList.h"
#include "listviews/ListCommands.h"

#include <QPainter>

TZVS_AddressList *gZVS_AddressList = nullptr;

namespace {

constexpr int RowHeight = 28;

TAddressListManager *Manager()
{
    return GlobalClient ? GlobalClient->AddressListManager() : nullptr;
}

TAddrLstNode_Category *CategoryOf(const TZone *AZone)
{
    TAddrLstNode *node = TZVS_AddressList::NodeOf(AZone);
    return node && node->NodeType() == alntCategory ? static_cast<TAddrLstNode_Category *>(node)
                                                    : nullptr;
}

TAddrLstNode_Item *ItemOf(const TZone *AZone)
{
    TAddrLstNode *node = TZVS_AddressList::NodeOf(AZone);
    return node && node->NodeType() == alntItem ? static_cast<TAddrLstNode_Item *>(node) : nullptr;
}

// Depth first, parents before children: the first zone AMatch accepts, removed and freed.
template <typename Match> bool RemoveFirst(TZoneList &AList, Match AMatch)
{
    for (int i = 0; i < AList.Count(); ++i) {
        TZone *zone = AList.Items(i);
        if (AMatch(zone)) {
            AList.Remove(zone);
            return true;
        }
        if (CategoryOf(zone) && RemoveFirst(zone->ChildZones(), AMatch))
            return true;
    }
    return false;
}

} // namespace

// ---- Creation ------------------------------------------------------------------------------

TZVS_AddressList::TZVS_AddressList(QObject *AOwner) : TZVS_Base(AOwner)
{
    SetLogNames("ZVS_AddressList", "TZVS_AddressList");
    if (ResourceManager)
        FUserBitmapEx =
            ResourceManager->GetImageByName(QStringLiteral("AddressListView\\User.png"));
    InstallBindingEvents();
}

TZVS_AddressList::~TZVS_AddressList()
{
    UnInstallBindingEvents();
    if (gZVS_AddressList == this)
        gZVS_AddressList = nullptr;
}

void InitZVS_AddressList(TRyZonePage *APage)
{
    InitListSource(gZVS_AddressList, APage);
}

void TZVS_AddressList::InstallBindingEvents()
{
    const auto repaint = [this](auto...) { Repaint(); };
    Subscribe(OnAddAddrLstCategory, "OnClient_AddAddrLstCategoryExecute",
              [this](TAddrLstNode_Category *ACategory) {
                  if (ACategory)
                      AddUnder(ACategory->ParentCategoryId(), ACategory);
              });
    Subscribe(OnAddAddrLstItem, "OnClient_AddAddrLstItemExecute",
              [this](TAddrLstNode_Item *AItem) {
                  if (AItem)
                      AddUnder(AItem->CategoryId(), AItem);
              });
    Subscribe(OnModifyAddrLstCategory, "OnClient_ModifyAddrLstCategoryExecute", repaint);
    Subscribe(OnModifyAddrLstItem, "OnClient_ModifyAddrLstItemExecute", repaint);
    Subscribe(OnRemoveAddrLstCategory, "OnClient_RemoveAddrLstCategoryExecute",
              [this](qint32 ACategoryId, TAddrLstNodeList *AItems) {
                  ChangeZones([&](TZoneList &AList) {
                      if (RemoveCategoryZone(AList, ACategoryId))
                          FCurrentPopupZone = nullptr;
                      // The entries of the whole subtree now belong to the default category.
                      TZone *fallback = FindDefaultCategoryZone(AList);
                      if (!fallback || !AItems)
                          return;
                      for (int i = 0; i < AItems->Count(); ++i) {
                          AddNodeZone(fallback->ChildZones(), AItems->Items(i));
                          SortNodeList(fallback->ChildZones());
                      }
                  });
              });
    Subscribe(OnRemoveAddrLstItem, "OnClient_RemoveAddrLstItemExecute", [this](qint32 AItemId) {
        ChangeZones([&](TZoneList &AList) {
            if (RemoveItemZone(AList, AItemId))
                FCurrentPopupZone = nullptr;
        });
    });
    Subscribe(OnChangeAddrLstItemCategory, "OnClient_ChangeAddrLstItemCategoryExecute",
              [this](TAddrLstNode_Item *AItem, qint32) {
                  if (!AItem)
                      return;
                  ChangeZones([&](TZoneList &AList) {
                      if (RemoveItemZone(AList, AItem->ItemId()))
                          FCurrentPopupZone = nullptr;
                  });
                  AddUnder(AItem->CategoryId(), AItem);
              });
    Subscribe(OnRefreshAddrLstStatus, "OnClient_RefreshAddrLstStatusExecute", repaint);
}

// ---- The rows ------------------------------------------------------------------------------

TAddrLstNode *TZVS_AddressList::NodeOf(const TZone *AZone)
{
    return AZone ? static_cast<TAddrLstNode *>(AZone->Data) : nullptr;
}

void TZVS_AddressList::InitWhenLoginSuccess()
{
    Guard("InitWhenLoginSuccess", [&] {
        TAddressListManager *manager = Manager();
        if (!manager)
            return;
        ChangeZones([&](TZoneList &AList) {
            AList.Clear();
            FCurrentPopupZone = nullptr;
            FHeldNodes.clear();
            LoadCategoryNodes(AList, manager->ChildNodes());
        });
    });
}

TZone *TZVS_AddressList::AddNodeZone(TZoneList &AList, TAddrLstNode *ANode)
{
    FHeldNodes.push_back(ANode->shared_from_this());
    TZone *zone = AList.Add();
    zone->SetHeight(RowHeight);
    zone->Data = ANode;
    return zone;
}

void TZVS_AddressList::LoadCategoryNodes(TZoneList &AList, TAddrLstNodeList *ANodes)
{
    for (int i = 0; i < ANodes->Count(); ++i) {
        TAddrLstNode *node = ANodes->Items(i);
        TZone *zone = AddNodeZone(AList, node);
        if (node->NodeType() == alntCategory) {
            auto *category = static_cast<TAddrLstNode_Category *>(node);
            if (category->ChildNodes()->Count() > 0)
                LoadCategoryNodes(zone->ChildZones(), category->ChildNodes());
        }
    }
    SortNodeList(AList);
}

void TZVS_AddressList::AddUnder(qint32 AParentCategoryId, TAddrLstNode *ANode)
{
    ChangeZones([&](TZoneList &AList) {
        // A top-level category names parent 0, which is not the default category's zone.
        const bool nested = ANode->NodeType() == alntItem || AParentCategoryId != 0;
        TZone *parent = nested ? FindCategoryZone(AList, AParentCategoryId) : nullptr;
        TZoneList &target = parent ? parent->ChildZones() : AList;
        AddNodeZone(target, ANode);
        SortNodeList(target);
    });
}

void TZVS_AddressList::SortNodeList(TZoneList &AList)
{
    if (AList.Count() > 1)
        AList.SortList([](TZone *A, TZone *B) {
            return int(NodeOf(A)->NodeType()) - int(NodeOf(B)->NodeType());
        });
    int categories = 0;
    while (categories < AList.Count() && CategoryOf(AList.Items(categories)))
        ++categories;
    if (categories > 1) {
        AList.SortListEx(
            [](TZone *A, TZone *B) {
                return CategoryOf(A)->CategoryName().compare(CategoryOf(B)->CategoryName());
            },
            0, categories - 1);
        if (!AList.Items(0)->ParentZone()) {
            int last = -1;
            for (int i = 0; i < categories; ++i)
                if (CategoryOf(AList.Items(i))->CategoryId() == 0)
                    last = i;
            if (last > 0)
                AList.Move(last, 0);
        }
    }
    if (AList.Count() - categories > 1)
        AList.SortListEx(
            [](TZone *A, TZone *B) {
                return ItemOf(A)->ActualName().compare(ItemOf(B)->ActualName());
            },
            categories, AList.Count() - 1);
}

TZone *TZVS_AddressList::FindCategoryZone(TZoneList &AList, qint32 ACategoryId)
{
    for (int i = 0; i < AList.Count(); ++i) {
        TZone *zone = AList.Items(i);
        const TAddrLstNode_Category *category = CategoryOf(zone);
        if (!category)
            continue;
        if (category->CategoryId() == ACategoryId)
            return zone;
        if (category->ChildNodes()->Count() > 0)
            if (TZone *found = FindCategoryZone(zone->ChildZones(), ACategoryId))
                return found;
    }
    return nullptr;
}

TZone *TZVS_AddressList::FindDefaultCategoryZone(TZoneList &AList)
{
    for (int i = 0; i < AList.Count(); ++i)
        if (const TAddrLstNode_Category *category = CategoryOf(AList.Items(i));
            category && category->CategoryId() == 0)
            return AList.Items(i);
    return nullptr;
}

bool TZVS_AddressList::RemoveCategoryZone(TZoneList &AList, qint32 ACategoryId)
{
    return RemoveFirst(AList, [&](TZone *AZone) {
        const TAddrLstNode_Category *category = CategoryOf(AZone);
        return category && category->CategoryId() == ACategoryId;
    });
}

bool TZVS_AddressList::RemoveItemZone(TZoneList &AList, qint32 AItemId)
{
    return RemoveFirst(AList, [&](TZone *AZone) {
        const TAddrLstNode_Item *item = ItemOf(AZone);
        return item && item->ItemId() == AItemId;
    });
}

// ---- Mouse ---------------------------------------------------------------------------------

void TZVS_AddressList::OnAddBtnClick(QObject *ASender)
{
    TZVS_Base::OnAddBtnClick(ASender);
    Guard("OnAddBtnClick", [&] {
        TAddressListManager *manager = Manager();
        const TListCommands &commands = ListCommands();
        if (!manager)
            return;
        qint32 category = 0;
        // With a single top-level node (the default category) there is nothing to choose;
        // otherwise every category may be chosen.
        if (manager->ChildNodes()->Count() >= 2) {
            category = -1;
            if (!commands.SelectAddrLstCategory || !commands.SelectAddrLstCategory(category))
                return;
        }
        if (commands.AddAddrLstItem)
            commands.AddAddrLstItem(category, nullptr);
    });
}

void TZVS_AddressList::OnClickZone(QObject *ASender, TZone *AZone, const QRect &ARect,
                                   int AHitTestIndex)
{
    TZVS_Base::OnClickZone(ASender, AZone, ARect, AHitTestIndex);
    Guard("OnClickZone", [&] {
        if (CategoryOf(AZone)) {
            AZone->SetExpanded(!AZone->Expanded());
            UnselectZones(AZone->ChildZones());
        } else {
            AZone->SetSelected(true);
        }
    });
}

void TZVS_AddressList::OnDblClickZone(QObject *ASender, TZone *AZone, const QRect &ARect,
                                      int AHitTestIndex)
{
    TZVS_Base::OnDblClickZone(ASender, AZone, ARect, AHitTestIndex);
    Guard("OnDblClickZone", [&] {
        const TAddrLstNode_Item *item = ItemOf(AZone);
        if (!item)
            return;
        const TListCommands &commands = ListCommands();
        const auto &open =
            commands.SMSEnabled ? commands.OpenSMSChatForm : commands.OpenViewAddrLstItemForm;
        if (open)
            open(item->ItemId());
    });
}

void TZVS_AddressList::OnClientPopup(QObject *ASender, int AX, int AY)
{
    TZVS_Base::OnClientPopup(ASender, AX, AY);
    Guard("OnClientPopup", [&] {
        FCurrentPopupZone = nullptr;
        if (ListCommands().PopupAddressListMenu)
            ListCommands().PopupAddressListMenu(apkClient, nullptr,
                                                ZoneView()->mapToGlobal(QPoint(AX, AY)));
    });
}

void TZVS_AddressList::OnZonePopup(QObject *ASender, TZone *AZone, const QRect &ARect, int AX,
                                   int AY)
{
    TZVS_Base::OnZonePopup(ASender, AZone, ARect, AX, AY);
    Guard("OnZonePopup", [&] {
        FCurrentPopupZone = AZone;
        TAddressListPopupKind kind = apkItem;
        if (const TAddrLstNode_Category *category = CategoryOf(AZone))
            kind = category->CategoryId() == 0 ? apkDefaultCategory : apkCategory;
        else
            AZone->SetSelected(true);
        if (ListCommands().PopupAddressListMenu)
            ListCommands().PopupAddressListMenu(kind, AZone,
                                                ZoneView()->mapToGlobal(QPoint(AX, AY)));
    });
}

// ---- Drawing -------------------------------------------------------------------------------

void TZVS_AddressList::OnDrawZone(QObject *ASender, QPainter &APainter, TZone *AZone,
                                  const QRect &ARect)
{
    DrawZoneWith(ASender, APainter, AZone, ARect, [&](const TListPalette &palette) {
        const int x0 = ARect.x() + 15 * AZone->Level() + 4;
        const int right = ARect.x() + ARect.width() - 2;
        const int top = ARect.y();
        if (const TAddrLstNode_Category *category = CategoryOf(AZone)) {
            DrawArrow(APainter, x0, top + 4, AZone->Expanded(), palette);
            const QString counter = QStringLiteral("[%1]").arg(category->ChildItemCount());
            // The name gives way to the counter, which is never cut.
            const int counterWidth = TextWidth(counter, 11);
            const int nameLeft = x0 + 16;
            const int nameWidth = std::min(TextWidth(category->CategoryName(), 12),
                                           std::max(right - nameLeft - counterWidth - 4, 0));
            DrawRowText(APainter, category->CategoryName(), 12, palette.Text,
                        QRect(nameLeft, top, nameWidth, 22), Qt::AlignVCenter);
            const int counterLeft = nameLeft + nameWidth + 4;
            DrawRowText(APainter, counter, 11, palette.Muted,
                        QRect(counterLeft, top - 1, right - counterLeft, 22), Qt::AlignVCenter);
        } else if (const TAddrLstNode_Item *item = ItemOf(AZone)) {
            DrawGlyph(APainter, QRect(x0, top + 4, 16, 16), FUserBitmapEx, palette);
            DrawRowText(APainter, item->ActualName(), 12, palette.Text,
                        QRect(x0 + 20, top, right - x0 - 20, 24), Qt::AlignVCenter);
        }
    });
}
