#include "listviews/RequestNotes.h"

#include "UI/MessageBox.h"
#include "core/FieldLimits.h"

#include <QCoreApplication>
#include <QTimer>
#include <QWidget>

namespace {

QString Tr(const char *AText)
{
    return QCoreApplication::translate("RequestNotes", AText);
}

} // namespace

void TellRequestFailure(QWidget *AWindow, const QString &AReason)
{
    if (!AWindow)
        return;
    QTimer::singleShot(0, AWindow, [AReason] { RyMessageBox(AReason, mbtOK, mbiWarning); });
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
