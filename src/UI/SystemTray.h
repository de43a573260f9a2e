// The desktop's notification area (system tray), which many Linux desktops do not show: where
// there is none, closing the main window must not hide the program where nobody can reach it,
// and the choices that offer the tray say why they offer the task bar instead.
#pragma once

#include <QString>

// Whether the desktop shows a notification area now (it may come or go while the program
// runs, so ask when it matters).
bool SystemTrayAvailable();
// The choice of closing the main window without ending the program, as this desktop allows
// it: to the notification area, or to the task bar where there is none.
QString KeepRunningChoice();
// Why the notification area is not offered ("" where there is one), for the choice's prompt.
QString NoSystemTrayNote();
