// The gallery's page of buttons, the panel and the page control on each side.
#include "GalleryCells.h"

#include "UI/Button.h"
#include "UI/CustomControl.h"
#include "UI/DropDownButton.h"
#include "UI/PageControl.h"
#include "UI/Panel.h"
#include "UI/SkinManager.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>

namespace Gallery {
namespace {

// A 16 by 16 icon: a disc in the colour with a white plus.
QImage GalleryIcon(const QColor &AColour)
{
    QImage icon(16, 16, QImage::Format_ARGB32_Premultiplied);
    icon.fill(Qt::transparent);
    QPainter painter(&icon);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(AColour);
    painter.drawEllipse(QRectF(1, 1, 14, 14));
    painter.setPen(QPen(Qt::white, 1.6, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(8, 4.5), QPointF(8, 11.5));
    painter.drawLine(QPointF(4.5, 8), QPointF(11.5, 8));
    return icon;
}

void ClickAt(QWidget *AWidget, QPoint AAt)
{
    const QPointF at(AAt);
    for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent event(type, at, AWidget->mapToGlobal(at), Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, {});
        QCoreApplication::sendEvent(AWidget, &event);
    }
}

// A page control brought into a state: the pointer over the third tab, or page up when that
// tab is scrolled away (hover), pressing there or on the close button (pressed), the
// keyboard's focus, or disabled.
void PageControlState(TRyPageControl *APages, TGalleryState AState)
{
    APages->LayoutHead();
    if (AState == gsFocused) {
        QFocusEvent focus(QEvent::FocusIn, Qt::TabFocusReason);
        QCoreApplication::sendEvent(APages, &focus);
    }
    if (AState == gsDisabled)
        APages->setEnabled(false);
    if (AState != gsHover && AState != gsPressed)
        return;
    TRyTabSheet *third = APages->VisiblePageCount() > 2 ? APages->GetPage(2) : nullptr;
    QPointF at(2, 2);
    if (third && !third->DisplayRect().isEmpty())
        at = third->DisplayRect().center();
    else if (APages->PageScrollVisible())
        at = APages->PageUpBtnRect().center();
    if (AState == gsPressed && !APages->CloseBtnRect().isEmpty())
        at = APages->CloseBtnRect().center();
    QEnterEvent enter(at, at, at);
    QCoreApplication::sendEvent(APages, &enter);
    // Twice: the first move finds the tab, the second the button under it.
    for (int i = 0; i < 2; ++i) {
        QMouseEvent move(QEvent::MouseMove, at, APages->mapToGlobal(at), Qt::NoButton, {}, {});
        QCoreApplication::sendEvent(APages, &move);
    }
    if (AState == gsPressed) {
        QMouseEvent press(QEvent::MouseButtonPress, at, APages->mapToGlobal(at), Qt::LeftButton,
                          Qt::LeftButton, {});
        QCoreApplication::sendEvent(APages, &press);
    }
}

// The right-hand pages of a chat window on one side, with icons, a close button and pages
// holding a few controls.
struct TGalleryEntry PageControlEntry(const char *AName, TRyTabOrientation ASide)
{
    return {AName,
            {gsNormal, gsHover, gsPressed, gsFocused, gsDisabled},
            [ASide](const TGalleryTheme &ATheme, TGalleryState AState) -> QWidget * {
                SkinManager->ChangeSkinTheme(ATheme.Name);
                TRyCustomControl *panel =
                    MakePanel(ATheme.NormalBackground, QPoint(0, 40),
                              QSize(360, ASide == toLeft || ASide == toRight ? 320 : 200));
                auto *pages = new TRyPageControl(panel);
                pages->setGeometry(panel->rect());
                pages->SetTabOrientation(ASide);
                pages->SetShowCloseButton(true);
                pages->IconList()->AddImage(GalleryIcon(QColor(0x25, 0x63, 0xEB)));
                pages->DisabledIconList()->AddImage(GalleryIcon(QColor(0x8A, 0x93, 0xA3)));
                int index = 0;
                for (const char *caption : {"个人资料", "聊天记录", "群共享文件", "成员"}) {
                    auto *sheet = new TRyTabSheet;
                    sheet->SetCaption(QString::fromUtf8(caption));
                    sheet->SetImageIndex(index++ == 0 ? 0 : -1);
                    if (index == 4)
                        sheet->SetTabEnabled(false);
                    sheet->SetPageControl(pages);
                    auto *button = new TRyButton(sheet);
                    button->SetCaption(QStringLiteral("查看详细资料"));
                    button->setGeometry(16, 16, 110, 26);
                }
                pages->SetTabIndex(1);
                PageControlState(pages, AState);
                return panel;
            }};
}

} // namespace

std::vector<TGalleryEntry> PageEntries()
{
    return {
        // The push buttons of a dialog and a tool bar, each brought into the state.
        {"buttons",
         {gsNormal, gsHover, gsPressed, gsFocused, gsDisabled},
         [](const TGalleryTheme &ATheme, TGalleryState AState) -> QWidget * {
             SkinManager->ChangeSkinTheme(ATheme.Name);
             TRyCustomControl *panel =
                 MakePanel(ATheme.NormalBackground, QPoint(0, 40), QSize(420, 80));
             auto *plain = new TRyButton(panel);
             plain->SetCaption(QStringLiteral("确定"));
             plain->setGeometry(12, 12, 76, 26);
             auto *bit = new TRyBitBtn(panel);
             bit->SetIcon(GalleryIcon(QColor(0x25, 0x63, 0xEB)));
             bit->SetCaption(QStringLiteral("发送文件给张晓明"));
             bit->setGeometry(100, 12, 150, 26);
             auto *held = new TRyButton(panel);
             held->SetCaption(QStringLiteral("置顶"));
             held->SetHoldDown(true);
             held->SetDown(true);
             held->setGeometry(262, 12, 64, 26);
             auto *speed = new TRySpeedButton(panel);
             // The tool icon stands out from the theme's surface; its disabled icon fades towards
             // it, as the pack's do (a grey of a dark icon would look enabled).
             const bool dark = qGray(PanelColour(ATheme.NormalBackground, 60).rgb()) < 128;
             speed->SetIcon(
                 GalleryIcon(dark ? QColor(0xD0, 0xD4, 0xDA) : QColor(0x3A, 0x41, 0x50)));
             speed->SetDisabledIcon(
                 GalleryIcon(dark ? QColor(0x5A, 0x60, 0x6A) : QColor(0xB8, 0xBE, 0xC8)));
             speed->setGeometry(12, 46, 24, 24);
             auto *captioned = new TRySpeedButton(panel);
             captioned->SetShowCaption(true);
             captioned->SetCaption(QStringLiteral("截图"));
             captioned->setGeometry(44, 46, 44, 24);
             auto *drop = new TRyDropDownButton(panel);
             drop->SetIcon(GalleryIcon(QColor(0x22, 0xA8, 0x61)));
             drop->SetDisabledIcon(TSkinHelper::GrayImage(GalleryIcon(QColor(0x22, 0xA8, 0x61))));
             drop->SetCaption(QStringLiteral("视频"));
             drop->setGeometry(100, 46, 72, 24);
             // The same split button with the pointer on its drop-down part.
             auto *dropRight = new TRyDropDownButton(panel);
             dropRight->SetCaption(QStringLiteral("更多"));
             dropRight->setGeometry(184, 46, 64, 24);
             for (QWidget *button :
                  {static_cast<QWidget *>(plain), static_cast<QWidget *>(bit),
                   static_cast<QWidget *>(held), static_cast<QWidget *>(speed),
                   static_cast<QWidget *>(captioned), static_cast<QWidget *>(drop)})
                 EnterState(button, AState);
             EnterState(dropRight, AState == gsPressed || AState == gsHover ? gsNormal : AState);
             if (AState == gsHover || AState == gsPressed) {
                 const QPointF at(58, 12);
                 QEnterEvent enter(at, at, at);
                 QCoreApplication::sendEvent(dropRight, &enter);
                 QMouseEvent move(QEvent::MouseMove, at, at, Qt::NoButton, {}, {});
                 QCoreApplication::sendEvent(dropRight, &move);
                 if (AState == gsPressed) {
                     QMouseEvent press(QEvent::MouseButtonPress, at, at, Qt::LeftButton,
                                       Qt::LeftButton, {});
                     QCoreApplication::sendEvent(dropRight, &press);
                 }
             }
             return panel;
         }},
        // A panel over the window surface, painting a frame of its own around a child button.
        {"panel",
         {gsNormal, gsDisabled},
         [](const TGalleryTheme &ATheme, TGalleryState AState) -> QWidget * {
             SkinManager->ChangeSkinTheme(ATheme.Name);
             TRyCustomControl *cell =
                 MakePanel(ATheme.NormalBackground, QPoint(0, 40), QSize(220, 120));
             auto *panel = new TRyPanel(cell);
             panel->setGeometry(10, 10, 200, 100);
             panel->SetOnCustomPaint([](QObject *, QPainter &APainter, const QRect &ARect) {
                 APainter.setPen(QColor(128, 128, 128, 90));
                 APainter.drawRoundedRect(QRectF(ARect).adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
             });
             auto *button = new TRyButton(panel);
             button->SetCaption(QStringLiteral("加入群组"));
             button->setGeometry(50, 37, 100, 26);
             EnterState(panel, AState);
             return cell;
         }},
        // The page control on each side: the right-hand pages of a chat window with a close
        // button.
        PageControlEntry("pagecontrol-top", toTop),
        PageControlEntry("pagecontrol-bottom", toBottom),
        PageControlEntry("pagecontrol-left", toLeft),
        PageControlEntry("pagecontrol-right", toRight),
        // The main window's roster tabs below its head: icons in a filled row over the head's own
        // background.
        {"pagecontrol-fillinrow",
         {gsNormal, gsHover, gsPressed},
         [](const TGalleryTheme &ATheme, TGalleryState AState) -> QWidget * {
             SkinManager->ChangeSkinTheme(ATheme.Name);
             TRyCustomControl *panel =
                 MakePanel(ATheme.MainBackground, QPoint(0, 167), QSize(280, 120));
             auto *pages = new TRyPageControl(panel);
             pages->setGeometry(0, 0, 280, 120);
             pages->SetFillInRow(true);
             pages->SetTabDrawStyle(tdsUseBitmap);
             pages->SetDrawTabBackground(true);
             pages->SetDrawTabNormal(true);
             pages->SetTabHeight(32);
             const QColor colours[] = {QColor(0x25, 0x63, 0xEB), QColor(0x22, 0xA8, 0x61),
                                       QColor(0x8B, 0x5C, 0xF6), QColor(0xF0, 0xA0, 0x1F)};
             for (const QColor &colour : colours) {
                 pages->IconList()->AddImage(GalleryIcon(colour));
                 pages->DisabledIconList()->AddImage(GalleryIcon(QColor(0x8A, 0x93, 0xA3)));
             }
             int index = 0;
             for (const char *hint : {"联系人", "群组", "讨论组", "最近联系人"}) {
                 auto *sheet = new TRyTabSheet;
                 sheet->SetImageIndex(index++);
                 sheet->SetTabHint(QString::fromUtf8(hint));
                 sheet->SetPageControl(pages);
             }
             PageControlState(pages, AState);
             return panel;
         }},
        // The emotion picker's head: at the bottom, the first tab fixed, scrolled, with the attach
        // button; and the head scrolled to its end.
        {"pagecontrol-scroll",
         {gsNormal, gsHover, gsPressed},
         [](const TGalleryTheme &ATheme, TGalleryState AState) -> QWidget * {
             SkinManager->ChangeSkinTheme(ATheme.Name);
             TRyCustomControl *panel =
                 MakePanel(ATheme.NormalBackground, QPoint(0, 40), QSize(240, 140));
             for (int row = 0; row < 2; ++row) {
                 auto *pages = new TRyPageControl(panel);
                 pages->setGeometry(0, row * 70, 240, 66);
                 pages->SetTabOrientation(toBottom);
                 pages->SetAlwaysShowFirstPage(true);
                 pages->SetShowAttachButton(true);
                 for (const char *caption :
                      {"默认", "常用表情", "自定义表情", "动物", "食物", "符号"}) {
                     auto *sheet = new TRyTabSheet;
                     sheet->SetCaption(QString::fromUtf8(caption));
                     sheet->SetPageControl(pages);
                 }
                 pages->LayoutHead();
                 if (row == 1) {
                     // Scrolled to the end, where page down shows disabled. The resize a first
                     // show brings would scroll the head back: it is delivered first.
                     QResizeEvent resize(pages->size(), QSize());
                     QCoreApplication::sendEvent(pages, &resize);
                     pages->setAttribute(Qt::WA_PendingResizeEvent, false);
                     for (int i = 0; i < 6; ++i)
                         ClickAt(pages, pages->PageDownBtnRect().center());
                 }
                 PageControlState(pages, AState);
             }
             return panel;
         }},
    };
}

} // namespace Gallery
