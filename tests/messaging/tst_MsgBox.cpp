// The message box: unread counts and sources, ignoring, removal, and the requests and answers
// of the sign-in reply.
#include "messaging/MsgBox.h"

#include "common/NoticeRecorder.h"
#include "core/BindingEvents.h"
#include "core/BitDocument.h"
#include "directory/DirectoryNotices.h"
#include "messaging/MessagingNotices.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

std::unique_ptr<TMsgBoxItem> Chat(qint32 sender)
{
    auto item = std::make_unique<TMsgBoxItem_ChatMsg>();
    item->FSender_UserId = sender;
    return item;
}

std::unique_ptr<TMsgBoxItem> Group(qint32 group, bool blink = true)
{
    auto item = std::make_unique<TMsgBoxItem_GroupChatMsg>();
    item->FGroupId = group;
    item->FNeedBlink = blink;
    return item;
}

std::unique_ptr<TMsgBoxItem> Room(qint32 room)
{
    auto item = std::make_unique<TMsgBoxItem_RoomChatMsg>();
    item->FRoomId = room;
    return item;
}

// The notices of the box, in order, with their first parameter.
class BoxNotices {
public:
    BoxNotices()
    {
        FRecorder.ListenAll(Notices::OnMsgBoxBeforeChange, Notices::OnMsgBoxAfterChange,
                            Notices::OnStopBlinkUserFace, Notices::Group.OnStopBlink,
                            Notices::Room.OnStopBlink, Notices::OnStopAllBlink);
    }
    QStringList Take() { return std::exchange(FEntries, {}); }

private:
    QStringList FEntries;
    NoticeRecorder FRecorder{[this](const QString &name, qint64 first, qint64) {
        FEntries << name.mid(int(qstrlen("Client:On"))) + QStringLiteral(" %1").arg(first);
    }};
};

} // namespace

TEST(MsgBox, CountsUnreadItemsAndTheirSources)
{
    TMsgBoxManager box;
    for (int i = 0; i < 3; ++i)
        TMsgBoxManager::InsertFront(box.Items(), Chat(10002));
    TMsgBoxManager::InsertFront(box.Items(), Chat(10003));
    qint32 sources = -1;
    EXPECT_EQ(box.GetUnReadMsgBoxItemCount(false, sources), 4);
    EXPECT_EQ(sources, 2);

    // A group set to no hint: its items do not blink, but the group is still a source.
    TMsgBoxManager::InsertFront(box.Items(), Group(101, false));
    EXPECT_EQ(box.GetUnReadMsgBoxItemCount(true, sources), 4);
    EXPECT_EQ(sources, 3);
    // A room of the same number is another source; system messages are none.
    TMsgBoxManager::InsertFront(box.Items(), Room(101));
    TMsgBoxManager::InsertFront(box.Items(), std::make_unique<TMsgBoxItem_System>());
    EXPECT_EQ(box.GetUnReadMsgBoxItemCount(false, sources), 7);
    EXPECT_EQ(sources, 4);

    // The newest unread item comes first; with blinking asked, the no-hint group is passed.
    EXPECT_EQ(box.GetFirstUnReadMsgBoxItem(false)->FItemType, mbitSystem);
    box.Items()[0]->FReaded = true;
    EXPECT_EQ(box.GetFirstUnReadMsgBoxItem(false)->FItemType, mbitRoomChatMsg);
    box.Items()[1]->FReaded = true;
    EXPECT_EQ(box.GetFirstUnReadMsgBoxItem(true)->FItemType, mbitChatMsg);
    EXPECT_EQ(box.GetFirstUnReadMsgBoxItem(false)->FItemType, mbitGroupChatMsg);
}

TEST(MsgBox, IgnoringMarksReadAndKeepsTheItems)
{
    TMsgBoxManager box;
    BoxNotices notices;
    TMsgBoxManager::InsertFront(box.Items(), Chat(10002));
    TMsgBoxManager::InsertFront(box.Items(), Chat(10002));
    TMsgBoxManager::InsertFront(box.Items(), Chat(10003));
    TMsgBoxManager::InsertFront(box.Items(), Group(101));

    box.IgnoreChatMsgs(10002);
    EXPECT_EQ(notices.Take(), (QStringList{"MsgBoxBeforeChange 0", "MsgBoxAfterChange 0",
                                           "StopBlinkUserFace 10002"}));
    qint32 sources = 0;
    EXPECT_EQ(box.Items().size(), 4u);
    EXPECT_EQ(box.GetUnReadMsgBoxItemCount(false, sources), 2);
    EXPECT_EQ(sources, 2);

    box.IgnoreGroupChatMsgs(101);
    EXPECT_EQ(notices.Take().last(), "StopBlinkGroup 101");
    box.IgnoreAllMsgBoxItems();
    EXPECT_EQ(notices.Take().last(), "StopAllBlink 0");
    EXPECT_EQ(box.GetUnReadMsgBoxItemCount(false, sources), 0);
    EXPECT_EQ(sources, 0);
    EXPECT_EQ(box.GetFirstUnReadMsgBoxItem(false), nullptr);
}

TEST(MsgBox, RemovalTakesTheItemsOfOneSource)
{
    TMsgBoxManager box;
    BoxNotices notices;
    TMsgBoxManager::InsertFront(box.StoredItems(), Chat(10002));
    TMsgBoxManager::InsertFront(box.StoredItems(), Group(101));
    TMsgBoxManager::InsertFront(box.StoredItems(), Room(201));
    TMsgBoxManager::InsertFront(box.Items(), Chat(10002));
    TMsgBoxManager::InsertFront(box.Items(), Group(101));
    TMsgBoxManager::InsertFront(box.Items(), Group(102));
    TMsgBoxManager::InsertFront(box.Items(), Room(201));

    // One-to-one stored items belong to the open window; group and room ones go too.
    box.RemoveChatMsg(10002);
    EXPECT_EQ(box.StoredItems().size(), 3u);
    EXPECT_EQ(box.Items().size(), 3u);
    box.RemoveGroupChatMsg(101);
    EXPECT_EQ(box.StoredItems().size(), 2u);
    EXPECT_EQ(box.Items().size(), 2u);
    box.RemoveRoomChatMsg(201);
    EXPECT_EQ(box.StoredItems().size(), 1u);
    ASSERT_EQ(box.Items().size(), 1u);
    EXPECT_EQ(static_cast<TMsgBoxItem_GroupChatMsg &>(*box.Items()[0]).FGroupId, 102);
    EXPECT_EQ(
        notices.Take(),
        (QStringList{"MsgBoxBeforeChange 0", "MsgBoxAfterChange 0", "StopBlinkUserFace 10002",
                     "MsgBoxBeforeChange 0", "MsgBoxAfterChange 0", "StopBlinkGroup 101",
                     "MsgBoxBeforeChange 0", "MsgBoxAfterChange 0", "StopBlinkRoom 201"}));
}

TEST(MsgBox, RequestsAndAnswersOfTheSignInReply)
{
    TBitDocument reply;
    reply.SetName(QStringLiteral("Users.Login[ACK]"));
    const auto section = [&](const char *name) {
        return TBitDocument::CreateNode<TBitNode_Directory>(reply.Root(),
                                                            QString::fromLatin1(name));
    };
    const auto row = [](TBitNode *list, qint32 sender, qint32 agree, const char *idNode,
                        qint32 id) {
        TBitNode *item = TBitDocument::CreateNode<TBitNode_Directory>(list, QStringLiteral("i"));
        TBitDocument::CreateNode<TBitNode_String>(item, QStringLiteral("content"))
            ->SetValue(QStringLiteral("note %1").arg(sender));
        TBitDocument::CreateNode<TBitNode_Int32>(item, QStringLiteral("sender"))->SetValue(sender);
        TBitDocument::CreateNode<TBitNode_Int16>(item, QStringLiteral("agree"))
            ->SetValue(qint16(agree));
        if (idNode)
            TBitDocument::CreateNode<TBitNode_Int32>(item, QString::fromLatin1(idNode))
                ->SetValue(id);
    };
    TBitNode *requests = section("joinrequests");
    row(requests, 10002, 0, nullptr, 0);
    row(requests, 10003, 0, nullptr, 0);
    row(section("joinresponses"), 10004, 1, nullptr, 0);
    row(section("joingroupresponses"), 10005, 2, "groupid", 101);
    row(section("joinroomrequests"), 10006, 0, "roomid", 201);

    TMsgBoxManager box;
    BoxNotices notices;
    box.InitWhenLoginSuccess(&reply);
    EXPECT_TRUE(notices.Take().isEmpty());
    ASSERT_EQ(box.Items().size(), 5u);
    // The last child of the last present section ends up first.
    const auto &room = static_cast<TMsgBoxItem_JoinRoomRequest &>(*box.Items()[0]);
    EXPECT_EQ(room.FItemType, mbitJoinRoomRequest);
    EXPECT_EQ(room.FRoomId, 201);
    EXPECT_EQ(room.FSender, 10006);
    const auto &group = static_cast<TMsgBoxItem_JoinGroupResponse &>(*box.Items()[1]);
    EXPECT_EQ(group.FGroupId, 101);
    EXPECT_FALSE(group.FAgree); // only 1 means agreed
    const auto &response = static_cast<TMsgBoxItem_JoinResponse &>(*box.Items()[2]);
    EXPECT_TRUE(response.FAgree);
    EXPECT_EQ(response.FContent, QStringLiteral("note 10004"));
    EXPECT_EQ(static_cast<TMsgBoxItem_JoinRequest &>(*box.Items()[3]).FSender, 10003);
    EXPECT_EQ(static_cast<TMsgBoxItem_JoinRequest &>(*box.Items()[4]).FSender, 10002);
    qint32 sources = 0;
    EXPECT_EQ(box.GetUnReadMsgBoxItemCount(false, sources), 5);
    EXPECT_EQ(sources, 5);

    box.RemoveJoinRequest(10002);
    box.RemoveJoinGroupResponse(101, 10005);
    box.RemoveJoinGroupResponse(102, 10005); // another group: nothing
    EXPECT_EQ(box.Items().size(), 3u);

    TBitDocument empty;
    TMsgBoxManager none;
    none.InitWhenLoginSuccess(&empty);
    EXPECT_TRUE(none.Items().empty());
}

// A sign-in after a broken connection adds the notes the server kept meanwhile beside the
// items already there, from the sections it takes only (one the server did not send now would
// hold notes shown before), and tells the windows once.
TEST(MsgBox, NotesOfASignInAfterABreakComeBesideTheKeptOnes)
{
    TBitDocument reply;
    const auto note = [&](const char *section, qint32 sender) {
        TBitNode *list = TBitDocument::CreateNode<TBitNode_Directory>(
            reply.Root(), QString::fromLatin1(section));
        TBitNode *item = TBitDocument::CreateNode<TBitNode_Directory>(list, QStringLiteral("i"));
        TBitDocument::CreateNode<TBitNode_Int32>(item, QStringLiteral("sender"))->SetValue(sender);
    };
    note("joinrequests", 10007);
    note("joinresponses", 10008);
    TMsgBoxManager box;
    TMsgBoxManager::InsertFront(box.Items(), Chat(10002));
    BoxNotices notices;

    box.AddJoinNotes(&reply, [](QStringView ANode) { return ANode == u"joinrequests"; });
    ASSERT_EQ(box.Items().size(), 2u);
    EXPECT_EQ(box.Items()[0]->FItemType, mbitJoinRequest);
    EXPECT_EQ(static_cast<TMsgBoxItem_JoinRequest &>(*box.Items()[0]).FSender, 10007);
    EXPECT_EQ(box.Items()[1]->FItemType, mbitChatMsg);
    EXPECT_EQ(notices.Take(), (QStringList{"MsgBoxBeforeChange 0", "MsgBoxAfterChange 0"}));

    box.AddJoinNotes(&reply, [](QStringView) { return false; });
    EXPECT_EQ(box.Items().size(), 2u);
    EXPECT_TRUE(notices.Take().isEmpty());
}
