// A contacts list on a zone view as the main window holds it: a signed-in session (from a
// reply, without a server) whose roster the test chooses, the shipped skins and the built
// resource pack, and the list's routines recorded instead of opening windows.
#pragma once

#include "common/ContactRows.h"
#include "common/FreshHome.h"

#include "UI/CustomControl.h"
#include "UI/Resource.h"
#include "UI/SkinManager.h"
#include "UI/ZoneView.h"
#include "core/AppPaths.h"
#include "core/GlobalClient.h"
#include "listviews/ListCommands.h"
#include "listviews/ZVS_Contacts.h"

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

class ListTestBase : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The pack is loaded once per process, and writes the pictures the lists read (the
        // own device's among them) into a home of its own; each test's home gets a copy, as
        // the program's home has them from its start.
        static const QTemporaryDir packHome;
        static const bool ready = [] {
            const QByteArray testHome = qgetenv("TOLVA_HOME");
            qputenv("TOLVA_HOME", packHome.path().toUtf8());
            SkinManager->SetInitialDir(ShippedSkinsDir());
            const bool loaded =
                SkinManager->Init()
                && ResourceManager->Init(QStringLiteral(TOLVA_BIN_DIR "/Resource.dat"));
            qputenv("TOLVA_HOME", testHome);
            return loaded;
        }();
        ASSERT_TRUE(ready);
        const QDir pictures(QDir(packHome.path()).filePath(QStringLiteral("Images/WebBrowser")));
        const QDir ownPictures(AppPaths::Images_WebBrowser());
        ASSERT_TRUE(ownPictures.mkpath(QStringLiteral(".")));
        for (const QString &name : pictures.entryList(QDir::Files))
            QFile::copy(pictures.filePath(name), ownPictures.filePath(name));
        Client = std::make_unique<TGlobalClient>();
        ListCommands() = TListCommands();
        ListCommands().OpenChatForm = [this](int AId) {
            Opened << QStringLiteral("chat %1").arg(AId);
        };
        ListCommands().OpenViewContactForm = [this](int AId) {
            Opened << QStringLiteral("profile %1").arg(AId);
        };
        ListCommands().OpenMyDeviceForm = [this] { Opened << QStringLiteral("devices"); };
        ListCommands().SendOffLineFile = [this](const QString &AFile, int AId) {
            Opened << QStringLiteral("file %1 %2").arg(AFile).arg(AId);
        };
    }

    void TearDown() override
    {
        Panel.reset();
        ListCommands() = TListCommands();
        Client.reset();
    }

    // The view on a panel painted with the main window's surface under the current theme.
    void ShowList(const std::vector<TContactGroupSpec> &AGroups, QSize ASize = QSize(280, 420))
    {
        LoadRoster(*Client, AGroups);
        MakeView(ASize);
        InitZVS_Contacts(View->ActivePage());
        List = gZVS_Contacts;
        List->InitWhenLoginSuccess();
        Panel->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Panel.get()));
        View->repaint();
    }

    // An empty view on the main window's surface (below its head) under the current theme.
    void MakeView(QSize ASize)
    {
        const QImage &main = SkinManager->MainBackground();
        const QColor surface =
            main.isNull() ? QColor(Qt::white) : main.pixelColor(main.width() / 4, 200);
        Panel = std::make_unique<TRyCustomControl>();
        Panel->SetTransparent(false);
        Panel->resize(ASize);
        Panel->SetOnDrawBackground([surface](QObject *, QPainter &APainter, const QRect &ARect) {
            APainter.fillRect(ARect, surface);
        });
        View = new TRyZoneView(Panel.get());
        View->setGeometry(QRect(QPoint(0, 0), ASize));
        View->SetShadeTimerEnable(false);
    }

    TZoneList &Groups() { return View->ActivePage()->Zones(); }
    TZone *GroupZone(qint32 AId) { return TZVS_Contacts::GetContactGroupZone(Groups(), AId); }
    TZone *ContactZone(qint32 AId) { return TZVS_Contacts::GetContactZone(Groups(), AId); }
    // The user ids of a group's rows, top to bottom.
    QList<qint32> Order(qint32 AGroupId)
    {
        QList<qint32> ids;
        TZone *group = GroupZone(AGroupId);
        for (int i = 0; group && i < group->ChildZones().Count(); ++i)
            ids << static_cast<TContact *>(group->ChildZones().Items(i)->Data)->UserId();
        return ids;
    }
    QList<qint32> GroupOrder()
    {
        QList<qint32> ids;
        for (int i = 0; i < Groups().Count(); ++i)
            ids << static_cast<TContactGroup *>(Groups().Items(i)->Data)->ContactGroupId();
        return ids;
    }
    // The centre of a zone on the view, after a layout.
    QPoint Centre(TZone *AZone)
    {
        View->repaint();
        return View->ActivePage()->ClientRect(AZone).center();
    }

    // A double-click as a platform sends it: a click, then the second press as a double
    // click, and its release.
    void DoubleClick(TZone *AZone)
    {
        const QPoint at = Centre(AZone);
        QTest::mouseClick(View, Qt::LeftButton, {}, at);
        QTest::mouseDClick(View, Qt::LeftButton, {}, at);
        QTest::mouseRelease(View, Qt::LeftButton, {}, at);
    }

    FreshHome Home;
    std::unique_ptr<TGlobalClient> Client;
    std::unique_ptr<TRyCustomControl> Panel;
    TRyZoneView *View = nullptr;
    TZVS_Contacts *List = nullptr;
    QStringList Opened;
};
