/*
 * Lets the user pick one category of the address list in a modal dialog and hands its id back to
 * the caller. Choose creates the form, tells it which category is excluded and runs it; the
 * constructor builds the controls and fills the tree from the address list. The zones hold plain
 * pointers to the category nodes, and drawing, sorting and the OK button read names and ids
 * through them. OK closes the dialog only for a selected category other than the excluded one.
 */
#include "dialogs/SelAddrLstCategoryFrm.h"

#include "UI/Button.h"
#include "UI/Label.h"
#include "UI/LayoutTable.h"
#include "UI/MessageBox.h"
#include "UI/Palette.h"
#include "UI/Panel.h"
#include "UI/ZoneView.h"
#include "core/GlobalClient.h"
#include "directory/AddressList.h"
#include "listviews/ZVS_Base.h"

#include <QPainter>

#include <memory>

namespace {

const TLogScope kLog = DialogLog("SelAddrLstCategoryFrm", "TfrmSelAddrLstCategory");

const TAddrLstNode_Category *CategoryOf(const TZone *AZone)
{
    return static_cast<const TAddrLstNode_Category *>(AZone->Data);
}

// By name, ordinal and case-sensitive.
int CompareByName(TZone *A, TZone *B)
{
    return CategoryOf(A)->CategoryName().compare(CategoryOf(B)->CategoryName());
}

} // namespace

// Draws the categories: arrow, name, and "当前" or "已选择" at the right end.
class TSelAddrLstCategoryTree : public TZVS_Base {
public:
    TSelAddrLstCategoryTree(TfrmSelAddrLstCategory *AForm, TRyZoneView *AView)
        : TZVS_Base(AView), FForm(AForm)
    {
        SetLogNames("SelAddrLstCategoryFrm", "TfrmSelAddrLstCategory");
        SetZoneView(AView);
    }

    void Change(const std::function<void(TZoneList &)> &AChange) { ChangeZones(AChange); }

    void OnDrawClient(QObject *ASender, QPainter &APainter, const QRect &ARect) override
    {
        TZVS_Base::OnDrawClient(ASender, APainter, ARect);
        APainter.setPen(WithAlpha(CurrentPalette().Accent, 100));
        APainter.drawRect(ZoneView()->rect().adjusted(0, 0, -1, -1));
    }

    // A click picks the category; the view alone only tracks the press.
    void OnClickZone(QObject *ASender, TZone *AZone, const QRect &ARect,
                     int AHitTestIndex) override
    {
        TZVS_Base::OnClickZone(ASender, AZone, ARect, AHitTestIndex);
        AZone->SetSelected(true);
    }

    void OnDrawZone(QObject *ASender, QPainter &APainter, TZone *AZone,
                    const QRect &ARect) override
    {
        DrawZoneWith(ASender, APainter, AZone, ARect, [&](const TListPalette &APalette) {
            // Each level indents by 10 pixels: at level 1 the arrow starts at left + 14 and the
            // name at left + 30.
            const int x = ARect.left() + AZone->Level() * 10 + 4;
            DrawArrow(APainter, x, ARect.top() + 4, AZone->Expanded(), APalette);
            QString mark;
            // The excluded category is tested first, so it shows "当前" even while it is the
            // selected row. The id is compared at paint time, which lets the form receive it after
            // the tree has been filled.
            if (TfrmSelAddrLstCategory::CategoryIdOf(AZone) == FForm->CurrentCategoryId())
                mark = QObject::tr("当前");
            else if (AZone->Selected())
                mark = QObject::tr("已选择");
            // The name gives up the width of the mark plus 10 pixels, 5 of which stay free at the
            // right edge. Without a mark the name takes the rest of the row.
            const int markWidth = mark.isEmpty() ? 0 : TextWidth(mark, 12) + 10;
            DrawRowText(
                APainter, AZone->ZoneName(), 12, APalette.Text,
                QRect(x + 16, ARect.top(), ARect.right() - x - 16 - markWidth, ARect.height()),
                Qt::AlignVCenter);
            if (!mark.isEmpty())
                DrawRowText(
                    APainter, mark, 12, APalette.Muted,
                    QRect(ARect.right() - markWidth, ARect.top(), markWidth - 5, ARect.height()),
                    Qt::AlignVCenter | Qt::AlignRight);
        });
    }

private:
    TfrmSelAddrLstCategory *FForm;
};

TfrmSelAddrLstCategory::TfrmSelAddrLstCategory(QWidget *AParent) : TDialogForm(AParent)
{
    using namespace Layout;
    // A modal dialog its caller frees.
    setAttribute(Qt::WA_DeleteOnClose, false);
    ResetBorderIcons(biSystemMenu);
    setWindowTitle(tr("选择通讯录分组"));
    SetClientSize(334, 424);
    TRyPanel *&client = pnlClient;
    NewLayout()->Build({
        Row(lblText).In(client).At(10, 10, W - 20, 18).Caption(tr("以下是可选分组:")),
        Row(zvCategorys).In(client).At(10, 32, W - 20, H - 78).Accessible(tr("以下是可选分组:")),
        Row(btnOK).In(client).At(W - 176, H - 36, 75, 26).Caption(tr("确定")),
        Row(btnCancel).In(client).At(W - 91, H - 36, 75, 26).Caption(tr("取消")),
    });
    // The view exists only once the layout is built, and LoadData below goes through FTree, so
    // this line must stay between the two.
    FTree = new TSelAddrLstCategoryTree(this, zvCategorys);
    connect(btnOK, &TRyBaseButton::clicked, this, [this] { btnOKClick(); });
    connect(btnCancel, &TRyBaseButton::clicked, this, [this] { SetModalResult(mrCancel); });
    kLog.Guard("frmSelAddrLstCategory.Create", [&] { LoadData(); });
}

// -1 stands for no zone or a zone without a node; 0 is a real id, that of the default category.
qint32 TfrmSelAddrLstCategory::CategoryIdOf(const TZone *AZone)
{
    return AZone && AZone->Data ? CategoryOf(AZone)->CategoryId() : -1;
}

void TfrmSelAddrLstCategory::LoadData()
{
    TAddressListManager *book = GlobalClient ? GlobalClient->AddressListManager() : nullptr;
    if (!book)
        return;
    auto guard = book->Guard();
    FTree->Change([&](TZoneList &AList) {
        AList.Clear();
        kLog.Guard("LoadData", [&] { AddCategories(AList, *book->ChildNodes(), true); });
    });
}

// Recursive, one call per list of nodes, each sorting just its own list. Nodes that are not
// categories are passed over, so a category holding only entries gets a row without children.
void TfrmSelAddrLstCategory::AddCategories(TZoneList &AList, const TAddrLstNodeList &ANodes,
                                           bool ATopLevel)
{
    for (const auto &node : ANodes) {
        if (node->NodeType() != alntCategory)
            continue;
        auto *category = static_cast<TAddrLstNode_Category *>(node.get());
        TZone *zone = AList.Add();
        zone->Data = category;
        zone->SetZoneName(category->CategoryName());
        zone->SetHeight(ZoneHeight);
        zone->SetExpanded(true);
        if (category->ChildNodes()->Count() > 0)
            AddCategories(zone->ChildZones(), *category->ChildNodes(), false);
    }
    kLog.Guard("SortNodeList", [&] {
        AList.Sort(CompareByName);
        if (!ATopLevel)
            return;
        // The default category leads the top level whatever its name.
        for (int i = AList.Count() - 1; i >= 0; --i) {
            // If "A" (id 3) and "B" (id 0) stand sorted, B is found at index 1 and moved to 0,
            // giving B, A.
            if (CategoryIdOf(AList.Items(i)) == 0) {
                AList.Move(i, 0);
                break;
            }
        }
    });
}

// Both refusals return before a modal result is set, so the dialog stays open for another choice.
void TfrmSelAddrLstCategory::btnOKClick()
{
    kLog.Guard("btnOKClick", [&] {
        const qint32 chosen = CategoryIdOf(zvCategorys->GetSelected());
        if (chosen == -1) {
            RyMessageBox(tr("请选择一个分组！"), mbtOK, mbiWarning);
            return;
        }
        if (chosen == FCurrentCategoryId) {
            RyMessageBox(tr("请选择一个非当前的分组！"), mbtOK, mbiWarning);
            return;
        }
        FTargetCategoryId = chosen;
        SetModalResult(mrOK);
    });
}

// The form has no parent and does not delete itself on close, so the unique_ptr owns it and the
// chosen id can still be read after ShowModal. ACategoryId keeps its value unless the user
// confirmed.
bool TfrmSelAddrLstCategory::Choose(qint32 &ACategoryId)
{
    bool chosen = false;
    kLog.Guard("Choose", [&] {
        auto form = std::make_unique<TfrmSelAddrLstCategory>();
        form->SetCurrentCategoryId(ACategoryId);
        if (form->ShowModal() == mrOK) {
            ACategoryId = form->TargetCategoryId();
            chosen = true;
        }
    });
    return chosen;
}
