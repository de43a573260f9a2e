#include "core/RefusalTexts.h"

#include "core/FieldLimits.h"

#include <QCoreApplication>

#include <algorithm>
#include <iterator>
#include <limits>

namespace {

// An area is the first word of a request's name, the team kinds' words folded into one:
// "Groups.ModifyGroup" and "Rooms.ModifyRoom" are "Teams", "GroupChat.SendGroupMessage" is
// "TeamChat". Its texts say "群" or "讨论组" in place of "%1". A row may name one request
// whole ("Users.Login") where its codes mean something else than its area's.
struct TRefusal {
    const char *Area; // nullptr: any area
    qint32 Code;      // AnyCode: every code of the area no other row of it reads
    const char *Text;
};

constexpr qint32 AnyCode = std::numeric_limits<qint32>::min();

// The codes the server answers with, as its request handlers define them.
const TRefusal Refusals[] = {
    // Codes every area shares.
    {nullptr, -1, QT_TRANSLATE_NOOP("RefusalTexts", "服务器不支持该操作！")},
    {nullptr, -2, QT_TRANSLATE_NOOP("RefusalTexts", "服务器未能完成该操作，请稍后再试！")},
    {nullptr, -3, QT_TRANSLATE_NOOP("RefusalTexts", "尚未登录服务器，请重新登录后再试！")},
    {nullptr, -4, QT_TRANSLATE_NOOP("RefusalTexts", "该用户不存在！")},
    {nullptr, ErrorServerDiskFull,
     QT_TRANSLATE_NOOP("RefusalTexts", "服务器的磁盘空间已满，请联系管理员！")},
    {nullptr, 3, QT_TRANSLATE_NOOP("RefusalTexts", "提交的内容不正确，请检查后再试！")},
    // The sign-in, whose codes are its own; a code it does not know is an unknown error.
    {"Users.Login", 1, QT_TRANSLATE_NOOP("RefusalTexts", "未知错误！")},
    {"Users.Login", 2, QT_TRANSLATE_NOOP("RefusalTexts", "不支持该客户端版本！")},
    {"Users.Login", 3, QT_TRANSLATE_NOOP("RefusalTexts", "无效登录参数！")},
    {"Users.Login", 6, QT_TRANSLATE_NOOP("RefusalTexts", "登录超时！")},
    {"Users.Login", 9, QT_TRANSLATE_NOOP("RefusalTexts", "帐号或密码错误！")},
    {"Users.Login", 10, QT_TRANSLATE_NOOP("RefusalTexts", "帐号或密码错误！")},
    {"Users.Login", 11, QT_TRANSLATE_NOOP("RefusalTexts", "帐号已冻结！")},
    {"Users.Login", 12, QT_TRANSLATE_NOOP("RefusalTexts", "错误令牌！")},
    {"Users.Login", 13, QT_TRANSLATE_NOOP("RefusalTexts", "当前在线人数达到最大值！")},
    {"Users.Login", AnyCode, QT_TRANSLATE_NOOP("RefusalTexts", "未知错误！")},
    // The account.
    {"Users", 5, QT_TRANSLATE_NOOP("RefusalTexts", "尚未设置密码保护！")},
    {"Users", 6, QT_TRANSLATE_NOOP("RefusalTexts", "密码保护问题的答案不正确！")},
    {"Users", 10, QT_TRANSLATE_NOOP("RefusalTexts", "原密码不正确！")},
    {"Users", 30, QT_TRANSLATE_NOOP("RefusalTexts", "该部门已不存在！")},
    // Calls and remote desktops: an invitation to a peer not signed in, an answer to an
    // invitation that is gone.
    {"AVChat", 1, QT_TRANSLATE_NOOP("RefusalTexts", "对方未登录！")},
    {"AVChat", 2, QT_TRANSLATE_NOOP("RefusalTexts", "对方已取消了邀请！")},
    {"RemoteDesktop", 1, QT_TRANSLATE_NOOP("RefusalTexts", "对方未登录！")},
    {"RemoteDesktop", 2, QT_TRANSLATE_NOOP("RefusalTexts", "对方已取消了邀请！")},
    // Messages.
    {"Chat", 3, QT_TRANSLATE_NOOP("RefusalTexts", "消息不完整或太长，服务器没有接受！")},
    {"Chat", 5, QT_TRANSLATE_NOOP("RefusalTexts", "对方已将你加入黑名单，消息无法送达！")},
    {"Chat", 1, QT_TRANSLATE_NOOP("RefusalTexts", "对方未登录！")},
    {"Chat", 6, QT_TRANSLATE_NOOP("RefusalTexts", "您没有发送短信的权限！")},
    {"Chat", 40, QT_TRANSLATE_NOOP("RefusalTexts", "您没有发送短信的权限！")},
    {"Chat", 41, QT_TRANSLATE_NOOP("RefusalTexts", "您的短信总数已用完！")},
    {"Chat", 42, QT_TRANSLATE_NOOP("RefusalTexts", "您今天的短信已用完，请明天再发！")},
    {"Chat", -5, QT_TRANSLATE_NOOP("RefusalTexts", "服务器上已没有该文件！")},
    {"TeamChat", 3, QT_TRANSLATE_NOOP("RefusalTexts", "消息不完整或太长，服务器没有接受！")},
    {"TeamChat", 6, QT_TRANSLATE_NOOP("RefusalTexts", "你已不是这里的成员！")},
    {"TeamChat", -5, QT_TRANSLATE_NOOP("RefusalTexts", "服务器上已没有该文件！")},
    // Groups and rooms.
    {"Teams", 4, QT_TRANSLATE_NOOP("RefusalTexts", "该%1已不存在！")},
    {"Teams", 5, QT_TRANSLATE_NOOP("RefusalTexts", "您已不是该%1的成员！")},
    {"Teams", 6, QT_TRANSLATE_NOOP("RefusalTexts", "您没有权限进行该操作！")},
    {"Teams", 7, QT_TRANSLATE_NOOP("RefusalTexts", "对方已是该%1的成员！")},
    {"Teams", 8, QT_TRANSLATE_NOOP("RefusalTexts", "%1的拥有者不能退出，请先转让%1！")},
    {"Teams", 13, QT_TRANSLATE_NOOP("RefusalTexts", "您要创建的%1已超过最大数量！")},
    {"TeamShareFiles", 6, QT_TRANSLATE_NOOP("RefusalTexts", "您没有权限进行该操作！")},
    {"TeamShareFiles", 7, QT_TRANSLATE_NOOP("RefusalTexts", "已有同名的共享文件！")},
    {"TeamShareFiles", 8, QT_TRANSLATE_NOOP("RefusalTexts", "共享空间已满！")},
    {"TeamShareFiles", 9, QT_TRANSLATE_NOOP("RefusalTexts", "该共享文件已不存在！")},
    // Contacts, departments, the address list and recent items.
    {"Contacts", 20, QT_TRANSLATE_NOOP("RefusalTexts", "该联系人分组已不存在！")},
    {"Contacts", 21, QT_TRANSLATE_NOOP("RefusalTexts", "对方已不是您的联系人！")},
    {"Contacts", 22, QT_TRANSLATE_NOOP("RefusalTexts", "该分组不能修改或删除！")},
    {"Contacts", 23, QT_TRANSLATE_NOOP("RefusalTexts", "对方拒绝被添加为联系人！")},
    {"Contacts", 24, QT_TRANSLATE_NOOP("RefusalTexts", "对方需要验证后才能添加！")},
    {"Departs", 30, QT_TRANSLATE_NOOP("RefusalTexts", "该部门已不存在！")},
    {"Departs", 31, QT_TRANSLATE_NOOP("RefusalTexts", "该部门仍在使用中！")},
    {"AddressList", 31, QT_TRANSLATE_NOOP("RefusalTexts", "该分组已不存在！")},
    {"AddressList", 32, QT_TRANSLATE_NOOP("RefusalTexts", "默认分组不能删除！")},
    {"AddressList", 33, QT_TRANSLATE_NOOP("RefusalTexts", "该人员已不存在！")},
    {"RecentItems", 4, QT_TRANSLATE_NOOP("RefusalTexts", "该最近联系人已不存在！")},
    {"SysMsg", 4, QT_TRANSLATE_NOOP("RefusalTexts", "该系统消息已不存在！")},
    // Search and join requests.
    {"Search", 4, QT_TRANSLATE_NOOP("RefusalTexts", "该群已不存在！")},
    {"Search", 6, QT_TRANSLATE_NOOP("RefusalTexts", "您没有权限进行该操作！")},
    {"Search", 7, QT_TRANSLATE_NOOP("RefusalTexts", "已经是成员了！")},
    {"Search", 23, QT_TRANSLATE_NOOP("RefusalTexts", "对方拒绝任何人加入！")},
    {"Search", 25, QT_TRANSLATE_NOOP("RefusalTexts", "该请求已处理或已失效！")},
    {"Search", 27, QT_TRANSLATE_NOOP("RefusalTexts", "查找太频繁，请稍后再试！")},
    // Web applications and visitors.
    {"WebApps", 4, QT_TRANSLATE_NOOP("RefusalTexts", "该应用已不存在！")},
    {"WebApps", 6, QT_TRANSLATE_NOOP("RefusalTexts", "您没有权限进行该操作！")},
    {"WebApps", -5, QT_TRANSLATE_NOOP("RefusalTexts", "服务器上没有该图片！")},
    {"WebVisitors", 4, QT_TRANSLATE_NOOP("RefusalTexts", "该访客已不存在！")},
    {"WebVisitors", 6, QT_TRANSLATE_NOOP("RefusalTexts", "您没有权限进行该操作！")},
    {"WebVisitors", 8, QT_TRANSLATE_NOOP("RefusalTexts", "访客仍在会话中，不能删除！")},
    // Files.
    {"FileTrans", -5, QT_TRANSLATE_NOOP("RefusalTexts", "服务器上已没有该文件！")},
    {"FileTrans", 8, QT_TRANSLATE_NOOP("RefusalTexts", "服务器上的离线文件空间已满！")},
    {"FileTrans", 23, QT_TRANSLATE_NOOP("RefusalTexts", "对方拒绝接收您的文件！")},
    {"FileTrans", 26, QT_TRANSLATE_NOOP("RefusalTexts", "文件没有完整上传到服务器！")},
};

QString Area(QStringView AName, bool *ARoom)
{
    QStringView area = AName.left(AName.indexOf(u'.'));
    *ARoom = area.startsWith(u"Room");
    if (area == u"Groups" || area == u"Rooms")
        return QStringLiteral("Teams");
    if (area == u"GroupChat" || area == u"RoomChat")
        return QStringLiteral("TeamChat");
    if (area == u"GroupShareFiles" || area == u"RoomShareFiles")
        return QStringLiteral("TeamShareFiles");
    return area.toString();
}

QString Spoken(const char *AText, bool ARoom)
{
    QString text = QCoreApplication::translate("RefusalTexts", AText);
    if (text.contains(u"%1"))
        text = text.arg(ARoom ? QCoreApplication::translate("RefusalTexts", "讨论组")
                              : QCoreApplication::translate("RefusalTexts", "群"));
    return text;
}

} // namespace

QString RefusalText(QStringView AName, qint32 ACode)
{
    // Every area's server refuses a typed text its field does not take with the same codes.
    if (ACode == ErrorFieldTooLong)
        return FieldTooLongRefusalText();
    if (ACode == ErrorFieldNotTelephone)
        return FieldNotTelephoneRefusalText();
    bool room = false;
    // A request with rows of its own reads them in place of its area's.
    const bool ownRows =
        std::any_of(std::begin(Refusals), std::end(Refusals), [&](const TRefusal &ARow) {
            return ARow.Area && AName == QLatin1String(ARow.Area);
        });
    const QString area = ownRows ? AName.toString() : Area(AName, &room);
    const auto rowOf = [&](const TRefusal &ARow) {
        return ARow.Area && area == QLatin1String(ARow.Area);
    };
    // The request's or its area's own row, then a code every area shares, then what the
    // request or its area says of any other code.
    for (const TRefusal &row : Refusals) {
        if (row.Code == ACode && rowOf(row))
            return Spoken(row.Text, room);
    }
    for (const TRefusal &row : Refusals) {
        if (!row.Area && row.Code == ACode)
            return Spoken(row.Text, room);
    }
    for (const TRefusal &row : Refusals) {
        if (row.Code == AnyCode && rowOf(row))
            return Spoken(row.Text, room);
    }
    return QCoreApplication::translate("RefusalTexts", "服务器拒绝了该操作！");
}
