// The go-to-page dialog: what a typed text picks, and the dialog worked as a user does.
#include "ConversationTestKit.h"

#include "UI/Button.h"
#include "UI/ComboBox.h"
#include "UI/MessageBox.h"
#include "conversations/GotoPageFrm.h"

#include <QLineEdit>

namespace {

// Types into the dialog's box and presses one of its buttons.
void Answer(QWidget *AModal, const QString &AText, bool AOK)
{
    auto *dialog = qobject_cast<TfrmGotoPage *>(AModal);
    ASSERT_NE(dialog, nullptr);
    auto *edit = dialog->cbPage->findChild<QLineEdit *>();
    ASSERT_NE(edit, nullptr);
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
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
        // A page past the history is refused with the pages there are; the dialog stays.
        QString told;
        WhenModal([&](QWidget *ABox) {
            told = qobject_cast<TfrmMessageBox *>(ABox)->Text();
            qobject_cast<TfrmMessageBox *>(ABox)->SetModalResult(mrOK);
        });
        Answer(AModal, QStringLiteral("13"), true);
        EXPECT_EQ(told, QStringLiteral("页码必须是1到12之间的整数！"));
        EXPECT_TRUE(dialog->IsModalShowing());
        Answer(AModal, QStringLiteral("12"), true);
    });
    EXPECT_TRUE(TfrmGotoPage::Choose(&owner, page, 12));
    EXPECT_EQ(page, 12);

    WhenModal([](QWidget *AModal) { Answer(AModal, QStringLiteral("2"), false); });
    EXPECT_FALSE(TfrmGotoPage::Choose(&owner, page, 12));
    EXPECT_EQ(page, 12);

    // A history without pages still shows its first, empty page.
    page = 0;
    WhenModal([](QWidget *AModal) { Answer(AModal, QString(), true); });
    EXPECT_TRUE(TfrmGotoPage::Choose(&owner, page, 0));
    EXPECT_EQ(page, 1);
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
