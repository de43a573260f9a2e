// The department tree of test01 against tolva-server: the demo organisation with online
// users first, the 10-minute version check on a server clock the test steps (a click on a
// department and the search box share it), the administrators' new, moved and removed
// departments reaching the tree without a new sign-in, clicks and menus, a worker's notices
// racing a rebuild, and the tree's look in both themes.
#include "SignedInListTest.h"

#include "common/Until.h"
#include "core/CurrentUser.h"
#include "core/Notices.h"
#include "directory/Departments.h"
#include "listviews/ZVS_Departs.h"

#include <atomic>
#include <thread>

namespace {

constexpr qint32 Me = 10001;

class DepartmentTree : public SignedInListTest {
protected:
    void SetUp() override
    {
        SignedInListTest::SetUp();
        if (HasFatalFailure())
            return;
        MakeView(QSize(300, 560));
        InitZVS_Departments(View->ActivePage());
        Tree = gZVS_Departments;
        Tree->VersionCheck()->SetClock([this] { return Now; });
        Tree->InitWhenLoginSuccess();
        ShowPanel();
        SignInTime = Client->CurrentUser()->lastTime();
        Now = SignInTime;
        // The users of every department have come.
        ASSERT_TRUE(WaitUntil([&] { return Users(3).size() == 5; }));
    }

    TZoneList &Rows() { return View->ActivePage()->Zones(); }
    TZone *Depart(qint64 AId) { return TZVS_Departments::FindDepartZone(Rows(), AId); }
    static TDepartNode *NodeOf(const TZone *AZone)
    {
        return static_cast<TDepartNode *>(AZone->Data);
    }
    // The user ids of a department's rows, top to bottom.
    QList<qint32> Users(qint64 ADepartId)
    {
        QList<qint32> ids;
        TZone *zone = Depart(ADepartId);
        for (int i = 0; zone && i < zone->ChildZones().Count(); ++i)
            if (NodeOf(zone->ChildZones().Items(i))->IsUser())
                ids << NodeOf(zone->ChildZones().Items(i))->UserId();
        return ids;
    }
    TZone *UserRow(qint64 ADepartId, qint32 AUserId)
    {
        TZone *zone = Depart(ADepartId);
        for (int i = 0; zone && i < zone->ChildZones().Count(); ++i)
            if (NodeOf(zone->ChildZones().Items(i))->UserId() == AUserId)
                return zone->ChildZones().Items(i);
        return nullptr;
    }
    qint64 ParentOf(qint64 ADepartId)
    {
        TZone *zone = Depart(ADepartId);
        return zone && zone->ParentZone() ? NodeOf(zone->ParentZone())->NodeId() : -1;
    }
    // How often the server saw the version check from test01.
    int VersionRequests()
    {
        RawClient hooks(Server.Port());
        std::unique_ptr<TBitDocument> asked =
            hooks.Call(Request(QStringLiteral("Test.Requests"), {{"loginname", "test01"}}));
        int count = 0;
        if (asked && asked->FindNode(u"requests"))
            for (const TBitNode *name : *asked->FindNode(u"requests")->ChildNodes())
                count += name->ReadString() == QStringLiteral("Departs.GetLastDepartVersion");
        return count;
    }
    void Click(TZone *AZone) { QTest::mouseClick(View, Qt::LeftButton, {}, Centre(AZone)); }

    TZVS_Departments *Tree = nullptr;
    TDateTime SignInTime = 0;
    TDateTime Now = 0;
};

constexpr double Minute = 1.0 / 1440;

} // namespace

TEST_F(DepartmentTree, TheOrganisationStandsWithOnlineUsersFirst)
{
    // Top-level departments open, deeper ones closed; every row 28 pixels high.
    ASSERT_EQ(Rows().Count(), 1);
    EXPECT_TRUE(Depart(1)->Expanded());
    EXPECT_FALSE(Depart(2)->Expanded());
    EXPECT_EQ(ParentOf(3), 2);
    EXPECT_EQ(Depart(3)->Height(), 28);
    EXPECT_EQ(Users(3), (QList<qint32>{10002, 10003, 10004, 10005, 10021}));

    // Online users move before the others; each part keeps the order it had.
    RawClient chen(Server.Port(), QStringLiteral("test05"));
    ASSERT_TRUE(chen.SignedIn());
    ASSERT_TRUE(WaitUntil([&] { return Users(3).first() == 10005; }));
    EXPECT_EQ(Users(3), (QList<qint32>{10005, 10002, 10003, 10004, 10021}));
    RawClient wang(Server.Port(), QStringLiteral("test02"));
    ASSERT_TRUE(wang.SignedIn());
    auto *test02 = static_cast<TDepartNode *>(UserRow(3, 10002)->Data);
    ASSERT_TRUE(WaitUntil([&] { return test02->LoginStatus() == lsOnline; }));
    EXPECT_EQ(Users(3), (QList<qint32>{10005, 10002, 10003, 10004, 10021}));
    chen.Disconnect();
    ASSERT_TRUE(WaitUntil([&] {
        return Users(3) == QList<qint32>{10002, 10005, 10003, 10004, 10021};
    }));
}

// Whole minutes between the last check and the server's present time, either way.
TEST_F(DepartmentTree, TheVersionCheckRunsOncePerTenMinutesForClickAndSearchBox)
{
    const struct {
        double minutes;
        bool sent;
    } cases[] = {{0, false}, {9.98, false}, {-9.98, false}, {10, true}, {-10, true}, {25, true}};
    TCurrentUser *me = Client->CurrentUser();
    int expected = VersionRequests();
    for (const auto &c : cases) {
        for (const bool click : {true, false}) {
            SCOPED_TRACE(QStringLiteral("%1 min, %2")
                             .arg(c.minutes)
                             .arg(click ? "click" : "search")
                             .toStdString());
            me->SetlastTime(SignInTime);
            Now = SignInTime + c.minutes * Minute;
            const bool open = Depart(2)->Expanded();
            if (click)
                Click(Depart(2));
            else
                EXPECT_EQ(Tree->CheckDepartVersion(), c.sent);
            // The click opens or closes the department either way.
            EXPECT_EQ(Depart(2)->Expanded(), click ? !open : open);
            EXPECT_EQ(me->lastTime(), c.sent ? Now : SignInTime);
            // The other path right after finds the check time renewed, or still too close.
            EXPECT_FALSE(Tree->CheckDepartVersion());
            expected += c.sent ? 1 : 0;
        }
    }
    // The requests leave through the session's sender; the server has them all in a moment.
    EXPECT_TRUE(WaitUntil([&] { return VersionRequests() >= expected; }));
    EXPECT_EQ(VersionRequests(), expected);
}

TEST_F(DepartmentTree, TheAdministratorsChangesReachTheTreeAfterTheVersionCheck)
{
    ASSERT_EQ(Admin("Test.AddDepartment",
                    {{"departid", 7}, {"parentdepartid", 2}, {"departname", "测试组"}}),
              0);
    ASSERT_EQ(Admin("Test.MoveDepartment", {{"departid", 6}, {"parentdepartid", 2}}), 0);
    ASSERT_EQ(Admin("Test.RemoveDepartment", {{"departid", 5}}), 0);
    Click(Depart(2));
    ASSERT_TRUE(Depart(2)->Expanded());
    EXPECT_EQ(ParentOf(6), 1);
    EXPECT_TRUE(Depart(5));
    EXPECT_FALSE(Depart(7));

    // Ten minutes on, a click on a department asks the server.
    Now = SignInTime + 11 * Minute;
    Click(Depart(1));
    ASSERT_TRUE(WaitUntil([&] {
        return Depart(7) && ParentOf(6) == 2 && !Depart(5) && Users(6).size() >= 4
               && Users(1).contains(10010);
    }));
    EXPECT_EQ(ParentOf(7), 2);
    EXPECT_EQ(Depart(7)->ZoneName(), QStringLiteral("测试组"));
    // Rebuilt: each department as the person left it (the click closed the top level, the
    // department opened before stays open, the moved one closed), a new one closed.
    EXPECT_FALSE(Depart(1)->Expanded());
    EXPECT_TRUE(Depart(2)->Expanded());
    EXPECT_FALSE(Depart(6)->Expanded());
    EXPECT_FALSE(Depart(7)->Expanded());
}

TEST_F(DepartmentTree, ClicksAndMenusActOnTheRowUnderThePointer)
{
    Click(Depart(2));
    ASSERT_TRUE(Depart(2)->Expanded());
    QList<TDepartPopupKind> menus;
    ListCommands().PopupDepartMenu = [&](TDepartPopupKind AKind, TZone *, const QPoint &) {
        menus << AKind;
    };
    ListCommands().OpenUserProfileForm = [this] { Opened << QStringLiteral("me"); };
    TZone *me = UserRow(2, Me);
    TZone *xie = UserRow(2, 10023);
    ASSERT_TRUE(me && xie);
    for (TZone *zone : {Depart(2), me, xie})
        QTest::mouseClick(View, Qt::RightButton, {}, Centre(zone));
    EXPECT_EQ(menus, (QList<TDepartPopupKind>{dpkDepartment, dpkMe, dpkUser}));
    EXPECT_EQ(Tree->CurrentPopupZone(), xie);
    EXPECT_TRUE(xie->Selected());

    DoubleClick(me);
    DoubleClick(xie);
    EXPECT_EQ(Opened, (QStringList{"me", "chat 10023"}));

    // The file button sits right after the name; on the own row the same spot does nothing.
    Opened.clear();
    const QString file = QStringLiteral(TOLVA_BIN_DIR "/tolva-server");
    ListCommands().ChooseFilesToSend = [file] { return QStringList{file}; };
    for (TZone *zone : {me, xie}) {
        const QPoint button = FindRowButton(zone);
        ASSERT_FALSE(button.isNull());
        QTest::mouseMove(View, button);
        EXPECT_EQ(View->toolTip(), QStringLiteral("发送文件"));
        QTest::mouseClick(View, Qt::LeftButton, {}, button);
    }
    EXPECT_EQ(Opened, (QStringList{"chat 10023", "file " + file + " 10023"}));
}

// A worker changes users' statuses and fires the notices while the interface rebuilds the
// tree: the rebuild takes the manager's lock and then the zone list's, the worker only the
// manager's, and never while it waits for the interface.
TEST_F(DepartmentTree, AWorkersNoticesRaceRebuildsWithoutDeadlock)
{
    const int rounds = 200;
    std::atomic<int> done{0};
    TDepartmentManager *manager = Client->DepartmentManager();
    std::thread worker([&] {
        for (int i = 0; i < rounds; ++i) {
            const qint32 user = 10002 + i % 4;
            {
                auto guard = manager->Guard();
                manager->UpdateUserLoginStatus(user, i % 2 ? lsBusy : lsOffline, 1);
            }
            Notices::OnOtherUserLoginStatusChanged.Fire(user);
            ++done;
        }
    });
    int rebuilds = 0;
    const bool finished = Until(
        [&] {
            Tree->InitWhenLoginSuccess();
            View->repaint();
            ++rebuilds;
            return done == rounds;
        },
        std::chrono::seconds(60));
    worker.join();
    ASSERT_TRUE(finished);
    EXPECT_GT(rebuilds, 1);
    EXPECT_EQ(Users(3).size(), 5);
}

TEST_F(DepartmentTree, Shots)
{
    for (const char *theme : {"浅色", "深色"}) {
        const QString name = QString::fromUtf8(theme);
        SkinManager->ChangeSkinTheme(name);
        Panel.reset();
        MakeView(QSize(300, 420));
        InitZVS_Departments(View->ActivePage());
        Tree = gZVS_Departments;
        Tree->InitWhenLoginSuccess();
        ShowPanel();
        Click(Depart(2));
        Click(Depart(3));
        UserRow(2, 10023)->SetSelected(true);
        QTest::mouseMove(View, Centre(UserRow(3, 10002)));
        SaveShot(QStringLiteral("departments"), name);
        const QRect row = View->ActivePage()->ClientRect(Depart(2));
        EXPECT_GT(Contrast(QRect(row.x() + 30, row.y() + 6, 30, 14)), 120) << theme;
    }
    SkinManager->ChangeToDefaultTheme();
}
