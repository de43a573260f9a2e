#include "UI/LayoutTable.h"

#include "UI/SkinHelper.h"

#include <QEvent>

int TLayoutValue::Value(const TLayoutPlace &APlace) const
{
    if (FFixed)
        return *FFixed;
    return FFormula ? FFormula(APlace) : APlace.Current;
}

namespace {
template <typename Op> TLayoutValue Combine(const TLayoutValue &A, const TLayoutValue &B, Op AOp)
{
    return TLayoutValue(
        [A, B, AOp](const TLayoutPlace &APlace) { return AOp(A.Value(APlace), B.Value(APlace)); });
}
} // namespace

TLayoutValue operator+(const TLayoutValue &A, const TLayoutValue &B)
{
    return Combine(A, B, [](int X, int Y) { return X + Y; });
}

TLayoutValue operator-(const TLayoutValue &A, const TLayoutValue &B)
{
    return Combine(A, B, [](int X, int Y) { return X - Y; });
}

TLayoutValue operator*(const TLayoutValue &A, const TLayoutValue &B)
{
    return Combine(A, B, [](int X, int Y) { return X * Y; });
}

TLayoutValue operator/(const TLayoutValue &A, const TLayoutValue &B)
{
    return Combine(A, B, [](int X, int Y) { return Y == 0 ? 0 : X / Y; });
}

QWidget *TLayoutControl::Build(QWidget *AParent, const TLayoutRow &ARow) const
{
    return FBuild(AParent, ARow);
}

void LayoutDetail::ApplyFont(QWidget *AWidget, const TUIFont &AFont)
{
    AWidget->setFont(TSkinHelper::MakeFont(AFont));
}

void LayoutDetail::ApplyCommon(QWidget *AWidget, const TLayoutRow &ARow)
{
    if (!ARow.HintText.isEmpty())
        AWidget->setToolTip(ARow.HintText);
    const QString name = !ARow.AccessibleName.isEmpty() ? ARow.AccessibleName
                         : !ARow.HintText.isEmpty()     ? ARow.HintText
                                                        : ARow.CaptionText;
    if (!name.isEmpty())
        AWidget->setAccessibleName(name);
    if (ARow.CursorShape)
        AWidget->setCursor(*ARow.CursorShape);
    if (!ARow.Shown)
        AWidget->hide();
}

// ---- TLayoutRow --------------------------------------------------------------------------

TLayoutRow &TLayoutRow::In(TLayoutParent AParent)
{
    Parent = std::move(AParent);
    return *this;
}

TLayoutRow &TLayoutRow::At(TLayoutValue ALeft, TLayoutValue ATop, TLayoutValue AWidth,
                           TLayoutValue AHeight)
{
    Bounds = {std::move(ALeft), std::move(ATop), std::move(AWidth), std::move(AHeight)};
    return *this;
}

TLayoutRow &TLayoutRow::Anchored(TAnchors AAnchors)
{
    Anchors = AAnchors;
    return *this;
}

TLayoutRow &TLayoutRow::Font(const TUIFont &AFont)
{
    RowFont = AFont;
    return *this;
}

TLayoutRow &TLayoutRow::Skin(const QString &AStyleName)
{
    StyleName = AStyleName;
    return *this;
}

TLayoutRow &TLayoutRow::Caption(const QString &AText)
{
    CaptionText = AText;
    return *this;
}

TLayoutRow &TLayoutRow::Hint(const QString &AText)
{
    HintText = AText;
    return *this;
}

TLayoutRow &TLayoutRow::InputHint(const QString &AText)
{
    InputHintText = AText;
    return *this;
}

TLayoutRow &TLayoutRow::Accessible(const QString &AName)
{
    AccessibleName = AName;
    return *this;
}

TLayoutRow &TLayoutRow::Cursor(Qt::CursorShape AShape)
{
    CursorShape = AShape;
    return *this;
}

TLayoutRow &TLayoutRow::Visible(bool AVisible)
{
    Shown = AVisible;
    return *this;
}

TLayoutTable::TLayoutTable(QWidget *AWindow) : QObject(AWindow), FWindow(AWindow) {}

void TLayoutTable::Build(const std::vector<TLayoutRow> &ARows)
{
    for (const TLayoutRow &row : ARows) {
        TEntry entry{row, nullptr, QSize(), false};
        QWidget *parent = entry.Row.Parent.Widget(FWindow);
        entry.Widget = entry.Row.Control.Build(parent, entry.Row);
        FEntries.push_back(std::move(entry));
        TEntry &added = FEntries.back();
        Place(added);
        // Anchors other than the default follow the parent's resizes between placements.
        if (added.Row.Anchors != (akLeft | akTop) && parent)
            parent->installEventFilter(this);
    }
}

void TLayoutTable::Realign()
{
    for (TEntry &entry : FEntries)
        Place(entry);
}

void TLayoutTable::Place(const QWidget *AControl)
{
    for (TEntry &entry : FEntries)
        if (entry.Widget == AControl)
            Place(entry);
}

// The size is set before the place is worked out, so a row's place may read its own size
// ("password right - own width - 5").
void TLayoutTable::Place(TEntry &AEntry)
{
    QWidget *control = AEntry.Widget;
    if (!control)
        return;
    const QWidget *parent = control->parentWidget();
    const QSize client = parent ? parent->size() : QSize();
    const TLayoutBounds &bounds = AEntry.Row.Bounds;
    const auto value = [&](const TLayoutValue &AValue, int ACurrent) {
        return AValue.Value({client.width(), client.height(), ACurrent, AEntry.Placed});
    };
    control->resize(value(bounds.Width, control->width()),
                    value(bounds.Height, control->height()));
    control->move(value(bounds.Left, control->x()), value(bounds.Top, control->y()));
    AEntry.ParentSize = client;
    AEntry.Placed = true;
}

// The parent's change of size since the row was placed moves or stretches the anchored
// edges by as much (half as much for a control anchored to neither side).
void TLayoutTable::FollowAnchors(TEntry &AEntry, const QSize &AParentSize)
{
    QWidget *control = AEntry.Widget;
    const int dw = AParentSize.width() - AEntry.ParentSize.width();
    const int dh = AParentSize.height() - AEntry.ParentSize.height();
    AEntry.ParentSize = AParentSize;
    if (!control || (dw == 0 && dh == 0))
        return;
    const TAnchors a = AEntry.Row.Anchors;
    QRect r = control->geometry();
    const auto follow = [](int &APos, int &ASize, bool ALow, bool AHigh, int ADelta) {
        if (ALow && AHigh)
            ASize += ADelta;
        else if (AHigh)
            APos += ADelta;
        else if (!ALow)
            APos += ADelta / 2;
    };
    int x = r.x(), y = r.y(), w = r.width(), h = r.height();
    follow(x, w, a & akLeft, a & akRight, dw);
    follow(y, h, a & akTop, a & akBottom, dh);
    control->setGeometry(x, y, std::max(0, w), std::max(0, h));
}

bool TLayoutTable::eventFilter(QObject *AWatched, QEvent *AEvent)
{
    if (AEvent->type() == QEvent::Resize) {
        const auto *parent = qobject_cast<QWidget *>(AWatched);
        for (TEntry &entry : FEntries)
            if (entry.Placed && entry.Widget && entry.Widget->parentWidget() == parent)
                FollowAnchors(entry, parent->size());
    }
    return QObject::eventFilter(AWatched, AEvent);
}
