// The user's address list of people outside the organisation, on the contact view's second
// page: categories as rows that open and close with the number of entries below them, nested
// to any depth, and the entries as plain name rows. Categories come before entries, both by
// name, the default category first. The rows follow the address-list manager's notices.
#pragma once

#include "listviews/ZVS_Base.h"

#include <QImage>

#include <memory>
#include <vector>

class TAddrLstNode;
class TAddrLstNodeList;

class TZVS_AddressList : public TZVS_Base {
public:
    explicit TZVS_AddressList(QObject *AOwner);
    ~TZVS_AddressList() override;

    // Rebuilds the page from the manager's tree; after every sign-in.
    void InitWhenLoginSuccess();
    // The zone last right-clicked (none after a right-click outside every zone).
    TZone *CurrentPopupZone() const { return FCurrentPopupZone; }

    // One zone per node, its subtree below it; each list sorted once complete.
    void LoadCategoryNodes(TZoneList &AList, TAddrLstNodeList *ANodes);
    // Categories before entries, each by name in code-unit order; at the top level the
    // default category first.
    static void SortNodeList(TZoneList &AList);
    // Depth first, parents before children: the first category zone of that id.
    static TZone *FindCategoryZone(TZoneList &AList, qint32 ACategoryId);
    // The default category's zone among the top-level zones only.
    static TZone *FindDefaultCategoryZone(TZoneList &AList);
    // Remove and free the first matching zone, with its subtree; whether one was removed.
    static bool RemoveCategoryZone(TZoneList &AList, qint32 ACategoryId);
    static bool RemoveItemZone(TZoneList &AList, qint32 AItemId);
    // The node a zone shows.
    static TAddrLstNode *NodeOf(const TZone *AZone);

    void OnAddBtnClick(QObject *ASender) override;
    void OnClickZone(QObject *ASender, TZone *AZone, const QRect &ARect,
                     int AHitTestIndex) override;
    void OnDblClickZone(QObject *ASender, TZone *AZone, const QRect &ARect,
                        int AHitTestIndex) override;
    void OnClientPopup(QObject *ASender, int AX, int AY) override;
    void OnZonePopup(QObject *ASender, TZone *AZone, const QRect &ARect, int AX, int AY) override;
    void OnDrawZone(QObject *ASender, QPainter &APainter, TZone *AZone,
                    const QRect &ARect) override;

private:
    void InstallBindingEvents();
    // A zone for the node in AList, the node kept alive while the zone shows it.
    TZone *AddNodeZone(TZoneList &AList, TAddrLstNode *ANode);
    // A new category or entry under its parent category's zone, or at the top level.
    void AddUnder(qint32 AParentCategoryId, TAddrLstNode *ANode);

    TZone *FCurrentPopupZone = nullptr;
    QImage FUserBitmapEx;
    std::vector<std::shared_ptr<TAddrLstNode>> FHeldNodes;
};

// The one address list of the program, owned by the zone view.
extern TZVS_AddressList *gZVS_AddressList;
// Creates the list for the page's view the first time, or detaches it; then attaches it to
// APage. Without a page on the first call nothing is created.
void InitZVS_AddressList(TRyZonePage *APage);
