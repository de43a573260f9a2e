// Test helpers for pages: wait for a condition while the event loop runs, and read a value
// of the page (the view itself never reads its page back).
#pragma once

#include "common/PageScript.h"
#include "common/Until.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QImage>
#include <QVariant>
#include <QWebEnginePage>
#include <QWidget>

#include <QQuickWidget>
#include <QQuickWindow>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

// Readable texts in failure messages.
inline void PrintTo(const QString &AText, std::ostream *AOut)
{
    *AOut << AText.toStdString();
}

// The value of a script expression in the page; an invalid QVariant when none came.
inline QVariant Evaluate(QWebEnginePage *APage, const QString &AExpression)
{
    return RunPageScript(APage, AExpression);
}

// Waits until the expression is true in the page.
inline bool WaitForPage(QWebEnginePage *APage, const QString &AExpression,
                        int AMilliseconds = 30000)
{
    return WaitForPageCondition(APage, AExpression, std::chrono::milliseconds(AMilliseconds));
}

// Where the screenshots of the views go: build/shots/chatview/.
inline QString ShotsFolder()
{
    const QString folder = QStringLiteral(TOLVA_BIN_DIR "/../shots/chatview");
    QDir().mkpath(folder);
    return QDir::cleanPath(folder);
}

// What the view shows: the frame of the browser's drawing surface.
inline QImage Frame(QWidget &ABox)
{
    auto *surface = ABox.findChild<QQuickWidget *>();
    return surface ? surface->grabFramebuffer() : ABox.grab().toImage();
}

// Writes the view's frame once the page's last element has been painted: its rectangle holds
// a pixel that differs from the page's background in the bottom-left corner.
inline void Shot(QWidget &ABox, QWebEnginePage *APage, const QString &AName)
{
    const QVariantList r =
        Evaluate(APage,
                 QStringLiteral("var r = document.body.lastElementChild.getBoundingClientRect();"
                                "[r.left, r.top, r.width, r.height]"))
            .toList();
    EXPECT_EQ(r.size(), 4);
    if (r.size() != 4)
        return;
    const QRect last(r[0].toInt(), r[1].toInt(), r[2].toInt(), r[3].toInt());
    QImage image;
    const bool painted = Until([&] {
        image = Frame(ABox);
        if (image.isNull())
            return false;
        const QColor ground = image.pixelColor(2, image.height() - 3);
        const QRect inside = last.intersected(image.rect());
        for (int y = inside.top(); y <= inside.bottom(); y += 2) {
            for (int x = inside.left(); x <= inside.right(); x += 2) {
                if (image.pixelColor(x, y) != ground)
                    return true;
            }
        }
        return false;
    });
    EXPECT_TRUE(painted) << AName.toStdString();
    // Pictures arrive in later frames: take the frame once a new one no longer changes it
    // (or no new frame comes, the page being still).
    auto *surface = ABox.findChild<QQuickWidget *>();
    if (surface && surface->quickWindow()) {
        int frames = 0;
        QObject::connect(surface->quickWindow(), &QQuickWindow::frameSwapped, &ABox,
                         [&] { ++frames; });
        for (int round = 0; round < 50; ++round) {
            const int seen = frames;
            surface->update();
            const bool swapped =
                Until([&] { return frames > seen; }, std::chrono::milliseconds(500));
            const QImage next = Frame(ABox);
            const bool still = next == image;
            image = next;
            if (still || !swapped)
                break;
        }
    }
    image.save(ShotsFolder() + u'/' + AName + QStringLiteral(".png"));
}
