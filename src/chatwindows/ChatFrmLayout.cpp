// The chat window's layout: the first alignment, the columns for a right-column width and
// for the window's size, the right pages, and the header's signature.
#include "chatwindows/ChatFrm.h"

#include "chatwindows/ChatLayout.h"

#include "UI/Button.h"
#include "UI/DropDownButton.h"
#include "UI/ImageBox.h"
#include "UI/Label.h"
#include "UI/PageControl.h"
#include "UI/Panel.h"
#include "UI/RichEdit.h"
#include "UI/SkinHelper.h"
#include "UI/SkinManager.h"
#include "chatview/ChatBox.h"
#include "core/ExceptionLogger.h"

#include <QGuiApplication>

#include <QPainter>
#include <QScreen>
#include <algorithm>

using namespace ChatLayout;

namespace {
const TLogScope kLog("ChatFrm", "TfrmChat");
}

std::array<bool, TfrmChat::rpCount> TfrmChat::VisibleTabs() const
{
    std::array<bool, rpCount> visible{};
    for (int i = 0; i < rpCount; ++i)
        visible[size_t(i)] = RightPages[size_t(i)]->TabVisible();
    return visible;
}

int TfrmChat::GetRightPageMaxWidth(int AWidth) const
{
    const auto visible = VisibleTabs();
    return RightPageMaxWidth(ChatRightPages(), visible, AWidth);
}

void TfrmChat::PlaceColumns(int ARightWidth, int AClientWidth)
{
    const QRect client = Client();
    const QPoint origin = client.topLeft();
    const auto rects = ColumnRects(QSize(AClientWidth, client.height()), ARightWidth);
    const auto place = [&](QWidget *AControl, TZone AZone) {
        AControl->setGeometry(rects[AZone].translated(origin));
    };
    place(ChatBox, zChatBox);
    place(pnlToolBar, zToolBar);
    place(pnlInputBox, zInputBox);
    edtInputBox->setGeometry(pnlInputBox->rect().adjusted(4, 4, -4, -4));
    place(btnClose, zClose);
    place(btnSend, zSend);
    place(pnlMiddle, zMiddle);
    btnChatLogs->setGeometry(pnlToolBar->width() - 82, 2, 80, 22);
    if (ARightWidth <= 0) {
        pgctrlRight->hide();
    } else {
        place(pgctrlRight, zRight);
        pgctrlRight->show();
        FRightWidth = ARightWidth;
    }
}

void TfrmChat::FirstAlignControls()
{
    if (FHasFirstAlignControls)
        return;
    kLog.Guard("FirstAlignControls", [&] {
        FOffsetFrameWidth = width() - Client().width();
        ResizeClient(FirstClientSize);
        setMinimumSize(size());
        const QPoint origin = Client().topLeft();
        const auto fixed = ChatFixedControls();
        for (int i = 0; i < int(fixed.size()); ++i) {
            auto *control = findChild<QWidget *>(QLatin1String(fixed[size_t(i)].Name));
            const QRect rect = FixedRect(fixed, i);
            if (control->parent() == this)
                control->setGeometry(rect.translated(origin));
            else
                control->setGeometry(rect);
        }
        lblShowName->SetAutoSize(true);
        lblShowName->move(origin + QPoint(89, 6));
        lblShowName->adjustSize();
        lblWriting->move(lblShowName->x() + lblShowName->width() + 5, lblShowName->y());
        btnInsertFiles->hide();
        PlaceColumns(200, FirstClientSize.width());
        pnlDisplay->setGeometry(ChatBox->geometry());
        pnlDisplay->lower();
        ChangeRightActivePage(rpUserInfo);
        ChatBox->InitWebBrowser();
        FHasFirstAlignControls = true;
    });
}

void TfrmChat::RealignControlsByRightWidth(int ARightWidth)
{
    if (!FHasFirstAlignControls)
        return;
    FResizingRightPage = true;
    kLog.Guard("RealignControlsByRightWidth", [&] {
        const auto visible = VisibleTabs();
        const int right = ClampRightWidth(ChatRightPages(), visible, ARightWidth);
        const QRect client = Client();
        int newWidth = client.width();
        if (!isMaximized()) {
            const QScreen *screen =
                this->screen() ? this->screen() : QGuiApplication::primaryScreen();
            newWidth = ClientWidthForRight(
                ChatBox->width(), right, screen->availableGeometry().width() - FOffsetFrameWidth);
        }
        PlaceColumns(right, newWidth);
        if (newWidth != client.width())
            resize(newWidth + FOffsetFrameWidth, height());
    });
    FResizingRightPage = false;
}

void TfrmChat::RealignControlsOnFormResize()
{
    if (!FHasFirstAlignControls || FResizingRightPage)
        return;
    kLog.Guard("RealignControlsOnFormResize", [&] {
        PlaceColumns(pgctrlRight->isVisible() ? pgctrlRight->width() : 0, Client().width());
    });
}

void TfrmChat::resizeEvent(QResizeEvent *AEvent)
{
    TRyChatForm::resizeEvent(AEvent);
    if (FHasFirstAlignControls && !FResizingRightPage && !isMinimized() && !isMaximized())
        setMinimumWidth((pgctrlRight->isVisible() ? pgctrlRight->width() : 0) + MinLeftWidth
                        + FOffsetFrameWidth);
    RealignControlsOnFormResize();
}

void TfrmChat::ChangeRightActivePage(int AIndex)
{
    kLog.Guard("ChangeRightActivePage", [&] {
        if (AIndex >= 0 && AIndex < rpCount) {
            setMinimumWidth(0);
            TRyTabSheet *page = RightPages[size_t(AIndex)];
            page->SetTabVisible(true);
            pgctrlRight->SetActivePage(page);
            RealignControlsByRightWidth(
                GetRightPageMaxWidth(ChatRightPages()[size_t(AIndex)].NominalWidth));
            setMinimumWidth(pgctrlRight->width() + MinLeftWidth + FOffsetFrameWidth);
        }
        UpdateTabStrip();
    });
}

void TfrmChat::UpdateTabStrip()
{
    const auto visible = VisibleTabs();
    const auto count = std::count(visible.begin(), visible.end(), true);
    pgctrlRight->SetShowCard(count >= 2);
    const int pad = count >= 2 ? 2 : 0;
    RightPages[rpUserInfo]->setContentsMargins(pad, 0, pad, pad);
    imgboxYourPhoto->setGeometry(20, 2, 160, 180);
    pgctrlRight->Repaint();
}

void TfrmChat::CloseRightPage(int AIndex)
{
    kLog.Guard("CloseRightPage", [&] {
        if (AIndex >= 1 && AIndex < rpCount)
            RightPages[size_t(AIndex)]->SetTabVisible(false);
        // The page with the highest index left wins, not the one active before.
        for (int i = rpCount - 1; i >= 1; --i) {
            if (RightPages[size_t(i)]->TabVisible()) {
                ChangeRightActivePage(i);
                return;
            }
        }
        ChangeRightActivePage(rpUserInfo);
    });
}

void TfrmChat::ShowOrHideRightPage()
{
    kLog.Guard("ShowOrHideRightPage", [&] {
        setMinimumWidth(0);
        if (pgctrlRight->isVisible()) {
            RealignControlsByRightWidth(0);
            setMinimumWidth(MinLeftWidth + FOffsetFrameWidth);
        } else {
            RealignControlsByRightWidth(FRightWidth);
            setMinimumWidth(pgctrlRight->width() + MinLeftWidth + FOffsetFrameWidth);
        }
        pnlMiddle->update();
    });
}

void TfrmChat::DrawCustomClient(QPainter &APainter, const QRect &AInner, const QRect &AWhole)
{
    TRyChatForm::DrawCustomClient(APainter, AInner, AWhole);
    if (FSignature.isEmpty() || !SkinManager)
        return;
    // The peer's signature under the name, in the interface font and the background's text
    // colour; the painter writes it as text, never as markup.
    const QRect client = Client();
    TUIFont font{UIFontName, 12, 0, SkinManager->SubBackgroundTextColor()};
    TSkinHelper::DrawRectText(
        APainter, FSignature, font,
        QRect(client.left() + 88, client.top() + 24, client.width() - 100, 20));
}
