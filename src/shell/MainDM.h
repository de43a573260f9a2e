// The data module: the actions users give from the roster lists' menus, the tray icon, the
// main window's user and system menus and the start menu, and the menus that show them.
#pragma once

#include <QIcon>
#include <QObject>

class QAction;
class TRyPopupMenu;

class TdmMain : public QObject {
    Q_OBJECT

public:
    explicit TdmMain(QObject *AOwner = nullptr);
    ~TdmMain() override;

    // Run directly by the main window: the face click and a forced sign-out.
    QAction *acUserProfile = nullptr;
    QAction *acLogout = nullptr;

    // The menus of the main window's user button, its help button and the tray icon.
    TRyPopupMenu *ppmUser = nullptr;
    TRyPopupMenu *ppmSystem = nullptr;
    TRyPopupMenu *ppmTrayIcon = nullptr;

    // The user menu's status images, by login status (0 offline to 5 hidden).
    QIcon UserStatusIcon(int AStatus) const;
};

// The one data module of the process (none before the program start creates it).
extern TdmMain *dmMain;
