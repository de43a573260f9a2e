// The request-outcome rows of the teams requests (see RequestRows.h): the windows that create a
// team, change it (群组管理 and its room twin: the team's fields and the user's own message
// hint) and hand it over, and the member list and exit button of the team's conversation, for
// groups and rooms alike. test01 owns group 102 and room 201, and manages group 101.
#include "RequestRows.h"

#include "UI/Button.h"
#include "UI/CheckBox.h"
#include "UI/Edit.h"
#include "UI/ZoneView.h"
#include "dialogs/AddTeamFrm.h"
#include "dialogs/ChangeTeamOwnerFrm.h"
#include "dialogs/TeamMngFrm.h"
#include "dialogwizard/DialogWizard.h"
#include "core/GlobalClient.h"
#include "directory/Rooms.h"
#include "groupchat/GroupChatFrm.h"
#include "groupchat/RoomChatFrm.h"
#include "groupchat/TeamChatCommands.h"
#include "groupchat/TeamChatFrm.h"

#include "UI/WhileModal.h"
#include "common/RawClient.h"
#include "common/Until.h"

#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// What sets groups and rooms apart for the builders below, which turn an entry into rows of steps:
// Open brings up a window and fills it in, Ask makes the one click or trigger that sends the
// request, Kept checks that the person's input survived, and Close tidies up. The four strings are
// the full request names the rows go by.
struct TKindRows {
    bool Room;
    qint32 Owned; // a team test01 owns
    const char *Add, *Modify, *ChangeOwner, *ModifyMember;
};

// Room and Owned must agree, since Room picks the lookup function and Owned is the id given to it:
// the pair true and 201 goes to FindRoomMngForm(201), the pair false and 102 to
// FindGroupMngForm(102).
const TKindRows Kinds[] = {
    {false, 102, "Groups.AddGroup", "Groups.ModifyGroup", "Groups.ChangeGroupOwner",
     "Groups.ModifyGroupMember"},
    {true, 201, "Rooms.AddRoom", "Rooms.ModifyRoom", "Rooms.ChangeRoomOwner",
     "Rooms.ModifyRoomMember"},
};

// Qt delivers no mouse press to a disabled widget, so without the check a click on a greyed button
// would pass unnoticed. A failed check returns from this function only; the caller runs on with
// the failure recorded. The form that holds the button must already be open, as callers reach the
// button through it.
void Click(TRyButton *AButton)
{
    ASSERT_TRUE(AButton && AButton->isEnabled());
    QTest::mouseClick(AButton, Qt::LeftButton);
}

TfrmAddTeam *AddForm(bool ARoom)
{
    return ARoom ? AddRoomForm() : AddGroupForm();
}

// Steps look the window up again by id instead of keeping the pointer from Open, and Kept tests
// the result for null before reading it.
TfrmTeamMng *MngForm(bool ARoom, qint32 AId)
{
    return ARoom ? FindRoomMngForm(AId) : FindGroupMngForm(AId);
}

TfrmChangeTeamOwner *OwnerForm(bool ARoom, qint32 AId)
{
    return ARoom ? FindChangeRoomOwnerForm(AId) : FindChangeGroupOwnerForm(AId);
}

// Does nothing when the scene has no window, so it also suits a row whose Open stopped before
// setting one, and a second call is harmless.
void CloseWindow(TRequestScene &AScene)
{
    if (QPointer<QWidget> window = AScene.Window) {
        window->close();
        AScene.Window = nullptr;
    }
}

// 创建群组 / 创建群讨论组: a group is named, a room only introduced.
TRequestRow AddRow(const TKindRows &AKind)
{
    TRequestRow row;
    row.Name = QLatin1String(AKind.Add);
    // The flag is copied into each closure because the steps run after this builder has returned.
    row.Open = [room = AKind.Room](TRequestScene &AScene) {
        if (room)
            AScene.Wizard.OpenAddRoomForm(QStringLiteral("10002"));
        else
            AScene.Wizard.OpenAddGroupForm(QString());
        TfrmAddTeam *form = AddForm(room);
        ASSERT_TRUE(form);
        AScene.Window = form;
        // Kept in the scene so that Kept can compare the field with exactly what was entered here.
        AScene.Typed = QStringLiteral("新的项目组");
        if (room)
            form->mmGroupIntro->setPlainText(AScene.Typed);
        else
            form->edtGroupName->setText(AScene.Typed);
    };
    row.Ask = [room = AKind.Room](TRequestScene &) { Click(AddForm(room)->btnOK); };
    // After a failed request the person must be able to try again at once: the window is still
    // open, its OK button is enabled again and the text is unchanged.
    row.Kept = [room = AKind.Room](TRequestScene &AScene) {
        TfrmAddTeam *form = AddForm(room);
        return form && form->isVisible() && form->btnOK->isEnabled()
               && (room ? form->mmGroupIntro->toPlainText() : form->edtGroupName->text())
                      == AScene.Typed;
    };
    row.Close = CloseWindow;
    return row;
}

// 群组管理: the owner renames the team.
TRequestRow ModifyRow(const TKindRows &AKind)
{
    TRequestRow row;
    row.Name = QLatin1String(AKind.Modify);
    row.Open = [room = AKind.Room, id = AKind.Owned](TRequestScene &AScene) {
        if (room)
            AScene.Wizard.OpenRoomMngForm(id, QString());
        else
            AScene.Wizard.OpenGroupMngForm(id, QString());
        TfrmTeamMng *form = MngForm(room, id);
        ASSERT_TRUE(form);
        // Qt's setText changes a read-only field as well, so this check is what shows that the
        // owner could really have typed the new name.
        ASSERT_FALSE(form->edtGroupName->isReadOnly());
        AScene.Window = form;
        AScene.Typed = QStringLiteral("改过的名字");
        form->edtGroupName->setText(AScene.Typed);
    };
    row.Ask = [room = AKind.Room, id = AKind.Owned](TRequestScene &) {
        Click(MngForm(room, id)->btnOK);
    };
    row.Kept = [room = AKind.Room, id = AKind.Owned](TRequestScene &AScene) {
        TfrmTeamMng *form = MngForm(room, id);
        return form && form->isVisible() && form->btnOK->isEnabled()
               && form->edtGroupName->text() == AScene.Typed;
    };
    row.Close = CloseWindow;
    return row;
}

// 群组管理's settings page: the user's own message hint.
TRequestRow HintRow(const TKindRows &AKind)
{
    TRequestRow row;
    row.Name = QLatin1String(AKind.ModifyMember);
    row.Open = [room = AKind.Room, id = AKind.Owned](TRequestScene &AScene) {
        if (room)
            AScene.Wizard.OpenRoomMngForm(id, QStringLiteral("RoomSetting"));
        else
            AScene.Wizard.OpenGroupMngForm(id, QStringLiteral("GroupSetting"));
        TfrmTeamMng *form = MngForm(room, id);
        ASSERT_TRUE(form);
        AScene.Window = form;
        // Another hint than the one held, so that there is a change to send.
        const bool noHint = !form->btnNoHint->Checked();
        // noHint names the choice to make, not the one held: with btnNoHint checked at the start
        // it is false, so btnPointOut is clicked and Typed becomes "PointOut".
        TRyRadioButton *other = noHint ? form->btnNoHint : form->btnPointOut;
        QTest::mouseClick(other, Qt::LeftButton);
        ASSERT_TRUE(other->Checked());
        // Nothing is typed on this page, so Typed carries a word for the button chosen, which Kept
        // turns back into that button.
        AScene.Typed = noHint ? QStringLiteral("NoHint") : QStringLiteral("PointOut");
    };
    row.Ask = [room = AKind.Room, id = AKind.Owned](TRequestScene &) {
        Click(MngForm(room, id)->btnOK);
    };
    row.Kept = [room = AKind.Room, id = AKind.Owned](TRequestScene &AScene) {
        TfrmTeamMng *form = MngForm(room, id);
        if (!form || !form->isVisible() || !form->btnOK->isEnabled())
            return false;
        TRyRadioButton *chosen =
            AScene.Typed == QStringLiteral("NoHint") ? form->btnNoHint : form->btnPointOut;
        return chosen->Checked();
    };
    row.Close = CloseWindow;
    return row;
}

// 转让群组: the owner picks a member and hands the team over.
TRequestRow ChangeOwnerRow(const TKindRows &AKind)
{
    TRequestRow row;
    row.Name = QLatin1String(AKind.ChangeOwner);
    row.Open = [room = AKind.Room, id = AKind.Owned](TRequestScene &AScene) {
        if (room)
            AScene.Wizard.OpenChangeRoomOwnerForm(id);
        else
            AScene.Wizard.OpenChangeGroupOwnerForm(id);
        TfrmChangeTeamOwner *form = OwnerForm(room, id);
        ASSERT_TRUE(form);
        AScene.Window = form;
        // The members come with the team's member list, and are clicked where they show.
        TZone *first = nullptr;
        // A zone in the list may not be laid out yet, and the centre of an empty rectangle is no
        // place to click, so the wait asks for both a first zone and a visible area. The list is
        // locked only while the zone is fetched, and released before each new look.
        ASSERT_TRUE(Until([&] {
            TZoneList *list = form->zvMembers->LockZoneList();
            first = list->Count() > 0 ? list->Items(0) : nullptr;
            form->zvMembers->UnLockZoneList();
            return first && !form->zvMembers->ActivePage()->ClientRect(first).isEmpty();
        }));
        const QPoint at = form->zvMembers->ActivePage()->ClientRect(first).center();
        QTest::mouseMove(form->zvMembers, at);
        QTest::mouseClick(form->zvMembers, Qt::LeftButton, {}, at);
        // Proves that the click landed on the member, so that Kept need only ask whether a
        // selection is still there.
        ASSERT_EQ(form->zvMembers->GetSelected(), first);
    };
    row.Ask = [room = AKind.Room, id = AKind.Owned](TRequestScene &) {
        Click(OwnerForm(room, id)->btnOK);
    };
    row.Kept = [room = AKind.Room, id = AKind.Owned](TRequestScene &) {
        TfrmChangeTeamOwner *form = OwnerForm(room, id);
        return form && form->isVisible() && form->btnOK->isEnabled()
               && form->zvMembers->GetSelected() != nullptr;
    };
    row.Close = CloseWindow;
    return row;
}

// The casts bring both branches to the common base class, because the conditional operator needs
// one type for its two results. A null pointer stays null through them.
TfrmTeamChat *Conversation(bool ARoom, qint32 AId)
{
    return ARoom ? static_cast<TfrmTeamChat *>(FindRoomChatForm(AId))
                 : static_cast<TfrmTeamChat *>(FindGroupChatForm(AId));
}

// The team's conversation, open with its member list read.
void OpenConversation(TRequestScene &AScene, bool ARoom, qint32 AId, qint32 AMember)
{
    if (ARoom)
        OpenRoomChatForm(AId);
    else
        OpenGroupChatForm(AId);
    TfrmTeamChat *form = Conversation(ARoom, AId);
    ASSERT_TRUE(form);
    AScene.Window = form;
    // AMember must belong to the team, or the wait runs out and Open fails. Seeing that id is the
    // sign that the member list has arrived, which the actions on a member depend on.
    ASSERT_TRUE(Until([&] { return form->MemberIds().contains(AMember); }));
}

// A request of the conversation's member list or exit button: its failure is told in the
// toast of failed requests. AAnswered: the action asks first, and the person says yes.
TRequestRow ConversationRow(const QString &AName, bool ARoom, qint32 AId, qint32 AMember,
                            bool AAnswered, QAction *TfrmTeamChat::*AAction)
{
    TRequestRow row;
    row.Name = AName;
    row.Where = TRequestTold::Toast;
    row.Open = [=](TRequestScene &AScene) {
        // Picks a member to wait for: group 101 waits for 10003, while group 102, room 201 and the
        // other rooms wait for 10002.
        OpenConversation(AScene, ARoom, AId, ARoom || AId != 101 ? 10002 : 10003);
    };
    row.Ask = [=](TRequestScene &) {
        TfrmTeamChat *form = Conversation(ARoom, AId);
        // Zero means that the action concerns the team and not a member, as with the exit button,
        // so no member menu is prepared.
        if (AMember)
            form->PrepareMemberMenu(AMember);
        // Arranged before the trigger because the question is modal: trigger() does not return
        // until the box has been answered.
        if (AAnswered)
            WhileModal(
                [](TRyBoxForm &ABox) { QTest::mouseClick(ABox.Button1(), Qt::LeftButton); });
        (form->*AAction)->trigger();
    };
    row.Close = CloseWindow;
    return row;
}

// 添加成员: the person picks a user who is not a member yet.
TRequestRow AddMemberRow(bool ARoom, qint32 AId, qint32 AUser)
{
    TRequestRow row;
    row.Name =
        ARoom ? QStringLiteral("Rooms.AddRoomMember") : QStringLiteral("Groups.AddGroupMember");
    row.Where = TRequestTold::Toast;
    row.Open = [=](TRequestScene &AScene) {
        OpenConversation(AScene, ARoom, AId, 10002);
        // Takes the place of the contact picker and returns the one user as a string id, so that
        // no dialog opens when the button is clicked.
        TeamChatCommands().SelectContacts = [AUser](QWidget *, const QStringList &) {
            return QStringList{QString::number(AUser)};
        };
    };
    row.Ask = [=](TRequestScene &) {
        QTest::mouseClick(Conversation(ARoom, AId)->btnAddMember, Qt::LeftButton);
    };
    // The hook belongs to the shared TeamChatCommands() and not to this window, so it is cleared
    // here or it would go on answering for later rows.
    row.Close = [](TRequestScene &AScene) {
        TeamChatCommands().SelectContacts = nullptr;
        CloseWindow(AScene);
    };
    return row;
}

// A member who does not own the room leaves it: test02 makes one with test01 in it (the demo
// organisation has none such).
TRequestRow ExitRoomRow()
{
    // Static so that the captureless closures can share it: Open stores the id of the room the
    // server made, and Ask uses it to find the conversation. Open must therefore have run first.
    static qint32 room = 0;
    TRequestRow row;
    row.Name = QStringLiteral("Rooms.ExitRoom");
    row.Where = TRequestTold::Toast;
    row.Open = [](TRequestScene &AScene) {
        // This second connection lasts only for the Open step; test02 is the room's owner because
        // it sends the request, and test01 comes in through the members field as 10001.
        RawClient owner(AScene.Server.Port(), QStringLiteral("test02"));
        ASSERT_TRUE(owner.SignedIn());
        const std::unique_ptr<TBitDocument> made =
            owner.Call(Request(QStringLiteral("Rooms.AddRoom"), {{"roomname", "临时讨论"},
                                                                  {"introduction", ""},
                                                                  {"notice", ""},
                                                                  {"joinsetting", 0},
                                                                  {"members", "10001"}}));
        ASSERT_TRUE(made);
        room = made->GetInt32(u"roomid");
        ASSERT_NE(room, 0);
        // The room was made on another connection, so this client learns of it a little later. The
        // guard is taken anew on each look and released between looks, which leaves room for the
        // update to get in.
        ASSERT_TRUE(Until([&] {
            auto guard = AScene.Client.RoomManager()->Guard();
            return AScene.Client.RoomManager()->FindRoom(room, false) != nullptr;
        }));
        OpenConversation(AScene, true, room, 10002);
    };
    row.Ask = [](TRequestScene &) {
        WhileModal([](TRyBoxForm &ABox) { QTest::mouseClick(ABox.Button1(), Qt::LeftButton); });
        Conversation(true, room)->acExit->trigger();
    };
    row.Close = CloseWindow;
    return row;
}

// Each kind gives eight rows, and the two for leaving a team one does not own are added once each,
// which makes eighteen.
std::vector<TRequestRow> Rows()
{
    std::vector<TRequestRow> rows;
    for (const TKindRows &kind : Kinds) {
        rows.push_back(AddRow(kind));
        rows.push_back(ModifyRow(kind));
        rows.push_back(HintRow(kind));
        rows.push_back(ChangeOwnerRow(kind));
        // The names are put together from these two words: for a room, "Rooms." + "Set" + "Room" +
        // "Manager" gives "Rooms.SetRoomManager".
        const QString area = kind.Room ? QStringLiteral("Rooms.") : QStringLiteral("Groups.");
        const QString word = kind.Room ? QStringLiteral("Room") : QStringLiteral("Group");
        // The member to be removed must be in the team of that kind and must not be test01, who is
        // its owner.
        const qint32 member = kind.Room ? 10006 : 10003;
        rows.push_back(ConversationRow(area + "Set" + word + "Manager", kind.Room, kind.Owned,
                                       10002, false, &TfrmTeamChat::acSetManager));
        rows.push_back(ConversationRow(area + "Remove" + word + "Member", kind.Room, kind.Owned,
                                       member, true, &TfrmTeamChat::acRemoveMember));
        // The owner's exit button dissolves the team.
        rows.push_back(ConversationRow(area + "Remove" + word, kind.Room, kind.Owned, 0, true,
                                       &TfrmTeamChat::acExit));
        // The user to add must not be in the team yet: 10011 for the room, 10010 for the group.
        rows.push_back(AddMemberRow(kind.Room, kind.Owned, kind.Room ? 10011 : 10010));
    }
    // A member who does not own the group leaves it.
    rows.push_back(ConversationRow(QStringLiteral("Groups.ExitGroup"), false, 101, 0, true,
                                   &TfrmTeamChat::acExit));
    rows.push_back(ExitRoomRow());
    return rows;
}

// Built during static initialisation, before main has made the QApplication, so Rows() and the
// builders may only fill in names and closures; widgets must wait for the steps. Kinds has to stay
// above this line, as objects in one source file are initialised in the order they are defined.
const TRequestRowsRegistration Registration(Rows());

} // namespace
