#include "UI/RequestFailureBox.h"

#include "UI/MessageBox.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

void TellRequestFailure(QWidget *AWindow, const TRequestResult &AResult, const QString &AWhat)
{
    const QString text = AWhat.isEmpty() ? AResult.Reason : AWhat + u'\n' + AResult.Reason;
    QTimer::singleShot(0, AWindow, [text] { RyMessageBox(text, mbtOK, mbiWarning); });
}

void AwaitChange(TRequest ARequest, QWidget *AWindow, QWidget *AOK, const QString &AWhat,
                 std::function<void()> ADone)
{
    AOK->setEnabled(false);
    ARequest.Then(AWindow, [AWindow, ok = QPointer<QWidget>(AOK), AWhat,
                            ADone = std::move(ADone)](const TRequestResult &AResult) {
        if (ok)
            ok->setEnabled(true);
        if (AResult.Done())
            ADone();
        else
            TellRequestFailure(AWindow, AResult, AWhat);
    });
}
