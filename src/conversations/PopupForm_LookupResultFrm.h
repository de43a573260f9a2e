// The drop-down list under a quick-lookup box: while the user types it finds department users,
// contacts, groups, rooms and departments in what the client already knows (ids by digits,
// names by their characters or pinyin), lists them in sections, lets the arrow keys move through
// them and reports the pick to its owner, which decides what a pick does.
#pragma once

#include "UI/PopupForms.h"

#include <functional>
#include <memory>
#include <vector>

class TConversationRows;
struct TListPalette;
class TRyZoneView;
class TZone;

// One match: its kind, its id, and a share of the manager's object so that it stays whole while
// it is listed even when the manager drops it.
struct TLookupItem {
    enum TTag { DepartUser = 1, Contact = 2, Group = 3, Room = 4, Department = 5 };
    int Tag = 0;
    qint64 Id = 0;
    std::shared_ptr<void> Holder;
    void *Object = nullptr;
};

// The five lists of a lookup, in the order they are found.
struct TLookupLists {
    std::vector<TLookupItem> DepartUsers, Contacts, Groups, Rooms, Departments;

    bool Empty() const;
    // The directory's lookup (departments included) as the popup lists it.
    static TLookupLists Find(const QString &AText);
};

class TfrmPopupForm_LookupResult : public TRySkinPopupForm {
    Q_OBJECT

public:
    static constexpr int SectionHeight = 22;
    static constexpr int ItemHeight = 30;
    static constexpr int MaxListHeight = 300;

    // The picked item's tag and item; the popup is alive until the handler returns.
    using TSelectItem = std::function<void(TfrmPopupForm_LookupResult *ASender, int AItemTag,
                                           const TLookupItem &AItem)>;

    explicit TfrmPopupForm_LookupResult(QWidget *AOwner = nullptr);
    ~TfrmPopupForm_LookupResult() override;

    // Looks the text up (already trimmed by the owner) and takes the height of the result.
    void SetInputText(const QString &AValue);
    const QString &InputText() const { return FInputText; }
    const TLookupLists &Lists() const { return FLists; }
    // The owner's edit box's key-downs: Up and Down move the selection round the items, Enter
    // picks; the keys the popup handles come back as 0.
    void OnTextKeyDown(int &AKey, Qt::KeyboardModifiers AShift);
    TSelectItem OnSelectItem;

    // The item zones of every section in display order, and the one selected (or null).
    QList<TZone *> ItemZones() const;
    TZone *SelectedItem() const;
    // What a click on the zone does.
    void ClickZone(TZone *AZone);

    TRyZoneView *zvItems = nullptr;

protected:
    void DrawCustomClient(QPainter &APainter, const QRect &AInner, const QRect &AWhole) override;

private:
    void DoLookup();
    void MoveSelection(int ADelta);
    void PickItem(TZone *AZone);
    void DrawZone(QPainter &APainter, TZone *AZone, const QRect &ARect,
                  const TListPalette &APalette);

    QString FInputText;
    TLookupLists FLists;
    TConversationRows *FRows = nullptr;
};
