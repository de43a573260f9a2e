/*
 * Shows departments, address list and contacts as one tree with tick boxes and returns the ids of
 * the ticked people and entries. The choice lives in FCheckedUsers and FCheckedEntries, keyed by
 * id; the marks of the rows are derived from these sets, which is how ticks survive a search or a
 * rebuild. Clicks and keys go through ClickZone, which changes the sets and then refreshes the
 * marks of the whole tree. Confirm goes back to the full tree after a search and collects the
 * ticked leaves once each. Directory notices add or remove rows while the dialog is open.
 */
#include "dialogs/SelContactsFrm.h"

#include "UI/Button.h"
#include "UI/CheckBox.h"
#include "UI/Edit.h"
#include "UI/LayoutTable.h"
#include "UI/Palette.h"
#include "UI/Panel.h"
#include "UI/Resource.h"
#include "UI/SkinHelper.h"
#include "UI/TextField.h"
#include "UI/ZoneView.h"
#include "core/BindingEvents.h"
#include "core/GlobalClient.h"
#include "directory/AddressList.h"
#include "directory/Contacts.h"
#include "directory/Departments.h"
#include "directory/DirectoryLookup.h"
#include "directory/DirectoryNotices.h"
#include "listviews/ZVS_Base.h"

#include <QKeyEvent>
#include <QPainter>

namespace {

const TLogScope kLog = DialogLog("SelContactsFrm", "TfrmSelContacts");

using TKind = TfrmSelContacts::TKind;

// Tag decides what Data points to, and the casts in the functions below are unchecked. Code that
// adds a zone must set the two together, and code that reads Data must test the kind first.
TKind KindOf(const TZone *AZone)
{
    return TKind(AZone->Tag);
}

// A zkDepartNode zone can be a department or a person, and only the node itself tells them apart.
// The kind is tested first so that the cast never runs on another sort of zone.
bool IsDepartment(const TZone *AZone)
{
    return KindOf(AZone) == TfrmSelContacts::zkDepartNode
           && static_cast<const TDepartNode *>(AZone->Data)->IsDepartment();
}

// Finds people as every lookup box does (LookupMatchesUser).
bool Finds(const QString &AText, const TOtherUser &AUser, const QString &ARemark = QString())
{
    return LookupMatchesUser(AText, AUser, ARemark);
}

bool IsCategory(const TZone *AZone)
{
    return KindOf(AZone) == TfrmSelContacts::zkAddrLstNode
           && static_cast<const TAddrLstNode *>(AZone->Data)->NodeType() == alntCategory;
}

// A hidden login counts as offline here, so such a contact is sorted among the offline ones.
bool IsOnline(const TContact *AContact)
{
    return AContact->LoginStatus() != lsOffline && AContact->LoginStatus() != lsHide;
}

// Contacts by actual name (ordinal), the online ones first.
int ContactListSortProc(TZone *A, TZone *B)
{
    int result = 0;
    kLog.Guard("ContactListSortProc", [&] {
        auto *a = static_cast<TContact *>(A->Data);
        auto *b = static_cast<TContact *>(B->Data);
        // Names decide only between contacts of the same state: an online "Z" comes before an
        // offline "A", but after "A" when both are online.
        if (IsOnline(a) != IsOnline(b)) {
            result = IsOnline(a) ? -1 : 1;
            return;
        }
        result = a->GetShowTrueName(false).compare(b->GetShowTrueName(false));
    });
    return result;
}

int ContactGroupListSortProc(TZone *A, TZone *B)
{
    int result = 0;
    kLog.Guard("ContactGroupListSortProc", [&] {
        result = static_cast<TContactGroup *>(A->Data)->ContactGroupName().compare(
            static_cast<TContactGroup *>(B->Data)->ContactGroupName());
    });
    return result;
}

} // namespace

// Draws the picker's tree and turns its clicks into the form's.
class TSelContactsTree : public TZVS_Base {
public:
    TSelContactsTree(TfrmSelContacts *AForm, TRyZoneView *AView) : TZVS_Base(AView), FForm(AForm)
    {
        SetLogNames("SelContactsFrm", "TfrmSelContacts");
        SetZoneView(AView);
        FCheck.Load();
        if (ResourceManager)
            FEntryImage =
                ResourceManager->GetImageByName(QStringLiteral("AddressListView\\User.png"));
    }

    void Change(const std::function<void(TZoneList &)> &AChange) { ChangeZones(AChange); }

    // Index 1 means the tick box of a container, 0 anything else. ClickZone needs the difference
    // for containers alone; a leaf is toggled wherever it is hit.
    void OnZoneHitTest(QObject *ASender, TZone *AZone, const QRect &ARect, int AX, int AY,
                       int &AHitTestIndex) override
    {
        TZVS_Base::OnZoneHitTest(ASender, AZone, ARect, AX, AY, AHitTestIndex);
        AHitTestIndex = TfrmSelContacts::IsContainer(AZone)
                                && TfrmSelContacts::CheckBoxRect(AZone, ARect).contains(AX, AY)
                            ? 1
                            : 0;
    }

    void OnClickZone(QObject *ASender, TZone *AZone, const QRect &ARect,
                     int AHitTestIndex) override
    {
        TZVS_Base::OnClickZone(ASender, AZone, ARect, AHitTestIndex);
        FForm->ClickZone(AZone, AHitTestIndex);
    }

    void OnDrawClient(QObject *ASender, QPainter &APainter, const QRect &ARect) override
    {
        TZVS_Base::OnDrawClient(ASender, APainter, ARect);
        APainter.setPen(WithAlpha(CurrentPalette().Accent, 100));
        // Qt draws a one-pixel outline one pixel beyond the rectangle's width and height, so the
        // rectangle is shrunk by one to keep the right and bottom edges inside the view.
        APainter.drawRect(ZoneView()->rect().adjusted(0, 0, -1, -1));
    }

    void OnDrawZone(QObject *ASender, QPainter &APainter, TZone *AZone,
                    const QRect &ARect) override
    {
        DrawZoneWith(ASender, APainter, AZone, ARect, [&](const TListPalette &APalette) {
            // The 15 pixels per level, the 4 here and the 16 in front of the box must agree with
            // CheckBoxRect, or clicks would miss the box that is drawn.
            const int x = ARect.left() + AZone->Level() * 15 + 4;
            const bool container = TfrmSelContacts::IsContainer(AZone);
            if (container)
                DrawArrow(APainter, x, ARect.top() + 4, AZone->Expanded(), APalette);
            const int side = 2 * FrameCornerSize() + 20;
            const QRect box(x + 16, ARect.top() + (ARect.height() - side) / 2, side, side);
            DrawFrame(APainter, box, false, false, APalette);
            const QRect markRect(QPoint(x + 22, box.top() + (side - 16) / 2), QSize(16, 16));
            if (AZone->TagEx == TfrmSelContacts::mkChecked && !FCheck.Checked.isNull()) {
                APainter.drawImage(markRect, FCheck.Checked);
            } else if (AZone->TagEx == TfrmSelContacts::mkPartly) {
                // Some below are chosen: a small square, which no one takes for a tick.
                APainter.setPen(Qt::NoPen);
                APainter.setBrush(APalette.Link);
                APainter.drawRoundedRect(QRectF(markRect).adjusted(4, 4, -4, -4), 1.5, 1.5);
            }
            if (container) {
                DrawContainerText(APainter, AZone, x + 44, ARect, APalette);
                return;
            }
            const QRect frame(x + 42, box.top(), side, side);
            DrawFrame(APainter, frame, false, AZone->Selected(), APalette);
            const QRect face(frame.left() + (side - 20) / 2, frame.top() + (side - 20) / 2, 20,
                             20);
            QString text = AZone->ZoneName();
            // An address list entry has no user behind it and gets the fixed image; the Data of
            // the other leaves is a user whose face can be drawn.
            if (KindOf(AZone) == TfrmSelContacts::zkAddrLstNode) {
                if (!FEntryImage.isNull())
                    APainter.drawImage(QRect(face.left() + 2, face.top() + 2, 16, 16),
                                       FEntryImage);
            } else {
                DrawFace(APainter, static_cast<TOtherUser *>(AZone->Data), face, false,
                         AZone->Selected());
            }
            // A zone name may contain a line break. Two lines share the row, 14 pixels high each,
            // at offsets 1 and 14; a single line is centred in the full height. Lines after the
            // second are not drawn.
            const QStringList lines = text.split(u'\n');
            if (lines.size() > 1) {
                DrawRowText(APainter, lines[0], 12, APalette.Text,
                            QRect(x + 70, ARect.top() + 1, ARect.right() - x - 70, 14));
                DrawRowText(APainter, lines[1], 11, APalette.Muted,
                            QRect(x + 70, ARect.top() + 14, ARect.right() - x - 70, 14));
            } else {
                DrawRowText(APainter, text, 12, APalette.Text,
                            QRect(x + 70, ARect.top(), ARect.right() - x - 70, ARect.height()),
                            Qt::AlignVCenter);
            }
        });
    }

private:
    // Puts the count in brackets right behind the name, such as "[12]". The three top rows leave
    // through the default case and show their name alone.
    void DrawContainerText(QPainter &APainter, TZone *AZone, int AX, const QRect &ARect,
                           const TListPalette &APalette)
    {
        const QString name = AZone->ZoneName();
        const QRect rect(AX, ARect.top(), ARect.right() - AX, ARect.height());
        DrawRowText(APainter, name, 12, APalette.Text, rect, Qt::AlignVCenter);
        QString count;
        switch (KindOf(AZone)) {
        case TfrmSelContacts::zkContactGroup:
            // A group is counted by its rows, so the number follows when a contact's row is
            // deleted. Departments and categories ask their node instead.
            count = QString::number(AZone->ChildZones().Count());
            break;
        case TfrmSelContacts::zkDepartNode:
            count = QString::number(static_cast<TDepartNode *>(AZone->Data)->ChildUserCount());
            break;
        case TfrmSelContacts::zkAddrLstNode:
            count = QString::number(
                static_cast<TAddrLstNode_Category *>(AZone->Data)->ChildItemCount());
            break;
        default:
            return;
        }
        const int left = AX + TextWidth(name, 12) + 4;
        // A name that fills the row leaves no room for the count; the width is then held at 0
        // instead of going negative.
        DrawRowText(APainter, u'[' + count + u']', 11, APalette.Muted,
                    QRect(left, ARect.top(), std::max(0, ARect.right() - left), ARect.height()),
                    Qt::AlignVCenter);
    }

    TfrmSelContacts *FForm;
    TCheckBoxSkin FCheck;
    QImage FEntryImage;
};

// The sets of chosen ids must be filled before BuildFullTree, which takes the marks of the leaves
// from them, and FTree must exist because the building goes through it. The notices are subscribed
// last, so that their handlers find a complete tree. Preset text that is not a number becomes id 0
// through toInt.
TfrmSelContacts::TfrmSelContacts(QWidget *AOwner, const QStringList &APresetUsers,
                                 const QStringList &APresetEntries, bool AChooseAddressList)
    : TDialogForm(AOwner), FChooseAddressList(AChooseAddressList)
{
    // A preset that names nobody is ignored.
    for (const QString &id : APresetUsers)
        FCheckedUsers.insert(id.toInt());
    for (const QString &id : APresetEntries)
        FCheckedEntries.insert(id.toInt());
    // The caller frees the picker after reading its results.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setWindowFlag(Qt::Window);
    ResetBorderIcons(biSystemMenu);
    setWindowFlag(Qt::WindowStaysOnTopHint);
    setWindowTitle(tr("选择联系人"));
    CreateControls();
    SetClientSize(466, 455);
    FTree = new TSelContactsTree(this, zvAllContacts);
    BuildFullTree();
    FBindings.push_back(Notices::OnRemoveContact.Subscribe([this](qint32 AUserId) {
        kLog.Guard("OnClient_RemoveContactExecute",
                   [&] { OnClient_RemoveContactExecute(AUserId); });
    }));
    FBindings.push_back(Notices::OnClearDepartUsers.Subscribe([this](TDepartNode *ADepart) {
        kLog.Guard("OnClient_ClearDepartUsersExecute",
                   [&] { OnClient_ClearDepartUsersExecute(ADepart); });
    }));
    FBindings.push_back(Notices::OnReloadDepartUsers.Subscribe([this](TDepartNode *ADepart) {
        kLog.Guard("OnClient_ReloadDepartUsersExecute",
                   [&] { OnClient_ReloadDepartUsersExecute(ADepart); });
    }));
}

// The picker lives on the stack, which is why closing it must not delete it. The two result lists
// are overwritten only after OK; on cancel the caller's lists stay as they were.
bool TfrmSelContacts::Choose(QWidget *AOwner, const QStringList &APresetUsers,
                             const QStringList &APresetEntries, bool AChooseAddressList,
                             QStringList &AUserIds, QStringList &AEntryIds)
{
    TfrmSelContacts picker(AOwner, APresetUsers, APresetEntries, AChooseAddressList);
    if (picker.ShowModal() != mrOK)
        return false;
    AUserIds = picker.ChosenUserIds();
    AEntryIds = picker.ChosenEntryIds();
    return true;
}

// The notice handlers capture this, so their bindings are let go before the rest of the form is
// taken down.
TfrmSelContacts::~TfrmSelContacts()
{
    FBindings.clear();
}

void TfrmSelContacts::CreateControls()
{
    using namespace Layout;
    TRyPanel *&client = pnlClient;
    auto *layout = NewLayout();
    layout->Build({
        Row(pnlSearch).In(client).At(10, 10, W - 20, 24),
        Row(edtSearch)
            .In(pnlSearch)
            .At(0, 0, W, H)
            .InputHint(tr("搜索同事，通讯录，联系人"))
            .Accessible(tr("搜索同事，通讯录，联系人")),
        Row(zvAllContacts).In(client).At(10, 40, W - 20, H - 86).Accessible(tr("选择联系人")),
        Row(btnTraverse).In(client).At(10, H - 36, 75, 26).Caption(tr("遍历成员")).Visible(false),
        Row(btnOK).In(client).At(W - 176, H - 36, 75, 26).Caption(tr("确定")),
        Row(btnCancel).In(client).At(W - 91, H - 36, 75, 26).Caption(tr("取消")),
    });
    LimitToField(edtSearch, TTextField::LookupText);
    connect(edtSearch, &QLineEdit::textChanged, this, [this](const QString &AText) {
        kLog.Guard("edtSearchChange", [&] { Search(AText); });
    });
    connect(btnOK, &TRyBaseButton::clicked, this,
            [this] { kLog.Guard("btnOKClick", [&] { Confirm(); }); });
    connect(btnCancel, &TRyBaseButton::clicked, this, [this] { SetModalResult(mrCancel); });
    // Sends the view's key presses through eventFilter below, which handles Space and Enter.
    zvAllContacts->installEventFilter(this);
}

// Separates rows that open and tick what is below them from leaves that stand for one person or
// entry. SetPerson and MarkOf cast Data on the strength of this answer, so a new kind that holds
// no person must be listed here as a container.
bool TfrmSelContacts::IsContainer(const TZone *AZone)
{
    switch (KindOf(AZone)) {
    case zkDepartmentsTop:
    case zkAddressListTop:
    case zkContactsTop:
    case zkContactGroup:
        return true;
    case zkDepartNode:
        return IsDepartment(AZone);
    case zkAddrLstNode:
        return IsCategory(AZone);
    default:
        return false;
    }
}

// Takes its left edge from the same sums as OnDrawZone, 4 + 16 pixels after the indent. At level 2
// that is 2 * 15 + 20, so the box starts 50 pixels from the left of the row.
QRect TfrmSelContacts::CheckBoxRect(const TZone *AZone, const QRect &AZoneRect)
{
    return QRect(AZoneRect.left() + AZone->Level() * 15 + 20, AZoneRect.top() + 2, 24, 24);
}

void TfrmSelContacts::SetSubtreeMark(TZone *AZone, int AMark)
{
    AZone->TagEx = AMark;
    TZoneList &children = AZone->ChildZones();
    for (int i = 0; i < children.Count(); ++i)
        SetSubtreeMark(children.Items(i), AMark);
}

// Derives a container's mark from its direct children, whose marks must therefore be up to date;
// callers work from the bottom up. With AUpward it continues through the parents to the root.
// Marks of checked, checked and unchecked give checked = 2 out of 3, hence mkPartly, and one
// partly marked child is enough for the same result.
void TfrmSelContacts::RecomputeMark(TZone *AZone, bool AUpward)
{
    for (TZone *zone = AZone; zone; zone = AUpward ? zone->ParentZone() : nullptr) {
        const TZoneList &children = zone->ChildZones();
        int checked = 0, partly = 0;
        for (int i = 0; i < children.Count(); ++i) {
            const int mark = children.Items(i)->TagEx;
            checked += mark == mkChecked;
            partly += mark == mkPartly;
        }
        // Nothing below is nothing chosen: an empty container never shows a tick.
        zone->TagEx = children.Count() > 0 && checked == children.Count() ? mkChecked
                      : checked > 0 || partly > 0                         ? mkPartly
                                                                          : mkUnchecked;
    }
}

TZone *TfrmSelContacts::AddTopZone(TZoneList &AList, TKind AKind, const QString &AName)
{
    TZone *zone = AList.Add();
    zone->Tag = AKind;
    zone->SetZoneName(AName);
    zone->SetHeight(ZoneHeight);
    return zone;
}

// Works depth first: a person's mark comes from the chosen ids, and a department with children
// gets its mark from the nested call, before AParent is computed at the end. The zones point
// straight at the nodes and own nothing.
void TfrmSelContacts::AddDepartNodes(TZone *AParent, const TDepartNodeList &ANodes,
                                     bool ASearching)
{
    for (const auto &node : ANodes) {
        TZone *zone = AParent->ChildZones().Add();
        zone->Tag = zkDepartNode;
        zone->Data = node.get();
        zone->SetHeight(ZoneHeight);
        if (node->IsUser()) {
            zone->SetZoneName(ASearching ? node->GetShowLongDepartName(true)
                                         : node->GetShowTrueName(true));
            zone->TagEx = MarkOf(zone);
        } else {
            zone->SetZoneName(node->NodeName());
        }
        // A node may come without a child list at all, so the pointer is tested before the count.
        if (node->ChildNodes() && node->ChildNodes()->Count() > 0)
            AddDepartNodes(zone, *node->ChildNodes(), ASearching);
    }
    RecomputeMark(AParent, false);
}

// Works bottom up like AddDepartNodes, but here the node type decides: a category recurses, and
// any other node is taken to be an item with an id and an actual name.
void TfrmSelContacts::AddAddrLstNodes(TZone *AParent, const TAddrLstNodeList &ANodes)
{
    for (const auto &node : ANodes) {
        TZone *zone = AParent->ChildZones().Add();
        zone->Tag = zkAddrLstNode;
        zone->Data = node.get();
        zone->SetHeight(ZoneHeight);
        if (node->NodeType() == alntCategory) {
            auto *category = static_cast<TAddrLstNode_Category *>(node.get());
            zone->SetZoneName(category->CategoryName());
            if (category->ChildNodes()->Count() > 0)
                AddAddrLstNodes(zone, *category->ChildNodes());
        } else {
            auto *item = static_cast<TAddrLstNode_Item *>(node.get());
            zone->SetZoneName(item->ActualName());
            zone->TagEx = MarkOf(zone);
        }
    }
    RecomputeMark(AParent, false);
}

void TfrmSelContacts::AddContactGroups(TZone *ATop)
{
    TContactManager *contacts = GlobalClient->ContactManager();
    auto guard = contacts->Guard();
    for (const auto &group : *contacts->Groups()) {
        const qint32 id = group->ContactGroupId();
        // Search skips the same two groups. The lists must agree, or a contact ticked in the
        // search results could have no row in the full tree that Confirm walks, and would not be
        // returned.
        if (id == BlackListGroupId || id == MyDevicesGroupId)
            continue;
        TZone *groupZone = ATop->ChildZones().Add();
        groupZone->Tag = zkContactGroup;
        groupZone->Data = group.get();
        groupZone->SetZoneName(group->ContactGroupName());
        groupZone->SetHeight(ZoneHeight);
        for (const auto &contact : *group->ContactList()) {
            TZone *zone = groupZone->ChildZones().Add();
            zone->Tag = zkContact;
            zone->Data = contact.get();
            zone->SetZoneName(contact->GetShowTrueName(true));
            zone->SetHeight(ZoneHeight);
            zone->TagEx = MarkOf(zone);
        }
        RecomputeMark(groupZone, false);
        // Sorting moves the rows but leaves their marks alone, so it can follow RecomputeMark.
        groupZone->ChildZones().Sort(ContactListSortProc);
    }
    RecomputeMark(ATop, false);
    // The first group keeps its place at the top.
    TZoneList &groups = ATop->ChildZones();
    // With two groups only index 1 is left to order, so there is nothing to sort; with three,
    // indexes 1 and 2 are sorted.
    if (groups.Count() > 2)
        groups.SortEx(ContactGroupListSortProc, 1, groups.Count() - 1);
}

// Throws all rows away and makes them anew; the chosen ids live outside the tree, so the ticks
// come back through MarkOf. The three top rows are added even when there is no client, which
// leaves a tree with empty containers.
void TfrmSelContacts::BuildFullTree()
{
    FSearching = false;
    FTree->Change([&](TZoneList &AList) {
        AList.Clear();
        FFirstTopZone = AddTopZone(AList, zkDepartmentsTop, tr("组织机构"));
        FAddressListTopZone = AddTopZone(AList, zkAddressListTop, tr("通讯录"));
        FContactsTopZone = AddTopZone(AList, zkContactsTop, tr("所有联系人"));
        if (!GlobalClient)
            return;
        {
            TDepartmentManager *departs = GlobalClient->DepartmentManager();
            // The guard ends with its block, before the next manager's is taken, so the guards of
            // the three managers are not held together here.
            auto guard = departs->Guard();
            AddDepartNodes(FFirstTopZone, *departs->ChildNodes(), false);
        }
        {
            TAddressListManager *entries = GlobalClient->AddressListManager();
            auto guard = entries->Guard();
            AddAddrLstNodes(FAddressListTopZone, *entries->ChildNodes());
        }
        AddContactGroups(FContactsTopZone);
    });
}

// Replaces the tree with a flat list of matches under one top row; emptying the search box brings
// the full tree back. The other two top pointers become null because Clear removed their rows, and
// OnClient_RemoveContactExecute relies on that null to do nothing during a search.
void TfrmSelContacts::Search(const QString &AText)
{
    if (AText.isEmpty()) {
        BuildFullTree();
        return;
    }
    FSearching = true;
    FTree->Change([&](TZoneList &AList) {
        AList.Clear();
        FFirstTopZone = AddTopZone(AList, zkDepartmentsTop, tr("搜索结果"));
        FAddressListTopZone = nullptr;
        FContactsTopZone = nullptr;
        if (!GlobalClient)
            return;
        // Matches go to the front of each list, so they end in reverse walk order.
        std::vector<TDepartNode *> users;
        {
            TDepartmentManager *departs = GlobalClient->DepartmentManager();
            auto guard = departs->Guard();
            // A std::function, so that the lambda can call itself. It goes down wherever a child
            // list exists, whether or not the node itself matched.
            const std::function<void(const TDepartNodeList &)> walk =
                [&](const TDepartNodeList &ANodes) {
                    for (const auto &node : ANodes) {
                        if (node->IsUser() && Finds(AText, *node))
                            users.insert(users.begin(), node.get());
                        if (node->ChildNodes())
                            walk(*node->ChildNodes());
                    }
                };
            walk(*departs->ChildNodes());
            // The rows are made while the department guard is still held, because names and marks
            // are read from the nodes.
            for (TDepartNode *node : users) {
                TZone *zone = FFirstTopZone->ChildZones().Add();
                zone->Tag = zkDepartNode;
                zone->Data = node;
                zone->SetHeight(ZoneHeight);
                zone->SetZoneName(node->GetShowLongDepartName(true));
                zone->TagEx = MarkOf(zone);
            }
        }
        std::vector<TContact *> contacts;
        TContactManager *manager = GlobalClient->ContactManager();
        auto guard = manager->Guard();
        for (const auto &group : *manager->Groups()) {
            const qint32 id = group->ContactGroupId();
            if (id == BlackListGroupId || id == MyDevicesGroupId)
                continue;
            for (const auto &contact : *group->ContactList()) {
                if (Finds(AText, *contact, contact->RemarkName()))
                    contacts.insert(contacts.begin(), contact.get());
            }
        }
        // Results are not merged: someone who is both a colleague and a contact gets two rows.
        // Both carry the same user id, so a click on one ticks the other as well.
        for (TContact *contact : contacts) {
            TZone *zone = FFirstTopZone->ChildZones().Add();
            zone->Tag = zkFoundContact;
            zone->Data = contact;
            zone->SetHeight(ZoneHeight);
            zone->SetZoneName(contact->GetShowLongContractName(true));
            zone->TagEx = MarkOf(zone);
        }
        RecomputeMark(FFirstTopZone, false);
        FFirstTopZone->SetExpanded(true);
    });
}

// For leaves only. Entries are looked up by item id and people by user id, in separate sets,
// because an item and a user may have the same number.
int TfrmSelContacts::MarkOf(const TZone *ALeaf) const
{
    if (KindOf(ALeaf) == zkAddrLstNode)
        return FCheckedEntries.contains(static_cast<TAddrLstNode_Item *>(ALeaf->Data)->ItemId())
                   ? mkChecked
                   : mkUnchecked;
    return FCheckedUsers.contains(static_cast<TOtherUser *>(ALeaf->Data)->UserId()) ? mkChecked
                                                                                    : mkUnchecked;
}

// Changes only the set of chosen ids. The row shows the change once its mark has been read again
// through MarkOf, which is left to the caller.
void TfrmSelContacts::SetPerson(const TZone *ALeaf, bool AChecked)
{
    if (KindOf(ALeaf) == zkAddrLstNode) {
        const qint32 id = static_cast<TAddrLstNode_Item *>(ALeaf->Data)->ItemId();
        AChecked ? void(FCheckedEntries.insert(id)) : void(FCheckedEntries.remove(id));
    } else {
        const qint32 id = static_cast<TOtherUser *>(ALeaf->Data)->UserId();
        AChecked ? void(FCheckedUsers.insert(id)) : void(FCheckedUsers.remove(id));
    }
}

// Reaches the leaves that have a row in the present tree, so ticking the top row of a search
// chooses the matches and nobody else. An empty container changes nothing.
void TfrmSelContacts::SetPeopleBelow(TZone *AZone, bool AChecked)
{
    TZoneList &children = AZone->ChildZones();
    for (int i = 0; i < children.Count(); ++i) {
        TZone *child = children.Items(i);
        if (IsContainer(child))
            SetPeopleBelow(child, AChecked);
        else
            SetPerson(child, AChecked);
    }
}

// The children are brought up to date before their container, because RecomputeMark reads their
// marks. Leaves are read from the sets again, so the result does not depend on which row was
// clicked.
void TfrmSelContacts::ApplyMarks(TZoneList &AList)
{
    for (int i = 0; i < AList.Count(); ++i) {
        TZone *zone = AList.Items(i);
        if (IsContainer(zone)) {
            ApplyMarks(zone->ChildZones());
            RecomputeMark(zone, false);
        } else {
            zone->TagEx = MarkOf(zone);
        }
    }
}

// The common path for mouse and keyboard. A container hit outside its box only opens or closes,
// without touching the choice; a hit on the box, or anywhere on a leaf, changes the sets first and
// the marks afterwards.
void TfrmSelContacts::ClickZone(TZone *AZone, int AHitIndex)
{
    if (IsContainer(AZone) && AHitIndex != 1) {
        AZone->SetExpanded(!AZone->Expanded());
        zvAllContacts->RedrawView();
        return;
    }
    // A partly marked container counts as not checked: with 2 of 5 people chosen, the first click
    // chooses all 5 and the next one clears them.
    const bool checked = AZone->TagEx != mkChecked;
    if (IsContainer(AZone))
        SetPeopleBelow(AZone, checked);
    else
        SetPerson(AZone, checked);
    // The same person elsewhere in the tree follows, and so do the containers above.
    FTree->Change([&](TZoneList &AList) { ApplyMarks(AList); });
}

// The result is read from the marks in the tree, not from the sets, so a chosen id without a row
// in the full tree is not returned. Ids and names are appended side by side, which keeps the same
// index for the same person in each list.
void TfrmSelContacts::Confirm()
{
    // Ticks outside the search are returned too, in the whole tree's order.
    if (FSearching)
        BuildFullTree();
    FChosenUserIds.clear();
    FChosenNickNames.clear();
    FChosenActualNames.clear();
    FChosenEntryIds.clear();
    FChosenEntryNames.clear();
    QSet<QString> users, entries;
    const std::function<void(TZoneList &)> walk = [&](TZoneList &AList) {
        for (int i = 0; i < AList.Count(); ++i) {
            TZone *zone = AList.Items(i);
            if (zone->TagEx == mkChecked && !IsContainer(zone)) {
                if (KindOf(zone) == zkAddrLstNode) {
                    auto *item = static_cast<TAddrLstNode_Item *>(zone->Data);
                    const QString id = QString::number(item->ItemId());
                    // Ticked entries are collected only if the caller asked for the address list;
                    // the set drops an entry that was already met.
                    if (FChooseAddressList && !entries.contains(id)) {
                        entries.insert(id);
                        FChosenEntryIds.append(id);
                        FChosenEntryNames.append(item->ActualName());
                    }
                } else {
                    auto *user = static_cast<TOtherUser *>(zone->Data);
                    const QString id = QString::number(user->UserId());
                    // A person can have several ticked rows, and the first in tree order counts.
                    // Someone found in a department and in a contact group is listed once, at the
                    // department's place, since the departments come first.
                    if (!users.contains(id)) {
                        users.insert(id);
                        FChosenUserIds.append(id);
                        FChosenNickNames.append(user->NickName());
                        FChosenActualNames.append(user->ActualName());
                    }
                }
            }
            walk(zone->ChildZones());
        }
    };
    // The zone list stays locked for the whole walk, and the unlock has to follow it on every
    // path.
    walk(*zvAllContacts->LockZoneList());
    zvAllContacts->UnLockZoneList();
    SetModalResult(mrOK);
}

// Searches depth first through departments alone; rows of people are skipped together with
// whatever lies below them. The result is null when no department row has the id.
TZone *TfrmSelContacts::FindDepartZone(TZoneList &AList, qint64 ADepartId) const
{
    for (int i = 0; i < AList.Count(); ++i) {
        TZone *zone = AList.Items(i);
        if (!IsDepartment(zone))
            continue;
        if (static_cast<TDepartNode *>(zone->Data)->NodeId() == ADepartId)
            return zone;
        if (TZone *found = FindDepartZone(zone->ChildZones(), ADepartId))
            return found;
    }
    return nullptr;
}

// The contact may be in more than one group, so the search does not stop at the first hit. The id
// stays in FCheckedUsers, so a department row of the same person keeps its tick.
void TfrmSelContacts::OnClient_RemoveContactExecute(qint32 AUserId)
{
    if (!FContactsTopZone)
        return;
    FTree->Change([&](TZoneList &) {
        TZoneList &groups = FContactsTopZone->ChildZones();
        for (int g = 0; g < groups.Count(); ++g) {
            TZoneList &contacts = groups.Items(g)->ChildZones();
            // Runs backwards, so that deleting row i leaves the indexes still to be visited
            // unchanged.
            for (int i = contacts.Count() - 1; i >= 0; --i) {
                if (static_cast<TContact *>(contacts.Items(i)->Data)->UserId() == AUserId)
                    contacts.Delete(i);
            }
        }
    });
}

// Removes the people directly under the department and keeps the rows of its sub-departments.
// Neither the chosen ids nor the department's own mark change here, so
// OnClient_ReloadDepartUsersExecute can bring the ticks back with the people.
void TfrmSelContacts::OnClient_ClearDepartUsersExecute(TDepartNode *ADepart)
{
    // During a search FFirstTopZone heads the results and not the departments, hence the test of
    // FSearching.
    if (FSearching || !FFirstTopZone || !ADepart)
        return;
    FTree->Change([&](TZoneList &) {
        TZone *zone = FindDepartZone(FFirstTopZone->ChildZones(), ADepart->NodeId());
        if (!zone)
            return;
        TZoneList &children = zone->ChildZones();
        for (int i = children.Count() - 1; i >= 0; --i) {
            if (!IsDepartment(children.Items(i)))
                children.Delete(i);
        }
    });
}

// The counterpart of the clearing above. It only adds rows, so the old ones must be gone already
// or people would stand there twice. Sub-departments are passed over because their rows were kept.
void TfrmSelContacts::OnClient_ReloadDepartUsersExecute(TDepartNode *ADepart)
{
    if (FSearching || !FFirstTopZone || !ADepart || !ADepart->ChildNodes())
        return;
    FTree->Change([&](TZoneList &) {
        TZone *zone = FindDepartZone(FFirstTopZone->ChildZones(), ADepart->NodeId());
        if (!zone)
            return;
        for (const auto &node : *ADepart->ChildNodes()) {
            if (!node->IsUser())
                continue;
            TZone *child = zone->ChildZones().Add();
            child->Tag = zkDepartNode;
            child->Data = node.get();
            child->SetHeight(ZoneHeight);
            child->SetZoneName(node->GetShowTrueName(true));
            // A ticked department ticks its new people too.
            if (zone->TagEx == mkChecked)
                SetPerson(child, true);
            // Read after SetPerson, so that someone just chosen through a ticked department shows
            // the tick, and someone chosen before the reload gets it back.
            child->TagEx = MarkOf(child);
        }
    });
}

// Escape ends the dialog with mrCancel, which Choose reports as false; other keys go to the base
// class.
void TfrmSelContacts::keyPressEvent(QKeyEvent *AEvent)
{
    if (AEvent->key() == Qt::Key_Escape) {
        SetModalResult(mrCancel);
        return;
    }
    TDialogForm::keyPressEvent(AEvent);
}

bool TfrmSelContacts::eventFilter(QObject *AWatched, QEvent *AEvent)
{
    // Space ticks the selected row (a container with its people), Enter opens or closes it.
    if (AWatched == zvAllContacts && AEvent->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(AEvent)->key();
        if (key == Qt::Key_Space || key == Qt::Key_Return) {
            // Without a selected row the key is not consumed and goes on to the base class.
            if (TZone *zone = zvAllContacts->GetSelected()) {
                // Index 1 makes a container tick its people, 0 makes it open or close. A leaf
                // ignores the index, so Enter toggles a person just as Space does.
                ClickZone(zone, key == Qt::Key_Space && IsContainer(zone) ? 1 : 0);
                return true;
            }
        }
    }
    return TDialogForm::eventFilter(AWatched, AEvent);
}
