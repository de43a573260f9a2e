#include "UI/DesktopBrowser.h"

#include "UI/MessageBox.h"

#include <QCoreApplication>
#include <QDesktopServices>

TDesktopUrlOpener &DesktopUrlOpener()
{
    static TDesktopUrlOpener open = [](const QUrl &AUrl) {
        return QDesktopServices::openUrl(AUrl);
    };
    return open;
}

bool OpenInDesktopBrowser(const QUrl &AUrl)
{
    if (DesktopUrlOpener()(AUrl))
        return true;
    RyMessageBox(QCoreApplication::translate("DesktopBrowser",
                                             "没有找到可以打开网页的浏览器，请先安装浏览器！"),
                 mbtOK, mbiWarning);
    return false;
}
