#include "listviews/RequestNotes.h"

#include "UI/MessageBox.h"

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
