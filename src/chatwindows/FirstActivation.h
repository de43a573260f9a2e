// The activation a conversation window gets a moment after it first shows: the window comes
// to the front and its input box takes the keys. The person may be quicker than the delay on
// a busy machine: a click or a key in the window before it runs (a selection made in the
// conversation, a right click for its menu, a field being typed in) keeps the focus where the
// person put it, and a window the person went to meanwhile keeps the front.
#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>

class QWidget;

namespace Conversation {

class TFirstActivation : public QObject {
public:
    // AForm is the conversation (inside a combined window, its window is the host's).
    TFirstActivation(QWidget *AForm, int ADelay);

    // At the form's first show: the activation comes after the delay, once; ABox takes the
    // keys then unless the person acted in the window meanwhile.
    void Start(QWidget *ABox);

protected:
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override;

private:
    void Activate();

    QWidget *FForm;
    QPointer<QWidget> FBox;
    // A child by name, so that a test can run it while the person is already at work.
    QTimer *FTimer;
    bool FDone = false;
    bool FPersonActed = false;
    // The window had the front and lost it to another before the delay ran out.
    bool FPersonLeft = false;
};

} // namespace Conversation
