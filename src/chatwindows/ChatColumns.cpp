#include "chatwindows/ChatColumns.h"

#include "UI/PageControl.h"
#include "UI/Panel.h"
#include "UI/RichEdit.h"
#include "UI/SkinForms.h"
#include "UI/SkinHelper.h"
#include "UI/SkinManager.h"
#include "core/ExceptionLogger.h"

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
    return QRect(FForm.BorderLeftWidth(), FForm.BorderTopHeight() + FForm.TitleHeight(),
                 FForm.width() - FForm.BorderLeftWidth() - FForm.BorderRightWidth(),
                 FForm.height() - FForm.BorderTopHeight() - FForm.TitleHeight()
                     - FForm.BorderBottomHeight());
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

void TChatColumns::FirstAlign(std::span<const TFixedControl> AFixed)
{
    FOffsetFrameWidth = FForm.width() - Client().width();
    FForm.ResizeClient(FirstClientSize);
    FForm.setMinimumSize(FForm.size());
    const QPoint origin = Client().topLeft();
    for (int i = 0; i < int(AFixed.size()); ++i) {
        auto *control = FForm.findChild<QWidget *>(QLatin1String(AFixed[size_t(i)].Name));
        if (!control)
            continue;
        const QRect rect = FixedRect(AFixed, i);
        control->setGeometry(control->parent() == &FForm ? rect.translated(origin) : rect);
    }
    Place(FPages.empty() ? 0 : FPages[0].NominalWidth, FirstClientSize.width());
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
        if (newWidth != client.width())
            FForm.resize(newWidth + FOffsetFrameWidth, FForm.height());
    });
    FResizingRightPage = false;
}

void TChatColumns::RealignControlsOnFormResize()
{
    if (!FHasFirstAlignControls || FResizingRightPage)
        return;
    FLog.Guard("RealignControlsOnFormResize", [&] {
        Place(FControls.Right->isVisible() ? FControls.Right->width() : 0, Client().width());
    });
}

void TChatColumns::Resized()
{
    if (FHasFirstAlignControls && !FResizingRightPage && !FForm.isMinimized()
        && !FForm.isMaximized())
        FForm.setMinimumWidth((FControls.Right->isVisible() ? FControls.Right->width() : 0)
                              + MinLeftWidth + FOffsetFrameWidth);
    RealignControlsOnFormResize();
}

void TChatColumns::ChangeRightActivePage(int AIndex)
{
    FLog.Guard("ChangeRightActivePage", [&] {
        if (AIndex >= 0 && AIndex < int(FControls.Pages.size())) {
            FForm.setMinimumWidth(0);
            TRyTabSheet *page = FControls.Pages[size_t(AIndex)];
            page->SetTabVisible(true);
            FControls.Right->SetActivePage(page);
            RealignControlsByRightWidth(GetRightPageMaxWidth(FPages[size_t(AIndex)].NominalWidth));
            FForm.setMinimumWidth(FControls.Right->width() + MinLeftWidth + FOffsetFrameWidth);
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
        FForm.setMinimumWidth(0);
        if (FControls.Right->isVisible()) {
            RealignControlsByRightWidth(0);
            FForm.setMinimumWidth(MinLeftWidth + FOffsetFrameWidth);
        } else {
            RealignControlsByRightWidth(FRightWidth);
            FForm.setMinimumWidth(FControls.Right->width() + MinLeftWidth + FOffsetFrameWidth);
        }
        FControls.Middle->update();
    });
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
            PaintMiddle(APainter, ARect, AMiddleMouseOver, ARight->isVisible());
        });
    AInput->setTabChangesFocus(false);
    AInput->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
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
    APainter.setRenderHint(QPainter::Antialiasing);
    APainter.setPen(TSkinHelper::ToQColor(SkinManager->SubBackgroundTextColor()));
    APainter.drawPolyline(arrow);
}
