// The gallery's page of small controls: labels, edits, check boxes, radio buttons, the image
// box, the start-menu button and the quick launch bar, each on a cut of the window body of
// the theme.
#include "GalleryCells.h"

#include "UI/CheckBox.h"
#include "UI/CustomControl.h"
#include "UI/Edit.h"
#include "UI/ImageBox.h"
#include "UI/Label.h"
#include "UI/PackImages.h"
#include "UI/PasswordEdit.h"
#include "UI/QuickLaunchBar.h"
#include "UI/Resource.h"
#include "UI/StartMenu.h"

namespace Gallery {
namespace {

QIcon PackIcon(const QString &AName)
{
    LoadPackOnce();
    TResourceIcon icon;
    ResourceManager->GetImageByName(AName, icon);
    return icon.ToIcon();
}

// The main window's button icons in the shade that reads over ABackground.
QIcon ButtonIcon(const char *AName, TColor ATextColor)
{
    return PackIcon(QStringLiteral("MainForm\\Buttons\\%1\\%2.ico")
                        .arg(QLatin1String(ATextColor == 0xFFFFFF ? "DeepColor" : "LightColor"),
                             QLatin1String(AName)));
}

// A cell of the window body (below a window's title) with room for the controls.
TRyCustomControl *BodyPanel(const TGalleryTheme &ATheme, QSize ASize)
{
    return MakePanel(ATheme.NormalBackground, QPoint(0, 40), ASize);
}

// The controls draw in the skin manager's theme: each cell is made and painted under its own
// theme, and kept as a picture.
using TControlCellMaker = QWidget *(*)(const TGalleryTheme &, TGalleryState);
template <TControlCellMaker AMake>
QWidget *ControlCell(const TGalleryTheme &ATheme, TGalleryState AState)
{
    return WindowCell(ATheme, gsNormal, [&] { return AMake(ATheme, AState); });
}

// The caption colour that reads on the body of the theme's windows.
TColor BodyTextColor(const TGalleryTheme &ATheme)
{
    return TSkinHelper::GetBestTextColor(PanelColour(ATheme.NormalBackground, 60));
}

template <typename TControl> TControl *WithTextColour(TControl *AControl, TColor AColor)
{
    TUIFont font = AControl->Font();
    font.Color = AColor;
    AControl->SetFont(font);
    return AControl;
}

QWidget *LabelCell(const TGalleryTheme &ATheme, TGalleryState AState)
{
    TRyCustomControl *panel = BodyPanel(ATheme, QSize(300, 92));
    const TColor text = BodyTextColor(ATheme);
    auto *name = WithTextColour(new TRyLabel(panel), text);
    name->SetCaption(QStringLiteral("帐号："));
    name->move(12, 8);
    auto *withIcon = WithTextColour(new TRyLabel(panel), text);
    withIcon->SetIcon(ButtonIcon("Search", text));
    withIcon->SetCaption(QStringLiteral("欧阳晓明（市场推广部 华东区域经理）"));
    withIcon->move(12, 34);
    auto *empty = WithTextColour(new TRyLabel(panel), text);
    empty->move(12, 62);
    auto *mark = WithTextColour(new TRyLabel(panel), text);
    mark->SetCaption(QStringLiteral("← 空标签 20×20"));
    mark->move(36, 62);
    for (TRyLabel *label : {name, withIcon, empty, mark})
        EnterState(label, AState);
    return panel;
}

// A sentence longer than its label's width, wrapped onto the lines it needs.
QWidget *WrappedLabelCell(const TGalleryTheme &ATheme, TGalleryState AState)
{
    TRyCustomControl *panel = BodyPanel(ATheme, QSize(260, 64));
    auto *label = WithTextColour(new TRyLabel(panel), BodyTextColor(ATheme));
    label->setGeometry(12, 8, 236, 20);
    label->SetWordWrap(true);
    label->SetCaption(QStringLiteral("服务器没有应答，操作可能没有完成！请稍后查看，必要时再试一次。"));
    EnterState(label, AState);
    return panel;
}

QWidget *LinkLabelCell(const TGalleryTheme &ATheme, TGalleryState AState)
{
    TRyCustomControl *panel = BodyPanel(ATheme, QSize(260, 40));
    auto *link = new TRyLinkLabel(panel);
    // A dark theme's body needs a lighter blue.
    if (BodyTextColor(ATheme) == 0xFFFFFF) {
        link->SetLinkColor(0xFAA56B);
        link->SetFont([&] {
            TUIFont font = link->Font();
            font.Color = 0xFAA56B;
            return font;
        }());
    }
    link->SetCaption(QStringLiteral("忘记密码？访问帮助中心"));
    link->move(12, 10);
    EnterState(link, AState);
    return panel;
}

template <typename TEdit>
QWidget *MakeEditCell(const TGalleryTheme &ATheme, TGalleryState AState, QSize AEditSize,
                      const QString &AText)
{
    TRyCustomControl *panel = BodyPanel(ATheme, AEditSize + QSize(24, 24));
    auto *edit = new TEdit(panel);
    edit->setGeometry(QRect(QPoint(12, 12), AEditSize));
    if constexpr (std::is_same_v<TEdit, TRyHotKey>)
        edit->SetHotKey(QKeyCombination(Qt::ControlModifier | Qt::AltModifier, Qt::Key_Z));
    else if constexpr (std::is_same_v<TEdit, TRyMemo>)
        edit->setPlainText(AText);
    else if (AState != gsNormal)
        edit->setText(AText);
    if constexpr (std::is_same_v<TEdit, TRyEdit>)
        edit->SetInputHint(QStringLiteral("搜索联系人、群组、讨论组"));
    EnterState(edit, AState);
    return panel;
}

QWidget *CheckBoxCell(const TGalleryTheme &ATheme, TGalleryState AState)
{
    TRyCustomControl *panel = BodyPanel(ATheme, QSize(420, 40));
    const TColor text = BodyTextColor(ATheme);
    const struct {
        const char *Caption;
        TRyCheckBoxState State;
    } boxes[] = {
        {"开机时自动启动", cbUnchecked}, {"记住密码", cbChecked}, {"部分联系人", cbGrayed}};
    int x = 12;
    for (const auto &box : boxes) {
        auto *check = WithTextColour(new TRyCheckBox(panel), text);
        check->SetCaption(QString::fromUtf8(box.Caption));
        check->SetState(box.State);
        check->setGeometry(x, 12, 130, 17);
        x += 136;
        EnterState(check, AState);
    }
    return panel;
}

QWidget *RadioButtonCell(const TGalleryTheme &ATheme, TGalleryState AState)
{
    TRyCustomControl *panel = BodyPanel(ATheme, QSize(300, 40));
    const TColor text = BodyTextColor(ATheme);
    int x = 12;
    for (const char *caption : {"最小化到托盘", "退出程序"}) {
        auto *radio = WithTextColour(new TRyRadioButton(panel), text);
        radio->SetCaption(QString::fromUtf8(caption));
        radio->setGeometry(x, 12, 130, 17);
        radio->SetChecked(x == 12);
        x += 140;
        EnterState(radio, AState);
    }
    return panel;
}

QWidget *ImageBoxCell(const TGalleryTheme &ATheme, TGalleryState AState)
{
    TRyCustomControl *panel = BodyPanel(ATheme, QSize(220, 104));
    int x = 12;
    for (const char *face : {"DefaultFaces\\man_super.png", "DefaultFaces\\women_super.png"}) {
        auto *box = new TRyImageBox(panel);
        box->setGeometry(x, 12, 80, 80);
        box->LoadFromGPImage(PackImage(QLatin1String(face)));
        // Offline faces are drawn grey.
        box->SetGrayed(x > 12);
        x += 100;
        EnterState(box, AState);
    }
    return panel;
}

QWidget *StartMenuCell(const TGalleryTheme &ATheme, TGalleryState AState)
{
    // On the main window's list surface, below its head.
    TRyCustomControl *panel = MakePanel(ATheme.MainBackground, QPoint(0, 420), QSize(73, 73));
    auto *start = new TRyStartMenu(panel);
    start->setGeometry(12, 12, 49, 49);
    start->setAccessibleName(QStringLiteral("主菜单"));
    start->FImageFrame = PackImage(QStringLiteral("MainForm\\StartMenu\\ImageFrame.png"));
    start->FImageNormal = PackImage(QStringLiteral("MainForm\\StartMenu\\ImageNormal.png"));
    start->FImageActive = PackImage(QStringLiteral("MainForm\\StartMenu\\ImageActive.png"));
    start->SetHoldActive(AState == gsPressed);
    EnterState(start, AState == gsPressed ? gsNormal : AState);
    return panel;
}

QWidget *QuickLaunchCell(const TGalleryTheme &ATheme, TGalleryState AState)
{
    TRyCustomControl *panel = MakePanel(ATheme.MainBackground, QPoint(0, 180), QSize(224, 48));
    auto *bar = new TRyQuickLaunchBar(panel);
    bar->setGeometry(12, 12, 200, 24);
    const TColor text = TSkinHelper::GetBestTextColor(PanelColour(ATheme.MainBackground, 200));
    const char *const icons[] = {"Search",    "MsgBox", "MsgMng",     "FileMng", "SMS",
                                 "SysMsgMng", "Config", "ChangeSkin", "Search",  "MsgBox"};
    for (const char *icon : icons) {
        TRyQuickLaunchItem *item = bar->Items().Add();
        item->Hint = QString::fromUtf8(icon);
        item->SetIcon(ButtonIcon(icon, text));
    }
    bar->Rebuild();
    if (TRyQuickLaunchButton *button = bar->Items().Items(2)->Button())
        EnterState(button, AState);
    if (AState == gsDisabled)
        bar->setEnabled(false);
    return panel;
}

template <typename TEdit>
QWidget *EditCell(const TGalleryTheme &ATheme, TGalleryState AState, QSize AEditSize,
                  const QString &AText)
{
    return WindowCell(ATheme, gsNormal,
                      [&] { return MakeEditCell<TEdit>(ATheme, AState, AEditSize, AText); });
}

} // namespace

std::vector<TGalleryEntry> ControlEntries()
{
    return {
        // The small controls, over the body of the theme's windows.
        {"label", {gsNormal, gsDisabled}, ControlCell<LabelCell>},
        {"wrapped-label", {gsNormal, gsDisabled}, ControlCell<WrappedLabelCell>},
        {"link-label", {gsNormal, gsHover, gsFocused, gsDisabled}, ControlCell<LinkLabelCell>},
        {"edit",
         {gsNormal, gsHover, gsFocused, gsDisabled},
         [](const TGalleryTheme &ATheme, TGalleryState AState) {
             return EditCell<TRyEdit>(ATheme, AState, QSize(220, 22), QStringLiteral("张晓明"));
         }},
        {"memo",
         {gsNormal, gsHover, gsFocused, gsDisabled},
         [](const TGalleryTheme &ATheme, TGalleryState AState) {
             return EditCell<TRyMemo>(ATheme, AState, QSize(220, 60),
                                      QStringLiteral("您好，我现在有事不在，一会再和您联系。"));
         }},
        {"hot-key",
         {gsNormal, gsHover, gsFocused, gsDisabled},
         [](const TGalleryTheme &ATheme, TGalleryState AState) {
             return EditCell<TRyHotKey>(ATheme, AState, QSize(160, 22), QString());
         }},
        {"password-edit",
         {gsNormal, gsFocused, gsDisabled},
         [](const TGalleryTheme &ATheme, TGalleryState AState) {
             return EditCell<TRyPasswordEdit>(ATheme, AState, QSize(160, 22),
                                              QStringLiteral("secret123"));
         }},
        {"check-box", {gsNormal, gsHover, gsFocused, gsDisabled}, ControlCell<CheckBoxCell>},
        {"radio-button", {gsNormal, gsHover, gsFocused, gsDisabled}, ControlCell<RadioButtonCell>},
        {"image-box", {gsNormal, gsHover, gsDisabled}, ControlCell<ImageBoxCell>},
        {"start-menu", {gsNormal, gsHover, gsPressed, gsFocused}, ControlCell<StartMenuCell>},
        {"quick-launch",
         {gsNormal, gsHover, gsPressed, gsFocused, gsDisabled},
         ControlCell<QuickLaunchCell>},
    };
}

} // namespace Gallery
