#include "chatwindows/ChatColumns.h"

#include "chatwindows/CombinedChatFrm.h"

#include "UI/Button.h"
#include "UI/CustomControl.h"
#include "UI/Edit.h"
#include "UI/PageControl.h"
#include "UI/Palette.h"
#include "UI/Panel.h"
#include "UI/RichEdit.h"
#include "UI/SkinForms.h"
#include "UI/SkinHelper.h"
#include "UI/SkinManager.h"
#include "core/ExceptionLogger.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPainter>
#include <QPolygon>
#include <QScreen>

#include <algorithm>

using namespace ChatLayout;

TChatColumns::TChatColumns(TRyChatForm &AForm, const TLogScope &ALog,
                           std::span<const TRightPage> APages)
    : FForm(AForm), FLog(ALog), FPages(APages)
{
}

QRect TChatColumns::Client() const
{
    // Inside the border and title; all of it for a window without border (a hosted one).
    return FForm.contentsRect();
}

TChatColumns::TVisibleTabs TChatColumns::VisibleTabs() const
{
    TVisibleTabs visible;
    for (TRyTabSheet *page : FControls.Pages)
        visible.push_back(page->TabVisible());
    return visible;
}

int TChatColumns::GetRightPageMaxWidth(int AWidth) const
{
    const auto visible = VisibleTabs();
    return RightPageMaxWidth(FPages, std::span(visible.data(), size_t(visible.size())), AWidth);
}

void TChatColumns::Place(int ARightWidth, int AClientWidth)
{
    const TControls &c = FControls;
    const QRect client = Client();
    const QPoint origin = client.topLeft();
    const auto rects = ColumnRects(QSize(AClientWidth, client.height()), ARightWidth);
    const auto place = [&](QWidget *AControl, TZone AZone) {
        if (AControl)
            AControl->setGeometry(rects[AZone].translated(origin));
    };
    place(c.ChatBox, zChatBox);
    place(c.ToolBar, zToolBar);
    place(c.InputBox, zInputBox);
    if (c.InputEdit && c.InputEdit != c.InputBox)
        c.InputEdit->setGeometry(c.InputBox->rect().adjusted(4, 4, -4, -4));
    place(c.Close, zClose);
    place(c.Send, zSend);
    place(c.Middle, zMiddle);
    if (c.ChatLogs)
        c.ChatLogs->setGeometry(c.ToolBar->width() - c.ChatLogsWidth - 2, 2, c.ChatLogsWidth, 22);
    if (ARightWidth <= 0) {
        c.Right->hide();
    } else {
        place(c.Right, zRight);
        c.Right->show();
        FRightWidth = ARightWidth;
    }
}

TfrmChatPageControl *TChatColumns::Host() const
{
    return CombinedChat::HostOf(&FForm);
}

void TChatColumns::SetMinimumWidth(int AWidth)
{
    // A hosted window fills its sheet: the combined window keeps the minimum for it, and a
    // minimum here would push the window out of its sheet.
    if (!Host())
        FForm.setMinimumWidth(AWidth);
}

void TChatColumns::FirstAlign()
{
    FOffsetFrameWidth = FForm.width() - Client().width();
    if (!Host()) {
        FForm.ResizeClient(FirstClientSize);
        FForm.setMinimumSize(FForm.size());
    }
    ChainKeyboard(FControls.InputEdit, FControls.Send, FControls.ToolBar, FControls.Right);
    const int right = FPages.empty() ? 0 : FPages[0].NominalWidth;
    if (TfrmChatPageControl *host = Host()) {
        host->SetRightWidth(&FForm, right);
        Place(right, Client().width());
    } else {
        Place(right, FirstClientSize.width());
    }
}

void TChatColumns::RealignControlsByRightWidth(int ARightWidth)
{
    if (!FHasFirstAlignControls)
        return;
    FResizingRightPage = true;
    FLog.Guard("RealignControlsByRightWidth", [&] {
        const auto visible = VisibleTabs();
        const int right = ClampRightWidth(
            FPages, std::span(visible.data(), size_t(visible.size())), ARightWidth);
        if (TfrmChatPageControl *host = Host()) {
            // The combined window widens or narrows by what the column needs while this
            // conversation is in front; its sheet then gives this window its width.
            host->SetRightWidth(&FForm, right);
            Place(right, Client().width());
            return;
        }
        const QRect client = Client();
        int newWidth = client.width();
        if (!FForm.isMaximized()) {
            const QScreen *screen =
                FForm.screen() ? FForm.screen() : QGuiApplication::primaryScreen();
            newWidth =
                ClientWidthForRight(FControls.ChatBox->width(), right,
                                    screen->availableGeometry().width() - FOffsetFrameWidth);
        }
        Place(right, newWidth);
        if (newWidth != client.width()) {
            // Kept on the screen while wider, back where it stood once narrower.
            if (!FForm.isMaximized() && FForm.isVisible()) {
                const QScreen *screen =
                    FForm.screen() ? FForm.screen() : QGuiApplication::primaryScreen();
                const QPoint place = FPlace.Place(FForm.pos(), newWidth + FOffsetFrameWidth,
                                                  screen->availableGeometry());
                if (place != FForm.pos())
                    FForm.move(place);
            }
            FForm.resize(newWidth + FOffsetFrameWidth, FForm.height());
        }
    });
    FResizingRightPage = false;
}

void TChatColumns::RealignControlsOnFormResize()
{
    if (!FHasFirstAlignControls || FResizingRightPage)
        return;
    // The column asks for its own width again: a page that gave way to a narrow window
    // takes its room back when the window grows.
    FLog.Guard("RealignControlsOnFormResize", [&] {
        Place(FControls.Right->isHidden() ? 0 : FRightWidth, Client().width());
    });
}

void TChatColumns::Resized()
{
    if (FHasFirstAlignControls && !FResizingRightPage && !FForm.isMinimized()
        && !FForm.isMaximized())
        SetMinimumWidth(RightShownWidth() + MinLeftWidth + FOffsetFrameWidth);
    RealignControlsOnFormResize();
}

void TChatColumns::ChangeRightActivePage(int AIndex)
{
    FLog.Guard("ChangeRightActivePage", [&] {
        if (AIndex >= 0 && AIndex < int(FControls.Pages.size())) {
            SetMinimumWidth(0);
            TRyTabSheet *page = FControls.Pages[size_t(AIndex)];
            page->SetTabVisible(true);
            FControls.Right->SetActivePage(page);
            RealignControlsByRightWidth(GetRightPageMaxWidth(FPages[size_t(AIndex)].NominalWidth));
            SetMinimumWidth(FControls.Right->width() + MinLeftWidth + FOffsetFrameWidth);
        }
        UpdateTabStrip();
    });
}

void TChatColumns::UpdateTabStrip()
{
    const auto visible = VisibleTabs();
    const bool strip = std::count(visible.begin(), visible.end(), true) >= 2;
    FControls.Right->SetShowCard(strip);
    if (FOnTabsChanged)
        FOnTabsChanged(strip);
    FControls.Right->Repaint();
}

void TChatColumns::CloseRightPage(int AIndex)
{
    FLog.Guard("CloseRightPage", [&] {
        const int count = int(FControls.Pages.size());
        if (AIndex >= 1 && AIndex < count)
            FControls.Pages[size_t(AIndex)]->SetTabVisible(false);
        // The page with the highest index left wins, not the one active before.
        for (int i = count - 1; i >= 1; --i) {
            if (FControls.Pages[size_t(i)]->TabVisible()) {
                ChangeRightActivePage(i);
                return;
            }
        }
        ChangeRightActivePage(0);
    });
}

void TChatColumns::ShowOrHideRightPage()
{
    FLog.Guard("ShowOrHideRightPage", [&] {
        SetMinimumWidth(0);
        if (!FControls.Right->isHidden()) {
            RealignControlsByRightWidth(0);
            SetMinimumWidth(MinLeftWidth + FOffsetFrameWidth);
        } else {
            RealignControlsByRightWidth(FRightWidth);
            SetMinimumWidth(FControls.Right->width() + MinLeftWidth + FOffsetFrameWidth);
        }
        FControls.Middle->update();
    });
}

int TChatColumns::RightShownWidth() const
{
    // The column's own state: a window on a hidden sheet of the combined window is not
    // visible, yet its column is still shown.
    return FControls.Right->isHidden() ? 0 : FControls.Right->width();
}

int TChatColumns::ActivePageIndex() const
{
    const auto &pages = FControls.Pages;
    const auto found = std::find(pages.begin(), pages.end(), FControls.Right->ActivePage());
    return found == pages.end() ? -1 : int(found - pages.begin());
}

void TChatColumns::InitControls(TRyPanel *AToolBar, TRyPanel *AMiddle,
                                const bool &AMiddleMouseOver, TRyRichEdit *AInput, QWidget *AClose,
                                TRyPageControl *ARight, std::span<TRyTabSheet *const> APages)
{
    AToolBar->SetOnCustomPaint(
        [](QObject *, QPainter &APainter, const QRect &ARect) { PaintToolBar(APainter, ARect); });
    AMiddle->SetOnCustomPaint(
        [&AMiddleMouseOver, ARight](QObject *, QPainter &APainter, const QRect &ARect) {
            PaintMiddle(APainter, ARect, AMiddleMouseOver, !ARight->isHidden());
        });
    AInput->setTabChangesFocus(true);
    AInput->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    // The box the message is typed in is framed as every field is, so that it is seen on a
    // surface of its own colour, a dark one above all.
    if (auto *box = qobject_cast<TRyPanel *>(AInput->parentWidget()))
        box->SetOnCustomPaint([](QObject *, QPainter &APainter, const QRect &ARect) {
            DrawEditFrame(APainter, ARect.size(), eflPlain, false);
        });
    AClose->setFocusPolicy(Qt::NoFocus);
    ARight->SetOnlyShowActivePageCaption(false);
    ARight->SetDrawTabNormal(false);
    ARight->SetShowTabHint(true);
    ARight->setFocusPolicy(Qt::NoFocus);
    ARight->SetShowCard(false);
    ARight->SetTransparent(true);
    ARight->SetShowCloseButton(true);
    ARight->SetTabHeight(ChatLayout::TabHeight);
    for (TRyTabSheet *sheet : APages)
        sheet->SetTransparent(true);
}

void TChatColumns::CreateRightSheets(TRyPageControl *ARight, std::span<const TRightPage> APages,
                                     std::span<TRyTabSheet *> ASheets)
{
    for (size_t i = 0; i < APages.size() && i < ASheets.size(); ++i) {
        auto *sheet = new TRyTabSheet(ARight);
        const QString caption = QCoreApplication::translate("TChatColumns", APages[i].Caption);
        sheet->setObjectName(QLatin1String(APages[i].Sheet));
        sheet->SetCaption(caption);
        sheet->SetTabHint(caption);
        sheet->SetPageControl(ARight);
        ASheets[i] = sheet;
    }
}

void TChatColumns::ChainKeyboard(QWidget *AInput, QWidget *ASend, QWidget *AToolBar,
                                 QWidget *ARight)
{
    // Tab goes from the input box to the send button, the tool bar's buttons from left to
    // right and then the right pages. The tool bar's buttons take the focus from the keyboard
    // only, so that a click on one leaves the focus in the input box.
    QList<QWidget *> chain{AInput, ASend};
    auto tools = AToolBar->findChildren<TRyBaseButton *>(Qt::FindDirectChildrenOnly);
    std::sort(tools.begin(), tools.end(),
              [](const QWidget *A, const QWidget *B) { return A->x() < B->x(); });
    for (TRyBaseButton *tool : tools) {
        if (tool->focusPolicy() == Qt::NoFocus)
            tool->setFocusPolicy(Qt::TabFocus);
        chain << tool;
    }
    ARight->setFocusPolicy(Qt::TabFocus);
    chain << ARight;
    for (TRyBaseButton *button : ARight->findChildren<TRyBaseButton *>()) {
        if (button->focusPolicy() == Qt::NoFocus)
            button->setFocusPolicy(Qt::TabFocus);
    }
    for (qsizetype i = 0; i + 1 < chain.size(); ++i)
        QWidget::setTabOrder(chain[i], chain[i + 1]);
}

namespace {

TUIFont SubtitleFont()
{
    return {UIFontName, 12, 0, 0};
}

} // namespace

QRect TChatColumns::SubtitleRect() const
{
    const QRect client = Client();
    return QRect(client.left() + 88, client.top() + 24, client.width() - 100, 20);
}

QRect TChatColumns::SubtitleLetters(const QString &AText) const
{
    return LettersRect(AText, SubtitleFont(), SubtitleRect());
}

void TChatColumns::DrawSubtitle(QPainter &APainter, const QString &AText) const
{
    DrawReadableText(APainter, AText, SubtitleFont(), SubtitleRect());
}

void TChatColumns::PaintToolBar(QPainter &APainter, const QRect &ARect, int AAlpha)
{
    if (!SkinManager || !SkinManager->CurrentTheme())
        return;
    QColor colour = TSkinHelper::ToQColor(SkinManager->CurrentTheme()->Color());
    colour.setAlpha(AAlpha);
    APainter.fillRect(ARect, colour);
}

void TChatColumns::PaintMiddle(QPainter &APainter, const QRect &ARect, bool AMouseOver,
                               bool ARightShown)
{
    if (!SkinManager || !SkinManager->CurrentTheme())
        return;
    // A slim handle with an arrow towards where the right column goes.
    QColor colour = TSkinHelper::ToQColor(SkinManager->CurrentTheme()->Color());
    colour.setAlpha(AMouseOver ? 90 : 40);
    APainter.fillRect(ARect.adjusted(2, 0, -2, 0), colour);
    const int cx = ARect.center().x();
    const int cy = ARect.center().y();
    QPolygon arrow;
    if (ARightShown)
        arrow << QPoint(cx - 2, cy - 4) << QPoint(cx + 2, cy) << QPoint(cx - 2, cy + 4);
    else
        arrow << QPoint(cx + 2, cy - 4) << QPoint(cx - 2, cy) << QPoint(cx + 2, cy + 4);
    // The arrow reads on the handle as it is drawn (the picture's light text colour sinks into
    // the white page far below a picture).
    const QColor under = ColourUnder(APainter, arrow.boundingRect());
    APainter.setRenderHint(QPainter::Antialiasing);
    APainter.setPen(under.isValid()
                        ? ReadableOn(under, LightPalette().Icon, LightPalette().IconLight)
                        : TSkinHelper::ToQColor(SkinManager->SubBackgroundTextColor()));
    APainter.drawPolyline(arrow);
}
