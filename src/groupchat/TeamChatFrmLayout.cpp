// The group and room windows' layout: the shared columns with their three right pages, the
// SMS button's place, and the header's introduction.
#include "groupchat/TeamChatFrm.h"

#include "groupchat/TeamChatLayout.h"

#include "UI/Button.h"
#include "UI/DropDownButton.h"
#include "UI/Label.h"
#include "UI/LayoutTable.h"
#include "UI/PageControl.h"
#include "UI/Panel.h"
#include "UI/RichEdit.h"
#include "UI/SkinHelper.h"
#include "UI/SkinManager.h"
#include "core/DisplayText.h"
#include "chatview/ChatBox.h"

#include <QPainter>

void TfrmTeamChat::InitColumns()
{
    FColumns.SetControls({ChatBox, pnlToolBar, pnlInputBox, edtInputBox, btnClose, btnSend,
                          pnlMiddle, btnChatLogs, TeamLayout::ChatLogsWidth, pgctrlRight,
                          std::vector<TRyTabSheet *>(RightPages.begin(), RightPages.end())});
    FColumns.SetOnTabsChanged([this](bool AStripShown) {
        const int pad = AStripShown ? 2 : 0;
        RightPages[rpMembers]->setContentsMargins(pad, 0, pad, pad);
        PlaceMembersPage();
    });
}

int TfrmTeamChat::GetRightPageMaxWidth(int AWidth) const
{
    return FColumns.GetRightPageMaxWidth(AWidth);
}

void TfrmTeamChat::FirstAlignControls()
{
    if (FColumns.HasFirstAlignControls())
        return;
    FLog.Guard("FirstAlignControls", [&] {
        // The header and the tool bar's buttons by the window's own table, for the client
        // area the first size gives.
        FColumns.FirstAlign();
        lblShowName->SetAutoSize(true);
        lblShowName->adjustSize();
        FLayout->Realign();
        btnInsertFiles->hide();
        pnlDisplay->setGeometry(ChatBox->geometry());
        pnlDisplay->lower();
        ChangeRightActivePage(rpMembers);
        ChatBox->InitWebBrowserGroup();
        ChatBox_Notice->InitWebBrowser();
        FColumns.MarkAligned();
        PlaceMembersPage();
    });
}

void TfrmTeamChat::RealignControlsByRightWidth(int ARightWidth)
{
    FColumns.RealignControlsByRightWidth(ARightWidth);
}

void TfrmTeamChat::RealignControlsOnFormResize()
{
    FColumns.RealignControlsOnFormResize();
}

void TfrmTeamChat::resizeEvent(QResizeEvent *AEvent)
{
    TRyChatForm::resizeEvent(AEvent);
    FColumns.Resized();
}

void TfrmTeamChat::ChangeRightActivePage(int AIndex)
{
    FColumns.ChangeRightActivePage(AIndex);
}

void TfrmTeamChat::CloseRightPage(int AIndex)
{
    FColumns.CloseRightPage(AIndex);
}

void TfrmTeamChat::ShowOrHideRightPage()
{
    FColumns.ShowOrHideRightPage();
}

void TfrmTeamChat::acViewShareFilesExecute()
{
    // The button holds down while its page is open.
    if (btnShareFiles->Down()) {
        ChangeRightActivePage(rpShareFiles);
        RefreshShareFileList();
    } else
        CloseRightPage(rpShareFiles);
}

void TfrmTeamChat::DrawCustomClient(QPainter &APainter, const QRect &AInner, const QRect &AWhole)
{
    TRyChatForm::DrawCustomClient(APainter, AInner, AWhole);
    if (FIntroduction.isEmpty() || !SkinManager)
        return;
    // The team's introduction under the name, drawn as one line of text, never as markup.
    FColumns.DrawSubtitle(APainter, DisplayText(FIntroduction));
}

QList<QRect> TfrmTeamChat::WrittenTextRects() const
{
    return FIntroduction.isEmpty()
               ? QList<QRect>()
               : QList<QRect>{FColumns.SubtitleLetters(DisplayText(FIntroduction))};
}
