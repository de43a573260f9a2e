#include "chatwindows/ChatLogPager.h"

#include "UI/Label.h"
#include "UI/Panel.h"
#include "dialogwizard/DialogWizard.h"

#include <QEvent>

#include <algorithm>

void TChatLogPaging::Loaded(int AMaxPageIndex)
{
    MaxPageIndex = AMaxPageIndex;
    if (PageIndex == -1 || PageIndex > MaxPageIndex)
        PageIndex = MaxPageIndex;
}

TChatLogPaging::TBar TChatLogPaging::Bar(int AMessageCount) const
{
    TBar bar;
    bar.CurPage = AMessageCount <= 0
                      ? QObject::tr("没有相关聊天记录")
                      : QObject::tr("当前第%1页，共%2页").arg(PageIndex).arg(MaxPageIndex);
    bar.First = bar.Prev = PageIndex >= 2 && PageIndex <= MaxPageIndex;
    bar.Next = bar.Last = PageIndex < MaxPageIndex;
    bar.Goto = bar.First || bar.Next;
    return bar;
}

TChatLogPager::TChatLogPager(TRyPanel *APanel, int APageSize, std::function<void()> ALoad)
    : QObject(APanel), FPanel(APanel), FLoad(std::move(ALoad))
{
    FPaging.PageSize = APageSize;
    FSearchPaging.PageSize = APageSize;
    lblCurPage = new TRyLabel(APanel);
    lblCurPage->SetCaption(tr("没有相关聊天记录"));
    lblCurPage->move(6, 5);
    const struct {
        TRyLinkLabel *&Link;
        const char *Caption;
        void (TChatLogPager::*Click)();
    } links[] = {
        {lblGoto, "跳转", &TChatLogPager::GotoClick},
        {lblFirst, "第一页", &TChatLogPager::FirstClick},
        {lblPrev, "上一页", &TChatLogPager::PrevClick},
        {lblNext, "下一页", &TChatLogPager::NextClick},
        {lblLast, "最后页", &TChatLogPager::LastClick},
    };
    for (const auto &entry : links) {
        entry.Link = new TRyLinkLabel(APanel);
        entry.Link->SetAutoOpen(false);
        entry.Link->SetCaption(tr(entry.Caption));
        entry.Link->setAccessibleName(tr(entry.Caption));
        entry.Link->setEnabled(false);
        connect(entry.Link, &TRyLabel::Clicked, this, entry.Click);
    }
    APanel->installEventFilter(this);
    Realign();
}

void TChatLogPager::Realign()
{
    // Right to left: last, next, previous, first, go-to-page, 8 pixels apart.
    int right = FPanel->width() - 6;
    for (TRyLinkLabel *link : {lblLast, lblNext, lblPrev, lblFirst, lblGoto}) {
        link->adjustSize();
        right -= link->width();
        link->move(right, (FPanel->height() - link->height()) / 2);
        right -= 8;
    }
    lblCurPage->adjustSize();
    lblCurPage->move(6, (FPanel->height() - lblCurPage->height()) / 2);
}

bool TChatLogPager::eventFilter(QObject *AWatched, QEvent *AEvent)
{
    if (AWatched == FPanel && AEvent->type() == QEvent::Resize)
        Realign();
    return QObject::eventFilter(AWatched, AEvent);
}

void TChatLogPager::DisableLinks()
{
    for (TRyLinkLabel *link : {lblGoto, lblFirst, lblPrev, lblNext, lblLast})
        link->setEnabled(false);
}

void TChatLogPager::ShowLoaded(int AMaxPageIndex, int AMessageCount)
{
    Paging().Loaded(AMaxPageIndex);
    const TChatLogPaging::TBar bar = Paging().Bar(AMessageCount);
    lblCurPage->SetCaption(bar.CurPage);
    lblFirst->setEnabled(bar.First);
    lblPrev->setEnabled(bar.Prev);
    lblNext->setEnabled(bar.Next);
    lblLast->setEnabled(bar.Last);
    lblGoto->setEnabled(bar.Goto);
    Realign();
}

void TChatLogPager::FirstClick()
{
    Paging().PageIndex = 1;
    FLoad();
}

void TChatLogPager::PrevClick()
{
    if (Paging().PageIndex > 1)
        --Paging().PageIndex;
    FLoad();
}

void TChatLogPager::NextClick()
{
    ++Paging().PageIndex;
    FLoad();
}

void TChatLogPager::LastClick()
{
    Paging().PageIndex = Paging().MaxPageIndex;
    FLoad();
}

void TChatLogPager::GotoClick()
{
    // The dialog belongs to the paged conversation windows' library, reached through the wizard.
    int page = Paging().PageIndex;
    if (!DialogWizard
        || !DialogWizard->ChooseGotoPage(FPanel->window(), page, Paging().MaxPageIndex))
        return;
    Paging().PageIndex = std::clamp(page, 1, std::max(1, Paging().MaxPageIndex));
    FLoad();
}
