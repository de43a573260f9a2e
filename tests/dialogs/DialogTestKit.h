// What the dialogs' tests share: the shipped skins and the built resource pack loaded once,
// waiting while the event loop runs, and the shots in build/shots/dialogs/.
#pragma once

#include "UI/BaseSkinForm.h"
#include "UI/MessageBox.h"
#include "UI/Resource.h"
#include "UI/SkinManager.h"

#include "common/Until.h"

#include <QApplication>
#include <QDir>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

// The skins and the pack, as the program start loads them.
inline bool LoadLook()
{
    static const bool loaded = [] {
        SkinManager->SetInitialDir(ShippedSkinsDir());
        SetLayeredWindowsAvailable(false);
        return SkinManager->Init()
               && ResourceManager->Init(QStringLiteral(TOLVA_BIN_DIR "/Resource.dat"));
    }();
    return loaded;
}

// build/shots/dialogs/NAME.png ("@2x" on a screen of twice the pixels).
inline void Shot(QWidget *AWindow, const QString &AName)
{
    const QString folder = QStringLiteral(TOLVA_BIN_DIR "/../shots/dialogs");
    QDir().mkpath(folder);
    const QString scale = AWindow->devicePixelRatioF() > 1 ? QStringLiteral("@2x") : QString();
    AWindow->repaint();
    AWindow->grab().toImage().save(QStringLiteral("%1/%2%3.png").arg(folder, AName, scale));
}

// Runs AAct on the modal window that shows next, from inside its loop: it waits, serving
// the event loop, for a modal window other than the one showing now.
inline void WhenModal(const std::function<void(QWidget *)> &AAct)
{
    QPointer<QWidget> before = QApplication::activeModalWidget();
    auto *timer = new QTimer(qApp);
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, qApp, [timer, before, AAct] {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || modal == before)
            return;
        timer->stop();
        timer->deleteLater();
        AAct(modal);
    });
    timer->start();
}

// The sentence of the message box the act brings up, answered with AAnswer.
inline QString MessageOf(const std::function<void()> &AAct, int AAnswer = mrOK)
{
    QString text;
    WhenModal([&](QWidget *AModal) {
        if (auto *box = qobject_cast<TfrmMessageBox *>(AModal)) {
            text = box->Text();
            box->SetModalResult(AAnswer);
        }
    });
    AAct();
    return text;
}
