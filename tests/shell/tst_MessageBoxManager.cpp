// The pending-message display manager over a message box filled as the managers fill it:
// sources, counts and runs, what ignoring and opening do, the tray hint's place beside the
// panel, and the message-box popup's empty state and its join-request rows.
#include "LoginTestKit.h"

#include "UI/Button.h"
#include "UI/ZoneView.h"
#include "common/Until.h"
#include "core/CurrentUser.h"
#include "core/GlobalClient.h"
#include "dialogwizard/DialogWizard.h"
#include "messaging/MsgBox.h"
#include "shell/MainDM.h"
#include "shell/MessageBoxHintFrm.h"
#include "shell/PopupForm_MsgBoxFrm.h"
#include "shell/uMessageBox.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

namespace {

class MessageBoxManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        LoginTestKit::LoadLook();
        DialogWizard = &Wizard;
        Wizard.Routines.OpenChatForm = [this](int AId, bool) {
            Opened << QStringLiteral("chat %1").arg(AId);
        };
        Wizard.Routines.OpenMyDeviceForm = [this] { Opened << QStringLiteral("my devices"); };
        Wizard.Routines.OpenJoinRequestForm = [this](int AId, const QString &AText) {
            Opened << QStringLiteral("request %1 %2").arg(AId).arg(AText);
        };
        Wizard.Routines.OpenGroupChatForm = [this](int AId) {
            Opened << QStringLiteral("group %1").arg(AId);
        };
    }
    void TearDown() override
    {
        MessageBoxManager().StopAddNewMessageTimer();
        MessageBoxManager().Clear();
        DialogWizard = nullptr;
    }

    TMsgBoxManager &Box() { return *GlobalClient->MsgBoxManager(); }

    TMsgBoxItem *Chat(qint32 AUserId, TDateTime ATime, const QString &AText = QString())
    {
        auto item = std::make_unique<TMsgBoxItem_ChatMsg>();
        item->FSender_UserId = AUserId;
        item->FSender_NickName = QStringLiteral("用户%1").arg(AUserId);
        item->FSendTime = ATime;
        item->FContent = AText;
        return Add(std::move(item));
    }
    TMsgBoxItem *Request(qint32 AUserId, const QString &AText)
    {
        auto item = std::make_unique<TMsgBoxItem_JoinRequest>();
        item->FSender = AUserId;
        item->FContent = AText;
        return Add(std::move(item));
    }
    TMsgBoxItem *Add(std::unique_ptr<TMsgBoxItem> AItem)
    {
        TMsgBoxItem *raw = AItem.get();
        const auto lock = Box().Guard();
        TMsgBoxManager::InsertFront(Box().Items(), std::move(AItem));
        return raw;
    }
    std::vector<TMessageBoxItem *> Fresh()
    {
        MessageBoxManager().OnAddNewMessageTimer();
        return MessageBoxManager().GetHasNewMessageBoxItemList();
    }

    LoginTestKit::Session Session{nullptr};
    TDialogWizard Wizard;
    QStringList Opened;
};

} // namespace

TEST_F(MessageBoxManagerTest, OneSourceCountsItsRunFromTheFirstNewItem)
{
    Chat(10002, 100.5);
    Chat(10002, 100.6);
    Chat(10002, 100.7);
    auto fresh = Fresh();
    ASSERT_EQ(fresh.size(), 1u);
    EXPECT_EQ(fresh[0]->FNewMessageCount, 3);
    EXPECT_DOUBLE_EQ(fresh[0]->FLastNewMessageDateTime, 100.5);
    EXPECT_EQ(fresh[0]->FCaption, QStringLiteral("用户10002(10002)"));

    // Ignored, the source leaves the list; a fourth message while the first three wait
    // starts a new run of one.
    MessageBoxManager().IgnoreAllMessageBoxItem();
    EXPECT_TRUE(MessageBoxManager().GetHasNewMessageBoxItemList().empty());
    Chat(10002, 101.25);
    fresh = Fresh();
    ASSERT_EQ(fresh.size(), 1u);
    EXPECT_EQ(fresh[0]->FNewMessageCount, 1);
    EXPECT_DOUBLE_EQ(fresh[0]->FLastNewMessageDateTime, 101.25);

    // Items the box marks read itself keep the count until they leave the box.
    Box().IgnoreChatMsgs(10002);
    EXPECT_EQ(Fresh().size(), 1u);
    Box().RemoveChatMsg(10002);
    EXPECT_TRUE(Fresh().empty());
    EXPECT_EQ(MessageBoxManager().List(mbitChatMsg).Count(), 0);
}

TEST_F(MessageBoxManagerTest, RequestsAreASourceEachAndNewestRunsComeFirst)
{
    Chat(10003, 200.0);
    Request(10004, QStringLiteral("我是张三"));
    Request(10004, QStringLiteral("再加一次"));
    Chat(10002, 300.0);
    const auto fresh = Fresh();
    ASSERT_EQ(fresh.size(), 4u);
    int requests = 0;
    for (const TMessageBoxItem *entry : fresh)
        if (entry->FItemType == mbitJoinRequest) {
            ++requests;
            EXPECT_EQ(entry->FCaption, QStringLiteral("验证消息"));
        }
    EXPECT_EQ(requests, 2);
    // The requests carry the time they were seen, later than both messages.
    EXPECT_EQ(fresh[3]->FUserId, 10003);
    EXPECT_EQ(fresh[2]->FUserId, 10002);
}

TEST_F(MessageBoxManagerTest, OpeningFollowsTheKindAndTheOwnDeviceHasItsWindow)
{
    // A message from the signed-in account's own other device.
    Chat(GlobalClient->CurrentUser()->UserId(), 1.0);
    Chat(10002, 2.0);
    Request(10005, QStringLiteral("你好"));
    MessageBoxManager().OnAddNewMessageTimer();
    MessageBoxManager().OpenAllMessageBoxItemChatForm();
    EXPECT_EQ(Opened.size(), 3);
    EXPECT_TRUE(Opened.contains(QStringLiteral("my devices")));
    EXPECT_TRUE(Opened.contains(QStringLiteral("chat 10002")));
    EXPECT_TRUE(Opened.contains(QStringLiteral("request 10005 你好")));
    EXPECT_TRUE(MessageBoxManager().AddNewMessageTimerActive());
}

TEST_F(MessageBoxManagerTest, TheHintFollowsItsSourcesAndHidesWithTheLast)
{
    Chat(10002, 1.0);
    MessageBoxManager().OnAddNewMessageTimer();
    MessageBoxManager().ShowMessageBoxHintForm(QPoint(500, 700));
    TfrmMessageBoxHint *hint = MessageBoxManager().MessageBoxHintForm();
    ASSERT_TRUE(hint && hint->isVisible());
    const int twoRows = hint->height();
    Chat(10003, 2.0);
    Chat(10004, 3.0);
    MessageBoxManager().OnAddNewMessageTimer();
    // Rows already shown keep their place.
    const auto rows = hint->RowItems();
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0]->FUserId, 10002);
    // One row more makes the window one row taller; every row shows without scrolling.
    EXPECT_EQ(hint->height(), twoRows + TfrmMessageBoxHint::RowHeight);
    EXPECT_GE(hint->zvMessageBoxHint->height(), hint->zvMessageBoxHint->GetTotalZoneHeight(true));
    Box().RemoveChatMsg(10002);
    Box().RemoveChatMsg(10003);
    Box().RemoveChatMsg(10004);
    MessageBoxManager().OnAddNewMessageTimer();
    EXPECT_FALSE(hint->isVisible());
}

TEST(TaskBarPosition, TheHintSitsBesideThePanel)
{
    const QSize screen(1920, 1080);
    struct Case {
        QRect Reserved;
        TTaskBarPos Edge;
        QPoint Tray;
        QPoint Expected;
    } cases[] = {
        // The right edge meets the screen's when the tray is near it.
        {{0, 1040, 1920, 40}, tbpBottom, {1900, 1060}, {1920 - 189, 1080 - 40 - 122 - 2}},
        {{0, 1040, 1920, 40}, tbpBottom, {800, 1060}, {800 - 94, 1080 - 40 - 122 - 2}},
        {{0, 0, 1920, 30}, tbpTop, {800, 10}, {800 - 94, 32}},
        {{0, 0, 48, 1080}, tbpLeft, {20, 500}, {50, 500 - 61}},
        {{1872, 0, 48, 1080}, tbpRight, {1900, 1070}, {1920 - 48 - 189 - 2, 1080 - 122}},
        // A panel that reserves no strip: the icon's own place tells its edge, and the hint
        // stands just past the icon, never at the far side of the screen.
        {{}, tbpBottom, {1900, 1070}, {1920 - 189, 1070 - 12 - 122 - 2}},
        {{}, tbpRight, {1910, 500}, {1910 - 12 - 189 - 2, 500 - 61}},
        {{}, tbpTop, {800, 5}, {800 - 94, 5 + 12 + 1 + 2}},
        {{}, tbpLeft, {5, 500}, {5 + 12 + 1 + 2, 500 - 61}},
    };
    for (const Case &c : cases) {
        const QRect panel = TTaskBarPosition::PanelRectOf(c.Reserved, c.Tray, screen);
        const TTaskBarPos edge = TTaskBarPosition::TaskBarPosOf(panel, screen);
        EXPECT_EQ(edge, c.Edge) << c.Tray.x() << "," << c.Tray.y();
        EXPECT_EQ(TTaskBarPosition::SuitWindowPos(c.Tray, 189, 122, edge,
                                                  TTaskBarPosition::TaskBarHeightOf(panel, edge),
                                                  screen),
                  c.Expected)
            << c.Tray.x() << "," << c.Tray.y();
    }
}

// The tray host of this screen reserves no work area: the hint opens beside the icon the
// pointer rests on, at the screen's lower right, not at its top.
TEST_F(MessageBoxManagerTest, TheHintOpensBesideATrayIconThatReservesNoStrip)
{
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    ASSERT_EQ(QGuiApplication::primaryScreen()->availableGeometry(), screen);
    Chat(10002, 1.0);
    MessageBoxManager().OnAddNewMessageTimer();
    const QPoint tray = screen.bottomRight() - QPoint(10, 8);
    MessageBoxManager().ShowMessageBoxHintForm(tray);
    TfrmMessageBoxHint *hint = MessageBoxManager().MessageBoxHintForm();
    ASSERT_TRUE(hint && hint->isVisible());
    const QRect at = hint->frameGeometry();
    EXPECT_EQ(at.right(), screen.right());
    EXPECT_LT(at.bottom(), tray.y());
    EXPECT_GT(at.bottom(), tray.y() - 2 * TTaskBarPosition::TrayIconReach - 4);
}

TEST_F(MessageBoxManagerTest, ThePopupShowsNothingPendingAndARowPerRequest)
{
    {
        TfrmPopupForm_MsgBox popup;
        EXPECT_EQ(popup.UnReadMsgCount(), 0);
        EXPECT_EQ(popup.height(), 85);
        EXPECT_EQ(popup.zvItems->height(), 57);
        EXPECT_FALSE(popup.btnOpenAll->isEnabled());
        EXPECT_TRUE(popup.btnIgnoreAll->isHidden());
    }
    Chat(10002, 1.0, QStringLiteral("一"));
    Chat(10002, 2.0, QStringLiteral("二"));
    Request(10004, QStringLiteral("甲"));
    Request(10004, QStringLiteral("乙"));
    TfrmPopupForm_MsgBox popup;
    const auto entries = popup.VisibleEntries();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(popup.height(), 3 * 56 + 28);
    // The chat row shows the latest message.
    for (const auto &entry : entries) {
        if (entry.FMsgBoxItemType == mbitChatMsg) {
            EXPECT_EQ(entry.FContent, QStringLiteral("二"));
        }
    }
    // Ignoring a chat row hides it at once; the box's change rebuilds without it.
    popup.IgnoreMsgBoxItemClass(entries[0].FMsgBoxItemType == mbitChatMsg ? entries[0]
                                                                          : entries[2]);
    Box().DoAfterChange();
    EXPECT_TRUE(
        Until([&] { return popup.VisibleEntries().size() == 2; }, std::chrono::seconds(5)));
}
