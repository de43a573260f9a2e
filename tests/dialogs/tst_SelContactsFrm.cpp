// The contact picker over a small roster: two departments, the address list and three
// contact groups; worked with the mouse on its tree as a user ticks people.
#include "DialogTestKit.h"

#include "UI/Button.h"
#include "UI/Edit.h"
#include "UI/ZoneView.h"
#include "core/GlobalClient.h"
#include "dialogs/SelContactsFrm.h"
#include "directory/AddressList.h"
#include "directory/Contacts.h"
#include "directory/Departments.h"
#include "directory/DirectoryNotices.h"

#include <QSet>
#include <QTimer>

#include <memory>

namespace {

using Marks = std::vector<std::pair<QString, int>>;

std::shared_ptr<TDepartNode> Node(qint16 AType, qint64 AId, const QString &AName)
{
    auto node = std::make_shared<TDepartNode>();
    node->SetNodeType(AType);
    node->SetNodeId(AId);
    if (AType == DepartNodeUser) {
        node->SetUserId(qint32(AId));
        node->SetUserName(QStringLiteral("u%1").arg(AId));
        node->SetActualName(AName);
    } else {
        node->SetNodeName(AName);
    }
    return node;
}

std::shared_ptr<TContact> Contact(qint32 AId, const QString &AName, TLoginStatus AStatus)
{
    auto contact = std::make_shared<TContact>();
    contact->SetUserId(AId);
    contact->SetUserName(QStringLiteral("u%1").arg(AId));
    contact->SetActualName(AName);
    contact->SetLoginStatus(AStatus);
    return contact;
}

class SelContactsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(LoadLook());
        Client = std::make_unique<TGlobalClient>();
        // 研发部: 张伟 (101), 李娜 (102); 市场部: 王芳 (201).
        auto develop = Node(DepartNodeDepartment, 1, QStringLiteral("研发部"));
        develop->ChildNodes()->Add(Node(DepartNodeUser, 101, QStringLiteral("张伟")));
        develop->ChildNodes()->Add(Node(DepartNodeUser, 102, QStringLiteral("李娜")));
        develop->SetChildUserCount(2);
        auto market = Node(DepartNodeDepartment, 2, QStringLiteral("市场部"));
        market->ChildNodes()->Add(Node(DepartNodeUser, 201, QStringLiteral("王芳")));
        market->SetChildUserCount(1);
        Client->DepartmentManager()->ChildNodes()->Add(develop);
        Client->DepartmentManager()->ChildNodes()->Add(market);

        auto category = std::make_shared<TAddrLstNode_Category>();
        category->SetCategoryName(QStringLiteral("客户"));
        auto item = std::make_shared<TAddrLstNode_Item>();
        item->SetItemId(7);
        TAddrLstNode_Item::TParticulars particulars;
        particulars.ActualName = QStringLiteral("赵客户");
        item->SetParticulars(particulars);
        category->ChildNodes()->Add(item);
        category->UpdateChildItemCount();
        Client->AddressListManager()->ChildNodes()->Add(category);

        // "我的好友" first although it sorts after "同学"; the blacklist is left out.
        AddGroup(0, QStringLiteral("我的好友"),
                 {Contact(101, QStringLiteral("张伟"), lsOffline),
                  Contact(301, QStringLiteral("陈静"), lsOffline),
                  Contact(302, QStringLiteral("刘洋"), lsOnline)});
        AddGroup(3, QStringLiteral("同学"), {Contact(303, QStringLiteral("杨光"), lsOnline)});
        AddGroup(BlackListGroupId, QStringLiteral("黑名单"),
                 {Contact(304, QStringLiteral("黑客"), lsOnline)});
    }
    void TearDown() override
    {
        Picker.reset();
        Client.reset();
    }

    void AddGroup(qint32 AId, const QString &AName,
                  const std::vector<std::shared_ptr<TContact>> &AContacts)
    {
        auto group = std::make_shared<TContactGroup>();
        group->SetContactGroupId(AId);
        group->SetContactGroupName(AName);
        for (const auto &contact : AContacts) {
            contact->SetContactGroup(group.get());
            group->ContactList()->Add(contact);
        }
        Client->ContactManager()->Groups()->Add(group);
    }

    void Open(const QStringList &AUsers, const QStringList &AEntries, bool AAddressList)
    {
        Picker = std::make_unique<TfrmSelContacts>(nullptr, AUsers, AEntries, AAddressList);
        Picker->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Picker.get()));
    }
    // Opens every container, so that each row can be clicked.
    void ExpandAll()
    {
        const std::function<void(TZoneList &)> open = [&](TZoneList &AList) {
            for (int i = 0; i < AList.Count(); ++i) {
                if (TfrmSelContacts::IsContainer(AList.Items(i))) {
                    AList.Items(i)->SetExpanded(true);
                    open(AList.Items(i)->ChildZones());
                }
            }
        };
        open(Zones());
        View()->RedrawView();
        View()->repaint();
    }
    TRyZoneView *View() { return Picker->zvAllContacts; }
    TZoneList &Zones() { return View()->ActivePage()->Zones(); }

    // The first zone, depth-first, whose text begins with the name.
    TZone *Find(const QString &AName, TZoneList *AList = nullptr)
    {
        TZoneList &list = AList ? *AList : Zones();
        for (int i = 0; i < list.Count(); ++i) {
            TZone *zone = list.Items(i);
            if (zone->ZoneName().startsWith(AName))
                return zone;
            if (TZone *found = Find(AName, &zone->ChildZones()))
                return found;
        }
        return nullptr;
    }
    // A click as a user makes it: on a container's check box, or on a row.
    void Click(const QString &AName, bool ACheckBox = false)
    {
        TZone *zone = Find(AName);
        ASSERT_TRUE(zone) << qPrintable(AName);
        View()->ScrollIntoView(zone);
        View()->repaint();
        const QRect row = View()->ActivePage()->ClientRect(zone);
        const QPoint at = ACheckBox ? TfrmSelContacts::CheckBoxRect(zone, row).center()
                                    : QPoint(row.right() - 20, row.center().y());
        QTest::mouseMove(View(), at);
        QTest::mouseClick(View(), Qt::LeftButton, {}, at);
    }
    Marks MarksOf(const QStringList &ANames)
    {
        Marks marks;
        for (const QString &name : ANames) {
            TZone *zone = Find(name);
            marks.emplace_back(name, zone ? zone->TagEx : -1);
        }
        return marks;
    }

    std::unique_ptr<TGlobalClient> Client;
    std::unique_ptr<TfrmSelContacts> Picker;
};

constexpr int U = TfrmSelContacts::mkUnchecked;
constexpr int C = TfrmSelContacts::mkChecked;
constexpr int P = TfrmSelContacts::mkPartly;

TEST_F(SelContactsTest, MarksFollowTicksUpAndDownTheTree)
{
    Open({QStringLiteral("101"), QStringLiteral("102")}, {}, false);
    ExpandAll();
    // Presets: the whole of 研发部, so it is ticked and the tree above it partly; the same
    // person among the contacts is ticked there too.
    const QStringList names = {QStringLiteral("组织机构"), QStringLiteral("研发部"),
                               QStringLiteral("市场部"), QStringLiteral("我的好友"),
                               QStringLiteral("所有联系人")};
    EXPECT_EQ(MarksOf(names),
              (Marks{{names[0], P}, {names[1], C}, {names[2], U}, {names[3], P}, {names[4], P}}));

    struct Step {
        const char *What;
        QString Zone;
        bool CheckBox;
        Marks Expected;
    };
    const std::vector<Step> steps = {
        {"a leaf cleared makes its department partly ticked",
         QStringLiteral("李娜"),
         false,
         {{QStringLiteral("研发部"), P}, {QStringLiteral("组织机构"), P}}},
        {"the last person of a department ticks it",
         QStringLiteral("王芳"),
         false,
         {{QStringLiteral("市场部"), C}, {QStringLiteral("组织机构"), P}}},
        {"a container's box ticks everyone below it",
         QStringLiteral("组织机构"),
         true,
         {{QStringLiteral("组织机构"), C},
          {QStringLiteral("研发部"), C},
          {QStringLiteral("李娜"), C}}},
        {"and clears them again",
         QStringLiteral("组织机构"),
         true,
         {{QStringLiteral("组织机构"), U},
          {QStringLiteral("市场部"), U},
          {QStringLiteral("我的好友"), U}}},
    };
    for (const Step &step : steps) {
        Click(step.Zone, step.CheckBox);
        Marks got;
        for (const auto &[name, mark] : step.Expected)
            got.emplace_back(name, Find(name)->TagEx);
        EXPECT_EQ(got, step.Expected) << step.What;
    }
}

TEST_F(SelContactsTest, ContactGroupsKeepTheFirstOnTopAndOnlineFirst)
{
    Open({}, {}, false);
    TZone *contacts = Find(QStringLiteral("所有联系人"));
    QStringList groups, friends;
    for (int i = 0; i < contacts->ChildZones().Count(); ++i)
        groups << contacts->ChildZones().Items(i)->ZoneName();
    EXPECT_EQ(groups, (QStringList{QStringLiteral("我的好友"), QStringLiteral("同学")}));
    TZone *mine = Find(QStringLiteral("我的好友"));
    for (int i = 0; i < mine->ChildZones().Count(); ++i)
        friends << mine->ChildZones().Items(i)->ZoneName().section(u'(', 0, 0);
    EXPECT_EQ(friends, (QStringList{QStringLiteral("刘洋"), QStringLiteral("张伟"),
                                    QStringLiteral("陈静")}));
}

TEST_F(SelContactsTest, TicksSurviveASearchAndOkReturnsEachPersonOnce)
{
    Open({}, {}, true);
    ExpandAll();
    Click(QStringLiteral("张伟")); // in 研发部, and so among the contacts too
    Click(QStringLiteral("赵客户"));
    EXPECT_EQ(Find(QStringLiteral("我的好友"))->TagEx, P);

    Picker->edtSearch->setText(QStringLiteral("刘"));
    ASSERT_EQ(Zones().Count(), 1);
    EXPECT_EQ(Zones().Items(0)->ZoneName(), QStringLiteral("搜索结果"));
    Click(QStringLiteral("刘洋"));
    Picker->edtSearch->clear();
    ExpandAll();
    EXPECT_EQ(MarksOf({QStringLiteral("张伟"), QStringLiteral("刘洋"), QStringLiteral("赵客户")}),
              (Marks{{QStringLiteral("张伟"), C},
                     {QStringLiteral("刘洋"), C},
                     {QStringLiteral("赵客户"), C}}));

    Picker->edtSearch->setText(QStringLiteral("无此人"));
    EXPECT_EQ(Zones().Count(), 1);
    EXPECT_EQ(Zones().Items(0)->ChildZones().Count(), 0);

    // OK while a search shows still returns everyone ticked, in the whole tree's order.
    Picker->hide();
    QTimer::singleShot(0, Picker.get(), [this] { Picker->btnOK->Click(); });
    EXPECT_EQ(Picker->ShowModal(), mrOK);
    EXPECT_EQ(Picker->ChosenUserIds(),
              (QStringList{QStringLiteral("101"), QStringLiteral("302")}));
    EXPECT_EQ(Picker->ChosenActualNames(),
              (QStringList{QStringLiteral("张伟"), QStringLiteral("刘洋")}));
    EXPECT_EQ(Picker->ChosenEntryIds(), QStringList{QStringLiteral("7")});
    EXPECT_EQ(Picker->ChosenEntryNames(), QStringList{QStringLiteral("赵客户")});
}

// The search finds people as the main window's box does (pinyin, initials, account names);
// an empty container is never ticked by a click; a part-chosen department shows a mark
// that is not a tick.
TEST_F(SelContactsTest, SearchFindsAsTheMainBoxAndMarksSayWhatIsChosen)
{
    Open({QStringLiteral("101")}, {}, false);
    const auto found = [&] {
        QStringList names;
        for (int i = 0; i < Zones().Items(0)->ChildZones().Count(); ++i)
            names << Zones().Items(0)->ChildZones().Items(i)->ZoneName().section(u'(', 0, 0);
        return names;
    };
    const struct {
        const char *Typed;
        QStringList Names;
    } searches[] = {
        {"王", {QStringLiteral("王芳")}}, {"wang", {QStringLiteral("王芳")}},
        {"wf", {QStringLiteral("王芳")}}, {"u201", {QStringLiteral("王芳")}},
        {"YG", {QStringLiteral("杨光")}},
    };
    for (const auto &search : searches) {
        Picker->edtSearch->setText(QString::fromUtf8(search.Typed));
        EXPECT_EQ(found(), search.Names) << search.Typed;
    }

    Picker->edtSearch->setText(QStringLiteral("无此人"));
    ASSERT_EQ(Zones().Items(0)->ChildZones().Count(), 0);
    Click(QStringLiteral("搜索结果"), true);
    EXPECT_EQ(Find(QStringLiteral("搜索结果"))->TagEx, U) << "0 of 0 is not all";
    Click(QStringLiteral("搜索结果"));
    EXPECT_EQ(Find(QStringLiteral("搜索结果"))->TagEx, U);

    Picker->edtSearch->clear();
    ExpandAll();
    TZone *partly = Find(QStringLiteral("组织机构"));
    TZone *checked = Find(QStringLiteral("研发部"));
    ASSERT_EQ(partly->TagEx, P);
    Click(QStringLiteral("李娜"));
    ASSERT_EQ(checked->TagEx, C);
    // The mark's middle: a solid square for part-chosen, the thin stroke of a tick otherwise.
    const QImage shot = View()->grab().toImage();
    const qreal scale = shot.devicePixelRatio();
    const auto solidMiddle = [&](TZone *AZone) {
        const QRect row = View()->ActivePage()->ClientRect(AZone);
        const QPoint middle(row.left() + AZone->Level() * 15 + 4 + 30, row.center().y());
        QSet<QRgb> colours;
        for (int dy = -2; dy <= 2; ++dy)
            for (int dx = -2; dx <= 2; ++dx)
                colours.insert(shot.pixel((middle + QPoint(dx, dy)) * scale));
        return colours.size() == 1;
    };
    EXPECT_TRUE(solidMiddle(partly));
    EXPECT_FALSE(solidMiddle(checked));
    Shot(Picker.get(), QStringLiteral("selcontacts-marks"));
}

TEST_F(SelContactsTest, WithoutTheAddressListFlagNoEntryIsReturned)
{
    Open({}, {QStringLiteral("7")}, false);
    EXPECT_EQ(Find(QStringLiteral("赵客户"))->TagEx, C);
    Picker->hide();
    QTimer::singleShot(0, Picker.get(), [this] { Picker->btnOK->Click(); });
    EXPECT_EQ(Picker->ShowModal(), mrOK);
    EXPECT_TRUE(Picker->ChosenEntryIds().isEmpty());
}

TEST_F(SelContactsTest, ARemovedContactLeavesItsGroup)
{
    Open({}, {}, false);
    ASSERT_EQ(Find(QStringLiteral("我的好友"))->ChildZones().Count(), 3);
    Notices::OnRemoveContact.Fire(301);
    EXPECT_EQ(Find(QStringLiteral("我的好友"))->ChildZones().Count(), 2);
    EXPECT_FALSE(Find(QStringLiteral("陈静")));
}

} // namespace
