// The organisation's department tree on the main window's department view: departments as
// rows that open and close with their online and total counts, their users below them with
// face, status, name, row buttons and signature, online users first. The tree follows the
// department manager's notices and asks the server for department changes when a department
// is clicked, at most once every 10 minutes of server time.
//
// TZVS_DepartTree holds what the whole tree and the user's own departments (ZVS_MyDeparts)
// share: rows, drawing, hit test, clicks, menus, sorting and the users of one department.
#pragma once

#include "listviews/ZVS_Base.h"

#include <QImage>

#include <functional>
#include <memory>
#include <vector>

class TDepartNode;
class TDepartNodeList;
class TDepartVersionCheck;

class TZVS_DepartTree : public TZVS_Base {
public:
    ~TZVS_DepartTree() override;

    bool HasNoData() const { return FHasNoData; }
    // The zone last right-clicked, for the menus' actions.
    TZone *CurrentPopupZone() const { return FCurrentPopupZone; }

    // Online users before the others in every department of the page, under the bracket.
    void SortAllDepartNodeList();
    // Online users first in the list and, recursively, below it; a stable partition after
    // the list's last department row.
    static void SortDepartUserList(TZoneList &AList);
    // The first department row of that id, depth first, parents before children.
    static TZone *FindDepartZone(TZoneList &AList, qint64 ADepartId);
    // Row button AIndex of a user row whose buttons start at ARect's left edge.
    static QRect GetIconRect(const QRect &ARect, int AIndex);
    // Every row is this high; the main window scrolls to a user by it.
    static constexpr int RowHeight = 28;

    void OnClickZone(QObject *ASender, TZone *AZone, const QRect &ARect,
                     int AHitTestIndex) override;
    void OnDblClickZone(QObject *ASender, TZone *AZone, const QRect &ARect,
                        int AHitTestIndex) override;
    void OnZonePopup(QObject *ASender, TZone *AZone, const QRect &ARect, int AX, int AY) override;
    void OnDrawZone(QObject *ASender, QPainter &APainter, TZone *AZone,
                    const QRect &ARect) override;
    void OnDrawClient(QObject *ASender, QPainter &APainter, const QRect &ARect) override;
    void OnZoneHitTest(QObject *ASender, TZone *AZone, const QRect &ARect, int AX, int AY,
                       int &AHitTestIndex) override;

protected:
    TZVS_DepartTree(QObject *AOwner, const char *AUnit, const char *AClass);

    // The subscriptions both lists make: sign-out, the other users' changes and the users
    // of one department reloaded.
    void InstallBindingEvents();

    // Clears the page's rows and runs ALoad under the manager's lock and the bracket; the
    // users are then sorted.
    void RebuildZones(const std::function<void(TZoneList &)> &ALoad);
    // One row per node, in order, with the nodes below them; a department is open at the
    // top level (and, with FOpenOwnPath, when the signed-in user's row is below it).
    // True when the signed-in user's row is among the rows added.
    bool LoadDepartNodes(TZoneList &AList, TDepartNodeList *ANodes);
    // A top-level, open department row with its subtree.
    void AddTopDepartment(TZoneList &AList, TDepartNode *ADepartment);

    // What the two lists do differently.
    virtual void DepartmentClicked() {}
    // Whether a row button on the own row acts (sending to the own devices).
    bool FActsOnOwnRow = false;
    // How far the signature moves right for AButtons row buttons.
    virtual int ButtonAdvance(int AButtons) const { return 22 * AButtons; }
    bool FOpenOwnPath = false;

private:
    void ClearDepartUsers(TDepartNode *ADepartment);
    void ReloadDepartUsers(TDepartNode *ADepartment);
    TZone *AddNodeZone(TZoneList &AList, TDepartNode *ANode);
    // Where a user row's name starts, and where its row buttons start.
    int NameColumn(const TZone *AZone, const QRect &ARect) const;
    int ButtonStart(const TZone *AZone, const QRect &ARect) const;
    void DrawDepartment(QPainter &APainter, TZone *AZone, const QRect &ARect,
                        const TListPalette &APalette);
    void DrawUser(QPainter &APainter, TZone *AZone, const QRect &ARect,
                  const TListPalette &APalette);

    bool FHasNoData = true;
    TZone *FCurrentPopupZone = nullptr;
    QImage FNoData_Departments;
    // Shares of the nodes the rows show: a removal or a reload never frees one under a row.
    std::vector<std::shared_ptr<TDepartNode>> FHeldNodes;
};

class TZVS_Departments : public TZVS_DepartTree {
public:
    explicit TZVS_Departments(QObject *AOwner);
    ~TZVS_Departments() override;

    // Rebuilds the whole tree from the department manager: after every sign-in, after the
    // search box's version check, and when the manager changed the tree's shape.
    void InitWhenLoginSuccess();
    // The department version check, shared by a click on a department and the main window's
    // search box: at most one request per 10 minutes; true when it went out.
    bool CheckDepartVersion();
    TDepartVersionCheck *VersionCheck() const { return FVersionCheck.get(); }

protected:
    void DepartmentClicked() override;

private:
    std::unique_ptr<TDepartVersionCheck> FVersionCheck;
};

// The one department tree of the program, owned by the zone view.
extern TZVS_Departments *gZVS_Departments;
// Creates the list for the page's view the first time, or detaches it; then attaches it to
// APage. Without a page on the first call nothing is created.
void InitZVS_Departments(TRyZonePage *APage);
