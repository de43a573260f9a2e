#include "shell/MainFrm.h"

#include "UI/Button.h"
#include "UI/CustomControl.h"
#include "UI/Edit.h"
#include "UI/IconList.h"
#include "UI/ImageBox.h"
#include "UI/LayoutTable.h"
#include "UI/PageControl.h"
#include "UI/Palette.h"
#include "UI/Panel.h"
#include "UI/PopupMenu.h"
#include "UI/QuickLaunchBar.h"
#include "UI/Resource.h"
#include "UI/SkinHelper.h"
#include "UI/SkinManager.h"
#include "UI/StartMenu.h"
#include "UI/SystemTray.h"
#include "UI/TextField.h"
#include "UI/ZoneModel.h"
#include "UI/ZoneView.h"
#include "conversations/PopupForm_LookupResultFrm.h"
#include "core/Common.h"
#include "core/Config.h"
#include "core/CurrentUser.h"
#include "core/DisplayText.h"
#include "core/ExceptionLogger.h"
#include "core/GlobalClient.h"
#include "dialogwizard/DialogWizard.h"
#include "directory/WebApps.h"
#include "listviews/ZVS_AddressList.h"
#include "listviews/ZVS_Contacts.h"
#include "listviews/ZVS_Departs.h"
#include "listviews/ZVS_Groups.h"
#include "listviews/ZVS_MyDeparts.h"
#include "listviews/ZVS_MyWebApps.h"
#include "listviews/ZVS_Recents.h"
#include "listviews/ZVS_Rooms.h"
#include "listviews/ZVS_WebApps.h"
#include "listviews/ZVS_WebVisitors.h"
#include "messaging/MsgBox.h"
#include "platform/CopyData.h"
#include "platform/Hotkeys.h"
#include "shell/AutoConnect.h"
#include "shell/LoginFrm.h"
#include "shell/MainDM.h"
#include "shell/ProgramStart.h"
#include "shell/uMessageBox.h"

#include <QApplication>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <mutex>

TfrmMain *frmMain = nullptr;

namespace {

const TLogScope kLog("MainFrm", "TfrmMain");

template <typename F> void Guarded(const char *AMethod, F &&AStep)
{
    kLog.Guard(AMethod, std::forward<F>(AStep));
}

// The tool buttons' icon names, in the order of the icon lists.
const char *const kToolIconNames[] = {"MsgBox",    "Config",  "ChangeSkin", "MsgMng",
                                      "SysMsgMng", "FileMng", "SMS",        "Search"};
enum { tiMsgBox, tiConfig, tiChangeSkin, tiMsgMng, tiSysMsgMng, tiFileMng, tiSMS, tiSearch };

const char *const kTabIcons[] = {"Departments", "Contacts", "Groups",
                                 "WebVisitors", "WebApps",  "RecentItems"};

QString SignPrompt()
{
    return TfrmMain::tr("编辑个性签名");
}

// The resource manager's status mark (0 offline ... 5 hidden).
QImage StatusImage(int AStatus)
{
    switch (AStatus) {
    case lsOnline:
        return ResourceManager->LoginStatus_Online();
    case lsLeave:
        return ResourceManager->LoginStatus_Leave();
    case lsBusy:
        return ResourceManager->LoginStatus_Busy();
    case lsQuiet:
        return ResourceManager->LoginStatus_Quiet();
    case lsHide:
        return ResourceManager->LoginStatus_Hide();
    default:
        return ResourceManager->LoginStatus_Offline();
    }
}

const TResourceIcon &TrayStatusIcon(int AStatus)
{
    switch (AStatus) {
    case lsOnline:
        return ResourceManager->TrayIcon_Online();
    case lsLeave:
        return ResourceManager->TrayIcon_Leave();
    case lsBusy:
        return ResourceManager->TrayIcon_Busy();
    case lsQuiet:
        return ResourceManager->TrayIcon_Quiet();
    case lsHide:
        return ResourceManager->TrayIcon_Hide();
    default:
        return ResourceManager->TrayIcon_Offline();
    }
}

int CurrentStatus()
{
    const TCurrentUser *me = GlobalClient ? GlobalClient->CurrentUser() : nullptr;
    return me ? int(me->LoginStatus()) : int(lsOffline);
}

// Copies an image's corners and stretches its edges and centre over ARect.
void DrawNinePart(QPainter &APainter, const QImage &AImage, const QRect &ARect, int ACorner)
{
    const int w = AImage.width(), h = AImage.height(), c = ACorner;
    if (AImage.isNull() || w <= 2 * c || h <= 2 * c)
        return;
    const int x0 = ARect.left(), y0 = ARect.top(), x1 = ARect.right() + 1, y1 = ARect.bottom() + 1;
    const int xs[] = {x0, x0 + c, x1 - c, x1}, ys[] = {y0, y0 + c, y1 - c, y1};
    const int sx[] = {0, c, w - c, w}, sy[] = {0, c, h - c, h};
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col)
            APainter.drawImage(
                QRect(QPoint(xs[col], ys[row]), QPoint(xs[col + 1] - 1, ys[row + 1] - 1)), AImage,
                QRect(QPoint(sx[col], sy[row]), QPoint(sx[col + 1] - 1, sy[row + 1] - 1)));
}

} // namespace

// ---- Creation ---------------------------------------------------------------------------

TfrmMain::TfrmMain() : TRyMainForm(nullptr)
{
    setWindowTitle(ApplicationTitle.isEmpty() ? QGuiApplication::applicationDisplayName()
                                              : ApplicationTitle);
    setAccessibleName(windowTitle());
    setMinimumSize(DefaultWidth, 500);
    resize(DefaultWidth, DefaultHeight);
    frmMain = this;
    CreateControls();
    InstallBindingEvents();
    InitControls();
    InitDesktop();
    LoadResources();
    ChangeBaseTextColor();
    pgctrlClient->SetActivePageIndex(0);
    MakeTrayIconHint();
}

TfrmMain::~TfrmMain()
{
    FBindingEvents.clear();
    if (FPopupForm_LookupResult)
        FreePopupForm(FPopupForm_LookupResult);
    if (frmMain == this)
        frmMain = nullptr;
}

void TfrmMain::CreateControls()
{
    using namespace Layout;
    const QString main = QStringLiteral("Main");
    const TAnchors topRight = akTop | akRight, acrossTop = akLeft | akTop | akRight;
    const TAnchors bottomLeft = akLeft | akBottom, acrossBottom = akLeft | akRight | akBottom;
    const TLayoutValue bottomSpace([this] { return BottomSpace(); });
    // The bottom row starts right of the start button when the program shows one; each tool
    // button stands 1 right of the one before, the search button after the last one shown.
    const TLayoutValue barLeft([] { return Use_BottomStartMenu ? 58 : 6; });
    const TLayoutValue toolsLeft([] { return Use_BottomStartMenu ? 60 : 8; });
    const TLayoutValue searchLeft([this] {
        const QWidget *last = SMS_Enabled ? btnSMS : btnFileMng;
        return last->x() + last->width() + 1;
    });
    const auto tool = [&](TRySpeedButton *&AButton, TLayoutValue ALeft, const QString &AHint) {
        return Row(AButton).At(ALeft, H - 30, 22, 22).Anchored(bottomLeft).Skin(main).Hint(AHint);
    };
    FLayout = new TLayoutTable(this);
    FLayout->Build({
        Row(imgboxFace)
            .At(2, 24, 80, 80)
            .Hint(tr("点击打开我的资料"))
            .Cursor(Qt::PointingHandCursor),
        Row(btnUser).At(82, 29, Kept(160), 22).Skin(main).Caption(tr("用户昵称")),
        Row(btnSign)
            .At(82, 53, W - 88, 22)
            .Anchored(acrossTop)
            .Skin(main)
            .Caption(SignPrompt())
            .Hint(tr("点击修改个性签名")),
        Row(edtSign)
            .At(82, 53, W - 88, 22)
            .Anchored(acrossTop)
            .Accessible(tr("个性签名"))
            .Visible(false),
        // The counters grow with their numbers; the quick-launch bar takes what they leave.
        Row(btnMsgBox)
            .At(W - Width(btnMsgBox) - 6, 80, Kept(22), 22)
            .Anchored(topRight)
            .Skin(main)
            .Hint(tr("消息盒子")),
        Row(btnSysMsg)
            .At(W - Width(btnMsgBox) - Width(btnSysMsg) - 7, 80, Kept(22), 22)
            .Anchored(topRight)
            .Skin(main)
            .Hint(tr("系统消息")),
        Row(QuickLaunchBar_Top)
            .At(80, 78, W - Width(btnSysMsg) - Width(btnMsgBox) - 88, 24)
            .Anchored(acrossTop),
        Row(QuickLaunchBar_Bottom).At(barLeft, H - 60, W - barLeft - 6, 24).Anchored(acrossBottom),
        Row(pnlLookupBar).At(4, 105, W - 8, 28).Anchored(acrossTop),
        Row(edtLookupText)
            .In(pnlLookupBar)
            .At(24, 5, W - 54, 16)
            .Anchored(akLeft | akTop | akRight | akBottom)
            .InputHint(tr("搜索同事，联系人，群组，组织架构"))
            .Accessible(tr("搜索同事，联系人，群组，组织架构")),
        Row(pgctrlClient)
            .At(2, 136, W - 4, H - bottomSpace - 138)
            .Anchored(akLeft | akTop | akRight | akBottom)
            .Skin(main),
        Row(StartMenu).At(7, H - 56, 49, 49).Anchored(bottomLeft).Accessible(tr("开始菜单")),
        tool(btnConfig, toolsLeft, tr("系统配置")),
        tool(btnChangeSkin, Right(btnConfig) + 1, tr("更改皮肤")),
        tool(btnMsgMng, Right(btnChangeSkin) + 1, tr("聊天记录")),
        tool(btnFileMng, Right(btnMsgMng) + 1, tr("文件传输管理器")),
        tool(btnSMS, Right(btnFileMng) + 1, tr("发送短信")),
        Row(btnSearch)
            .At(searchLeft, H - 30, 75, 22)
            .Anchored(bottomLeft)
            .Skin(main)
            .Caption(tr("查找添加"))
            .Hint(tr("查找添加联系人，群组"))
            .Accessible(tr("查找添加")),
    });
    CreatePages();
    ConnectControls();
    CreateTrayAndTimers();
}

// The six tab sheets of the page control, each filled by its zone view.
void TfrmMain::CreatePages()
{
    const auto sheet = [this](TRyTabSheet *&ASheet, TRyZoneView *&AView) {
        ASheet = new TRyTabSheet(pgctrlClient);
        ASheet->SetPageControl(pgctrlClient);
        AView = new TRyZoneView(ASheet);
        // The view fills its sheet.
        ASheet->installEventFilter(this);
        // A sheet the view covers whole is never painted by itself, so the picture of the
        // window it keeps for its children would stay as it was (after a change of theme,
        // the old theme's): the view brings it up to date before it draws on it.
        TRyTabSheet *owner = ASheet;
        TRyZoneView *view = AView;
        AView->SetOnDrawBackground(
            [owner, view](QObject *, QPainter &APainter, const QRect &ARect) {
                QImage scratch(1, 1, QImage::Format_ARGB32_Premultiplied);
                owner->render(&scratch, QPoint(), QRegion(0, 0, 1, 1), {});
                DrawParentBackground(view, APainter, ARect.x(), ARect.y(), ARect.width(),
                                     ARect.height(), view->x() + ARect.x(), view->y() + ARect.y());
            });
    };
    sheet(tbDepartments, zvDepartments);
    sheet(tbContacts, zvContacts);
    sheet(tbGroups, zvGroups);
    sheet(tbWebVisitors, zvWebVisitors);
    sheet(tbWebApps, zvWebApps);
    sheet(tbRecentItems, zvRecentItems);
}

// What the table cannot say: the owner-painted controls, the edits' limits and the handlers.
void TfrmMain::ConnectControls()
{
    imgboxFace->installEventFilter(this);
    btnUser->SetOnCustomPaint([this](QObject *, QPainter &APainter, const QRect &ARect) {
        btnUserCustomPaint(APainter, ARect);
    });
    connect(btnUser, &TRyBaseButton::clicked, this, [this] {
        Guarded("btnUserClick", [&] {
            if (dmMain && dmMain->ppmUser)
                dmMain->ppmUser->Popup(btnUser->mapToGlobal(QPoint(0, btnUser->height())));
        });
    });
    btnSign->SetFlushLeft(true);
    btnSign->installEventFilter(this);
    LimitToField(edtSign, TTextField::Signature);
    edtSign->installEventFilter(this);

    for (TRyBitBtn *counter : {btnMsgBox, btnSysMsg})
        counter->SetSpaceWithIconAndText(0);
    connect(btnMsgBox, &TRyBaseButton::clicked, this,
            [this] { Guarded("btnMsgBoxClick", [&] { OpenMsgBoxPopupForm(); }); });
    connect(btnSysMsg, &TRyBaseButton::clicked, this, [] {
        if (DialogWizard)
            DialogWizard->OpenSysMsgMngForm();
    });

    for (TRyQuickLaunchBar *bar : {QuickLaunchBar_Top, QuickLaunchBar_Bottom}) {
        bar->installEventFilter(this);
        connect(bar, &TRyQuickLaunchBar::ButtonClick, this,
                [this](int, TRyQuickLaunchItem *AItem) {
                    if (AItem)
                        OpenWebApp(AItem->Data);
                });
    }

    pnlLookupBar->SetOnCustomPaint([this](QObject *, QPainter &APainter, const QRect &ARect) {
        pnlLookupBarCustomPaint(APainter, ARect);
    });
    edtLookupText->SetBorderEanbled(false);
    edtLookupText->SetTransparent(true);
    LimitToField(edtLookupText, TTextField::LookupText);
    edtLookupText->installEventFilter(this);
    connect(edtLookupText, &QLineEdit::textChanged, this,
            [this] { Guarded("edtLookupTextChange", [&] { edtLookupTextChange(); }); });

    // The tool buttons open their windows through the dialog wizard.
    const std::pair<TRyBitBtn *, void (*)(TDialogWizard &)> tools[] = {
        {btnConfig, [](TDialogWizard &AWizard) { AWizard.OpenConfigForm(QString()); }},
        {btnChangeSkin, [](TDialogWizard &AWizard) { AWizard.OpenChangeSkinForm(); }},
        {btnMsgMng, [](TDialogWizard &AWizard) { AWizard.OpenMsgMngForm(0, 0, 0); }},
        {btnFileMng, [](TDialogWizard &AWizard) { AWizard.OpenFileTransMngForm(); }},
        {btnSMS,
         [](TDialogWizard &AWizard) {
             AWizard.OpenMultiSendForm(tr("群发短信"), tr("没有手机号码的用户，将不会被添加"),
                                       QString(), QString(), QStringLiteral("SendSMS"));
         }},
        {btnSearch, [](TDialogWizard &AWizard) { AWizard.OpenSearchForm(0, 0); }},
    };
    for (const auto &[button, open] : tools)
        connect(button, &TRyBaseButton::clicked, this, [open] {
            if (DialogWizard)
                open(*DialogWizard);
        });
}

// The tray icon and the window's timers.
void TfrmMain::CreateTrayAndTimers()
{
    TrayIcon = new QSystemTrayIcon(this);
    connect(TrayIcon, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason AReason) {
                // Desktops that speak the status-notifier protocol send one activation for
                // a click and none for a double click: both open what a double click does.
                if (AReason == QSystemTrayIcon::Context)
                    Guarded("TrayIconMouseUp", [&] { TrayIconMouseUp(QCursor::pos()); });
                else if (AReason == QSystemTrayIcon::DoubleClick
                         || AReason == QSystemTrayIcon::Trigger)
                    Guarded("TrayIconDblClick", [&] { TrayIconDblClick(); });
            });

    tmFlashTrayIcon = new QTimer(this);
    tmFlashTrayIcon->setObjectName(QStringLiteral("tmFlashTrayIcon"));
    tmFlashTrayIcon->setInterval(400);
    connect(tmFlashTrayIcon, &QTimer::timeout, this,
            [this] { Guarded("tmFlashTrayIconTimer", [&] { tmFlashTrayIconTimer(); }); });
    tmTrayHover = new QTimer(this);
    tmTrayHover->setObjectName(QStringLiteral("tmTrayHover"));
    tmTrayHover->setInterval(TrayHoverInterval);
    connect(tmTrayHover, &QTimer::timeout, this, [this] { tmTrayHoverTimer(); });
    tmDelayShowSomethingWhenLoginSuccess = new QTimer(this);
    tmDelayShowSomethingWhenLoginSuccess->setInterval(1000);
    tmDelayShowSomethingWhenLoginSuccess->setSingleShot(true);
    connect(tmDelayShowSomethingWhenLoginSuccess, &QTimer::timeout, this,
            [this] { tmDelayShowSomethingWhenLoginSuccessTimer(); });
    tmAutoConnect = new TAutoConnect(this);
}

void TfrmMain::InitControls()
{
    // The zone pages and their list sources.
    struct TPageRow {
        TRyZoneView *View;
        QString Title;
        bool AddButton;
        void (*Bind)(TRyZonePage *);
    };
    const TPageRow pages[] = {
        {zvDepartments, tr("所有部门"), false, InitZVS_Departments},
        {zvDepartments, tr("我的部门"), false, InitZVS_MyDeparts},
        {zvContacts, tr("联系人"), false, InitZVS_Contacts},
        {zvContacts, tr("通讯录"), true, InitZVS_AddressList},
        {zvGroups, tr("群组"), true, InitZVS_Groups},
        {zvGroups, tr("讨论组"), true, InitZVS_Rooms},
        {zvWebVisitors, tr("网页访客"), false, InitZVS_WebVisitors},
        {zvWebApps, tr("公共应用"), false, InitZVS_WebApps},
        {zvWebApps, tr("我的应用"), true, InitZVS_MyWebApps},
    };
    TRyZoneView *previous = nullptr;
    for (const TPageRow &row : pages) {
        TRyZonePage *page =
            row.View == previous ? row.View->Pages().Add() : row.View->ActivePage();
        previous = row.View;
        page->SetTitle(row.Title);
        page->SetShowAddBtn(row.AddButton);
        row.View->SetShowHead(true);
        if (row.Bind)
            Guarded("InitControls", [&] { row.Bind(page); });
    }
    zvRecentItems->SetShowHead(false);
    Guarded("InitControls", [&] { InitZVS_RecentItems(zvRecentItems); });

    // No windowed child takes the Tab key's focus, as the window is driven by the mouse;
    // the edits and the lists still take focus when clicked.
    for (QWidget *child : findChildren<QWidget *>()) {
        if (auto *button = qobject_cast<TRyBaseButton *>(child))
            button->SetTabStop(false);
    }

    edtLookupText->setFocusPolicy(Qt::ClickFocus);
    edtSign->setFocusPolicy(Qt::ClickFocus);

    // The tray starts with the offline icon. On X11 the icon is shown even where the desktop
    // has no tray yet: Qt docks a shown icon as soon as a tray appears. Without a tray the
    // window has a task-bar button, the one way back to it once it is minimised.
    ShowTrayStatusIcon(lsOffline);
    if (SystemTrayAvailable() || QGuiApplication::platformName() == QLatin1String("xcb"))
        TrayIcon->show();
    SetShowInTaskBar(!SystemTrayAvailable());

    // Tab icons, hints and the look of the page control.
    pgctrlClient->SetTabHeight(31);
    pgctrlClient->SetIconWidth(20);
    pgctrlClient->SetIconHeight(20);
    pgctrlClient->SetFillInRow(true);
    pgctrlClient->SetShowTabHint(true);
    pgctrlClient->SetTabAnimated(false);
    pgctrlClient->SetTabDrawStyle(tdsUseBitmap);
    for (const char *name : kTabIcons) {
        const QImage active =
            ResourceManager ? ResourceManager->GetImageByName(
                QStringLiteral("AppIcons\\Active\\%1.png").arg(QLatin1String(name)))
                            : QImage();
        const QImage inactive =
            ResourceManager ? ResourceManager->GetImageByName(
                QStringLiteral("AppIcons\\InActive\\%1.png").arg(QLatin1String(name)))
                            : QImage();
        if (!active.isNull())
            pgctrlClient->IconList()->AddImage(active);
        if (!inactive.isNull())
            pgctrlClient->DisabledIconList()->AddImage(inactive);
    }
    const struct {
        TRyTabSheet *Sheet;
        QString Hint;
    } tabs[] = {{tbDepartments, tr("组织机构")}, {tbContacts, tr("联系人,通讯录")},
                {tbGroups, tr("群组,讨论组")},   {tbWebVisitors, tr("网页访客")},
                {tbWebApps, tr("应用中心")},     {tbRecentItems, tr("最近联系")}};
    int index = 0;
    for (const auto &tab : tabs) {
        tab.Sheet->SetTabHint(tab.Hint);
        tab.Sheet->setAccessibleName(tab.Hint);
        tab.Sheet->SetImageIndex(index);
        tab.Sheet->SetDisabledIndex(index);
        ++index;
    }
    for (TRyZoneView *view :
         {zvDepartments, zvContacts, zvGroups, zvWebVisitors, zvWebApps, zvRecentItems}) {
        view->SetShadeTimerEnable(false);
        view->SetPaintTimerEnable(false);
    }
    btnSMS->setVisible(SMS_Enabled);
}

// ---- Resources and colours --------------------------------------------------------------

void TfrmMain::LoadResources()
{
    TRyMainForm::LoadResources();
    if (!ResourceManager || !btnConfig)
        return;
    Guarded("LoadResources", [&] {
        FTitle_Black =
            ResourceManager->GetImageByName(QStringLiteral("MainForm\\Title\\Title_Black.png"));
        FTitle_White =
            ResourceManager->GetImageByName(QStringLiteral("MainForm\\Title\\Title_White.png"));
        ResourceManager->GetInt32ByName(QStringLiteral("MainForm\\Title\\OffsetX"), FTitleOffsetX,
                                        0);
        ResourceManager->GetInt32ByName(QStringLiteral("MainForm\\Title\\OffsetY"), FTitleOffsetY,
                                        0);
        FBtnUserArrow_Black =
            GetStyleImageByName(QStringLiteral("MainForm\\BtnUser\\Arrow_Black.png"));
        FBtnUserArrow_White =
            GetStyleImageByName(QStringLiteral("MainForm\\BtnUser\\Arrow_White.png"));
        FLookupBar_Background =
            GetStyleImageByName(QStringLiteral("MainForm\\LookupBar\\Background.png"));
        FLookupBar_Button = GetStyleImageByName(QStringLiteral("MainForm\\LookupBar\\Button.png"));
        const auto icons = [](const char *AFolder) {
            std::vector<QImage> list;
            for (const char *name : kToolIconNames)
                list.push_back(ResourceManager->GetImageByName(
                    QStringLiteral("MainForm\\Buttons\\%1\\%2.ico")
                        .arg(QLatin1String(AFolder), QLatin1String(name))));
            return list;
        };
        FIcon_Deep = icons("DeepColor");
        FIcon_Light = icons("LightColor");
        qint32 offset = 0;
        ResourceManager->GetInt32ByName(QStringLiteral("MainForm\\StartMenu\\ImageOffsetX"),
                                        offset, 0);
        StartMenu->SetImageOffsetX(offset);
        ResourceManager->GetInt32ByName(QStringLiteral("MainForm\\StartMenu\\ImageOffsetY"),
                                        offset, 0);
        StartMenu->SetImageOffsetY(offset);
        StartMenu->FImageFrame =
            ResourceManager->GetImageByName(QStringLiteral("MainForm\\StartMenu\\ImageFrame.png"));
        StartMenu->FImageNormal = ResourceManager->GetImageByName(
            QStringLiteral("MainForm\\StartMenu\\ImageNormal.png"));
        StartMenu->FImageActive = ResourceManager->GetImageByName(
            QStringLiteral("MainForm\\StartMenu\\ImageActive.png"));
        SetToolIcons(true);
    });
}

void TfrmMain::SetToolIcons(bool ALight)
{
    const std::vector<QImage> &icons = ALight ? FIcon_Light : FIcon_Deep;
    if (icons.size() != std::size(kToolIconNames))
        return;
    const std::pair<TRyBitBtn *, int> buttons[] = {
        {btnMsgBox, tiMsgBox}, {btnConfig, tiConfig},    {btnChangeSkin, tiChangeSkin},
        {btnMsgMng, tiMsgMng}, {btnSysMsg, tiSysMsgMng}, {btnFileMng, tiFileMng},
        {btnSMS, tiSMS},       {btnSearch, tiSearch}};
    for (const auto &[button, index] : buttons)
        button->SetIcon(icons[size_t(index)]);
}

void TfrmMain::ChangeBaseTextColor()
{
    Guarded("ChangeBaseTextColor", [&] {
        const TColor text = SkinManager ? SkinManager->MainBackgroundTextColor() : 0;
        for (TRyBitBtn *button : {btnUser, btnSign, btnMsgBox, btnSysMsg, btnSearch}) {
            TUIFont font = button->Font();
            font.Name = UIFontName;
            font.Size = button == btnUser ? 14 : 12;
            font.Color = text;
            button->SetFont(font);
        }
        // The icons for light backgrounds are the dark ones, and the other way round.
        SetToolIcons(text == 0);
        // The lookup edit's text reads against the bar's own face.
        const QImage &bar = FLookupBar_Background;
        const TColor barText =
            bar.isNull()
                ? TColor(0)
                : TSkinHelper::GetBestTextColor(bar.pixelColor(bar.width() / 2, bar.height() / 2));
        QPalette palette = edtLookupText->palette();
        palette.setColor(QPalette::Text, TSkinHelper::ToQColor(barText));
        palette.setColor(QPalette::PlaceholderText, PaletteFor(barText != 0).InputHint);
        edtLookupText->setPalette(palette);
        ReziseBtnUser();
        update();
    });
}

void TfrmMain::ChangeSkinTheme()
{
    TRyMainForm::ChangeSkinTheme();
    LoadResources();
    ChangeBaseTextColor();
}

void TfrmMain::ChangeSkinColor()
{
    TRyMainForm::ChangeSkinColor();
    ChangeBaseTextColor();
}

void TfrmMain::ChangeSkinBackGround()
{
    TRyMainForm::ChangeSkinBackGround();
    ChangeBaseTextColor();
}

void TfrmMain::DrawCustomTitle(QPainter &APainter, const QRect &ARect)
{
    if (FTitle_Black.isNull() || FTitle_White.isNull()) {
        TRyMainForm::DrawCustomTitle(APainter, ARect);
        return;
    }
    const bool dark = SkinManager && SkinManager->MainBackgroundTextColor() != 0;
    APainter.drawImage(ARect.left() + FTitleOffsetX, ARect.top() + FTitleOffsetY,
                       dark ? FTitle_White : FTitle_Black);
}

// ---- Layout -----------------------------------------------------------------------------

void TfrmMain::FirstAlignControls()
{
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        setGeometry(screen->geometry().width() - 315, area.top() + 15, DefaultWidth,
                    DefaultHeight);
    }
    FHasFirstAlignControls = true;
    LayoutBottomRow();
    for (QWidget *control : std::initializer_list<QWidget *>{
             btnMsgBox, btnSysMsg, QuickLaunchBar_Top, QuickLaunchBar_Bottom, StartMenu, btnConfig,
             btnChangeSkin, btnMsgMng, btnFileMng, btnSMS, btnSearch})
        control->lower();
    ReziseBtnUser();
}

void TfrmMain::resizeEvent(QResizeEvent *AEvent)
{
    TRyMainForm::resizeEvent(AEvent);
    LayoutBottomRow();
}

// The controls' places for the window's size: what the anchors of the first layout keep.
void TfrmMain::LayoutBottomRow()
{
    if (!FLayout)
        return;
    StartMenu->setVisible(Use_BottomStartMenu);
    FLayout->Realign();
}

void TfrmMain::RealignTopButtons()
{
    for (const QWidget *control :
         std::initializer_list<const QWidget *>{btnMsgBox, btnSysMsg, QuickLaunchBar_Top})
        FLayout->Place(control);
}

void TfrmMain::UpdateMsgBoxButtonCaption(int ACount)
{
    SetCounterButton(btnMsgBox, ACount);
}

void TfrmMain::UpdateSysMsgButtonCaption(int ACount)
{
    SetCounterButton(btnSysMsg, ACount);
}

void TfrmMain::SetCounterButton(TRyBitBtn *AButton, int ACount)
{
    if (ACount < 1) {
        AButton->SetCaption(QString());
        AButton->resize(22, 22);
    } else {
        const QString text = QString::number(ACount);
        AButton->SetCaption(text);
        AButton->resize(int(text.size()) * 10 + 22, 22);
    }
    RealignTopButtons();
}

// ---- The user panel ---------------------------------------------------------------------

QString TfrmMain::GetLoginStatusString(int AStatus)
{
    switch (AStatus) {
    case lsOnline:
        return tr("我在线上");
    case lsLeave:
        return tr("离开");
    case lsBusy:
        return tr("忙碌");
    case lsQuiet:
        return tr("请勿打扰");
    case lsHide:
        return tr("隐身");
    default:
        return tr("离线");
    }
}

QString TfrmMain::SignatureCaption(const QString &ASignature)
{
    return ASignature.trimmed().isEmpty() ? SignPrompt() : ASignature;
}

void TfrmMain::UpdateImgBoxFace(bool AStatusOnly)
{
    Guarded("UpdateImgBoxFace", [&] {
        const TCurrentUser *me = GlobalClient ? GlobalClient->CurrentUser() : nullptr;
        if (!AStatusOnly && me && ResourceManager) {
            const QString file = me->GetLocalFaceFile();
            if (file.isEmpty() || !QFileInfo::exists(file) || !imgboxFace->LoadFromFile(file))
                imgboxFace->LoadFromGPImage(me->Sex() == usWomen ? ResourceManager->Women_Super()
                                                                 : ResourceManager->Man_Super());
        }
        imgboxFace->SetGrayed(CurrentStatus() == lsOffline);
    });
}

void TfrmMain::UpdateBtnUser(int AStatus)
{
    Guarded("UpdateBtnUser", [&] {
        QImage icon;
        if (dmMain) {
            const QIcon statusIcon = dmMain->UserStatusIcon(AStatus);
            if (!statusIcon.isNull())
                icon = statusIcon.pixmap(16, 16).toImage();
        }
        if (icon.isNull() && ResourceManager)
            icon = StatusImage(AStatus);
        btnUser->SetIcon(icon);
        ShowTrayStatusIcon(AStatus);
        const TCurrentUser *me = GlobalClient ? GlobalClient->CurrentUser() : nullptr;
        const QString hint = (me ? DisplayText(me->GetShowTrueName(false)) : QString())
                             + QStringLiteral(" - ") + GetLoginStatusString(AStatus);
        btnUser->setToolTip(hint);
        btnUser->setAccessibleDescription(hint);
        ReziseBtnUser();
    });
}

void TfrmMain::ReziseBtnUser()
{
    const QFont font = TSkinHelper::MakeFont(btnUser->Font());
    const int text = std::max(16, TSkinHelper::GetTextWidth(btnUser->Caption(), font));
    btnUser->resize(std::min(text + 45, MaxBtnUserWidth), 22);
}

void TfrmMain::btnUserCustomPaint(QPainter &APainter, const QRect &ARect)
{
    const int down = btnUser->Down() ? 1 : 0;
    int x = ARect.left() + 4 + down;
    const QImage &icon = btnUser->Icon();
    if (!icon.isNull()) {
        const QSize size = icon.deviceIndependentSize().toSize();
        const QRect mark(QPoint(x, ARect.top() + (ARect.height() - size.height()) / 2 + down),
                         size);
        // Where the mark's disc sinks into the head (the away disc on a yellow of one's own),
        // a ring in a colour that reads on the head sets it apart.
        const QColor head = ColourUnder(APainter, mark);
        const qreal ratio = icon.devicePixelRatio();
        const QColor disc = icon.pixelColor(qRound(1.5 * ratio), icon.height() / 2);
        APainter.drawImage(mark, icon);
        constexpr double EdgeContrast = 3.0;
        if (head.isValid() && disc.alpha() > 0 && ContrastRatio(disc, head) < EdgeContrast) {
            APainter.save();
            APainter.setRenderHint(QPainter::Antialiasing);
            APainter.setPen(
                QPen(ReadableOn(head, LightPalette().Text, LightPalette().Paper), 1.5));
            APainter.setBrush(Qt::NoBrush);
            APainter.drawEllipse(QRectF(mark).center(), mark.width() / 2.0 - 0.75,
                                 mark.height() / 2.0 - 0.75);
            APainter.restore();
        }
        x += size.width();
    } else {
        x += 16;
    }
    x += 4;
    const bool dark = SkinManager && SkinManager->MainBackgroundTextColor() != 0;
    const QImage &arrow = dark ? FBtnUserArrow_White : FBtnUserArrow_Black;
    if (!arrow.isNull()) {
        const QSize size = arrow.deviceIndependentSize().toSize();
        APainter.drawImage(QRect(QPoint(x, ARect.top() + (ARect.height() - 6) / 2), size), arrow);
    }
    TUIFont font = btnUser->Font();
    font.Style |= fsBold;
    APainter.setFont(TSkinHelper::MakeFont(font));
    APainter.setPen(TSkinHelper::ToQColor(font.Color));
    const QRect text(x + 14, ARect.top() + down, ARect.right() - x - 14, ARect.height());
    APainter.drawText(
        text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
        APainter.fontMetrics().elidedText(btnUser->Caption(), Qt::ElideRight, text.width()));
}

void TfrmMain::btnSignMouseDown()
{
    const QString caption = btnSign->Caption();
    edtSign->setText(caption.compare(SignPrompt(), Qt::CaseInsensitive) == 0 ? QString()
                                                                             : caption);
    FEditingSign = true;
    btnSign->hide();
    edtSign->show();
    edtSign->setFocus(Qt::MouseFocusReason);
    edtSign->selectAll();
}

void TfrmMain::edtSignExit()
{
    if (!FEditingSign)
        return;
    FEditingSign = false;
    Guarded("edtSignExit", [&] {
        QString old = btnSign->Caption();
        if (old.compare(SignPrompt(), Qt::CaseInsensitive) == 0)
            old.clear();
        const QString text = edtSign->text().trimmed();
        btnSign->SetCaption(SignatureCaption(text));
        edtSign->hide();
        btnSign->show();
        // Signed out too: the request says it was not sent, and the old signature comes back.
        if (text.compare(old, Qt::CaseInsensitive) != 0 && GlobalClient
            && GlobalClient->CurrentUser())
            GlobalClient->CurrentUser()
                ->ChangeSignature(text)
                .Watch([form = QPointer<TfrmMain>(this)](const TRequestResult &AResult) {
                    // The server keeps the signature it had: show that one again.
                    if (!AResult.Done() && form && GlobalClient && GlobalClient->CurrentUser())
                        form->btnSign->SetCaption(
                            SignatureCaption(GlobalClient->CurrentUser()->Signature()));
                })
                .TellOnFailure(QString());
    });
}

void TfrmMain::LeaveSignEditAndFocusPages()
{
    if (edtSign->isVisible())
        edtSignExit();
    pgctrlClient->setFocus(Qt::MouseFocusReason);
}

// ---- Lookup bar -------------------------------------------------------------------------

void TfrmMain::pnlLookupBarCustomPaint(QPainter &APainter, const QRect &ARect)
{
    if (FLookupBar_Background.isNull()) {
        // Without the style's frame the bar is a plain rounded box, so the edit still reads
        // as one.
        APainter.setRenderHint(QPainter::Antialiasing);
        APainter.setPen(LightPalette().Line);
        APainter.setBrush(LightPalette().Paper);
        APainter.drawRoundedRect(QRectF(ARect).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    } else {
        DrawNinePart(APainter, FLookupBar_Background, ARect, 8);
    }
    if (!FLookupBar_Button.isNull())
        APainter.drawImage(QRect(QPoint(ARect.left() + 5, ARect.top() + 5),
                                 FLookupBar_Button.deviceIndependentSize().toSize()),
                           FLookupBar_Button);
}

void TfrmMain::edtLookupTextClick()
{
    // The department version check goes out at most once per 10 minutes, shared with the
    // department list's own clicks.
    kLog.Guard("edtLookupTextClick", [&] {
        if (gZVS_Departments && gZVS_Departments->CheckDepartVersion())
            gZVS_Departments->InitWhenLoginSuccess();
    });
    edtLookupTextChange();
}

void TfrmMain::edtLookupTextChange()
{
    if (edtLookupText->property("Tag").toInt() == 1)
        return;
    const QString text = edtLookupText->text().trimmed();
    if (!FPopupForm_LookupResult) {
        FPopupForm_LookupResult = new TfrmPopupForm_LookupResult(this);
        FPopupForm_LookupResult->OnSelectItem = [this](TfrmPopupForm_LookupResult *, int ATag,
                                                       const TLookupItem &AItem) {
            Guarded("OnLookupResultPopupFormSelectItem",
                    [&] { OnLookupResultPopupFormSelectItem(ATag, AItem); });
        };
        connect(FPopupForm_LookupResult, &TRyBasePopupForm::PopupClosed, this, [this] {
            Guarded("OnLookupResultPopupFormDestroy", [&] { OnLookupResultPopupFormDestroy(); });
        });
    }
    if (FPopupForm_LookupResult->width() != pnlLookupBar->width())
        FPopupForm_LookupResult->resize(pnlLookupBar->width(), FPopupForm_LookupResult->height());
    FPopupForm_LookupResult->SetInputText(text);
    if (!text.isEmpty())
        FPopupForm_LookupResult->PopupAt(
            pnlLookupBar->mapToGlobal(QPoint(0, pnlLookupBar->height())));
}

void TfrmMain::OnLookupResultPopupFormSelectItem(int AItemTag, const TLookupItem &AItem)
{
    if (DialogWizard) {
        switch (AItemTag) {
        case TLookupItem::DepartUser:
        case TLookupItem::Contact:
            // The user's own account is the conversation with his other devices.
            if (GlobalClient && GlobalClient->CurrentUser()
                && GlobalClient->CurrentUser()->UserId() == AItem.Id)
                DialogWizard->OpenMyDeviceForm();
            else
                DialogWizard->OpenChatForm(qint32(AItem.Id), false);
            break;
        case TLookupItem::Group:
            DialogWizard->OpenGroupChatForm(qint32(AItem.Id));
            break;
        case TLookupItem::Room:
            DialogWizard->OpenRoomChatForm(qint32(AItem.Id));
            break;
        case TLookupItem::Department:
            LocateDepartmentZone(AItem.Id);
            break;
        default:
            break;
        }
    }
    pgctrlClient->setFocus();
}

void TfrmMain::OnLookupResultPopupFormDestroy()
{
    FPopupForm_LookupResult = nullptr;
    // Emptied without a new lookup.
    edtLookupText->setProperty("Tag", 1);
    edtLookupText->clear();
    edtLookupText->setProperty("Tag", 0);
    edtLookupText->update();
}

void TfrmMain::LocateDepartmentZone(qint64 ADepartId)
{
    if (!gZVS_Departments || !gZVS_Departments->ZonePage())
        return;
    zvDepartments->ScrollUp(1000000);
    TZoneList *list = zvDepartments->LockZoneList(gZVS_Departments->ZonePage());
    TZone *found = TZVS_DepartTree::FindDepartZone(*list, ADepartId);
    if (found) {
        TZVS_Base::UnselectZones(*list);
        for (TZone *zone = found; zone; zone = zone->ParentZone())
            zone->SetExpanded(true);
        found->SetSelected(true);
    }
    zvDepartments->UnLockZoneList();
    if (found)
        zvDepartments->ScrollIntoView(found);
    zvDepartments->update();
}

// ---- Quick-launch bars ------------------------------------------------------------------

void TfrmMain::ClearQuickLaunchBars()
{
    QuickLaunchBar_Top->Items().Clear();
    QuickLaunchBar_Bottom->Items().Clear();
}

void TfrmMain::FillQuickLaunchBars()
{
    ClearQuickLaunchBars();
    ForEachWebApp([this](TWebAppItem *AApp) {
        TRyQuickLaunchBar *bar = AApp->ShortCut() == 1   ? QuickLaunchBar_Top
                                 : AApp->ShortCut() == 2 ? QuickLaunchBar_Bottom
                                                         : nullptr;
        if (!bar)
            return;
        TRyQuickLaunchItem *item = bar->Items().Add();
        item->Hint = DisplayText(AApp->AppName());
        item->Data = AApp;
        if (!AApp->Icon().isNull())
            item->SetIcon(QIcon(QPixmap::fromImage(AApp->Icon())));
    });
    QuickLaunchBar_Top->Rebuild();
    QuickLaunchBar_Bottom->Rebuild();
}

void TfrmMain::ForEachWebApp(const std::function<void(TWebAppItem *)> &AVisit)
{
    TWebAppManager *manager = GlobalClient ? GlobalClient->WebAppManager() : nullptr;
    if (!manager)
        return;
    const auto lock = manager->Guard();
    TWebAppList *apps = manager->WebApps();
    for (int i = 0; i < apps->Count(); ++i)
        AVisit(apps->Items(i));
}

void TfrmMain::RefreshQuickLaunchIcons()
{
    for (TRyQuickLaunchBar *bar : {QuickLaunchBar_Top, QuickLaunchBar_Bottom}) {
        for (int i = 0; i < bar->Items().Count(); ++i) {
            TRyQuickLaunchItem *item = bar->Items().Items(i);
            auto *app = static_cast<TWebAppItem *>(item->Data);
            if (app && !app->Icon().isNull() && item->Icon().isNull())
                item->SetIcon(QIcon(QPixmap::fromImage(app->Icon())));
        }
    }
    QuickLaunchBar_Top->Rebuild();
    QuickLaunchBar_Bottom->Rebuild();
}

void TfrmMain::OpenWebApp(void *AApp)
{
    // The public list opens applications of either list.
    if (gZVS_WebApps && AApp)
        gZVS_WebApps->OpenWebApp(static_cast<TWebAppItem *>(AApp));
}

// ---- Tray icon --------------------------------------------------------------------------

void TfrmMain::ShowTrayStatusIcon(int AStatus)
{
    FTrayIconStatus = AStatus;
    if (!ResourceManager)
        return;
    const TResourceIcon &source = TrayStatusIcon(AStatus);
    if (FTrayStatusIcon.isNull() || source.Data() != FTrayStatusIconSource) {
        FTrayStatusIconSource = source.Data();
        FTrayStatusIcon = source.ToIcon();
    }
    TrayIcon->setIcon(FTrayStatusIcon);
}

void TfrmMain::MakeTrayIconHint()
{
    QString hint = windowTitle();
    const TCurrentUser *me = GlobalClient ? GlobalClient->CurrentUser() : nullptr;
    if (FHasLoggedin && me) {
        const TSoundOptions *sound =
            GlobalClient->Config() ? GlobalClient->Config()->SoundOptions() : nullptr;
        hint += QStringLiteral("\r\n") + tr("登录帐号：") + DisplayText(me->GetShowTrueName(true))
                + QStringLiteral("\r\n") + tr("在线状态：")
                + GetLoginStatusString(me->LoginStatus()) + QStringLiteral("\r\n")
                + tr("声音提示：") + (sound && sound->Enable() ? tr("打开") : tr("关闭"));
    }
    FTrayIconHint = hint;
    TrayIcon->setToolTip(hint);
}

void TfrmMain::ResetTrayIcon()
{
    ShowTrayStatusIcon(CurrentStatus());
}

void TfrmMain::StartFlashTrayIcon()
{
    FFlashTag = 0;
    tmFlashTrayIcon->start();
}

void TfrmMain::StopFlashTrayIcon()
{
    tmFlashTrayIcon->stop();
    FFlashTag = 0;
}

// The tray tells of no hover, so the pointer is polled; but only while the icon has a place on
// the screen. Without one (no tray, or a host that shows its hints itself) nothing can be
// hovered, and only the place is looked at now and then, for a tray that comes later.
void TfrmMain::tmTrayHoverTimer()
{
    const QRect place = TrayIcon->isVisible() ? TrayIcon->geometry() : QRect();
    const int interval = place.isEmpty() ? TrayPlaceInterval : TrayHoverInterval;
    if (tmTrayHover->interval() != interval)
        tmTrayHover->setInterval(interval);
    if (place.isEmpty())
        return;
    const QPoint cursor = QCursor::pos();
    if (place.contains(cursor))
        Guarded("TrayIconMouseMove", [&] { MessageBoxManager().ShowMessageBoxHintForm(cursor); });
}

void TfrmMain::tmFlashTrayIconTimer()
{
    if (!GlobalClient)
        return;
    if (GlobalClient->Logined()) {
        TMsgBoxManager *box = GlobalClient->MsgBoxManager();
        const TMsgBoxItem *item = box ? box->GetFirstUnReadMsgBoxItem(true) : nullptr;
        if (!item) {
            StopFlashTrayIcon();
            ResetTrayIcon();
        } else if (FFlashTag == 1) {
            FFlashTag = 0;
            ResetTrayIcon();
        } else {
            FFlashTag = 1;
            FTrayIconStatus = -1;
            if (FTrayBlinkIcon.isNull() || item->FBlinkIcon.cacheKey() != FTrayBlinkIconSource) {
                FTrayBlinkIconSource = item->FBlinkIcon.cacheKey();
                FTrayBlinkIcon = QIcon(QPixmap::fromImage(item->FBlinkIcon));
            }
            TrayIcon->setIcon(FTrayBlinkIcon);
        }
        return;
    }
    if (FFlashTag == 1) {
        FFlashTag = 0;
        ShowTrayStatusIcon(lsOnline);
    } else {
        FFlashTag = 1;
        ShowTrayStatusIcon(lsOffline);
    }
}

// ---- Events of the window ---------------------------------------------------------------

void TfrmMain::showEvent(QShowEvent *AEvent)
{
    if (!FHasFirstAlignControls)
        Guarded("FormShow", [&] { FirstAlignControls(); });
    TRyMainForm::showEvent(AEvent);
    pgctrlClient->setFocus(Qt::OtherFocusReason);
}

void TfrmMain::hideEvent(QHideEvent *AEvent)
{
    TRyMainForm::hideEvent(AEvent);
    if (!FHasClearMemory) {
        FHasClearMemory = true;
        TrimWorkingSet();
    }
}

void TfrmMain::DoAlphaShow()
{
    TRyMainForm::DoAlphaShow();
    // The login window goes once this window stands: after the event that showed it, since
    // that event may be the login window's own.
    QMetaObject::invokeMethod(
        qApp, [] { CloseLoginForm(); }, Qt::QueuedConnection);
}

void TfrmMain::changeEvent(QEvent *AEvent)
{
    TRyMainForm::changeEvent(AEvent);
    if (AEvent->type() == QEvent::ActivationChange && !isActiveWindow() && edtSign->isVisible())
        edtSignExit();
}

void TfrmMain::mousePressEvent(QMouseEvent *AEvent)
{
    TRyMainForm::mousePressEvent(AEvent);
    LeaveSignEditAndFocusPages();
}

void TfrmMain::ClickHelpBtn()
{
    TRyMainForm::ClickHelpBtn();
    if (!dmMain || !dmMain->ppmSystem)
        return;
    const QRect frame = frameGeometry(), inner = geometry();
    const int x = frame.left() + (frame.width() - inner.width()) / 2 + inner.width() - 115;
    const int y = frame.top() + (frame.height() - inner.height()) / 2 + 22;
    dmMain->ppmSystem->SetAdjustX(false);
    dmMain->ppmSystem->SetAdjustY(false);
    dmMain->ppmSystem->Popup(QPoint(x, y));
}

void TfrmMain::wheelEvent(QWheelEvent *AEvent)
{
    // A wheel turned over the page control below its tabs scrolls the visible list.
    const QPoint pos = pgctrlClient->mapFrom(this, AEvent->position().toPoint());
    if (!pgctrlClient->rect().contains(pos) || pos.y() < pgctrlClient->TabHeight()) {
        TRyMainForm::wheelEvent(AEvent);
        return;
    }
    TRyZoneView *const views[] = {zvContacts, zvGroups, zvWebApps, zvRecentItems};
    const int index = pgctrlClient->TabIndex();
    if (index >= 0 && index < int(std::size(views)))
        views[index]->TurnWheel(AEvent->angleDelta().y());
    AEvent->accept();
}

bool TfrmMain::eventFilter(QObject *AWatched, QEvent *AEvent)
{
    const QEvent::Type type = AEvent->type();
    if (AWatched == edtSign) {
        if (type == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent *>(AEvent)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                edtSignExit();
                return true;
            }
        } else if (type == QEvent::FocusOut && FEditingSign) {
            edtSignExit();
        }
    } else if (AWatched == btnSign && type == QEvent::MouseButtonPress) {
        Guarded("btnSignMouseDown", [&] { btnSignMouseDown(); });
        return true;
    } else if (AWatched == imgboxFace && type == QEvent::MouseButtonRelease) {
        if (dmMain && dmMain->acUserProfile)
            dmMain->acUserProfile->trigger();
    } else if (AWatched == StartMenu && type == QEvent::MouseButtonPress) {
        FStartMenuClosedByPress = FPressOnStartMenuWhileOpen;
        FPressOnStartMenuWhileOpen = false;
    } else if (AWatched == edtLookupText && type == QEvent::MouseButtonRelease) {
        edtLookupTextClick();
    } else if (AWatched == edtLookupText && type == QEvent::KeyPress && FPopupForm_LookupResult) {
        auto *event = static_cast<QKeyEvent *>(AEvent);
        int key = event->key();
        FPopupForm_LookupResult->OnTextKeyDown(key, event->modifiers());
        if (key == 0)
            return true;
    } else if (type == QEvent::Resize && qobject_cast<TRyTabSheet *>(AWatched)) {
        auto *sheet = static_cast<TRyTabSheet *>(AWatched);
        if (auto *view = sheet->findChild<TRyZoneView *>(QString(), Qt::FindDirectChildrenOnly))
            view->setGeometry(sheet->rect());
    } else if ((AWatched == QuickLaunchBar_Top || AWatched == QuickLaunchBar_Bottom)
               && type == QEvent::MouseButtonPress) {
        LeaveSignEditAndFocusPages();
    }
    return TRyMainForm::eventFilter(AWatched, AEvent);
}

// ---- Unit routines ----------------------------------------------------------------------

void ShowMainForm()
{
    std::lock_guard lock(FormListLock());
    if (!frmMain)
        return;
    frmMain->ResetAutoHide();
    if (frmMain->isMinimized())
        frmMain->showNormal();
    frmMain->show();
    frmMain->repaint();
    frmMain->raise();
    frmMain->activateWindow();
}

void HideMainForm()
{
    std::lock_guard lock(FormListLock());
    if (frmMain)
        frmMain->hide();
}

void MinimizeMainForm()
{
    std::lock_guard lock(FormListLock());
    if (!frmMain)
        return;
    if (SystemTrayAvailable()) {
        frmMain->hide();
        return;
    }
    // The tray may have gone since the window was made: it needs its task-bar button now.
    frmMain->SetShowInTaskBar(true);
    frmMain->showMinimized();
}

void HandOverToMainForm(const QRect &ALoginBounds)
{
    if (!frmMain)
        return;
    frmMain->setGeometry(ALoginBounds);
    ShowMainForm();
}
