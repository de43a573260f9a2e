// Types a text into a box as a person does: Latin letters key by key, anything else as an
// input method commits it (the keyboard alone writes no Chinese).
#pragma once

#include <QApplication>
#include <QInputMethodEvent>
#include <QString>
#include <QTest>
#include <QWidget>

inline void TypeText(QWidget *AWidget, const QString &AText)
{
    AWidget->setFocus();
    for (const QChar c : AText) {
        if (c.unicode() >= 0x20 && c.unicode() < 0x7F) {
            QTest::keyClick(AWidget, char(c.unicode()));
            continue;
        }
        QInputMethodEvent commit;
        commit.setCommitString(QString(c));
        QApplication::sendEvent(AWidget, &commit);
    }
}
