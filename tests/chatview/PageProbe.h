// Test helpers for pages: wait for a condition while the event loop runs, and read a value
// of the page (the view itself never reads its page back).
#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QImage>
#include <QVariant>
#include <QWebEnginePage>
#include <QWidget>

#include <functional>

// Runs the event loop until ACondition holds or the deadline passes; true when it holds.
inline bool WaitUntil(const std::function<bool()> &ACondition, int AMilliseconds = 30000)
{
    QDeadlineTimer deadline(AMilliseconds);
    while (!ACondition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents,
                                        20);
    }
    return true;
}

// The value of a script expression in the page; an invalid QVariant when none came.
inline QVariant Evaluate(QWebEnginePage *APage, const QString &AExpression)
{
    bool done = false;
    QVariant result;
    APage->runJavaScript(AExpression, [&](const QVariant &AValue) {
        result = AValue;
        done = true;
    });
    WaitUntil([&] { return done; });
    return result;
}

// Waits until the expression is true in the page.
inline bool WaitForPage(QWebEnginePage *APage, const QString &AExpression,
                        int AMilliseconds = 30000)
{
    QDeadlineTimer deadline(AMilliseconds);
    while (!Evaluate(APage, AExpression).toBool()) {
        if (deadline.hasExpired())
            return false;
    }
    return true;
}

// Where the screenshots of the views go: build/shots/chatview/.
inline QString ShotsFolder()
{
    const QString folder = QStringLiteral(TOLVA_BIN_DIR "/../shots/chatview");
    QDir().mkpath(folder);
    return QDir::cleanPath(folder);
}
