// The chat window's layout: the shared columns with its six right pages, and the header's
// signature.
#include "chatwindows/ChatFrm.h"

#include "chatwindows/ChatLayout.h"

#include "UI/Button.h"
#include "UI/DropDownButton.h"
#include "UI/ImageBox.h"
#include "UI/Label.h"
#include "UI/LayoutTable.h"
#include "UI/PageControl.h"
#include "UI/Panel.h"
#include "UI/RichEdit.h"
#include "UI/SkinHelper.h"
#include "UI/SkinManager.h"
#include "chatview/ChatBox.h"
#include "core/ExceptionLogger.h"

#include <QPainter>

using namespace ChatLayout;

namespace {
const TLogScope kLog("ChatFrm", "TfrmChat");
}

void TfrmChat::InitColumns()
{
    FColumns.SetControls({ChatBox, pnlToolBar, pnlInputBox, edtInputBox, btnClose, btnSend,
                          pnlMiddle, btnChatLogs, 80, pgctrlRight,
                          std::vector<TRyTabSheet *>(RightPages.begin(), RightPages.end())});
    FColumns.SetOnTabsChanged([this](bool AStripShown) {
        const int pad = AStripShown ? 2 : 0;
        RightPages[rpUserInfo]->setContentsMargins(pad, 0, pad, pad);
        imgboxYourPhoto->setGeometry(20, 2, 160, 180);
    });
}

int TfrmChat::GetRightPageMaxWidth(int AWidth) const
{
    return FColumns.GetRightPageMaxWidth(AWidth);
}

void TfrmChat::FirstAlignControls()
{
    if (FColumns.HasFirstAlignControls())
        return;
    kLog.Guard("FirstAlignControls", [&] {
        // The header by the window's own table, for the client area the first size gives.
        FColumns.FirstAlign();
        lblShowName->SetAutoSize(true);
        lblShowName->adjustSize();
        FLayout->Realign();
        btnInsertFiles->hide();
        pnlDisplay->setGeometry(ChatBox->geometry());
        pnlDisplay->lower();
        ChangeRightActivePage(rpUserInfo);
        ChatBox->InitWebBrowser();
        FColumns.MarkAligned();
    });
}

void TfrmChat::RealignControlsByRightWidth(int ARightWidth)
{
    FColumns.RealignControlsByRightWidth(ARightWidth);
}

void TfrmChat::RealignControlsOnFormResize()
{
    FColumns.RealignControlsOnFormResize();
}

void TfrmChat::resizeEvent(QResizeEvent *AEvent)
{
    TRyChatForm::resizeEvent(AEvent);
    FColumns.Resized();
}

void TfrmChat::ChangeRightActivePage(int AIndex)
{
    FColumns.ChangeRightActivePage(AIndex);
}

void TfrmChat::CloseRightPage(int AIndex)
{
    FColumns.CloseRightPage(AIndex);
}

void TfrmChat::ShowOrHideRightPage()
{
    FColumns.ShowOrHideRightPage();
}

void TfrmChat::DrawCustomClient(QPainter &APainter, const QRect &AInner, const QRect &AWhole)
{
    TRyChatForm::DrawCustomClient(APainter, AInner, AWhole);
    if (FSignature.isEmpty() || !SkinManager)
        return;
    // The peer's signature under the name; the painter writes it as text, never as markup.
    FColumns.DrawSubtitle(APainter, FSignature);
}

QList<QRect> TfrmChat::WrittenTextRects() const
{
    return FSignature.isEmpty() ? QList<QRect>()
                                : QList<QRect>{FColumns.SubtitleLetters(FSignature)};
}
