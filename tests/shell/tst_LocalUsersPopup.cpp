// The remembered-accounts popup under the login window's account box: its height by the
// number of accounts, a row click that hands the account to the window, and the delete
// button (and key) that forgets an account in LocalUsers.xml without choosing it.
#include "LoginTestKit.h"

#include "UI/ComboBox.h"
#include "UI/PasswordEdit.h"
#include "UI/ZoneView.h"
#include "common/Until.h"
#include "core/GlobalClient.h"
#include "core/LocalUsers.h"
#include "shell/LoginFrm.h"
#include "shell/PopupForm_LocalUsersFrm.h"

#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

using namespace LoginTestKit;

namespace {

class LocalUsersPopup : public ::testing::Test {
protected:
    static void SetUpTestSuite() { LoadLook(); }
    void SetUp() override { CmdLineHandled = true; }
};

// Remembers ACount accounts: test01 is first in the list, test02 second, and so on.
void RememberAccounts(TGlobalClient &AClient, int ACount)
{
    for (int i = ACount; i >= 1; --i)
        RememberAccount(AClient, 10000 + i, QStringLiteral("test%1").arg(i, 2, 10, QChar(u'0')),
                        QStringLiteral("tolva-demo"), i % 2 == 1, false);
}

// Opens the popup as the user does, with the box's drop-down button.
TfrmPopupForm_LocalUsers *DropDown(TfrmLogin &AForm)
{
    const QRect button = AForm.cbLoginName->ButtonRect();
    QTest::mouseClick(AForm.cbLoginName, Qt::LeftButton, {}, button.center());
    TfrmPopupForm_LocalUsers *popup = AForm.LocalUsersPopup();
    if (popup && !QTest::qWaitForWindowExposed(popup))
        return nullptr;
    return popup;
}

QRect RowRect(TfrmPopupForm_LocalUsers &APopup, int ARow)
{
    const int width = APopup.zvItems->WorkRect().width();
    return QRect(0, ARow * TfrmPopupForm_LocalUsers::RowHeight, width,
                 TfrmPopupForm_LocalUsers::RowHeight);
}

void ClickAt(TfrmPopupForm_LocalUsers &APopup, QPoint APoint)
{
    QTest::mouseMove(APopup.zvItems, APoint);
    QTest::mouseClick(APopup.zvItems, Qt::LeftButton, {}, APoint);
}

QList<qint32> RememberedIds()
{
    TLocalUserManager probe(GlobalClient);
    probe.LoadLocalUsers();
    QList<qint32> ids;
    for (int i = 0; i < probe.Count(); ++i)
        ids << probe.LocalUsers(i)->UserId();
    return ids;
}

} // namespace

TEST_F(LocalUsersPopup, HeightFollowsTheNumberOfAccounts)
{
    const struct {
        int Count;
        int Height;
    } cases[] = {{0, 28}, {1, 30}, {3, 82}, {8, 212}, {9, 212}, {12, 212}};
    for (const auto &c : cases) {
        EXPECT_EQ(TfrmPopupForm_LocalUsers::ClientHeightFor(c.Count), c.Height) << c.Count;
        Session session(nullptr);
        RememberAccounts(*session.Client, c.Count);
        TfrmLogin *form = Open(false);
        ASSERT_TRUE(form);
        TfrmPopupForm_LocalUsers *popup = DropDown(*form);
        ASSERT_TRUE(popup) << c.Count;
        EXPECT_EQ(popup->height(), c.Height) << c.Count;
        EXPECT_EQ(popup->width(), form->cbLoginName->width());
        // Under the box, left edges aligned.
        EXPECT_EQ(popup->pos(),
                  form->cbLoginName->mapToGlobal(QPoint(0, form->cbLoginName->height() + 1)));
        EXPECT_EQ(popup->zvItems->isVisible(), c.Count > 0);
        EXPECT_EQ(popup->zvItems->GetTotalZoneCount(false), c.Count);
        // Beyond eight rows the list scrolls.
        popup->zvItems->repaint();
        EXPECT_EQ(popup->zvItems->ActivePage()->VertScrollBar().Visible, c.Count > 8) << c.Count;
        EXPECT_TRUE(form->cbLoginName->IsOpen());
    }
}

TEST_F(LocalUsersPopup, ARowClickHandsTheAccountOver)
{
    Session session(nullptr);
    RememberAccounts(*session.Client, 3);
    TfrmLogin *form = Open(false);
    ASSERT_TRUE(form);
    QPointer<TfrmPopupForm_LocalUsers> popup = DropDown(*form);
    ASSERT_TRUE(popup);
    ClickAt(*popup, RowRect(*popup, 2).center() - QPoint(30, 0));
    EXPECT_EQ(form->cbLoginName->Text(), u"test03");
    // test03 remembered its password: the placeholder stands for it.
    EXPECT_EQ(form->edtPassword->Text(), TfrmLogin::FalsePassword);
    ASSERT_TRUE(Until([&] { return popup.isNull(); }, std::chrono::seconds(5)));
    EXPECT_FALSE(form->cbLoginName->IsOpen());
    EXPECT_EQ(form->LocalUsersPopup(), nullptr);
}

TEST_F(LocalUsersPopup, TheDeleteButtonForgetsTheAccountWithoutChoosingIt)
{
    Session session(nullptr);
    RememberAccounts(*session.Client, 3);
    TfrmLogin *form = Open(false);
    ASSERT_TRUE(form);
    ASSERT_EQ(form->cbLoginName->Text(), u"test01");
    TfrmPopupForm_LocalUsers *popup = DropDown(*form);
    ASSERT_TRUE(popup);

    const QRect row = RowRect(*popup, 1);
    ClickAt(*popup, TfrmPopupForm_LocalUsers::DeleteButtonRect(row).center());
    EXPECT_EQ(RememberedIds(), (QList<qint32>{10001, 10003}));
    EXPECT_EQ(form->cbLoginName->Text(), u"test01") << "nothing was chosen";
    EXPECT_EQ(form->LocalUsersPopup(), popup) << "the popup stays open";
    EXPECT_EQ(popup->height(), 2 * TfrmPopupForm_LocalUsers::RowHeight + 4);

    // The keyboard reaches the same button: Delete on the highlighted row.
    QTest::keyClick(form->cbLoginName->Edit(), Qt::Key_Down);
    QTest::keyClick(form->cbLoginName->Edit(), Qt::Key_Delete);
    EXPECT_EQ(RememberedIds().size(), 1);
    ClickAt(*popup, TfrmPopupForm_LocalUsers::DeleteButtonRect(RowRect(*popup, 0)).center());
    EXPECT_TRUE(RememberedIds().isEmpty());
    EXPECT_EQ(popup->height(), 28);
    EXPECT_FALSE(popup->zvItems->isVisible());
}

TEST_F(LocalUsersPopup, TheKeyboardChoosesARow)
{
    Session session(nullptr);
    RememberAccounts(*session.Client, 2);
    TfrmLogin *form = Open(false);
    ASSERT_TRUE(form);
    QPointer<TfrmPopupForm_LocalUsers> popup = DropDown(*form);
    ASSERT_TRUE(popup);
    QTest::keyClick(form->cbLoginName->Edit(), Qt::Key_Down);
    QTest::keyClick(form->cbLoginName->Edit(), Qt::Key_Down);
    QTest::keyClick(form->cbLoginName->Edit(), Qt::Key_Return);
    EXPECT_EQ(form->cbLoginName->Text(), u"test02");
    EXPECT_FALSE(form->IsLoging()) << "Enter in the popup chooses, it does not sign in";
    ASSERT_TRUE(Until([&] { return popup.isNull(); }, std::chrono::seconds(5)));
}
