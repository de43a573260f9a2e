// The recent conversations of test01 against tolva-server: the rows follow the server's
// answers (a used item moves up, a new one comes in at the top, a removed one goes, the empty
// picture shows), rows blink and show unread counts, double-clicks open conversations, a
// worker's notices never deadlock the list, and the list's look in both themes.
#include "SignedInListTest.h"

#include "common/Until.h"
#include "directory/DirectoryNotices.h"
#include "directory/Groups.h"
#include "directory/Recents.h"
#include "listviews/ZVS_Recents.h"
#include "messaging/MessagingNotices.h"

#include <QThread>

#include <atomic>
#include <thread>

namespace {

class RecentItemsList : public SignedInListTest {
protected:
    void ShowRecents(QSize ASize = QSize(280, 420))
    {
        MakeView(ASize);
        InitZVS_RecentItems(View);
        Recents = gZVS_RecentItems;
        Recents->InitWhenLoginSuccess();
        ShowPanel();
    }
    TZoneList &Rows() { return View->ActivePage()->Zones(); }
    // "c10019", "g102", "r201" for the rows, top to bottom.
    QStringList Order()
    {
        QStringList rows;
        for (int i = 0; i < Rows().Count(); ++i) {
            const auto *item = static_cast<TRecentItem *>(Rows().Items(i)->Data);
            rows << QStringLiteral("%1%2")
                        .arg(QLatin1Char("?cgr"[item->ItemType() & 3]))
                        .arg(item->ItemValue());
        }
        return rows;
    }
    TRecentItemManager *Manager() { return Client->RecentItemManager(); }

    TZVS_RecentItems *Recents = nullptr;
};

} // namespace

TEST_F(RecentItemsList, RowsFollowTheServersAnswers)
{
    ShowRecents();
    const QStringList demo = Order();
    ASSERT_EQ(demo.size(), 4);
    EXPECT_EQ(QSet<QString>(demo.begin(), demo.end()),
              (QSet<QString>{"c10019", "r201", "g102", "c10002"}));
    EXPECT_FALSE(Recents->HasNoData());

    // A new item comes in at the top; one used again moves there without a new row.
    Manager()->AddContact(10006);
    ASSERT_TRUE(WaitUntil([&] { return Order().value(0) == QStringLiteral("c10006"); }));
    EXPECT_EQ(Order().mid(1), demo);
    const TZone *roomRow = Recents->GetRoomZone(Rows(), 201);
    Manager()->AddRoom(201);
    ASSERT_TRUE(WaitUntil([&] { return Order().value(0) == QStringLiteral("r201"); }));
    EXPECT_EQ(Order().size(), 5);
    EXPECT_EQ(Recents->GetRoomZone(Rows(), 201), roomRow);

    // Removing every item shows the empty picture, centred 60 pixels below the top; an item
    // added again hides it.
    for (const QString &row : Order())
        Manager()
            ->RemoveItem(row.startsWith(u'c')   ? ritContact
                         : row.startsWith(u'g') ? ritGroup
                                                : ritRoom,
                         row.mid(1))
            .Background();
    ASSERT_TRUE(WaitUntil([&] { return Rows().Count() == 0; }));
    EXPECT_TRUE(Recents->HasNoData());
    EXPECT_GT(Contrast(QRect(100, 60, 80, 60)), 40);
    EXPECT_LT(Contrast(QRect(100, 0, 80, 50)), 10);
    Manager()->AddGroup(102);
    ASSERT_TRUE(WaitUntil([&] { return Order() == QStringList{"g102"}; }));
    EXPECT_FALSE(Recents->HasNoData());

    // An item removed and used again before the server answered the removal comes back,
    // though its entry, on top, waits for that answer.
    Manager()->RemoveItem(ritGroup, QStringLiteral("102")).Background();
    EXPECT_TRUE(Order().isEmpty());
    Manager()->AddGroup(102);
    ASSERT_TRUE(WaitUntil([&] { return Order() == QStringList{"g102"}; }));
    EXPECT_FALSE(Recents->HasNoData());
}

TEST_F(RecentItemsList, RowsBlinkShowUnreadCountsAndOpenTheirConversations)
{
    ShowRecents();
    TZone *group = Recents->GetGroupZone(Rows(), 102);
    TZone *room = Recents->GetRoomZone(Rows(), 201);
    TZone *contact = Recents->GetContactZone(Rows(), 10019);
    ASSERT_TRUE(group && room && contact);

    Notices::Group.OnStartBlink.Fire(102);
    Notices::Room.OnStartBlink.Fire(201);
    Notices::OnStartBlinkUserFace.Fire(10019);
    Notices::Group.OnStartBlink.Fire(999); // no such row: nothing happens
    EXPECT_TRUE(group->Blinking() && room->Blinking() && contact->Blinking());
    Notices::Room.OnStopBlink.Fire(201);
    EXPECT_FALSE(room->Blinking());
    Notices::OnStopAllBlink.Fire();
    EXPECT_FALSE(group->Blinking() || contact->Blinking());

    // Unread messages: the count and "条未读消息" in green on the third line.
    const QRect third = View->ActivePage()->ClientRect(group).adjusted(60, 38, -60, -2);
    const auto greens = [&] {
        View->repaint();
        const QImage shot = View->grab(third).toImage();
        int count = 0;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x) {
                const QColor c = shot.pixelColor(x, y);
                count += c.green() > c.red() + 30 && c.green() > c.blue() + 30;
            }
        return count;
    };
    EXPECT_EQ(greens(), 0);
    static_cast<TRecentItem *>(group->Data)->Group()->ResetUnReadMsgNum(3);
    EXPECT_GT(greens(), 10);

    // A double-click opens by kind, after stopping the row's blinking.
    Notices::Group.OnStartBlink.Fire(102);
    ListCommands().OpenGroupChatForm = [this](int AId) {
        Opened << QStringLiteral("group %1").arg(AId);
    };
    ListCommands().OpenRoomChatForm = [this](int AId) {
        Opened << QStringLiteral("room %1").arg(AId);
    };
    for (TZone *zone : {group, room, contact})
        DoubleClick(zone);
    EXPECT_EQ(Opened, (QStringList{"group 102", "room 201", "chat 10019"}));
    EXPECT_FALSE(group->Blinking());

    // With SMS off a contact row has one button, send-file; a double-click on it opens no
    // conversation, and its click sends the chosen files through the conversation.
    Opened.clear();
    const QRect row = View->ActivePage()->ClientRect(contact);
    const QPoint button = TZVS_RecentItems::GetIconRect(row, 0).center();
    QTest::mouseMove(View, button);
    EXPECT_EQ(View->toolTip(), QStringLiteral("发送文件"));
    const QString file = QStringLiteral(TOLVA_BIN_DIR "/tolva-server");
    ListCommands().ChooseFilesToSend = [file] {
        return QStringList{file, file + QStringLiteral(".missing")};
    };
    QTest::mouseClick(View, Qt::LeftButton, {}, button);
    EXPECT_EQ(Opened, (QStringList{"chat 10019", "file " + file + " 10019"}));
    Opened.clear();
    ListCommands().ChooseFilesToSend = [] { return QStringList(); };
    QTest::mouseDClick(View, Qt::LeftButton, {}, button);
    QTest::mouseRelease(View, Qt::LeftButton, {}, button);
    EXPECT_EQ(Opened, QStringList());
}

// A worker fires the item notices while the rows change and the view paints: each handler
// takes the manager's lock and then the zone list's, and the worker holds the manager's lock
// only while it changes the list, never while it waits for the interface.
TEST_F(RecentItemsList, AWorkersNoticesNeverDeadlockTheList)
{
    ShowRecents();
    const int rounds = 300;
    std::atomic<int> done{0};
    std::thread worker([&] {
        TRecentItemList *items = Manager()->RecentItems();
        for (int i = 0; i < rounds; ++i) {
            quint8 kind = 0;
            qint32 id = 0;
            {
                auto guard = Manager()->Guard();
                items->Move(items->Count() - 1, 0);
                kind = items->Items(0)->ItemType();
                id = items->Items(0)->ItemValue().toInt();
            }
            Notices::OnAddRecentItem.Fire(kind, id);
            ++done;
        }
    });
    // The interface keeps painting while the notices arrive.
    const bool finished = Until(
        [&] {
            View->repaint();
            return done == rounds;
        },
        std::chrono::seconds(60));
    worker.join();
    ASSERT_TRUE(finished);
    QStringList expected;
    for (int i = 0; i < Manager()->RecentItems()->Count(); ++i) {
        const TRecentItem *item = Manager()->RecentItems()->Items(i);
        expected << QStringLiteral("%1%2")
                        .arg(QLatin1Char("?cgr"[item->ItemType() & 3]))
                        .arg(item->ItemValue());
    }
    EXPECT_EQ(Order(), expected);
}

TEST_F(RecentItemsList, Shots)
{
    for (const char *theme : {"浅色", "深色"}) {
        const QString name = QString::fromUtf8(theme);
        SkinManager->ChangeSkinTheme(name);
        ShowRecents(QSize(280, 300));
        TZone *group = Recents->GetGroupZone(Rows(), 102);
        static_cast<TRecentItem *>(group->Data)->Group()->ResetUnReadMsgNum(12);
        Recents->GetContactZone(Rows(), 10002)->SetSelected(true);
        QTest::mouseMove(
            View, View->ActivePage()->ClientRect(Recents->GetContactZone(Rows(), 10019)).center());
        SaveShot(QStringLiteral("recents"), name);
        const QRect row = View->ActivePage()->ClientRect(Recents->GetRoomZone(Rows(), 201));
        EXPECT_GT(Contrast(QRect(row.x() + 60, row.y() + 6, 30, 14)), 120) << theme;
        Panel.reset();
    }
    SkinManager->ChangeToDefaultTheme();
}
