#include "listviews/RequestNotes.h"

#include "UI/MessageBox.h"
#include "core/FieldLimits.h"

#include <QCoreApplication>

namespace {

QString Tr(const char *AText)
{
    return QCoreApplication::translate("RequestNotes", AText);
}

} // namespace

QString TeamRequestNote(const TTeamKind &AKind, TTeamRequest AResult)
{
    const bool room = &AKind == &TTeamKind::Room();
    switch (AResult) {
    case TTeamRequest::Sent:
        return QString();
    case TTeamRequest::SignedOut:
        return Tr("未登录，操作无法完成！");
    case TTeamRequest::NotMember:
        return room ? Tr("您已不是该讨论组的成员！") : Tr("您已不是该群的成员！");
    case TTeamRequest::NotManager:
        return room ? Tr("您当前不是讨论组的管理员！") : Tr("您当前不是群的管理员！");
    case TTeamRequest::NotOwner:
        return room ? Tr("您当前不是讨论组的拥有者！") : Tr("您当前不是群的拥有者！");
    case TTeamRequest::TooLong:
        return room ? Tr("讨论组的名称、简介或公告过长，请删减后再试！")
                    : Tr("群的名称、简介或公告过长，请删减后再试！");
    case TTeamRequest::Failed:
        break;
    }
    return Tr("操作未能完成，请稍后再试！");
}

bool TellTeamRequest(const TTeamKind &AKind, TTeamRequest AResult)
{
    if (AResult == TTeamRequest::Sent)
        return true;
    RyMessageBox(TeamRequestNote(AKind, AResult), mbtOK, mbiWarning);
    return false;
}

bool TellAddrLstRequest(bool ASent)
{
    if (!ASent)
        RyMessageBox(Tr("未登录，通讯录无法保存！"), mbtOK, mbiWarning);
    return ASent;
}

QString AddrLstRefusalNote(int ACode)
{
    // The server's codes for what is no longer there, or may not go.
    QString reason;
    switch (ACode) {
    case 31:
        reason = Tr("该分组已不存在！");
        break;
    case 32:
        reason = Tr("默认分组不能删除！");
        break;
    case 33:
        reason = Tr("该人员已不存在！");
        break;
    case ErrorFieldTooLong:
        reason = FieldTooLongRefusalText();
        break;
    default:
        reason = Tr("服务器拒绝了该操作（错误代码：%1）！").arg(ACode);
        break;
    }
    return Tr("通讯录未能保存：") + reason;
}
