#include "dialogwizard/ProgramPages.h"

#include "core/GlobalClient.h"
#include "core/LoginParams.h"

#include <QUrl>

QString ApplicationTitle;
QString URL_Register;
QString URL_ForgetPWD;
QString URL_ProductHome;
QString URL_ForumTopic;
QString URL_UserCenter;
QString URL_HomePage;
QString URL_BBS;
QString URL_BugReport;

QString ServerWebPage(const QString &APage)
{
    QUrl url(APage);
    if (!GlobalClient || !url.isValid() || url.host().isEmpty())
        return APage;
    const int port = GlobalClient->ServerInfo()->Port_Httpd();
    if (port > 0 && port <= 65535)
        url.setPort(port);
    return url.toString();
}
