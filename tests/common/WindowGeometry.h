// Checks a window's controls as a person sees them: every visible control must lie wholly
// within its window (neither cut by the window's edge nor by a parent that clips it), and no
// two visible siblings may overlap unless the caller says they are meant to (a backdrop behind
// a view, a small picture over a large one). Scrolled contents (scroll areas, web and quick
// views) are the view's own affair and are not looked into.
#pragma once

#include <QImage>
#include <QPixmap>
#include <QRect>
#include <QRegion>
#include <QScreen>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>

namespace WindowGeometry {

struct TRules {
    // Object or class names of controls that lie over their siblings by design.
    QStringList MayOverlap;
};

// A control's name in a report: its path of object names (or class names) below the window.
inline QString NameOf(const QWidget *AControl, const QWidget *AWindow)
{
    QStringList path;
    for (const QWidget *w = AControl; w && w != AWindow; w = w->parentWidget()) {
        QString name = w->objectName();
        if (name.isEmpty())
            name = QString::fromLatin1(w->metaObject()->className());
        if (!w->accessibleName().isEmpty() && w == AControl)
            name += QStringLiteral(" \"%1\"").arg(w->accessibleName());
        path.prepend(name);
    }
    return path.join(u'/');
}

inline QString RectText(const QRect &ARect)
{
    return QStringLiteral("(%1,%2 %3x%4)")
        .arg(ARect.x())
        .arg(ARect.y())
        .arg(ARect.width())
        .arg(ARect.height());
}

inline bool Named(const QWidget *AControl, const TRules &ARules)
{
    return ARules.MayOverlap.contains(AControl->objectName())
           || ARules.MayOverlap.contains(QString::fromLatin1(AControl->metaObject()->className()));
}

inline bool Opaque(const QWidget *AWidget)
{
    return AWidget->inherits("QAbstractScrollArea") || AWidget->inherits("QQuickWidget");
}

// The faults of the visible controls below AParent, whose part on screen is AClip (window
// coordinates).
inline void Walk(const QWidget *AWindow, const QWidget *AParent, const QRect &AClip,
                 const TRules &ARules, QStringList &AFaults)
{
    QList<const QWidget *> shown;
    for (const QObject *child : AParent->children()) {
        const auto *w = qobject_cast<const QWidget *>(child);
        if (!w || w->isWindow() || !w->isVisibleTo(AWindow) || w->size().isEmpty())
            continue;
        shown << w;
        const QRect rect(w->mapTo(AWindow, QPoint(0, 0)), w->size());
        const QRect seen = rect & AClip;
        if (seen != rect)
            AFaults << QStringLiteral("%1 %2 is cut to %3")
                           .arg(NameOf(w, AWindow), RectText(rect), RectText(seen));
        if (!Opaque(w))
            Walk(AWindow, w, seen, ARules, AFaults);
    }
    for (qsizetype i = 0; i < shown.size(); ++i) {
        for (qsizetype j = i + 1; j < shown.size(); ++j) {
            const QRect both = shown[i]->geometry() & shown[j]->geometry();
            if (both.isEmpty() || Named(shown[i], ARules) || Named(shown[j], ARules))
                continue;
            AFaults << QStringLiteral("%1 overlaps %2 by %3")
                           .arg(NameOf(shown[i], AWindow), NameOf(shown[j], AWindow),
                                RectText(both));
        }
    }
}

// Every fault of the window, one line each; empty when every control shows whole and apart.
inline QStringList Faults(const QWidget *AWindow, const TRules &ARules = {})
{
    QStringList faults;
    Walk(AWindow, AWindow, AWindow->rect(), ARules, faults);
    return faults;
}

// For a test's check: success when every control shows whole and apart, else the faults, a
// line each.
inline ::testing::AssertionResult Whole(const QWidget *AWindow, const TRules &ARules = {})
{
    const QStringList faults = Faults(AWindow, ARules);
    if (faults.isEmpty())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << faults.join(u'\n').toStdString();
}

// Whether the screen shows the part ARect of the window as the window draws it now: nothing
// stale from an earlier layout left there (a page that closed, a button that went). Needs a
// window system that keeps the screen (the bare X server); the window is raised over any
// other (a peer's window on the same screen), and callers wait for the repaint.
inline bool ShowsAsDrawn(QWidget *AWindow, const QRect &ARect)
{
    AWindow->raise();
    const QImage drawn = AWindow->grab(ARect).toImage().convertToFormat(QImage::Format_ARGB32);
    const QImage shown = AWindow->screen()
                             ->grabWindow(AWindow->winId(), ARect.x(), ARect.y(), ARect.width(),
                                          ARect.height())
                             .toImage()
                             .convertToFormat(QImage::Format_RGB32);
    if (shown.isNull() || shown.size() != drawn.size())
        return false;
    // Outside the window's shape (its rounded corners) the screen shows what lies behind.
    const QRegion shape = AWindow->mask();
    const qreal ratio = drawn.devicePixelRatio();
    for (int y = 0; y < drawn.height(); ++y) {
        const auto *want = reinterpret_cast<const QRgb *>(drawn.constScanLine(y));
        const auto *got = reinterpret_cast<const QRgb *>(shown.constScanLine(y));
        for (int x = 0; x < drawn.width(); ++x) {
            const QPoint at = ARect.topLeft() + QPoint(int(x / ratio), int(y / ratio));
            if (!shape.isEmpty() && !shape.contains(at))
                continue;
            if (qAlpha(want[x]) == 255 && (want[x] & 0xFFFFFF) != (got[x] & 0xFFFFFF))
                return false;
        }
    }
    return true;
}

// Whether the part ARect of the window looks the same once every control in it has drawn
// itself afresh: nothing it shows comes from a control's picture of an earlier state (the tab
// strip of a page that closed, a button that went, a column of another width).
inline bool DrawsAfresh(QWidget *AWindow, const QRect &ARect)
{
    const QImage before = AWindow->grab(ARect).toImage();
    for (QWidget *control : AWindow->findChildren<QWidget *>()) {
        if (control->isWindow() || !control->isVisible() || control->size().isEmpty())
            continue;
        QPixmap scratch(control->size());
        control->render(&scratch, QPoint(), QRegion(), QWidget::DrawWindowBackground);
    }
    return AWindow->grab(ARect).toImage() == before;
}

} // namespace WindowGeometry
