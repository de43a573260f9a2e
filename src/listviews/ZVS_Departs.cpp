/*
 * Shows a department tree as rows of a zone list: departments that open and close, and users with
 * face, status, name, buttons and signature. RebuildZones turns the manager's nodes into zones
 * through a loader the caller passes, and each zone's Data points back to its node, which drawing,
 * hit testing and mouse handling read again. Notices then re-sort the rows, repaint them or
 * replace one department's users, with zone changes going through ChangeZones. The name column and
 * button squares come from the same geometry functions for painting and for the mouse. The
 * whole-tree class at the end loads from the manager's root and also checks the department version
 * when a department is clicked.
 */
#include "listviews/ZVS_Departs.h"

#include "UI/Resource.h"
#include "UI/ZoneView.h"
#include "core/BindingEvents.h"
#include "core/GlobalClient.h"
#include "core/Notices.h"
#include "directory/Departments.h"
#include "directory/DirectoryNotices.h"
#include "listviews/ListCommands.h"

#include <QHash>
#include <QPair>
#include <QPainter>

#include <algorithm>

TZVS_Departments *gZVS_Departments = nullptr;

namespace {

// Data holds a plain pointer that AddNodeZone put there; FHeldNodes is what keeps the node alive
// behind it.
TDepartNode *NodeOf(const TZone *AZone)
{
    return AZone ? static_cast<TDepartNode *>(AZone->Data) : nullptr;
}

// A null zone or one without a node also answers false, so false alone does not prove that the row
// is a department with a node.
bool IsUserZone(const TZone *AZone)
{
    return NodeOf(AZone) && NodeOf(AZone)->IsUser();
}

// Null until the client exists; callers here test the result and do nothing without a manager.
TDepartmentManager *Manager()
{
    return GlobalClient ? GlobalClient->DepartmentManager() : nullptr;
}

// Whether each department row is open, by its place: the department and the one it stands
// under (0 at the top). A department that comes back in another place, moved by the
// administrator or made a top row of its own, is a new row there and opens as new rows do.
using TRowPlace = QPair<qint64, qint64>;

// Closed rows are recorded as well as open ones, and the walk goes on below closed ones, so a
// nested department's state survives even while its parent hides it.
void NoteExpanded(const TZoneList &AList, qint64 AParentId, QHash<TRowPlace, bool> &AExpanded)
{
    for (int i = 0; i < AList.Count(); ++i) {
        const TZone *zone = AList.Items(i);
        if (!NodeOf(zone) || IsUserZone(zone))
            continue;
        const qint64 id = NodeOf(zone)->NodeId();
        AExpanded.insert({AParentId, id}, zone->Expanded());
        NoteExpanded(zone->ChildZones(), id, AExpanded);
    }
}

// Rows without a record keep the state the loader gave them. The walk still goes below them: if
// department 5 moves from 1 to 2, {2, 5} is unknown and 5 opens as new, but its child 6 is still
// {5, 6} and gets its old state back.
void RestoreExpanded(TZoneList &AList, qint64 AParentId, const QHash<TRowPlace, bool> &AExpanded)
{
    for (int i = 0; i < AList.Count(); ++i) {
        TZone *zone = AList.Items(i);
        if (!NodeOf(zone) || IsUserZone(zone))
            continue;
        const qint64 id = NodeOf(zone)->NodeId();
        const auto known = AExpanded.constFind({AParentId, id});
        if (known != AExpanded.cend())
            zone->SetExpanded(*known);
        RestoreExpanded(zone->ChildZones(), id, AExpanded);
    }
}

// The left of a row's content: 10 pixels per level.
int Indent(const TZone *AZone, const QRect &ARect)
{
    return ARect.x() + 10 * AZone->Level() + 4;
}

} // namespace

// ---- Creation ------------------------------------------------------------------------------

TZVS_DepartTree::TZVS_DepartTree(QObject *AOwner, const char *AUnit, const char *AClass)
    : TZVS_Base(AOwner)
{
    SetLogNames(AUnit, AClass);
    if (ResourceManager)
        FNoData_Departments = ResourceManager->GetImageByName(
            QStringLiteral("MainForm\\NoData\\NoData_Departments.png"));
}

TZVS_DepartTree::~TZVS_DepartTree() = default;

// The handlers capture this, so the object must unsubscribe before it goes away; the whole-tree
// class calls this at the end of its construction and undoes it first thing in its destructor.
void TZVS_DepartTree::InstallBindingEvents()
{
    const auto repaint = [this](auto...) { Repaint(); };
    const auto resort = [this](auto...) {
        Repaint();
        SortAllDepartNodeList();
    };
    Subscribe(Notices::OnAfterLogout, "OnClient_AfterLogoutExecute", repaint);
    SubscribeOtherUsers(resort, repaint);
    Subscribe(Notices::OnClearDepartUsers, "OnClient_ClearDepartUsersExecute",
              [this](TDepartNode *ADepartment) { ClearDepartUsers(ADepartment); });
    Subscribe(Notices::OnReloadDepartUsers, "OnClient_ReloadDepartUsersExecute",
              [this](TDepartNode *ADepartment) { ReloadDepartUsers(ADepartment); });
}

// ---- The tree ------------------------------------------------------------------------------

void TZVS_DepartTree::RebuildZones(const std::function<void(TZoneList &)> &ALoad)
{
    TDepartmentManager *manager = Manager();
    if (!manager)
        return;
    // The manager first, the zone list inside it, as the manager's own notices do.
    auto guard = manager->Guard();
    ChangeZones([&](TZoneList &AList) {
        // A rebuild (a sign-in again, a change of the tree) leaves the departments the person
        // opened or closed as they were; new ones come as a first sign-in shows them.
        QHash<TRowPlace, bool> expanded;
        // Has to run before Clear, since the open states live only in the zones.
        NoteExpanded(AList, 0, expanded);
        AList.Clear();
        FCurrentPopupZone = nullptr;
        // Released only after the zones are gone, because the zones point at these nodes without
        // owning them.
        FHeldNodes.clear();
        FHasNoData = true;
        ALoad(AList);
        // Comes after loading so that the remembered states override the defaults the loader has
        // just set.
        RestoreExpanded(AList, 0, expanded);
        FHasNoData = AList.Count() == 0;
        SortDepartUserList(AList);
    });
}

// Takes a share of the node before the zone stores its bare pointer. shared_from_this needs the
// node to be owned by a shared_ptr already. The share stays until the next rebuild, even if the
// row is deleted earlier.
TZone *TZVS_DepartTree::AddNodeZone(TZoneList &AList, TDepartNode *ANode)
{
    FHeldNodes.push_back(ANode->shared_from_this());
    TZone *zone = AList.Add();
    zone->SetHeight(RowHeight);
    zone->Data = ANode;
    zone->SetZoneName(ANode->IsUser() ? ANode->ActualName() : ANode->NodeName());
    return zone;
}

// Adds a zone for each node, depth first, and returns whether the signed-in user's row is in this
// list or anywhere below it. The callers up the path use that answer to decide which departments
// to open.
bool TZVS_DepartTree::LoadDepartNodes(TZoneList &AList, TDepartNodeList *ANodes)
{
    bool holdsOwnRow = false;
    for (int i = 0; i < ANodes->Count(); ++i) {
        TDepartNode *node = ANodes->Items(i);
        TZone *zone = AddNodeZone(AList, node);
        if (node->IsUser()) {
            holdsOwnRow = holdsOwnRow || IsSignedInUser(node->UserId());
            continue;
        }
        // The recursive call stands in a statement of its own because it also builds the child
        // rows. Folded into the || below, it would be skipped once the own row had been found, and
        // later departments would stay empty.
        const bool ownBelow = node->ChildNodes()->Count() > 0
                              && LoadDepartNodes(zone->ChildZones(), node->ChildNodes());
        // Top departments start open. Deeper ones start closed unless FOpenOwnPath is set and the
        // own row lies below them, which opens the whole chain down to that row.
        zone->SetExpanded(zone->Level() == 0 || (FOpenOwnPath && ownBelow));
        holdsOwnRow = holdsOwnRow || ownBelow;
    }
    return holdsOwnRow;
}

void TZVS_DepartTree::AddTopDepartment(TZoneList &AList, TDepartNode *ADepartment)
{
    TZone *zone = AddNodeZone(AList, ADepartment);
    LoadDepartNodes(zone->ChildZones(), ADepartment->ChildNodes());
    zone->SetExpanded(true);
}

// Brings online users ahead of offline ones, level by level, without touching departments. Rows up
// to and including the last department of a list keep their places; only the users after it are
// sorted.
void TZVS_DepartTree::SortDepartUserList(TZoneList &AList)
{
    int front = 0;
    for (int i = 0; i < AList.Count(); ++i)
        if (!IsUserZone(AList.Items(i)))
            front = i + 1;
    // front is the slot for the next online user, and online users keep their order among
    // themselves. With [D, a off, b on, c on], front starts at 1: b moves from 2 to 1, then c from
    // 3 to 2, giving [D, b, c, a].
    for (int i = front; i < AList.Count(); ++i) {
        if (!IsOnline(NodeOf(AList.Items(i))))
            continue;
        if (i != front)
            AList.Move(i, front);
        ++front;
    }
    for (int i = 0; i < AList.Count(); ++i)
        if (AList.Items(i)->ChildZones().Count() > 0)
            SortDepartUserList(AList.Items(i)->ChildZones());
}

void TZVS_DepartTree::SortAllDepartNodeList()
{
    ChangeZones([](TZoneList &AList) { SortDepartUserList(AList); });
}

// Searches depth first and returns the first match, or null. User rows are passed over, so a
// user's id can't be taken for a department's.
TZone *TZVS_DepartTree::FindDepartZone(TZoneList &AList, qint64 ADepartId)
{
    for (int i = 0; i < AList.Count(); ++i) {
        TZone *zone = AList.Items(i);
        if (IsUserZone(zone))
            continue;
        if (NodeOf(zone)->NodeId() == ADepartId)
            return zone;
        if (TZone *found = FindDepartZone(zone->ChildZones(), ADepartId))
            return found;
    }
    return nullptr;
}

// Removes only the users standing directly in the department; its subdepartments and their users
// stay. A department with no row here is ignored.
void TZVS_DepartTree::ClearDepartUsers(TDepartNode *ADepartment)
{
    ChangeZones([&](TZoneList &AList) {
        TZone *zone = FindDepartZone(AList, ADepartment->NodeId());
        if (!zone)
            return;
        TZoneList &children = zone->ChildZones();
        // Runs backwards so that a deletion doesn't shift the rows still to be visited.
        for (int i = children.Count() - 1; i >= 0; --i) {
            if (!IsUserZone(children.Items(i)))
                continue;
            // The menus' actions read this pointer later, so it must not outlive the zone it
            // names.
            if (FCurrentPopupZone == children.Items(i))
                FCurrentPopupZone = nullptr;
            children.Delete(i);
        }
    });
}

// Appends the department's direct users without looking for rows already present, so the old ones
// must have been cleared first or they would appear twice. Being appended, they stand after the
// subdepartments, which is where the sort expects them.
void TZVS_DepartTree::ReloadDepartUsers(TDepartNode *ADepartment)
{
    ChangeZones([&](TZoneList &AList) {
        TZone *zone = FindDepartZone(AList, ADepartment->NodeId());
        if (!zone)
            return;
        TDepartNodeList *nodes = ADepartment->ChildNodes();
        for (int i = 0; i < nodes->Count(); ++i)
            if (nodes->Items(i)->IsUser())
                AddNodeZone(zone->ChildZones(), nodes->Items(i));
        SortDepartUserList(zone->ChildZones());
    });
}

// ---- Geometry shared by drawing and hit test -----------------------------------------------

int TZVS_DepartTree::NameColumn(const TZone *AZone, const QRect &ARect) const
{
    // The wider offset leaves room for the 16-pixel status picture that DrawUser puts at 32 from
    // the indent. At level 2 with the row at x 0 the indent is 24, so an online name starts at 74
    // and an offline one at 58.
    return Indent(AZone, ARect) + (IsOnline(NodeOf(AZone)) ? 50 : 34);
}

int TZVS_DepartTree::ButtonStart(const TZone *AZone, const QRect &ARect) const
{
    const int column = NameColumn(AZone, ARect);
    const int limit = ARect.x() + ARect.width() - 2;
    // Buttons follow the end of the name but start no later than 2 pixels before the row's right
    // edge. A name at 74 that is 60 wide gives 134; in a row 120 wide the result is 118, which
    // also cuts the name there.
    return std::min(column + TextWidth(NodeOf(AZone)->ActualName(), 12), limit);
}

QRect TZVS_DepartTree::GetIconRect(const QRect &ARect, int AIndex)
{
    // Only the top-left of ARect counts, so callers pass empty rectangles. Squares are 18 wide and
    // 20 apart: from x 100, button 0 starts at 104 and button 1 at 124.
    return QRect(ARect.x() + 4 + 20 * AIndex, ARect.y() + 4, 18, 18);
}

// ---- Drawing -------------------------------------------------------------------------------

void TZVS_DepartTree::OnDrawZone(QObject *ASender, QPainter &APainter, TZone *AZone,
                                 const QRect &ARect)
{
    DrawZoneWith(ASender, APainter, AZone, ARect, [&](const TListPalette &palette) {
        if (IsUserZone(AZone))
            DrawUser(APainter, AZone, ARect, palette);
        else
            DrawDepartment(APainter, AZone, ARect, palette);
    });
}

void TZVS_DepartTree::DrawDepartment(QPainter &APainter, TZone *AZone, const QRect &ARect,
                                     const TListPalette &APalette)
{
    const TDepartNode *department = NodeOf(AZone);
    const int x0 = Indent(AZone, ARect);
    const int right = ARect.x() + ARect.width() - 2;
    DrawArrow(APainter, x0, ARect.y() + 4, AZone->Expanded(), APalette);
    const QString counter =
        QStringLiteral("[%1/%2]").arg(department->OnlineCount()).arg(department->ChildUserCount());
    // The name gives way to the counter, which is never cut.
    const int counterWidth = TextWidth(counter, 11);
    const int nameLeft = x0 + 16;
    // Example: in a row 200 wide at x 0 and level 0, right is 198 and nameLeft 20. A 40-pixel
    // counter leaves 198 - 20 - 40 - 4 = 134 for the name, so a 150-pixel name is cut to 134 and
    // the counter starts at 158. The max keeps the width from going negative in narrow rows.
    const int nameWidth = std::min(TextWidth(department->NodeName(), 12),
                                   std::max(right - nameLeft - counterWidth - 4, 0));
    DrawRowText(APainter, department->NodeName(), 12, APalette.Text,
                QRect(nameLeft, ARect.y(), nameWidth, ARect.height()), Qt::AlignVCenter);
    const int counterLeft = nameLeft + nameWidth + 4;
    DrawRowText(APainter, counter, 11, APalette.Muted,
                QRect(counterLeft, ARect.y() - 1, right - counterLeft, ARect.height()),
                Qt::AlignVCenter);
}

void TZVS_DepartTree::DrawUser(QPainter &APainter, TZone *AZone, const QRect &ARect,
                               const TListPalette &APalette)
{
    TDepartNode *user = NodeOf(AZone);
    const int x0 = Indent(AZone, ARect);
    const int y = ARect.y(), height = ARect.height();
    const int right = ARect.x() + ARect.width() - 2;
    const int k = FrameCornerSize();
    const QRect frame(x0 + 4, y + 2, 2 * k + 20, 2 * k + 20);
    DrawFrame(APainter, frame, false, AZone->Selected(), APalette);
    DrawFace(APainter, user, frame.adjusted(k, k, -k, -k), false, AZone->Selected());
    if (IsOnline(user)) {
        const QImage *status = StatusImage(user->LoginStatus());
        if (status && !status->isNull())
            APainter.drawImage(QRect(x0 + 32, y + (height - 16) / 2, 16, 16), *status);
    }
    const int column = NameColumn(AZone, ARect);
    int position = ButtonStart(AZone, ARect);
    DrawRowText(APainter, user->ActualName(), 12, APalette.Text,
                QRect(column, y, position - column, height), Qt::AlignVCenter);
    // Buttons appear only while the mouse is on the row or pressed on it, and not on the signed-in
    // user's own row.
    if ((AZone->MouseOver() || AZone->MouseDown()) && !IsSignedInUser(user->UserId())) {
        const bool sms = ListCommands().SMSEnabled;
        const int buttons = sms ? 2 : 1;
        for (int i = 0; i < buttons; ++i) {
            const QRect button = GetIconRect(QRect(position, y, 0, 0), i);
            if (AZone->HitTestIndex == i)
                DrawButtonPlate(APainter, button, AZone->MouseDown(), APalette);
            // The index depends on SMS being enabled: with it, 0 is the message button and 1 the
            // file button; without it, 0 is the file button. Hit testing counts the buttons by the
            // same setting.
            const QImage &icon = sms && i == 0 ? FSendSMSBitmap : FSendFileBitmap;
            DrawGlyph(APainter, QRect(button.x() + 1, button.y() + 1, 16, 16), icon, APalette);
        }
        // The signature starts after the buttons, so it moves right while they are shown and is
        // left out when no width remains.
        position += ButtonAdvance(buttons);
    }
    position += 6;
    if (position < right)
        DrawRowText(APainter, user->Signature(), 12, APalette.Muted,
                    QRect(position, y, right - position, height), Qt::AlignVCenter);
}

void TZVS_DepartTree::OnDrawClient(QObject *, QPainter &APainter, const QRect &ARect)
{
    // In place of the previous handler: the empty view's picture.
    Guard("OnDrawClient", [&] {
        if (FHasNoData)
            DrawNoDataPicture(APainter, ARect, FNoData_Departments);
    });
}

// ---- Mouse ---------------------------------------------------------------------------------

void TZVS_DepartTree::OnZoneHitTest(QObject *ASender, TZone *AZone, const QRect &ARect, int AX,
                                    int AY, int &AHitTestIndex)
{
    // The base runs first because the index it leaves stands when no button square contains the
    // point.
    TZVS_Base::OnZoneHitTest(ASender, AZone, ARect, AX, AY, AHitTestIndex);
    Guard("OnZoneHitTest", [&] {
        // The button squares answer also on the own row, where none is drawn.
        if (IsUserZone(AZone) && AZone->MouseOver()) {
            // Must start from the same ButtonStart as DrawUser, or the squares that answer would
            // drift from those painted.
            const QRect start(ButtonStart(AZone, ARect), ARect.y(), 0, 0);
            for (int i = 0; i < (ListCommands().SMSEnabled ? 2 : 1); ++i)
                if (GetIconRect(start, i).contains(AX, AY))
                    AHitTestIndex = i;
        }
        ShowRowButtonHint(AHitTestIndex, AHitTestIndex >= 0 ? NodeOf(AZone)->Mobile() : QString());
    });
}

void TZVS_DepartTree::OnClickZone(QObject *ASender, TZone *AZone, const QRect &ARect,
                                  int AHitTestIndex)
{
    TZVS_Base::OnClickZone(ASender, AZone, ARect, AHitTestIndex);
    Guard("OnClickZone", [&] {
        // A department click toggles the row, whichever part was hit, and clears the selection
        // among its children. It never reaches the button code below.
        if (!IsUserZone(AZone)) {
            AZone->SetExpanded(!AZone->Expanded());
            DepartmentClicked();
            UnselectZones(AZone->ChildZones());
            return;
        }
        AZone->SetSelected(true);
        const qint32 userId = NodeOf(AZone)->UserId();
        // The own row is selected but runs no button command unless FActsOnOwnRow is set.
        if (IsSignedInUser(userId) && !FActsOnOwnRow)
            return;
        RunRowButton(AHitTestIndex, userId);
    });
}

void TZVS_DepartTree::OnDblClickZone(QObject *ASender, TZone *AZone, const QRect &ARect,
                                     int AHitTestIndex)
{
    TZVS_Base::OnDblClickZone(ASender, AZone, ARect, AHitTestIndex);
    Guard("OnDblClickZone", [&] {
        if (!IsUserZone(AZone))
            return;
        const qint32 userId = NodeOf(AZone)->UserId();
        const TListCommands &commands = ListCommands();
        // One's own row opens the profile, another user's a conversation. Either command may be
        // unset, in which case the double-click does nothing more.
        if (IsSignedInUser(userId)) {
            if (commands.OpenUserProfileForm)
                commands.OpenUserProfileForm();
        } else if (commands.OpenChatForm) {
            commands.OpenChatForm(userId);
        }
    });
}

void TZVS_DepartTree::OnZonePopup(QObject *ASender, TZone *AZone, const QRect &ARect, int AX,
                                  int AY)
{
    TZVS_Base::OnZonePopup(ASender, AZone, ARect, AX, AY);
    Guard("OnZonePopup", [&] {
        // Set before the menu is opened, so that its actions find the zone they apply to.
        FCurrentPopupZone = AZone;
        const QPoint at = ZoneView()->mapToGlobal(QPoint(AX, AY));
        TDepartPopupKind kind = dpkDepartment;
        if (IsUserZone(AZone)) {
            AZone->SetSelected(true);
            kind = IsSignedInUser(NodeOf(AZone)->UserId()) ? dpkMe : dpkUser;
        }
        if (ListCommands().PopupDepartMenu)
            ListCommands().PopupDepartMenu(kind, AZone, at);
    });
}

// ---- The whole tree ------------------------------------------------------------------------

TZVS_Departments::TZVS_Departments(QObject *AOwner)
    : TZVS_DepartTree(AOwner, "ZVS_Departments", "TZVS_Departments"),
      FVersionCheck(std::make_unique<TDepartVersionCheck>())
{
    InstallBindingEvents();
}

// Notices and the manager's rebuild callback both hold this object's address, so both are cut off
// before the members go. The global is cleared only if it still names this object.
TZVS_Departments::~TZVS_Departments()
{
    UnInstallBindingEvents();
    if (TDepartmentManager *manager = Manager())
        manager->SetOnRebuildView(nullptr);
    if (gZVS_Departments == this)
        gZVS_Departments = nullptr;
}

void InitZVS_Departments(TRyZonePage *APage)
{
    InitListSource(gZVS_Departments, APage);
}

// Also serves as the manager's rebuild callback, so it may run many times in one session;
// RebuildZones carries the open and closed states across those runs.
void TZVS_Departments::InitWhenLoginSuccess()
{
    Guard("InitWhenLoginSuccess", [&] {
        TDepartmentManager *manager = Manager();
        if (!manager)
            return;
        // A department renamed, added or removed by the manager rebuilds the tree.
        manager->SetOnRebuildView([this] { InitWhenLoginSuccess(); });
        RebuildZones([&](TZoneList &AList) { LoadDepartNodes(AList, manager->ChildNodes()); });
    });
}

bool TZVS_Departments::CheckDepartVersion()
{
    // Starts false so that the caller gets a defined answer even if the guarded call doesn't
    // complete.
    bool sent = false;
    Guard("CheckDepartVersion", [&] { sent = FVersionCheck->CheckDepartVersion(); });
    return sent;
}

void TZVS_Departments::DepartmentClicked()
{
    CheckDepartVersion();
}
