#include "UI/RequestFailureBox.h"

#include "UI/MessageBox.h"

#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>

void TellRequestFailure(QWidget *AWindow, const TRequestResult &AResult,
                        const TOutcomeWords &AWhat)
{
    const QString heading = AWhat.Heading(AResult);
    const QString text = heading.isEmpty() ? AResult.Reason : heading + u'\n' + AResult.Reason;
    QTimer::singleShot(0, AWindow, [text] { RyMessageBox(text, mbtOK, mbiWarning); });
}

namespace {

// How many requests hold a widget still.
const char *const HoldsProperty = "requestHolds";

} // namespace

TRequest HoldWhileWaiting(QWidget *AWidget, TRequest ARequest)
{
    if (!AWidget || ARequest.Resolved())
        return ARequest;
    const int holds = AWidget->property(HoldsProperty).toInt();
    AWidget->setProperty(HoldsProperty, holds + 1);
    // The place the person was typing in comes back with the widget.
    QPointer<QWidget> focus =
        AWidget->isAncestorOf(QApplication::focusWidget()) ? QApplication::focusWidget() : nullptr;
    if (holds == 0) {
        AWidget->setEnabled(false);
        AWidget->setCursor(Qt::BusyCursor);
    }
    ARequest.Watch([widget = QPointer<QWidget>(AWidget), focus](const TRequestResult &) {
        if (!widget)
            return;
        const int left = widget->property(HoldsProperty).toInt() - 1;
        widget->setProperty(HoldsProperty, left);
        if (left > 0)
            return;
        widget->unsetCursor();
        widget->setEnabled(true);
        if (focus)
            focus->setFocus();
    });
    return ARequest;
}

void AwaitChange(TRequest ARequest, QWidget *AWindow, const TOutcomeWords &AWhat,
                 std::function<void()> ADone)
{
    HoldWhileWaiting(AWindow, std::move(ARequest))
        .Then(AWindow, [AWindow, AWhat, ADone = std::move(ADone)](const TRequestResult &AResult) {
            if (AResult.Done())
                ADone();
            else
                TellRequestFailure(AWindow, AResult, AWhat);
        });
}
