// What the popup tests share: the shipped skins loaded once, a window of the program that is
// active while a test runs (AHost, so that a test may watch the presses it receives), the
// pointer away from every popup, and no popup left behind.
#pragma once

#include "UI/PopupForms.h"
#include "UI/SkinManager.h"

#include <QCoreApplication>
#include <QCursor>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

template <typename AHost = QWidget> class TPopupTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (SkinManager->ThemeList().empty()) {
            SkinManager->SetInitialDir(ShippedSkinsDir());
            ASSERT_TRUE(SkinManager->Init());
        }
    }

    void SetUp() override
    {
        SkinManager->ChangeSkinTheme(SkinManager->ThemeList().front()->ThemeName());
        Host = std::make_unique<AHost>();
        Host->setGeometry(0, 0, 300, 300);
        Host->show();
        Host->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(Host.get()));
        QCursor::setPos(10, 10);
    }

    void TearDown() override
    {
        PopupFormManager()->ClosePopupForms();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    std::unique_ptr<AHost> Host;
};
