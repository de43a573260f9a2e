/*
 * Asks for a page number in a small modal dialog. Choose drives it: it puts the dialog on the
 * stack, hands over the current page and the page count, runs it, and copies the result out only
 * after OK. Both numbers must be set before the first show, because FormShow fills the box and
 * sets its range just once. FCurPage carries the value both ways, first as the page offered and
 * then as the page accepted by btnOKClick.
 */
#include "conversations/GotoPageFrm.h"

#include "UI/Button.h"
#include "UI/ComboBox.h"
#include "UI/Label.h"
#include "UI/NumberField.h"
#include "UI/SkinHelper.h"
#include "UI/SkinManager.h"
#include "core/ExceptionLogger.h"

#include <QKeyEvent>

#include <algorithm>

namespace {
const TLogScope kLog("GotoPageFrm", "TfrmGotoPage");
}

TfrmGotoPage::TfrmGotoPage(QWidget *AOwner) : TRyToolForm(AOwner)
{
    using namespace Layout;
    // A modal dialog the caller frees; it stays above the window that opened it.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setWindowFlag(Qt::WindowStaysOnTopHint);
    ResetBorderIcons(biSystemMenu | biMinimize);
    setWindowTitle(tr("页面跳转"));
    ResizeClient(QSize(260, 103));
    const TLayoutValue L([this] { return BorderLeftWidth(); });
    const TLayoutValue T([this] { return BorderTopHeight() + TitleHeight(); });
    const TUIFont font{UIFontName, 12, 0, TSkinHelper::GetBestTextColor(Color())};
    FLayout = new TLayoutTable(this);
    FLayout->Build({
        Row(lblTitle).At(L + 27, T + 27).Font(font).Caption(tr("请选择一个跳转页面:")),
        Row(cbPage).At(L + 151, T + 24, 81, 24).Accessible(tr("跳转页面")),
        Row(btnOK).At(L + 106, T + 73, 70, 24).Caption(tr("确定")),
        Row(btnCancel).At(L + 182, T + 73, 70, 24).Caption(tr("取消")),
    });
    cbPage->SetEditMode(true);
    // FMaxPage is still 1 here, so this range is only a start; FormShow finds the same field again
    // through TNumberField::Of and gives it the real one.
    new TNumberField(cbPage->Edit(), tr("页码"), PageRange(FMaxPage));
    setTabOrder(cbPage, btnOK);
    setTabOrder(btnOK, btnCancel);
    connect(btnOK, &TRyBaseButton::clicked, this, &TfrmGotoPage::btnOKClick);
    connect(btnCancel, &TRyBaseButton::clicked, this, [this] { SetModalResult(mrCancel); });
}

TNumberRange TfrmGotoPage::PageRange(int AMaxPage)
{
    // A history without pages still shows its first, empty page.
    return {1, std::max(AMaxPage, 1)};
}

bool TfrmGotoPage::Choose(QWidget *AOwner, int &APage, int AMaxPage)
{
    TfrmGotoPage dialog(AOwner);
    dialog.SetCurPage(APage);
    dialog.SetMaxPage(AMaxPage);
    if (AOwner) {
        const QRect owner = AOwner->window()->frameGeometry();
        // The centre of the dialog's own rectangle is half its size, so the difference is its top
        // left corner: an owner centred at (600, 400) and a half size of (130, 60) give (470,
        // 340).
        dialog.move(owner.center() - dialog.rect().center());
    }
    if (dialog.ShowModal() != mrOK)
        return false;
    APage = dialog.CurPage();
    return true;
}

void TfrmGotoPage::showEvent(QShowEvent *AEvent)
{
    TRyToolForm::showEvent(AEvent);
    FormShow();
}

void TfrmGotoPage::FormShow()
{
    // A window can be shown more than once, and filling the box again would replace what the user
    // has typed.
    if (FHasFirstShow)
        return;
    FHasFirstShow = true;
    kLog.Guard("FormShow", [&] {
        QStringList pages;
        for (int i = 1; i <= FMaxPage; ++i)
            pages.append(QString::number(i));
        cbPage->SetItems(pages);
        TNumberField::Of(cbPage->Edit())->SetRange(PageRange(FMaxPage));
        cbPage->SetText(QString::number(FCurPage));
        cbPage->setFocus();
    });
}

void TfrmGotoPage::btnOKClick()
{
    kLog.Guard("btnOKClick", [&] {
        // A page outside the history is refused with its range; an empty box keeps the page
        // shown.
        const std::optional<qint64> page = TNumberField::Of(cbPage->Edit())->Check(FCurPage);
        // No modal result is set for a refused page, so the dialog stays open for another try.
        if (!page)
            return;
        const TNumberRange range = PageRange(FMaxPage);
        // The clamp runs on 64 bits before the value is narrowed to int. It also bounds a page
        // handed in beyond the end: 5 with a maximum of 3 becomes 3.
        FCurPage = int(std::clamp<qint64>(*page, range.Min, range.Max));
        SetModalResult(mrOK);
    });
}

void TfrmGotoPage::keyPressEvent(QKeyEvent *AEvent)
{
    switch (AEvent->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        btnOKClick();
        return;
    case Qt::Key_Escape:
        SetModalResult(mrCancel);
        return;
    default:
        TRyToolForm::keyPressEvent(AEvent);
    }
}
