// Runs a script in a web page and waits for its value, the one way tests read a page.
//
// A page answers a script through a callback, which can come after the wait has given up (a
// busy machine) or never (the page navigated away while the script was on its way: a reload,
// a renderer that was killed). The callback therefore writes into state it shares with the
// wait, never into the waiting function's stack, which may be gone by then.
#pragma once

#include "common/Until.h"

#include <QDeadlineTimer>
#include <QObject>
#include <QVariant>
#include <QWebEnginePage>

#include <algorithm>
#include <chrono>
#include <memory>

struct TPageScriptAnswer {
    bool Done = false;
    QVariant Value;
};

// Starts the script; the returned answer fills in when the page replies.
inline std::shared_ptr<TPageScriptAnswer> StartPageScript(QWebEnginePage *APage,
                                                          const QString &AScript)
{
    auto answer = std::make_shared<TPageScriptAnswer>();
    APage->runJavaScript(AScript, [answer](const QVariant &AValue) {
        answer->Value = AValue;
        answer->Done = true;
    });
    return answer;
}

// The script's value, or an invalid value when none came within the time.
inline QVariant RunPageScript(QWebEnginePage *APage, const QString &AScript,
                              std::chrono::milliseconds ATimeout = std::chrono::seconds(30))
{
    const auto answer = StartPageScript(APage, AScript);
    (void)Until([&] { return answer->Done; }, ATimeout);
    return answer->Done ? answer->Value : QVariant();
}

// Waits until a script expression without side effects is true in the page. A question lost
// to a navigation is asked again once the new page has loaded.
inline bool WaitForPageCondition(QWebEnginePage *APage, const QString &AExpression,
                                 std::chrono::milliseconds ATimeout = std::chrono::seconds(30))
{
    QDeadlineTimer deadline(ATimeout);
    int loads = 0;
    const QMetaObject::Connection counting =
        QObject::connect(APage, &QWebEnginePage::loadFinished, [&loads] { ++loads; });
    bool holds = false;
    while (!holds && !deadline.hasExpired()) {
        const int loadsBefore = loads;
        const auto answer = StartPageScript(APage, AExpression);
        (void)Until([&] { return answer->Done || loads != loadsBefore; },
                    std::chrono::milliseconds(std::max<qint64>(deadline.remainingTime(), 0)));
        holds = answer->Done && answer->Value.toBool();
    }
    QObject::disconnect(counting);
    return holds;
}
