// The contact list as the sign-in reply builds it and as the contact replies and the
// blacklist push change it, fed with documents on the bus as the connection would.
#include "common/FreshHome.h"
#include "common/LoginReply.h"
#include "common/NoticeRecorder.h"

#include "core/BindingEvents.h"
#include "core/BitDocument.h"
#include "core/GlobalClient.h"
#include "core/Nodes.h"
#include "core/Notices.h"
#include "directory/Contacts.h"
#include "directory/DirectoryNotices.h"
#include "platform/DebugOutput.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace {

using namespace ::Nodes;

// Returns the group's "contacts" node, not its row, so the result can be handed straight to
// AddContactRow. A group given no contacts keeps that node, empty.
TBitNode *AddGroup(TBitNode *groups, qint32 id, const QString &name)
{
    TBitNode *row = Directory(groups, "row");
    Int32(row, "$1", id);
    String(row, "$2", name);
    Int16(row, "$3", 0);
    Int16(row, "$4", 0);
    Int16(row, "$5", 1);
    Int16(row, "$6", 0);
    return Directory(row, "contacts");
}

// The texts are derived from the id, so a test can tell which row it reads: 10002 has the remark
// "备注10002" and the user name "user10002". The row is returned so that a test can overwrite single
// values before it signs in.
TBitNode *AddContactRow(TBitNode *contacts, qint32 id, TLoginStatus status = lsOffline)
{
    TBitNode *row = Directory(contacts, "row");
    Int32(row, "$1", id);
    String(row, "$3", QStringLiteral("备注%1").arg(id));
    // Written as unsigned where its neighbours are signed. The contact must still give a signed
    // 16-bit value, which RowsAreReadByWidth checks with 0xFFFF.
    UInt16(row, "$4", 0);
    Int16(row, "$5", 0);
    Int16(row, "$6", 1);
    Int16(row, "$7", 0);
    String(row, "$8", QStringLiteral("user%1").arg(id));
    Int16(row, "$9", 0);
    String(row, "$10", QStringLiteral("昵称%1").arg(id));
    String(row, "$11", QStringLiteral("姓名%1").arg(id));
    Int16(row, "$12", 1);
    Int32(row, "$13", 3);
    String(row, "$14", QStringLiteral("客户端组"));
    String(row, "$15", QString());
    String(row, "$16", QString());
    UInt8(row, "$17", status);
    UInt8(row, "$17.1", 1);
    Float64(row, "$20", 45000.25);
    return row;
}

// The contact record of the add-contact reply.
void AddContactRecord(TBitNode *root, qint32 id, qint32 groupId)
{
    Int32(root, "contactid", id);
    Int32(root, "contactgroupid", groupId);
    String(root, "remarkname", QStringLiteral("新备注"));
    for (const char *name : {"hidewhenonline", "onlinewhenhide", "remindmewhenlogin", "nomessage"})
        Int16(root, name, 0);
    String(root, "username", QStringLiteral("user%1").arg(id));
    Int16(root, "usertype", 0);
    for (const char *name : {"nickname", "signature", "actualname"})
        String(root, name, QStringLiteral("%1-%2").arg(QLatin1String(name)).arg(id));
    Int16(root, "sex", 2);
    for (const char *name :
         {"age", "birth_year", "birth_month", "birth_day", "country", "province", "city", "area"})
        Int16(root, name, 7);
    for (const char *name :
         {"address", "telephone", "telephone_short", "telephone2", "telephone2_short", "mobile",
          "mobile_short", "mobile2", "mobile2_short", "fax", "qq", "weixin", "weibo", "email",
          "roomname", "roomnumber", "idnumber", "carnumber", "homepage"})
        String(root, name, QStringLiteral("v"));
    Int32(root, "departid", 4);
    for (const char *name :
         {"departname", "jobtitle", "jobnumber", "introduction", "facefile", "photofile"})
        String(root, name, QString());
    // Busy counts as online, so adding this contact raises the online count of its group.
    UInt8(root, "loginstatus", lsBusy);
}

// The notices of the contact list, in order, with what a listener sees while each runs.
class ContactNotices {
public:
    ContactNotices()
    {
        FRecorder.ListenAll(Notices::OnAddContact, Notices::OnOtherUserInfoChanged,
                            Notices::OnAddContactGroup, Notices::OnChangeContactGroupName,
                            Notices::OnChangeContactGroupSetting,
                            Notices::OnChangeContactRemarkName, Notices::OnChangeContactSetting,
                            Notices::OnMoveContact, Notices::OnMoveToBlackList,
                            Notices::OnRemoveContact, Notices::OnRemoveContactGroup);
    }
    // Hands over the entries and empties the list, so a second call would give just what came in
    // between.
    QStringList Take() { return std::exchange(FEntries, {}); }
    // An optional hook that runs inside the notice, after its entry is recorded. Tests use it to
    // look at the contact list at that very moment.
    std::function<void(const QString &name)> OnNotice;

private:
    // Stands before FRecorder because the recorder's listener writes here: destruction runs in
    // reverse, so the recorder goes first.
    QStringList FEntries;
    NoticeRecorder FRecorder{[this](const QString &name, qint64 first, qint64 second) {
        // An entry reads name, first value, second value, such as "Client:OnMoveContact 10002 5".
        FEntries << QStringLiteral("%1 %2 %3").arg(name).arg(first).arg(second);
        if (OnNotice)
            OnNotice(name);
    }};
};

class ContactsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The sink is set before the sign-in so that lines logged by it are caught too. The
        // previous one is kept for TearDown, because this lambda holds the fixture's address and
        // must not outlive it.
        FPreviousSink = SetDebugOutputSink([this](const QString &line) { FLog << line; });
        FillLoginReply(FReply);
        TakeLoginReply(Client, FReply);
        UInt8(FReply.Root(), "userdata_clienttype", 1);
        TBitNode *groups = Directory(FReply.Root(), "contactgroups");
        TBitNode *mine = AddGroup(groups, 0, QStringLiteral("我的好友"));
        // Group 0 mixes an online contact, the user's own row and a hidden contact, so the kept
        // order, the skipped row and the online count can be checked on one group.
        AddContactRow(mine, 10002, lsOnline);
        AddContactRow(mine, 10001); // the user's own row
        AddContactRow(mine, 10003, lsHide);
        AddContactRow(AddGroup(groups, 1, QStringLiteral("陌生人")), 10009);
        AddGroup(groups, 2, QStringLiteral("黑名单"));
        AddContactRow(AddGroup(groups, 5, QStringLiteral("项目伙伴")), 10005, lsBusy);
        Contacts()->InitWhenLoginSuccess(&FReply);
    }
    void TearDown() override { SetDebugOutputSink(FPreviousSink); }

    TContactManager *Contacts() { return Client.ContactManager(); }
    // Fires a reply as the connection would: "errorcode" first, then the nodes fill adds.
    void Reply(const char *name, const std::function<void(TBitNode *)> &fill, qint32 code = 0)
    {
        TBitDocument doc;
        doc.SetName(QLatin1String(name));
        Int32(doc.Root(), "errorcode", code);
        fill(doc.Root());
        FireEvent(doc.Name(), &doc);
    }
    QList<qint32> IdsOf(qint32 groupId)
    {
        QList<qint32> ids;
        TContactGroup *group = Contacts()->GetContactGroup(groupId, true);
        // Testing group in the loop condition gives an empty list for a group that does not exist.
        // An empty result therefore does not prove that the group is there.
        for (int i = 0; group && i < group->ContactList()->Count(); ++i)
            ids << group->ContactList()->Items(i)->UserId();
        return ids;
    }
    bool Logged(const char *tag) const
    {
        // Matches the tag anywhere in a line, and FLog reaches back to the start of SetUp, so a
        // tag should be specific to the reply under test.
        return std::any_of(FLog.begin(), FLog.end(),
                           [tag](const QString &line) { return line.contains(tag); });
    }

    FreshHome Home;
    TGlobalClient Client;
    ContactNotices Notice;
    QStringList FLog;

private:
    TBitDocument FReply;
    DebugOutputSink FPreviousSink;
};

} // namespace

TEST_F(ContactsTest, SignInPutsMyDevicesFirstAndSkipsTheOwnRow)
{
    TContactGroupList *groups = Contacts()->Groups();
    // Four groups come from the reply; the fifth is made by the list itself and goes first.
    ASSERT_EQ(groups->Count(), 5);
    TContactGroup *devices = groups->Items(0);
    EXPECT_EQ(devices->ContactGroupId(), 99999);
    EXPECT_EQ(devices->ContactGroupName(), QStringLiteral("我的设备"));
    ASSERT_EQ(devices->ContactList()->Count(), 1);
    TContact *own = devices->ContactList()->Items(0);
    // 10001 is the signed-in user, whose row came in group 0. That row is skipped there, and the
    // look-up by this id gives the device contact instead.
    EXPECT_EQ(own->UserId(), 10001);
    EXPECT_TRUE(own->FaceFile().endsWith(QStringLiteral("Images/WebBrowser/myDevice.png")));
    EXPECT_EQ(Contacts()->FindContact(QStringLiteral("10001"), true), own);
    EXPECT_EQ(own->ContactGroup().get(), devices);

    EXPECT_EQ(IdsOf(0), (QList<qint32>{10002, 10003}));
    EXPECT_EQ(Contacts()->GetMyContactsGroup()->OnlineCount(), 1); // hidden is not online
    EXPECT_EQ(Contacts()->GetStrangerGroup()->ContactGroupName(), QStringLiteral("陌生人"));
    EXPECT_EQ(Contacts()->GetBlackListGroup()->ContactGroupId(), 2);
    // The one contact there is busy, which counts as online.
    EXPECT_EQ(Contacts()->GetContactGroup(5, true)->OnlineCount(), 1);

    // The same look-up takes a user name or an id written as text.
    TContact *wang = Contacts()->FindContact(QStringLiteral("user10002"), true);
    ASSERT_TRUE(wang);
    EXPECT_EQ(wang->RemarkName(), QStringLiteral("备注10002"));
    EXPECT_EQ(wang->RemindMeWhenLogin(), 1);
    EXPECT_EQ(wang->Sex(), usMan);
    EXPECT_EQ(wang->DepartId(), 3);
    EXPECT_EQ(wang->ModifyTime(), 45000.25);
    // The id is matched as text: with a leading zero it would be the same number, yet it finds
    // nobody.
    EXPECT_FALSE(Contacts()->FindContact(QStringLiteral("010002"), true));
    // The long name is "联系人/" and the name of the contact's group. For somebody who is not in the
    // list it is an empty text.
    EXPECT_EQ(Contacts()->GetLongContractName(QStringLiteral("10005")),
              QStringLiteral("联系人/项目伙伴"));
    EXPECT_EQ(Contacts()->GetLongContractName(QStringLiteral("10099")), QString());
}

TEST_F(ContactsTest, RowsAreReadByWidth)
{
    TBitDocument reply;
    FillLoginReply(reply);
    TBitNode *contacts =
        AddGroup(Directory(reply.Root(), "contactgroups"), 0, QStringLiteral("我的"));
    TBitNode *row = AddContactRow(contacts, 10002);
    // 0xFFFF has the same 16 bits as -1 in a signed value. The -1 expected below shows that the
    // bits are kept and the value is neither clamped nor refused.
    row->ChildNodes()->FindNode(u"$4")->AsUInt16()->SetValue(0xFFFF);
    // 5 is no known sex, so it must become usNone instead of an enum value that does not exist.
    row->ChildNodes()->FindNode(u"$12")->AsInt16()->SetValue(5);
    Contacts()->InitWhenLoginSuccess(&reply);
    TContact *contact = Contacts()->FindContact(QStringLiteral("10002"), true);
    ASSERT_TRUE(contact);
    EXPECT_EQ(contact->HideWhenOnline(), -1);
    EXPECT_EQ(contact->Sex(), usNone);
}

TEST_F(ContactsTest, TheOwnDeviceIsOnlineForPhoneAndTabletKinds)
{
    // 0x84 is 132, which fits a quint8 but would be -124 as a signed byte, so ClientType() has to
    // give back 132. The table also shows that the online kinds are no plain range: 3 and 6 are
    // in, 7 is not.
    const struct {
        int code;
        TLoginStatus status;
    } cases[] = {{0x84, lsOnline}, {2, lsOffline}, {3, lsOnline},
                 {6, lsOnline},    {1, lsOffline}, {7, lsOffline}};
    for (const auto &c : cases) {
        TBitDocument reply;
        // No "contactgroups" is added here, and the own device must be found all the same: it does
        // not depend on the group rows.
        FillLoginReply(reply);
        UInt8(reply.Root(), "userdata_clienttype", quint8(c.code));
        Contacts()->InitWhenLoginSuccess(&reply);
        TContact *own = Contacts()->FindContact(QStringLiteral("10001"), true);
        ASSERT_TRUE(own) << c.code;
        EXPECT_EQ(own->LoginStatus(), c.status) << c.code;
        EXPECT_EQ(own->ClientType(), c.code) << c.code;
    }
}

TEST_F(ContactsTest, ASignInAgainLeavesHeldObjectsAlive)
{
    // This share keeps 10005 alive through the second sign-in, while the weak pointer below
    // watches 10002 without extending its life.
    std::shared_ptr<TContact> held =
        Contacts()->FindContact(QStringLiteral("10005"), true)->shared_from_this();
    std::weak_ptr<TContact> dropped =
        Contacts()->FindContact(QStringLiteral("10002"), true)->weak_from_this();
    TBitDocument reply;
    FillLoginReply(reply);
    TBitNode *groups = Directory(reply.Root(), "contactgroups");
    // Group 5 is left out, so the held contact loses its group while it lives on itself.
    for (qint32 id : {0, 1, 2})
        AddGroup(groups, id, QStringLiteral("固定"));
    Contacts()->InitWhenLoginSuccess(&reply);
    // Three groups from the reply and the device group make 4: the old groups are replaced, not
    // merged.
    EXPECT_EQ(Contacts()->Groups()->Count(), 4);
    EXPECT_EQ(IdsOf(0), QList<qint32>());
    // The held contact is intact; one nobody holds is gone.
    EXPECT_EQ(held->UserName(), QStringLiteral("user10005"));
    EXPECT_TRUE(dropped.expired());
    // The group a held contact names may be gone: it then names none.
    EXPECT_EQ(held->ContactGroup(), nullptr);
}

TEST_F(ContactsTest, GroupRepliesAddRenameSetAndRemove)
{
    Reply("Contacts.AddContactGroup[ACK]", [](TBitNode *root) {
        Int32(root, "contactgroupid", 6);
        String(root, "contactgroupname", QStringLiteral("新分组"));
        for (const char *name :
             {"hidewhenonline", "onlinewhenhide", "remindmewhenlogin", "nomessage"})
            Int16(root, name, 0);
        Int16(root, "ordervalue", 4);
        Float64(root, "createtime", 45000.5);
    });
    TContactGroup *added = Contacts()->GetContactGroup(6, true);
    ASSERT_TRUE(added);
    EXPECT_EQ(Contacts()->Groups()->Items(Contacts()->Groups()->Count() - 1), added);
    // The reply's time is UTC and the group keeps local time, so the expected value goes through
    // the same conversion.
    EXPECT_EQ(added->CreateTime(), UTCToLocalTime(45000.5));

    Reply("Contacts.ChangeContactGroupName[ACK]", [](TBitNode *root) {
        Int32(root, "contactgroupid", 6);
        String(root, "contactgroupname", QStringLiteral("改名"));
    });
    // The pointer fetched before this reply shows the new name: the group is renamed in place, not
    // replaced.
    EXPECT_EQ(added->ContactGroupName(), QStringLiteral("改名"));

    Reply("Contacts.ChangeContactGroupSetting[ACK]", [](TBitNode *root) {
        Int32(root, "contactgroupid", 5);
        Int16(root, "hidewhenonline", 1);
        Int16(root, "onlinewhenhide", 0);
        Int16(root, "remindmewhenlogin", 1);
        Int16(root, "nomessage", 1);
    });
    EXPECT_EQ(Contacts()->GetContactGroup(5, true)->NoMessage(), 1);

    // Removing a group: the listener still finds it; its contacts then end my contacts.
    bool heldDuringNotice = false;
    // The hook reads the list in the middle of the removal, which no check after Reply could do.
    // It runs again when group 1 is named below and then sets the flag to false, since group 5 is
    // gone by that time; the flag must be checked before that.
    Notice.OnNotice = [&](const QString &name) {
        if (name == Notices::OnRemoveContactGroup.Name())
            heldDuringNotice = Contacts()->GetContactGroup(5, true) != nullptr;
    };
    Reply("Contacts.RemoveContactGroup[ACK]",
          [](TBitNode *root) { Int32(root, "contactgroupid", 5); });
    EXPECT_TRUE(heldDuringNotice);
    EXPECT_FALSE(Contacts()->GetContactGroup(5, true));
    EXPECT_EQ(IdsOf(0), (QList<qint32>{10002, 10003, 10005}));
    // 10002 is online and 10005 busy, while 10003 is hidden and does not count, hence 2.
    EXPECT_EQ(Contacts()->GetMyContactsGroup()->OnlineCount(), 2);
    // Besides the lists, the contact's own link to its group has to follow the move, or it would
    // still point to the removed group.
    EXPECT_EQ(Contacts()->FindContact(QStringLiteral("10005"), true)->ContactGroup().get(),
              Contacts()->GetMyContactsGroup());

    // A fixed group is never removed; its notice still comes.
    Reply("Contacts.RemoveContactGroup[ACK]",
          [](TBitNode *root) { Int32(root, "contactgroupid", 1); });
    EXPECT_TRUE(Contacts()->GetContactGroup(1, true));
    EXPECT_EQ(IdsOf(1), (QList<qint32>{10009}));

    // Each of the five replies leaves one entry, in the order they were fired.
    EXPECT_EQ(Notice.Take(),
              (QStringList{"Client:OnAddContactGroup 6 0", "Client:OnChangeContactGroupName 6 0",
                           "Client:OnChangeContactGroupSetting 5 0",
                           "Client:OnRemoveContactGroup 5 0", "Client:OnRemoveContactGroup 1 0"}));
}

TEST_F(ContactsTest, ContactRepliesAddMoveBlockAndRemove)
{
    // A new user lands at the end of the named group.
    Reply("Contacts.AddContact[ACK]", [](TBitNode *root) { AddContactRecord(root, 10007, 5); });
    EXPECT_EQ(IdsOf(5), (QList<qint32>{10005, 10007}));
    EXPECT_EQ(Contacts()->GetContactGroup(5, true)->OnlineCount(), 2);
    // A user held already (a stranger) stays where it is and is updated in place.
    Reply("Contacts.AddContact[ACK]", [](TBitNode *root) { AddContactRecord(root, 10009, 0); });
    // The reply names group 0, but a contact already held is not moved by it. Its notice is
    // OnOtherUserInfoChanged rather than OnAddContact, as the list at the end shows.
    EXPECT_EQ(IdsOf(1), (QList<qint32>{10009}));
    EXPECT_EQ(Contacts()->FindContact(QStringLiteral("10009"), true)->RemarkName(),
              QStringLiteral("新备注"));

    Reply("Contacts.ChangeContactRemarkName[ACK]", [](TBitNode *root) {
        Int32(root, "contactid", 10002);
        String(root, "remarkname", QStringLiteral("小王"));
    });
    Reply("Contacts.ChangeContactSetting[ACK]", [](TBitNode *root) {
        Int32(root, "contactid", 10002);
        // Sent as UInt16 where the other three are Int16, and read as -1 just like the value in a
        // sign-in row.
        UInt16(root, "hidewhenonline", 0xFFFF);
        Int16(root, "onlinewhenhide", 1);
        Int16(root, "remindmewhenlogin", 0);
        Int16(root, "nomessage", 1);
    });
    TContact *wang = Contacts()->FindContact(QStringLiteral("10002"), true);
    EXPECT_EQ(wang->RemarkName(), QStringLiteral("小王"));
    EXPECT_EQ(wang->HideWhenOnline(), -1);
    EXPECT_EQ(wang->NoMessage(), 1);

    Reply("Contacts.MoveContact[ACK]", [](TBitNode *root) {
        Int32(root, "contactid", 10002);
        Int32(root, "contactgroupid", 5);
    });
    EXPECT_EQ(IdsOf(0), (QList<qint32>{10003}));
    // The moved contact goes to the end of the group, not to a place by its id.
    EXPECT_EQ(IdsOf(5), (QList<qint32>{10005, 10007, 10002}));
    // 10003 is left and hidden, which gives 0. Group 5 now counts 10005, 10007 and 10002, which
    // gives 3.
    EXPECT_EQ(Contacts()->GetMyContactsGroup()->OnlineCount(), 0);
    EXPECT_EQ(Contacts()->GetContactGroup(5, true)->OnlineCount(), 3);
    // An unknown contact to a known group: the notice only.
    Reply("Contacts.MoveContact[ACK]", [](TBitNode *root) {
        Int32(root, "contactid", 10088);
        Int32(root, "contactgroupid", 0);
    });

    // The reply names no group; the contact goes to the fixed group 2.
    Reply("Contacts.MoveToBlackList[ACK]",
          [](TBitNode *root) { Int32(root, "contactid", 10003); });
    EXPECT_EQ(IdsOf(2), (QList<qint32>{10003}));

    // Removal: the notice comes while the contact is still held; a view's share outlives it.
    std::shared_ptr<TContact> viewHeld = wang->shared_from_this();
    bool heldDuringNotice = false;
    // The hook runs for each recorded notice, hence the test of the name. The flag starts as
    // false, so a removal notice that never comes fails the check as well.
    Notice.OnNotice = [&](const QString &name) {
        if (name == Notices::OnRemoveContact.Name())
            heldDuringNotice = Contacts()->FindContact(QStringLiteral("10002"), true) != nullptr;
    };
    Reply("Contacts.RemoveContact[ACK]", [](TBitNode *root) { Int32(root, "contactid", 10002); });
    EXPECT_TRUE(heldDuringNotice);
    EXPECT_FALSE(Contacts()->FindContact(QStringLiteral("10002"), true));
    EXPECT_EQ(viewHeld->RemarkName(), QStringLiteral("小王"));
    // Group 5 still exists at this point, so the null does not come from an expired group: the
    // removal itself cuts the link.
    EXPECT_EQ(viewHeld->ContactGroup(), nullptr);

    // The order of the values differs: OnAddContact gives the group and then the contact,
    // OnMoveContact the contact and then the group.
    EXPECT_EQ(Notice.Take(),
              (QStringList{"Client:OnAddContact 5 10007", "Client:OnOtherUserInfoChanged 10009 0",
                           "Client:OnChangeContactRemarkName 10002 0",
                           "Client:OnChangeContactSetting 10002 0", "Client:OnMoveContact 10002 5",
                           "Client:OnMoveContact 10088 0", "Client:OnMoveToBlackList 10003 0",
                           "Client:OnRemoveContact 10002 0"}));
}

TEST_F(ContactsTest, BadAndFailedRepliesChangeNothing)
{
    const QList<qint32> before = IdsOf(0);
    // A failed reply: nothing at all.
    Reply(
        "Contacts.MoveContact[ACK]",
        [](TBitNode *root) {
            // Both ids are good ones, so it is the code 7 alone that stops this move.
            Int32(root, "contactid", 10002);
            Int32(root, "contactgroupid", 5);
        },
        7);
    // A group the list does not hold.
    Reply("Contacts.MoveContact[ACK]", [](TBitNode *root) {
        Int32(root, "contactid", 10002);
        Int32(root, "contactgroupid", 77);
    });
    // 10008 is not held and 77 is no group, so the contact must not be created without a place to
    // go.
    Reply("Contacts.AddContact[ACK]", [](TBitNode *root) { AddContactRecord(root, 10008, 77); });
    // Missing nodes.
    Reply("Contacts.MoveContact[ACK]", [](TBitNode *root) { Int32(root, "contactid", 10002); });
    Reply("Contacts.AddContact[ACK]", [](TBitNode *root) {
        // 10002 is held, so a complete record would update it in place and set the remark "新备注".
        // The old remark checked below shows that nothing is applied when a node turns out to be
        // missing.
        AddContactRecord(root, 10002, 0);
        TBitNode *sex = root->ChildNodes()->FindNode(u"sex");
        // Remove takes the node out of the list and leaves it to the caller, so it is deleted
        // here.
        root->ChildNodes()->Remove(sex);
        delete sex;
    });
    Reply("Contacts.AddContactGroup[ACK]", [](TBitNode *root) {
        Int32(root, "contactgroupid", 5); // held already
        String(root, "contactgroupname", QStringLiteral("重复"));
        for (const char *name :
             {"hidewhenonline", "onlinewhenhide", "remindmewhenlogin", "nomessage", "ordervalue"})
            Int16(root, name, 0);
        Float64(root, "createtime", 45000.5);
    });
    EXPECT_EQ(IdsOf(0), before);
    EXPECT_EQ(IdsOf(5), (QList<qint32>{10005}));
    EXPECT_FALSE(Contacts()->FindContact(QStringLiteral("10008"), true));
    EXPECT_EQ(Contacts()->FindContact(QStringLiteral("10002"), true)->RemarkName(),
              QStringLiteral("备注10002"));
    EXPECT_EQ(Contacts()->GetContactGroup(5, true)->ContactGroupName(),
              QStringLiteral("项目伙伴"));
    EXPECT_EQ(Notice.Take(), QStringList());
    // These replies raise no notice but leave a trace: the log names the handler and, for the
    // shortened record, the node it lacked.
    EXPECT_TRUE(Logged("TNotifyFromServer.OnMoveContactAckExecute"));
    EXPECT_TRUE(Logged("TNotifyFromServer.OnAddContactAckExecute"));
    EXPECT_TRUE(Logged("TNotifyFromServer.OnAddContactGroupAckExecute"));
    EXPECT_TRUE(Logged("\"sex\" is missing"));
}

TEST_F(ContactsTest, AStrangerIsMadeOnceAndFirst)
{
    Contacts()->StrangerNeeded(10020, QStringLiteral("test20"), QStringLiteral("霞"),
                               QStringLiteral("罗霞"), true);
    // A new stranger goes in front of 10009, whereas the add-contact reply puts a new contact at
    // the end.
    EXPECT_EQ(IdsOf(1), (QList<qint32>{10020, 10009}));
    TContact *stranger = Contacts()->FindContact(QStringLiteral("test20"), true);
    ASSERT_TRUE(stranger);
    EXPECT_EQ(stranger->Sex(), usNone);
    EXPECT_EQ(stranger->ActualName(), QStringLiteral("罗霞"));
    // The first call names the stranger just made, the second a contact of group 0. Being held in
    // either group is enough: no row is added and no further notice comes.
    Contacts()->StrangerNeeded(10020, QString(), QString(), QString(), true);
    Contacts()->StrangerNeeded(10002, QString(), QString(), QString(), true);
    EXPECT_EQ(IdsOf(1), (QList<qint32>{10020, 10009}));
    EXPECT_EQ(Notice.Take(), QStringList{"Client:OnAddContact 1 10020"});
}

TEST_F(ContactsTest, BlacklistPushNotesTheUserOnceAndSignOutMarksAllOffline)
{
    // The same push comes twice and the second must not add the id again, so the list below holds
    // a single "1024". Unlike a reply, the push carries no "errorcode".
    for (int i = 0; i < 2; ++i) {
        TBitDocument push;
        push.SetName(QStringLiteral("Server:MoveToBlackList"));
        Int32(push.Root(), "userid", 1024);
        FireEvent(push.Name(), &push);
    }
    EXPECT_EQ(Client.WhoMoveMeToBlackList(), QStringList{"1024"});

    Contacts()->UpdateDataWhenLogout();
    for (int g = 0; g < Contacts()->Groups()->Count(); ++g) {
        TContactGroup *group = Contacts()->Groups()->Items(g);
        // The count of a group and the status of its contacts are both checked, so neither can be
        // left stale.
        EXPECT_EQ(group->OnlineCount(), 0);
        for (int c = 0; c < group->ContactList()->Count(); ++c)
            EXPECT_EQ(group->ContactList()->Items(c)->LoginStatus(), lsOffline);
    }
    // Signing out changes statuses and drops no group: the four from the reply and the device
    // group are still there.
    EXPECT_EQ(Contacts()->Groups()->Count(), 5);
}
