// The group and room dialogs as test01 works them, signed in to the stand-in server, while a
// raw client plays test02: a group created, joined on request and handed over (the window
// turning read-only), what the management window sends, a room made and renamed, the ask,
// answer and information windows. Shots land in build/shots/dialogs/.
#include "DialogTestKit.h"
#include "SignedInDialogTest.h"

#include "common/FreshHome.h"
#include "common/PointAtServer.h"
#include "common/RawClient.h"
#include "common/SignIn.h"
#include "common/TeamRequestOutcome.h"
#include "common/TestServer.h"

#include "UI/Button.h"
#include "UI/CheckBox.h"
#include "UI/ComboBox.h"
#include "UI/Edit.h"
#include "UI/ImageBox.h"
#include "UI/Label.h"
#include "UI/PageControl.h"
#include "UI/Panel.h"
#include "UI/WhileModal.h"
#include "UI/ZoneView.h"
#include "core/BindingEvents.h"
#include "core/CurrentUser.h"
#include "core/GlobalClient.h"
#include "core/RefusalTexts.h"
#include "core/Request.h"
#include "dialogs/AddTeamFrm.h"
#include "dialogs/ChangeTeamOwnerFrm.h"
#include "dialogs/DialogForms.h"
#include "dialogs/JoinGroupFrm.h"
#include "dialogs/JoinGroupRequestFrm.h"
#include "dialogs/JoinGroupResponseFrm.h"
#include "dialogs/TeamMngFrm.h"
#include "dialogs/ViewGroupFrm.h"
#include "dialogwizard/DialogWizard.h"
#include "directory/DirectoryNotices.h"
#include "directory/Groups.h"
#include "directory/Rooms.h"
#include "messaging/MsgBox.h"

#include <QDate>

using namespace std::chrono_literals;

namespace {

constexpr qint32 test01 = 10001;
constexpr qint32 test02 = 10002;
// In the demo organisation test01 owns group 102, test06 manages it and test02 is an
// ordinary member.
constexpr qint32 demoGroup = 102;
// test01's room in the demo organisation.
constexpr qint32 demoRoom = 201;

void Click(TRyButton *AButton)
{
    QTest::mouseClick(AButton, Qt::LeftButton);
}

class TeamDialogsTest : public SignedInDialogTest {
protected:
    // The account may be signed in twice: the user's other session changes the group too.
    TeamDialogsTest() : SignedInDialogTest(WithPeer, {QStringLiteral("--multi-session")}) {}
    void SetUp() override
    {
        SignedInDialogTest::SetUp();
        if (HasFatalFailure())
            return;
        Modified = Notices::Group.OnModify.Subscribe([this](qint32) { ++GroupModifies; });
        // Only the server's confirmation counts: the user's own change is also told at once
        // (with no member), before the request has even left.
        Hinted = Notices::Group.OnModifyMember.Subscribe([this](qint32, qint32 AMemberId) {
            if (AMemberId != 0)
                ++HintChanges;
        });
    }
    void TearDown() override
    {
        Wizard.CloseAllGroupMngForms();
        Wizard.CloseAllRoomMngForms();
        Wizard.CloseAllChangeGroupOwnerForms();
        Wizard.CloseAllViewGroupForms();
        Wizard.CloseAllJoinGroupForms();
        Wizard.CloseAllJoinGroupRequestForms();
        Wizard.CloseAllJoinGroupResponseForms();
        Wizard.CloseAddGroupForm();
        Wizard.CloseAddRoomForm();
        Modified.reset();
        Hinted.reset();
        SignedInDialogTest::TearDown();
    }

    // The id of test01's group or room of that name, 0 while there is none.
    qint32 GroupNamed(const QString &AName)
    {
        TGroupManager *groups = Client->GroupManager();
        auto guard = groups->Guard();
        for (int i = 0; i < groups->Groups()->Count(); ++i)
            if (groups->Groups()->Items(i)->GroupName() == AName)
                return groups->Groups()->Items(i)->GroupId();
        return 0;
    }
    TTeamRecord Group(qint32 AId)
    {
        TTeamRecord record;
        TTeamDialogKind::Group().Read(AId, record);
        return record;
    }
    static bool HasMember(const TTeamRecord &ATeam, qint32 AUserId)
    {
        for (const TTeamRecord::TMember &member : ATeam.Members)
            if (member.User->UserId() == AUserId)
                return true;
        return false;
    }
    TfrmTeamMng *OpenMng(qint32 AId, const QString &APage = QString())
    {
        Wizard.OpenGroupMngForm(AId, APage);
        return FindGroupMngForm(AId);
    }
    // Everything test01 sent before has been answered: a change that is surely sent (the
    // hint back and forth) comes back, so a change sent before it would have come first.
    void Settle()
    {
        const int before = HintChanges;
        ASSERT_EQ(Outcome(Client->GroupManager()->ModifyGroupMsgHint(demoGroup, gmhsPointOut)),
                  TTeamRequest::Sent);
        ASSERT_TRUE(Until([&] { return HintChanges > before; }));
    }

    // A click on the dialog's first row, as the person picks the new owner.
    static void PickFirstRow(TfrmChangeTeamOwner *AOwner)
    {
        TZone *first = AOwner->zvMembers->LockZoneList()->Items(0);
        AOwner->zvMembers->UnLockZoneList();
        const QPoint at = AOwner->zvMembers->ActivePage()->ClientRect(first).center();
        QTest::mouseMove(AOwner->zvMembers, at);
        QTest::mouseClick(AOwner->zvMembers, Qt::LeftButton, {}, at);
    }

    // Each case signs in to a fresh server: a home kept from an earlier case or run would
    // bring back the groups as that one left them.
    FreshHome Home;
    std::unique_ptr<TBindingEvent> Modified, Hinted;
    int GroupModifies = 0;
    int HintChanges = 0;
};

TEST_F(TeamDialogsTest, AGroupIsCreatedJoinedOnRequestAndHandedOver)
{
    // Created: a blank name is refused and nothing leaves.
    Wizard.OpenAddGroupForm(QString());
    QPointer<TfrmAddTeam> add = AddGroupForm();
    ASSERT_TRUE(add);
    EXPECT_EQ(add->cbJoinSetting->ItemIndex(), 1);
    add->edtGroupName->setText(QStringLiteral("   "));
    EXPECT_EQ(MessageOf([&] { Click(add->btnOK); }), QStringLiteral("请输入群组名称！"));
    ASSERT_TRUE(add);
    EXPECT_TRUE(add->isVisible());
    add->edtGroupName->setText(QStringLiteral(" 研发小组 "));
    add->mmGroupIntro->setPlainText(QStringLiteral("新产品的讨论"));
    Shot(add, QStringLiteral("addgroup"));
    Click(add->btnOK);
    qint32 id = 0;
    ASSERT_TRUE(Until([&] { return (id = GroupNamed(QStringLiteral("研发小组"))) != 0; }));
    EXPECT_TRUE(Until([&] { return !add; }));
    EXPECT_EQ(Group(id).JoinSetting, gjsNeedCheck);

    // test02 asks; test01's window for that request is one per group and user.
    ASSERT_EQ(Peer->Code(Request(QStringLiteral("Search.SendJoinGroupRequest"),
                                 {{"groupid", id}, {"content", "我是test02"}})),
              0);
    ASSERT_TRUE(Until([&] {
        for (const auto &item : Client->MsgBoxManager()->Items())
            if (item->FItemType == mbitJoinGroupRequest)
                return true;
        return false;
    }));
    Wizard.OpenJoinGroupRequestForm(id, test02, QStringLiteral("我是test02"));
    Wizard.OpenJoinGroupRequestForm(id, test02, QStringLiteral("again"));
    TfrmJoinGroupRequest *request = FindJoinGroupRequestForm(id, test02);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->mmContent->toPlainText(), QStringLiteral("我是test02"));
    // The manager never searched for the group: it is one of his own, named as he knows it.
    EXPECT_EQ(request->lblGroupName->Caption(), QStringLiteral("研发小组"));
    EXPECT_EQ(request->lblGroupId->Caption(), QStringLiteral("群ID: %1").arg(id));
    EXPECT_FALSE(request->edtRefuseText->isEnabled());
    QTest::mouseClick(request->btnRefuse, Qt::LeftButton);
    EXPECT_TRUE(request->edtRefuseText->isEnabled());
    QTest::mouseClick(request->btnAgree, Qt::LeftButton);
    EXPECT_FALSE(request->edtRefuseText->isEnabled());
    Shot(request, QStringLiteral("joingroup-request"));
    Click(request->btnNext);
    ASSERT_TRUE(Until([&] { return HasMember(Group(id), test02); }));

    // A member who manages nothing changes nothing of the group, whatever he sends.
    EXPECT_EQ(Peer->Code(Request(QStringLiteral("Groups.ModifyGroup"), {{"groupid", id},
                                                                        {"groupname", "抢来的"},
                                                                        {"introduction", ""},
                                                                        {"notice", ""},
                                                                        {"joinsetting", 0}})),
              6);
    EXPECT_EQ(Group(id).Name, QStringLiteral("研发小组"));

    // The owner's management window: its fields are his to change.
    TfrmTeamMng *mng = OpenMng(id, QStringLiteral("groupSETTING"));
    ASSERT_TRUE(mng);
    EXPECT_EQ(mng->pgctrlClient->ActivePage(), mng->tsSetting);
    EXPECT_EQ(mng->windowTitle(), QStringLiteral("群组管理 - 研发小组"));
    EXPECT_TRUE(mng->btnNeedCheck->Checked());
    EXPECT_FALSE(mng->edtGroupName->isReadOnly());
    Shot(mng, QStringLiteral("groupmng-setting"));
    mng->pgctrlClient->SetActivePage(mng->tsInfo);
    mng->edtGroupName->setText(QStringLiteral("还没确定的名字"));
    Shot(mng, QStringLiteral("groupmng-info"));

    // Handed over: the row must be chosen first.
    Wizard.OpenChangeGroupOwnerForm(id);
    TfrmChangeTeamOwner *owner = FindChangeGroupOwnerForm(id);
    ASSERT_TRUE(owner);
    EXPECT_EQ(owner->lblText->Caption(), QStringLiteral("将群\"研发小组\"转让给:"));
    ASSERT_TRUE(Until([&] { return owner->RowIds() == QList<qint32>{test02}; }));
    EXPECT_EQ(MessageOf([&] { Click(owner->btnOK); }), QStringLiteral("请选择一个转让对象！"));
    TZone *first = owner->zvMembers->LockZoneList()->Items(0);
    owner->zvMembers->UnLockZoneList();
    const QPoint at = owner->zvMembers->ActivePage()->ClientRect(first).center();
    QTest::mouseMove(owner->zvMembers, at);
    QTest::mouseClick(owner->zvMembers, Qt::LeftButton, {}, at);
    ASSERT_TRUE(owner->zvMembers->GetSelected());
    Shot(owner, QStringLiteral("changegroupowner"));
    // A closed dialog may still be there when the server's push comes (its deletion waits
    // for the event loop); kept here, it shows the hand-over it made is not told as a loss.
    owner->setAttribute(Qt::WA_DeleteOnClose, false);
    const QPointer<TfrmChangeTeamOwner> closed = owner;
    TToldTexts told;
    Click(owner->btnOK);
    // It closes once the server took the hand-over.
    EXPECT_TRUE(Until([&] { return !owner->isVisible(); }));

    // The server's push reloads the open window: typed changes go, and the person is told
    // so; the fields turn read-only.
    ASSERT_TRUE(Until([&] { return mng->edtOwner->text() == QString::number(test02); }));
    EXPECT_TRUE(Until([&] {
        return told.Texts
               == QStringList{QStringLiteral("群的管理权限已变更，您未保存的修改已撤销！")};
    })) << told.Texts.join(u'|').toStdString();
    EXPECT_TRUE(mng->edtGroupName->isReadOnly());
    EXPECT_EQ(mng->edtGroupName->text(), QStringLiteral("研发小组"));
    EXPECT_TRUE(mng->mmNotice->isReadOnly());
    EXPECT_FALSE(mng->btnAllUsers->isEnabled());
    EXPECT_TRUE(mng->btnAutoOpen->isEnabled());
    Shot(mng, QStringLiteral("groupmng-readonly"));
    delete closed.data();
    // No longer the owner: no hand-over dialog opens.
    Wizard.OpenChangeGroupOwnerForm(id);
    EXPECT_FALSE(FindChangeGroupOwnerForm(id));

    // The information window.
    Wizard.OpenViewGroupForm(id);
    TfrmViewGroup *view = FindViewGroupForm(id);
    ASSERT_TRUE(view);
    EXPECT_EQ(view->edtShowName->text(), QStringLiteral("研发小组(%1)").arg(id));
    EXPECT_EQ(view->edtCreateTime->text(), QDate::currentDate().toString(u"yyyy-MM-dd"));
    EXPECT_NEAR(view->imgOK->geometry().center().y(),
                view->lblJoinSetting2->geometry().center().y(), 1);
    Shot(view, QStringLiteral("viewgroup"));
}

TEST_F(TeamDialogsTest, TheManagementWindowSendsOnlyWhatChanged)
{
    struct Case {
        const char *what;
        std::function<void(TfrmTeamMng *)> edit;
        bool sendsModify;
    };
    const Case cases[] = {
        {"nothing changed", [](TfrmTeamMng *) {}, false},
        {"blanks around the texts",
         [](TfrmTeamMng *AForm) {
             AForm->edtGroupName->setText(u' ' + AForm->edtGroupName->text() + u' ');
             AForm->mmNotice->setPlainText(AForm->mmNotice->toPlainText() + u' ');
         },
         false},
        {"the join setting only",
         [](TfrmTeamMng *AForm) {
             // The join choices are on the settings page: shown before the click reaches them.
             AForm->pgctrlClient->SetActivePage(AForm->tsSetting);
             QTest::mouseClick(AForm->btnNoJoin, Qt::LeftButton);
         },
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const TTeamRecord before = Group(demoGroup);
        const int modifies = GroupModifies;
        TfrmTeamMng *form = OpenMng(demoGroup);
        ASSERT_TRUE(form);
        c.edit(form);
        Click(form->btnOK);
        ASSERT_TRUE(Until([&] { return !FindGroupMngForm(demoGroup); }));
        Settle();
        EXPECT_EQ(GroupModifies - modifies, c.sendsModify ? 1 : 0);
        if (c.sendsModify) {
            // All four values go together; the name and texts stay as they were.
            const TTeamRecord after = Group(demoGroup);
            EXPECT_EQ(after.JoinSetting, gjsNoJoin);
            EXPECT_EQ(after.Name, before.Name);
            EXPECT_EQ(after.Introduction, before.Introduction);
        }
    }

    // An emptied name is refused on the first page, and the hint change waits with it.
    TfrmTeamMng *form = OpenMng(demoGroup, QStringLiteral("GroupSetting"));
    ASSERT_TRUE(form);
    const int modifies = GroupModifies;
    QTest::mouseClick(form->btnNoHint, Qt::LeftButton);
    form->edtGroupName->setText(QStringLiteral("  "));
    EXPECT_EQ(MessageOf([&] { Click(form->btnOK); }), QStringLiteral("请输入群名称!"));
    EXPECT_EQ(form->pgctrlClient->ActivePage(), form->tsInfo);
    ASSERT_TRUE(FindGroupMngForm(demoGroup));
    Settle();
    EXPECT_EQ(GroupModifies, modifies);
    EXPECT_EQ(Group(demoGroup).Me_MsgHintSetting, gmhsPointOut);
}

TEST_F(TeamDialogsTest, ARoomIsNamedForItsDayAndCreatorAndKeepsItsJoinSettingWhenRenamed)
{
    const QDate day(2026, 12, 15);
    const struct {
        const char *actualName;
        const char *roomName;
    } names[] = {
        {"张三", "2026-12-15张三创建的讨论组"},
        {"欧阳修远", "2026-12-15欧阳修远创建的讨论组"},
        {"欧阳修远之子", "2026-12-15欧阳修远创建的讨论组"},
        {"", "2026-12-15创建的讨论组"},
    };
    for (const auto &n : names) {
        const QString name = QuickRoomName(day, QString::fromUtf8(n.actualName));
        EXPECT_EQ(name, QString::fromUtf8(n.roomName));
        EXPECT_LE(name.size(), 20);
    }

    // Opened again from another conversation: the typed introduction stays, the members
    // are the new peer's.
    Wizard.OpenAddRoomForm(QString::number(10003));
    QPointer<TfrmAddTeam> add = AddRoomForm();
    ASSERT_TRUE(add);
    EXPECT_FALSE(add->edtGroupName->isVisible());
    add->mmGroupIntro->setPlainText(QStringLiteral("周会"));
    Wizard.OpenAddRoomForm(QString::number(test02));
    ASSERT_EQ(AddRoomForm(), add.data());
    EXPECT_EQ(add->mmGroupIntro->toPlainText(), QStringLiteral("周会"));
    EXPECT_EQ(add->Members(), QString::number(test02));
    Shot(add, QStringLiteral("addroom"));
    const QString expected =
        QuickRoomName(QDate::currentDate(), Client->CurrentUser()->ActualName());
    qint32 roomId = 0;
    auto added = Notices::Room.OnAdd.Subscribe([&](qint32 AId) { roomId = AId; });
    Click(add->btnOK);
    ASSERT_TRUE(Until([&] { return roomId != 0; }));
    TTeamRecord room;
    ASSERT_TRUE(TTeamDialogKind::Room().Read(roomId, room));
    EXPECT_EQ(room.Name, expected);
    EXPECT_EQ(room.Introduction, QStringLiteral("周会"));
    EXPECT_EQ(room.JoinSetting, rjsAllUsers);

    bool modified = false;
    auto changed = Notices::Room.OnModify.Subscribe([&](qint32 AId) { modified = AId == roomId; });
    Wizard.OpenRoomMngForm(roomId, QStringLiteral("RoomInfo"));
    TfrmTeamMng *mng = FindRoomMngForm(roomId);
    ASSERT_TRUE(mng);
    EXPECT_FALSE(mng->pnlJoin->isVisible());
    mng->edtGroupName->setText(QStringLiteral("周会讨论组"));
    Shot(mng, QStringLiteral("roommng-info"));
    mng->pgctrlClient->SetActivePage(mng->tsSetting);
    Shot(mng, QStringLiteral("roommng-setting"));
    Click(mng->btnOK);
    ASSERT_TRUE(Until([&] { return modified; }));
    ASSERT_TRUE(TTeamDialogKind::Room().Read(roomId, room));
    EXPECT_EQ(room.Name, QStringLiteral("周会讨论组"));
    EXPECT_EQ(room.JoinSetting, rjsAllUsers);

    Wizard.OpenChangeRoomOwnerForm(roomId);
    TfrmChangeTeamOwner *owner = FindChangeRoomOwnerForm(roomId);
    ASSERT_TRUE(owner);
    ASSERT_TRUE(Until([&] { return owner->RowIds() == QList<qint32>{test02}; }));
    Shot(owner, QStringLiteral("changeroomowner"));
}

TEST_F(TeamDialogsTest, TheAskWindowFollowsTheGroupsSettingAndTheServersAnswer)
{
    // test02's groups: one open to all, one closed to all.
    const auto create = [&](const char *AName, qint32 ASetting) {
        std::unique_ptr<TBitDocument> reply =
            Peer->Call(Request(QStringLiteral("Groups.AddGroup"), {{"groupname", AName},
                                                                   {"introduction", ""},
                                                                   {"notice", ""},
                                                                   {"joinsetting", ASetting},
                                                                   {"members", ""}}));
        return reply ? reply->GetInt32(u"groupid") : 0;
    };
    const qint32 open = create("开放的群", gjsAllUsers);
    const qint32 closed = create("封闭的群", gjsNoJoin);
    ASSERT_NE(open, 0);
    ASSERT_NE(closed, 0);

    Wizard.OpenJoinGroupForm(closed, QStringLiteral("封闭的群"), gjsNoJoin);
    TfrmJoinGroup *no = FindJoinGroupForm(closed);
    ASSERT_TRUE(no);
    EXPECT_EQ(no->lblCompleteText->Caption(), QStringLiteral("该群不允许任何人加入。"));
    EXPECT_FALSE(no->btnNext->isVisible());
    EXPECT_EQ(no->btnCancel->Caption(), QStringLiteral("完成"));
    Shot(no, QStringLiteral("joingroup-nojoin"));

    // Open to all: joined once the server has said so, and not asked twice.
    int added = 0;
    auto joined = Notices::Group.OnAdd.Subscribe([&](qint32 AId) { added += AId == open; });
    Wizard.OpenJoinGroupForm(open, QStringLiteral("开放的群"), gjsAllUsers);
    TfrmJoinGroup *ask = FindJoinGroupForm(open);
    ASSERT_TRUE(ask);
    EXPECT_EQ(ask->windowTitle(), QStringLiteral("申请加入群组 - 开放的群"));
    ASSERT_TRUE(Until(
        [&] { return ask->lblCompleteText->Caption() == QStringLiteral("已成功加入该群。"); }));
    Wizard.OpenJoinGroupForm(open, QStringLiteral("开放的群"), gjsAllUsers);
    EXPECT_EQ(FindJoinGroupForm(open), ask);
    ASSERT_TRUE(Until([&] { return added == 1; }));
    Shot(ask, QStringLiteral("joingroup-joined"));

    // A group that checks: a group gone since the search is refused by the server, which
    // is told over the window; nothing is shown as sent and the message stays for another try.
    Wizard.OpenJoinGroupForm(closed + 1000, QStringLiteral("不存在的群"), gjsNeedCheck);
    TfrmJoinGroup *check = FindJoinGroupForm(closed + 1000);
    ASSERT_TRUE(check);
    EXPECT_EQ(check->ActivePage(), TfrmJoinGroup::tsConfirm);
    Shot(check, QStringLiteral("joingroup-confirm"));
    check->mmContent->setPlainText(QStringLiteral("请让我加入"));
    {
        TToldTexts told;
        Click(check->btnNext);
        ASSERT_TRUE(Until([&] { return told.Texts.size() == 1; }));
        EXPECT_TRUE(told.Texts[0].startsWith(QStringLiteral("加入群请求未能发送：")))
            << told.Texts[0].toStdString();
    }
    EXPECT_EQ(check->ActivePage(), TfrmJoinGroup::tsConfirm);
    EXPECT_EQ(check->mmContent->toPlainText(), QStringLiteral("请让我加入"));
    EXPECT_TRUE(check->btnNext->isEnabled());

    // The answer window.
    Wizard.OpenJoinGroupResponseForm(open, test02, QStringLiteral("人已经满了"), false);
    TfrmJoinGroupResponse *answer = FindJoinGroupResponseForm(open, test02);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->lblRefuseText->Caption(), QStringLiteral("群管理员拒绝了您的添加请求。"));
    EXPECT_EQ(answer->mmContent->toPlainText(), QStringLiteral("人已经满了"));
    // The group the answer is about, as this user knows it.
    EXPECT_EQ(answer->lblGroupName->Caption(), QStringLiteral("开放的群"));
    EXPECT_EQ(answer->lblGroupId->Caption(), QStringLiteral("群ID: %1").arg(open));
    Shot(answer, QStringLiteral("joingroup-refused"));
}

// The hand-over dialog follows the group's owner: handed over from another window meanwhile,
// the group is no longer the user's to give, and the dialog says so and goes instead of
// offering her own name and the new owner's.
TEST_F(TeamDialogsTest, TheHandOverDialogGoesOnceTheGroupIsNoLongerTheUsers)
{
    Wizard.OpenChangeGroupOwnerForm(demoGroup);
    QPointer<TfrmChangeTeamOwner> owner = FindChangeGroupOwnerForm(demoGroup);
    ASSERT_TRUE(owner);
    ASSERT_TRUE(Until([&] { return owner->RowIds().contains(test02); }));
    EXPECT_FALSE(owner->RowIds().contains(test01));
    TToldTexts told;
    ASSERT_EQ(Outcome(Client->GroupManager()->ChangeGroupOwner(demoGroup, test02)),
              TTeamRequest::Sent);
    EXPECT_TRUE(Until([&] { return !owner; }));
    EXPECT_TRUE(Until([&] { return told.Texts == QStringList{"您当前不是群的拥有者！"}; }))
        << told.Texts.join(u'|').toStdString();
}

// What the group and room windows send while the connection is down does not leave: each
// window says why and stays with what the person chose or typed.
TEST_F(TeamDialogsTest, WhatCannotLeaveIsToldAndTheWindowStays)
{
    Wizard.OpenChangeRoomOwnerForm(demoRoom);
    QPointer<TfrmChangeTeamOwner> owner = FindChangeRoomOwnerForm(demoRoom);
    ASSERT_TRUE(owner);
    ASSERT_TRUE(Until([&] { return !owner->RowIds().isEmpty(); }));
    QPointer<TfrmTeamMng> mng = OpenMng(demoGroup);
    ASSERT_TRUE(mng);
    mng->edtGroupName->setText(QStringLiteral("离线时改的名字"));
    Wizard.OpenAddGroupForm(QString());
    QPointer<TfrmAddTeam> add = AddGroupForm();
    ASSERT_TRUE(add);
    add->edtGroupName->setText(QStringLiteral("离线时建的群"));

    Server.Kill();
    ASSERT_TRUE(Until([&] { return !Client->Logined(); }));
    const struct {
        const char *What;
        QPointer<QWidget> Window;
        std::function<void()> Confirm;
    } rows[] = {
        {"hand over", owner.data(),
         [&] {
             PickFirstRow(owner);
             Click(owner->btnOK);
         }},
        {"management", mng.data(), [&] { Click(mng->btnOK); }},
        {"create", add.data(), [&] { Click(add->btnOK); }},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.What);
        TToldTexts told;
        row.Confirm();
        EXPECT_TRUE(Until([&] { return told.Texts == QStringList{RequestTexts::NotSignedIn()}; }))
            << told.Texts.join(u'|').toStdString();
        ASSERT_TRUE(row.Window);
        EXPECT_TRUE(row.Window->isVisible());
    }
    EXPECT_EQ(mng->edtGroupName->text(), QStringLiteral("离线时改的名字"));
    EXPECT_EQ(add->edtGroupName->text(), QStringLiteral("离线时建的群"));
    EXPECT_TRUE(owner->zvMembers->GetSelected());
}

// A change made elsewhere while 群组管理 is open (here by the user's own other session, which
// hears it as every member does) shows in the window, and a save sends only what the person
// changed: the other change stays.
TEST_F(TeamDialogsTest, TheManagementWindowFollowsAChangeMadeElsewhereAndKeepsIt)
{
    QPointer<TfrmTeamMng> mng = OpenMng(demoGroup);
    ASSERT_TRUE(mng);
    const TTeamRecord before = Group(demoGroup);
    RawClient other(Server.Port(), QStringLiteral("test01"));
    ASSERT_TRUE(other.SignedIn());
    ASSERT_EQ(other.Code(Request(QStringLiteral("Groups.ModifyGroup"),
                                 {{"groupid", demoGroup},
                                  {"groupname", before.Name},
                                  {"introduction", "另一处改的简介"},
                                  {"notice", before.Notice},
                                  {"joinsetting", before.JoinSetting}})),
              0);
    ASSERT_TRUE(Until(
        [&] { return mng->mmIntroduction->toPlainText() == QStringLiteral("另一处改的简介"); }));

    mng->mmNotice->setPlainText(QStringLiteral("只改了公告"));
    Click(mng->btnOK);
    ASSERT_TRUE(Until([&] { return !mng; }));
    ASSERT_TRUE(Until([&] { return Group(demoGroup).Notice == QStringLiteral("只改了公告"); }));
    EXPECT_EQ(Group(demoGroup).Introduction, QStringLiteral("另一处改的简介"));
    EXPECT_EQ(Group(demoGroup).Name, before.Name);
}

// A change the server refuses leaves 群组管理 open with what was typed, and says why in words.
TEST_F(TeamDialogsTest, ARefusedChangeIsToldOverTheWindowThatStays)
{
    QPointer<TfrmTeamMng> mng = OpenMng(demoGroup);
    ASSERT_TRUE(mng);
    // The server's test hook fails the next such request, whoever sends it.
    ASSERT_EQ(Peer->Code(Request(QStringLiteral("Test.FailRequests"),
                                 {{"name", "Groups.ModifyGroup"}, {"count", 1}})),
              0);
    mng->edtGroupName->setText(QStringLiteral("被拒绝的名字"));
    TToldTexts told;
    Click(mng->btnOK);
    EXPECT_TRUE(Until([&] {
        return told.Texts == QStringList{RefusalText(QStringLiteral("Groups.ModifyGroup"), -2)};
    })) << told.Texts.join(u'|').toStdString();
    ASSERT_TRUE(mng);
    EXPECT_TRUE(mng->isVisible());
    EXPECT_TRUE(mng->btnOK->isEnabled());
    EXPECT_EQ(mng->edtGroupName->text(), QStringLiteral("被拒绝的名字"));
    EXPECT_NE(Group(demoGroup).Name, QStringLiteral("被拒绝的名字"));
}

// A request to join a group goes to each of its managers, and one manager's answer settles it
// for all: it leaves every other manager's message box at once (an open window on it closes),
// and a manager away meanwhile is not offered it at his next sign-in.
TEST_F(TeamDialogsTest, AJoinRequestAnsweredByAnyManagerLeavesEveryManagersBox)
{
    constexpr qint32 group = 102; // test01 owns it, test06 manages it
    const auto inBox = [&](qint32 AUserId) {
        for (const auto &item : Client->MsgBoxManager()->Items()) {
            if (item->FItemType != mbitJoinGroupRequest)
                continue;
            const auto &request = static_cast<const TMsgBoxItem_JoinGroupRequest &>(*item);
            if (request.FGroupId == group && request.FSender == AUserId)
                return true;
        }
        return false;
    };
    // Answered here while test06 is away: not offered to him when he comes.
    RawClient wu(Server.Port(), QStringLiteral("test10"));
    ASSERT_TRUE(wu.SignedIn());
    ASSERT_EQ(wu.Code(Request(QStringLiteral("Search.SendJoinGroupRequest"),
                              {{"groupid", group}, {"content", "想听技术分享"}})),
              0);
    ASSERT_TRUE(Until([&] { return inBox(10010); }));
    Wizard.OpenJoinGroupRequestForm(group, 10010, QStringLiteral("想听技术分享"));
    ASSERT_TRUE(FindJoinGroupRequestForm(group, 10010));
    Click(FindJoinGroupRequestForm(group, 10010)->btnNext);
    ASSERT_TRUE(Until([&] { return !FindJoinGroupRequestForm(group, 10010) && !inBox(10010); }));
    RawClient manager(Server.Port(), QStringLiteral("test06"));
    ASSERT_TRUE(manager.SignedIn());
    const auto reply = manager.WaitFor(QStringLiteral("Users.Login[ACK]"), 0);
    ASSERT_TRUE(reply);
    const TBitNode *waiting = reply->FindNode(u"joingrouprequests");
    EXPECT_TRUE(!waiting || waiting->ChildNodes()->Count() == 0);

    // Answered by test06: it leaves test01's box, and the window open on it.
    RawClient xu(Server.Port(), QStringLiteral("test11"));
    ASSERT_TRUE(xu.SignedIn());
    ASSERT_EQ(xu.Code(Request(QStringLiteral("Search.SendJoinGroupRequest"),
                              {{"groupid", group}, {"content", "我也想加入"}})),
              0);
    ASSERT_TRUE(Until([&] { return inBox(10011); }));
    Wizard.OpenJoinGroupRequestForm(group, 10011, QStringLiteral("我也想加入"));
    QPointer<TfrmJoinGroupRequest> open = FindJoinGroupRequestForm(group, 10011);
    ASSERT_TRUE(open);
    ASSERT_EQ(manager.Code(Request(
                  QStringLiteral("Search.SendJoinGroupResponse"),
                  {{"groupid", group}, {"userid", 10011}, {"content", "人满了"}, {"agree", 0}})),
              0);
    EXPECT_TRUE(Until([&] { return !inBox(10011); }));
    EXPECT_TRUE(Until([&] { return !open; }));
}

// A request to join a group whose answer was lost is worded as one that may not have arrived,
// and a second 发送 does not reach the managers twice: the server takes the repeat as the one
// it has.
TEST_F(TeamDialogsTest, AJoinRequestAskedAgainAfterItWasLostReachesTheManagersOnce)
{
    // test02 owns a group that checks who joins.
    const std::unique_ptr<TBitDocument> made = Peer->Call(Request(
        QStringLiteral("Groups.AddGroup"),
        {{"groupname", "审核群"}, {"introduction", ""}, {"notice", ""}, {"joinsetting", 1}}));
    ASSERT_TRUE(made);
    const qint32 group = made->GetInt32(u"groupid");
    ASSERT_NE(group, 0);
    Wizard.OpenJoinGroupForm(group, QStringLiteral("审核群"), gjsNeedCheck);
    TfrmJoinGroup *form = FindJoinGroupForm(group);
    ASSERT_TRUE(form);
    form->mmContent->setPlainText(QStringLiteral("请让我加入"));
    const int mark = Peer->Mark();

    QString lost;
    WhenModal([&](QWidget *AModal) {
        if (auto *box = qobject_cast<TfrmMessageBox *>(AModal)) {
            lost = box->Text();
            box->SetModalResult(mrOK);
        }
    });
    Client->Timings().RequestAnswerWait = 500ms;
    Server.Pause();
    Click(form->btnNext);
    const bool told = Until([&] { return !lost.isEmpty(); });
    Server.Resume();
    ASSERT_TRUE(told);
    Client->Timings().RequestAnswerWait = 30s;
    EXPECT_TRUE(lost.startsWith(QStringLiteral("加入群请求可能没有送达："))) << lost.toStdString();
    EXPECT_FALSE(lost.contains(QStringLiteral("未能发送")));
    // The server took it once it ran again.
    ASSERT_TRUE(Peer->WaitFor(QStringLiteral("Server:ReceivedJoinGroupRequest"), mark));
    EXPECT_EQ(form->ActivePage(), TfrmJoinGroup::tsConfirm);

    Click(form->btnNext);
    ASSERT_TRUE(Until([&] { return form->ActivePage() == TfrmJoinGroup::tsComplete; }));
    EXPECT_EQ(form->lblCompleteText->Caption(), QStringLiteral("已成功发送了加入群请求。"));
    ASSERT_TRUE(Peer->Sync());
    int received = 0;
    for (const auto &document : Peer->Documents(mark))
        received += document->Name() == u"Server:ReceivedJoinGroupRequest";
    EXPECT_EQ(received, 1) << "the managers got the request twice";
}

} // namespace
