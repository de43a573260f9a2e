#include "chatwindows/FirstActivation.h"

#include "chatwindows/ConversationCommon.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

namespace Conversation {

TFirstActivation::TFirstActivation(QWidget *AForm, int ADelay)
    : QObject(AForm), FForm(AForm), FTimer(new QTimer(this))
{
    FTimer->setObjectName(QStringLiteral("tmDelayActiveForm"));
    FTimer->setSingleShot(true);
    FTimer->setInterval(ADelay);
    connect(FTimer, &QTimer::timeout, this, &TFirstActivation::Activate);
}

void TFirstActivation::Start(QWidget *ABox)
{
    if (FDone || FTimer->isActive())
        return;
    FBox = ABox;
    FPersonActed = false;
    FPersonLeft = false;
    QCoreApplication::instance()->installEventFilter(this);
    FTimer->start();
}

bool TFirstActivation::eventFilter(QObject *AWatched, QEvent *AEvent)
{
    switch (AEvent->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
        if (AWatched->isWidgetType()
            && static_cast<QWidget *>(AWatched)->window() == FForm->window())
            FPersonActed = true;
        break;
    case QEvent::WindowDeactivate:
        if (AWatched == FForm->window())
            FPersonLeft = true;
        break;
    default:
        break;
    }
    return QObject::eventFilter(AWatched, AEvent);
}

void TFirstActivation::Activate()
{
    if (FDone)
        return;
    FDone = true;
    QCoreApplication::instance()->removeEventFilter(this);
    if (!FPersonLeft) {
        FForm->raise();
        FForm->activateWindow();
    }
    if (FBox && !FPersonActed)
        FocusUnlessTyping(FBox);
}

} // namespace Conversation
