#include "core/RequestNames.h"

#include <QCoreApplication>
#include <QHash>

namespace {

using R = TRequestRole;
using C = TRequestChannel;

// "%1" is a team kind's word ("Group", "Room"), "%2" its plural ("Groups", "Rooms"): the two
// kinds ask the same things under their own names. What a person asks for says in words what
// it is, for a failure told where nobody asked in a window; "%3" is the team kind's word
// there.
struct TRow {
    const char *Name;
    TRequestRole Role;
    TRequestChannel Channel = C::Main;
    const char *Words = nullptr;
    bool Once = false;
};

const TRow Rows[] = {
    // The sign-in and the account.
    {"Users.Login", R::SignIn},
    {"Users.Logout", R::SignIn},
    {"Users.ActiveLogined", R::Notice},
    {"Users.GetUserInfo", R::Fetch},
    {"Users.ChangeLoginStatus", R::Asked, C::Main,
     QT_TRANSLATE_NOOP("RequestNames", "更改在线状态")},
    {"Users.ChangeLinkDepart", R::Asked, C::Main,
     QT_TRANSLATE_NOOP("RequestNames", "更改所在部门")},
    {"Users.ChangePassword", R::Asked, C::Main, QT_TRANSLATE_NOOP("RequestNames", "修改密码"),
     true},
    {"Users.ChangeSignature", R::Asked, C::Main,
     QT_TRANSLATE_NOOP("RequestNames", "修改个性签名")},
    {"Users.ChangeUserInfo", R::Asked, C::Main, QT_TRANSLATE_NOOP("RequestNames", "保存个人资料")},
    {"Users.GetPwdProtection", R::Fetch},
    {"Users.SetPwdProtection", R::Asked, C::Main,
     QT_TRANSLATE_NOOP("RequestNames", "设置密码保护"), true},
    {"Users.ValidatePwdProtection", R::Asked, C::Main,
     QT_TRANSLATE_NOOP("RequestNames", "验证密码保护")},
    {"Users.UpdateUserJoinSetting", R::Asked, C::Main,
     QT_TRANSLATE_NOOP("RequestNames", "保存身份验证设置")},
    {"Users.ChangeFaceFile", R::Asked, C::SubCmd, QT_TRANSLATE_NOOP("RequestNames", "更换头像")},
    {"Users.ChangePhotoFile", R::Asked, C::SubCmd, QT_TRANSLATE_NOOP("RequestNames", "更换照片")},
    {"Users.DownloadFaceFile", R::Fetch, C::SubCmd},
    {"Users.DownloadPhotoFile", R::Fetch, C::SubCmd},
    {"SysMsg.GetUserSysMsgs", R::Fetch},
    {"SysMsg.ChangeSysMsgDetail_Readed", R::Notice},
    // Messages.
    {"Chat.SendMessage", R::Asked, C::Main, QT_TRANSLATE_NOOP("RequestNames", "发送消息")},
    {"Chat.SendSMS", R::Asked, C::Main, QT_TRANSLATE_NOOP("RequestNames", "发送短信")},
    {"Chat.SendWritingStatus", R::Notice},
    {"Chat.ShakeWindow", R::Notice},
    {"Chat.ReportMessage", R::Notice},
    {"Chat.GetOfflineMessages", R::Fetch},
    {"Chat.GetSynchronizeMessagesBySID", R::Fetch},
    {"Chat.UploadSuperObject", R::Asked, C::SubCmd, QT_TRANSLATE_NOOP("RequestNames", "上传图片")},
    {"Chat.DownloadSuperObject", R::Fetch, C::SubCmd},
    {"%1Chat.Send%1Message", R::Asked, C::Main, QT_TRANSLATE_NOOP("RequestNames", "发送%3消息")},
    {"%1Chat.Get%1OfflineMessages", R::Fetch},
    {"%1Chat.Get%1SynchronizeMessages", R::Fetch},
    {"%1Chat.Upload%1SuperObject", R::Asked, C::SubCmd,
     QT_TRANSLATE_NOOP("RequestNames", "上传图片")},
    {"%1Chat.Download%1SuperObject", R::Fetch, C::SubCmd},
    // Contacts, departments, the address list and recent items.
    {"Contacts.AddContactGroup", R::Asked, C::Main,
     QT_TRANSLATE_NOOP("RequestNames", "添加联系人分组"), true},
    {"Contacts.RemoveContactGroup", R::Asked, C::Main,
     QT_TRANSLATE_NOOP("RequestNames", "删除联系人分组")},
    {"Contacts.ChangeContactGroupName", R::Asked, C::Main,
     QT_TRANSLATE_NOOP("RequestNames", "重命名联系人分组")},
    {"Contacts.ChangeContactGroupSetting", R::Asked, C::Main,
     QT_TRANSLATE_NOOP("RequestNames", "更改联系人分组设置")},
    {"Contacts.AddContact", R::Asked, C::Main, QT_TRANSLATE_NOOP("RequestNames", "添加联系人"),
     true},
    {"Contacts.RemoveContact", R::Asked, C::Main, QT_TRANSLATE_NOOP("RequestNames", "删除联系人")},
    {"Contacts.ChangeContactRemarkName", R::Asked, C::Main,
     QT_TRANSLATE_NOOP("RequestNames", "修改备注姓名")},
    {"Contacts.MoveContact", R::Asked, C::Main, QT_TRANSLATE_NOOP("RequestNames", "移动联系人")},
    {"Contacts.MoveToBlackList", R::Asked, C::Main,
     QT_TRANSLATE_NOOP("RequestNames", "移至黑名单")},
    {"Contacts.ChangeContactSetting", R::Asked, C::Main,
     QT_TRANSLATE_NOOP("RequestNames", "更改联系人设置")},
    {"Departs.GetDepartUsers", R::Fetch},
    {"Departs.GetDepartUsersByVersion", R::Fetch},
    {"Departs.GetLastDepartVersion", R::Fetch},
    {"AddressList.AddAddrLstCategory", R::Asked, C::Main,
     QT_TRANSLATE_NOOP("RequestNames", "添加通讯录分类"), true},
    {"AddressList.AddAddrLstItem", R::Asked, C::Main,
     QT_TRANSLATE_NOOP("RequestNames", "添加通讯录联系人"), true},
    {"AddressList.ModifyAddrLstCategory", R::Asked, C::Main,
     QT_TRANSLATE_NOOP("RequestNames", "修改通讯录分类")},
    {"AddressList.ModifyAddrLstItem", R::Asked, C::Main,
     QT_TRANSLATE_NOOP("RequestNames", "修改通讯录联系人")},
    {"AddressList.RemoveAddrLstCategory", R::Asked, C::Main,
     QT_TRANSLATE_NOOP("RequestNames", "删除通讯录分类")},
    {"AddressList.RemoveAddrLstItem", R::Asked, C::Main,
     QT_TRANSLATE_NOOP("RequestNames", "删除通讯录联系人")},
    {"AddressList.ChangeAddrLstItemCategory", R::Asked, C::Main,
     QT_TRANSLATE_NOOP("RequestNames", "移动通讯录联系人")},
    {"RecentItems.AddRecentItem", R::Notice},
    {"RecentItems.RemoveRecentItem", R::Asked, C::Main,
     QT_TRANSLATE_NOOP("RequestNames", "删除最近联系人")},
    // Groups and rooms, their members and shared files.
    {"%2.Add%1", R::Asked, C::Main, QT_TRANSLATE_NOOP("RequestNames", "创建%3"), true},
    {"%2.Modify%1", R::Asked, C::Main, QT_TRANSLATE_NOOP("RequestNames", "修改%3资料")},
    {"%2.Remove%1", R::Asked, C::Main, QT_TRANSLATE_NOOP("RequestNames", "解散%3")},
    {"%2.Exit%1", R::Asked, C::Main, QT_TRANSLATE_NOOP("RequestNames", "退出%3")},
    {"%2.Change%1Owner", R::Asked, C::Main, QT_TRANSLATE_NOOP("RequestNames", "转让%3")},
    {"%2.Get%1Members", R::Fetch},
    {"%2.Add%1Member", R::Asked, C::Main, QT_TRANSLATE_NOOP("RequestNames", "添加%3成员"), true},
    {"%2.Modify%1Member", R::Asked, C::Main, QT_TRANSLATE_NOOP("RequestNames", "修改%3成员")},
    {"%2.Remove%1Member", R::Asked, C::Main, QT_TRANSLATE_NOOP("RequestNames", "删除%3成员")},
    {"%2.Set%1Manager", R::Asked, C::Main, QT_TRANSLATE_NOOP("RequestNames", "设置%3管理员")},
    {"%1ShareFiles.Get%1ShareFiles", R::Fetch},
    {"%1ShareFiles.Remove%1ShareFile", R::Asked, C::Main,
     QT_TRANSLATE_NOOP("RequestNames", "删除共享文件")},
    {"%1ShareFiles.Upload%1ShareFileStart", R::Asked, C::SubCmd,
     QT_TRANSLATE_NOOP("RequestNames", "上传共享文件")},
    {"%1ShareFiles.Upload%1ShareFileData", R::Asked, C::SubCmd,
     QT_TRANSLATE_NOOP("RequestNames", "上传共享文件")},
    {"%1ShareFiles.Upload%1ShareFileComplete", R::Asked, C::SubCmd,
     QT_TRANSLATE_NOOP("RequestNames", "上传共享文件")},
    {"%1ShareFiles.Download%1ShareFileStart", R::Asked, C::SubCmd,
     QT_TRANSLATE_NOOP("RequestNames", "下载共享文件")},
    {"%1ShareFiles.Download%1ShareFileData", R::Asked, C::SubCmd,
     QT_TRANSLATE_NOOP("RequestNames", "下载共享文件")},
    {"%1ShareFiles.Download%1ShareFileComplete", R::Asked, C::SubCmd,
     QT_TRANSLATE_NOOP("RequestNames", "下载共享文件")},
    // Search and join requests.
    {"Search.SearchUsers", R::Fetch},
    {"Search.SearchGroups", R::Fetch},
    {"Search.GetUserJoinSetting", R::Fetch},
    {"Search.ValidateUserJoinQuestion", R::Asked, C::Main,
     QT_TRANSLATE_NOOP("RequestNames", "验证问题答案")},
    {"Search.SendJoinRequest", R::Asked, C::Main,
     QT_TRANSLATE_NOOP("RequestNames", "发送添加请求"), true},
    {"Search.SendJoinResponse", R::Asked, C::Main,
     QT_TRANSLATE_NOOP("RequestNames", "回复添加请求"), true},
    {"Search.SendJoinGroupRequest", R::Asked, C::Main,
     QT_TRANSLATE_NOOP("RequestNames", "发送加入群请求"), true},
    {"Search.SendJoinGroupResponse", R::Asked, C::Main,
     QT_TRANSLATE_NOOP("RequestNames", "回复加入群请求"), true},
    // Web applications and web-site visitors.
    {"WebApps.GetLaunchToken", R::Fetch},
    {"WebApps.UploadWebAppSetting", R::Asked, C::Main,
     QT_TRANSLATE_NOOP("RequestNames", "保存应用登录设置")},
    {"WebApps.AddWebApp", R::Asked, C::Main, QT_TRANSLATE_NOOP("RequestNames", "添加应用"), true},
    {"WebApps.ModifyWebApp", R::Asked, C::Main, QT_TRANSLATE_NOOP("RequestNames", "修改应用")},
    {"WebApps.RemoveWebApp", R::Asked, C::Main, QT_TRANSLATE_NOOP("RequestNames", "删除应用")},
    {"WebApps.ChangeWebAppImage", R::Asked, C::SubCmd,
     QT_TRANSLATE_NOOP("RequestNames", "更换应用图标")},
    {"WebApps.DownloadWebAppImage", R::Fetch, C::SubCmd},
    {"WebVisitors.ChangeWebVisitorRemarkName", R::Asked, C::Main,
     QT_TRANSLATE_NOOP("RequestNames", "修改访客备注姓名")},
    {"WebVisitors.ChangeWebVisitorRemarkText", R::Asked, C::Main,
     QT_TRANSLATE_NOOP("RequestNames", "保存访客资料")},
    {"WebVisitors.MessageToWebVisitor", R::Asked, C::Main,
     QT_TRANSLATE_NOOP("RequestNames", "回复访客")},
    {"WebVisitors.RemoveWebVisitor", R::Asked, C::Main,
     QT_TRANSLATE_NOOP("RequestNames", "删除访客")},
    {"WebVisitors.GetRecentWebVisitorMessages", R::Fetch},
    {"WebVisitors.GetWebVisitorMessages", R::Fetch},
    // File transfers: the offer and its steps go to the peer through the server.
    {"FileTrans.SendFile", R::Asked, C::Main, QT_TRANSLATE_NOOP("RequestNames", "发送文件"), true},
    {"FileTrans.PrepareAcceptFile", R::Notice},
    {"FileTrans.AcceptFile", R::Asked, C::Main, QT_TRANSLATE_NOOP("RequestNames", "接收文件"),
     true},
    {"FileTrans.CancelFile", R::Asked, C::Main, QT_TRANSLATE_NOOP("RequestNames", "取消文件传输"),
     true},
    {"FileTrans.FileTransP2PRequest", R::Notice},
    {"FileTrans.FileTransP2PResponse", R::Notice},
    {"FileTrans.TransmitFilesRequest", R::Notice},
    {"FileTrans.TransmitFilesResponse", R::Notice},
    {"FileTrans.FileTransSessionComplete", R::Notice},
    {"FileTrans.GetOfflineFiles", R::Fetch},
    {"FileTrans.UploadOfflineFilesStart", R::Asked, C::SubCmd,
     QT_TRANSLATE_NOOP("RequestNames", "上传离线文件")},
    {"FileTrans.UploadOfflineFilesData", R::Asked, C::SubCmd,
     QT_TRANSLATE_NOOP("RequestNames", "上传离线文件")},
    {"FileTrans.UploadOfflineFilesComplete", R::Asked, C::SubCmd,
     QT_TRANSLATE_NOOP("RequestNames", "上传离线文件")},
    {"FileTrans.DownloadOfflineFilesStart", R::Asked, C::SubCmd,
     QT_TRANSLATE_NOOP("RequestNames", "下载离线文件")},
    {"FileTrans.DownloadOfflineFilesData", R::Asked, C::SubCmd,
     QT_TRANSLATE_NOOP("RequestNames", "下载离线文件")},
    {"FileTrans.DownloadOfflineFilesComplete", R::Asked, C::SubCmd,
     QT_TRANSLATE_NOOP("RequestNames", "下载离线文件")},
    // Calls and remote assistance: the invitation and the steps of setting up the session.
    {"AVChat.Request", R::Asked, C::Main, QT_TRANSLATE_NOOP("RequestNames", "发起语音视频通话")},
    {"AVChat.Accept", R::Asked, C::Main, QT_TRANSLATE_NOOP("RequestNames", "接受语音视频通话")},
    {"AVChat.Cancel", R::Notice},
    {"AVChat.P2PRequest", R::Notice},
    {"AVChat.P2PResponse", R::Notice},
    {"AVChat.Start", R::Notice},
    {"AVChat.StartAck", R::Notice},
    {"AVChat.OpenDevice", R::Notice},
    {"AVChat.OpenDeviceAck", R::Notice},
    {"RemoteDesktop.Request", R::Asked, C::Main,
     QT_TRANSLATE_NOOP("RequestNames", "请求远程协助")},
    {"RemoteDesktop.Accept", R::Asked, C::Main, QT_TRANSLATE_NOOP("RequestNames", "接受远程协助")},
    {"RemoteDesktop.Cancel", R::Notice},
    {"RemoteDesktop.P2PRequest", R::Notice},
    {"RemoteDesktop.P2PResponse", R::Notice},
    {"RemoteDesktop.Start", R::Notice},
    {"RemoteDesktop.StartAck", R::Notice},
};

// The two team kinds' words, in the names and for the person.
struct TTeamWords {
    const char *Word;
    const char *Plural;
    const char *Said;
};
const TTeamWords TeamWords[] = {{"Group", "Groups", QT_TRANSLATE_NOOP("RequestNames", "群")},
                                {"Room", "Rooms", QT_TRANSLATE_NOOP("RequestNames", "讨论组")}};

std::vector<TRequestName> Expand()
{
    std::vector<TRequestName> names;
    // The expanded names live as long as the program.
    static std::vector<QByteArray> spelled;
    spelled.reserve(std::size(Rows) * 2);
    for (const TRow &row : Rows) {
        const QByteArray pattern(row.Name);
        if (!pattern.contains('%')) {
            names.push_back({row.Name, row.Role, row.Channel, row.Words, nullptr, row.Once});
            continue;
        }
        for (const TTeamWords &team : TeamWords) {
            QByteArray name = pattern;
            name.replace("%1", team.Word).replace("%2", team.Plural);
            spelled.push_back(name);
            names.push_back({spelled.back().constData(), row.Role, row.Channel, row.Words,
                             team.Said, row.Once});
        }
    }
    return names;
}

} // namespace

const std::vector<TRequestName> &RequestNames::All()
{
    static const std::vector<TRequestName> names = Expand();
    return names;
}

const TRequestName *RequestNames::Find(QStringView AName)
{
    static const QHash<QString, const TRequestName *> index = [] {
        QHash<QString, const TRequestName *> built;
        for (const TRequestName &row : All())
            built.insert(QString::fromLatin1(row.Name), &row);
        return built;
    }();
    return index.value(AName.toString(), nullptr);
}

QString RequestNames::Words(QStringView AName)
{
    const TRequestName *row = Find(AName);
    if (!row || !row->Words)
        return QString();
    QString words = QCoreApplication::translate("RequestNames", row->Words);
    if (row->TeamWord)
        words.replace(QStringLiteral("%3"),
                      QCoreApplication::translate("RequestNames", row->TeamWord));
    return words;
}
