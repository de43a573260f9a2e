#include "UI/SystemTray.h"

#include <QCoreApplication>
#include <QSystemTrayIcon>

namespace {

QString Tr(const char *AText)
{
    return QCoreApplication::translate("SystemTray", AText);
}

} // namespace

bool SystemTrayAvailable()
{
    return QSystemTrayIcon::isSystemTrayAvailable();
}

QString KeepRunningChoice()
{
    return SystemTrayAvailable() ? Tr("最小化到系统通知区域，不退出程序")
                                 : Tr("最小化到任务栏，不退出程序");
}

QString NoSystemTrayNote()
{
    return SystemTrayAvailable() ? QString() : Tr("（此桌面没有系统通知区域）");
}
