// The contacts list of a signed-in test01 against tolva-server with the demo organisation:
// the groups and contacts of the reply, test02 coming online and changing her signature
// elsewhere, and a contact dragged onto another group, moved when the server answers.
#include "SignedInListTest.h"

#include "core/Notices.h"

namespace {

constexpr qint32 Test02 = 10002;
constexpr qint32 PartnersGroup = 3; // test01's "项目伙伴"

class ContactsListE2E : public SignedInListTest {
protected:
    void SetUp() override
    {
        SignedInListTest::SetUp();
        ShowSignedIn();
    }

    // The list as the main window shows it after the sign-in.
    void ShowSignedIn()
    {
        MakeView(QSize(280, 460));
        InitZVS_Contacts(View->ActivePage());
        List = gZVS_Contacts;
        List->InitWhenLoginSuccess();
        ShowPanel();
    }
};

} // namespace

TEST_F(ContactsListE2E, TheDemoContactsStandInTheirGroupsAndFollowTest02)
{
    // The reply's groups after the devices, each with its contacts; only my contacts open.
    // The reply gives my contacts first and the blacklist last; the strangers stay with the
    // fixed groups at the end, after the user's own groups, whatever their names.
    EXPECT_EQ(GroupOrder(), (QList<qint32>{MyDevicesGroupId, 0, 3, 1, 2}));
    EXPECT_EQ(Order(MyDevicesGroupId), QList<qint32>{10001});
    EXPECT_EQ(Order(0), (QList<qint32>{10002, 10006, 10019}));
    EXPECT_EQ(Order(PartnersGroup), (QList<qint32>{10003, 10007}));
    EXPECT_TRUE(GroupZone(0)->Expanded());
    EXPECT_EQ(ContactZone(10019)->ZoneName(), QStringLiteral("林涛"));

    // test06 comes online first, then test02: each moves to the front of my contacts, the
    // online ones keeping their id order.
    RawClient yang(Server.Port(), QStringLiteral("test06"));
    ASSERT_TRUE(yang.SignedIn());
    ASSERT_TRUE(WaitUntil([&] { return Order(0).first() == 10006; }));
    RawClient wang(Server.Port(), QStringLiteral("test02"));
    ASSERT_TRUE(wang.SignedIn());
    ASSERT_TRUE(WaitUntil([&] { return Order(0) == QList<qint32>{10002, 10006, 10019}; }));
    auto *test02 = static_cast<TContact *>(ContactZone(Test02)->Data);
    EXPECT_EQ(test02->LoginStatus(), lsOnline);

    // Her new signature reaches the row: the row is drawn again with it.
    View->repaint();
    const QRect row = View->ActivePage()->ClientRect(ContactZone(Test02));
    const QImage before = View->grab(row).toImage();
    wang.Send(Request(QStringLiteral("Users.ChangeSignature"),
                      {{"signature", "新版本今晚上线，请大家留意"}}));
    ASSERT_TRUE(WaitUntil([&] { return test02->Signature().startsWith(u"新版本"); }));
    ASSERT_TRUE(WaitUntil([&] { return View->grab(row).toImage() != before; }));

    // Signing out turns her grey and sends her back behind test06.
    wang.Disconnect();
    ASSERT_TRUE(WaitUntil([&] { return Order(0) == QList<qint32>{10006, 10002, 10019}; }));
}

// A contact dragged onto another group asks the server to move it; the row moves when the
// answer comes back. Groups the contact may not go to take no drop.
TEST_F(ContactsListE2E, ADraggedContactMovesWhenTheServerAgrees)
{
    TZone *partners = GroupZone(PartnersGroup);
    const QPoint from = Centre(ContactZone(Test02));
    QTest::mousePress(View, Qt::LeftButton, {}, from);
    QTest::mouseMove(View, from + QPoint(0, 12));
    QTest::mouseMove(View, Centre(GroupZone(StrangerGroupId)));
    EXPECT_EQ(List->DropTargetZone(), nullptr);
    QTest::mouseMove(View, Centre(partners));
    EXPECT_EQ(List->DropTargetZone(), partners);
    QTest::mouseRelease(View, Qt::LeftButton, {}, Centre(partners));
    EXPECT_EQ(List->DropTargetZone(), nullptr);
    // The release ended a drag: the group did not open or close by it.
    EXPECT_FALSE(partners->Expanded());

    ASSERT_TRUE(WaitUntil([&] { return Order(PartnersGroup).contains(Test02); }));
    EXPECT_FALSE(Order(0).contains(Test02));
    RawClient hooks(Server.Port());
    std::unique_ptr<TBitDocument> asked =
        hooks.Call(Request(QStringLiteral("Test.Requests"), {{"loginname", "test01"}}));
    ASSERT_TRUE(asked && asked->FindNode(u"requests"));
    QStringList names;
    for (const TBitNode *name : *asked->FindNode(u"requests")->ChildNodes())
        names << name->ReadString();
    EXPECT_EQ(names.count(QStringLiteral("Contacts.MoveContact")), 1);

    // Escape drops nothing.
    QTest::mouseClick(View, Qt::LeftButton, {}, Centre(partners));
    ASSERT_TRUE(partners->Expanded());
    const QPoint again = Centre(ContactZone(Test02));
    QTest::mousePress(View, Qt::LeftButton, {}, again);
    QTest::mouseMove(View, again + QPoint(0, 12));
    QTest::mouseMove(View, Centre(GroupZone(0)));
    EXPECT_EQ(List->DropTargetZone(), GroupZone(0));
    QTest::keyClick(View, Qt::Key_Escape);
    EXPECT_EQ(List->DropTargetZone(), nullptr);
    QTest::mouseRelease(View, Qt::LeftButton, {}, Centre(GroupZone(0)));
    ASSERT_TRUE(hooks.Sync());
    EXPECT_TRUE(Order(PartnersGroup).contains(Test02));
}
