// What the device, visitor and SMS windows' tests share: the shipped skins and the built resource
// pack loaded once, acting on the modal window that shows next, typing into an input box, and
// the shots in build/shots/conversations/.
#pragma once

#include "common/HookConnection.h"

#include "UI/BaseSkinForm.h"
#include "UI/Resource.h"
#include "UI/RichEdit.h"
#include "UI/SkinManager.h"
#include "core/BitDocument.h"
#include "directory/RowReader.h"

#include <QApplication>
#include <QDir>
#include <QInputMethodEvent>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>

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

// The modal window showing now, if any (a tool window over its owner may not be the active
// one on a platform without a window manager).
inline QWidget *ShowingModal()
{
    if (QWidget *active = QApplication::activeModalWidget())
        return active;
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (window->isVisible() && window->windowModality() != Qt::NonModal)
            return window;
    }
    return nullptr;
}

// Runs AAct on the modal window that shows next, from inside its loop: it waits, serving the
// event loop, for a modal window other than the one showing now.
inline void WhenModal(const std::function<void(QWidget *)> &AAct)
{
    QPointer<QWidget> before = ShowingModal();
    auto *timer = new QTimer(qApp);
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, qApp, [timer, before, AAct] {
        QWidget *modal = ShowingModal();
        if (!modal || modal == before)
            return;
        timer->stop();
        timer->deleteLater();
        AAct(modal);
    });
    timer->start();
}

// build/shots/conversations/NAME.png ("@2x" on a screen of twice the pixels).
inline void Shot(QWidget *AWindow, const QString &AName)
{
    const QString folder = QStringLiteral(TOLVA_BIN_DIR "/../shots/conversations");
    QDir().mkpath(folder);
    const QString scale = AWindow->devicePixelRatioF() > 1 ? QStringLiteral("@2x") : QString();
    AWindow->repaint();
    AWindow->grab().toImage().save(QStringLiteral("%1/%2%3.png").arg(folder, AName, scale));
}

// Types into the box as an input method commits a text (the keyboard alone writes no Chinese).
inline void Type(TRyRichEdit *ABox, const QString &AText)
{
    ABox->setFocus();
    QInputMethodEvent commit;
    commit.setCommitString(AText);
    QApplication::sendEvent(ABox, &commit);
}

// "number:content" of every SMS the user sent, oldest first, as the server's SMS gateway got
// them.
inline QStringList SentSMS(HookConnection &AHooks, const QString &AUser)
{
    QStringList sent;
    const auto reply = AHooks.Request("Test.SentSMS", [&](TBitNode *ARoot) {
        TBitDocument::CreateNode<TBitNode_String>(ARoot, "loginname")->SetValue(AUser);
    });
    if (!reply)
        return sent;
    for (const TBitNode *row : *TRowReader(reply->Root()).Need(u"messages")->ChildNodes()) {
        const TRowReader fields(row);
        if (fields.Int16(u"received") == 0)
            sent << fields.Need(u"number")->ReadString() + u':'
                        + fields.Need(u"content")->ReadString();
    }
    return sent;
}
