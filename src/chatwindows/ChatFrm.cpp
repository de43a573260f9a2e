#include "chatwindows/ChatFrm.h"

#include "chatwindows/ChatCallPanel.h"
#include "chatwindows/ChatFormRegistry.h"
#include "chatwindows/ChatInput.h"
#include "chatwindows/ChatLayout.h"
#include "chatwindows/ChatLogPage.h"
#include "chatwindows/ChatRemoteDesktopPanel.h"
#include "chatwindows/ChatTransfersPanel.h"
#include "chatwindows/ChatWindowCommands.h"
#include "chatwindows/ChatWindowNotices.h"
#include "chatwindows/CombinedChatFrm.h"
#include "chatwindows/ConversationCommon.h"
#include "chatwindows/FirstActivation.h"
#include "chatwindows/InvitationFrm.h"

#include "UI/Button.h"
#include "UI/CaptionEdit.h"
#include "UI/DropDownButton.h"
#include "UI/Edit.h"
#include "UI/ImageBox.h"
#include "UI/KeyboardHome.h"
#include "UI/Label.h"
#include "UI/LayoutTable.h"
#include "UI/MessageBox.h"
#include "UI/PageControl.h"
#include "UI/Panel.h"
#include "UI/PopupMenu.h"
#include "UI/Resource.h"
#include "UI/RichEdit.h"
#include "UI/SkinHelper.h"
#include "UI/SkinManager.h"
#include "chatview/ChatBox.h"
#include "core/Common.h"
#include "core/Config.h"
#include "core/CurrentUser.h"
#include "core/DisplayText.h"
#include "core/ExceptionLogger.h"
#include "core/GlobalClient.h"
#include "core/Notices.h"
#include "core/OtherUser.h"
#include "directory/Contacts.h"
#include "messaging/Chat.h"
#include "messaging/Database.h"
#include "messaging/MessagingNotices.h"
#include "messaging/SuperObjectNotices.h"
#include "peer/AVChat.h"
#include "peer/RemoteDesktop.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <algorithm>

#include <mutex>

namespace {

const TLogScope kLog("ChatFrm", "TfrmChat");

TFormRegistry<TfrmChat> &Registry()
{
    static TFormRegistry<TfrmChat> registry;
    return registry;
}

bool Online(TLoginStatus AStatus)
{
    return AStatus != lsOffline && AStatus != lsHide;
}

TOtherUser *FindUser(qint32 AUserId)
{
    return GlobalClient ? GlobalClient->FindOtherUser(QString::number(AUserId)) : nullptr;
}

// The peer's whole profile, asked of the server: the sign-in's lists carry no job title or
// e-mail. The answer reaches the window as a change of the peer's data.
void AskPeerProfile(qint32 AUserId)
{
    if (GlobalClient && GlobalClient->Logined())
        GlobalClient->GetUserInfo(QString::number(AUserId));
}

// The window's own windows show their user's text as it is: a name is never markup.
TRyEdit *ReadOnlyEdit(QWidget *AParent)
{
    auto *edit = new TRyEdit(AParent);
    edit->setReadOnly(true);
    edit->SetTransparent(true);
    edit->setFocusPolicy(Qt::ClickFocus);
    edit->setFrame(false);
    edit->setText(QStringLiteral("-"));
    return edit;
}

} // namespace

TfrmChat::TTimings &TfrmChat::Timings()
{
    static TTimings timings;
    return timings;
}

// ---- unit routines ------------------------------------------------------------------------

TfrmChat *FindChatForm(qint32 AUserId)
{
    return Registry().Find(AUserId);
}

const QList<TfrmChat *> &ChatForms()
{
    return Registry().Forms();
}

void OpenChatForm(qint32 AUserId, bool AReceivedShakeWindow)
{
    kLog.Guard("OpenChatForm", [&] {
        std::lock_guard lock(FormListLock());
        TfrmChat *open = FindChatForm(AUserId);
        // With the chat option on, a conversation not yet open goes into the combined window;
        // one already open stays where it is.
        if (CombinedChat::Enabled() && (!open || CombinedChat::HostOf(open))) {
            TOtherUser *user = open ? nullptr : FindUser(AUserId);
            if (!open && !user)
                return;
            THostedConversation hosted;
            hosted.ChatType = ctChatFrm;
            hosted.Id = AUserId;
            hosted.Caption = user ? DisplayText(user->ActualName()) : QString();
            hosted.Make = [user](QWidget *) {
                auto form = std::make_unique<TfrmChat>();
                form->LoadData(user);
                return form.release();
            };
            hosted.InputBox = [](QWidget *AForm) {
                return static_cast<TfrmChat *>(AForm)->edtInputBox;
            };
            hosted.MiddlePanel = [](QWidget *AForm) {
                return static_cast<TfrmChat *>(AForm)->pnlMiddle;
            };
            hosted.Opened = [AReceivedShakeWindow](QWidget *AForm) {
                if (AReceivedShakeWindow)
                    static_cast<TfrmChat *>(AForm)->ShowReceivedShake();
            };
            CombinedChat::Open(hosted);
            if (TfrmChat *form = FindChatForm(AUserId))
                form->TakeWaitingInvitations();
            return;
        }
        if (TfrmChat *form = open) {
            Conversation::Raise(form, form->edtInputBox);
            if (AReceivedShakeWindow)
                form->ShowReceivedShake();
            return;
        }
        TOtherUser *user = FindUser(AUserId);
        if (!user)
            return;
        const TfrmChat *previous = nullptr;
        for (const TfrmChat *open : ChatForms())
            previous = open->isWindow() ? open : previous;
        auto *form = new TfrmChat();
        // A window opened for a received shake shows it once its page is ready.
        form->SetReceivedShakeWindow(AReceivedShakeWindow);
        form->LoadData(user);
        Conversation::Raise(form, form->edtInputBox);
        // Placed at the size its first layout gave it.
        Conversation::PlaceNew(form, previous);
        // The conversation is open now: what rings in a popup rings here.
        form->TakeWaitingInvitations();
    });
}

void CloseAllChatForms()
{
    Registry().CloseAll(
        [](const char *AError) { kLog.LogText(QString::fromUtf8(AError), "CloseAllChatForms"); });
}

void SendOffLineFile(const QString &AFileName, int AUserId)
{
    kLog.Guard("SendOffLineFile", [&] {
        if (!QFileInfo(AFileName).isFile())
            return;
        if (TChatInput::FileSize(AFileName) <= 0) {
            RyMessageBox(QCoreApplication::translate("TfrmChat", "不支持此文件或此文件大小为0B！"),
                         mbtOK, mbiWarning);
            return;
        }
        if (TfrmChat *form = FindChatForm(AUserId))
            form->TransfersPanel()->SendOffLineFile(AFileName, false);
    });
}

// ---- construction -------------------------------------------------------------------------

TfrmChat::TfrmChat(QWidget *AParent)
    : TRyChatForm(AParent), FColumns(*this, kLog, ChatLayout::ChatRightPages())
{
    InitFormParams();
    ApplyFormParams();
    ResetBorderIcons(biSystemMenu | biMinimize);
    setAttribute(Qt::WA_DeleteOnClose);
    Registry().Add(this);
    if (GlobalClient)
        GlobalClient->ChatManager()->SetGetChatLogs_PageSize(80);
    FFirstActivation = new Conversation::TFirstActivation(this, Timings().ActivateDelay);
    FWritingTimer.setSingleShot(true);
    connect(&FWritingTimer, &QTimer::timeout, this, &TfrmChat::HideWriting);
    FShakeWindowTimer.setInterval(Timings().ShakeInterval);
    connect(&FShakeWindowTimer, &QTimer::timeout, this, &TfrmChat::OnShakeWindowTimer);
    setAcceptDrops(true);
    CreateControls();
    CreateInput();
    InitControls();
    FCallPanel = new TChatCallPanel(this);
    FRemoteDesktopPanel = new TChatRemoteDesktopPanel(this);
    FTransfersPanel = new TChatTransfersPanel(this);
    CreateChatLogs();
    InitColumns();
    // The base constructor loaded the skin before the controls existed: their icons now.
    LoadResources();
}

TfrmChat::~TfrmChat()
{
    // The panels' notices and media stop before anything of the window goes.
    delete FCallPanel;
    delete FRemoteDesktopPanel;
    kLog.Guard("Destroy", [&] {
        if (GlobalClient && FUserId != 0) {
            GlobalClient->AVChatManager()->Cancel(FUserId);
            GlobalClient->RemoteDesktopManager()->Cancel(FUserId);
        }
    });
    // The input side goes while the box it works on still exists.
    delete FInput;
    FInput = nullptr;
    // Leaves the list even when cancelling failed.
    Registry().Remove(this);
    UnInstallBindingEvents();
    delete FHistroyobjMessageList;
}

void TfrmChat::InitFormParams()
{
    TRyChatForm::InitFormParams();
    // The layout follows the right column, not a maximised screen: no maximise button.
    FActualMaxBtnVisible = false;
}

void TfrmChat::CreateControls()
{
    using namespace Layout;
    // The header stands from the client area's corner, the tool bar's buttons within the bar,
    // each right of the one before it. The columns below the header are ChatColumns' (left
    // out here); the first alignment places the header again once the window has its size.
    const TLayoutValue l([this] { return FColumns.Client().left(); });
    const TLayoutValue t([this] { return FColumns.Client().top(); });
    const TLayoutValue row = t + 46;
    FLayout = new TLayoutTable(this);
    FLayout->Build({
        Row(pnlToolBar),
        Row(imgboxFace).At(l + 4, t + 4, 80, 80).Cursor(Qt::PointingHandCursor),
        Row(lblShowName)
            .At(Right(imgboxFace) + 5, Top(imgboxFace) + 2)
            .Cursor(Qt::PointingHandCursor),
        Row(btnFileTrans).At(Left(lblShowName), row, 52, 36).Hint(tr("发送文件")),
        Row(btnVoice).At(Right(btnFileTrans) + 2, row, 52, 36).Hint(tr("语音会话")),
        Row(btnVideo).At(Right(btnVoice) + 2, row, 52, 36).Hint(tr("视频会话")),
        Row(btnRemoteDesktop).At(Right(btnVideo) + 2, row, 40, 36).Hint(tr("远程协助")),
        Row(btnAddRoom).At(Right(btnRemoteDesktop) + 2, row, 40, 36).Hint(tr("创建讨论组")),
        Row(btnFont).In(pnlToolBar).At(3, 2, 22, 22).Hint(tr("聊天字体")),
        Row(btnEmotion).In(pnlToolBar).At(Right(btnFont) + 4, 2, 22, 22).Hint(tr("聊天表情")),
        Row(btnInsertImages)
            .In(pnlToolBar)
            .At(Right(btnEmotion) + 4, 2, 22, 22)
            .Hint(tr("插入图片")),
        Row(btnSnapScreen)
            .In(pnlToolBar)
            .At(Right(btnInsertImages) + 4, 2, 35, 22)
            .Hint(tr("屏幕截图")),
        Row(btnShakeWindow)
            .In(pnlToolBar)
            .At(Right(btnSnapScreen) + 4, 2, 22, 22)
            .Hint(tr("发送一个窗口抖动")),
        Row(btnImportant)
            .In(pnlToolBar)
            .At(Right(btnShakeWindow) + 4, 2, 22, 22)
            .Hint(tr("加注为重要信息")),
        Row(btnQuickReply)
            .In(pnlToolBar)
            .At(Right(btnImportant) + 4, 2, 22, 22)
            .Hint(tr("快捷回复")),
        // The typing notice follows the name, however long the name is.
        Row(lblWriting).At(Right(lblShowName) + 5, Top(lblShowName)).Caption(tr("正在输入...")),
        Row(btnInsertFiles).In(pnlToolBar).Hint(tr("插入文件")),
        Row(btnChatLogs).In(pnlToolBar).Caption(tr("消息记录")),
        Row(pnlDisplay),
        Row(ChatBox),
        Row(pnlInputBox),
        Row(edtInputBox).In(pnlInputBox).Accessible(tr("消息输入框")),
        Row(btnClose)
            .Caption(tr("关闭(C)"))
            .Hint(QStringLiteral("Alt + C"))
            .Accessible(tr("关闭(C)")),
        Row(btnSend)
            .Caption(tr("发送(S)"))
            .Hint(QStringLiteral("Alt + S"))
            .Accessible(tr("发送(S)")),
        Row(pnlMiddle).Cursor(Qt::PointingHandCursor),
        Row(pgctrlRight),
    });
    btnClose->setFocusPolicy(Qt::NoFocus);
    KeyboardHome::Set(this, edtInputBox);
    KeyboardHome::FrameField(pnlInputBox, edtInputBox);
    TChatColumns::CreateRightSheets(pgctrlRight, ChatLayout::ChatRightPages(), RightPages);
    CreateProfilePage();
    ConnectControls();
}

// The profile page: the photo and ten rows of caption, value and read-only edit.
void TfrmChat::CreateProfilePage()
{
    TRyTabSheet *info = RightPages[rpUserInfo];
    imgboxYourPhoto = new TRyImageBox(info);
    imgboxYourPhoto->setCursor(Qt::PointingHandCursor);
    static const char *const captions[prCount] = {
        "姓名:", "职务:", "部门:", "电话:", "手机:", "邮箱:", "QQ:", "微信:", "微博:", "科室:"};
    static const int tops[prCount] = {187, 205, 223, 241, 260, 278, 296, 315, 333, 351};
    for (int i = 0; i < prCount; ++i) {
        TProfileRow &row = ProfileRows[size_t(i)];
        row.Caption = NewCaptionEdit(info, tr(captions[i]));
        row.Caption->setGeometry(4, tops[i], 33, 18);
        row.Value = new TRyLabel(info);
        row.Value->SetCaption(QStringLiteral("_"));
        row.Value->move(37, tops[i]);
        row.Edit = ReadOnlyEdit(info);
        // Within the narrowest page (200 less its frame) and one row high, so that the rows
        // neither leave the page nor cover one another.
        row.Edit->setGeometry(37, tops[i], 157, 18);
        row.Edit->setAccessibleName(tr(captions[i]));
        // The edit stands over the label to let the value be selected and copied.
        row.Value->hide();
    }
    ProfileRows[prRoomName].Caption->hide();
    ProfileRows[prRoomName].Edit->hide();
    ProfileRows[prRoomName].Value->show();
}

void TfrmChat::ConnectControls()
{
    for (QWidget *clickable :
         std::initializer_list<QWidget *>{pnlMiddle, imgboxYourPhoto, imgboxFace})
        clickable->installEventFilter(this);
    connect(lblShowName, &TRyLabel::Clicked, this, &TfrmChat::imgboxFaceClick);
    connect(btnClose, &TRyButton::clicked, this, &TfrmChat::btnCloseClick);
    connect(btnAddRoom, &TRySpeedButton::clicked, this, &TfrmChat::acAddRoomExecute);
    pgctrlRight->SetOnCloseBtnClick([this](QObject *) {
        const int index =
            int(std::find(RightPages.begin(), RightPages.end(), pgctrlRight->ActivePage())
                - RightPages.begin());
        if (index == rpChatLogs) {
            CloseRightPage(rpChatLogs);
            btnChatLogs->SetDown(false);
            FChatLogPage->Closed();
        } else if (index == rpTransmitFiles) {
            CloseRightPage(rpTransmitFiles);
        } else if (index > rpUserInfo && index < rpCount) {
            CloseRightPage(index);
        }
    });

    FOwnBubbles.Attach(ChatBox);
    connect(ChatBox, &TRyDcefChatBox::OnInitWebBrowser, this, &TfrmChat::ChatBoxInitWebBrowser);
    connect(ChatBox, &TRyDcefChatBox::OnResendMessage, this, &TfrmChat::ChatBoxResendMessage);
    connect(ChatBox, &TRyDcefChatBox::OnNoHintAutoWriteBack, this,
            &TfrmChat::ChatBoxNoHintAutoWriteBack);
    ChatBox->SetLinkHandler(TChatLinkAction::LoadMoreRecord,
                            [this](const TChatLinkArguments &AArguments) {
                                bool ok = false;
                                const int page = AArguments.Id.toInt(&ok);
                                if (ok)
                                    LoadOlderPage(page);
                            });
}

void TfrmChat::InitControls()
{
    TUIFont bold = lblShowName->Font();
    bold.Style |= fsBold;
    bold.Size = std::max(bold.Size, 14);
    lblShowName->SetFont(bold);
    lblShowName->SetCaption(tr("显示名"));
    lblWriting->hide();
    Conversation::InitChatBoxPictures(ChatBox);
    TChatColumns::InitControls(pnlToolBar, pnlMiddle, FMiddlePanelMouseOver, edtInputBox, btnClose,
                               pgctrlRight, RightPages);
    btnImportant->SetHoldDown(true);
    btnChatLogs->SetHoldDown(true);
    for (TRyTabSheet *sheet : RightPages)
        sheet->SetTabVisible(sheet == RightPages[rpUserInfo]);
    RightPages[rpUserInfo]->SetTabCanClose(false);
    btnAddRoom->hide();
    ChangeBaseTextColor();
}

void TfrmChat::ChangeBaseTextColor()
{
    if (!SkinManager)
        return;
    if (FChatLogPage)
        FChatLogPage->ChangeSkin();
    for (TRyLabel *label : {lblShowName, lblWriting}) {
        TUIFont font = label->Font();
        font.Color = SkinManager->SubBackgroundTextColor();
        label->SetFont(font);
    }
}

void TfrmChat::LoadResources()
{
    TRyChatForm::LoadResources();
    if (!ResourceManager || !btnVoice)
        return;
    // Header buttons carry 24-pixel icons, the tool bar's 16 within their 22-pixel faces.
    const Conversation::TButtonIcon icons[] = {
        {btnVoice, QStringLiteral("ChatForm\\Voice.ico"),
         QStringLiteral("ChatForm\\DisabledVoice.ico"), 24},
        {btnVideo, QStringLiteral("ChatForm\\Video.ico"),
         QStringLiteral("ChatForm\\DisabledVideo.ico"), 24},
        {btnFileTrans, QStringLiteral("ChatForm\\FileTrans.ico"),
         QStringLiteral("ChatForm\\DisabledFileTrans.ico"), 24},
        {btnRemoteDesktop, QStringLiteral("ChatForm\\RemoteDesktop.ico"),
         QStringLiteral("ChatForm\\DisabledRemoteDesktop.ico"), 24},
        {btnAddRoom, QStringLiteral("RoomChatForm\\AddRoomMember.ico"),
         QStringLiteral("RoomChatForm\\DisabledAddRoomMember.ico"), 24},
        {btnFont, QStringLiteral("BaseChatForm\\InputToolBar\\Font.ico"),
         QStringLiteral("BaseChatForm\\InputToolBar\\DisabledFont.ico"), 16},
        {btnEmotion, QStringLiteral("BaseChatForm\\InputToolBar\\Emotion.ico"),
         QStringLiteral("BaseChatForm\\InputToolBar\\DisabledEmotion.ico"), 16},
        {btnInsertImages, QStringLiteral("BaseChatForm\\InputToolBar\\InsertImages.ico"),
         QStringLiteral("BaseChatForm\\InputToolBar\\DisabledInsertImages.ico"), 16},
        {btnSnapScreen, QStringLiteral("BaseChatForm\\InputToolBar\\SnapScreen.ico"),
         QStringLiteral("BaseChatForm\\InputToolBar\\DisabledSnapScreen.ico"), 16},
        {btnInsertFiles, QStringLiteral("BaseChatForm\\InputToolBar\\InsertFiles.ico"),
         QStringLiteral("BaseChatForm\\InputToolBar\\DisabledInsertFiles.ico"), 16},
        {btnShakeWindow, QStringLiteral("BaseChatForm\\InputToolBar\\ShakeWindow.ico"),
         QStringLiteral("BaseChatForm\\InputToolBar\\DisabledShakeWindow.ico"), 16},
        {btnImportant, QStringLiteral("BaseChatForm\\InputToolBar\\Important.ico"),
         QStringLiteral("BaseChatForm\\InputToolBar\\DisabledImportant.ico"), 16},
        {btnQuickReply, QStringLiteral("BaseChatForm\\InputToolBar\\QuickReply.ico"),
         QStringLiteral("BaseChatForm\\InputToolBar\\DisabledQuickReply.ico"), 16},
        {btnChatLogs, QStringLiteral("BaseChatForm\\InputToolBar\\ChatLogs.ico"), QString(), 16},
    };
    Conversation::SetButtonIcons(icons);
}

void TfrmChat::ChangeSkinTheme()
{
    TRyChatForm::ChangeSkinTheme();
    ChangeBaseTextColor();
}

void TfrmChat::ChangeSkinColor()
{
    TRyChatForm::ChangeSkinColor();
    ChangeBaseTextColor();
}

void TfrmChat::ChangeSkinBackGround()
{
    TRyChatForm::ChangeSkinBackGround();
    ChangeBaseTextColor();
}

// ---- binding to the peer ------------------------------------------------------------------

void TfrmChat::LoadData(TOtherUser *AOtherUser)
{
    kLog.Guard("LoadData", [&] {
        FUserId = AOtherUser->UserId();
        UpdateData(AOtherUser);
        AOtherUser->TryDownloadFaceFile(false);
        AOtherUser->TryDownloadPhotoFile(false);
        InstallBindingEvents();
        FCallPanel->Bind(FUserId);
        FRemoteDesktopPanel->Bind(FUserId);
        FTransfersPanel->Bind(FUserId);
    });
}

void TfrmChat::UpdateData(TOtherUser *AOtherUser)
{
    kLog.Guard("UpdateData", [&] {
        // Both come from the peer: shown as one line that cannot reorder what follows.
        FShowName = DisplayText(AOtherUser->GetShowTrueName(false));
        FSignature = DisplayText(AOtherUser->Signature());
        FLoginStatus = AOtherUser->LoginStatus();
        setWindowTitle(FShowName);
        lblShowName->SetCaption(FShowName);
        lblShowName->adjustSize();
        // The peer's own words: each shown as one line in its stored order.
        const QString values[prCount] = {
            FShowName,
            DisplayText(AOtherUser->JobTitle()),
            DisplayText(AOtherUser->DepartName()),
            DisplayText(AOtherUser->Telephone()),
            DisplayText(AOtherUser->Mobile()),
            DisplayText(AOtherUser->Email()),
            DisplayText(AOtherUser->QQ()),
            DisplayText(AOtherUser->Weixin()),
            DisplayText(AOtherUser->Weibo()),
            DisplayText(AOtherUser->RoomName()),
        };
        for (int i = 0; i < prCount; ++i) {
            TProfileRow &row = ProfileRows[size_t(i)];
            row.Value->SetCaption(values[i]);
            row.Edit->setText(i == prActualName ? DisplayText(AOtherUser->ActualName())
                                                : values[i]);
            row.Edit->setCursorPosition(0);
            if (i == prRoomName)
                continue;
            // A field the peer left empty leaves its row empty: a caption with nothing after
            // it reads as missing data. The rows keep their places.
            const bool filled = !row.Edit->text().trimmed().isEmpty();
            row.Caption->setVisible(filled);
            row.Edit->setVisible(filled);
        }
        UpdateImgBoxFace(AOtherUser);
        UpdateImgBoxYourPhoto(AOtherUser);
        // The form writes the signature onto its head itself: shown whether or not the
        // conversation's page is ready yet (on a slow start the peer comes first).
        update();
        if (FUserId == 0 || !FPageReady)
            return;
        if (Online(FLoginStatus)) {
            DelChatBoxHtml_OfflineHint();
        } else {
            AddChatBoxHtml_OfflineHint();
            // A peer who signed out stops typing.
            HideWriting();
        }
    });
}

void TfrmChat::UpdateImgBoxFace(TOtherUser *AOtherUser)
{
    const bool online = Online(AOtherUser->LoginStatus());
    const quint8 client = AOtherUser->ClientType();
    const bool android = client == 4 || client == 6;
    const bool ios = client == 3 || client == 5;
    if (!ResourceManager)
        return;
    const QImage &mark =
        android ? ResourceManager->Client_Andorid_super() : ResourceManager->Client_IOS_super();
    if (AOtherUser->FaceIamgeGetted()) {
        const QString file = AOtherUser->GetLocalFaceFile();
        if (!online) {
            imgboxFace->SetGrayed(true);
            imgboxFace->LoadFromFile(file);
        } else if (client == 1) {
            imgboxFace->SetGrayed(false);
            imgboxFace->LoadFromFile(file);
        } else if (android || ios) {
            imgboxFace->SetGrayed(false);
            imgboxFace->LoadFromGPImage(DrawFaceFileWithClientIcon(file, mark, 80));
        }
        return;
    }
    const bool women = AOtherUser->Sex() == usWomen;
    const QImage &face = women ? ResourceManager->Women_Super() : ResourceManager->Man_Super();
    imgboxFace->SetGrayed(false);
    if (!online)
        imgboxFace->LoadFromGPImage(women ? ResourceManager->Women_Super_Gray()
                                          : ResourceManager->Man_Super_Gray());
    else if (client == 1)
        imgboxFace->LoadFromGPImage(face);
    else if (android || ios)
        imgboxFace->LoadFromGPImage(DrawFaceWithClientIcon(face, mark, 80));
}

void TfrmChat::UpdateImgBoxYourPhoto(TOtherUser *AOtherUser)
{
    const QString photo = AOtherUser->GetLocalPhotoFile();
    if (QFileInfo(photo).isFile() && imgboxYourPhoto->LoadFromFile(photo))
        return;
    if (ResourceManager)
        imgboxYourPhoto->LoadFromGPImage(AOtherUser->Sex() == usWomen
                                             ? ResourceManager->DeaultPhoto_Women()
                                             : ResourceManager->DeaultPhoto_Man());
}

QString TfrmChat::getLocalFacePath(const QString &AFaceFile, TUserSex ASex)
{
    return Conversation::LocalFacePath(AFaceFile, ASex);
}

void TfrmChat::OnOtherUserChanged(qint32 AUserId)
{
    if (AUserId != FUserId)
        return;
    if (TOtherUser *user = FindUser(FUserId))
        UpdateData(user);
}

void TfrmChat::OnOtherUserLogout(qint32 AUserId)
{
    if (AUserId == FUserId)
        HideWriting();
    OnOtherUserChanged(AUserId);
}

void TfrmChat::OnReceivedWritingStatus(qint32 AUserId, int AWriting)
{
    if (AUserId != FUserId)
        return;
    if (AWriting != 1) {
        HideWriting();
        return;
    }
    if (!Online(FLoginStatus))
        return;
    FLayout->Place(lblWriting);
    lblWriting->adjustSize();
    lblWriting->show();
    // A peer whose client went away without saying it stopped is not shown typing for ever.
    FWritingTimer.start(Timings().WritingTimeOut);
}

void TfrmChat::HideWriting()
{
    FWritingTimer.stop();
    lblWriting->hide();
}

void TfrmChat::imgboxFaceClick()
{
    if (ChatWindowCommands().OpenViewContactForm)
        ChatWindowCommands().OpenViewContactForm(FUserId, QString());
}

void TfrmChat::imgboxYourPhotoClick()
{
    if (ChatWindowCommands().OpenViewContactForm)
        ChatWindowCommands().OpenViewContactForm(FUserId, QStringLiteral("photo"));
}

void TfrmChat::acAddRoomExecute()
{
    if (ChatWindowCommands().OpenAddRoomForm)
        ChatWindowCommands().OpenAddRoomForm(QString::number(FUserId));
}

void TfrmChat::AcceptAVChatRequest()
{
    FCallPanel->AcceptAVChatRequest();
}

void TfrmChat::AcceptRemoteDesktopRequest()
{
    FRemoteDesktopPanel->AcceptRemoteDesktopRequest();
}

void TfrmChat::TakeWaitingInvitations()
{
    kLog.Guard("TakeWaitingInvitations", [&] {
        const TfrmAVChatRequest *call = FindAVChatRequestForm(FUserId);
        if (!call || !call->Accepting())
            FCallPanel->RingWaitingInvitation();
        const TfrmRemoteDesktopRequest *request = FindRemoteDesktopRequestForm(FUserId);
        if (!request || !request->Accepting())
            FRemoteDesktopPanel->RingWaitingInvitation();
        DelayCloseAVChatRequestForm(FUserId);
        DelayCloseRemoteDesktopRequestForm(FUserId);
    });
}

void TfrmChat::BringForward()
{
    if (!CombinedChat::BringForward(this) && isMinimized())
        showNormal();
}

void TfrmChat::acRemoveContactExecute()
{
    GlobalClient->ContactManager()
        ->RemoveContact(FUserId, false)
        .TellOnFailure(GlobalClient->ShownNameOf(FUserId));
}

void TfrmChat::acMoveToBlackListExecute()
{
    GlobalClient->ContactManager()->MoveToBlackList(FUserId).TellOnFailure(
        GlobalClient->ShownNameOf(FUserId));
}

// ---- subscriptions ------------------------------------------------------------------------

void TfrmChat::InstallBindingEvents()
{
    UnInstallBindingEvents();
    auto &events = FBindingEvents;
    const auto changed = [this](qint32 AUserId) { OnOtherUserChanged(AUserId); };
    events.push_back(Notices::OnOtherUserLogin.Subscribe(changed));
    events.push_back(Notices::OnOtherUserLogout.Subscribe(
        [this](qint32 AUserId) { OnOtherUserLogout(AUserId); }));
    // Signed in again after a lost connection: what the server holds now replaces what the
    // window showed.
    events.push_back(Notices::OnLoginSuccess.Subscribe([this] { AskPeerProfile(FUserId); }));
    for (const auto *notice :
         {&Notices::OnOtherUserLoginStatusChanged, &Notices::OnOtherUserSignatureChanged,
          &Notices::OnOtherUserPhotoChanged})
        events.push_back(notice->Subscribe(changed));
    // Her record or her face file has come: her entries drawn before it show her face too.
    const auto faceKnown = [this](qint32 AUserId) {
        OnOtherUserChanged(AUserId);
        if (TOtherUser *user = AUserId == FUserId ? FindUser(FUserId) : nullptr)
            ChatBox->SetSenderFace(FUserId, getLocalFacePath(user->FaceFile(), user->Sex()));
    };
    for (const auto *notice : {&Notices::OnOtherUserInfoChanged, &Notices::OnOtherUserFaceChanged})
        events.push_back(notice->Subscribe(faceKnown));
    events.push_back(Notices::OnQueryChatForm.Subscribe(
        FUserId, [this] { return OnClient_QueryChatFormExecute(); }));
    events.push_back(Notices::OnDeliverChatMsg.Subscribe(
        FUserId, [this] { OnClient_DeliverChatMsgExecute(); }));
    events.push_back(Notices::OnReceivedWritingStatus.Subscribe(
        [this](qint32 AUserId, int AWriting) { OnReceivedWritingStatus(AUserId, AWriting); }));
    events.push_back(
        Notices::OnLoadMoreChatRecord.Subscribe(FUserId, [this](QList<TDB_Message> *AMessages) {
            OnClient_LoadMoreChatRecordExecute(AMessages);
        }));
    events.push_back(Notices::OnSuperObjectDownload.Subscribe(
        [this](TSuperObjectItem *AItem) { return OnClient_SuperObjectExecute(AItem, false); }));
    events.push_back(Notices::OnSuperObjectDeleted.Subscribe(
        [this](TSuperObjectItem *AItem) { return OnClient_SuperObjectExecute(AItem, true); }));
    events.push_back(
        Notices::OnGetMessageAround.Subscribe([this](int APage, const QString *AMsgId) {
            if (AMsgId)
                FChatLogPage->ShowAround(APage, *AMsgId);
        }));
    events.push_back(Notices::OnSendOutcome.Subscribe([this](const TSendOutcome *AOutcome) {
        if (AOutcome->Kind == TSendKind::Chat && AOutcome->Id == FUserId)
            OnSendOutcome(*AOutcome);
    }));
}

void TfrmChat::UnInstallBindingEvents()
{
    FBindingEvents.clear();
}

int TfrmChat::SubscriptionCount() const
{
    return int(FBindingEvents.size());
}

// ---- showing and closing ------------------------------------------------------------------

void TfrmChat::showEvent(QShowEvent *AEvent)
{
    TRyChatForm::showEvent(AEvent);
    if (!FColumns.HasFirstAlignControls())
        FormShow();
}

void TfrmChat::FormShow()
{
    kLog.Guard("FormShow", [&] {
        FirstAlignControls();
        FFirstActivation->Start(edtInputBox);
        AskPeerProfile(FUserId);
    });
}

void TfrmChat::closeEvent(QCloseEvent *AEvent)
{
    if (!Conversation::MayDropUnsaved(Conversation::Unsaved(this))) {
        AEvent->ignore();
        return;
    }
    kLog.Guard("FormClose", [&] {
        FTransfersPanel->TryOpenKeepFileTransHint();
        if (FSendedTrueWritingStatus) {
            FSendedTrueWritingStatus = false;
            GlobalClient->ChatManager()->SendWritingStatus(FUserId, false);
        }
    });
    TRyChatForm::closeEvent(AEvent);
}

void TfrmChat::btnCloseClick()
{
    // The window goes once the click has been handled (it frees itself when closed).
    QTimer::singleShot(0, this, &QWidget::close);
}

void TfrmChat::keyPressEvent(QKeyEvent *AEvent)
{
    // Alt+C closes, from the input box as from anywhere in the window.
    if (Conversation::IsAltKey(AEvent, Qt::Key_C)) {
        btnCloseClick();
        return;
    }
    TRyChatForm::keyPressEvent(AEvent);
}

void TfrmChat::mousePressEvent(QMouseEvent *AEvent)
{
    // A press stops a shake at once, back where it began.
    if (FShakeWindowTimer.isActive()) {
        FShakeWindowTimer.stop();
        move(FShakeWindowSrcLeft, FShakeWindowSrcTop);
    }
    TRyChatForm::mousePressEvent(AEvent);
}

bool TfrmChat::eventFilter(QObject *AWatched, QEvent *AEvent)
{
    if (AEvent->type() == QEvent::MouseButtonRelease
        && static_cast<QMouseEvent *>(AEvent)->button() == Qt::LeftButton) {
        if (AWatched == imgboxFace)
            imgboxFaceClick();
        else if (AWatched == imgboxYourPhoto)
            imgboxYourPhotoClick();
        else if (AWatched == pnlMiddle)
            ShowOrHideRightPage();
    } else if (AWatched == pnlMiddle
               && (AEvent->type() == QEvent::Enter || AEvent->type() == QEvent::Leave)) {
        FMiddlePanelMouseOver = AEvent->type() == QEvent::Enter;
        pnlMiddle->update();
    }
    return TRyChatForm::eventFilter(AWatched, AEvent);
}
