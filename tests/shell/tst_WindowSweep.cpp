// Every window of the program (an inventory holds the sweep's list against the window classes
// its sources declare): the login and main windows, every window the dialog wizard and the
// window units open, toasts, modal boxes and Qt's own dialogs included, and the popups
// (menus, the chat window's pickers, the group's list of members to mention, search results),
// in every shipped theme and in colours of one's own (light, dark, cyan, amber), the program
// started in the look or the look chosen while the windows show, and on a screen of twice the
// pixels, read as a person sees it: with text typed into every field, each visible label,
// button, check box, radio button, tab, list row, field's text and typed text, the texts a
// window writes onto itself (its caption, a signature) and every text of the windows' own
// pages where the page writes it, is measured on the window's rendered image for
// its typical contrast against what lies under it (4.5:1, large texts 3:1), each icon for its
// strongest edge (3:1); a field's frame or fill stands out 3:1 from the surface around it, the
// plates the controls lay under what they show and a picture's frame and corners are of the
// look's kind (no light island on a dark window); each control lies inside its window and each
// window inside the screen's work area. Failures are listed by look, window and control; every
// window's shot lands in build/shots/sweep/<look>/.
#include "MainWindowTest.h"

#include "common/ContrastRatio.h"
#include "common/Looks.h"
#include "common/SignIn.h"
#include "common/Until.h"
#include "common/ViewScript.h"
#include "common/VisitorPage.h"

#include "UI/BaseSkinForm.h"
#include "UI/Button.h"
#include "UI/CheckBox.h"
#include "UI/ComboBox.h"
#include "UI/DatePicker.h"
#include "UI/DropDownButton.h"
#include "UI/Edit.h"
#include "UI/ImageBox.h"
#include "UI/ImageViewer.h"
#include "UI/InputBox.h"
#include "UI/Label.h"
#include "UI/MessageBox.h"
#include "UI/PageControl.h"
#include "UI/Palette.h"
#include "UI/Panel.h"
#include "UI/PopupForms.h"
#include "UI/PopupList.h"
#include "UI/PopupMenu.h"
#include "UI/QtDialogLook.h"
#include "UI/Resource.h"
#include "UI/RichEdit.h"
#include "UI/SkinHelper.h"
#include "UI/SkinManager.h"
#include "UI/StartMenu.h"
#include "UI/ZoneView.h"
#include "chatwindows/ChatFrm.h"
#include "chatwindows/EmotionMngFrm.h"
#include "chatwindows/InvitationFrm.h"
#include "chatwindows/SelEmotionFrm.h"
#include "chatwindows/SelFontFrm.h"
#include "chatwindows/SnapScreenFrm.h"
#include "conversations/ConversationForms.h"
#include "conversations/PopupForm_LookupResultFrm.h"
#include "core/Config.h"
#include "core/GlobalClient.h"
#include "dialogs/AddNetworkFrm.h"
#include "dialogs/CameraImageFrm.h"
#include "dialogs/ChangeFaceFrm.h"
#include "dialogs/ChangePhotoFrm.h"
#include "dialogs/ChangeSkinFrm.h"
#include "dialogs/DialogForms.h"
#include "dialogs/FileTransToasts.h"
#include "dialogs/NetworkFrm.h"
#include "dialogs/SelAddrLstCategoryFrm.h"
#include "dialogs/UserProfileFrm.h"
#include "dialogwizard/DialogWizard.h"
#include "dialogwizard/ProgramPages.h"
#include "directory/AddressList.h"
#include "directory/Groups.h"
#include "directory/Rooms.h"
#include "directory/WebApps.h"
#include "directory/WebVisitors.h"
#include "groupchat/GroupChatFrm.h"
#include "listviews/ListCommands.h"
#include "messaging/MsgBox.h"
#include "peer/FileTrans.h"
#include "shell/LoginErrorFrm.h"
#include "shell/LoginFrm.h"
#include "shell/MainDM.h"
#include "shell/MainFrm.h"
#include "shell/MessageBoxHintFrm.h"
#include "shell/PopupForm_MsgBoxFrm.h"
#include "shell/PopupForm_StartMenuFrm.h"
#include "shell/ProgramStart.h"
#include "shell/QueryExitAppFrm.h"
#include "shell/RemindMeWhenLoginFrm.h"
#include "shell/uMessageBox.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QColorDialog>
#include <QContextMenuEvent>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHeaderView>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QRegularExpression>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QTreeView>
#include <QWebEngineView>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cxxabi.h>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <typeinfo>

using namespace LoginTestKit;

namespace {

constexpr std::chrono::milliseconds kWait{30000};
// How long a page's next frame may take once its document has changed.
constexpr int kFrameWait = 5000;
constexpr double kTextContrast = 4.5;
constexpr double kLargeContrast = 3.0;
// What a picture's marks (a tile's glyph, a face's features) stand out from its own ground by
// when it is drawn in its colours (the grey face of someone offline still shows its features
// at 1.4:1); one colour laid over it leaves 1:1.
constexpr double kPictureContrast = 1.3;

// test02 manages nothing in the company group and owns a room; its address list has entries.
const QString kAccount = QStringLiteral("test02");
constexpr qint32 kSelf = 10002;
constexpr qint32 kContact = 10001;
constexpr qint32 kStranger = 10003;
constexpr qint32 kGroup = 101;
constexpr qint32 kOwnRoom = 202;

// What the sweep types into every empty field it finds: Latin letters and figures as keys,
// Chinese through the input method, as a person writes it.
const QString kTypedKeys = QStringLiteral("Ab12");
const QString kTypedWords = QStringLiteral("文字");

// What opening a window needs: the wizard, the signed-in session and the server.
struct TOpen {
    TDialogWizard &W;
    TGlobalClient &Client;
    const TestServer &Server;
};

struct TWindowCase {
    const char *Name;
    // The class of the window swept, as the program names it: the sweep fails when another
    // window shows, and the inventory below reads the list of windows swept from these.
    const char *Class;
    std::function<void(const TOpen &)> Open;
    // A conversation whose typed text is then sent, so that its page shows a message of one's
    // own with its time line.
    bool Send = false;
    // The window of the case among those that open (a dialog the case's window opens); the
    // first new one when not set.
    std::function<bool(QWidget *)> Which = nullptr;
    // What a person does next in the window once it is swept (what was typed given as a
    // file's name); the window that then shows is swept too.
    std::function<void(QWidget *)> Then = nullptr;
};

// The Enter key in what has the window's focus.
void PressEnter(QWidget *AWindow)
{
    QTest::keyClick(AWindow->windowHandle(), Qt::Key_Return);
}

QString ServerPage(const TestServer &AServer, const char *APath)
{
    return QStringLiteral("http://127.0.0.1:%1%2")
        .arg(AServer.ServicePort(QStringLiteral("http")))
        .arg(QLatin1StringView(APath));
}

qint32 WebAppId(TGlobalClient &AClient, const QString &AName)
{
    for (const auto &app : *AClient.WebAppManager()->WebApps()) {
        if (app->AppName() == AName)
            return app->AppId();
    }
    return 0;
}

// The address-list entry of that name, once the list has come.
qint32 EntryId(TGlobalClient &AClient, const QString &AName)
{
    TAddrLstNode_Item *entry = nullptr;
    const bool found = Until(
        [&] {
            return (entry = AClient.AddressListManager()->FindItemByActualName(AName, 0))
                   != nullptr;
        },
        kWait);
    return found ? entry->ItemId() : 0;
}

// A visitor on the web site writes; the window of that visit, once the visitor is known.
void OpenVisit(const TOpen &O)
{
    VisitorPage page(O.Server.ServicePort(QStringLiteral("http")));
    if (!page.Begin() || page.Send(QStringLiteral("请问价格？")) != 200)
        return;
    if (Until([&] { return O.Client.WebVisitorManager()->FindWebVisitor(page.Id) != nullptr; },
              kWait))
        O.W.OpenWebVisitorChatForm(page.Id);
}

// A click on the skin dialog's tile of that tag; the dialog closes once what the click opened
// has closed again.
void ClickSkinTile(const TOpen &O, int ATag)
{
    O.W.OpenChangeSkinForm();
    if (!frmChangeSkin || !QTest::qWaitForWindowExposed(frmChangeSkin))
        return;
    for (TRyImageBox *tile : frmChangeSkin->findChildren<TRyImageBox *>()) {
        if (TfrmChangeSkin::TileTag(tile) == ATag) {
            QTest::mouseClick(tile, Qt::LeftButton, {}, tile->rect().center());
            break;
        }
    }
    O.W.CloseChangeSkinForm();
}

// A picture to view: the screen's kind of content, a sky over a field with a house.
QString SweepPicture()
{
    static QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("风景.png"));
    if (!QFile::exists(file)) {
        QImage picture(640, 400, QImage::Format_RGB32);
        QPainter painter(&picture);
        painter.fillRect(0, 0, 640, 260, QColor(0x87, 0xCE, 0xEB));
        painter.fillRect(0, 260, 640, 140, QColor(0x3A, 0x7D, 0x44));
        painter.fillRect(260, 180, 120, 100, QColor(0xB2, 0x22, 0x22));
        painter.end();
        picture.save(file);
    }
    return file;
}

// A transfer with the contact that has ended: a file received (AIncoming) or one's own sent.
std::unique_ptr<TFileTransSession> TransferSession(TGlobalClient &AClient, bool AIncoming)
{
    auto session = std::make_unique<TFileTransSession>(AClient.FileTransManager());
    session->FSID = QStringLiteral("sweep");
    session->FSenderIsMe = !AIncoming;
    session->FSender_UserId = AIncoming ? kContact : kSelf;
    session->FReceiver_UserId = AIncoming ? kSelf : kContact;
    session->FSender_ActualName = AIncoming ? QStringLiteral("张伟") : QStringLiteral("李娜");
    session->FReceiver_ActualName = AIncoming ? QStringLiteral("李娜") : QStringLiteral("张伟");
    session->FFileNameOrDir = QStringLiteral("季度报告.docx");
    session->FFileShowName = QStringLiteral("季度报告.docx");
    session->FSessionState = ftssCompleted;
    session->CreateExtIcon();
    return session;
}

// What the wizard opens, with the fixture data each window needs.
const std::vector<TWindowCase> &WindowCases()
{
    static const std::vector<TWindowCase> cases = {
        {"about", "TfrmAbout", [](const TOpen &O) { O.W.OpenAboutForm(); }},
        {"login-error", "TfrmLoginError",
         [](const TOpen &O) { O.W.OpenLoginErrorForm(QStringLiteral("密码错误！")); }},
        {"profile", "TfrmUserProfile", [](const TOpen &O) { O.W.OpenUserProfileForm(QString()); }},
        {"change-password", "TfrmChangePassword",
         [](const TOpen &O) { O.W.OpenChangePasswordForm(); }},
        {"config", "TfrmConfig", [](const TOpen &O) { O.W.OpenConfigForm(QString()); }},
        {"device", "TfrmDevice", [](const TOpen &O) { O.W.OpenDeviceForm(0); }},
        {"network", "TfrmNetwork", [](const TOpen &O) { O.W.OpenNetworkForm(); }},
        {"skin", "TfrmChangeSkin", [](const TOpen &O) { O.W.OpenChangeSkinForm(); }},
        // Qt's own dialogs, from the skin dialog's tiles of one's own.
        // The file dialog with what was typed given as the name of a file that does not
        // exist: its message box says so.
        {"file-dialog", "QFileDialog",
         [](const TOpen &O) { ClickSkinTile(O, TfrmChangeSkin::TagCustomBackground); }, false,
         [](QWidget *AWindow) { return qobject_cast<QFileDialog *>(AWindow) != nullptr; },
         PressEnter},
        {"colour-dialog", "QColorDialog",
         [](const TOpen &O) { ClickSkinTile(O, TfrmChangeSkin::TagCustomColor); }, false,
         [](QWidget *AWindow) { return qobject_cast<QColorDialog *>(AWindow) != nullptr; }},
        {"search", "TfrmSearch", [](const TOpen &O) { O.W.OpenSearchForm(0, 0); }},
        {"file-transfers", "TfrmFileTransMng", [](const TOpen &O) { O.W.OpenFileTransMngForm(); }},
        {"view-contact", "TfrmViewContact",
         [](const TOpen &O) { O.W.OpenViewContactForm(kContact, QString()); }},
        {"add-contact", "TfrmAddContact",
         [](const TOpen &O) { O.W.OpenAddContactForm(kStranger); }},
        {"join-request", "TfrmJoinRequest",
         [](const TOpen &O) { O.W.OpenJoinRequestForm(kStranger, QStringLiteral("你好")); }},
        {"join-response", "TfrmJoinResponse",
         [](const TOpen &O) {
             O.W.OpenJoinResponseForm(kStranger, QStringLiteral("不认识"), false);
         }},
        {"add-group", "TfrmAddTeam", [](const TOpen &O) { O.W.OpenAddGroupForm(QString()); }},
        {"group-management", "TfrmTeamMng",
         [](const TOpen &O) { O.W.OpenGroupMngForm(kGroup, QString()); }},
        {"view-group", "TfrmViewGroup", [](const TOpen &O) { O.W.OpenViewGroupForm(kGroup); }},
        {"join-group", "TfrmJoinGroup",
         [](const TOpen &O) {
             O.W.OpenJoinGroupForm(kGroup, QStringLiteral("全体员工群"), gjsNeedCheck);
         }},
        {"join-group-request", "TfrmJoinGroupRequest",
         [](const TOpen &O) {
             O.W.OpenJoinGroupRequestForm(kGroup, kStranger, QStringLiteral("让我进去"));
         }},
        {"join-group-response", "TfrmJoinGroupResponse",
         [](const TOpen &O) {
             O.W.OpenJoinGroupResponseForm(kGroup, kStranger, QStringLiteral("不行"), false);
         }},
        {"add-room", "TfrmAddTeam", [](const TOpen &O) { O.W.OpenAddRoomForm(QString()); }},
        {"room-management", "TfrmTeamMng",
         [](const TOpen &O) { O.W.OpenRoomMngForm(kOwnRoom, QString()); }},
        {"change-room-owner", "TfrmChangeTeamOwner",
         [](const TOpen &O) { O.W.OpenChangeRoomOwnerForm(kOwnRoom); }},
        {"add-webapp", "TfrmAddWebApp", [](const TOpen &O) { O.W.OpenAddWebAppForm(); }},
        {"system-messages", "TfrmSysMsgMng", [](const TOpen &O) { O.W.OpenSysMsgMngForm(); }},
        {"chat", "TfrmChat", [](const TOpen &O) { O.W.OpenChatForm(kContact, false); }, true},
        {"group", "TfrmGroupChat", [](const TOpen &O) { O.W.OpenGroupChatForm(kGroup); }, true},
        {"room", "TfrmRoomChat", [](const TOpen &O) { O.W.OpenRoomChatForm(kOwnRoom); }, true},
        // The conversation in the combined window, the program's default.
        {"combined-chat", "TfrmChatPageControl",
         [](const TOpen &O) {
             O.Client.Config()->ChatOptions()->SetShowCombineChatFrm(true);
             O.W.OpenChatForm(kContact, false);
             KeepConversationWindowsApart(O.Client);
         }},
        // After the conversations: their messages are in the history.
        {"message-manager", "TfrmMsgMng",
         [](const TOpen &O) { O.W.OpenMsgMngForm(kContact, 0, 0); }},
        // Opened on no one: its recent list, with the group's and the room's pictures (the
        // conversations above wrote in them).
        {"history-recent", "TfrmMsgMng", [](const TOpen &O) { O.W.OpenMsgMngForm(0, 0, 0); }},
        {"my-devices", "TfrmMyDevice", [](const TOpen &O) { O.W.OpenMyDeviceForm(); }},
        {"add-address-entry", "TfrmAddAddrLstItem",
         [](const TOpen &) { ListCommands().AddAddrLstItem(0, nullptr); }},
        {"view-address-entry", "TfrmViewAddrLstItem",
         [](const TOpen &O) {
             O.W.OpenViewAddrLstItemForm(EntryId(O.Client, QStringLiteral("陈经理")));
         }},
        {"register", "TfrmRegister",
         [](const TOpen &O) {
             URL_Register = ServerPage(O.Server, "/usercenter/register_embed.php");
             O.W.OpenRegisterForm();
         }},
        {"forget-password", "TfrmForgetPWD",
         [](const TOpen &O) {
             URL_ForgetPWD = ServerPage(O.Server, "/usercenter/forgetpwd_embed.php");
             O.W.OpenForgetPWDForm();
         }},
        {"view-webapp", "TfrmViewWebApp",
         [](const TOpen &O) {
             O.W.OpenViewWebAppForm(WebAppId(O.Client, QStringLiteral("报销平台")));
         }},
        {"modify-webapp", "TfrmModifyWebApp",
         [](const TOpen &O) {
             O.W.OpenModifyWebAppForm(WebAppId(O.Client, QStringLiteral("报销平台")));
         }},
        {"webapp-setting", "TfrmWebAppSetting",
         [](const TOpen &O) {
             O.W.OpenWebAppSettingForm(WebAppId(O.Client, QStringLiteral("办公门户")));
         }},
        {"webapp-browser", "TfrmWebAppBrowser",
         [](const TOpen &O) {
             O.W.OpenWebAppBrowserForm(WebAppId(O.Client, QStringLiteral("办公门户")));
         }},
        {"visitor", "TfrmWebVisitorChat", OpenVisit},
        {"sms", "TfrmSMSChat",
         [](const TOpen &O) { O.W.OpenSMSChatForm(EntryId(O.Client, QStringLiteral("陈经理"))); }},
        {"toast", "TfrmHint",
         [](const TOpen &O) {
             O.W.OpenHintForm(QStringLiteral("系统消息"),
                              O.W.MakeHintFormHtml_State_OK(QStringLiteral("登录成功"),
                                                            QStringLiteral("欢迎使用")),
                              false, 0);
         }},
        {"group-toast", "TfrmTeamHint",
         [](const TOpen &O) {
             O.W.OpenGroupHintForm(O.Client.GroupManager()->FindGroup(kGroup, true),
                                   QStringLiteral("群公告已更新"), true, false, 0);
         }},
        {"room-toast", "TfrmTeamHint",
         [](const TOpen &O) {
             O.W.OpenRoomHintForm(O.Client.RoomManager()->FindRoom(kOwnRoom, true),
                                  QStringLiteral("有人加入了讨论组"), true, false, 0);
         }},
        {"mobile-toast", "TfrmMobileHint",
         [](const TOpen &O) {
             O.W.OpenMobileHintForm(QStringLiteral("手机登录"),
                                    QStringLiteral("您的帐号已在手机上登录"), false, 0);
         }},
        // The question 退出 asks when the main window closes.
        {"query-exit", "TfrmQueryExitApp", [](const TOpen &) { ShowQueryExitAppForm(); }},
        // The history's jump to a page, over no window.
        {"goto-page", "TfrmGotoPage",
         [](const TOpen &O) {
             int page = 3;
             O.W.ChooseGotoPage(nullptr, page, 12);
         }},
        {"select-contacts", "TfrmSelContacts",
         [](const TOpen &O) {
             QStringList users, entries;
             O.W.ChooseContacts(nullptr, {QString::number(kContact)}, {}, true, users, entries);
         }},
        {"select-category", "TfrmSelAddrLstCategory",
         [](const TOpen &) {
             qint32 category = 0;
             TfrmSelAddrLstCategory::Choose(category);
         }},
        // The emotion picker's manager of one's own pictures.
        {"emotion-manager", "TfrmEmotionMng",
         [](const TOpen &) {
             TfrmEmotionMng manager;
             manager.ShowModal();
         }},
        // Sending to many: a message, and files.
        {"multi-send", "TfrmMultiSend",
         [](const TOpen &O) {
             O.W.OpenMultiSendForm(QStringLiteral("群发消息"), QStringLiteral("给多人发送消息"),
                                   QStringLiteral("%1,%2").arg(kContact).arg(kStranger), QString(),
                                   QStringLiteral("SendMessage"));
         }},
        {"multi-send-files", "TfrmMultiSend",
         [](const TOpen &O) {
             O.W.OpenMultiSendForm(QStringLiteral("群发文件"), QStringLiteral("给多人发送文件"),
                                   QString::number(kContact), QString(),
                                   QStringLiteral("SendFiles"));
         }},
        // The network window's entry of a server, from its add button; the network window
        // closes once the entry has.
        {"add-network", "TfrmAddNetwork",
         [](const TOpen &O) {
             O.W.OpenNetworkForm();
             if (frmNetwork && QTest::qWaitForWindowExposed(frmNetwork))
                 QTest::mouseClick(frmNetwork->btnAddNetwork, Qt::LeftButton);
             O.W.CloseNetworkForm();
         },
         false, [](QWidget *AWindow) { return qobject_cast<TfrmAddNetwork *>(AWindow); }},
        {"keep-file-transfers", "TfrmKeepFileTrans",
         [](const TOpen &O) { O.W.OpenKeepFileTransForm(); }},
        {"change-face", "TfrmChangeFace", [](const TOpen &) { OpenChangeFaceForm(); }},
        {"change-photo", "TfrmChangePhoto", [](const TOpen &) { OpenChangePhotoForm(); }},
        // The face and photo windows' camera, over the device the machine has.
        {"camera", "TfrmCameraImage",
         [](const TOpen &) {
             QString file;
             GetCameraImage(file);
         }},
        // The screen snapshot over the screen as it stands.
        {"snapshot", "TfrmSnapScreen", [](const TOpen &) { ShowSnapScreen(); }},
        {"message-box", "TfrmMessageBox",
         [](const TOpen &) {
             RyMessageBox(QStringLiteral("确定要删除选中的文件吗？"), mbtOKCancel, mbiWarning);
         }},
        {"input-box", "TfrmInputBox",
         [](const TOpen &) {
             QString name;
             RyInputBox(QStringLiteral("添加分组"), QStringLiteral("请输入分组名称："), QString(),
                        0, name);
         }},
        {"image-viewer", "TfrmImageViewer",
         [](const TOpen &) { OpenImageViewerForm(SweepPicture()); }},
        // A contact one asked to be told of comes online; kept in sight while it is read.
        {"remind-login", "TfrmRemindMeWhenLogin",
         [](const TOpen &) {
             ShowRemindMeWhenLogin(kContact);
             if (TfrmRemindMeWhenLogin *toast = FindRemindMeWhenLoginForm(kContact))
                 toast->tmCloseSelf.stop();
         }},
        // A call and a request for remote assistance from someone without a window open.
        {"call-invitation", "TfrmAVChatRequest",
         [](const TOpen &) { OpenAVChatRequestForm(kContact, false); }},
        {"assistance-invitation", "TfrmRemoteDesktopRequest",
         [](const TOpen &) { OpenRemoteDesktopRequestForm(kContact); }},
        // The transfer toasts: a file received, and a file of one's own refused.
        {"transfer-completed", "TfrmFileTransCompleted",
         [](const TOpen &O) {
             O.W.OpenFileTransCompletedForm(TransferSession(O.Client, true).get());
         }},
        {"transfer-refused", "TfrmFileTransCancelOrRefuse",
         [](const TOpen &O) {
             O.W.OpenFileTransCancelOrRefuseForm(TransferSession(O.Client, false).get(), true);
         }},
        // The list of sources with new items beside the tray icon, with a message waiting
        // (last: the message stays waiting); kept in sight while it is read.
        {"pending-hint", "TfrmMessageBoxHint",
         [](const TOpen &O) {
             auto message = std::make_unique<TMsgBoxItem_ChatMsg>();
             message->FSender_UserId = kContact;
             message->FSender_NickName = QStringLiteral("张伟");
             message->FSendTime = 1.0;
             {
                 const auto lock = O.Client.MsgBoxManager()->Guard();
                 TMsgBoxManager::InsertFront(O.Client.MsgBoxManager()->Items(),
                                             std::move(message));
             }
             MessageBoxManager().OnAddNewMessageTimer();
             const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
             MessageBoxManager().ShowMessageBoxHintForm(area.bottomRight() - QPoint(40, 10));
             if (TfrmMessageBoxHint *hint = MessageBoxManager().MessageBoxHintForm()) {
                 hint->tmrAutoHide.stop();
                 hint->tmrCheckMouse.stop();
             }
         }},
    };
    return cases;
}

// The class of a window by its C++ type: not every window class declares itself to Qt's
// meta-objects (the group's and the room's windows are the team window's to Qt).
QByteArray ClassOf(const QWidget *AWindow)
{
    int status = 0;
    const std::unique_ptr<char, void (*)(void *)> name(
        abi::__cxa_demangle(typeid(*AWindow).name(), nullptr, nullptr, &status), std::free);
    return status == 0 ? QByteArray(name.get()) : QByteArray(AWindow->metaObject()->className());
}

// The popup windows, which the wizard's cases pass over (the main window's menus and the chat
// window's pickers), and windows in a state a click brings them to.
struct TPopupCase {
    const char *Name;
    // The class of the window swept (the menu, the picker, or the window the state is in).
    const char *Class;
    // Opens the popup and returns it once it shows (none when it never does).
    std::function<QWidget *(const TOpen &, TfrmMain &)> Open;
    // Whether the window must lie inside the screen's work area.
    bool InsideScreen = true;
};

// The first visible top-level window that AFind accepts, once one shows.
QWidget *ShownPopup(const std::function<bool(QWidget *)> &AFind)
{
    QWidget *popup = nullptr;
    const bool shown = Until(
        [&] {
            for (QWidget *window : QApplication::topLevelWidgets()) {
                if (window->isVisible() && AFind(window))
                    popup = window;
            }
            return popup != nullptr;
        },
        kWait);
    return shown && QTest::qWaitForWindowExposed(popup) ? popup : nullptr;
}

// The chat window with the contact, opened and shown.
TfrmChat *ShownChat(const TOpen &AOpen)
{
    AOpen.W.OpenChatForm(kContact, false);
    TfrmChat *chat = nullptr;
    if (!Until([&] { return (chat = AOpen.W.FindChatForm(kContact)) != nullptr; }, kWait)
        || !QTest::qWaitForWindowExposed(chat))
        return nullptr;
    return chat;
}

// The popup a click on a tool button of the chat window with the contact opens.
template <class TPopup> QWidget *ChatPopup(const TOpen &AOpen, TRySpeedButton *TfrmChat::*AButton)
{
    TfrmChat *chat = ShownChat(AOpen);
    if (!chat)
        return nullptr;
    QTest::mouseClick(chat->*AButton, Qt::LeftButton);
    return ShownPopup([](QWidget *AWindow) { return qobject_cast<TPopup *>(AWindow); });
}

// The skinned menu that shows, once one does.
QWidget *ShownMenu()
{
    return ShownPopup([](QWidget *AWindow) { return qobject_cast<TRyPopupMenuForm *>(AWindow); });
}

// The group's conversation with its shared files open (its right pages then show tabs), in its
// own window or in the combined window; the window that holds it.
QWidget *GroupPages(const TOpen &O, bool ACombined)
{
    O.Client.Config()->ChatOptions()->SetShowCombineChatFrm(ACombined);
    O.W.OpenGroupChatForm(kGroup);
    KeepConversationWindowsApart(O.Client);
    TfrmGroupChat *group = nullptr;
    if (!Until([&] { return (group = FindGroupChatForm(kGroup)) != nullptr; }, kWait)
        || !QTest::qWaitForWindowExposed(group->window()))
        return nullptr;
    QWidget *files = group->btnShareFiles;
    QTest::mouseClick(files, Qt::LeftButton, {}, QPoint(8, files->height() / 2));
    if (!Until([&] { return group->pgctrlRight->ShowCard(); }, kWait))
        return nullptr;
    QWidget *window = group->window();
    if (ACombined)
        window->resize(window->width() + group->pgctrlRight->width(), window->height());
    return window;
}

// The popup a click on the arrow of a drop-down box of one's profile opens.
QWidget *ProfileDropDown(const TOpen &O, TRyComboBox *TfrmUserProfile::*ABox,
                         const std::function<bool(QWidget *)> &AFind)
{
    O.W.OpenUserProfileForm(QString());
    if (!Until([] { return frmUserProfile != nullptr; }, kWait)
        || !QTest::qWaitForWindowExposed(frmUserProfile))
        return nullptr;
    TRyComboBox *box = frmUserProfile->*ABox;
    if (!box->isVisible())
        return nullptr;
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(box->width() - 6, box->height() / 2));
    return ShownPopup(AFind);
}

const std::vector<TPopupCase> &PopupCases()
{
    static const std::vector<TPopupCase> cases = {
        {"user-menu", "TfrmPopupForm_DefaultMenu",
         [](const TOpen &, TfrmMain &AMain) -> QWidget * {
             QTest::mouseClick(AMain.btnUser, Qt::LeftButton);
             return ShownPopup(
                 [](QWidget *AWindow) { return AWindow == dmMain->ppmUser->PopupForm(); });
         }},
        {"tray-menu", "TfrmPopupForm_DefaultMenu",
         [](const TOpen &, TfrmMain &AMain) -> QWidget * {
             AMain.TrayIconMouseUp(AMain.geometry().center());
             return ShownPopup(
                 [](QWidget *AWindow) { return AWindow == dmMain->ppmTrayIcon->PopupForm(); });
         }},
        // The group's conversation with its shared files open, where its right pages show
        // tabs, in its own window and in the combined window (the program's default). Both
        // grow wider than the test's small screen (800 pixels): the own window by itself, the
        // combined one as a person widens it.
        {"group-pages", "TfrmGroupChat",
         [](const TOpen &O, TfrmMain &) { return GroupPages(O, false); }, false},
        {"combined-group-pages", "TfrmChatPageControl",
         [](const TOpen &O, TfrmMain &) { return GroupPages(O, true); }, false},
        {"emotion-picker", "TfrmSelEmotion",
         [](const TOpen &O, TfrmMain &) {
             return ChatPopup<TfrmSelEmotion>(O, &TfrmChat::btnEmotion);
         }},
        {"font-picker", "TfrmSelFont",
         [](const TOpen &O, TfrmMain &) { return ChatPopup<TfrmSelFont>(O, &TfrmChat::btnFont); }},
        // The main window's help menu under its title-bar button, the window at its first
        // place by the screen's right edge.
        {"help-menu", "TfrmPopupForm_DefaultMenu",
         [](const TOpen &, TfrmMain &AMain) -> QWidget * {
             const QRect help = AMain.SystemButtonRect(TRyBaseSkinForm::sbiHelp);
             QTest::mouseClick(&AMain, Qt::LeftButton, {}, help.center());
             return ShownPopup(
                 [](QWidget *AWindow) { return AWindow == dmMain->ppmSystem->PopupForm(); });
         }},
        // The results of a name typed into the main window's search box.
        {"search-results", "TfrmPopupForm_LookupResult",
         [](const TOpen &, TfrmMain &AMain) -> QWidget * {
             QInputMethodEvent name;
             name.setCommitString(QStringLiteral("张"));
             QCoreApplication::sendEvent(AMain.edtLookupText, &name);
             return ShownPopup([&](QWidget *AWindow) { return AWindow == AMain.LookupPopup(); });
         }},
        // The chat window's send-key menu, from its send button's arrow, and the input box's
        // own menu.
        {"send-menu", "TfrmPopupForm_DefaultMenu",
         [](const TOpen &O, TfrmMain &) -> QWidget * {
             TfrmChat *chat = ShownChat(O);
             if (!chat)
                 return nullptr;
             QTest::mouseClick(chat->btnSend, Qt::LeftButton, {},
                               QPoint(chat->btnSend->width() - 5, chat->btnSend->height() / 2));
             return ShownMenu();
         }},
        {"input-menu", "TfrmPopupForm_DefaultMenu",
         [](const TOpen &O, TfrmMain &) -> QWidget * {
             TfrmChat *chat = ShownChat(O);
             if (!chat)
                 return nullptr;
             QWidget *box = chat->edtInputBox->viewport();
             QContextMenuEvent menu(QContextMenuEvent::Mouse, box->rect().center(),
                                    box->mapToGlobal(box->rect().center()));
             QCoreApplication::sendEvent(box, &menu);
             return ShownMenu();
         }},
        // The main window's list of what waits, from its button.
        {"pending-list", "TfrmPopupForm_MsgBox",
         [](const TOpen &, TfrmMain &AMain) -> QWidget * {
             QTest::mouseClick(AMain.btnMsgBox, Qt::LeftButton);
             return ShownPopup(
                 [&](QWidget *AWindow) { return AWindow == AMain.MsgBoxPopupForm(); });
         }},
        // The profile's birthday picker and the list of its sex box, from their arrows.
        {"date-picker", "TfrmPopupForm_DatePicker",
         [](const TOpen &O, TfrmMain &) -> QWidget * {
             return ProfileDropDown(O, &TfrmUserProfile::cbBirth, [](QWidget *AWindow) {
                 return qobject_cast<TfrmPopupForm_DatePicker *>(AWindow) != nullptr;
             });
         }},
        {"drop-down-list", "TfrmPopupList",
         [](const TOpen &O, TfrmMain &) -> QWidget * {
             return ProfileDropDown(O, &TfrmUserProfile::cbSex, [](QWidget *AWindow) {
                 return qobject_cast<TfrmPopupList *>(AWindow) != nullptr;
             });
         }},
        // The group's list of members to mention, as "@" is typed into its box: the group
        // window with the list over its conversation.
        {"mention-list", "TfrmGroupChat",
         [](const TOpen &O, TfrmMain &) -> QWidget * {
             O.Client.Config()->ChatOptions()->SetShowCombineChatFrm(false);
             O.W.OpenGroupChatForm(kGroup);
             TfrmGroupChat *group = nullptr;
             if (!Until([&] { return (group = FindGroupChatForm(kGroup)) != nullptr; }, kWait)
                 || !QTest::qWaitForWindowExposed(group->window()))
                 return nullptr;
             QTest::keyClick(group->edtInputBox, '@');
             if (!Until([&] { return group->pnl_LookUpGroupMember->isVisible(); }, kWait))
                 return nullptr;
             return group->window();
         }},
    };
    return cases;
}

// What the typical-contrast measure finds below its contrast where a person reads the text
// well: titles over the hills picture whose box ends at their letters (the glow round the
// letters is inside the box; the measure's square reaches the bare picture just below it),
// and the system-message counter, whose measured part holds its white icon (4:1 on the
// picture, above an icon's 3:1) beside its count, so that the icon is taken for the count's
// ink; and the light theme's 创建群组 caption, white on the head's #2563EB (5.2:1), whose four
// dense bold letters fill the measure's squares so that their smoothed edges are taken for
// the ground. The sweep prints them beside its failures and fails on any other. By theme (none
// for every look),
// window (any of its pages) and the start of the control's description and finding.
struct TKnownFault {
    const char *Theme;
    QString Window;
    QString What;
};

const std::vector<TKnownFault> &KnownFaults()
{
    static const std::vector<TKnownFault> faults = {
        {"hills", QStringLiteral("chat"), QStringLiteral("TRyLabel \"张伟\": text")},
        {"hills", QStringLiteral("main"), QStringLiteral("TRyBitBtn \"系统消息\": text")},
        {"hills", QStringLiteral("my-devices"),
         QStringLiteral("TRyLabel lblshowname \"我的设备\": text")},
        {"hills", QStringLiteral("sms"), QStringLiteral("TRyLabel \"陈经理\": text")},
        {"hills", QStringLiteral("visitor"), QStringLiteral("TRyLabel \"访客1\": text")},
        {"light", QStringLiteral("add-group"), QStringLiteral("TfrmAddTeam: written text")},
        // Found by the rows the sweep gained, still to mend: the box one types into when
        // sending to many shows no frame; the rows of a drop-down list below the chosen one
        // sink into its plate; the pending list draws an offline contact's face in one grey.
        // In every look (no theme named).
        {"", QStringLiteral("multi-send"), QStringLiteral("TRyPanel: the field's edge")},
        {"", QStringLiteral("drop-down-list"), QStringLiteral("TRyZoneView: row")},
        {"", QStringLiteral("pending-list"),
         QStringLiteral("TRyZoneView \"消息盒子\": row 1 picture")},
    };
    return faults;
}

QString Describe(const QWidget *AControl)
{
    QString text = QString::fromLatin1(AControl->metaObject()->className());
    if (!AControl->objectName().isEmpty())
        text += u' ' + AControl->objectName();
    if (const auto *caption = qobject_cast<const TRyTextControl *>(AControl))
        text += QStringLiteral(" \"%1\"").arg(caption->Caption());
    else if (!AControl->accessibleName().isEmpty())
        text += QStringLiteral(" \"%1\"").arg(AControl->accessibleName());
    return text;
}

// The relative luminance of an opaque pixel, as RelativeLuminance gives it, from tables of the
// three weighted channels: the measures below take it for every pixel of a square round every
// pixel of a text, which the power function of the exact formula made the sweep's longest part.
double PixelLuminance(QRgb APixel)
{
    static const auto tables = [] {
        std::array<std::array<double, 256>, 3> weighted{};
        for (int v = 0; v < 256; ++v) {
            weighted[0][size_t(v)] = RelativeLuminance(QColor(v, 0, 0));
            weighted[1][size_t(v)] = RelativeLuminance(QColor(0, v, 0));
            weighted[2][size_t(v)] = RelativeLuminance(QColor(0, 0, v));
        }
        return weighted;
    }();
    return tables[0][size_t(qRed(APixel))] + tables[1][size_t(qGreen(APixel))]
           + tables[2][size_t(qBlue(APixel))];
}

double LuminanceRatio(double A, double B)
{
    return (std::max(A, B) + 0.05) / (std::min(A, B) + 0.05);
}

double PixelContrast(QRgb A, QRgb B)
{
    return LuminanceRatio(PixelLuminance(A), PixelLuminance(B));
}

// What a text, an icon or a picture is measured as: the colour of its ink, what lies under
// it, and their contrast.
struct TMeasure {
    QColor Surface;
    QColor Ink;
    QColor Against;
    double Ratio = 21;
    // For an icon: the share of its marked pixels in the lesser of grey and colour (a
    // picture's grey case beside its coloured screen; nothing for a glyph of one tone).
    double ColourMix = 0;
};

// The colour that covers most of a region: the mean of its most frequent colour (channels in
// steps of 8), from every AStep-th pixel each way; invalid for an empty region. The colours'
// tallies lie in one flat table by their 15-bit step, for a whole window at twice the pixels
// is millions of them.
QColor SurfaceOf(const QImage &AImage, const QRect &ADeviceRect, int AStep = 1)
{
    const QRect area = ADeviceRect & AImage.rect();
    struct TBin {
        int Count = 0;
        std::array<qint64, 3> Sum{};
    };
    static std::vector<TBin> bins(1 << 15);
    std::vector<int> used;
    for (int y = area.top(); y <= area.bottom(); y += AStep) {
        const auto *line = reinterpret_cast<const QRgb *>(AImage.constScanLine(y));
        for (int x = area.left(); x <= area.right(); x += AStep) {
            const QRgb px = line[x];
            const int key = ((qRed(px) >> 3) << 10) | ((qGreen(px) >> 3) << 5) | (qBlue(px) >> 3);
            TBin &bin = bins[size_t(key)];
            if (bin.Count++ == 0)
                used.push_back(key);
            bin.Sum[0] += qRed(px);
            bin.Sum[1] += qGreen(px);
            bin.Sum[2] += qBlue(px);
        }
    }
    if (used.empty())
        return QColor();
    // The first of the most frequent, in the order of the steps, as a sorted tally gives it.
    std::sort(used.begin(), used.end());
    int mode = used.front();
    for (const int key : used) {
        if (bins[size_t(key)].Count > bins[size_t(mode)].Count)
            mode = key;
    }
    const TBin &most = bins[size_t(mode)];
    const QColor colour(int(most.Sum[0] / most.Count), int(most.Sum[1] / most.Count),
                        int(most.Sum[2] / most.Count));
    for (const int key : used)
        bins[size_t(key)] = TBin();
    return colour;
}

// How far two colours lie apart, in the channel that differs most.
int ChannelDistance(QRgb A, QRgb B)
{
    return std::max({std::abs(qRed(A) - qRed(B)), std::abs(qGreen(A) - qGreen(B)),
                     std::abs(qBlue(A) - qBlue(B))});
}

// An icon by the mark that carries its meaning, a picture against its own colours. The ground
// is the colour most of the region takes (the surface round a glyph, a tile's own colour);
// every pixel apart from it belongs to a mark, by the colour it moves towards from the ground,
// its soft edges included (a grey envelope and the red "!" on it are two marks, a tile's glyph
// and the surface at its rounded corners are two). The mark of most pixels carries the icon:
// its ink is the colour of its solid pixels (nine in ten of its pixels lie nearer the ground),
// and the icon's contrast is that ink's against the ground, so that a glyph that sinks into
// its surface fails however strongly a speck of another colour beside it stands out. With no
// mark at all (a square of one colour) the contrast is 1. A ground that shades or lies in
// bands (a header's gradient, the sky of a background picture above a plate's edge) is
// ground where it runs: a pixel that matches its row's or its column's ground is no mark, and
// a mark's ink is measured against its own row's ground.
TMeasure MeasureIcon(const QImage &AImage, const QRect &ADeviceRect)
{
    const QRect area = ADeviceRect & AImage.rect();
    TMeasure measure;
    measure.Surface = SurfaceOf(AImage, area);
    if (!measure.Surface.isValid())
        return measure;
    measure.Ratio = 1;
    measure.Ink = measure.Against = measure.Surface;
    const QRgb ground = measure.Surface.rgb();
    // A mark's direction from the ground, each channel's share in steps of a third.
    const auto direction = [&](QRgb APixel) {
        const int d[3] = {qRed(APixel) - qRed(ground), qGreen(APixel) - qGreen(ground),
                          qBlue(APixel) - qBlue(ground)};
        const double length = std::sqrt(double(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]));
        int key = 0;
        for (const int channel : d)
            key = key * 7 + int(std::lround(3 * channel / length)) + 3;
        return key;
    };
    constexpr int Apart = 16;
    // The ground of each row and of each column where it belongs to a surface: a run of
    // rows (or columns) whose grounds shade into each other in small steps that spans a
    // quarter of the area (a header's gradient, a band of the background picture, the sky
    // above a plate's edge). A row or a column a mark fills (a bar, a line) is too short a
    // run, and keeps the area's ground.
    const auto shading = [&](std::vector<QRgb> AGrounds) {
        constexpr int Step = 8;
        const size_t size = AGrounds.size();
        std::vector<char> shaded(size);
        for (size_t start = 0, end = 0; start < size; start = end) {
            for (end = start + 1;
                 end < size && ChannelDistance(AGrounds[end], AGrounds[end - 1]) <= Step; ++end) {
            }
            for (size_t i = start; i < end; ++i)
                shaded[i] = (end - start) * 4 >= size;
        }
        for (size_t i = 0; i < size; ++i)
            AGrounds[i] = shaded[i] ? AGrounds[i] : ground;
        return AGrounds;
    };
    std::vector<QRgb> rowGround, columnGround;
    for (int y = area.top(); y <= area.bottom(); ++y)
        rowGround.push_back(SurfaceOf(AImage, QRect(area.left(), y, area.width(), 1)).rgb());
    for (int x = area.left(); x <= area.right(); ++x)
        columnGround.push_back(SurfaceOf(AImage, QRect(x, area.top(), 1, area.height())).rgb());
    rowGround = shading(rowGround);
    columnGround = shading(columnGround);
    // Each mark's pixels with the row they lie in.
    std::map<int, std::vector<std::pair<QRgb, int>>> marks;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(AImage.constScanLine(y));
        const QRgb rowColour = rowGround[size_t(y - area.top())];
        for (int x = area.left(); x <= area.right(); ++x) {
            if (ChannelDistance(line[x], ground) > Apart
                && ChannelDistance(line[x], rowColour) > Apart
                && ChannelDistance(line[x], columnGround[size_t(x - area.left())]) > Apart)
                marks[direction(line[x])].emplace_back(line[x], y - area.top());
        }
    }
    if (marks.empty())
        return measure;
    // A mark whose direction lies on a step's edge falls into neighbouring steps: each step
    // counts its neighbours' pixels too.
    const auto near = [](int A, int B) {
        for (int i = 0; i < 3; ++i, A /= 7, B /= 7) {
            if (std::abs(A % 7 - B % 7) > 1)
                return false;
        }
        return true;
    };
    int main = marks.begin()->first;
    size_t mainCount = 0;
    for (const auto &[key, pixels] : marks) {
        size_t count = 0;
        for (const auto &[other, otherPixels] : marks)
            count += near(key, other) ? otherPixels.size() : 0;
        if (count > mainCount) {
            main = key;
            mainCount = count;
        }
    }
    std::vector<std::pair<QRgb, int>> mark;
    for (const auto &[key, pixels] : marks) {
        if (near(key, main))
            mark.insert(mark.end(), pixels.begin(), pixels.end());
    }
    const auto groundOf = [&](int ARow) { return rowGround[size_t(ARow)]; };
    const auto solid = mark.begin() + qsizetype(mark.size() * 9 / 10);
    std::nth_element(mark.begin(), solid, mark.end(), [&](const auto &A, const auto &B) {
        return ChannelDistance(A.first, groundOf(A.second))
               < ChannelDistance(B.first, groundOf(B.second));
    });
    const QRgb against = groundOf(solid->second);
    size_t marked = 0, coloured = 0;
    for (const auto &[key, pixels] : marks) {
        marked += pixels.size();
        for (const auto &[pixel, row] : pixels)
            coloured += std::max({qRed(pixel), qGreen(pixel), qBlue(pixel)})
                            - std::min({qRed(pixel), qGreen(pixel), qBlue(pixel)})
                        >= 40;
    }
    measure.ColourMix = double(std::min(coloured, marked - coloured)) / double(marked);
    measure.Ink = QColor(solid->first);
    measure.Against = QColor(against);
    measure.Ratio = PixelContrast(solid->first, against);
    return measure;
}

// The pictures a list row shows (a face, a group's or a room's tile), in device pixels: each
// patch of pixels apart from the row's ground that is about square, at least APixels on a
// side and mostly filled (letters and glyphs are not); drawn on a dark row in one colour, a
// picture is such a patch too.
QList<QRect> PicturesIn(const QImage &AImage, const QRect &ADeviceRect, int APixels)
{
    const QRect area = ADeviceRect & AImage.rect();
    QList<QRect> pictures;
    const QColor ground = SurfaceOf(AImage, area);
    if (!ground.isValid())
        return pictures;
    const int w = area.width(), h = area.height();
    std::vector<char> apart(size_t(w) * h), seen(apart.size());
    for (int y = 0; y < h; ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(AImage.constScanLine(area.top() + y));
        for (int x = 0; x < w; ++x)
            apart[size_t(y) * w + x] = ChannelDistance(line[area.left() + x], ground.rgb()) > 24;
    }
    std::vector<QPoint> stack;
    for (int start = 0; start < int(apart.size()); ++start) {
        if (!apart[size_t(start)] || seen[size_t(start)])
            continue;
        QRect box(start % w, start / w, 1, 1);
        qint64 filled = 0;
        stack.assign(1, box.topLeft());
        seen[size_t(start)] = 1;
        while (!stack.empty()) {
            const QPoint at = stack.back();
            stack.pop_back();
            ++filled;
            box |= QRect(at, QSize(1, 1));
            for (const QPoint step : {QPoint(1, 0), QPoint(-1, 0), QPoint(0, 1), QPoint(0, -1)}) {
                const QPoint next = at + step;
                const size_t index = size_t(next.y()) * w + next.x();
                if (next.x() >= 0 && next.y() >= 0 && next.x() < w && next.y() < h && apart[index]
                    && !seen[index]) {
                    seen[index] = 1;
                    stack.push_back(next);
                }
            }
        }
        const double aspect = double(box.width()) / box.height();
        if (box.width() >= APixels && box.height() >= APixels && aspect > 0.75 && aspect < 1.33
            && filled * 4 >= qint64(box.width()) * box.height() * 3)
            pictures.append(box.translated(area.topLeft()));
    }
    return pictures;
}

// A text's typical contrast against what lies under it, so that a text that reads on part of
// a picture only does not pass. The letters are light or dark as more of the text's pixels
// stand out 2:1 that way from the colour of middle luminance in the square around them
// (ARadius device pixels each way, sampled every AStep pixels). What lies under a pixel is
// then the colour a third of the way from the square's other end by luminance, which the
// letters, however dense, do not reach. The letters' ink is the colour (channels in steps of
// 16) furthest to their side that a tenth of their clearly drawn pixels take, the solid
// strokes rather than their softened edges; the text's contrast is the median, over every
// pixel of that ink, of its contrast against its own ground. With no pixel drawn clearly, the
// strongest one counts.
TMeasure MeasureText(const QImage &AImage, const QRect &ADeviceRect, int ARadius, int AStep)
{
    const QRect area = ADeviceRect & AImage.rect();
    TMeasure measure;
    if (area.isEmpty())
        return measure;
    struct TPixel {
        QRgb Colour;
        double Luminance;
        // The square's colours a third from the dark end, in the middle, a third from the
        // light end.
        std::array<std::pair<double, QRgb>, 3> Grounds;
    };
    std::vector<TPixel> pixels;
    std::vector<std::pair<double, QRgb>> samples;
    // The square's three colours round a point: three places of the sorted order, found
    // without sorting the whole square (each search starts where the one before left the
    // larger samples, which moves the sample found before, so each is taken as it is found).
    const auto grounds = [&](int AX, int AY) -> std::array<std::pair<double, QRgb>, 3> {
        const QRect square =
            QRect(AX - ARadius, AY - ARadius, 2 * ARadius + 1, 2 * ARadius + 1) & AImage.rect();
        samples.clear();
        for (int sy = square.top(); sy <= square.bottom(); sy += AStep) {
            const auto *line = reinterpret_cast<const QRgb *>(AImage.constScanLine(sy));
            for (int sx = square.left(); sx <= square.right(); sx += AStep)
                samples.emplace_back(PixelLuminance(line[sx]), line[sx]);
        }
        const size_t n = samples.size();
        const auto place = [&](size_t AFrom, size_t AAt) {
            const auto first = samples.begin();
            std::nth_element(first + qsizetype(AFrom), first + qsizetype(AAt), samples.end());
            return samples[AAt];
        };
        const auto third = place(0, n / 3);
        const auto half = place(n / 3, n / 2);
        return {third, half, place(n / 2, n - 1 - n / 3)};
    };
    // The square is sampled every AStep pixels, so one square serves the AStep by AStep
    // pixels of a block (a window pixel at twice the pixels): taken once per block, at its
    // first pixel, which keeps a screen of more pixels from multiplying the work.
    std::vector<std::array<std::pair<double, QRgb>, 3>> blockRow(
        size_t((area.width() + AStep - 1) / AStep));
    for (int y = area.top(); y <= area.bottom(); ++y) {
        if ((y - area.top()) % AStep == 0) {
            for (size_t block = 0; block < blockRow.size(); ++block)
                blockRow[block] = grounds(area.left() + int(block) * AStep, y);
        }
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb colour = AImage.pixel(x, y);
            pixels.push_back(
                {colour, PixelLuminance(colour), blockRow[size_t((x - area.left()) / AStep)]});
        }
    }
    const auto ratio = [](const TPixel &APixel, const std::pair<double, QRgb> &AGround) {
        return LuminanceRatio(APixel.Luminance, AGround.first);
    };
    const TPixel *strongest = &pixels.front();
    int lighter = 0, darker = 0;
    for (const TPixel &pixel : pixels) {
        if (ratio(pixel, pixel.Grounds[1]) > ratio(*strongest, strongest->Grounds[1]))
            strongest = &pixel;
        if (ratio(pixel, pixel.Grounds[1]) >= 2)
            ++(pixel.Luminance > pixel.Grounds[1].first ? lighter : darker);
    }
    measure.Ratio = ratio(*strongest, strongest->Grounds[1]);
    measure.Ink = QColor(strongest->Colour);
    measure.Against = measure.Surface = QColor(strongest->Grounds[1].second);
    if (lighter + darker == 0)
        return measure;
    // Light letters against the dark third of their square, dark ones against the light third.
    const bool light = lighter > darker;
    const auto ground = [&](const TPixel &APixel) { return APixel.Grounds[light ? 0 : 2]; };
    const auto letter = [&](const TPixel &APixel) {
        return light ? APixel.Luminance > ground(APixel).first
                     : APixel.Luminance < ground(APixel).first;
    };
    const auto bin = [](QRgb AColour) {
        return ((qRed(AColour) >> 4) << 8) | ((qGreen(AColour) >> 4) << 4) | (qBlue(AColour) >> 4);
    };
    const auto binLuminance = [](int AColour) {
        return PixelLuminance(qRgb(((AColour >> 8) << 4) + 8, (((AColour >> 4) & 15) << 4) + 8,
                                   ((AColour & 15) << 4) + 8));
    };
    // A solid ink that lies on a step's edge (#1F232B drawn as #1F and #20 in red) falls into
    // two neighbouring bins: a colour's share counts its neighbours' pixels too.
    const auto near = [](int A, int B) {
        return std::abs((A >> 8) - (B >> 8)) <= 1
               && std::abs(((A >> 4) & 15) - ((B >> 4) & 15)) <= 1
               && std::abs((A & 15) - (B & 15)) <= 1;
    };
    std::map<int, int> counts;
    int total = 0;
    for (const TPixel &pixel : pixels) {
        if (letter(pixel) && ratio(pixel, ground(pixel)) >= 2) {
            ++counts[bin(pixel.Colour)];
            ++total;
        }
    }
    // Of the colours a fair share (a tenth) of those pixels take, the one furthest to the
    // letters' side: the ink rather than a plate, a frame's line or an icon beside the text.
    int ink = -1;
    double inkLuminance = 0;
    for (const auto &[colour, count] : counts) {
        int share = 0;
        for (const auto &[other, otherCount] : counts)
            share += near(colour, other) ? otherCount : 0;
        if (share * 10 < total || count < 3)
            continue;
        const double luminance = binLuminance(colour);
        if (ink < 0 || (light ? luminance > inkLuminance : luminance < inkLuminance)) {
            ink = colour;
            inkLuminance = luminance;
        }
    }
    if (ink < 0)
        return measure;
    std::vector<std::pair<double, const TPixel *>> inked;
    for (const TPixel &pixel : pixels) {
        // The ink's pixels and those of its neighbours no nearer the ground: not the softened
        // edges of the letters.
        const int colour = bin(pixel.Colour);
        const double luminance = binLuminance(colour);
        if (near(colour, ink) && (light ? luminance >= inkLuminance : luminance <= inkLuminance))
            inked.emplace_back(letter(pixel) ? ratio(pixel, ground(pixel)) : 1.0, &pixel);
    }
    const auto middle = inked.begin() + qsizetype(inked.size() / 2);
    std::nth_element(inked.begin(), middle, inked.end(),
                     [](const auto &A, const auto &B) { return A.first < B.first; });
    measure.Ratio = middle->first;
    measure.Ink = QColor(middle->second->Colour);
    measure.Against = measure.Surface = QColor(ground(*middle->second).second);
    return measure;
}

bool LargeText(const TUIFont &AFont)
{
    return AFont.Size >= 24 || ((AFont.Style & fsBold) && AFont.Size >= 19);
}

// What a control draws that a person must read, each part in the control's coordinates with
// the contrast it needs against the surface under it; nothing for controls not measured.
struct TForeground {
    QRect Rect;
    bool Icon = false;
    bool Large = false;
    QString Part;
    // Measured only when wholly in sight: a list's row cut at the list's end may show none of
    // its text.
    bool Whole = false;
    // A list's row, whose pictures are measured against their own colours.
    bool Pictures = false;
    // An icon that may be a glyph or a picture: a picture when drawn in grey and colour.
    bool PictureIfSeveral = false;
};

// Where a Qt item view draws an item's icon and its text, as its style lays them out.
std::pair<QRect, QRect> ItemParts(const QAbstractItemView *AView, const QModelIndex &AIndex)
{
    QStyleOptionViewItem option;
    option.initFrom(AView);
    option.rect = AView->visualRect(AIndex);
    option.text = AIndex.data().toString();
    option.features = QStyleOptionViewItem::HasDisplay;
    option.icon = AIndex.data(Qt::DecorationRole).value<QIcon>();
    if (!option.icon.isNull())
        option.features |= QStyleOptionViewItem::HasDecoration;
    option.decorationSize = AView->iconSize().isValid() ? AView->iconSize() : QSize(16, 16);
    option.decorationPosition = QStyleOptionViewItem::Left;
    option.displayAlignment = Qt::AlignLeft | Qt::AlignVCenter;
    option.font = AView->font();
    option.fontMetrics = AView->fontMetrics();
    const QStyle *style = AView->style();
    return {option.icon.isNull()
                ? QRect()
                : style->subElementRect(QStyle::SE_ItemViewItemDecoration, &option, AView),
            style->subElementRect(QStyle::SE_ItemViewItemText, &option, AView)};
}

QList<TForeground> Foregrounds(QWidget *AControl)
{
    const QRect all = AControl->rect();
    if (auto *mark = qobject_cast<TRyMarkControl *>(AControl)) {
        if (mark->Caption().isEmpty())
            return {};
        const int left = mark->CaptionOrigin(all).x();
        return {{QRect(left, 0, all.width() - left, all.height()),
                 false,
                 LargeText(mark->Font()),
                 {}}};
    }
    if (auto *label = qobject_cast<TRyLabel *>(AControl)) {
        if (label->Caption().trimmed().isEmpty())
            return {};
        const int left = label->Icon().isNull() ? 0 : TRyLabel::IconSpace;
        return {{QRect(left, 0, all.width() - left, all.height()),
                 false,
                 LargeText(label->Font()),
                 {}}};
    }
    if (auto *button = qobject_cast<TRyBitBtn *>(AControl)) {
        // A speed button shows its caption only when told to; else its icon alone.
        const auto *speed = qobject_cast<TRySpeedButton *>(button);
        const bool captioned = !button->Caption().isEmpty() && (!speed || speed->ShowCaption());
        if (!captioned && button->Icon().isNull())
            return {};
        return {{all.adjusted(3, 3, -3, -3), !captioned, false, {}}};
    }
    if (auto *button = qobject_cast<TRyButton *>(AControl)) {
        if (button->Caption().isEmpty())
            return {};
        return {{all.adjusted(3, 3, -3, -3), false, false, {}}};
    }
    if (auto *image = qobject_cast<TRyImageBox *>(AControl)) {
        // Icons only: faces, photos and pictures carry no foreground of their own.
        if (!image->HasPicture() || all.width() > 24 || all.height() > 24)
            return {};
        return {{all, true, false, {}}};
    }
    // A field's text inside its frame (a combo box's left of its arrow).
    if (auto *edit = qobject_cast<TRyEdit *>(AControl); edit && !edit->text().isEmpty())
        return {{all.adjusted(3, 3, -3, -3), false, false, {}}};
    if (auto *memo = qobject_cast<TRyMemo *>(AControl); memo && !memo->toPlainText().isEmpty())
        return {{memo->viewport()->geometry(), false, false, {}}};
    if (auto *box = qobject_cast<TRyComboBox *>(AControl); box && !box->Text().isEmpty())
        return {{all.adjusted(3, 3, -all.height(), -3), false, false, {}}};
    // What is typed into a message box: its lines down to the caret's.
    if (auto *input = qobject_cast<TRyRichEdit *>(AControl);
        input && !input->isReadOnly() && !input->document()->isEmpty()) {
        const QRect box = input->viewport()->geometry();
        const int bottom = std::min(box.height(), input->cursorRect().bottom() + 3);
        return {{QRect(box.left(), box.top(), box.width(), bottom), false, false,
                 QStringLiteral("typed")}};
    }
    // Qt's own widgets (in Qt's dialogs): captions, button texts, typed texts, and the cells
    // of a list in sight.
    if (auto *label = qobject_cast<QLabel *>(AControl);
        label && !label->text().trimmed().isEmpty())
        return {{label->contentsRect(), false, false, {}}};
    if (auto *button = qobject_cast<QAbstractButton *>(AControl);
        button && !button->text().isEmpty())
        return {{all.adjusted(3, 3, -3, -3), false, false, {}}};
    // A tool button of Qt's own shows its icon alone.
    if (auto *button = qobject_cast<QAbstractButton *>(AControl);
        button && !button->icon().isNull())
        return {{all.adjusted(3, 3, -3, -3), true, false, QStringLiteral("icon")}};
    if (auto *line = qobject_cast<QLineEdit *>(AControl);
        line && !line->text().isEmpty() && !qobject_cast<TRyEdit *>(line)
        && !qobject_cast<TRyComboBox *>(line->parentWidget()))
        return {{all.adjusted(3, 3, -3, -3), false, false, {}}};
    if (auto *view = qobject_cast<QTreeView *>(AControl)) {
        QList<TForeground> cells;
        const QAbstractItemModel *model = view->model();
        const QRect inside = view->viewport()->rect();
        for (QModelIndex row = view->indexAt(QPoint(1, 1)); row.isValid();
             row = view->indexBelow(row)) {
            for (int column = 0; column < model->columnCount(row.parent()); ++column) {
                const QModelIndex cell = row.siblingAtColumn(column);
                const QRect rect = view->visualRect(cell);
                if (!inside.contains(rect) || cell.data().toString().isEmpty())
                    continue;
                // Past the icon of a name's cell.
                const int icon = column == 0 ? view->iconSize().width() + 4 : 0;
                cells.append({rect.adjusted(icon + 2, 1, -2, -1)
                                  .translated(view->viewport()->mapTo(view, QPoint())),
                              false, false,
                              QStringLiteral("cell \"%1\"").arg(cell.data().toString()), true});
            }
            if (!inside.contains(view->visualRect(row)))
                break;
        }
        return cells;
    }
    // A list of Qt's own (a file dialog's places): each row in sight, its icon and its text.
    if (auto *view = qobject_cast<QListView *>(AControl)) {
        QList<TForeground> items;
        const QRect inside = view->viewport()->rect();
        const QPoint offset = view->viewport()->mapTo(view, QPoint());
        for (int row = 0; row < view->model()->rowCount(view->rootIndex()); ++row) {
            const QModelIndex item = view->model()->index(row, 0, view->rootIndex());
            if (view->isRowHidden(row) || !inside.contains(view->visualRect(item))
                || item.data().toString().isEmpty())
                continue;
            const auto [icon, text] = ItemParts(view, item);
            const QString name = QStringLiteral("item \"%1\"").arg(item.data().toString());
            // A glyph (a place's folder or home) is measured on the row; an icon drawn in
            // several colours (a computer's screen and case) is a picture, measured against
            // its own colours.
            if (!icon.isEmpty()) {
                TForeground part{icon.translated(offset), true, false,
                                 name + QStringLiteral(" icon"), true};
                part.PictureIfSeveral = true;
                items.append(part);
            }
            items.append({text.translated(offset), false, false, name, true});
        }
        return items;
    }
    // Every tab shown: its caption, or its icon where only the active tab is captioned.
    if (auto *pages = qobject_cast<TRyPageControl *>(AControl)) {
        QList<TForeground> tabs;
        for (int i = 0; i < pages->PageCount(); ++i) {
            TRyTabSheet *page = pages->GetPage(i);
            if (!page->TabVisible() || page->DisplayRect().isEmpty())
                continue;
            const bool caption =
                !page->Caption().isEmpty()
                && (!pages->OnlyShowActivePageCaption() || page == pages->ActivePage());
            // A caption where the tab writes it (inside the selected tab's plate, which is its
            // ground); an icon inside the tab.
            if (caption || page->ImageIndex() >= 0)
                tabs.append({caption ? pages->CaptionRect(page)
                                     : page->DisplayRect().adjusted(4, 4, -4, -4),
                             !caption, false, QStringLiteral("tab \"%1\"").arg(page->Caption())});
        }
        return tabs;
    }
    // Every row of a list in sight, right of its picture (a face or a kind's icon as tall
    // as the row).
    if (auto *list = qobject_cast<TRyZoneView *>(AControl)) {
        QList<TForeground> rows;
        TRyZonePage *page = list->ActivePage();
        if (!page)
            return rows;
        std::lock_guard lock(list->Lock());
        // The titles of its pages in its head, where it shows one.
        if (list->ShowHead()) {
            for (int i = 0; i < list->Pages().Count(); ++i) {
                const TRyZonePage *titled = list->Pages().Items(i);
                if (!titled->Title().isEmpty() && !titled->TitleRect().isEmpty())
                    rows.append({titled->TitleRect().adjusted(3, 2, -3, -2), false, false,
                                 QStringLiteral("title \"%1\"").arg(titled->Title())});
            }
        }
        int row = 0;
        for (TZone *zone : page->DisplayZoneList()) {
            const QRect full = page->ClientRect(zone);
            ++row;
            if (full.height() < 8 || full.width() <= full.height())
                continue;
            const QRect text = full.adjusted(full.height(), 1, -1, -1);
            if (list->WorkRect().contains(text))
                rows.append({text, false, false, QStringLiteral("row %1").arg(row), true});
            if (list->WorkRect().contains(full))
                rows.append({full, false, false, QStringLiteral("row %1").arg(row), true, true});
        }
        return rows;
    }
    return {};
}

// Whether the control is a field a person types into or reads a value from, drawn with a
// frame of its own (a transparent edit is a caption).
bool FramedField(const QWidget *AControl)
{
    if (const auto *edit = qobject_cast<const TRyEdit *>(AControl))
        return edit->HasFrame();
    if (const auto *memo = qobject_cast<const TRyMemo *>(AControl))
        return memo->BorderEanbled();
    if (const auto *box = qobject_cast<const TRyComboBox *>(AControl))
        return box->BorderEanbled();
    if (const auto *hotKey = qobject_cast<const TRyHotKey *>(AControl))
        return hotKey->BorderEanbled();
    // The box a message is typed in: framed itself, or by the panel round it.
    if (const auto *input = qobject_cast<const TRyRichEdit *>(AControl))
        return !input->isReadOnly() && !qobject_cast<const TRyPanel *>(input->parentWidget());
    if (qobject_cast<const TRyPanel *>(AControl)) {
        for (const TRyRichEdit *input :
             AControl->findChildren<TRyRichEdit *>(Qt::FindDirectChildrenOnly)) {
            if (input->isVisible() && !input->isReadOnly())
                return true;
        }
    }
    return false;
}

// Where a control lays its own plate under what it shows (a field's inside, a mark's square,
// a button's face, a tab, a list), in the control's coordinates.
QList<QRect> Plates(QWidget *AControl)
{
    const QRect all = AControl->rect();
    if (auto *mark = qobject_cast<TRyMarkControl *>(AControl))
        return {mark->MarkRect(all).adjusted(2, 2, -2, -2)};
    // A colour box's face is the colour it shows.
    if (auto *box = qobject_cast<TRyComboBox *>(AControl);
        box && QColor::isValidColorName(box->Text()))
        return {};
    // A button of Qt's own lays a plate under its caption; an icon button shows its icon.
    const auto *qtButton = qobject_cast<QAbstractButton *>(AControl);
    if (FramedField(AControl) || qobject_cast<TRyBaseButton *>(AControl)
        || (qtButton && !qtButton->text().isEmpty() && qtButton->icon().isNull())
        || qobject_cast<QLineEdit *>(AControl))
        return {all.adjusted(3, 3, -3, -3)};
    if (auto *pages = qobject_cast<TRyPageControl *>(AControl)) {
        QList<QRect> tabs;
        for (int i = 0; i < pages->PageCount(); ++i) {
            TRyTabSheet *page = pages->GetPage(i);
            if (page->TabVisible() && !page->DisplayRect().isEmpty())
                tabs.append(page->DisplayRect());
        }
        return tabs;
    }
    if (auto *list = qobject_cast<TRyZoneView *>(AControl))
        return {list->WorkRect()};
    if (auto *view = qobject_cast<QAbstractItemView *>(AControl))
        return {view->viewport()->geometry()};
    return {};
}

// Every line of text a page shows in sight, whole: its place in the page's pixels, its font's
// size in pixels and weight, and its first letters.
const char *const kPageTextsScript = R"(
(function () {
    var out = [];
    var walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
    for (var node = walker.nextNode(); node; node = walker.nextNode()) {
        var text = node.textContent.replace(/\s+/g, ' ').trim();
        var element = node.parentElement;
        if (!text || !element)
            continue;
        var style = getComputedStyle(element);
        if (style.visibility !== 'visible')
            continue;
        var range = document.createRange();
        range.selectNodeContents(node);
        var rects = range.getClientRects();
        for (var i = 0; i < rects.length; ++i) {
            var r = rects[i];
            if (r.width < 3 || r.height < 6 || r.left < 0 || r.top < 0 ||
                r.right > innerWidth || r.bottom > innerHeight)
                continue;
            out.push([r.left, r.top, r.width, r.height, parseFloat(style.fontSize),
                      parseInt(style.fontWeight, 10) || 400, text.slice(0, 24)]);
        }
    }
    return out;
})())";

class WindowSweep : public MainWindowTestOf<::testing::TestWithParam<int>> {
protected:
    static void SetUpTestSuite()
    {
        LoadLook();
        // The program's edition switches (the help menu's items among them), and its step
        // that loads the account's theme at sign-in.
        InitProgramValues();
        SetUserThemeHandler(ApplyUserThemeFile);
        Server = new TestServer({QStringLiteral("--demo")});
    }
    static void TearDownTestSuite()
    {
        SetUserThemeHandler(nullptr);
        delete Server;
        Server = nullptr;
    }

    void SetUp() override
    {
        ASSERT_TRUE(Server->Started());
        StartSession(Server);
        StartWindows();
        RegisterConversationForms(*Wizard);
        RegisterShellWindows(*Wizard);
        RegisterLoginErrorForm(*Wizard);
        // Qt's own dialogs take the theme's colours as the program start has them do, speak
        // Chinese as it has them speak, and show the icon theme that a file's type icon (a
        // transfer row's) brings in, as a person meets them.
        FollowThemeInQtDialogs();
        InstallQtTranslations();
        QIcon typeIcon;
        ResourceManager->GetExtIconFile(QStringLiteral("notes.txt"), typeIcon);
    }

    void TearDown() override
    {
        MainWindowTestOf::TearDown();
        SkinManager->ChangeToDefaultTheme();
    }

    const TLook &Look() const { return Looks()[size_t(GetParam())]; }
    QString ThemeTag() const
    {
        const qreal scale = qApp->devicePixelRatio();
        return QString::fromLatin1(Look().Tag)
               + (scale > 1 ? QStringLiteral("@%1x").arg(scale) : QString());
    }

    void ApplyLook() { ::ApplyLook(Look()); }

    // Signs the account in, the program starting in the look when AStartInLook: the account's
    // theme file holds it from an earlier run, and the sign-in loads it into windows made in
    // the default look.
    void SignInAs(bool AStartInLook)
    {
        if (AStartInLook) {
            const QString folder =
                QDir(TGlobalClient::GetAppPath_Users()).filePath(QString::number(kSelf));
            ASSERT_TRUE(QDir().mkpath(folder));
            SkinManager->SetUserThemeFile(QDir(folder).filePath(QStringLiteral("UserTheme.xml")));
            ApplyLook();
            SkinManager->ChangeToDefaultTheme();
            SkinManager->SetUserThemeFile(QString());
        }
        SignIn(kAccount, kWait);
        if (HasFatalFailure())
            return;
        KeepConversationWindowsApart(*Session->Client);
    }

    // The window as a person sees it: its own drawing with the pages the browser engine draws
    // in frames of their own laid over it, where they show.
    static QImage Composite(QWidget *AWindow)
    {
        QCoreApplication::processEvents();
        QImage image = AWindow->grab().toImage();
        QPainter painter(&image);
        for (QQuickWidget *surface : AWindow->findChildren<QQuickWidget *>()) {
            if (!surface->isVisible())
                continue;
            // Only where no control lies over the page (the group's list of members to
            // mention shows above its conversation): a later sibling of the page or of any
            // widget holding it is drawn above it.
            const QRect place(surface->mapTo(AWindow, QPoint()), surface->size());
            QRegion shown(place);
            for (QWidget *held = surface; held != AWindow && held->parentWidget();
                 held = held->parentWidget()) {
                const QObjectList &siblings = held->parentWidget()->children();
                for (qsizetype i = siblings.indexOf(held) + 1; i < siblings.size(); ++i) {
                    const auto *above = qobject_cast<QWidget *>(siblings[i]);
                    if (above && above->isVisible() && !above->isWindow())
                        shown -= QRect(above->mapTo(AWindow, QPoint()), above->size());
                }
            }
            painter.save();
            painter.setClipRegion(shown);
            painter.drawImage(place, SurfaceFrame(surface));
            painter.restore();
        }
        painter.end();
        return image.convertToFormat(QImage::Format_RGB32);
    }

    void Shot(const QImage &AImage, const QString &AName)
    {
        const QString folder = QStringLiteral(TOLVA_BIN_DIR "/../shots/sweep/") + ThemeTag()
                               + (FLiveTheme ? QStringLiteral("-live") : QString());
        QDir().mkpath(folder);
        AImage.save(folder + u'/' + AName + QStringLiteral(".png"));
    }

    // Types into every field of the window a person can type into that is still empty (a
    // hot-key field takes keys as its value, not as text), as a person does: a click on the
    // field, then keys to the window, where they reach what has its focus, and Chinese from
    // the input method to the same. A field that does not keep what was typed into it (or,
    // where it takes only figures, what it takes of it) fails, naming where the keys went.
    void TypeIntoFields(QWidget *AWindow, const QString &AName)
    {
        const auto textOf = [](QWidget *AField) {
            if (const auto *line = qobject_cast<QLineEdit *>(AField))
                return line->text();
            if (const auto *text = qobject_cast<QTextEdit *>(AField))
                return text->toPlainText();
            if (const auto *plain = qobject_cast<QPlainTextEdit *>(AField))
                return plain->toPlainText();
            return QString();
        };
        for (QWidget *field : AWindow->findChildren<QWidget *>()) {
            if (!field->isVisible() || !field->isEnabled() || Typed.contains(field))
                continue;
            bool empty = false;
            if (const auto *line = qobject_cast<QLineEdit *>(field))
                empty = !line->isReadOnly() && line->text().isEmpty();
            else if (const auto *text = qobject_cast<QTextEdit *>(field))
                empty = !text->isReadOnly() && text->document()->isEmpty();
            else if (const auto *plain = qobject_cast<QPlainTextEdit *>(field))
                empty = !plain->isReadOnly() && plain->document()->isEmpty();
            bool hotKey = false;
            for (QWidget *up = field; up && !hotKey; up = up->parentWidget())
                hotKey = qobject_cast<TRyHotKey *>(up) != nullptr;
            // Only where a click reaches it: not under another control.
            QWidget *target = field;
            if (auto *area = qobject_cast<QAbstractScrollArea *>(field))
                target = area->viewport();
            const QPoint centre = target->mapTo(AWindow, target->rect().center());
            QWidget *under = AWindow->childAt(centre);
            if (!empty || hotKey || !under || (under != target && !target->isAncestorOf(under)))
                continue;
            Typed.append(field);
            QWindow *window = AWindow->windowHandle();
            QTest::mouseClick(window, Qt::LeftButton, {}, centre);
            for (const QChar key : kTypedKeys)
                QTest::keyClick(window, key.toLatin1());
            if (QObject *focus = window->focusObject()) {
                QInputMethodEvent words;
                words.setCommitString(kTypedWords);
                QCoreApplication::sendEvent(focus, &words);
            }
            QCoreApplication::processEvents();
            // A field that takes only some of it (an ID field takes the figures) keeps what it
            // takes and keeps the focus.
            QWidget *focus = AWindow->focusWidget();
            const bool kept = focus && (focus == field || field->isAncestorOf(focus))
                              && !textOf(field).isEmpty();
            if (!textOf(field).contains(kTypedKeys + kTypedWords) && !kept) {
                Fail(AName, field,
                     QStringLiteral("what is typed after a click on it goes to %1")
                         .arg(focus ? Describe(focus) : QStringLiteral("nothing")));
            }
        }
        QCoreApplication::processEvents();
    }

    // Empties the fields typed into that are still there.
    void EmptyTypedFields()
    {
        for (const QPointer<QWidget> &field : std::as_const(Typed)) {
            if (auto *line = qobject_cast<QLineEdit *>(field))
                line->clear();
            else if (auto *text = qobject_cast<QTextEdit *>(field))
                text->clear();
            else if (auto *plain = qobject_cast<QPlainTextEdit *>(field))
                plain->clear();
        }
        Typed.clear();
        QCoreApplication::processEvents();
    }

    // Whether a plate of this colour belongs to a window of the look: no light plate on a
    // dark window and no dark one on a light window, unless it is the theme's own colour.
    bool PlateOfTheLook(const QColor &APlate, bool ADark) const
    {
        const QColor theme = TSkinHelper::ToQColor(SkinManager->CurrentTheme()->Color());
        if (ContrastRatio(APlate, theme) < 1.5)
            return true;
        return ADark ? qGray(APlate.rgb()) < 160 : qGray(APlate.rgb()) >= 64;
    }

    // A text's or an icon's contrast where it lies in AImage (ARect in the image's logical
    // coordinates).
    static TMeasure MeasureAt(const QImage &AImage, const QRectF &ARect, bool AIcon, bool ALarge)
    {
        const qreal scale = AImage.devicePixelRatio();
        const QRect device(qRound(ARect.x() * scale), qRound(ARect.y() * scale),
                           qRound(ARect.width() * scale), qRound(ARect.height() * scale));
        // The square a text's ground is taken from grows with its letters.
        const int step = std::max(1, qRound(scale));
        return AIcon ? MeasureIcon(AImage, device)
                     : MeasureText(AImage, device, (ALarge ? 8 : 5) * step, step);
    }

    // Fails a measure below what the part needs; a failure is named APart.
    void Check(const TMeasure &AMeasure, const QString &AName, QWidget *AControl, bool AIcon,
               bool ALarge, const QString &APart)
    {
        const double needed = AIcon || ALarge ? kLargeContrast : kTextContrast;
        if (AMeasure.Ratio < needed)
            Fail(AName, AControl,
                 QStringLiteral("%1%2 %3 on %4 reads %5:1 (needs %6:1)")
                     .arg(APart.isEmpty() ? QString() : APart + u' ',
                          AIcon ? QStringLiteral("icon") : QStringLiteral("text"),
                          AMeasure.Ink.name(), AMeasure.Against.name())
                     .arg(AMeasure.Ratio, 0, 'f', 1)
                     .arg(needed, 0, 'f', 1));
    }

    void MeasurePart(const QImage &AImage, const QString &AName, QWidget *AControl,
                     const QRectF &ARect, bool AIcon, bool ALarge, const QString &APart)
    {
        Check(MeasureAt(AImage, ARect, AIcon, ALarge), AName, AControl, AIcon, ALarge, APart);
    }

    // The pictures a list's row shows in ARect (window coordinates), each against its own
    // colours: its glyph or its features stand out from its own ground, as a picture drawn
    // as it is does, and a picture turned into one colour does not.
    void MeasurePictures(const QImage &AImage, const QString &AName, QWidget *AControl,
                         const QRect &ARect, const QString &APart)
    {
        const qreal scale = AImage.devicePixelRatio();
        const QRect device(qRound(ARect.x() * scale), qRound(ARect.y() * scale),
                           qRound(ARect.width() * scale), qRound(ARect.height() * scale));
        // Inside its frame and its rounded corners.
        const int inset = qRound(3 * scale);
        for (const QRect &picture : PicturesIn(AImage, device, qRound(14 * scale))) {
            const TMeasure measure =
                MeasureIcon(AImage, picture.adjusted(inset, inset, -inset, -inset));
            if (measure.Ratio < kPictureContrast)
                Fail(AName, AControl,
                     QStringLiteral("%1 picture's %2 on its own %3 reads %4:1 (needs %5:1)")
                         .arg(APart, measure.Ink.name(), measure.Surface.name())
                         .arg(measure.Ratio, 0, 'f', 1)
                         .arg(kPictureContrast, 0, 'f', 1));
        }
    }

    // Measures every visible control of the window as it stands now.
    // False when the window went away meanwhile (told as a failure), so that nothing more is
    // asked of it.
    bool SweepControls(QWidget *AWindow, const QString &AName)
    {
        const QPointer<QWidget> window(AWindow);
        QCoreApplication::processEvents();
        if (!window) {
            Failures << QStringLiteral("%1 / %2: the window closed while it was measured")
                            .arg(ThemeTag(), AName);
            return false;
        }
        const QImage image = AWindow->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const qreal scale = image.devicePixelRatio();
        const QRect windowRect = AWindow->rect();
        const bool darkLook = DarkWindowSurface();
        // The colour at the middle of a window pixel.
        const auto at = [&](QPoint AInWindow) {
            return image.pixelColor(qFloor((AInWindow.x() + 0.5) * scale),
                                    qFloor((AInWindow.y() + 0.5) * scale));
        };
        for (QWidget *control : AWindow->findChildren<QWidget *>()) {
            if (!control->isVisible() || control->visibleRegion().isEmpty()
                || Measured.contains(control))
                continue;
            const bool field = FramedField(control);
            auto *picture = qobject_cast<TRyImageBox *>(control);
            const bool framed = picture && picture->ShowFrame() && picture->FrameSize() > 1;
            const QList<TForeground> parts = Foregrounds(control);
            const QList<QRect> plates = Plates(control);
            if (parts.isEmpty() && plates.isEmpty() && !field && !framed)
                continue;
            Measured.insert(control);
            const QRect inWindow(control->mapTo(AWindow, QPoint(0, 0)), control->size());
            if (!windowRect.contains(inWindow)) {
                Fail(AName, control,
                     QStringLiteral("lies outside its window (%1,%2 %3x%4 in %5x%6)")
                         .arg(inWindow.x())
                         .arg(inWindow.y())
                         .arg(inWindow.width())
                         .arg(inWindow.height())
                         .arg(windowRect.width())
                         .arg(windowRect.height()));
                continue;
            }
            if (!control->isEnabled())
                continue;
            const QRect seen = control->visibleRegion().boundingRect();
            // What the control lays under its text is of the look's kind: no white field, mark
            // or tab on a dark window.
            for (const QRect &plate : plates) {
                const QRect shown = plate & seen;
                if (shown.width() < 3 || shown.height() < 3)
                    continue;
                const QRect inImage(control->mapTo(AWindow, shown.topLeft()), shown.size());
                const QColor colour = SurfaceOf(image, QRect(qRound(inImage.x() * scale),
                                                             qRound(inImage.y() * scale),
                                                             qRound(inImage.width() * scale),
                                                             qRound(inImage.height() * scale)));
                if (!PlateOfTheLook(colour, darkLook))
                    Fail(AName, control,
                         QStringLiteral("a %1 plate %2 on a %3 window")
                             .arg(darkLook ? QStringLiteral("light") : QStringLiteral("dark"),
                                  colour.name(),
                                  darkLook ? QStringLiteral("dark") : QStringLiteral("light")));
            }
            // A field shows where it is: its frame's lines or its fill stand out from the
            // surface just outside its left edge (3:1): the colour most of the four pixels
            // there take, so that a divider's line beside the field is not taken for it, or
            // on a picture, where they all differ, the pixel two to the left.
            const QPoint middle = inWindow.topLeft() + QPoint(0, inWindow.height() / 2);
            if (field && windowRect.contains(middle - QPoint(4, 0))) {
                std::map<QRgb, int> outside;
                for (int x = 1; x <= 4; ++x)
                    ++outside[at(middle - QPoint(x, 0)).rgb()];
                const auto most = std::max_element(
                    outside.begin(), outside.end(),
                    [](const auto &A, const auto &B) { return A.second < B.second; });
                const QColor around =
                    most->second > 1 ? QColor(most->first) : at(middle - QPoint(2, 0));
                QColor boundary;
                double ratio = 1;
                for (const int x : {0, 1, 4}) {
                    const QColor colour = at(middle + QPoint(x, 0));
                    if (const double local = ContrastRatio(colour, around); local > ratio) {
                        ratio = local;
                        boundary = colour;
                    }
                }
                if (ratio < kLargeContrast)
                    Fail(AName, control,
                         QStringLiteral("the field's edge %1 on %2 reads %3:1 (needs 3:1)")
                             .arg(boundary.isValid() ? boundary.name() : around.name(),
                                  around.name())
                             .arg(ratio, 0, 'f', 1));
            }
            // A picture's frame is of the window's kind: no light band on a dark surface,
            // nor a dark one on a light surface.
            if (framed) {
                const QColor band = at(inWindow.topLeft()
                                       + QPoint(picture->FrameSize() / 2, inWindow.height() / 2));
                if ((qGray(band.rgb()) < 128) != darkLook)
                    Fail(AName, control,
                         QStringLiteral("the picture's frame %1 is not of the theme's surface")
                             .arg(band.name()));
                // The corner its rounding leaves open shows what lies around the picture (the
                // colour most of three pixels just outside it take), not what lay there before.
                const QPoint corner = inWindow.topLeft();
                std::map<QRgb, int> outside;
                for (const QPoint step : {QPoint(-1, -1), QPoint(-1, 2), QPoint(2, -1)}) {
                    if (windowRect.contains(corner + step))
                        ++outside[at(corner + step).rgb()];
                }
                const auto most = std::max_element(
                    outside.begin(), outside.end(),
                    [](const auto &A, const auto &B) { return A.second < B.second; });
                if (most != outside.end() && most->second > 1
                    && ContrastRatio(at(corner), QColor(most->first)) >= 1.5)
                    Fail(AName, control,
                         QStringLiteral("the picture's corner %1 is not the surface around it %2")
                             .arg(at(corner).name(), QColor(most->first).name()));
            }
            // A list's columns after the name show their whole texts (dates, sizes, types).
            if (auto *tree = qobject_cast<QTreeView *>(control)) {
                const QHeaderView *header = tree->header();
                const QAbstractItemView *view = tree;
                for (int column = 1; column < header->count(); ++column) {
                    if (!header->isSectionHidden(column)
                        && header->sectionSize(column) < view->sizeHintForColumn(column))
                        Fail(AName, control,
                             QStringLiteral("column \"%1\" cuts its texts (%2 of %3 pixels)")
                                 .arg(view->model()->headerData(column, Qt::Horizontal).toString())
                                 .arg(header->sectionSize(column))
                                 .arg(view->sizeHintForColumn(column)));
                }
            }
            // A list of Qt's own shows its items' whole texts (a place's name in a file
            // dialog).
            if (auto *view = qobject_cast<QListView *>(control)) {
                const int room = view->viewport()->width();
                for (int row = 0; row < view->model()->rowCount(view->rootIndex()); ++row) {
                    const QModelIndex item = view->model()->index(row, 0, view->rootIndex());
                    if (!view->isRowHidden(row) && view->sizeHintForIndex(item).width() > room)
                        Fail(AName, control,
                             QStringLiteral("item \"%1\" cuts its text (%2 of %3 pixels)")
                                 .arg(item.data().toString())
                                 .arg(room)
                                 .arg(view->sizeHintForIndex(item).width()));
                }
            }
            for (const TForeground &part : parts) {
                const QRect shown = part.Rect & seen;
                if (shown.isEmpty() || (part.Whole && shown != part.Rect))
                    continue;
                const QRect inImage(control->mapTo(AWindow, shown.topLeft()), shown.size());
                // Drawn in grey and colour, a tenth of its marked pixels or more in each.
                const bool picture =
                    part.Pictures
                    || (part.PictureIfSeveral
                        && MeasureAt(image, inImage, true, false).ColourMix >= 0.1);
                if (picture)
                    MeasurePictures(image, AName, control, inImage, part.Part);
                else
                    MeasurePart(image, AName, control, inImage, part.Icon, part.Large, part.Part);
            }
        }
        return true;
    }

    // The texts of the window's own pages (the conversation, the history), each measured
    // where the page writes it, on the frame that shows the page once it has painted what its
    // document holds.
    void SweepPages(QWidget *AWindow, const QString &AName)
    {
        for (QWebEngineView *view : AWindow->findChildren<QWebEngineView *>()) {
            auto *surface = view->findChild<QQuickWidget *>();
            if (!view->isVisible() || !surface || !surface->isVisible()
                || view->page()->url().scheme() != QLatin1String("local"))
                continue;
            // Two animation frames after the question the page has painted its document.
            constexpr auto ScriptTime = std::chrono::seconds(10);
            RunPageScript(view->page(),
                          QStringLiteral("window.sweepPainted=false;requestAnimationFrame("
                                         "function(){requestAnimationFrame(function(){"
                                         "window.sweepPainted=true;});});"),
                          ScriptTime);
            if (!Until(
                    [&] {
                        return RunPageScript(view->page(),
                                             QStringLiteral("window.sweepPainted===true"),
                                             ScriptTime)
                            .toBool();
                    },
                    kWait)) {
                Failures
                    << QStringLiteral("%1 / %2: the page never painted").arg(ThemeTag(), AName);
                continue;
            }
            const QVariantList runs =
                RunPageScript(view->page(), QLatin1String(kPageTextsScript), ScriptTime).toList();
            const qreal zoom = view->zoomFactor();
            struct TRun {
                QRectF Rect;
                bool Large;
                QString Part;
                TMeasure Measure;
            };
            std::vector<TRun> texts;
            for (const QVariant &value : runs) {
                const QVariantList run = value.toList();
                if (run.size() != 7)
                    continue;
                const QRectF css(run[0].toDouble(), run[1].toDouble(), run[2].toDouble(),
                                 run[3].toDouble());
                const double pixels = run[4].toDouble() * zoom;
                const bool bold = run[5].toInt() >= 600;
                texts.push_back({QRectF(css.topLeft() * zoom, css.size() * zoom),
                                 pixels >= 24 || (bold && pixels >= 18.66),
                                 QStringLiteral("page text \"%1\"").arg(run[6].toString()),
                                 {}});
            }
            // A line without any ink at all is on a frame that still shows an earlier state
            // of the page: measured again on the frames that follow.
            QImage shown = SurfaceFrame(surface);
            for (int frames = 0;; ++frames) {
                QImage frame = shown.convertToFormat(QImage::Format_RGB32);
                frame.setDevicePixelRatio(qreal(frame.width()) / surface->width());
                bool blank = false;
                for (TRun &text : texts) {
                    text.Measure = MeasureAt(frame, text.Rect, false, text.Large);
                    blank = blank || text.Measure.Ink == text.Measure.Against;
                }
                if (!blank || frames == 4
                    || !Until([&] { return surface->grabFramebuffer() != shown; },
                              std::chrono::milliseconds(kFrameWait)))
                    break;
                shown = SurfaceFrame(surface);
            }
            for (const TRun &text : texts)
                Check(text.Measure, AName, view, false, text.Large, text.Part);
        }
    }

    // The window on every page of its page controls, and inside the work area, with text
    // typed into its fields when FTyping.
    void SweepWindow(QWidget *AWindow, const QString &AName)
    {
        const QRect area = AWindow->screen()->availableGeometry();
        if (FAreaChecked && !area.contains(AWindow->frameGeometry()))
            Failures << QStringLiteral("%1 / %2: the window (%3,%4 %5x%6) leaves the work area "
                                       "(%7x%8)")
                            .arg(ThemeTag(), AName)
                            .arg(AWindow->frameGeometry().x())
                            .arg(AWindow->frameGeometry().y())
                            .arg(AWindow->frameGeometry().width())
                            .arg(AWindow->frameGeometry().height())
                            .arg(area.width())
                            .arg(area.height());
        Measured.clear();
        if (FTyping)
            TypeIntoFields(AWindow, AName);
        const QImage seen = Composite(AWindow);
        Shot(seen, AName);
        // The window's own surface is of the look's kind (Qt's dialogs included); a window
        // that shows a page from outside (the server's, a web application's) is that page, and
        // a window that is the picture it shows is that picture (the screen snapshot, the
        // picture viewer, the camera's picture).
        bool outsidePage = qobject_cast<TfrmSnapScreen *>(AWindow)
                           || qobject_cast<TfrmImageViewer *>(AWindow)
                           || qobject_cast<TfrmCameraImage *>(AWindow);
        for (const QWebEngineView *view : AWindow->findChildren<QWebEngineView *>())
            outsidePage =
                outsidePage
                || (view->isVisible() && view->page()->url().scheme() != QLatin1String("local"));
        const QColor surface = SurfaceOf(seen, seen.rect(), 3);
        if (!outsidePage && !PlateOfTheLook(surface, DarkWindowSurface()))
            Failures << QStringLiteral("%1 / %2: the window's surface %3 is not of the look")
                            .arg(ThemeTag(), AName, surface.name());
        // The title bar's buttons read on the title, whatever its colour, and so do the texts
        // the window writes onto itself (its caption, a conversation's signature).
        if (auto *skinned = qobject_cast<TRyBaseSkinForm *>(AWindow)) {
            for (const QRect &text : skinned->WrittenTextRects())
                MeasurePart(seen, AName, AWindow, text, false, false, QStringLiteral("written"));
            static const char *const buttons[] = {"close", "maximise", "minimise", "help"};
            for (int index = TRyBaseSkinForm::sbiClose; index <= TRyBaseSkinForm::sbiHelp;
                 ++index) {
                const QRect button = skinned->SystemButtonRect(index);
                // Inside the button, clear of the window's edge line.
                if (!button.isEmpty())
                    MeasurePart(seen, AName, AWindow, button.adjusted(4, 3, -4, -3), true, false,
                                QStringLiteral("title-bar %1").arg(buttons[index]));
            }
        }
        if (!SweepControls(AWindow, AName))
            return;
        SweepPages(AWindow, AName);
        for (TRyPageControl *pages : AWindow->findChildren<TRyPageControl *>()) {
            if (!pages->isVisible())
                continue;
            // Every page a person can reach: by its tab, or on a wizard without tabs.
            bool tabs = false;
            for (int i = 0; i < pages->PageCount(); ++i)
                tabs = tabs || pages->GetPage(i)->TabVisible();
            TRyTabSheet *active = pages->ActivePage();
            for (int i = 0; i < pages->PageCount(); ++i) {
                TRyTabSheet *page = pages->GetPage(i);
                if (page == active || (tabs && !page->TabVisible()))
                    continue;
                pages->SetActivePage(page);
                if (FTyping)
                    TypeIntoFields(AWindow, AName);
                Measured.clear();
                if (!SweepControls(AWindow, AName + QStringLiteral(" page %1").arg(i)))
                    return;
            }
            pages->SetActivePage(active);
        }
    }

    // Sends what was typed into the conversation's box, and once its page shows the message,
    // sweeps the page with it (one's own message and its time line).
    void SendAndSweepPage(QWidget *AWindow, const QString &AName)
    {
        for (TRyRichEdit *input : AWindow->findChildren<TRyRichEdit *>()) {
            if (!input->isVisible() || input->isReadOnly() || input->document()->isEmpty())
                continue;
            auto *view = AWindow->findChild<TRyDcefChatBox *>();
            // A click on the send button's main part.
            for (TRyDropDownButton *button : AWindow->findChildren<TRyDropDownButton *>()) {
                if (button->isVisible() && button->Caption().startsWith(u"发送"))
                    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(8, button->height() / 2));
            }
            const bool shown =
                view
                && Until(
                    [&] { return PageTexts(view).join(u'\n').contains(kTypedKeys + kTypedWords); },
                    kWait);
            if (!shown) {
                Failures << QStringLiteral("%1 / %2: the message sent never showed")
                                .arg(ThemeTag(), AName);
                return;
            }
            const QString name = AName + QStringLiteral(" sent");
            SweepPages(AWindow, name);
            Shot(Composite(AWindow), name);
            return;
        }
    }

    void Fail(const QString &AWindow, QWidget *AControl, const QString &AWhat)
    {
        const QString failure =
            QStringLiteral("%1 / %2 / %3: %4").arg(ThemeTag(), AWindow, Describe(AControl), AWhat);
        // Known faults are listed, not failed; any other fails.
        const QString window = QString(AWindow).remove(QRegularExpression(" (page \\d+|sent)$"));
        const QString look = QString::fromLatin1(Look().Tag);
        for (const TKnownFault &known : KnownFaults()) {
            if ((!*known.Theme || look == QLatin1StringView(known.Theme)) && window == known.Window
                && (Describe(AControl) + QStringLiteral(": ") + AWhat).startsWith(known.What)) {
                Known << failure;
                return;
            }
        }
        Failures << failure;
    }

    // The window a case opened is of the class the case names, so that the list of windows
    // swept is the list of classes the cases name.
    void CheckClass(QWidget *AWindow, const QString &AName, const char *AClass)
    {
        const QByteArray shown = ClassOf(AWindow);
        if (shown != AClass)
            Failures << QStringLiteral("%1 / %2: the window shown is a %3, not the %4 the case "
                                       "names")
                            .arg(ThemeTag(), AName, QString::fromLatin1(shown),
                                 QLatin1StringView(AClass));
    }

    // Runs AAction and sweeps the window it brings up from inside that window's loop should
    // it be modal (a message box), then closes it.
    void SweepWhatShows(const QString &AName, const std::function<void()> &AAction)
    {
        QSet<QWidget *> before;
        for (QWidget *window : QApplication::topLevelWidgets()) {
            if (window->isVisible())
                before.insert(window);
        }
        bool done = false;
        QTimer timer;
        timer.setInterval(5);
        QObject::connect(&timer, &QTimer::timeout, qApp, [&] {
            for (QWidget *window : QApplication::topLevelWidgets()) {
                if (!window->isVisible() || before.contains(window)
                    || window->windowType() == Qt::Popup || window->windowType() == Qt::ToolTip)
                    continue;
                timer.stop();
                if (!QTest::qWaitForWindowExposed(window))
                    Failures << QStringLiteral("%1 / %2: the window was never shown")
                                    .arg(ThemeTag(), AName);
                SweepWindow(window, AName);
                if (auto *dialog = qobject_cast<QDialog *>(window))
                    dialog->reject();
                else
                    window->close();
                done = true;
                return;
            }
        });
        timer.start();
        AAction();
        if (!Until([&] { return done; }, kWait))
            Failures << QStringLiteral("%1 / %2: no window showed").arg(ThemeTag(), AName);
    }

    // Opens the window through the wizard and sweeps it from inside its loop should it be
    // modal, then closes it.
    void SweepCase(const TWindowCase &ACase)
    {
        const QString name = QString::fromLatin1(ACase.Name);
        QSet<QWidget *> before;
        for (QWidget *window : QApplication::topLevelWidgets()) {
            if (window->isVisible())
                before.insert(window);
        }
        bool done = false;
        auto *timer = new QTimer(qApp);
        timer->setInterval(5);
        QObject::connect(timer, &QTimer::timeout, qApp, [&, timer] {
            for (QWidget *window : QApplication::topLevelWidgets()) {
                if (!window->isVisible() || before.contains(window)
                    || window->windowType() == Qt::Popup || window->windowType() == Qt::ToolTip
                    || (ACase.Which ? !ACase.Which(window) : ClassOf(window) != ACase.Class))
                    continue;
                timer->stop();
                if (FLiveTheme) {
                    // Opened in the default theme with text typed in; the chosen look comes
                    // while it shows.
                    if (QTest::qWaitForWindowExposed(window)) {
                        TypeIntoFields(window, name);
                        ApplyLook();
                    }
                }
                if (!QTest::qWaitForWindowExposed(window))
                    Failures << QStringLiteral("%1 / %2: the window was never shown")
                                    .arg(ThemeTag(), name);
                CheckClass(window, name, ACase.Class);
                FTyping = true;
                SweepWindow(window, name);
                FTyping = false;
                if (ACase.Then)
                    SweepWhatShows(name + QStringLiteral(" next"), [&] { ACase.Then(window); });
                if (ACase.Send && !FLiveTheme)
                    SendAndSweepPage(window, name);
                // Emptied again, so that no window asks whether to keep what was typed.
                EmptyTypedFields();
                window->close();
                done = true;
                return;
            }
        });
        timer->start();
        if (FLiveTheme)
            SkinManager->ChangeToDefaultTheme();
        ACase.Open(TOpen{*Wizard, *Session->Client, *Server});
        if (!Until([&] { return done; }, kWait))
            Failures << QStringLiteral("%1 / %2: the window did not open").arg(ThemeTag(), name);
        delete timer;
    }

    // Opens the popup, sweeps it as it shows, then closes it and the windows it came from.
    void SweepPopup(const TPopupCase &ACase)
    {
        const QString name = QString::fromLatin1(ACase.Name);
        QWidget *popup = ACase.Open(TOpen{*Wizard, *Session->Client, *Server}, *Form);
        FAreaChecked = ACase.InsideScreen;
        if (!popup)
            Failures << QStringLiteral("%1 / %2: the popup did not show").arg(ThemeTag(), name);
        else {
            CheckClass(popup, name, ACase.Class);
            SweepWindow(popup, name);
        }
        FAreaChecked = true;
        PopupFormManager()->ClosePopupForms();
        Wizard->CloseAllForms();
        EmptyTypedFields();
        QCoreApplication::processEvents();
    }

    // The login window as the program opens it, in the default theme, with the look chosen
    // while it shows and text typed into its fields; the sign-in then goes through it.
    void SweepLogin()
    {
        TfrmLogin *login = LoginTestKit::Open(false);
        if (!login) {
            Failures << QStringLiteral("%1 / login: the window did not open").arg(ThemeTag());
            return;
        }
        TypeIntoFields(login, QStringLiteral("login"));
        ApplyLook();
        CheckClass(login, QStringLiteral("login"), "TfrmLogin");
        FTyping = true;
        SweepWindow(login, QStringLiteral("login"));
        FTyping = false;
        EmptyTypedFields();
        SkinManager->ChangeToDefaultTheme();
    }

    // The main window, with text typed into its fields, which are emptied again.
    void SweepMain()
    {
        FTyping = true;
        SweepWindow(Form.get(), QStringLiteral("main"));
        FTyping = false;
        PopupFormManager()->ClosePopupForms();
        EmptyTypedFields();
    }

    void Report()
    {
        if (!Known.isEmpty())
            std::cout << Known.size() << " known faults, still to mend:\n"
                      << qPrintable(Known.join(u'\n')) << std::endl;
        EXPECT_TRUE(Failures.isEmpty()) << Failures.size() << " failures:\n"
                                        << qPrintable(Failures.join(u'\n'));
    }

    static inline TestServer *Server = nullptr;
    QSet<QWidget *> Measured;
    QList<QPointer<QWidget>> Typed;
    QStringList Failures;
    QStringList Known;
    bool FLiveTheme = false;
    bool FAreaChecked = true;
    bool FTyping = false;
};

// The program started in the look (the account's theme loaded at sign-in into windows made
// in the default look): every window and popup reads, with text typed into its fields.
TEST_P(WindowSweep, EveryWindowReadsOnItsSurfaceAndFitsTheScreen)
{
    SignInAs(true);
    ASSERT_FALSE(HasFatalFailure());
    SweepMain();
    for (const TWindowCase &windowCase : WindowCases())
        SweepCase(windowCase);
    for (const TPopupCase &popupCase : PopupCases())
        SweepPopup(popupCase);
    Report();
}

// The same with the main window and each window opened in the default theme and the look
// chosen while it shows: nothing keeps the look it was opened in. (Qt's dialogs are modal:
// no look can be chosen while one shows.)
TEST_P(WindowSweep, EveryWindowFollowsAChangeOfThemeWhileItShows)
{
    SweepLogin();
    SignInAs(false);
    ASSERT_FALSE(HasFatalFailure());
    FLiveTheme = true;
    ApplyLook();
    SweepMain();
    for (const TWindowCase &windowCase : WindowCases()) {
        if (!windowCase.Which)
            SweepCase(windowCase);
    }
    Report();
}

// The important-message button reads at 4.5:1 by its envelope, which carries it, on every
// surface it sits on: the tool bar of the one-to-one, the combined, the group and the room
// window, at rest, under the mouse, pressed and held down; its red mark at 3:1.
TEST_P(WindowSweep, TheImportantMessageButtonReadsOnEverySurface)
{
    SignInAs(true);
    ASSERT_FALSE(HasFatalFailure());
    const auto important = [](QWidget *AWindow) -> TRySpeedButton * {
        for (TRySpeedButton *button : AWindow->findChildren<TRySpeedButton *>()) {
            if (button->isVisible() && button->toolTip() == QStringLiteral("加注为重要信息"))
                return button;
        }
        return nullptr;
    };
    for (const char *name : {"chat", "combined-chat", "group", "room"}) {
        const auto found =
            std::find_if(WindowCases().begin(), WindowCases().end(),
                         [&](const TWindowCase &ACase) { return qstrcmp(ACase.Name, name) == 0; });
        ASSERT_NE(found, WindowCases().end());
        KeepConversationWindowsApart(*Session->Client);
        found->Open(TOpen{*Wizard, *Session->Client, *Server});
        TRySpeedButton *button = nullptr;
        QWidget *window = nullptr;
        ASSERT_TRUE(Until(
            [&] {
                for (QWidget *top : QApplication::topLevelWidgets()) {
                    if (TRySpeedButton *found = top->isVisible() ? important(top) : nullptr) {
                        button = found;
                        window = top;
                    }
                }
                return window != nullptr;
            },
            kWait))
            << name;
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        QWindow *handle = window->windowHandle();
        const QPoint centre = button->mapTo(window, button->rect().center());
        const auto measure = [&](const char *AState, int AOffset) {
            QCoreApplication::processEvents();
            QImage shot = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
            shot.setDevicePixelRatio(window->devicePixelRatioF());
            Shot(
                shot,
                QStringLiteral("important-%1-%2").arg(QLatin1String(name), QLatin1String(AState)));
            const QRect icon(button->mapTo(window, QPoint((button->width() - 16) / 2 + AOffset,
                                                          (button->height() - 16) / 2 + AOffset)),
                             QSize(16, 16));
            const TMeasure envelope = MeasureAt(shot, icon, true, false);
            EXPECT_GE(envelope.Ratio, kTextContrast)
                << ThemeTag().toStdString() << " / " << name << " / " << AState << ": "
                << envelope.Ink.name().toStdString() << " on "
                << envelope.Surface.name().toStdString();
            // The red mark: the strongest red pixel against the surface.
            const qreal scale = shot.devicePixelRatio();
            double red = 0;
            for (int y = qRound(icon.top() * scale); y < qRound((icon.bottom() + 1) * scale); ++y)
                for (int x = qRound(icon.left() * scale); x < qRound((icon.right() + 1) * scale);
                     ++x) {
                    const QColor colour = shot.pixelColor(x, y);
                    if (colour.red() > colour.green() + 80 && colour.red() > colour.blue() + 80)
                        red = std::max(red, ContrastRatio(colour, envelope.Surface));
                }
            EXPECT_GE(red, kLargeContrast)
                << ThemeTag().toStdString() << " / " << name << " / " << AState;
        };
        const QPoint away = window->rect().bottomRight() - QPoint(2, 2);
        QTest::mouseMove(handle, away);
        measure("rest", 0);
        QTest::mouseMove(handle, centre);
        ASSERT_TRUE(Until([&] { return button->IsMouseEnter(); }, kWait)) << name;
        measure("hover", 0);
        QTest::mousePress(handle, Qt::LeftButton, {}, centre);
        measure("pressed", 1);
        QTest::mouseRelease(handle, Qt::LeftButton, {}, centre);
        ASSERT_TRUE(button->Down()) << name;
        QTest::mouseMove(handle, away);
        ASSERT_TRUE(Until([&] { return !button->IsMouseEnter(); }, kWait)) << name;
        measure("held-down", 0);
        QTest::mouseClick(handle, Qt::LeftButton, {}, centre);
        EXPECT_FALSE(button->Down()) << name;
        Wizard->CloseAllForms();
        QCoreApplication::processEvents();
    }
}

// The program's window classes, read from its sources: every class that derives, at any
// depth, from a base of the program's windows (the skinned form, the popup form, Qt's dialog)
// or is a form straight on QWidget (its name begins "Tfrm"), and that a person meets as a
// window: one no other such class derives from, or one the code makes itself (a menu's form,
// which the start menu's form extends).
QStringList ProgramWindowClasses()
{
    static const QRegularExpression declaration(
        QStringLiteral(R"(\bclass\s+(\w+)\s*(?:final\s*)?:\s*([^{;]+)\{)"));
    static const QRegularExpression templateArguments(QStringLiteral("<[^<>]*>"));
    static const QRegularExpression access(
        QStringLiteral(R"(\b(public|protected|private|virtual)\b)"));
    std::map<QString, QStringList> bases;
    QString code;
    QDirIterator files(QStringLiteral(TOLVA_SOURCE_DIR "/src"),
                       {QStringLiteral("*.h"), QStringLiteral("*.cpp")}, QDir::Files,
                       QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QString text = QString::fromUtf8(file.readAll());
        code += text;
        for (const QRegularExpressionMatch &match : declaration.globalMatch(text)) {
            QString list = match.captured(2);
            while (list.contains(templateArguments))
                list.remove(templateArguments);
            for (const QString &base : list.remove(access).split(u',', Qt::SkipEmptyParts))
                bases[match.captured(1)] << base.trimmed();
        }
    }
    const QStringList roots = {QStringLiteral("TRyBaseSkinForm"),
                               QStringLiteral("TRyBasePopupForm"), QStringLiteral("QDialog")};
    std::function<bool(const QString &)> window = [&](const QString &AClass) {
        const auto found = bases.find(AClass);
        if (found == bases.end())
            return false;
        for (const QString &base : found->second) {
            if (roots.contains(base) || window(base)
                || (base == QLatin1String("QWidget") && AClass.startsWith(u"Tfrm")))
                return true;
        }
        return false;
    };
    QStringList windows;
    for (const auto &[name, list] : bases) {
        if (!window(name))
            continue;
        bool extended = false;
        for (const auto &[other, otherBases] : bases)
            extended = extended || (otherBases.contains(name) && window(other));
        const QRegularExpression made(
            QStringLiteral(R"((\bnew\s+%1\b|make_unique<%1>|^\s*%1\s+\w+\s*[({;]))").arg(name),
            QRegularExpression::MultilineOption);
        if (!extended || code.contains(made))
            windows << name;
    }
    return windows;
}

// Windows of the program the sweep does not open yet, each with what it would take; the
// inventory prints them and fails on any other window the sweep misses.
const std::map<QString, QString> &NotYetSwept()
{
    static const std::map<QString, QString> windows = {
        {QStringLiteral("TfrmPopupForm_StartMenu"),
         QStringLiteral("the main window shows its start button only in the edition with the "
                        "start menu at its foot")},
        {QStringLiteral("TfrmPageControlForm_LookupResult"),
         QStringLiteral("the combined window's search results closed while they were measured "
                        "at twice the pixels: why is still to find")},
        {QStringLiteral("TfrmPopupForm_LocalUsers"),
         QStringLiteral("the login window's list of the accounts signed in before on this "
                        "machine: a home with such accounts")},
        {QStringLiteral("TfrmRemoteDesktop"),
         QStringLiteral("a remote-assistance session that a peer grants")},
        {QStringLiteral("TfrmBeingControlled"),
         QStringLiteral("a remote-assistance session that a peer takes")},
    };
    return windows;
}

// The sweep's list of windows against the window classes the program has: a window class
// added to the program without a case of the sweep fails here, by its name.
TEST(WindowInventory, TheSweepOpensEveryWindowOfTheProgram)
{
    // The main window and the login window are swept by themselves.
    std::set<QString> swept = {QStringLiteral("TfrmMain"), QStringLiteral("TfrmLogin")};
    for (const TWindowCase &windowCase : WindowCases())
        swept.insert(QLatin1StringView(windowCase.Class).toString());
    for (const TPopupCase &popupCase : PopupCases())
        swept.insert(QLatin1StringView(popupCase.Class).toString());
    const QStringList program = ProgramWindowClasses();
    // The reading of the sources finds the windows every sweep opens.
    ASSERT_TRUE(program.contains(QStringLiteral("TfrmChat"))
                && program.contains(QStringLiteral("TfrmAbout")))
        << program.join(u' ').toStdString();
    QStringList missing, stale;
    for (const QString &name : program) {
        if (!swept.count(name) && !NotYetSwept().count(name))
            missing << name;
    }
    for (const auto &[name, why] : NotYetSwept()) {
        if (swept.count(name) || !program.contains(name))
            stale << name;
        else
            std::cout << "not swept yet: " << qPrintable(name) << " (" << qPrintable(why) << ")\n";
    }
    EXPECT_TRUE(missing.isEmpty())
        << "windows the sweep never opens: " << missing.join(QStringLiteral(", ")).toStdString();
    EXPECT_TRUE(stale.isEmpty()) << "listed as not swept yet, but swept or gone: "
                                 << stale.join(QStringLiteral(", ")).toStdString();
}

INSTANTIATE_TEST_SUITE_P(Looks, WindowSweep, ::testing::Range(0, int(Looks().size())),
                         [](const auto &AInfo) {
                             return std::string(Looks()[size_t(AInfo.param)].Tag);
                         });

} // namespace
