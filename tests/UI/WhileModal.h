// Acting on a skinned box while its modal loop runs, as a user would.
#pragma once

#include "UI/Button.h"
#include "UI/MessageBox.h"

#include <QApplication>
#include <QPointer>
#include <QStringList>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

// Runs AAct on the box once its modal loop runs (AAct presses its buttons or types).
inline void WhileModal(const std::function<void(TRyBoxForm &)> &AAct)
{
    QTimer::singleShot(0, qApp, [AAct] {
        auto *box = qobject_cast<TRyBoxForm *>(QApplication::activeModalWidget());
        if (!box) {
            ADD_FAILURE() << "no modal box is showing";
            return;
        }
        ASSERT_TRUE(box->isVisible());
        AAct(*box);
        // A box the act did not end would keep the test waiting: it fails instead.
        QTimer::singleShot(0, qApp, [box = QPointer<TRyBoxForm>(box)] {
            if (box && box->IsModalShowing()) {
                ADD_FAILURE() << "the box is still showing";
                box->SetModalResult(-1);
            }
        });
    });
}

// The same for a box that comes up later (a close that a click only queues): AAct runs on
// the first box that shows, once its modal loop runs.
inline void WhenModalShows(const std::function<void(TRyBoxForm &)> &AAct)
{
    auto *poll = new QTimer(qApp);
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, qApp, [poll, AAct] {
        auto *box = qobject_cast<TRyBoxForm *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        poll->stop();
        poll->deleteLater();
        AAct(*box);
    });
    poll->start();
}

// Every skinned message box that shows while it lives, answered with a click on its first
// button as the person would, its sentence kept in order: for what a window tells at a moment
// the test does not choose (after a notice, a reconnection).
class TToldTexts {
public:
    TToldTexts() : FPoll(new QTimer(qApp))
    {
        FPoll->setInterval(5);
        QObject::connect(FPoll, &QTimer::timeout, qApp, [this] {
            auto *box = qobject_cast<TfrmMessageBox *>(QApplication::activeModalWidget());
            if (!box || !box->isVisible() || !box->IsModalShowing() || box == FAnswered)
                return;
            FAnswered = box;
            Texts << box->Text();
            QTest::mouseClick(box->Button1(), Qt::LeftButton);
        });
        FPoll->start();
    }
    // The timer is the application's child: a watch that outlives the application finds it
    // gone already.
    ~TToldTexts() { delete FPoll.data(); }
    TToldTexts(const TToldTexts &) = delete;
    TToldTexts &operator=(const TToldTexts &) = delete;

    QStringList Texts;

private:
    QPointer<QTimer> FPoll;
    QPointer<TfrmMessageBox> FAnswered;
};

