// The skinned drop-down box: a white field with the chosen text, a drop-down button drawn
// from the style's images and a frame that lights up while the box is hot or focused. In edit
// mode a frameless line edit inside the box holds the text and only the button opens the
// list; otherwise the box draws the text itself and any click opens the list. The list is the
// toolkit's drop-down popup; a caller may show its own popup instead (OnDropDown) and mark
// the box open with SetOuterPopupList while it shows.
//
// Keys: Alt+Down or F4 opens the list; Up and Down choose the previous or next item while it
// is closed; while it is open the list takes the arrows, Enter picks and Escape closes.
#pragma once

#include "UI/CustomControl.h"
#include "UI/PopupList.h"

#include <QColor>
#include <QImage>
#include <QLineEdit>
#include <QMargins>
#include <QPointer>
#include <QStringList>

#include <functional>

class TRyComboBox;

// What the box draws with: the button's faces and arrow from "ControlStyle\ComboBox\<style>"
// and the field's colours, which follow the theme (a dark theme gets a dark field).
struct TComboBoxSkin {
    QImage Normal; // loaded, not drawn: the button rests on the field
    QImage Hover;
    QImage Down;
    QImage Arrow;
    QColor Field;
    QColor Text;
    QColor DisabledText;
    QColor Hint;
    QColor Accent; // the theme colour: the frame of a hot box and the button's plate
    void Load(const QString &AStyleName);
};

// The text field inside the box: it tells the box of every change of its text, of the
// pointer entering or leaving it, and of its focus.
class TRyComboBoxEdit : public QLineEdit {
    Q_OBJECT

public:
    explicit TRyComboBoxEdit(TRyComboBox *AComboBox);
    TRyComboBox *ComboBox() const { return FComboBox; }
    bool IsMouseEnter() const { return FIsMouseEnter; }

protected:
    void enterEvent(QEnterEvent *AEvent) override;
    void leaveEvent(QEvent *AEvent) override;
    void focusInEvent(QFocusEvent *AEvent) override;
    void focusOutEvent(QFocusEvent *AEvent) override;
    void keyPressEvent(QKeyEvent *AEvent) override;

private:
    TRyComboBox *FComboBox;
    bool FIsMouseEnter = false;
};

class TRyComboBox : public TRyCustomControl {
    Q_OBJECT

public:
    // Replaces the built-in list.
    using TNotifyEvent = std::function<void(TRyComboBox *ASender)>;
    // Hears the picked index first and may change it.
    using TSelectedItemEvent = std::function<void(QObject *ASender, int &AItemIndex)>;
    // Draws the text of a box out of edit mode in place of the box.
    using TCustomDrawTextEvent =
        std::function<void(TRyComboBox *ASender, QPainter &APainter, const QRect &ARect)>;

    explicit TRyComboBox(QWidget *AParent = nullptr);
    ~TRyComboBox() override;

    QString StyleName() const { return FStyleName; }
    void SetStyleName(const QString &AValue);
    QColor BorderColor() const { return FBorderColor; }
    void SetBorderColor(const QColor &AValue) { FBorderColor = AValue; }
    QColor BorderActiveColor() const { return FBorderActiveColor; }
    void SetBorderActiveColor(const QColor &AValue);
    QColor HighLightColor() const { return FHighLightColor; }
    void SetHighLightColor(const QColor &AValue);
    bool BorderEanbled() const { return FBorderEanbled; }
    void SetBorderEanbled(bool AValue);
    QString InputHint() const;
    void SetInputHint(const QString &AValue);
    bool EditMode() const { return FEditMode; }
    void SetEditMode(bool AValue);

    const QStringList &Items() const { return FItems; }
    // Copies the items, then applies the current index again (out of range: no item).
    void SetItems(const QStringList &AValue);
    QString Text() const;
    // Shows the text; the index becomes that of the first item equal to it, letters compared
    // without regard to case, or -1.
    void SetText(const QString &AValue);
    int ItemIndex() const { return FItemIndex; }
    // Out of range: the text is emptied and the index becomes -1. Otherwise the item's text
    // is shown and one Change follows, even when the text was already that item's.
    void SetItemIndex(int AValue);
    int DropDownCount() const { return FDropDownCount; }
    void SetDropDownCount(int AValue) { FDropDownCount = AValue; }

    TRyComboBoxEdit *Edit() const { return FEdit; }
    QObject *OuterPopupList() const { return FOuterPopupList; }
    // A caller's own popup while it shows; clear it when that popup goes.
    void SetOuterPopupList(QObject *AValue);
    // The box's own open list, or null.
    TfrmPopupList *InnerPopupList() const { return FInnerPopupList; }
    // Open while the box's list or a caller's popup shows.
    bool IsOpen() const { return FInnerPopupList || FOuterPopupList; }
    bool ButtonIsHover() const { return FButtonIsHover; }
    bool ButtonIsDown() const { return FButtonIsDown; }
    // Whether a point of the box lies on its button.
    bool HitButton(int AX, int AY) const;
    QRect ButtonRect() const;

    void SetOnDropDown(TNotifyEvent AEvent) { FOnDropDown = std::move(AEvent); }
    void SetOnSelectedItem(TSelectedItemEvent AEvent) { FOnSelectedItem = std::move(AEvent); }
    void SetOnCustomDrawText(TCustomDrawTextEvent AEvent);
    void SetOnCustomDrawItem(TfrmPopupList::TCustomDrawItemEvent AEvent)
    {
        FOnCustomDrawItem = std::move(AEvent);
    }

    // Opens the list (or hands the opening to OnDropDown); a list still open is replaced by a
    // fresh one with the current items.
    virtual void OnButtonClick();
    virtual void LoadResources();
    const TComboBoxSkin &Skin() const { return FSkin; }

    void DoChange();

Q_SIGNALS:
    void Change();
    void Clicked();

protected:
    void CustomPaint(QPainter &APainter, const QRect &ADrawRect) override;
    void DoMouseEnterEx() override;
    void DoMouseLeaveEx() override;
    void mouseMoveEvent(QMouseEvent *AEvent) override;
    void mousePressEvent(QMouseEvent *AEvent) override;
    void mouseReleaseEvent(QMouseEvent *AEvent) override;
    void keyPressEvent(QKeyEvent *AEvent) override;
    void focusInEvent(QFocusEvent *AEvent) override;
    void focusOutEvent(QFocusEvent *AEvent) override;
    void resizeEvent(QResizeEvent *AEvent) override;
    void changeEvent(QEvent *AEvent) override;
    bool event(QEvent *AEvent) override;

private:
    friend class TRyComboBoxEdit;
    // Keys the box and its edit share; true when the key was the box's.
    bool HandleKey(QKeyEvent *AEvent);
    void CloseInnerPopupList();
    void OnPopupListSelectedItem(int AItemIndex);
    void OnPopupListDestroy();
    void PlaceEdit();
    bool IsActive() const;

    QString FStyleName = QStringLiteral("0");
    QColor FBorderColor;
    QColor FBorderActiveColor;
    QColor FHighLightColor;
    bool FBorderEanbled = true;
    bool FEditMode = true;
    QStringList FItems;
    int FItemIndex = -1;
    int FDropDownCount = 10;
    TRyComboBoxEdit *FEdit = nullptr;
    // The edit's distance to the box's sides: 4 and 3 in at creation, then as the frame says.
    QMargins FEditMargins{4, 3, 26, 3};
    QPointer<QObject> FOuterPopupList;
    QPointer<TfrmPopupList> FInnerPopupList;
    bool FButtonIsHover = false;
    bool FButtonIsDown = false;
    bool FPressOnButton = false;
    TComboBoxSkin FSkin;
    TNotifyEvent FOnDropDown;
    TSelectedItemEvent FOnSelectedItem;
    TCustomDrawTextEvent FOnCustomDrawText;
    TfrmPopupList::TCustomDrawItemEvent FOnCustomDrawItem;
};
