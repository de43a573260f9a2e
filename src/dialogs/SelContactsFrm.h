// The contact picker: one tree over the department users, the address-list entries and the
// personal contacts by group, each with a check mark; a container shows whether all, some or
// none of its people are ticked. A person is ticked or not wherever he appears, and stays so
// while a search narrows the tree to the people whose actual name holds the text and after
// it. OK returns the ticked people, each once. Modal; created, shown and freed by its caller.
#pragma once

#include "dialogs/DialogShared.h"

#include <QSet>
#include <QStringList>

#include <memory>
#include <vector>

class TBindingEvent;
class TContact;
class TDepartNode;
class TRyButton;
class TRyEdit;
class TRyPanel;
class TRyZoneView;
class TSelContactsTree;
class TZone;
class TZoneList;

class TfrmSelContacts : public TDialogForm {
    Q_OBJECT

public:
    // The zone kinds, kept in each zone's tag.
    enum TKind {
        zkDepartmentsTop = 1,
        zkAddressListTop = 2,
        zkContactsTop = 3,
        zkContactGroup = 4,
        zkContact = 5,
        zkDepartNode = 6,
        zkAddrLstNode = 7,
        zkFoundContact = 8,
    };
    // The check marks, kept in each zone's second tag.
    enum TMark { mkUnchecked = 0, mkChecked = 1, mkPartly = 2 };
    static constexpr int ZoneHeight = 28;

    // The presets are user ids and address-list item ids in decimal; either may be empty.
    TfrmSelContacts(QWidget *AOwner, const QStringList &APresetUsers,
                    const QStringList &APresetEntries, bool AChooseAddressList);
    ~TfrmSelContacts() override;

    // Shown modally over the owner and freed; true and the chosen ids after OK.
    static bool Choose(QWidget *AOwner, const QStringList &APresetUsers,
                       const QStringList &APresetEntries, bool AChooseAddressList,
                       QStringList &AUserIds, QStringList &AEntryIds);

    // Filled when OK is pressed.
    const QStringList &ChosenUserIds() const { return FChosenUserIds; }
    const QStringList &ChosenNickNames() const { return FChosenNickNames; }
    const QStringList &ChosenActualNames() const { return FChosenActualNames; }
    const QStringList &ChosenEntryIds() const { return FChosenEntryIds; }
    const QStringList &ChosenEntryNames() const { return FChosenEntryNames; }

    // The whole tree again, ticked as the people are.
    void BuildFullTree();
    // Narrows the tree to the people whose actual name holds the text; empty: the full tree.
    void Search(const QString &AText);
    // Collects the ticked people, in the whole tree's order, and closes with OK.
    void Confirm();

    // The tree, for the hit test and clicks and for whoever inspects it.
    TZone *FirstTopZone() const { return FFirstTopZone; }
    TZone *AddressListTopZone() const { return FAddressListTopZone; }
    TZone *ContactsTopZone() const { return FContactsTopZone; }
    static bool IsContainer(const TZone *AZone);
    // Where a container's check box stands in a zone's rectangle.
    static QRect CheckBoxRect(const TZone *AZone, const QRect &AZoneRect);
    // A click on a zone: on a container's check box (AHitIndex 1) it ticks or clears every
    // person below it; elsewhere a container opens or closes; a leaf ticks or clears its
    // person.
    void ClickZone(TZone *AZone, int AHitIndex);
    // The container's mark from its children, then (AUpward) its ancestors' in turn.
    static void RecomputeMark(TZone *AZone, bool AUpward);
    static void SetSubtreeMark(TZone *AZone, int AMark);

    TRyPanel *pnlSearch = nullptr;
    TRyEdit *edtSearch = nullptr;
    TRyZoneView *zvAllContacts = nullptr;
    TRyButton *btnOK = nullptr;
    TRyButton *btnCancel = nullptr;
    TRyButton *btnTraverse = nullptr;

protected:
    void keyPressEvent(QKeyEvent *AEvent) override;
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override;

private:
    void CreateControls();
    TZone *AddTopZone(TZoneList &AList, TKind AKind, const QString &AName);
    void AddDepartNodes(TZone *AParent, const class TDepartNodeList &ANodes, bool ASearching);
    void AddAddrLstNodes(TZone *AParent, const class TAddrLstNodeList &ANodes);
    void AddContactGroups(TZone *ATop);
    TZone *FindDepartZone(TZoneList &AList, qint64 ADepartId) const;
    // The person's mark in the sets below.
    int MarkOf(const TZone *ALeaf) const;
    void SetPerson(const TZone *ALeaf, bool AChecked);
    void SetPeopleBelow(TZone *AZone, bool AChecked);
    // Every leaf takes its person's mark; every container is recomputed from below.
    void ApplyMarks(TZoneList &AList);
    void OnClient_RemoveContactExecute(qint32 AUserId);
    void OnClient_ClearDepartUsersExecute(TDepartNode *ADepart);
    void OnClient_ReloadDepartUsersExecute(TDepartNode *ADepart);

    // The ticked people: user ids and address-list item ids, the presets at first.
    QSet<qint32> FCheckedUsers;
    QSet<qint32> FCheckedEntries;
    bool FChooseAddressList;
    bool FSearching = false;
    QStringList FChosenUserIds, FChosenNickNames, FChosenActualNames, FChosenEntryIds,
        FChosenEntryNames;
    TZone *FFirstTopZone = nullptr;
    TZone *FAddressListTopZone = nullptr;
    TZone *FContactsTopZone = nullptr;
    TSelContactsTree *FTree = nullptr;
    std::vector<std::unique_ptr<TBindingEvent>> FBindings;
};
