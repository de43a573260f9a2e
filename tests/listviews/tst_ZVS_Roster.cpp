// The roster pages of test01 against tolva-server: the address list with its categories, the
// groups and rooms, the web visitors and the web applications show the server's data after
// sign-in and follow what changes while the page is open; double-clicks and right-clicks ask
// for the right windows and menus; and each page's look in both themes (build/shots/lists).
#include "SignedInListTest.h"
#include "common/TeamRequestOutcome.h"

#include "common/RequestOutcome.h"

#include "UI/SkinManager.h"
#include "directory/AddressList.h"
#include "directory/DirectoryNotices.h"
#include "directory/Groups.h"
#include "directory/Rooms.h"
#include "directory/Search.h"
#include "directory/WebApps.h"
#include "directory/WebVisitors.h"
#include "listviews/ZVS_AddressList.h"
#include "listviews/ZVS_Groups.h"
#include "listviews/ZVS_MyWebApps.h"
#include "listviews/ZVS_Rooms.h"
#include "listviews/ZVS_WebApps.h"
#include "listviews/ZVS_WebVisitors.h"
#include "messaging/MessagingNotices.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <httplib.h>

namespace {

class RosterLists : public SignedInListTest {
protected:
    void SetUp() override
    {
        SignedInListTest::SetUp();
        ShotFolder = QStringLiteral("lists");
        ListCommands().OpenGroupChatForm = [this](int AId) {
            Opened << QStringLiteral("group %1").arg(AId);
        };
        ListCommands().OpenRoomChatForm = [this](int AId) {
            Opened << QStringLiteral("room %1").arg(AId);
        };
        ListCommands().CloseTeamForms = [this](bool ARoom, int AId) {
            Opened << QStringLiteral("close %1 %2").arg(ARoom ? "room" : "group").arg(AId);
        };
        ListCommands().OpenTeamHintForm = [this](bool, int AId, const QString &AText, bool) {
            Opened << QStringLiteral("hint %1 %2").arg(AId).arg(AText);
        };
        ListCommands().OpenViewAddrLstItemForm = [this](int AId) {
            Opened << QStringLiteral("entry %1").arg(AId);
        };
        ListCommands().OpenSMSChatForm = [this](int AId) {
            Opened << QStringLiteral("sms %1").arg(AId);
        };
        ListCommands().PopupAddressListMenu = [this](TAddressListPopupKind AKind, TZone *,
                                                     const QPoint &) {
            Opened << QStringLiteral("menu %1").arg(int(AKind));
        };
        ListCommands().OpenWebVisitorChatForm = [this](int AId) {
            Opened << QStringLiteral("visitor %1").arg(AId);
        };
        ListCommands().CloseWebVisitorChatForm = [this](int AId) {
            Opened << QStringLiteral("close visitor %1").arg(AId);
        };
    }

    template <typename Init> void ShowPage(Init AInit, QSize ASize = QSize(280, 420))
    {
        MakeView(ASize);
        AInit(View->ActivePage());
        // The list on this view fills itself as after a sign-in.
        const auto fill = [this](auto *AList) {
            if (AList && AList->ZoneView() == View)
                AList->InitWhenLoginSuccess();
        };
        fill(gZVS_AddressList);
        fill(gZVS_Groups);
        fill(gZVS_Rooms);
        fill(gZVS_WebVisitors);
        fill(gZVS_WebApps);
        fill(gZVS_MyWebApps);
        ShowPanel();
    }
    TZoneList &Rows() { return View->ActivePage()->Zones(); }

    // The address list's rows as shown: a category with its count in brackets, an entry by
    // name, each child list in braces after its category.
    static QString Tree(TZoneList &AList)
    {
        QStringList rows;
        for (int i = 0; i < AList.Count(); ++i) {
            TZone *zone = AList.Items(i);
            const TAddrLstNode *node = TZVS_AddressList::NodeOf(zone);
            if (node->NodeType() == alntCategory) {
                const auto *category = static_cast<const TAddrLstNode_Category *>(node);
                QString row = QStringLiteral("%1[%2]")
                                  .arg(category->CategoryName())
                                  .arg(category->ChildItemCount());
                if (zone->ChildZones().Count() > 0)
                    row += u'{' + Tree(zone->ChildZones()) + u'}';
                rows << row;
            } else {
                rows << static_cast<const TAddrLstNode_Item *>(node)->ActualName();
            }
        }
        return rows.join(u',');
    }
    TAddressListManager *Book() { return Client->AddressListManager(); }
    qint32 CategoryId(const QString &AName)
    {
        TZone *zone = nullptr;
        for (qint32 id = 0; id < 100 && !zone; ++id) {
            TZone *found = TZVS_AddressList::FindCategoryZone(Rows(), id);
            if (found
                && static_cast<TAddrLstNode_Category *>(found->Data)->CategoryName() == AName)
                return id;
        }
        return -1;
    }
    TZone *Entry(const QString &AName, TZoneList *AList = nullptr)
    {
        TZoneList &list = AList ? *AList : Rows();
        for (int i = 0; i < list.Count(); ++i) {
            TZone *zone = list.Items(i);
            const TAddrLstNode *node = TZVS_AddressList::NodeOf(zone);
            if (node->NodeType() == alntItem
                && static_cast<const TAddrLstNode_Item *>(node)->ActualName() == AName)
                return zone;
            if (TZone *found = Entry(AName, &zone->ChildZones()))
                return found;
        }
        return nullptr;
    }

    // Each team row's id under the header, top to bottom.
    QList<qint32> TeamIds()
    {
        QList<qint32> ids;
        TZone *header = Rows().Count() ? Rows().Items(0) : nullptr;
        for (int i = 0; header && i < header->ChildZones().Count(); ++i) {
            void *data = header->ChildZones().Items(i)->Data;
            ids << (gZVS_Rooms && View == gZVS_Rooms->ZoneView()
                        ? static_cast<TRoom *>(data)->RoomId()
                        : static_cast<TGroup *>(data)->GroupId());
        }
        return ids;
    }

    // The web applications' rows: "category:app,app".
    QStringList AppRows()
    {
        QStringList rows;
        for (int i = 0; i < Rows().Count(); ++i) {
            TZone *category = Rows().Items(i);
            QStringList apps;
            for (int c = 0; c < category->ChildZones().Count(); ++c)
                apps << TZVS_WebApps::AppOf(category->ChildZones().Items(c))->AppName();
            rows << category->ZoneName() + u':' + apps.join(u',');
        }
        return rows;
    }
};

// The demo address book is test02's.
class AddressListPage : public RosterLists {
protected:
    AddressListPage() { Account = QStringLiteral("test02"); }
};

} // namespace

// ---- The address list ----------------------------------------------------------------------

TEST_F(AddressListPage, SortsItsTreeAndFollowsTheServer)
{
    ShowPage(InitZVS_AddressList);
    // The default category first whatever its name, then the others in code-unit order, each
    // with its categories before its entries.
    EXPECT_EQ(
        Tree(Rows()),
        QStringLiteral("未分组[2]{周律师,物业前台},Media[1]{郑记者},供应商[2]{bob smith,孙工},"
                       "客户[4]{华东区[2]{吴总,钱主任},Alice Brown,陈经理}"));

    // An entry added and removed shows at once in its sorted place, and goes.
    const qint32 suppliers = CategoryId(QStringLiteral("供应商"));
    ASSERT_GT(suppliers, 0);
    TAddrLstNode_Item::TParticulars fields;
    fields.ActualName = QStringLiteral("Carl");
    fields.Mobile = QStringLiteral("13900000099");
    ASSERT_TRUE(OutcomeOf(Book()->AddAddrLstItem(suppliers, fields)).Done());
    ASSERT_TRUE(WaitUntil([&] { return Entry(QStringLiteral("Carl")); }, std::chrono::seconds(1)));
    EXPECT_TRUE(Tree(Rows()).contains(QStringLiteral("供应商[3]{Carl,bob smith,孙工}")));
    const qint32 carl =
        static_cast<TAddrLstNode_Item *>(Entry(QStringLiteral("Carl"))->Data)->ItemId();
    ASSERT_TRUE(OutcomeOf(Book()->RemoveAddrLstItem(carl)).Done());
    ASSERT_TRUE(
        WaitUntil([&] { return !Entry(QStringLiteral("Carl")); }, std::chrono::seconds(1)));

    // A removed category's entries, its subcategories' too, join the default category at once,
    // sorted; the subcategory rows go with it.
    ASSERT_TRUE(
        OutcomeOf(Book()->RemoveAddrLstCategory(CategoryId(QStringLiteral("客户")))).Done());
    ASSERT_TRUE(WaitUntil([&] { return CategoryId(QStringLiteral("客户")) < 0; },
                          std::chrono::seconds(1)));
    EXPECT_EQ(Tree(Rows()).section(QStringLiteral(",Media"), 0, 0),
              QStringLiteral("未分组[6]{Alice Brown,吴总,周律师,物业前台,钱主任,陈经理}"));
    EXPECT_LT(CategoryId(QStringLiteral("华东区")), 0);

    // A new top-level category takes its sorted place after the default one.
    ASSERT_TRUE(OutcomeOf(Book()->AddAddrLstCategory(QStringLiteral("Agents"), 0)).Done());
    ASSERT_TRUE(WaitUntil([&] { return CategoryId(QStringLiteral("Agents")) > 0; },
                          std::chrono::seconds(1)));
    EXPECT_TRUE(Tree(Rows()).contains(QStringLiteral("},Agents[0],Media[1]")));
}

TEST_F(AddressListPage, ClicksOpenEntriesAndMenusFitTheRow)
{
    ShowPage(InitZVS_AddressList);
    TZone *lawyer = Entry(QStringLiteral("周律师"));
    ASSERT_TRUE(lawyer);
    TZone *fallback = TZVS_AddressList::FindDefaultCategoryZone(Rows());
    // Categories start closed; a click opens one.
    EXPECT_FALSE(fallback->Expanded());
    QTest::mouseClick(View, Qt::LeftButton, {}, Centre(fallback));
    EXPECT_TRUE(fallback->Expanded());
    const qint32 id = static_cast<TAddrLstNode_Item *>(lawyer->Data)->ItemId();
    DoubleClick(lawyer);
    EXPECT_EQ(Opened.last(), QStringLiteral("entry %1").arg(id));
    ListCommands().SMSEnabled = true;
    DoubleClick(lawyer);
    EXPECT_EQ(Opened.last(), QStringLiteral("sms %1").arg(id));

    // Right-clicks: the default category, another category, an entry, and the empty area.
    Opened.clear();
    QTest::mouseClick(View, Qt::RightButton, {}, Centre(fallback));
    QTest::mouseClick(
        View, Qt::RightButton, {},
        Centre(TZVS_AddressList::FindCategoryZone(Rows(), CategoryId(QStringLiteral("Media")))));
    QTest::mouseClick(View, Qt::RightButton, {}, Centre(lawyer));
    EXPECT_TRUE(lawyer->Selected());
    QTest::mouseClick(View, Qt::RightButton, {}, QPoint(100, 400));
    EXPECT_EQ(Opened, (QStringList{"menu 2", "menu 1", "menu 3", "menu 0"}));
    EXPECT_EQ(gZVS_AddressList->CurrentPopupZone(), nullptr);
}

// ---- Groups and rooms ----------------------------------------------------------------------

TEST_F(RosterLists, GroupsFollowRenamesAdditionsAndDissolution)
{
    ShowPage(InitZVS_Groups);
    TZone *header = Rows().Items(0);
    EXPECT_EQ(header->ZoneName(), QStringLiteral("我的群组"));
    EXPECT_TRUE(header->Expanded());
    EXPECT_EQ(TeamIds(), (QList<qint32>{101, 102}));

    // Renamed by its owner: the row shows the new name; dissolved: the row and the group's
    // windows go.
    TGroupManager *groups = Client->GroupManager();
    ASSERT_EQ(
        Outcome(groups->ModifyGroup(102, QStringLiteral("研发交流"), QString(), QString(), 1)),
        TTeamRequest::Sent);
    ASSERT_TRUE(WaitUntil(
        [&] { return groups->FindGroup(102, true)->GroupName() == QStringLiteral("研发交流"); },
        std::chrono::seconds(1)));
    EXPECT_EQ(TeamIds(), (QList<qint32>{101, 102}));
    ASSERT_EQ(Outcome(groups->RemoveGroup(102)), TTeamRequest::Sent);
    ASSERT_TRUE(
        WaitUntil([&] { return TeamIds() == QList<qint32>{101}; }, std::chrono::seconds(1)));
    EXPECT_TRUE(Opened.contains(QStringLiteral("close group 102")));

    // A group the user creates is appended, unsorted, and its window opens.
    Opened.clear();
    ASSERT_EQ(
        Outcome(groups->AddGroup(QStringLiteral("A新群"), QString(), QString(), 1, QString())),
        TTeamRequest::Sent);
    ASSERT_TRUE(WaitUntil([&] { return TeamIds().size() == 2; }, std::chrono::seconds(1)));
    const qint32 added = TeamIds().last();
    EXPECT_NE(added, 101);
    EXPECT_EQ(Opened, QStringList{QStringLiteral("group %1").arg(added)});

    // By name: an upper-case Latin letter before CJK; by id again: ascending.
    gZVS_Groups->SetSortType(gstGroupName);
    EXPECT_EQ(TeamIds(), (QList<qint32>{added, 101}));
    gZVS_Groups->SetSortType(gstGroupId);
    EXPECT_EQ(TeamIds(), (QList<qint32>{101, added}));
}

TEST_F(RosterLists, GroupRowsResizeBlinkAndOpenTheirConversation)
{
    ShowPage(InitZVS_Groups);
    TZone *header = Rows().Items(0);
    TZone *all = gZVS_Groups->FindZone_Team(Rows(), 101);
    TZone *dev = gZVS_Groups->FindZone_Team(Rows(), 102);
    ASSERT_TRUE(all && dev);
    EXPECT_EQ(all->Height(), 56);

    // Small rows: the selected one is large, and gives the size back when another is chosen.
    gZVS_Groups->SetLargeShow(false);
    EXPECT_EQ(all->Height(), 30);
    QTest::mouseClick(View, Qt::LeftButton, {}, Centre(all));
    EXPECT_EQ(all->Height(), 56);
    QTest::mouseClick(View, Qt::LeftButton, {}, Centre(dev));
    EXPECT_EQ(all->Height(), 30);
    EXPECT_EQ(dev->Height(), 56);
    gZVS_Groups->SetLargeShow(true);

    // A blinking row makes the header blink until the last row stops.
    Notices::Group.OnStartBlink.Fire(101);
    Notices::Group.OnStartBlink.Fire(102);
    EXPECT_TRUE(header->Blinking());
    Notices::Group.OnStopBlink.Fire(101);
    EXPECT_TRUE(header->Blinking());
    Notices::Group.OnStopBlink.Fire(102);
    EXPECT_FALSE(header->Blinking());
    Notices::Group.OnStartBlink.Fire(101);
    Notices::OnStopAllBlink.Fire();
    EXPECT_FALSE(header->Blinking() || all->Blinking());

    // A double-click stops the blinking and opens the conversation through the wizard's
    // routine; one on the header opens nothing.
    Notices::Group.OnStartBlink.Fire(101);
    Opened.clear();
    DoubleClick(all);
    DoubleClick(header);
    EXPECT_EQ(Opened, QStringList{"group 101"});
    EXPECT_FALSE(all->Blinking());

    // A notice about a known group pops up with its name escaped; about an unknown one, none.
    Opened.clear();
    Notices::Group.OnDismiss.Fire(101);
    Notices::Group.OnDismiss.Fire(999);
    EXPECT_EQ(Opened, QStringList{QStringLiteral("hint 101 群&quot;全体员工群&quot;已被解散。")});
}

TEST_F(RosterLists, RoomsShowTheirIntroductionAndUnreadCount)
{
    ShowPage(InitZVS_Rooms);
    EXPECT_EQ(Rows().Items(0)->ZoneName(), QStringLiteral("我的讨论组"));
    EXPECT_EQ(TeamIds(), QList<qint32>{201});
    TZone *room = gZVS_Rooms->FindZone_Team(Rows(), 201);
    const QRect row = View->ActivePage()->ClientRect(room);
    // The introduction on the second line, the unread count in green on the third.
    EXPECT_GT(Contrast(QRect(row.x() + 56, row.y() + 22, 40, 14)), 60);
    const auto greens = [&] {
        View->repaint();
        const QImage shot = View->grab(QRect(row.x() + 54, row.y() + 38, 120, 16)).toImage();
        int count = 0;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x) {
                const QColor c = shot.pixelColor(x, y);
                count += c.green() > c.red() + 30 && c.green() > c.blue() + 30;
            }
        return count;
    };
    EXPECT_EQ(greens(), 0);
    static_cast<TRoom *>(room->Data)->ResetUnReadMsgNum(12);
    EXPECT_GT(greens(), 10);
    DoubleClick(room);
    EXPECT_EQ(Opened.last(), QStringLiteral("room 201"));
}

// A room's notices speak of a room; a user whose names have not arrived is named by the
// account rather than by an empty name.
TEST_F(RosterLists, TeamNoticesNameTheUserAndSpeakOfRoomsAsRooms)
{
    ShowPage(InitZVS_Rooms);
    Opened.clear();
    Notices::Room.OnMemberExit.Fire(201, 10002);
    ASSERT_EQ(Opened.size(), 1);
    EXPECT_TRUE(Opened[0].contains(QStringLiteral("已退出了讨论组&quot;")))
        << qPrintable(Opened[0]);
    EXPECT_TRUE(Opened[0].contains(QStringLiteral("王芳(test02)"))) << qPrintable(Opened[0]);
}

TEST_F(RosterLists, AJoinNoticeNamesAUserWhoseNamesHaveNotArrived)
{
    ShowPage(InitZVS_Groups);
    TOtherUser *user = Client->FindOtherUser(QStringLiteral("10002"));
    ASSERT_TRUE(user);
    user->SetActualName(QString());
    Opened.clear();
    OnJoinGroupSucceed.Fire(101, 10002);
    EXPECT_EQ(Opened, QStringList{QStringLiteral(
                          "hint 101 &quot;test02&quot;加入了群&quot;全体员工群&quot;。")});
}

// ---- Web visitors --------------------------------------------------------------------------

TEST_F(RosterLists, WebVisitorsArriveWriteAndLeave)
{
    ShowPage(InitZVS_WebVisitors);
    EXPECT_TRUE(gZVS_WebVisitors->HasNoData());
    EXPECT_GT(Contrast(QRect(100, 60, 80, 60)), 40);

    httplib::Client page("127.0.0.1", Server.ServicePort(QStringLiteral("http")));
    const auto begun =
        page.Post("/webvisitor/begin", httplib::Params{{"srcurl", "https://www.example.com/"}});
    ASSERT_TRUE(begun && begun->status == 200);
    const QJsonObject visit =
        QJsonDocument::fromJson(QByteArray::fromStdString(begun->body)).object();
    const qint32 id = visit.value("visitorid").toInt();
    const std::string key = visit.value("key").toString().toStdString();
    ASSERT_TRUE(WaitUntil([&] { return TZVS_WebVisitors::FindVisitorZone(Rows(), id); },
                          std::chrono::seconds(1)));
    EXPECT_FALSE(gZVS_WebVisitors->HasNoData());
    EXPECT_EQ(Opened.last(), QStringLiteral("visitor %1").arg(id));
    TWebVisitor *visitor =
        TZVS_WebVisitors::VisitorOf(TZVS_WebVisitors::FindVisitorZone(Rows(), id));

    // Every message brings the window forward again, the row already there.
    Opened.clear();
    ASSERT_TRUE(page.Post("/webvisitor/send", httplib::Params{{"key", key}, {"content", "你好"}}));
    ASSERT_TRUE(WaitUntil([&] { return visitor->SendMsgs == 1; }, std::chrono::seconds(1)));
    EXPECT_EQ(Opened, QStringList{QStringLiteral("visitor %1").arg(id)});
    EXPECT_EQ(Rows().Count(), 1);

    // Leaving keeps the row, grey; removing it closes the visitor's window.
    ASSERT_TRUE(page.Post("/webvisitor/leave", httplib::Params{{"key", key}}));
    ASSERT_TRUE(WaitUntil([&] { return visitor->IsActive == 0; }, std::chrono::seconds(1)));
    EXPECT_EQ(Rows().Count(), 1);
    ASSERT_TRUE(OutcomeOf(Client->WebVisitorManager()->RemoveWebVisitor(id)).Done());
    ASSERT_TRUE(WaitUntil([&] { return Rows().Count() == 0; }, std::chrono::seconds(1)));
    EXPECT_EQ(Opened.last(), QStringLiteral("close visitor %1").arg(id));
    EXPECT_TRUE(gZVS_WebVisitors->HasNoData());
}

// ---- Web applications ----------------------------------------------------------------------

TEST_F(RosterLists, WebApplicationListsGroupByCategoryAndFollowTheServer)
{
    ShowPage(InitZVS_WebApps);
    // The client's own browser's applications wait for the first refill.
    EXPECT_EQ(AppRows(), (QStringList{"办公:办公门户", "财务:报销平台"}));
    TZVS_WebApps *publicList = gZVS_WebApps;
    TRyZoneView *publicView = View;
    TRyCustomControl *publicPanel = Panel.release();

    ShowPage(InitZVS_MyWebApps);
    EXPECT_EQ(AppRows(), QStringList{"个人:我的笔记"});
    // A new application of one's own shows after the server's refill, under its category
    // whatever its letter case; the public list then lists every public one.
    Client->WebAppManager()
        ->AddWebApp(QStringLiteral("工单"), QStringLiteral("个人"), QString(), QString(),
                    QStringLiteral("http://example.com/t"), 0, QString(), 0, 0, 0, 0, 0)
        .Background();
    ASSERT_TRUE(WaitUntil([&] { return AppRows() == QStringList{"个人:我的笔记,工单"}; },
                          std::chrono::seconds(1)));
    View = publicView;
    EXPECT_EQ(AppRows(), (QStringList{"办公:办公门户,考勤系统", "财务:报销平台"}));
    EXPECT_FALSE(publicList->HasNoData());
    delete publicPanel;
}

// ---- Looks ---------------------------------------------------------------------------------

TEST_F(RosterLists, Shots)
{
    struct {
        const char *name;
        void (*init)(TRyZonePage *);
    } const pages[] = {{"groups", InitZVS_Groups},
                       {"rooms", InitZVS_Rooms},
                       {"webvisitors", InitZVS_WebVisitors},
                       {"webapps", InitZVS_WebApps},
                       {"mywebapps", InitZVS_MyWebApps}};
    // A visitor on the site, for the visitor page.
    httplib::Client site("127.0.0.1", Server.ServicePort(QStringLiteral("http")));
    ASSERT_TRUE(
        site.Post("/webvisitor/begin", httplib::Params{{"srcurl", "https://www.example.com/"}}));
    ASSERT_TRUE(WaitUntil([&] { return !Client->WebVisitorManager()->WebVisitors().empty(); }));
    for (const char *theme : {"浅色", "深色"}) {
        const QString name = QString::fromUtf8(theme);
        SkinManager->ChangeSkinTheme(name);
        for (const auto &page : pages) {
            ShowPage(page.init, QSize(280, 360));
            if (page.init == InitZVS_Groups) {
                static_cast<TGroup *>(gZVS_Groups->FindZone_Team(Rows(), 102)->Data)
                    ->ResetUnReadMsgNum(3);
                gZVS_Groups->FindZone_Team(Rows(), 101)->SetSelected(true);
            }
            SaveShot(QString::fromLatin1(page.name), name);
            EXPECT_GT(Contrast(QRect(40, 6, 120, 14)), 100) << page.name << theme;
            Panel.reset();
        }
    }
    SkinManager->ChangeToDefaultTheme();
}

TEST_F(AddressListPage, Shots)
{
    for (const char *theme : {"浅色", "深色"}) {
        const QString name = QString::fromUtf8(theme);
        SkinManager->ChangeSkinTheme(name);
        ShowPage(InitZVS_AddressList, QSize(280, 360));
        for (int i = 0; i < Rows().Count(); ++i)
            Rows().Items(i)->SetExpanded(true);
        SaveShot(QStringLiteral("addresslist"), name);
        EXPECT_GT(Contrast(QRect(20, 6, 60, 14)), 100) << theme;
        Panel.reset();
    }
    SkinManager->ChangeToDefaultTheme();
}
