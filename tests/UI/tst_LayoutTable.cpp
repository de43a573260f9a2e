// A window laid out from its table: rows are built in order with their texts, formulas read
// the parent's size and the controls above, kept sizes stay as the control set them, and
// anchored edges follow the parent's resizes between placements.
#include "UI/Button.h"
#include "UI/Edit.h"
#include "UI/LayoutTable.h"
#include "UI/Panel.h"

#include <gtest/gtest.h>

namespace {

struct TWindow : QWidget {
    TRyPanel *pnlBar = nullptr;
    TRyEdit *edtText = nullptr;
    TRyButton *btnOk = nullptr;
    TRyButton *btnCancel = nullptr;
    TRyButton *btnCounter = nullptr;
    int Margin = 5;
    TLayoutTable *FLayout = new TLayoutTable(this);

    TWindow()
    {
        resize(300, 200);
        using namespace Layout;
        FLayout->Build({
            Row(pnlBar).At(4, 4, W - 8, 30).Anchored(akLeft | akTop | akRight),
            Row(edtText)
                .In(pnlBar)
                .At(24, 5, W - 54, 20)
                .Anchored(akLeft | akTop | akRight)
                .InputHint("search"),
            Row(btnCancel)
                .At(W - 80 - TLayoutValue([this] { return Margin; }), H - 30, 80, 22)
                .Anchored(akRight | akBottom)
                .Caption("Cancel"),
            Row(btnOk)
                .At(Left(btnCancel) - 85, Top(btnCancel), 80, 22)
                .Caption("OK")
                .Hint("Alt + O"),
            Row(btnCounter).At(10, Bottom(pnlBar) + 4, Kept(22), 22).Visible(false),
        });
    }
};

TEST(LayoutTable, BuildsTheRowsInOrderWithTheirTexts)
{
    TWindow window;
    ASSERT_NE(window.btnOk, nullptr);
    EXPECT_EQ(window.edtText->parentWidget(), window.pnlBar);
    EXPECT_EQ(window.pnlBar->geometry(), QRect(4, 4, 292, 30));
    EXPECT_EQ(window.edtText->geometry(), QRect(24, 5, 238, 20));
    EXPECT_EQ(window.btnCancel->geometry(), QRect(215, 170, 80, 22));
    EXPECT_EQ(window.btnOk->geometry(), QRect(130, 170, 80, 22));
    EXPECT_EQ(window.btnCounter->geometry(), QRect(10, 38, 22, 22));
    EXPECT_EQ(window.btnOk->Caption(), "OK");
    EXPECT_EQ(window.btnOk->toolTip(), "Alt + O");
    EXPECT_EQ(window.btnOk->accessibleName(), "Alt + O");
    EXPECT_EQ(window.btnCancel->accessibleName(), "Cancel");
    EXPECT_EQ(window.edtText->InputHint(), "search");
    EXPECT_TRUE(window.btnCounter->isHidden());
}

TEST(LayoutTable, RealignReadsTheValuesOfNowAndKeepsKeptSizes)
{
    TWindow window;
    window.btnCounter->resize(42, 22);
    window.Margin = 15;
    window.resize(400, 300);
    window.FLayout->Realign();
    EXPECT_EQ(window.pnlBar->geometry(), QRect(4, 4, 392, 30));
    EXPECT_EQ(window.edtText->geometry(), QRect(24, 5, 338, 20));
    EXPECT_EQ(window.btnCancel->geometry(), QRect(305, 270, 80, 22));
    EXPECT_EQ(window.btnOk->geometry(), QRect(220, 270, 80, 22));
    EXPECT_EQ(window.btnCounter->size(), QSize(42, 22));
}

TEST(LayoutTable, AnchoredEdgesFollowTheParentBetweenPlacements)
{
    TWindow window;
    window.show();
    window.resize(340, 220);
    QCoreApplication::sendPostedEvents();
    // Right and bottom: the cancel button moves with the corner; left and right: the bar
    // stretches; left and top (the OK button): it stays.
    EXPECT_EQ(window.btnCancel->geometry(), QRect(255, 190, 80, 22));
    EXPECT_EQ(window.pnlBar->geometry(), QRect(4, 4, 332, 30));
    EXPECT_EQ(window.edtText->geometry(), QRect(24, 5, 278, 20));
    EXPECT_EQ(window.btnOk->geometry(), QRect(130, 170, 80, 22));
}

} // namespace
