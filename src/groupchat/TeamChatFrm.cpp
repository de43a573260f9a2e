#include "groupchat/TeamChatFrm.h"

#include "groupchat/TeamChatLayout.h"

#include "chatwindows/ChatFormRegistry.h"
#include "chatwindows/ChatLogPage.h"
#include "chatwindows/CombinedChatFrm.h"
#include "chatwindows/ConversationCommon.h"
#include "chatwindows/FirstActivation.h"

#include "UI/Button.h"
#include "UI/DropDownButton.h"
#include "UI/Edit.h"
#include "UI/ImageBox.h"
#include "UI/KeyboardHome.h"
#include "UI/Label.h"
#include "UI/LayoutTable.h"
#include "UI/PageControl.h"
#include "UI/Palette.h"
#include "UI/Panel.h"
#include "UI/Resource.h"
#include "UI/RichEdit.h"
#include "UI/SkinHelper.h"
#include "UI/SkinManager.h"
#include "UI/TextField.h"
#include "UI/ZoneModel.h"
#include "UI/ZoneView.h"
#include "chatview/ChatBox.h"
#include "core/BindingEvents.h"
#include "core/Common.h"
#include "core/Config.h"
#include "core/CurrentUser.h"
#include "core/GlobalClient.h"
#include "core/Notices.h"
#include "core/OtherUser.h"
#include "core/SendResult.h"
#include "directory/DirectoryNotices.h"
#include "directory/ShareFileNotices.h"
#include "messaging/Database.h"
#include "messaging/SuperObjectNotices.h"

#include <QCloseEvent>
#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

// ---- unit routines ------------------------------------------------------------------------

TFormRegistry<TfrmTeamChat> &TeamChatForms(const TTeamChatKind &AKind)
{
    static TFormRegistry<TfrmTeamChat> groups, rooms;
    return AKind.IsRoom ? rooms : groups;
}

void OpenTeamChatForm(const TTeamChatKind &AKind, qint32 AId,
                      const std::function<TfrmTeamChat *()> &AMake)
{
    const TLogScope log(AKind.UnitName, AKind.ClassName);
    log.Guard("Open", [&] {
        std::lock_guard lock(FormListLock());
        TfrmTeamChat *open = TeamChatForms(AKind).Find(AId);
        // With the chat option on, a conversation not yet open goes into the combined window;
        // one already open stays where it is.
        if (CombinedChat::Enabled() && (!open || CombinedChat::HostOf(open))) {
            auto team = std::make_shared<TTeamSnapshot>();
            if (!open && !AKind.ReadTeam(AId, *team))
                return;
            THostedConversation hosted;
            hosted.ChatType = AKind.IsRoom ? ctRoomFrm : ctGroupFrm;
            hosted.Id = AId;
            hosted.Caption = team->Name;
            hosted.Make = [team, &AMake](QWidget *) {
                std::unique_ptr<TfrmTeamChat> form(AMake());
                form->LoadData(*team);
                return form.release();
            };
            hosted.InputBox = [](QWidget *AForm) {
                return static_cast<TfrmTeamChat *>(AForm)->edtInputBox;
            };
            hosted.MiddlePanel = [](QWidget *AForm) {
                return static_cast<TfrmTeamChat *>(AForm)->pnlMiddle;
            };
            CombinedChat::Open(hosted);
            return;
        }
        if (TfrmTeamChat *form = open) {
            Conversation::Raise(form, form->edtInputBox);
            return;
        }
        TTeamSnapshot team;
        if (!AKind.ReadTeam(AId, team))
            return;
        const TfrmTeamChat *previous = nullptr;
        for (const TfrmTeamChat *open : TeamChatForms(AKind).Forms())
            previous = open->isWindow() ? open : previous;
        TfrmTeamChat *form = AMake();
        form->LoadData(team);
        Conversation::Raise(form, form->edtInputBox);
        // Placed at the size its first layout gave it.
        Conversation::PlaceNew(form, previous);
    });
}

void CloseTeamChatForm(const TTeamChatKind &AKind, qint32 AId)
{
    std::lock_guard lock(FormListLock());
    if (TfrmTeamChat *form = TeamChatForms(AKind).Find(AId)) {
        form->hide();
        delete form;
    }
}

void CloseAllTeamChatForms(const TTeamChatKind &AKind)
{
    const TLogScope log(AKind.UnitName, AKind.ClassName);
    TeamChatForms(AKind).CloseAll(
        [&](const char *AError) { log.LogText(QString::fromUtf8(AError), "CloseAll"); });
}

TfrmTeamChat::TTimings &TfrmTeamChat::Timings()
{
    static TTimings timings;
    return timings;
}

// ---- construction -------------------------------------------------------------------------

TfrmTeamChat::TfrmTeamChat(const TTeamChatKind &AKind, QWidget *AParent)
    : TRyChatForm(AParent), FKind(AKind), FLog(AKind.UnitName, AKind.ClassName),
      FColumns(*this, FLog, TeamLayout::RightPages(AKind.IsRoom))
{
    InitFormParams();
    ApplyFormParams();
    ResetBorderIcons(biSystemMenu | biMinimize);
    setAttribute(Qt::WA_DeleteOnClose);
    TeamChatForms(FKind).Add(this);
    if (TTeamManager *manager = FKind.Manager())
        manager->SetGetChatLogs_PageSize(80);
    FFirstActivation = new Conversation::TFirstActivation(this, Timings().ActivateDelay);
    CreateControls();
    CreateChatLogs();
    InitControls();
    InitColumns();
    // The base constructor loaded the skin before the controls existed: their icons now.
    LoadResources();
}

TfrmTeamChat::~TfrmTeamChat()
{
    TeamChatForms(FKind).Remove(this);
    UnInstallBindingEvents();
    delete FHistroyobjGroupMessageList;
}

void TfrmTeamChat::InitFormParams()
{
    TRyChatForm::InitFormParams();
    // The layout follows the right column, not a maximised screen: no maximise button.
    FActualMaxBtnVisible = false;
}

void TfrmTeamChat::CreateControls()
{
    using namespace Layout;
    const bool sms = TeamLayout::SMSEnabled();
    // The header and the tool bar's buttons stand at fixed places from the client area's
    // corner (placed again by the first alignment); the SMS button is placed only while the
    // program's switch is on, the exit button after it or after the share button.
    const TLayoutValue l([this] { return FColumns.Client().left(); });
    const TLayoutValue t([this] { return FColumns.Client().top(); });
    const auto tool = [&](auto *&AButton, TLayoutValue ALeft, int AWidth, const char *AHint) {
        return Row(AButton).In(pnlToolBar).At(ALeft, 2, AWidth, 22).Hint(tr(AHint));
    };
    FLayout = new TLayoutTable(this);
    FLayout->Build({
        Row(pnlToolBar),
        Row(imgboxFace).At(l + 4, t + 4, 80, 80).Cursor(Qt::PointingHandCursor),
        Row(lblShowName).At(l + 89, t + 6).Cursor(Qt::PointingHandCursor),
        Row(btnAddMember).At(Left(lblShowName), t + 46, 52, 36).Hint(tr(FKind.AddMemberHint)),
        Row(btnShareFiles)
            .At(Right(btnAddMember) + 2, t + 46, 52, 36)
            .Hint(tr(FKind.ShareFilesHint)),
        Row(btnSMS).At(Right(btnShareFiles) + 2, t + 46, 40, 36).Hint(tr("群发短信")).Visible(sms),
        Row(btnExit)
            .At((sms ? Right(btnSMS) : Right(btnShareFiles)) + 2, t + 46, 40, 36)
            .Hint(tr(FKind.ExitHint)),
        tool(btnFont, 3, 22, "聊天字体"),
        tool(btnEmotion, Right(btnFont) + 4, 22, "聊天表情"),
        tool(btnInsertImages, Right(btnEmotion) + 4, 22, "插入图片"),
        tool(btnSnapScreen, Right(btnInsertImages) + 4, 35, "屏幕截图"),
        tool(btnImportant, Right(btnSnapScreen) + 4, 22, "加注为重要信息"),
        // The mention mark follows the name, however long the name is.
        Row(lblRemindMe).At(Right(lblShowName) + 8, Top(lblShowName) + 4).Caption(tr("有人@我")),
        Row(btnInsertFiles).In(pnlToolBar).Hint(tr("插入文件")),
        Row(btnChatLogs).In(pnlToolBar).Caption(tr("消息记录")),
        // The columns place these (ChatColumns).
        Row(pnlDisplay),
        Row(ChatBox),
        Row(pnlInputBox),
        Row(edtInputBox).In(pnlInputBox).Accessible(tr("消息输入框")),
        Row(btnClose).Caption(tr("关闭(C)")),
        Row(btnSend).Caption(tr("发送(S)")),
        Row(pnlMiddle).Cursor(Qt::PointingHandCursor),
        Row(pgctrlRight),
    });
    // The buttons' hints are their keys; their names stay their captions.
    btnClose->setToolTip(QStringLiteral("Alt + C"));
    btnSend->setToolTip(QStringLiteral("Alt + S"));
    KeyboardHome::Set(this, edtInputBox);
    KeyboardHome::FrameField(pnlInputBox, edtInputBox);
    pnlMiddle->installEventFilter(this);
    CreateMembersPage();
    CreateMemberMenus();
    CreateInput();
    CreateShareFilesPage();
    ConnectControls();
}

// The right pages, and on the members page the notice on top, the search box, the count,
// then the members (placed by PlaceMembersPage).
void TfrmTeamChat::CreateMembersPage()
{
    TChatColumns::CreateRightSheets(pgctrlRight, TeamLayout::RightPages(FKind.IsRoom), RightPages);
    using namespace Layout;
    TRyTabSheet *&members = RightPages[rpMembers];
    // The members page's rows stand within the page's padding (which follows the tab strip):
    // the notice under its caption whatever the caption's font makes its height, under the
    // notice the search box, then the count over the list, the no-match note at its top.
    const auto page = [this] { return RightPages[rpMembers]->contentsRect(); };
    const TLayoutValue pl([page] { return page().left(); });
    const TLayoutValue pt([page] { return page().top(); });
    const TLayoutValue pw([page] { return page().width(); });
    const TLayoutValue pb([page] { return page().top() + page().height(); });
    const TLayoutValue noticeTop([this, page] {
        return std::max(page().top() + 19, lblNoticeCaption->y() + lblNoticeCaption->height());
    });
    const TAnchors filled = akLeft | akTop | akRight | akBottom;
    const QString lookup = tr("搜索%1").arg(tr(FKind.MembersCaption));
    FMembersLayout = new TLayoutTable(this);
    FMembersLayout->Build({
        Row(lblNoticeCaption)
            .In(members)
            .At(pl + 5, pt + 2)
            .Caption(FKind.IsRoom ? tr("讨论组公告") : tr("群公告")),
        Row(pnlNotice).In(members).At(pl + 5, noticeTop, pw - 10, 79),
        Row(ChatBox_Notice).In(pnlNotice).At(1, 1, W - 2, H - 2).Anchored(filled).Visible(false),
        Row(rzpnlNotice).In(pnlNotice).At(1, 1, W - 2, H - 2).Anchored(filled),
        Row(edtLookup)
            .In(members)
            .At(pl + 5, Bottom(pnlNotice) + 4, pw - 10, 24)
            .InputHint(lookup)
            .Accessible(lookup),
        Row(pnlMembers_Top).In(members).At(pl, Bottom(edtLookup) + 4, pw, 24),
        Row(lblMemberNum).In(pnlMembers_Top).At(5, 4),
        Row(zvMembers)
            .In(members)
            .At(pl, Bottom(pnlMembers_Top), pw, pb - Bottom(pnlMembers_Top))
            .Accessible(tr(FKind.MembersCaption)),
        Row(pnlLookupResult).In(members).At(pl + 3, Top(zvMembers) + 2, pw - 6, 24).Visible(false),
        Row(lblLoopupResult).In(pnlLookupResult).At(4, 4).Caption(tr("没有找到相匹配的项")),
    });
    FLayout->Build({Row(zv_LookUpGroupMember).Visible(false)});
    edtLookup->setObjectName(QStringLiteral("edtLookup"));
    LimitToField(edtLookup, TTextField::LookupText);
    pnlNotice->SetOnCustomPaint([](QObject *, QPainter &APainter, const QRect &ARect) {
        // A white plate with a one-pixel frame in the theme's colour.
        APainter.fillRect(ARect, CurrentPalette().Paper);
        if (!SkinManager || !SkinManager->CurrentTheme())
            return;
        APainter.setPen(
            WithAlpha(TSkinHelper::ToQColor(SkinManager->CurrentTheme()->Color()), 80));
        APainter.drawRect(ARect.adjusted(0, 0, -1, -1));
    });
    rzpnlNotice->SetOnCustomPaint([](QObject *, QPainter &APainter, const QRect &ARect) {
        APainter.fillRect(ARect, CurrentPalette().Paper);
    });
    for (TRyZoneView *view : {zvMembers, zv_LookUpGroupMember}) {
        view->Events().OnDrawZone = [this](QObject *, QPainter &APainter, TZone *AZone,
                                           const QRect &ARect) {
            DrawMember(APainter, AZone, ARect);
        };
    }
}

// What the table cannot say: the handlers of the header, the pages and the views.
void TfrmTeamChat::ConnectControls()
{
    connect(edtLookup, &QLineEdit::textChanged, this, &TfrmTeamChat::edtLookupChange);
    edtLookup->installEventFilter(this);
    lblShowName->installEventFilter(this);
    connect(btnClose, &TRyButton::clicked, this, &TfrmTeamChat::btnCloseClick);
    connect(btnShareFiles, &TRyDropDownButton::clicked, this,
            &TfrmTeamChat::acViewShareFilesExecute);
    connect(btnChatLogs, &TRyBitBtn::clicked, this, &TfrmTeamChat::acViewChatLogsExecute);
    pgctrlRight->SetOnCloseBtnClick([this](QObject *) {
        const int index = FColumns.ActivePageIndex();
        if (index == rpShareFiles) {
            CloseRightPage(rpShareFiles);
            btnShareFiles->SetDown(false);
        } else if (index == rpChatLogs) {
            CloseRightPage(rpChatLogs);
            btnChatLogs->SetDown(false);
            acViewChatLogsExecute();
        }
    });

    FOwnBubbles.Attach(ChatBox);
    connect(ChatBox, &TRyDcefChatBox::OnResendMessage, this, &TfrmTeamChat::ChatBoxResendMessage);
    connect(ChatBox, &TRyDcefChatBox::OnInitWebBrowser, this,
            &TfrmTeamChat::ChatBoxInitWebBrowser);
    connect(ChatBox_Notice, &TRyDcefChatBox::OnInitWebBrowser, this,
            &TfrmTeamChat::ChatBox_NoticeInitWebBrowser);
    ChatBox->SetLinkHandler(TChatLinkAction::LoadMoreRecord,
                            [this](const TChatLinkArguments &AArguments) {
                                bool ok = false;
                                const int page = AArguments.Id.toInt(&ok);
                                if (ok)
                                    LoadOlderPage(page);
                            });
}

void TfrmTeamChat::InitControls()
{
    TUIFont bold = lblShowName->Font();
    bold.Style |= fsBold;
    bold.Size = std::max(bold.Size, 14);
    lblShowName->SetFont(bold);
    lblShowName->SetCaption(tr(FKind.DesignName));
    TUIFont remind = lblRemindMe->Font();
    remind.Color = TSkinHelper::FromQColor(CurrentPalette().Danger);
    lblRemindMe->SetFont(remind);
    lblRemindMe->hide();
    Conversation::InitChatBoxPictures(ChatBox);
    Conversation::InitChatBoxPictures(ChatBox_Notice);
    TChatColumns::InitControls(pnlToolBar, pnlMiddle, FMiddlePanelMouseOver, edtInputBox, btnClose,
                               pgctrlRight, RightPages);
    // The input box's font is the chat font, never smaller than the interface's.
    if (GlobalClient) {
        TUIFont font;
        StringToFont(GlobalClient->Config()->ChatOptions()->FontString(), font, true);
        if (font.Name.isEmpty())
            font.Name = UIFontName;
        font.Size = std::max(std::abs(font.Size), 11);
        edtInputBox->setFont(TSkinHelper::MakeFont(font));
    }
    btnImportant->SetHoldDown(true);
    btnShareFiles->SetHoldDown(true);
    btnChatLogs->SetHoldDown(true);
    for (TRyTabSheet *sheet : RightPages) {
        sheet->SetTabVisible(sheet == RightPages[rpMembers]);
        if (sheet != RightPages[rpMembers])
            sheet->setContentsMargins(2, 0, 2, 2);
    }
    RightPages[rpMembers]->SetTabCanClose(false);
    RightPages[rpMembers]->installEventFilter(this);
    ChangeBaseTextColor();
}

void TfrmTeamChat::ChangeBaseTextColor()
{
    if (!SkinManager)
        return;
    if (FChatLogPage)
        FChatLogPage->ChangeSkin();
    TUIFont font = lblShowName->Font();
    font.Color = SkinManager->SubBackgroundTextColor();
    lblShowName->SetFont(font);
    // The members page's captions stand on the window's surface.
    for (TRyLabel *label : {lblNoticeCaption, lblMemberNum}) {
        TUIFont caption = label->Font();
        caption.Color = TSkinHelper::FromQColor(CurrentPalette().Text);
        label->SetFont(caption);
    }
    TUIFont note = lblLoopupResult->Font();
    note.Color = TSkinHelper::FromQColor(CurrentPalette().TextSecondary);
    lblLoopupResult->SetFont(note);
    // The shared-file lists fill their own surface: the tab pages under them are wholly
    // covered and never repaint, so a list showing through them kept the former theme.
    for (TRyZoneView *view : ShareViews) {
        view->SetTransparent(false);
        view->SetColor(CurrentPalette().Paper);
    }
}

void TfrmTeamChat::LoadResources()
{
    TRyChatForm::LoadResources();
    if (!ResourceManager || !btnAddMember)
        return;
    const QString folder = QLatin1String(FKind.ImageFolder) + u'\\';
    const auto own = [&](const char *AName) { return folder + QLatin1String(AName); };
    const auto input = [](const char *AName) {
        return QStringLiteral("BaseChatForm\\InputToolBar\\") + QLatin1String(AName);
    };
    // Header buttons carry 24-pixel icons, the tool bar's 16 within their 22-pixel faces.
    const Conversation::TButtonIcon icons[] = {
        {btnAddMember, own(FKind.AddMemberName) + QStringLiteral(".ico"),
         own("Disabled") + QLatin1String(FKind.AddMemberName) + QStringLiteral(".ico"), 24},
        {btnShareFiles, own("ShareFiles.ico"), own("DisabledShareFiles.ico"), 24},
        {btnExit, own(FKind.ExitName) + QStringLiteral(".ico"),
         own("Disabled") + QLatin1String(FKind.ExitName) + QStringLiteral(".ico"), 24},
        {btnSMS, own("SMS.ico"), own("DisabledSMS.ico"), 24},
        {btnFont, input("Font.ico"), input("DisabledFont.ico"), 16},
        {btnEmotion, input("Emotion.ico"), input("DisabledEmotion.ico"), 16},
        {btnInsertImages, input("InsertImages.ico"), input("DisabledInsertImages.ico"), 16},
        {btnSnapScreen, input("SnapScreen.ico"), input("DisabledSnapScreen.ico"), 16},
        {btnInsertFiles, input("InsertFiles.ico"), input("DisabledInsertFiles.ico"), 16},
        {btnImportant, input("Important.ico"), input("DisabledImportant.ico"), 16},
        {btnChatLogs, input("ChatLogs.ico"), QString(), 16},
    };
    Conversation::SetButtonIcons(icons);
}

void TfrmTeamChat::ChangeSkinTheme()
{
    TRyChatForm::ChangeSkinTheme();
    ChangeBaseTextColor();
}

void TfrmTeamChat::ChangeSkinColor()
{
    TRyChatForm::ChangeSkinColor();
    ChangeBaseTextColor();
}

void TfrmTeamChat::ChangeSkinBackGround()
{
    TRyChatForm::ChangeSkinBackGround();
    ChangeBaseTextColor();
}

// ---- binding to the team ------------------------------------------------------------------

void TfrmTeamChat::LoadData(const TTeamSnapshot &ATeam)
{
    FLog.Guard("LoadData", [&] {
        FTeamId = ATeam.Id;
        UpdateData(ATeam);
        FillMembers(ATeam.Members);
        InstallBindingEvents();
        LoadShareTransfers();
        // What the list lacks comes back as member notices.
        FKind.GetMembers(FTeamId);
    });
}

void TfrmTeamChat::UpdateData(const TTeamSnapshot &ATeam)
{
    FLog.Guard("UpdateData", [&] {
        FOwnerId = ATeam.OwnerId;
        FTeamName = ATeam.Name;
        setWindowTitle(FTeamName);
        lblShowName->SetCaption(FTeamName);
        lblShowName->adjustSize();
        FLayout->Place(lblRemindMe);
        FIntroduction = ATeam.Introduction;
        FMe_IsManager = ATeam.Me_IsManager;
        // The same button dissolves the team for its owner and leaves it for anyone else:
        // its name says which before the click.
        const bool owner = GlobalClient && FOwnerId == GlobalClient->CurrentUser()->UserId();
        const QString exit = tr(owner ? FKind.DissolveHint : FKind.ExitHint);
        btnExit->setToolTip(exit);
        btnExit->setAccessibleName(exit);
        lblTitle->SetCaption(tr(FKind.ChatLogsPrefix) + QStringLiteral(" \"") + FTeamName
                             + QStringLiteral("\" ") + tr("的聊天记录"));
        UpdateImgBoxFace();
        const bool noticeChanged = FNotice != ATeam.Notice;
        FNotice = ATeam.Notice;
        if (noticeChanged || !FNoticeShown)
            AddChatBoxHtml_Notice();
        update();
    });
}

void TfrmTeamChat::UpdateImgBoxFace()
{
    if (!ResourceManager)
        return;
    // Grey while signed out (the window stays open across a lost connection).
    imgboxFace->SetGrayed(!GlobalClient || !GlobalClient->Logined());
    imgboxFace->LoadFromGPImage(FKind.HeaderPicture());
}

// ---- subscriptions ------------------------------------------------------------------------

void TfrmTeamChat::InstallBindingEvents()
{
    UnInstallBindingEvents();
    auto &events = FBindingEvents;
    const TTeamNotices &team = FKind.Team.Notices;
    const TShareFileNotices &files = FKind.ShareFileNotices;
    const auto status = [this](qint32 AUserId) { OnOtherUserStatus(AUserId); };
    const auto info = [this](qint32 AUserId) { OnOtherUserInfo(AUserId); };
    const auto changed = [this](qint32 AId, qint32) { OnTeamChanged(AId); };
    const auto none = [](auto...) {};
    // The sign-out is told while the session still counts as signed in: the picture
    // turns grey here rather than asking.
    events.push_back(Notices::OnAfterLogout.Subscribe([this] { imgboxFace->SetGrayed(true); }));
    events.push_back(Notices::OnLoginSuccess.Subscribe([this] { UpdateImgBoxFace(); }));
    events.push_back(Notices::OnOtherUserLogin.Subscribe(status));
    events.push_back(Notices::OnOtherUserLogout.Subscribe(status));
    events.push_back(Notices::OnOtherUserLoginStatusChanged.Subscribe(status));
    events.push_back(Notices::OnOtherUserInfoChanged.Subscribe(info));
    events.push_back(Notices::OnOtherUserSignatureChanged.Subscribe(info));
    events.push_back(Notices::OnOtherUserFaceChanged.Subscribe(info));
    events.push_back(Notices::OnOtherUserPhotoChanged.Subscribe([](qint32) {}));
    events.push_back(team.OnQueryChatForm.Subscribe(FTeamId, [] { return 1; }));
    events.push_back(team.OnDeliverChatMsg.Subscribe(
        FTeamId, [this] { OnClient_DeliverGroupChatMsgExecute(); }));
    const Notices::TSuperObjectNoticePair objects =
        Notices::SuperObjectNotices(FKind.Team.ChatCategory);
    events.push_back(objects.Stored.Subscribe(
        [this](TSuperObjectItem *AItem) { return OnClient_SuperObjectExecute(AItem, false); }));
    events.push_back(objects.Gone.Subscribe(
        [this](TSuperObjectItem *AItem) { return OnClient_SuperObjectExecute(AItem, true); }));
    events.push_back(Notices::OnSendOutcome.Subscribe(
        [this](const TSendOutcome *AOutcome) { OnSendOutcome(*AOutcome); }));
    events.push_back(team.OnModify.Subscribe([this](qint32 AId) { OnTeamChanged(AId); }));
    events.push_back(team.OnAddMember.Subscribe(
        [this](qint32 AId, qint32 AUserId) { OnMemberAdded(AId, AUserId); }));
    events.push_back(team.OnRemoveMember.Subscribe(
        [this](qint32 AId, qint32 AUserId) { OnMemberRemoved(AId, AUserId); }));
    events.push_back(team.OnModifyMember.Subscribe(changed));
    events.push_back(team.OnChangeOwner.Subscribe(changed));
    events.push_back(team.OnSetManager.Subscribe(changed));
    // The chat font (its picker), the shared files and the chat logs are served by their
    // own pages; the window holds the subscriptions so that the pages find them in place.
    events.push_back(files.OnBeforeGet.Subscribe([this](qint32 AId) {
        if (AId == FTeamId)
            RebuildShareFileList();
    }));
    events.push_back(files.OnAfterGet.Subscribe([this](qint32 AId) {
        if (AId == FTeamId)
            RebuildShareFileList();
    }));
    events.push_back(
        files.OnRemove.Subscribe([this](TShareFileItem *AItem) { OnShareFileRemoved(*AItem); }));
    events.push_back(files.OnNewUploadItem.Subscribe(
        [this](TShareUploadItem *AItem) { OnShareNewUploadItem(*AItem); }));
    events.push_back(files.OnUploadRefresh.Subscribe(
        [this](TShareUploadItem *AItem) { OnShareUploadRefresh(*AItem); }));
    events.push_back(files.OnUploadFinish.Subscribe(none));
    if (FKind.IsRoom)
        events.push_back(files.OnDownloadFinish.Subscribe(none));
    events.push_back(files.OnUploadCancel.Subscribe(
        [this](TShareUploadItem *AItem) { OnShareUploadCancel(*AItem); }));
    events.push_back(
        FKind.OnLoadMoreChatRecord.Subscribe(FTeamId, [this](QList<TDB_GroupMessage> *AMessages) {
            OnClient_LoadMoreGroupChatRecordExecute(AMessages);
        }));
    events.push_back(team.OnGetMessageAround.Subscribe([this](int APage, const QString *AMsgId) {
        if (AMsgId)
            FChatLogPage->ShowAround(APage, *AMsgId);
    }));
    events.push_back(files.OnNewDownloadItem.Subscribe(
        [this](TShareDownloadItem *AItem) { OnShareNewDownloadItem(*AItem); }));
    events.push_back(files.OnDownloadRefresh.Subscribe(
        [this](TShareDownloadItem *AItem) { OnShareDownloadRefresh(*AItem); }));
    if (!FKind.IsRoom)
        events.push_back(files.OnDownloadFinish.Subscribe(none));
}

void TfrmTeamChat::UnInstallBindingEvents()
{
    FBindingEvents.clear();
}

// ---- showing and closing ------------------------------------------------------------------

void TfrmTeamChat::showEvent(QShowEvent *AEvent)
{
    TRyChatForm::showEvent(AEvent);
    if (!FColumns.HasFirstAlignControls())
        FormShow();
}

void TfrmTeamChat::FormShow()
{
    FLog.Guard("FormShow", [&] {
        FirstAlignControls();
        FFirstActivation->Start(edtInputBox);
    });
}

void TfrmTeamChat::changeEvent(QEvent *AEvent)
{
    TRyChatForm::changeEvent(AEvent);
    // The conversation is read once its window is the active one.
    if (AEvent->type() == QEvent::ActivationChange && isActiveWindow())
        SetRemindMark(0, false);
}

void TfrmTeamChat::keyPressEvent(QKeyEvent *AEvent)
{
    // Alt+C closes, from the input box as from anywhere in the window.
    if (Conversation::IsAltKey(AEvent, Qt::Key_C)) {
        btnCloseClick();
        return;
    }
    TRyChatForm::keyPressEvent(AEvent);
}

void TfrmTeamChat::closeEvent(QCloseEvent *AEvent)
{
    // A message only this window holds goes with it only when the person says so.
    if (!Conversation::MayDropUnsaved(Conversation::Unsaved(this))) {
        AEvent->ignore();
        return;
    }
    TRyChatForm::closeEvent(AEvent);
}

void TfrmTeamChat::btnCloseClick()
{
    // The window goes once the click has been handled (it frees itself when closed).
    QTimer::singleShot(0, this, &QWidget::close);
}

bool TfrmTeamChat::eventFilter(QObject *AWatched, QEvent *AEvent)
{
    if (InputEventFilter(AWatched, AEvent))
        return true;
    if (AWatched == edtLookup && AEvent->type() == QEvent::FocusOut)
        edtLookupExit();
    if (AWatched == RightPages[rpMembers] && AEvent->type() == QEvent::Resize) {
        PlaceMembersPage();
    } else if (AWatched == RightPages[rpShareFiles] && AEvent->type() == QEvent::Resize) {
        PlaceShareFilesPage();
    } else if (AEvent->type() == QEvent::MouseButtonRelease
               && static_cast<QMouseEvent *>(AEvent)->button() == Qt::LeftButton) {
        if (AWatched == pnlMiddle)
            ShowOrHideRightPage();
        else if (AWatched == imgboxFace)
            acViewTeamInfoExecute();
    } else if (AWatched == lblShowName
               && (AEvent->type() == QEvent::Enter || AEvent->type() == QEvent::Leave)) {
        // The name underlines under the mouse, as a link does.
        TUIFont font = lblShowName->Font();
        font.Style = AEvent->type() == QEvent::Enter ? (fsBold | fsUnderline) : fsBold;
        lblShowName->SetFont(font);
    } else if (AWatched == pnlMiddle
               && (AEvent->type() == QEvent::Enter || AEvent->type() == QEvent::Leave)) {
        FMiddlePanelMouseOver = AEvent->type() == QEvent::Enter;
        pnlMiddle->update();
    }
    return TRyChatForm::eventFilter(AWatched, AEvent);
}

void TfrmTeamChat::PlaceMembersPage()
{
    FMembersLayout->Realign();
    pnlLookupResult->raise();
}

void TfrmTeamChat::SetRemindMark(int AUnRead, bool ARemindMe)
{
    FUnReadMsgNum = AUnRead;
    FRemindMe = ARemindMe;
    // "有人@我" stands beside the name only while there is also something unread.
    lblRemindMe->setVisible(FRemindMe && FUnReadMsgNum > 0);
}
