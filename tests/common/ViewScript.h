// Runs a script in a conversation view's page and waits for its answer: how window tests read
// what a person sees in the page.
#pragma once

#include "chatview/ChatBox.h"
#include "chatview/WebBrowser.h"

#include <QTest>
#include <QVariant>
#include <QWebEnginePage>

// The script's value, or an invalid value when the page gave none within ten seconds.
inline QVariant Evaluate(TRyDcefChatBox *AView, const QString &AScript)
{
    bool done = false;
    QVariant result;
    AView->WebBrowser()->page()->runJavaScript(AScript, [&](const QVariant &AValue) {
        result = AValue;
        done = true;
    });
    // A page that never answers leaves the value invalid, which the caller's check shows.
    if (!QTest::qWaitFor([&] { return done; }, 10000))
        return QVariant();
    return result;
}
