// tolva-gallery: every control of the skinned toolkit, in each of its states, under each
// shipped theme, in one scrollable window; how the toolkit is reviewed by eye.
//   tolva-gallery [--skins DIR] [--shots DIR]
// With --shots it writes one PNG per control, theme and state ("NAME-THEME-STATE.png", the
// theme named by its style) and exits. New controls join the Entries table.
#include "ComboSamples.h"
#include "GalleryCells.h"
#include "PopupSamples.h"
#include "UI/CustomControl.h"
#include "UI/HintWindow.h"
#include "UI/PopupMenu.h"
#include "UI/SkinForms.h"
#include "UI/SkinHelper.h"
#include "UI/SkinManager.h"
#include "UI/ZoneView.h"
#include "ZoneSampleRows.h"
#include "platform/UsageOnHelp.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QFocusEvent>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cstdio>
#include <iterator>
#include <memory>
#include <vector>

namespace {

using namespace Gallery;

// The control base with the smallest face the drawing helpers give it: a nine-slice plate
// that answers hover and press, a focus frame, and grey when disabled. Faces of their own come
// with the skinned buttons.
class TBaseSample : public TRyCustomControl {
public:
    TBaseSample(const QColor &ATextColor, QWidget *AParent)
        : TRyCustomControl(AParent), FTextColor(ATextColor)
    {
        setFocusPolicy(Qt::StrongFocus);
        setAccessibleName(QStringLiteral("控件示例"));
    }

protected:
    void CustomPaint(QPainter &APainter, const QRect &ADrawRect) override
    {
        const QRect face = ADrawRect.adjusted(2, 2, -2, -2);
        QColor plate = FTextColor;
        plate.setAlpha(IsMouseDown() ? 72 : IsMouseEnter() ? 40 : 16);
        QImage image = Plate(plate, IsMouseDown()    ? QColor(0x1D, 0x4E, 0xD8)
                                    : IsMouseEnter() ? QColor(0x25, 0x63, 0xEB)
                                                     : QColor(128, 128, 128, 110));
        if (!isEnabled())
            image = TSkinHelper::GrayImage(image);
        TSkinHelper::DrawButton(APainter, image, face, 5);
        if (FFocused)
            TSkinHelper::GradientFrameRect(APainter, face.adjusted(-2, -2, 1, 1),
                                           QColor(0x25, 0x63, 0xEB), 255, false);
        QColor text = FTextColor;
        if (!isEnabled())
            text.setAlpha(110);
        APainter.setPen(text);
        APainter.setFont(TSkinHelper::MakeFont(UIFontName, 13, {}));
        APainter.drawText(face, Qt::AlignCenter, QStringLiteral("发送消息"));
    }
    void focusInEvent(QFocusEvent *AEvent) override
    {
        FFocused = true;
        update();
        TRyCustomControl::focusInEvent(AEvent);
    }
    void focusOutEvent(QFocusEvent *AEvent) override
    {
        FFocused = false;
        update();
        TRyCustomControl::focusOutEvent(AEvent);
    }

private:
    // A 16 by 16 rounded plate: its 5-pixel corners keep their size when stretched.
    static QImage Plate(const QColor &AFill, const QColor &ABorder)
    {
        QImage image(16, 16, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(ABorder, 1));
        painter.setBrush(AFill);
        painter.drawRoundedRect(QRectF(0.5, 0.5, 15, 15), 4.5, 4.5);
        return image;
    }

    QColor FTextColor;
    bool FFocused = false;
};

// The windows of the toolkit and the controls that need a whole window's surface.
std::vector<TGalleryEntry> WindowEntries()
{
    return {
        // The window surfaces of the theme: ordinary, main and sub window backgrounds.
        {"backgrounds",
         {gsNormal},
         [](const TGalleryTheme &ATheme, TGalleryState) -> QWidget * {
             auto *row = new QWidget;
             auto *layout = new QHBoxLayout(row);
             layout->setContentsMargins(0, 0, 0, 0);
             layout->setSpacing(8);
             for (const QImage *image :
                  {&ATheme.NormalBackground, &ATheme.MainBackground, &ATheme.SubBackground})
                 layout->addWidget(MakePanel(*image, QPoint(0, 0), QSize(200, 240)));
             return row;
         }},
        // The control base, transparent over the main window's head.
        {"custom-control",
         {gsNormal, gsHover, gsPressed, gsFocused, gsDisabled},
         [](const TGalleryTheme &ATheme, TGalleryState AState) -> QWidget * {
             TRyCustomControl *panel =
                 MakePanel(ATheme.MainBackground, QPoint(40, 60), QSize(160, 56));
             auto *sample = new TBaseSample(ATheme.MainTextColor, panel);
             sample->setGeometry(16, 12, 128, 32);
             EnterState(sample, AState);
             return panel;
         }},
        // The skinned windows: the pointer on the close button, or pressing it.
        {"form-normal",
         {gsNormal, gsHover, gsPressed},
         MakeForm<TRyNormalForm>("系统设置", QSize(360, 240))},
        {"form-tool",
         {gsNormal},
         MakeForm<TRyToolForm>("添加联系人", QSize(320, 200), nullptr, biSystemMenu)},
        {"form-hint",
         {gsNormal},
         MakeForm<TRyHintForm>("好友上线提醒", QSize(260, 160), "张晓明 上线了", biSystemMenu)},
        {"form-chat", {gsNormal, gsHover}, MakeForm<TRyChatForm>("", QSize(480, 360))},
        {"form-login", {gsNormal, gsHover}, MakeForm<TRyLoginForm>("", QSize(360, 280))},
        {"form-main", {gsNormal}, MakeForm<TRyMainForm>("", QSize(280, 560))},
        // A control's tool tip in the hint window.
        {"hint-window",
         {gsNormal},
         [](const TGalleryTheme &ATheme, TGalleryState AState) -> QWidget * {
             return WindowCell(ATheme, AState, [] {
                 // Sized as ActivateHint sizes it.
                 const QString text = QStringLiteral("发送文件给张晓明");
                 auto *hint = new TRyHintWindow;
                 hint->SetCaption(text);
                 hint->resize(hint->CalcHintRect(400, text).adjusted(0, 0, 0, 4).size());
                 return hint;
             });
         }},
        // The zone view with a thousand mixed rows over the main window's list surface:
        // groups, people in the small and the large row, some blinking for unread messages.
        {"zone-view",
         {gsNormal, gsHover, gsFocused, gsDisabled},
         [](const TGalleryTheme &ATheme, TGalleryState AState) -> QWidget * {
             TRyCustomControl *panel =
                 MakePanel(ATheme.MainBackground, QPoint(0, 167), QSize(280, 420));
             auto *view = new TRyZoneView(panel);
             view->setGeometry(panel->rect());
             InstallSampleHandlers(view,
                                   ZoneSamplePalette(PanelColour(ATheme.MainBackground, 400)));
             FillSampleRoster(view, 20, 50);
             if (AState == gsHover) {
                 const QPointF at(120, 130);
                 QMouseEvent move(QEvent::MouseMove, at, view->mapToGlobal(at), Qt::NoButton,
                                  Qt::NoButton, Qt::NoModifier);
                 QCoreApplication::sendEvent(view, &move);
             }
             if (AState == gsFocused) {
                 // The keyboard's selection, three rows down.
                 EnterState(view, gsFocused);
                 for (int i = 0; i < 3; ++i) {
                     QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
                     QCoreApplication::sendEvent(view, &down);
                 }
             }
             if (AState == gsDisabled)
                 EnterState(view, gsDisabled);
             return panel;
         }},
        // Popups over the window surface: a contact's menu with icons, checks, a disabled
        // item, separators and its statuses' child menu open; the drop-down list of a box.
        {"popup-menu",
         {gsNormal, gsFocused},
         [](const TGalleryTheme &ATheme, TGalleryState AState) -> QWidget * {
             SkinManager->ChangeSkinTheme(ATheme.Name);
             const QColor surface = PanelColour(ATheme.NormalBackground, 60);
             TRyPopupMenu menu;
             KeepSampleMenuOffScreen(&menu);
             FillSampleMenu(&menu, qGray(surface.rgb()) < 128);
             auto *cell = new QLabel;
             cell->setPixmap(QPixmap::fromImage(
                 GrabOpenSampleMenu(&menu, QPoint(20, 20), AState == gsFocused, surface)));
             return cell;
         }},
        {"popup-list",
         {gsNormal, gsHover},
         [](const TGalleryTheme &ATheme, TGalleryState AState) -> QWidget * {
             SkinManager->ChangeSkinTheme(ATheme.Name);
             auto *cell = new QLabel;
             cell->setPixmap(QPixmap::fromImage(
                 GrabSampleList(AState == gsHover, PanelColour(ATheme.NormalBackground, 60))));
             return cell;
         }},
        // Drop-down boxes over the window surface: a list-only box above one in edit mode;
        // "pressed" is the list open below the box. Then the date picker open below its box.
        {"combo-box",
         {gsNormal, gsHover, gsPressed, gsFocused, gsDisabled},
         [](const TGalleryTheme &ATheme, TGalleryState AState) -> QWidget * {
             SkinManager->ChangeSkinTheme(ATheme.Name);
             static const TComboSample samples[] = {TComboSample::Normal, TComboSample::Hover,
                                                    TComboSample::Open, TComboSample::Focused,
                                                    TComboSample::Disabled};
             auto *cell = new QLabel;
             cell->setPixmap(QPixmap::fromImage(
                 GrabComboSample(samples[AState], PanelColour(ATheme.NormalBackground, 60))));
             return cell;
         }},
        {"date-picker",
         {gsNormal},
         [](const TGalleryTheme &ATheme, TGalleryState) -> QWidget * {
             SkinManager->ChangeSkinTheme(ATheme.Name);
             auto *cell = new QLabel;
             cell->setPixmap(QPixmap::fromImage(GrabComboSample(
                 TComboSample::DatePicker, PanelColour(ATheme.NormalBackground, 60))));
             return cell;
         }},
    };
}

// Every entry: the windows' own first, then each page's.
const std::vector<TGalleryEntry> &Entries()
{
    static const std::vector<TGalleryEntry> entries = [] {
        std::vector<TGalleryEntry> all = WindowEntries();
        for (auto page : {BoxEntries, ControlEntries, PageEntries}) {
            std::vector<TGalleryEntry> more = page();
            all.insert(all.end(), std::make_move_iterator(more.begin()),
                       std::make_move_iterator(more.end()));
        }
        return all;
    }();
    return entries;
}

std::vector<TGalleryTheme> LoadThemes(const QString &ASkinsDir)
{
    std::vector<TGalleryTheme> themes;
    SkinManager->SetInitialDir(ASkinsDir);
    if (!SkinManager->Init())
        return themes;
    for (const auto &item : SkinManager->ThemeList()) {
        SkinManager->ChangeSkinTheme(item->ThemeName());
        themes.push_back({item->ThemeName(), QFileInfo(item->Style()).completeBaseName(),
                          SkinManager->NormalBackground(), SkinManager->MainBackground(),
                          SkinManager->SubBackground(),
                          TSkinHelper::ToQColor(SkinManager->MainBackgroundTextColor())});
        // The picture theme shares its style with the light one: name it by its picture.
        if (!item->Background_Image().isEmpty())
            themes.back().Key = QFileInfo(item->Background_Image()).completeBaseName();
    }
    return themes;
}

int WriteShots(const std::vector<TGalleryTheme> &AThemes, const QString &ADir)
{
    if (!QDir().mkpath(ADir)) {
        std::fprintf(stderr, "tolva-gallery: cannot create %s\n", qPrintable(ADir));
        return 1;
    }
    int written = 0;
    for (const TGalleryEntry &entry : Entries())
        for (const TGalleryTheme &theme : AThemes)
            for (const TGalleryState state : entry.States) {
                std::unique_ptr<QWidget> cell(entry.Make(theme, state));
                cell->setAttribute(Qt::WA_DontShowOnScreen);
                // A window left to size itself is cut to two thirds of the screen: a wide
                // menu shot would lose its right side.
                if (!cell->testAttribute(Qt::WA_Resized))
                    cell->resize(cell->sizeHint());
                cell->show();
                const QString file =
                    QDir(ADir).filePath(QStringLiteral("%1-%2-%3.png")
                                            .arg(QLatin1String(entry.Name), theme.Key,
                                                 QLatin1String(StateNames[state])));
                if (!cell->grab().save(file, "PNG")) {
                    std::fprintf(stderr, "tolva-gallery: cannot write %s\n", qPrintable(file));
                    return 1;
                }
                ++written;
            }
    std::printf("tolva-gallery: %d shots in %s\n", written, qPrintable(ADir));
    return 0;
}

QWidget *MakeWindow(const std::vector<TGalleryTheme> &AThemes)
{
    auto *content = new QWidget;
    auto *grid = new QGridLayout(content);
    int row = 0;
    for (const TGalleryEntry &entry : Entries()) {
        for (const TGalleryTheme &theme : AThemes) {
            grid->addWidget(
                new QLabel(QStringLiteral("%1 · %2").arg(QLatin1String(entry.Name), theme.Name)),
                row, 0);
            int column = 1;
            for (const TGalleryState state : entry.States) {
                auto *cell = new QWidget;
                auto *layout = new QVBoxLayout(cell);
                layout->addWidget(new QLabel(QLatin1String(StateNames[state])));
                layout->addWidget(entry.Make(theme, state));
                grid->addWidget(cell, row, column++);
            }
            ++row;
        }
    }
    auto *scroll = new QScrollArea;
    scroll->setWindowTitle(QStringLiteral("tolva-gallery"));
    scroll->setWidget(content);
    scroll->resize(1100, 760);
    return scroll;
}

} // namespace

int main(int argc, char **argv)
{
    if (PrintUsageOnHelp(argc, argv,
                         "usage: tolva-gallery [--skins DIR] [--shots DIR]\n"
                         "Shows every control of the toolkit in each state and theme; with\n"
                         "--shots, writes them as PNG files into DIR and exits. The themes\n"
                         "come from --skins DIR, else from the shipped Skins/ folder:\n"
                         "in $TOLVA_SHARE_DIR when it is set, else beside the program\n"
                         "or in ../share/tolva."))
        return 0;
    QApplication app(argc, argv);
    QStringList arguments = app.arguments().mid(1);
    QString skins = ShippedSkinsDir(), shots;
    for (int i = 0; i + 1 < arguments.size(); i += 2) {
        if (arguments.at(i) == u"--skins")
            skins = arguments.at(i + 1);
        else if (arguments.at(i) == u"--shots")
            shots = arguments.at(i + 1);
    }
    // The interface fonts the program itself chooses on this system, so the shots show its
    // text as a user sees it (not a fallback font's metrics under Chinese glyphs).
    UIFontCandidates = LinuxUIFontCandidates();
    const std::vector<TGalleryTheme> themes = LoadThemes(skins);
    if (themes.empty()) {
        std::fprintf(stderr, "tolva-gallery: no themes in %s\n", qPrintable(skins));
        return 1;
    }
    if (!shots.isEmpty())
        return WriteShots(themes, shots);
    std::unique_ptr<QWidget> window(MakeWindow(themes));
    window->show();
    return app.exec();
}
