// The drop-down list of a combo box: a skinned popup holding one zone view with a 22-pixel row
// per item. The opener fills it (SetCombobox), places it (DropDown below its box) and hears
// the pick (SelectedItem) and the end (PopupClosed); a pick closes the list. While it shows,
// the arrows, Home, End and the page keys move the highlight, Enter picks and Escape closes.
#pragma once

#include "UI/PopupForms.h"

#include <QPointer>
#include <QStringList>

#include <functional>

class TRyZoneView;
class TZone;

class TfrmPopupList : public TRySkinPopupForm {
    Q_OBJECT

public:
    static constexpr int ItemHeight = 22;
    // Draws one item in place of the list's text; the sender is the combo box.
    using TCustomDrawItemEvent = std::function<void(QObject *ASender, QPainter &APainter,
                                                    TZone *AZone, const QRect &ADrawRect)>;

    explicit TfrmPopupList(QWidget *AOwner = nullptr);
    ~TfrmPopupList() override;

    // Fills the list: one row per item, named after it. The list takes the box's width and
    // shows at most ADropDownCount rows, scrolling beyond them; AItemIndex (-1 for none) is
    // highlighted and scrolled into view.
    void SetCombobox(QWidget *ACombobox, const QStringList &AItems, int ADropDownCount = 10,
                     int AItemIndex = -1);
    QWidget *Combobox() const { return FCombobox; }
    const QStringList &Items() const { return FItems; }
    TRyZoneView *ZoneView() const { return FZoneView; }
    // The highlighted row's index, -1 for none.
    int HighlightedIndex() const;
    const TCustomDrawItemEvent &OnCustomDrawItem() const { return FOnCustomDrawItem; }
    void SetOnCustomDrawItem(TCustomDrawItemEvent AEvent) { FOnCustomDrawItem = AEvent; }

    // Reports the item as a click on its row does, and closes the list.
    void PickItem(int AItemIndex);

    bool HandlesKey(const QKeyEvent &AEvent) const override;
    void PopupKeyPress(QKeyEvent *AEvent) override;

Q_SIGNALS:
    // The picked item's index in the items, counted from 0.
    void SelectedItem(int AItemIndex);

protected:
    virtual void OnClickZone(TZone *AZone);
    virtual void OnDrawZone(QPainter &APainter, TZone *AZone, const QRect &ARect);
    virtual void DrawZoneFrame(QPainter &APainter, const QImage &AImage, const QRect &ARect);

    bool eventFilter(QObject *AWatched, QEvent *AEvent) override;

private:
    QPointer<QWidget> FCombobox;
    QStringList FItems;
    int FDropDownCount = 10;
    TRyZoneView *FZoneView;
    TCustomDrawItemEvent FOnCustomDrawItem;
};

// The zone view of a popup, filling APopup's client inside its border: it never takes the
// focus (the keys come through the popup manager) and APopup watches its pointer moves.
TRyZoneView *CreatePopupZoneView(QWidget *APopup);

// The highlight follows the pointer over a zone view of a popup: the row under it becomes the
// selected one (rows for which ASkip answers true are passed over).
void FollowPointer(TRyZoneView *AView, const QPoint &APoint,
                   const std::function<bool(TZone *)> &ASkip = {});
