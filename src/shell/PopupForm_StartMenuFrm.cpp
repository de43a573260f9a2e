#include "shell/PopupForm_StartMenuFrm.h"

#include "UI/PopupMenu.h"
#include "UI/Resource.h"
#include "UI/ScrollBarSkin.h"
#include "UI/SkinManager.h"
#include "UI/ZoneView.h"
#include "core/ExceptionLogger.h"
#include "dialogwizard/DialogWizard.h"
#include "shell/MainDM.h"
#include "shell/ProgramStart.h"

#include <QAction>
#include <QLinearGradient>
#include <QMenu>
#include <QPainter>

#include <string_view>

namespace {

const TLogScope kLog("PopupForm_StartMenuFrm", "TfrmPopupForm_StartMenu");

// The background picture's slices: its top rows as they are, a band of the middle stretched
// down the menu, its bottom rows (the footer) as they are.
constexpr int kImageTop = 30;
constexpr int kImageMiddleEnd = 80;

void RunAction(QAction *TdmMain::*AAction)
{
    if (dmMain)
        dmMain->Execute(dmMain->*AAction);
}

template <typename F> void Wizard(F AOpen)
{
    if (DialogWizard)
        AOpen(*DialogWizard);
}

// One item of the menu: a caption and an icon under "SmallIcons\MenuItems\", or a separator
// ("-"); Child items hang on the last item above them that has children.
struct TStartMenuItem {
    const char *Name;
    const char *Caption;
    const char *Icon;
    bool Child;
    void (*Run)();
};

// The settings pages of the "系统设置" sub-menu, by page key.
template <const char *Page> void OpenConfigPage()
{
    Wizard([](TDialogWizard &AWizard) { AWizard.OpenConfigForm(QLatin1String(Page)); });
}
constexpr char kGeneral[] = "general", kHotKey[] = "hotkey", kSound[] = "sound",
               kLoginStatus[] = "loginstatus", kChatForm[] = "chatform", kMsgRelay[] = "msgrelay",
               kFileTrans[] = "filetrans", kMultimidea[] = "multimidea", kNetwork[] = "network";

#define CAPTION(text) QT_TRANSLATE_NOOP("TfrmPopupForm_StartMenu", text)
const TStartMenuItem kItems[] = {
    {"miAbout", CAPTION("关于软件"), "about.ico", false,
     [] { Wizard([](TDialogWizard &AWizard) { AWizard.OpenAboutForm(); }); }},
    {"miHomePage", CAPTION("官方网站"), "homepage.ico", false,
     [] { RunAction(&TdmMain::acHomePage); }},
    {"miBBS", CAPTION("官网论坛"), "bbs.ico", false, [] { RunAction(&TdmMain::acBBS); }},
    // The data module's version check: versions compare as numbers, and a newer one is
    // left to the package manager.
    {"miSoftUpdate", CAPTION("软件更新"), "softupdate.ico", false,
     [] { RunAction(&TdmMain::acSoftUpdate); }},
    {"N8", "-", nullptr, false, nullptr},
    {"miConfig", CAPTION("系统设置"), "config.ico", false, nullptr},
    {"miConfig_General", CAPTION("常规选项"), nullptr, true, OpenConfigPage<kGeneral>},
    {"miConfig_HotKey", CAPTION("热键设置"), nullptr, true, OpenConfigPage<kHotKey>},
    {"miConfig_Sound", CAPTION("声音提示"), nullptr, true, OpenConfigPage<kSound>},
    {"miConfig_LoginStatus", CAPTION("在线状态"), nullptr, true, OpenConfigPage<kLoginStatus>},
    {"miConfig_ChatForm", CAPTION("聊天窗口"), nullptr, true, OpenConfigPage<kChatForm>},
    {"miConfig_MsgRelay", CAPTION("消息回复"), nullptr, true, OpenConfigPage<kMsgRelay>},
    {"miConfig_FileTrans", CAPTION("文件传输"), nullptr, true, OpenConfigPage<kFileTrans>},
    {"miConfig_Multimidea", CAPTION("语音视频"), nullptr, true, OpenConfigPage<kMultimidea>},
    {"miConfig_Network", CAPTION("网络连接"), nullptr, true, OpenConfigPage<kNetwork>},
    {"miTools", CAPTION("常用工具"), "tools.ico", false, nullptr},
    {"miMsgMng", CAPTION("聊天记录"), nullptr, true,
     [] { Wizard([](TDialogWizard &AWizard) { AWizard.OpenMsgMngForm(0, 0, 0); }); }},
    {"miSysMsg", CAPTION("系统公告"), nullptr, true,
     [] { Wizard([](TDialogWizard &AWizard) { AWizard.OpenSysMsgMngForm(); }); }},
    {"miFileTransMng", CAPTION("文件传输管理器"), nullptr, true,
     [] { Wizard([](TDialogWizard &AWizard) { AWizard.OpenFileTransMngForm(); }); }},
    {"miSearch", CAPTION("查找添加"), nullptr, true,
     [] { Wizard([](TDialogWizard &AWizard) { AWizard.OpenSearchForm(0, 0); }); }},
    {"miChangeSkin", CAPTION("更改外观"), "changeskin.ico", false,
     [] { Wizard([](TDialogWizard &AWizard) { AWizard.OpenChangeSkinForm(); }); }},
    {"N4", "-", nullptr, false, nullptr},
    {"miUserProfile", CAPTION("我的资料"), "userprofile.ico", false,
     [] { RunAction(&TdmMain::acUserProfile); }},
    {"miChangePassword", CAPTION("更改密码"), "changepassword.ico", false,
     [] { RunAction(&TdmMain::acChangePassword); }},
    {"miUserRoot", CAPTION("个人文件夹"), "userroot.ico", false,
     [] { RunAction(&TdmMain::acUserRoot); }},
    {"N1", "-", nullptr, false, nullptr},
    {"miLogout", CAPTION("注销"), "logout.ico", false, [] { RunAction(&TdmMain::acLogout); }},
    {"miExitApp", CAPTION("退出"), "exitapp.ico", false, [] { RunAction(&TdmMain::acExitApp); }},
};
#undef CAPTION

// A row's height: 22 for an item, 5 for a separator.
int RowHeight(const QAction *AItem)
{
    return TfrmPopupForm_DefaultMenu::IsSeparator(AItem)
               ? TfrmPopupForm_DefaultMenu::SeparatorHeight
               : TfrmPopupForm_DefaultMenu::ItemHeight;
}

} // namespace

TfrmPopupForm_StartMenu::TfrmPopupForm_StartMenu(QWidget *AOwner)
    : TfrmPopupForm_DefaultMenu(AOwner)
{
    setAccessibleName(tr("开始菜单"));
    LoadResources();
}

void TfrmPopupForm_StartMenu::LoadResources()
{
    TfrmPopupForm_DefaultMenu::LoadResources();
    FStartMenuImage =
        ResourceManager
            ? ResourceManager->GetImageByName(QStringLiteral("MainForm\\StartMenu\\StartMenu.png"))
            : QImage();
}

int TfrmPopupForm_StartMenu::GetTotalHeight(const QMenu *AMenu)
{
    int rows = 0;
    for (const QAction *item : AMenu->actions()) {
        if (item->isVisible())
            rows += RowHeight(item);
    }
    return TopSpace + rows + FooterHeight;
}

void TfrmPopupForm_StartMenu::LoadMenuItems(QMenu *AValue)
{
    TfrmPopupForm_DefaultMenu::LoadMenuItems(AValue);
    const int width = FStartMenuImage.isNull()
                          ? this->width()
                          : qRound(FStartMenuImage.deviceIndependentSize().width());
    const int height = GetTotalHeight(AValue);
    resize(width, height);
    ZoneView()->setGeometry(2, TopSpace, GetMenuItemWidth(), height - TopSpace - FooterHeight);
}

void TfrmPopupForm_StartMenu::DrawCustomBorder(QPainter &, const QRect &, const QRect &)
{
    // The background picture draws the menu's edge.
}

void TfrmPopupForm_StartMenu::DrawCustomClient(QPainter &APainter, const QRect &,
                                               const QRect &AWhole)
{
    APainter.fillRect(AWhole, PopupSkin().MenuSurface);
    DrawStartMenuBackground(APainter);
}

void TfrmPopupForm_StartMenu::DrawStartMenuBackground(QPainter &APainter)
{
    const int w = width(), h = height();
    if (!FStartMenuImage.isNull()) {
        const QImage &image = FStartMenuImage;
        const qreal ratio = image.devicePixelRatio();
        const int iw = image.width(), ih = image.height();
        const auto source = [ratio](qreal AY, qreal AHeight, int AWidth) {
            return QRectF(0, AY * ratio, AWidth, AHeight * ratio);
        };
        const qreal logicalHeight = ih / ratio;
        APainter.drawImage(QRectF(0, 0, w, kImageTop), image, source(0, kImageTop, iw));
        APainter.drawImage(QRectF(0, kImageTop, w, h - kImageTop - FooterHeight), image,
                           source(kImageTop, kImageMiddleEnd - kImageTop, iw));
        APainter.drawImage(QRectF(0, h - FooterHeight, w, FooterHeight), image,
                           source(logicalHeight - FooterHeight, FooterHeight, iw));
    }
    // The bar under the icons: the menu's own colour or the theme's, fading downwards.
    QColor top = RyPopupMenu() && RyPopupMenu()->UseCustomColor() ? RyPopupMenu()->CustomColor()
                                                                  : ThemeColor();
    QColor bottom = top;
    top.setAlpha(BarAlpha);
    bottom.setAlpha(0);
    const QRect bar(QPoint(1, 1), QPoint(BarWidth, h - FooterHeight));
    QLinearGradient gradient(bar.topLeft(), bar.bottomLeft());
    gradient.setColorAt(0, top);
    gradient.setColorAt(1, bottom);
    APainter.fillRect(bar, gradient);
}

TRyPopupMenu *CreateStartMenu(QObject *AOwner)
{
    auto *menu = new TRyPopupMenu(AOwner);
    menu->setObjectName(QStringLiteral("ppmStartMenu"));
    menu->SetPopupMenuFormClass(
        [](QWidget *AOwner) -> TRyPopupMenuForm * { return new TfrmPopupForm_StartMenu(AOwner); });
    menu->SetAdjustX(false);
    menu->SetAdjustY(false);
    QMenu *parent = menu->Items();
    QMenu *sub = nullptr;
    for (const TStartMenuItem &spec : kItems) {
        QAction *item = nullptr;
        if (std::string_view(spec.Caption) == "-") {
            item = parent->addSeparator();
            item->setText(QStringLiteral("-"));
        } else if (!spec.Run && !spec.Child) {
            sub = parent->addMenu(TfrmPopupForm_StartMenu::tr(spec.Caption));
            item = sub->menuAction();
        } else {
            QMenu *owner = spec.Child && sub ? sub : parent;
            item = owner->addAction(TfrmPopupForm_StartMenu::tr(spec.Caption));
            const auto run = spec.Run;
            QObject::connect(item, &QAction::triggered, menu,
                             [run, name = spec.Name] { kLog.Guard(name, run); });
        }
        item->setObjectName(QLatin1String(spec.Name));
        if (spec.Icon && ResourceManager) {
            QIcon icon;
            if (ResourceManager->GetImageByName(
                    QStringLiteral("SmallIcons\\MenuItems\\") + QLatin1String(spec.Icon), icon))
                item->setIcon(icon);
        }
    }
    // The edition switches decide the web-site items.
    for (QAction *item : menu->Items()->actions()) {
        if (item->objectName() == u"miHomePage")
            item->setVisible(Show_HomePage);
        else if (item->objectName() == u"miBBS")
            item->setVisible(Show_BBS);
    }
    return menu;
}
