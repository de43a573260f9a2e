// Runs a script in a conversation view's page and waits for its answer: how window tests read
// what a person sees in the page.
#pragma once

#include "PageScript.h"
#include "chatview/ChatBox.h"
#include "chatview/WebBrowser.h"
#include "common/Until.h"

#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QQuickWidget>
#include <QTest>
#include <QVariant>
#include <QWebEnginePage>

// The script's value, or an invalid value when the page gave none within ten seconds.
inline QVariant Evaluate(TRyDcefChatBox *AView, const QString &AScript)
{
    // A page that never answers leaves the value invalid, which the caller's check shows; a
    // page on a busy machine is given the time of any other wait.
    return RunPageScript(AView->WebBrowser()->page(), AScript);
}

// The message texts of a view, top to bottom: conversation bubbles and history records.
inline QStringList PageTexts(TRyDcefChatBox *AView)
{
    return Evaluate(AView, QStringLiteral("Array.from(document.querySelectorAll("
                                          "'.content_text, .content_text_plain'))"
                                          ".map(function(e){return e.textContent;})"))
        .toStringList();
}

// What a page's surface shows on screen. The page paints in later frames: it is taken once
// two grabs agree.
inline QImage SurfaceFrame(QQuickWidget *ASurface)
{
    QImage page;
    // A page that never settles is taken as it last was.
    (void)Until(
        [&] {
            const QImage next = ASurface->grabFramebuffer();
            const bool still = !next.isNull() && next == page;
            page = next;
            return still;
        },
        std::chrono::seconds(5));
    return page;
}

// What the view's page shows on screen, null when the view shows nothing.
inline QImage PageFrame(TRyDcefChatBox *AView)
{
    auto *surface = AView->findChild<QQuickWidget *>();
    if (!surface || !AView->isVisible())
        return QImage();
    return SurfaceFrame(surface);
}

// Where the first element that matches ASelector shows in the view: its centre in the view's
// coordinates, or a null point when the page has no such element on screen.
inline QPoint PagePoint(TRyDcefChatBox *AView, const QString &ASelector)
{
    const QByteArray selector =
        QJsonDocument(QJsonArray{ASelector}).toJson(QJsonDocument::Compact);
    const QVariantList centre =
        Evaluate(AView,
                 QStringLiteral("(function(){var e=document.querySelector(%1[0]);if(!e)return[];"
                                "var r=e.getBoundingClientRect();if(r.width<=0||r.height<=0||"
                                "r.bottom<=0||r.top>=window.innerHeight)return[];"
                                "return[r.left+r.width/2,r.top+r.height/2];})()")
                     .arg(QString::fromUtf8(selector)))
            .toList();
    if (centre.size() != 2)
        return QPoint();
    return QPoint(int(centre[0].toDouble()), int(centre[1].toDouble()));
}

// The pointer brought to APoint of the view, and there pressed and released with a button
// (the left one unless said): the page's own surface takes them as it takes a person's.
inline void MoveInPage(TRyDcefChatBox *AView, QPoint APoint)
{
    auto *surface = AView->findChild<QQuickWidget *>();
    if (surface)
        QTest::mouseMove(surface, surface->mapFrom(AView, APoint));
}

inline void ClickInPage(TRyDcefChatBox *AView, QPoint APoint,
                        Qt::MouseButton AButton = Qt::LeftButton)
{
    auto *surface = AView->findChild<QQuickWidget *>();
    if (!surface)
        return;
    const QPoint at = surface->mapFrom(AView, APoint);
    QTest::mouseMove(surface, at);
    QTest::mouseClick(surface, AButton, {}, at);
}
