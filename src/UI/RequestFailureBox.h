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
// its answer: it takes no input, since what is typed meanwhile would be thrown away when the
// answer closes the window, or left unsent while the window looked saved; the pointer says
// it is busy. Both come back with the outcome, before the sender's own handlers run. Holds of
// one widget by several requests end with the last.
TRequest HoldWhileWaiting(QWidget *AWidget, TRequest ARequest);

// Waits for the change that AWindow asked, the window held still (no second send): runs
// ADone once it is done (the window closes there), tells anything else over the window.
void AwaitChange(TRequest ARequest, QWidget *AWindow, const TOutcomeWords &AWhat,
                 std::function<void()> ADone);
