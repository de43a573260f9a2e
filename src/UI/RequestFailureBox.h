// How a window that asked for a change learns its outcome: it closes only once the change is
// done; otherwise a message box over it says why, and it stays open with what was typed.
#pragma once

#include "core/Request.h"

#include <QString>

#include <functional>

class QWidget;

// Shows the outcome's reason (after AWhat's heading for the outcome, when given) in a message
// box over AWindow. The box comes once the answer's handling is over, so that the connection
// that brought the answer never waits for the person; it does not come once AWindow is gone.
void TellRequestFailure(QWidget *AWindow, const TRequestResult &AResult,
                        const TOutcomeWords &AWhat = {});

// Holds AWidget (a window, or the box a change was typed in) still while ARequest waits for
// its answer, since what is typed meanwhile would be thrown away when the answer closes the
// window, or left unsent while the window looked saved; the pointer says it is busy. Holds of
// one widget by several requests end with the last.
// A held window says so in its own place (AWaitText, "正在保存…" unless it says otherwise)
// with every control greyed, and can still be left: its close box, its 取消 or 关闭 button
// and Esc close it. The request goes on; once left, the window hears nothing more of it and a
// failure is told in the toast of failed requests. A held box takes no keys: what is typed
// meanwhile goes nowhere, never into the next field.
// The returned request settles with ARequest's outcome after the hold has ended, unless the
// window was left: the window states what happens then on it.
TRequest HoldWhileWaiting(QWidget *AWidget, TRequest ARequest,
                          const QString &AWaitText = QString());
// Whether AWidget is held still by a request that waits.
bool IsHeldWhileWaiting(const QWidget *AWidget);
// Ends AWidget's holds at once, for a window whose own wait ended first (a time-out of its
// own): it takes input again and still hears the outcome.
void EndHoldsWhileWaiting(QWidget *AWidget);

// Waits for the change that AWindow asked, the window held still (no second send): runs
// ADone once it is done (the window closes there), tells anything else over the window.
void AwaitChange(TRequest ARequest, QWidget *AWindow, const TOutcomeWords &AWhat,
                 std::function<void()> ADone, const QString &AWaitText = QString());
