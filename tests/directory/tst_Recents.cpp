// Recent items as a signed-in session keeps them: the sign-in list with the rows it cannot
// resolve left out, the add and remove acknowledgements with their notices, and entries that
// keep their group or room alive.
#include "core/BindingEvents.h"
#include "core/BitDocument.h"
#include "core/GlobalClient.h"
#include "directory/DirectoryNotices.h"
#include "directory/Groups.h"
#include "directory/Recents.h"
#include "directory/Rooms.h"

#include "common/FreshHome.h"
#include "common/LoginReply.h"
#include "common/RequestOutcome.h"
#include "common/TeamDocs.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace TeamDocs;

inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace {

struct Row {
    qint64 sid;
    qint16 kind;
    const char *value;
};

void AddRows(TBitNode *list, const std::vector<Row> &rows)
{
    for (const Row &r : rows) {
        TBitNode *row = Directory(list, "row");
        Int64(row, "sid", r.sid);
        Int16(row, "itemtype", r.kind);
        String(row, "itemvalue", r.value);
        Float64(row, "createtime", 45000.25);
    }
}

// A session signed in as 10001 (without a connection) holding group 7 and room 8.
class Recents : public ::testing::Test {
protected:
    Recents()
    {
        TBitDocument reply;
        FillLoginReply(reply);
        TakeLoginReply(client, reply);
        TBitDocument doc;
        SignInRow(Directory(doc.Root(), "groups"), 7, "seven", 10001, 1);
        SignInRow(Directory(doc.Root(), "rooms"), 8, "eight", 10001, 1);
        client.GroupManager()->InitWhenLoginSuccess(&doc);
        client.RoomManager()->InitWhenLoginSuccess(&doc);
        for (const auto *notice : {&Notices::OnAddRecentItem, &Notices::OnRemoveRecentItem}) {
            events.push_back(
                notice->Subscribe([this, name = notice->Name()](quint8 kind, qint32 id) {
                    notices << QStringLiteral("%1 %2 %3").arg(name.mid(9)).arg(int(kind)).arg(id);
                }));
        }
    }

    void SignInWith(const std::vector<Row> &rows)
    {
        TBitDocument doc;
        AddRows(Directory(doc.Root(), "items"), rows);
        recents->InitWhenLoginSuccess(&doc);
    }
    void Ack(const char *name, const std::function<void(TBitNode *)> &fill, qint32 code = 0)
    {
        TBitDocument doc;
        doc.SetName(name);
        Int32(doc.Root(), "errorcode", code);
        fill(doc.Root());
        FireEvent(doc.Name(), &doc);
    }
    void AddAck(qint64 sid, qint16 kind, const QString &value, qint32 code = 0)
    {
        Ack(
            "RecentItems.AddRecentItem[ACK]",
            [&](TBitNode *root) {
                Int64(root, "sid", sid);
                Int16(root, "itemtype", kind);
                String(root, "itemvalue", value);
                Float64(root, "createtime", 45100.5);
            },
            code);
    }
    void RemoveAck(qint64 sid)
    {
        Ack("RecentItems.RemoveRecentItem[ACK]", [&](TBitNode *root) { Int64(root, "sid", sid); });
    }
    QStringList Order() const
    {
        QStringList order;
        for (const auto &item : *recents->RecentItems())
            order << QStringLiteral("%1:%2#%3")
                         .arg(item->ItemType())
                         .arg(item->ItemValue())
                         .arg(item->SID());
        return order;
    }

    FreshHome home;
    TGlobalClient client;
    TRecentItemManager *recents = client.RecentItemManager();
    QStringList notices;
    std::vector<std::unique_ptr<TBindingEvent>> events;
};

} // namespace

TEST_F(Recents, TheSignInListSkipsRowsItCannotResolve)
{
    SignInWith({{1, 2, "7"},     // group 7
                {2, 2, "70"},    // a group the user does not belong to
                {3, 3, "0"},     // no id
                {4, 1, "10099"}, // no such contact
                {5, 4, "5"},     // another kind: kept without an object
                {6, 3, "8"},     // room 8
                {7, 2, "x"}});   // not a number
    EXPECT_EQ(Order(), (QStringList{"2:7#1", "4:5#5", "3:8#6"}));
    const TRecentItem *group = recents->FindItem(2, "7", true);
    ASSERT_TRUE(group);
    EXPECT_EQ(group->Group(), client.GroupManager()->FindGroup(7, true));
    EXPECT_FALSE(group->Room());
    EXPECT_FALSE(group->Contact());
    EXPECT_DOUBLE_EQ(group->CreateTime(), UTCToLocalTime(45000.25));
    const TRecentItem *other = recents->FindItemBySID(5, true);
    ASSERT_TRUE(other);
    EXPECT_FALSE(other->Group() || other->Room() || other->Contact());
    EXPECT_EQ(recents->FindItem(3, "8", false)->Room(), client.RoomManager()->FindRoom(8, true));

    // Sign-out keeps the list; the next sign-in replaces it.
    client.Logout();
    EXPECT_EQ(Order().size(), 3);
    SignInWith({{9, 3, "8"}});
    EXPECT_EQ(Order(), QStringList{"3:8#9"});
}

TEST_F(Recents, AnAddAcknowledgementMovesOrInsertsAtTheTop)
{
    SignInWith({{1, 2, "7"}, {2, 3, "8"}});
    // Already listed: one entry, on top, its server id kept, its time the new one.
    AddAck(99, 3, "8");
    EXPECT_EQ(Order(), (QStringList{"3:8#2", "2:7#1"}));
    EXPECT_DOUBLE_EQ(recents->FindItemBySID(2, true)->CreateTime(), UTCToLocalTime(45100.5));
    // Failures, unknown objects and values that are no id change nothing.
    AddAck(100, 2, "7", 4);
    AddAck(101, 2, "70");
    AddAck(102, 2, "0");
    AddAck(103, 1, "10099");
    EXPECT_EQ(Order(), (QStringList{"3:8#2", "2:7#1"}));
    // A new entry of another kind goes on top without an object.
    AddAck(104, 5, "3");
    EXPECT_EQ(Order(), (QStringList{"5:3#104", "3:8#2", "2:7#1"}));
    EXPECT_EQ(notices, (QStringList{"AddRecentItem 3 8", "AddRecentItem 5 3"}));
}

TEST_F(Recents, ARemovalThatDoesNotLeaveIsNotAnnouncedAndTheEntryGoesOnTheAcknowledgement)
{
    SignInWith({{1, 2, "7"}, {2, 3, "8"}});
    // This session has no connection: the removals do not leave, and nothing is announced.
    EXPECT_EQ(OutcomeOf(recents->RemoveItem(2, "7")).Outcome, TRequestOutcome::NotSent);
    EXPECT_EQ(OutcomeOf(recents->RemoveItem(2, "70")).Outcome, TRequestOutcome::Refused);
    EXPECT_EQ(Order().size(), 2);
    EXPECT_EQ(notices, QStringList());
    RemoveAck(55); // unknown: nothing
    RemoveAck(1);
    EXPECT_EQ(Order(), QStringList{"3:8#2"});
    EXPECT_EQ(notices, (QStringList{"RemoveRecentItem 2 7"}));

    // Signed out: no notice, nothing asked.
    notices.clear();
    client.Logout();
    recents->RemoveItem(3, "8").Background();
    EXPECT_EQ(notices, QStringList());
}

TEST_F(Recents, AnEntryKeepsItsGroupAliveAfterTheGroupIsGone)
{
    SignInWith({{1, 2, "7"}});
    TBitDocument doc; // the next sign-in of the group manager has no groups
    client.GroupManager()->InitWhenLoginSuccess(&doc);
    EXPECT_FALSE(client.GroupManager()->FindGroup(7, true));
    const TRecentItem *entry = recents->FindItemBySID(1, true);
    ASSERT_TRUE(entry && entry->Group());
    EXPECT_EQ(entry->Group()->GroupName(), "seven");
}
