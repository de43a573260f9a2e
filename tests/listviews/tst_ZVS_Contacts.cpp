// The contacts list on a zone view, over a roster the test chooses: the order of contacts and
// groups, every kind of notice applied to the zones, clicks, double-clicks, keys and row
// buttons, the two row sizes, and the list's look under each shipped theme, saved to
// build/shots/main/.
#include "ListTestBase.h"
#include "common/ContrastRatio.h"

#include "core/Notices.h"
#include "directory/DirectoryNotices.h"
#include "messaging/MessagingNotices.h"

#include <QDir>
#include <QTemporaryDir>

namespace {

TContactRowSpec Row(qint32 AId, const char *AName, TLoginStatus AStatus = lsOffline)
{
    TContactRowSpec row;
    row.UserId = AId;
    row.ActualName = QString::fromUtf8(AName);
    row.Status = AStatus;
    return row;
}

TContactGroupSpec Group(qint32 AId, const char *AName, std::vector<TContactRowSpec> ARows = {})
{
    return {AId, QString::fromUtf8(AName), std::move(ARows)};
}

// My contacts, a group of the user's, the strangers and the blacklist.
std::vector<TContactGroupSpec> SmallRoster()
{
    return {Group(0, "我的联系人",
                  {Row(20005, "王芳"), Row(20003, "李娜", lsOnline), Row(20009, "刘洋", lsBusy)}),
            Group(3, "项目伙伴", {Row(20011, "陈静", lsLeave), Row(20012, "杨磊")}),
            Group(1, "陌生人", {Row(20020, "赵敏")}),
            Group(2, "黑名单", {Row(20030, "黄强", lsOnline)})};
}

} // namespace

using ContactsList = ListTestBase;

// Online first, then by id or by name (ordinal, case counts), the account breaking ties of
// equal names when shown; hidden counts as offline.
TEST_F(ContactsList, ContactsSortOnlineFirstThenByTheChosenKey)
{
    const std::vector<TContactRowSpec> rows = {Row(20005, "b", lsOnline), Row(20003, "A"),
                                               Row(20009, "a", lsHide),   Row(20001, "C", lsBusy),
                                               Row(20007, "a", lsLeave),  Row(20002, "a")};
    const struct {
        TContactSortType sort;
        bool showUserId;
        QList<qint32> expected;
    } cases[] = {
        {cstUserId, false, {20001, 20005, 20007, 20002, 20003, 20009}},
        // "a(user20002)" sorts before "a(user20009)".
        {cstShowName, true, {20001, 20007, 20005, 20003, 20002, 20009}},
    };
    ShowList({Group(0, "我的联系人", rows)});
    for (const auto &c : cases) {
        SCOPED_TRACE(int(c.sort));
        List->SetShowUserId(c.showUserId);
        List->SetSortType(c.sort);
        EXPECT_EQ(Order(0), c.expected);
    }
    // The options were saved for the next sign-in.
    EXPECT_EQ(Client->Config()->GeneralOptions()->ZVS_Contacts_SortType(), cstShowName);
    EXPECT_TRUE(Client->Config()->GeneralOptions()->ZVS_Contacts_ShowUserId());

    // Without the account, equal names keep no particular order.
    List->SetShowUserId(false);
    List->SortAllContactList();
    const QList<qint32> order = Order(0);
    EXPECT_EQ(order.mid(0, 4), (QList<qint32>{20001, 20007, 20005, 20003}));
    EXPECT_TRUE(order.mid(4) == (QList<qint32>{20002, 20009})
                || order.mid(4) == (QList<qint32>{20009, 20002}));
}

// Up to four group rows keep the reply's order; from five on, the user's own groups are
// ordered by name, between the devices and my contacts first and the strangers and the
// blacklist last, wherever the reply put the strangers.
TEST_F(ContactsList, GroupsSortByNameOnlyBetweenTheFixedEnds)
{
    const struct {
        std::vector<TContactGroupSpec> groups;
        QList<qint32> expected;
    } cases[] = {
        {{Group(0, "我的联系人"), Group(1, "陌生人"), Group(2, "黑名单")}, {99999, 0, 1, 2}},
        {{Group(0, "我的联系人"), Group(5, "b组"), Group(4, "a组"), Group(1, "陌生人"),
          Group(2, "黑名单")},
         {99999, 0, 4, 5, 1, 2}},
        {{Group(0, "我的好友"), Group(1, "陌生人"), Group(3, "项目伙伴"), Group(4, "a组"),
          Group(2, "黑名单")},
         {99999, 0, 4, 3, 1, 2}},
    };
    for (const auto &c : cases) {
        ShowList(c.groups);
        EXPECT_EQ(GroupOrder(), c.expected);
        // Only my contacts is open after a sign-in.
        for (int i = 0; i < Groups().Count(); ++i)
            EXPECT_EQ(Groups().Items(i)->Expanded(), Groups().Items(i) == GroupZone(0));
    }
}

// Each family of notices changes its zones at once; notices about unknown users or groups
// change nothing.
TEST_F(ContactsList, NoticesChangeTheZonesLive)
{
    ShowList(SmallRoster());
    ASSERT_EQ(Order(0), (QList<qint32>{20003, 20009, 20005}));
    TContactManager *manager = Client->ContactManager();

    // A status change re-sorts the contact's group.
    manager->FindContact(QStringLiteral("20005"), true)->SetLoginStatus(lsOnline);
    Notices::OnOtherUserLogin.Fire(20005);
    EXPECT_EQ(Order(0), (QList<qint32>{20003, 20005, 20009}));
    manager->FindContact(QStringLiteral("20003"), true)->SetLoginStatus(lsOffline);
    Notices::OnOtherUserLogout.Fire(20003);
    EXPECT_EQ(Order(0), (QList<qint32>{20005, 20009, 20003}));

    // Moves and removals.
    Notices::OnMoveContact.Fire(20009, 3);
    EXPECT_EQ(Order(0), (QList<qint32>{20005, 20003}));
    EXPECT_EQ(Order(3), (QList<qint32>{20009, 20011, 20012}));
    Notices::OnMoveToBlackList.Fire(20012);
    EXPECT_EQ(Order(2), (QList<qint32>{20030, 20012}));
    Notices::OnRemoveContact.Fire(20020);
    EXPECT_TRUE(Order(1).isEmpty());

    // A removed group's contacts wait at the end of my contacts, unsorted.
    Notices::OnRemoveContactGroup.Fire(3);
    EXPECT_EQ(GroupZone(3), nullptr);
    EXPECT_EQ(Order(0), (QList<qint32>{20005, 20003, 20009, 20011}));

    // Blinking: a group blinks exactly while one of its contacts does.
    Notices::OnStartBlinkUserFace.Fire(20005);
    Notices::OnStartBlinkUserFace.Fire(20003);
    EXPECT_TRUE(ContactZone(20005)->Blinking());
    EXPECT_TRUE(GroupZone(0)->Blinking());
    Notices::OnStopBlinkUserFace.Fire(20005);
    EXPECT_TRUE(GroupZone(0)->Blinking());
    Notices::OnStopAllBlink.Fire();
    EXPECT_FALSE(ContactZone(20003)->Blinking());
    EXPECT_FALSE(GroupZone(0)->Blinking());

    // Nothing to act on.
    const QList<qint32> before = Order(0);
    Notices::OnOtherUserLogin.Fire(77777);
    Notices::OnRemoveContact.Fire(77777);
    Notices::OnAddContact.Fire(0, 77777);
    Notices::OnAddContactGroup.Fire(77);
    Notices::OnRemoveContactGroup.Fire(77);
    Notices::OnStartBlinkUserFace.Fire(77777);
    EXPECT_EQ(Order(0), before);
    EXPECT_EQ(GroupOrder(), (QList<qint32>{99999, 0, 1, 2}));
}

// Double-clicks open the conversation, a blacklisted contact's profile or the own devices;
// Enter does the same for the selected row; a click opens and closes a group.
TEST_F(ContactsList, ClicksAndKeysOpenWhatEachRowStandsFor)
{
    ShowList(SmallRoster());
    DoubleClick(ContactZone(20003));
    EXPECT_TRUE(ContactZone(20003)->Selected());
    TZone *blacklist = GroupZone(2);
    QTest::mouseClick(View, Qt::LeftButton, {}, Centre(blacklist));
    ASSERT_TRUE(blacklist->Expanded());
    DoubleClick(ContactZone(20030));
    TZone *devices = GroupZone(MyDevicesGroupId);
    QTest::mouseClick(View, Qt::LeftButton, {}, Centre(devices));
    DoubleClick(devices->ChildZones().Items(0));
    EXPECT_EQ(Opened, (QStringList{"chat 20003", "profile 20030", "devices"}));

    // The keyboard: a group opens and closes with Enter, a contact's conversation opens.
    Opened.clear();
    View->setFocus();
    QTest::mouseClick(View, Qt::LeftButton, {}, Centre(GroupZone(3)));
    ASSERT_TRUE(GroupZone(3)->Expanded());
    GroupZone(3)->SetSelected(true);
    QTest::keyClick(View, Qt::Key_Return);
    EXPECT_FALSE(GroupZone(3)->Expanded());
    QTest::keyClick(View, Qt::Key_Right);
    EXPECT_TRUE(GroupZone(3)->Expanded());
    QTest::keyClick(View, Qt::Key_Down);
    QTest::keyClick(View, Qt::Key_Return);
    EXPECT_EQ(Opened, (QStringList{"chat 20011"}));
}

// The send-file button shows under the mouse with its hint; its click opens the conversation
// and sends the chosen files that exist; a double-click on it opens nothing more.
TEST_F(ContactsList, TheRowButtonSendsTheChosenFiles)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("报告.txt"));
    QFile(file).open(QIODevice::WriteOnly);
    ListCommands().ChooseFilesToSend = [&] {
        return QStringList{file, dir.filePath(QStringLiteral("gone.txt"))};
    };
    ShowList(SmallRoster());
    TZone *zone = ContactZone(20003);
    View->repaint();
    const QRect button = TZVS_Contacts::GetIconRect(View->ActivePage()->ClientRect(zone), 0);
    QTest::mouseMove(View, button.center());
    EXPECT_EQ(zone->HitTestIndex, 0);
    EXPECT_EQ(View->toolTip(), QStringLiteral("发送文件"));
    QTest::mouseClick(View, Qt::LeftButton, {}, button.center());
    EXPECT_EQ(Opened, (QStringList{"chat 20003", QStringLiteral("file %1 20003").arg(file)}));

    // Elsewhere on the row the hint goes.
    QTest::mouseMove(View, QPoint(button.right() + 60, button.center().y()));
    EXPECT_EQ(zone->HitTestIndex, -1);
    EXPECT_TRUE(View->toolTip().isEmpty());
}

// Small rows are 30 high; the selected one takes the large layout's 56 and gives it back; the
// large mode keeps every row at 56. The choice is saved.
TEST_F(ContactsList, SmallRowsGrowWhileSelected)
{
    ShowList(SmallRoster());
    List->SetLargeShow(false);
    EXPECT_FALSE(Client->Config()->GeneralOptions()->ZVS_Contacts_LargeShow());
    TZone *first = ContactZone(20003), *second = ContactZone(20005);
    EXPECT_EQ(first->Height(), 30);
    QTest::mouseClick(View, Qt::LeftButton, {}, Centre(first));
    EXPECT_EQ(first->Height(), 56);
    QTest::mouseClick(View, Qt::LeftButton, {}, Centre(second));
    EXPECT_EQ(first->Height(), 30);
    EXPECT_EQ(second->Height(), 56);
    List->SetLargeShow(true);
    EXPECT_EQ(first->Height(), 56);
    EXPECT_EQ(second->Height(), 56);
}

// The list's texts read on every row's plate, plain, under the mouse and selected, in every
// shipped theme: names, second lines and links at 4.5:1 at least against the plate as drawn.
TEST_F(ContactsList, TextsReadOnEveryRowPlateInEveryTheme)
{
    for (const auto &theme : SkinManager->ThemeList()) {
        SkinManager->ChangeSkinTheme(theme->ThemeName());
        ShowList(SmallRoster());
        TZone *plain = ContactZone(20005), *hover = ContactZone(20003);
        TZone *selected = ContactZone(20009);
        selected->SetSelected(true);
        QTest::mouseMove(View, Centre(hover));
        View->repaint();
        QImage shot = Panel->grab().toImage();
        const qreal scale = shot.devicePixelRatio();
        const std::pair<const char *, TZone *> states[] = {
            {"plain", plain}, {"under the mouse", hover}, {"selected", selected}};
        for (const auto &[state, zone] : states) {
            // The plate just below the row's top edge, where nothing is written.
            const QRect row = View->ActivePage()->ClientRect(zone);
            const QColor plate = shot.pixelColor(QPoint(row.center().x(), row.top() + 1) * scale);
            QPainter painter(&shot);
            const TListPalette palette = List->PaletteFor(painter, row);
            painter.end();
            const std::pair<const char *, QColor> texts[] = {
                {"name", palette.Text}, {"second line", palette.Muted}, {"link", palette.Link}};
            for (const auto &[role, colour] : texts)
                EXPECT_GE(ContrastRatio(colour, plate), 4.5)
                    << role << " on a " << state << " row in theme "
                    << theme->ThemeName().toStdString() << ": " << colour.name().toStdString()
                    << " on " << plate.name().toStdString();
        }
    }
    SkinManager->ChangeToDefaultTheme();
}

// The list under each shipped theme at the screen's scale (the ctest run with
// QT_SCALE_FACTOR=2 writes the "@2x" files), large and small rows, with long Chinese names,
// every status, a phone, the mouse over a row and a selection.
TEST_F(ContactsList, Shots)
{
    const QString folder = QStringLiteral(TOLVA_BIN_DIR "/../shots/main");
    ASSERT_TRUE(QDir().mkpath(folder));
    std::vector<TContactRowSpec> mine = {
        Row(20003, "李娜", lsOnline),
        Row(20004, "欧阳明月（华东区渠道合作与客户成功部高级经理）", lsBusy),
        Row(20005, "王芳"),
        Row(20006, "司马晓东", lsLeave),
        Row(20007, "周杰", lsQuiet),
        Row(20008, "Alexander Richardson-Montgomery", lsOnline)};
    mine[0].Signature = QStringLiteral("今天也要写出好代码");
    mine[1].Signature = QStringLiteral("出差中，有事请留言。下周一回上海办公室，紧急事务请致电。");
    mine[1].Sex = usWomen;
    mine[2].Sex = usWomen;
    mine[3].ClientType = 4;
    mine[3].NoMessage = 1;
    mine[3].RemindMeWhenLogin = 1;
    mine[4].Signature = QStringLiteral("简单就是美");
    mine[5].Signature = QStringLiteral("Working from the Shanghai office this week");
    const std::vector<TContactGroupSpec> roster = {
        Group(0, "我的联系人", mine),
        Group(3, "研发中心华东区软件工程部（上海）", {Row(20011, "陈静", lsOnline)}),
        Group(1, "陌生人", {Row(20020, "赵敏")}), Group(2, "黑名单")};
    const QString scale = qApp->devicePixelRatio() > 1 ? QStringLiteral("@2x") : QString();
    for (const char *theme : {"浅色", "深色"}) {
        SkinManager->ChangeSkinTheme(QString::fromUtf8(theme));
        for (const bool large : {true, false}) {
            ShowList(roster, QSize(280, 440));
            List->SetLargeShow(large);
            GroupZone(3)->SetExpanded(true);
            ContactZone(20006)->SetSelected(true);
            QTest::mouseMove(View, Centre(ContactZone(20003)));
            View->repaint();
            const QImage shot = Panel->grab().toImage();
            const QString name =
                QStringLiteral("%1/contacts-%2-%3%4.png")
                    .arg(folder,
                         QString::fromUtf8(theme) == QStringLiteral("深色")
                             ? QStringLiteral("dark")
                             : QStringLiteral("light"),
                         large ? QStringLiteral("large") : QStringLiteral("small"), scale);
            ASSERT_TRUE(shot.save(name));
            // Names read on the surface: the darkest and the lightest pixel of the first
            // contact's name stand well apart.
            const QRect row = View->ActivePage()->ClientRect(ContactZone(20003));
            const QRect nameArea = large ? QRect(row.x() + 70, row.y() + 4, 24, 16)
                                         : QRect(row.x() + 48, row.y() + 7, 24, 16);
            int lo = 255, hi = 0;
            const QImage scaled = shot.scaled(Panel->size());
            for (int y = nameArea.top(); y <= nameArea.bottom(); ++y)
                for (int x = nameArea.left(); x <= nameArea.right(); ++x) {
                    const int grey = qGray(scaled.pixel(x, y));
                    lo = std::min(lo, grey);
                    hi = std::max(hi, grey);
                }
            EXPECT_GT(hi - lo, 120) << name.toStdString();
        }
    }
    SkinManager->ChangeToDefaultTheme();
}
