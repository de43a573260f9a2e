// What the dialogs' tests share: the shipped skins and the built resource pack loaded once,
// waiting while the event loop runs, and the shots in build/shots/dialogs/.
#pragma once

#include "UI/BaseSkinForm.h"
#include "UI/Resource.h"
#include "UI/SkinManager.h"

#include <QDir>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

inline bool Until(const std::function<bool()> &ACondition,
                  std::chrono::milliseconds ATimeout = std::chrono::seconds(20))
{
    return QTest::qWaitFor(ACondition, int(ATimeout.count()));
}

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
