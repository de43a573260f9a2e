#include "core/RequestNames.h"

#include <QHash>

namespace {

using R = TRequestRole;
using C = TRequestChannel;

// "%1" is a team kind's word ("Group", "Room"), "%2" its plural ("Groups", "Rooms"): the two
// kinds ask the same things under their own names.
struct TRow {
    const char *Name;
    TRequestRole Role;
    TRequestChannel Channel = C::Main;
};

const TRow Rows[] = {
    // The sign-in and the account.
    {"Users.Login", R::SignIn},
    {"Users.Logout", R::SignIn},
    {"Users.ActiveLogined", R::Notice},
    {"Users.GetUserInfo", R::Fetch},
    {"Users.ChangeLoginStatus", R::Asked},
    {"Users.ChangeLinkDepart", R::Asked},
    {"Users.ChangePassword", R::Asked},
    {"Users.ChangeSignature", R::Asked},
    {"Users.ChangeUserInfo", R::Asked},
    {"Users.GetPwdProtection", R::Fetch},
    {"Users.SetPwdProtection", R::Asked},
    {"Users.ValidatePwdProtection", R::Asked},
    {"Users.UpdateUserJoinSetting", R::Asked},
    {"Users.ChangeFaceFile", R::Asked, C::SubCmd},
    {"Users.ChangePhotoFile", R::Asked, C::SubCmd},
    {"Users.DownloadFaceFile", R::Fetch, C::SubCmd},
    {"Users.DownloadPhotoFile", R::Fetch, C::SubCmd},
    {"SysMsg.GetUserSysMsgs", R::Fetch},
    {"SysMsg.ChangeSysMsgDetail_Readed", R::Notice},
    // Messages.
    {"Chat.SendMessage", R::Asked},
    {"Chat.SendSMS", R::Asked},
    {"Chat.SendWritingStatus", R::Notice},
    {"Chat.ShakeWindow", R::Notice},
    {"Chat.ReportMessage", R::Notice},
    {"Chat.GetOfflineMessages", R::Fetch},
    {"Chat.GetSynchronizeMessagesBySID", R::Fetch},
    {"Chat.UploadSuperObject", R::Asked, C::SubCmd},
    {"Chat.DownloadSuperObject", R::Fetch, C::SubCmd},
    {"%1Chat.Send%1Message", R::Asked},
    {"%1Chat.Get%1OfflineMessages", R::Fetch},
    {"%1Chat.Get%1SynchronizeMessages", R::Fetch},
    {"%1Chat.Upload%1SuperObject", R::Asked, C::SubCmd},
    {"%1Chat.Download%1SuperObject", R::Fetch, C::SubCmd},
    // Contacts, departments, the address list and recent items.
    {"Contacts.AddContactGroup", R::Asked},
    {"Contacts.RemoveContactGroup", R::Asked},
    {"Contacts.ChangeContactGroupName", R::Asked},
    {"Contacts.ChangeContactGroupSetting", R::Asked},
    {"Contacts.AddContact", R::Asked},
    {"Contacts.RemoveContact", R::Asked},
    {"Contacts.ChangeContactRemarkName", R::Asked},
    {"Contacts.MoveContact", R::Asked},
    {"Contacts.MoveToBlackList", R::Asked},
    {"Contacts.ChangeContactSetting", R::Asked},
    {"Departs.GetDepartUsers", R::Fetch},
    {"Departs.GetDepartUsersByVersion", R::Fetch},
    {"Departs.GetLastDepartVersion", R::Fetch},
    {"AddressList.AddAddrLstCategory", R::Asked},
    {"AddressList.AddAddrLstItem", R::Asked},
    {"AddressList.ModifyAddrLstCategory", R::Asked},
    {"AddressList.ModifyAddrLstItem", R::Asked},
    {"AddressList.RemoveAddrLstCategory", R::Asked},
    {"AddressList.RemoveAddrLstItem", R::Asked},
    {"AddressList.ChangeAddrLstItemCategory", R::Asked},
    {"RecentItems.AddRecentItem", R::Notice},
    {"RecentItems.RemoveRecentItem", R::Asked},
    // Groups and rooms, their members and shared files.
    {"%2.Add%1", R::Asked},
    {"%2.Modify%1", R::Asked},
    {"%2.Remove%1", R::Asked},
    {"%2.Exit%1", R::Asked},
    {"%2.Change%1Owner", R::Asked},
    {"%2.Get%1Members", R::Fetch},
    {"%2.Add%1Member", R::Asked},
    {"%2.Modify%1Member", R::Asked},
    {"%2.Remove%1Member", R::Asked},
    {"%2.Set%1Manager", R::Asked},
    {"%1ShareFiles.Get%1ShareFiles", R::Fetch},
    {"%1ShareFiles.Remove%1ShareFile", R::Asked},
    {"%1ShareFiles.Upload%1ShareFileStart", R::Asked, C::SubCmd},
    {"%1ShareFiles.Upload%1ShareFileData", R::Asked, C::SubCmd},
    {"%1ShareFiles.Upload%1ShareFileComplete", R::Asked, C::SubCmd},
    {"%1ShareFiles.Download%1ShareFileStart", R::Asked, C::SubCmd},
    {"%1ShareFiles.Download%1ShareFileData", R::Asked, C::SubCmd},
    {"%1ShareFiles.Download%1ShareFileComplete", R::Asked, C::SubCmd},
    // Search and join requests.
    {"Search.SearchUsers", R::Fetch},
    {"Search.SearchGroups", R::Fetch},
    {"Search.GetUserJoinSetting", R::Fetch},
    {"Search.ValidateUserJoinQuestion", R::Asked},
    {"Search.SendJoinRequest", R::Asked},
    {"Search.SendJoinResponse", R::Asked},
    {"Search.SendJoinGroupRequest", R::Asked},
    {"Search.SendJoinGroupResponse", R::Asked},
    // Web applications and web-site visitors.
    {"WebApps.GetLaunchToken", R::Fetch},
    {"WebApps.UploadWebAppSetting", R::Asked},
    {"WebApps.AddWebApp", R::Asked},
    {"WebApps.ModifyWebApp", R::Asked},
    {"WebApps.RemoveWebApp", R::Asked},
    {"WebApps.ChangeWebAppImage", R::Asked, C::SubCmd},
    {"WebApps.DownloadWebAppImage", R::Fetch, C::SubCmd},
    {"WebVisitors.ChangeWebVisitorRemarkName", R::Asked},
    {"WebVisitors.ChangeWebVisitorRemarkText", R::Asked},
    {"WebVisitors.MessageToWebVisitor", R::Asked},
    {"WebVisitors.RemoveWebVisitor", R::Asked},
    {"WebVisitors.GetRecentWebVisitorMessages", R::Fetch},
    {"WebVisitors.GetWebVisitorMessages", R::Fetch},
    // File transfers: the offer and its steps go to the peer through the server.
    {"FileTrans.SendFile", R::Asked},
    {"FileTrans.PrepareAcceptFile", R::Notice},
    {"FileTrans.AcceptFile", R::Asked},
    {"FileTrans.CancelFile", R::Notice},
    {"FileTrans.FileTransP2PRequest", R::Notice},
    {"FileTrans.FileTransP2PResponse", R::Notice},
    {"FileTrans.TransmitFilesRequest", R::Notice},
    {"FileTrans.TransmitFilesResponse", R::Notice},
    {"FileTrans.FileTransSessionComplete", R::Notice},
    {"FileTrans.GetOfflineFiles", R::Fetch},
    {"FileTrans.UploadOfflineFilesStart", R::Asked, C::SubCmd},
    {"FileTrans.UploadOfflineFilesData", R::Asked, C::SubCmd},
    {"FileTrans.UploadOfflineFilesComplete", R::Asked, C::SubCmd},
    {"FileTrans.DownloadOfflineFilesStart", R::Asked, C::SubCmd},
    {"FileTrans.DownloadOfflineFilesData", R::Asked, C::SubCmd},
    {"FileTrans.DownloadOfflineFilesComplete", R::Asked, C::SubCmd},
    // Calls and remote assistance: the invitation and the steps of setting up the session.
    {"AVChat.Request", R::Asked},
    {"AVChat.Accept", R::Asked},
    {"AVChat.Cancel", R::Notice},
    {"AVChat.P2PRequest", R::Notice},
    {"AVChat.P2PResponse", R::Notice},
    {"AVChat.Start", R::Notice},
    {"AVChat.StartAck", R::Notice},
    {"AVChat.OpenDevice", R::Notice},
    {"AVChat.OpenDeviceAck", R::Notice},
    {"RemoteDesktop.Request", R::Asked},
    {"RemoteDesktop.Accept", R::Asked},
    {"RemoteDesktop.Cancel", R::Notice},
    {"RemoteDesktop.P2PRequest", R::Notice},
    {"RemoteDesktop.P2PResponse", R::Notice},
    {"RemoteDesktop.Start", R::Notice},
    {"RemoteDesktop.StartAck", R::Notice},
};

// The two team kinds' words.
const std::pair<const char *, const char *> TeamWords[] = {{"Group", "Groups"}, {"Room", "Rooms"}};

std::vector<TRequestName> Expand()
{
    std::vector<TRequestName> names;
    // The expanded names live as long as the program.
    static std::vector<QByteArray> spelled;
    spelled.reserve(std::size(Rows) * 2);
    for (const TRow &row : Rows) {
        const QByteArray pattern(row.Name);
        if (!pattern.contains('%')) {
            names.push_back({row.Name, row.Role, row.Channel});
            continue;
        }
        for (const auto &[word, plural] : TeamWords) {
            QByteArray name = pattern;
            name.replace("%1", word).replace("%2", plural);
            spelled.push_back(name);
            names.push_back({spelled.back().constData(), row.Role, row.Channel});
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
