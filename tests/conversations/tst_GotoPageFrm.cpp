// The go-to-page dialog: what a typed text picks, and the dialog worked as a user does.
#include "ConversationTestKit.h"

#include "UI/Button.h"
#include "UI/ComboBox.h"
#include "conversations/GotoPageFrm.h"

#include <QLineEdit>

namespace {

struct TPageCase {
    const char *Text;
    int CurPage;
    int MaxPage;
    int Expected;
};

TEST(GotoPageFrm, TypedTextPicksAPageWithinTheHistory)
{
    const TPageCase cases[] = {
        {"5", 3, 12, 5},   {"0", 3, 12, 1},     {"-5", 3, 12, 1},  {"999", 3, 12, 12},
        {"abc", 3, 12, 3}, {"", 4, 12, 4},      {"   ", 4, 12, 4}, {" 7 ", 3, 12, 7},
        {"12", 1, 12, 12}, {"abc", 20, 12, 12}, {"1", 1, 0, 1},    {"5", 1, 0, 1},
        {"", 0, 0, 1},     {"3x", 2, 12, 2},
    };
    for (const TPageCase &c : cases)
        EXPECT_EQ(TfrmGotoPage::ChosenPage(QString::fromUtf8(c.Text), c.CurPage, c.MaxPage),
                  c.Expected)
            << "text '" << c.Text << "' on page " << c.CurPage << " of " << c.MaxPage;
}

// Types into the dialog's box and presses one of its buttons.
void Answer(QWidget *AModal, const QString &AText, bool AOK)
{
    auto *dialog = qobject_cast<TfrmGotoPage *>(AModal);
    ASSERT_NE(dialog, nullptr);
    auto *edit = dialog->cbPage->findChild<QLineEdit *>();
    ASSERT_NE(edit, nullptr);
    edit->selectAll();
    QTest::keyClicks(edit, AText);
    QTest::mouseClick(AOK ? dialog->btnOK : dialog->btnCancel, Qt::LeftButton);
}

TEST(GotoPageFrm, OkTakesTheTypedPageAndCancelKeepsTheShownOne)
{
    ASSERT_TRUE(LoadLook());
    QWidget owner;
    owner.resize(400, 300);
    owner.show();

    int page = 3;
    WhenModal([](QWidget *AModal) {
        auto *dialog = qobject_cast<TfrmGotoPage *>(AModal);
        ASSERT_NE(dialog, nullptr);
        // The list offers every page, and the box starts on the page shown.
        EXPECT_EQ(dialog->cbPage->Items().size(), 12);
        EXPECT_EQ(dialog->cbPage->Text(), QStringLiteral("3"));
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("页面跳转"));
        Shot(dialog, QStringLiteral("gotopage"));
        Answer(AModal, QStringLiteral("999"), true);
    });
    EXPECT_TRUE(TfrmGotoPage::Choose(&owner, page, 12));
    EXPECT_EQ(page, 12);

    WhenModal([](QWidget *AModal) { Answer(AModal, QStringLiteral("2"), false); });
    EXPECT_FALSE(TfrmGotoPage::Choose(&owner, page, 12));
    EXPECT_EQ(page, 12);
}

TEST(GotoPageFrm, ShowingTheDialogAgainListsThePagesOnce)
{
    ASSERT_TRUE(LoadLook());
    TfrmGotoPage dialog;
    dialog.SetCurPage(2);
    dialog.SetMaxPage(4);
    dialog.show();
    dialog.hide();
    dialog.show();
    EXPECT_EQ(dialog.cbPage->Items(), (QStringList{"1", "2", "3", "4"}));
}

} // namespace
