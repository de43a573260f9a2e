#include "shell/LoginTexts.h"

#include "core/RefusalTexts.h"

#include <QCoreApplication>

namespace {

// The login window's texts, under its name for a translation.
QString Tr(const char *AText)
{
    return QCoreApplication::translate("TfrmLogin", AText);
}

} // namespace

QString LoginStageText(int AStage)
{
    switch (AStage) {
    case 0:
        return Tr("自动选择线路...");
    case 1:
        return Tr("连接到服务器...");
    case 2:
        return Tr("加密远程会话...");
    case 3:
        return Tr("正在登录...");
    default:
        return QString();
    }
}

QString LoginErrorText(int ACode)
{
    // The server's refusal of a sign-in is read by the one table of refusal words.
    return RefusalText(u"Users.Login", ACode);
}

bool LoginRefusalIsFinal(int ACode)
{
    switch (ACode) {
    case 2: // the client's version
    case 9: // the account or the password
    case 10:
    case 11: // the account is frozen
        return true;
    default: // a time-out, a full server, a stale token: another attempt may pass
        return false;
    }
}

QString ConnectErrorText()
{
    return Tr("连接服务器失败，请重新登录。");
}
