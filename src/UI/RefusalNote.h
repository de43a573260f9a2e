// The note a box shows under itself when it refuses what was typed, pasted or put in by an
// input method: the box's own sentence on the window's paper, framed in the colour of a
// refusal. It stays a few seconds, even while typing goes on, so that it is seen; the box
// losing the focus or hiding takes it away.
#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>

class QWidget;

class TRefusalNote : public QObject {
    Q_OBJECT

public:
    // The note of ABox (it owns the note).
    explicit TRefusalNote(QWidget *ABox);

    void Show(const QString &AText);
    void Hide();
    // The note as it shows now (null while none shows).
    QWidget *Shown() const;

private:
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override;

    QWidget *FBox;
    QPointer<QWidget> FNote;
    QTimer FTimer;
};
