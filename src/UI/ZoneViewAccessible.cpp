#include "UI/ZoneViewAccessible.h"

#include "UI/ZoneView.h"

#include <QAccessibleWidget>
#include <QHash>
#include <QPointer>

namespace {

class TZoneItemAccessible : public QAccessibleInterface {
public:
    TZoneItemAccessible(TRyZoneView *AView, TZone *AZone) : FView(AView), FZone(AZone) {}

    bool isValid() const override
    {
        return FView && FView->ActivePage()->LaidOutZones().contains(FZone);
    }
    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return FView ? FView->window()->windowHandle() : nullptr; }
    QAccessibleInterface *parent() const override
    {
        return QAccessible::queryAccessibleInterface(FView.data());
    }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text AText) const override
    {
        return AText == QAccessible::Name && isValid() ? FZone->ZoneName() : QString();
    }
    void setText(QAccessible::Text, const QString &) override {}
    QRect rect() const override
    {
        if (!isValid())
            return QRect();
        const QRect client = FView->ActivePage()->ClientRect(FZone);
        return QRect(FView->mapToGlobal(client.topLeft()), client.size());
    }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QAccessible::State state() const override
    {
        QAccessible::State state;
        if (!isValid()) {
            state.invalid = true;
            return state;
        }
        state.selectable = true;
        state.focusable = true;
        state.selected = FZone->Selected();
        state.focused = FZone->Selected() && FView->hasFocus();
        state.invisible = !FView->ActivePage()->DisplayZoneList().contains(FZone);
        state.expandable = FZone->ChildZones().Count() > 0;
        state.expanded = state.expandable && FZone->Expanded();
        state.collapsed = state.expandable && !FZone->Expanded();
        return state;
    }

private:
    QPointer<TRyZoneView> FView;
    TZone *FZone;
};

class TZoneViewAccessible : public QAccessibleWidget {
public:
    explicit TZoneViewAccessible(TRyZoneView *AView) : QAccessibleWidget(AView, QAccessible::List)
    {
    }

    int childCount() const override { return int(View()->ActivePage()->LaidOutZones().size()); }
    QAccessibleInterface *child(int AIndex) const override
    {
        TZone *zone = View()->ActivePage()->LaidOutZones().value(AIndex);
        if (!zone)
            return nullptr;
        if (QAccessibleInterface *known = QAccessible::accessibleInterface(FItems.value(zone)))
            return known;
        QAccessibleInterface *item = new TZoneItemAccessible(View(), zone);
        FItems.insert(zone, QAccessible::registerAccessibleInterface(item));
        return item;
    }
    int indexOfChild(const QAccessibleInterface *AChild) const override
    {
        for (auto it = FItems.cbegin(); it != FItems.cend(); ++it)
            if (QAccessible::accessibleInterface(it.value()) == AChild)
                return int(View()->ActivePage()->LaidOutZones().indexOf(it.key()));
        return -1;
    }
    QAccessibleInterface *focusChild() const override
    {
        TZone *selected = View()->GetSelected();
        const int index = int(View()->ActivePage()->LaidOutZones().indexOf(selected));
        return index >= 0 ? child(index) : nullptr;
    }

private:
    TRyZoneView *View() const { return static_cast<TRyZoneView *>(widget()); }
    mutable QHash<TZone *, QAccessible::Id> FItems;
};

} // namespace

QAccessibleInterface *ZoneViewAccessibleFactory(const QString &, QObject *AObject)
{
    if (auto *view = qobject_cast<TRyZoneView *>(AObject))
        return new TZoneViewAccessible(view);
    return nullptr;
}
