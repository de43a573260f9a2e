// A window's controls built and placed from its layout table, one row a control (the control,
// its parent, bounds, anchors, font, skin and texts), so that a window's code reads as the
// table its layout is drawn from. A coordinate may be worked out at each placement: from the
// parent's client size (W, H), from the edges of controls placed before it (Right(c) + 5) or
// from any value the window holds.
#pragma once

#include "UI/FontString.h"

#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QWidget>

#include <concepts>
#include <functional>
#include <optional>
#include <vector>

// What one coordinate is worked out against.
struct TLayoutPlace {
    // The parent's client size.
    int W = 0;
    int H = 0;
    // The row's control's own value of the coordinate as it stands, and whether the table
    // has placed the control before.
    int Current = 0;
    bool Placed = false;
};

// One coordinate of a row: a number, or a formula worked out each time the row is placed.
class TLayoutValue {
public:
    using TFormula = std::function<int(const TLayoutPlace &)>;

    // The control keeps its value as it stands (an auto-sized label, a counter's width).
    TLayoutValue() = default;
    TLayoutValue(int AValue) : FFixed(AValue) {}
    explicit TLayoutValue(TFormula AFormula) : FFormula(std::move(AFormula)) {}
    // A value the window holds, read at each placement.
    template <typename F>
    requires std::invocable<F> && std::convertible_to < std::invoke_result_t<F>,
    int > TLayoutValue(F AValue)
        : FFormula([AValue = std::move(AValue)](const TLayoutPlace &) { return int(AValue()); })
    {
    }

    int Value(const TLayoutPlace &APlace) const;

    friend TLayoutValue operator+(const TLayoutValue &A, const TLayoutValue &B);
    friend TLayoutValue operator-(const TLayoutValue &A, const TLayoutValue &B);
    friend TLayoutValue operator*(const TLayoutValue &A, const TLayoutValue &B);
    // Integer division, as the tables' "div".
    friend TLayoutValue operator/(const TLayoutValue &A, const TLayoutValue &B);

private:
    std::optional<int> FFixed;
    TFormula FFormula;
};

// The edges a control keeps at their distance from its parent's edges when the parent is
// resized; left and top alone (the default) keep its place and size. A control anchored to
// neither side of an axis keeps its centre.
enum TAnchor : unsigned { akLeft = 1, akTop = 2, akRight = 4, akBottom = 8 };
using TAnchors = unsigned;

struct TLayoutBounds {
    TLayoutValue Left;
    TLayoutValue Top;
    TLayoutValue Width;
    TLayoutValue Height;
};

// The control of a row: the window's field, whose type is the row's kind. A field that is
// still empty when the table is built gets a new control of that kind; a filled one is
// placed as it is.
class TLayoutControl {
public:
    template <typename T>
    requires std::derived_from<T, QWidget> TLayoutControl(T *&AField);

    QWidget *Widget() const { return FGet(); }
    // Creates the control under AParent when the field is empty, and sets the row's texts,
    // font and skin through the kind's own setters.
    QWidget *Build(QWidget *AParent, const class TLayoutRow &ARow) const;

private:
    std::function<QWidget *()> FGet;
    std::function<QWidget *(QWidget *, const TLayoutRow &)> FBuild;
};

// A row's parent: another row's control (by its field) or the table's window when empty.
class TLayoutParent {
public:
    TLayoutParent() = default;
    template <typename T>
    requires std::derived_from<T, QWidget> TLayoutParent(T *&AField)
        : FGet([&AField]() -> QWidget * { return AField; })
    {
    }
    QWidget *Widget(QWidget *AWindow) const { return FGet ? FGet() : AWindow; }

private:
    std::function<QWidget *()> FGet;
};

// One row of the table, written as the table reads:
//   Row(btnSign).At(82, 53, W - 88, 22).Anchored(akLeft | akTop | akRight).Hint(tr("..."))
class TLayoutRow {
public:
    template <typename T>
    requires std::derived_from<T, QWidget>
    explicit TLayoutRow(T *&AControl) : Control(AControl) {}

    // The parent, when it is not the window.
    TLayoutRow &In(TLayoutParent AParent);
    // Left, top, width and height; what is left out keeps the control's own value.
    TLayoutRow &At(TLayoutValue ALeft, TLayoutValue ATop, TLayoutValue AWidth = {},
                   TLayoutValue AHeight = {});
    TLayoutRow &Anchored(TAnchors AAnchors);
    TLayoutRow &Font(const TUIFont &AFont);
    // The skin's style name for the control's faces (buttons, page controls, image boxes).
    TLayoutRow &Skin(const QString &AStyleName);
    TLayoutRow &Caption(const QString &AText);
    // The tooltip; it is the accessible name too, unless the row gives one.
    TLayoutRow &Hint(const QString &AText);
    // The grey text an empty edit or drop-down box shows.
    TLayoutRow &InputHint(const QString &AText);
    TLayoutRow &Accessible(const QString &AName);
    TLayoutRow &Cursor(Qt::CursorShape AShape);
    TLayoutRow &Visible(bool AVisible);

    TLayoutControl Control;
    TLayoutParent Parent;
    TLayoutBounds Bounds;
    TAnchors Anchors = akLeft | akTop;
    std::optional<TUIFont> RowFont;
    QString StyleName;
    QString CaptionText;
    QString HintText;
    QString InputHintText;
    QString AccessibleName;
    std::optional<Qt::CursorShape> CursorShape;
    bool Shown = true;
};

// The layout of one window (or one part of it that is laid out at its own moments). Rows are
// built and placed in the table's order, so a formula may read every control above its row.
class TLayoutTable : public QObject {
public:
    explicit TLayoutTable(QWidget *AWindow);

    // Creates the rows' controls, sets their texts, font and skin, and places them.
    void Build(const std::vector<TLayoutRow> &ARows);
    // Places every row again for the parents' sizes and the values the formulas read now.
    void Realign();
    // Places the row of AControl alone.
    void Place(const QWidget *AControl);

protected:
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override;

private:
    struct TEntry {
        TLayoutRow Row;
        QPointer<QWidget> Widget;
        // The parent's size when the row was last placed or moved by its anchors.
        QSize ParentSize;
        bool Placed = false;
    };
    void Place(TEntry &AEntry);
    void FollowAnchors(TEntry &AEntry, const QSize &AParentSize);

    QWidget *FWindow;
    std::vector<TEntry> FEntries;
};

// The terms a table's formulas are written in: the parent's client width and height, and the
// edges and sizes of other controls (as they stand when the row is placed).
namespace Layout {

inline const TLayoutValue W{[](const TLayoutPlace &APlace) { return APlace.W; }};
inline const TLayoutValue H{[](const TLayoutPlace &APlace) { return APlace.H; }};

// The control's value as it stands; AFirst at the table's first placement.
inline TLayoutValue Kept(int AFirst)
{
    return TLayoutValue(
        [AFirst](const TLayoutPlace &APlace) { return APlace.Placed ? APlace.Current : AFirst; });
}

template <typename T, typename F> TLayoutValue Edge(T *const &AControl, F AOf)
{
    return TLayoutValue([&AControl, AOf](const TLayoutPlace &) {
        return AControl ? AOf(AControl->geometry()) : 0;
    });
}
template <typename T> TLayoutValue Left(T *const &AControl)
{
    return Edge(AControl, [](const QRect &R) { return R.x(); });
}
template <typename T> TLayoutValue Top(T *const &AControl)
{
    return Edge(AControl, [](const QRect &R) { return R.y(); });
}
template <typename T> TLayoutValue Right(T *const &AControl)
{
    return Edge(AControl, [](const QRect &R) { return R.x() + R.width(); });
}
template <typename T> TLayoutValue Bottom(T *const &AControl)
{
    return Edge(AControl, [](const QRect &R) { return R.y() + R.height(); });
}
template <typename T> TLayoutValue Width(T *const &AControl)
{
    return Edge(AControl, [](const QRect &R) { return R.width(); });
}
template <typename T> TLayoutValue Height(T *const &AControl)
{
    return Edge(AControl, [](const QRect &R) { return R.height(); });
}

template <typename T> TLayoutRow Row(T *&AControl)
{
    return TLayoutRow(AControl);
}

} // namespace Layout

// ---- Implementation of the kinds' construction ------------------------------------------

namespace LayoutDetail {
// The row's texts, font, skin and cursor, through the kind's own setters where it has them.
void ApplyCommon(QWidget *AWidget, const TLayoutRow &ARow);
void ApplyFont(QWidget *AWidget, const TUIFont &AFont);

template <typename T> void ApplyKind(T *AControl, const TLayoutRow &ARow)
{
    if constexpr (requires { AControl->SetCaption(ARow.CaptionText); }) {
        if (!ARow.CaptionText.isEmpty())
            AControl->SetCaption(ARow.CaptionText);
    }
    if constexpr (requires { AControl->SetInputHint(ARow.InputHintText); }) {
        if (!ARow.InputHintText.isEmpty())
            AControl->SetInputHint(ARow.InputHintText);
    }
    if constexpr (requires { AControl->SetStyleName(ARow.StyleName); }) {
        if (!ARow.StyleName.isEmpty())
            AControl->SetStyleName(ARow.StyleName);
    }
    if (ARow.RowFont) {
        if constexpr (requires { AControl->SetFont(*ARow.RowFont); })
            AControl->SetFont(*ARow.RowFont);
        else
            ApplyFont(AControl, *ARow.RowFont);
    }
    ApplyCommon(AControl, ARow);
}
} // namespace LayoutDetail

template <typename T>
requires std::derived_from<T, QWidget> TLayoutControl::TLayoutControl(T *&AField)
    : FGet([&AField]() -> QWidget * { return AField; }),
      FBuild([&AField](QWidget *AParent, const TLayoutRow &ARow) -> QWidget * {
          if (!AField)
              AField = new T(AParent);
          LayoutDetail::ApplyKind(AField, ARow);
          return AField;
      })
{
}
