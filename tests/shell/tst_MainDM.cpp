// The data module against tolva-server, signed in as test01 of the demo organisation with
// the contacts, recent items and department lists side by side: each command reaches the
// server with its nodes and its effect reaches the lists; the menus show, hide and check
// their items for what was right-clicked; a "No", an empty or unchanged text and a row gone
// since the right-click send nothing; and shots of every menu over its list in both themes.
#include "listviews/SignedInListTest.h"

#include "common/HookConnection.h"
#include "common/TeamKinds.h"

#include "UI/Button.h"
#include "UI/Edit.h"
#include "UI/InputBox.h"
#include "UI/ModalResult.h"
#include "UI/PageControl.h"
#include "UI/PopupForms.h"
#include "UI/PopupMenu.h"
#include "UI/WhileModal.h"
#include "core/CurrentUser.h"
#include "directory/Contacts.h"
#include "directory/Departments.h"
#include "directory/Recents.h"
#include "directory/Rooms.h"
#include "listviews/ZVS_Departs.h"
#include "listviews/ZVS_Recents.h"
#include "listviews/ZVS_Rooms.h"
#include "dialogwizard/DialogWizard.h"
#include "shell/MainDM.h"
#include "shell/MainFrm.h"
#include "shell/ProgramStart.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QScopeGuard>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The signed-in user's own id. Tests right-click this user's own rows to show that sending, files
// and adding a contact do nothing there, and expected request nodes spell the same id as the text
// "10001".
constexpr qint32 Me = 10001;
constexpr qint32 Partners = 3; // test01's own contact group "项目伙伴"

// What a command's box is answered with.
struct TAnswer {
    // The kind decides two things in Answer: whether a box is expected, and which button ends it.
    // Yes and Text press the first button, No and Cancel the second; None installs no answer at
    // all.
    enum TKind { None, Yes, No, Text, Cancel };
    // The defaults let a table row write {} for a command that shows no box. ASeen is kept as a
    // bare pointer, so the string behind it must outlive the box; the tests point it at locals
    // declared before the command runs.
    TAnswer(TKind AKind = None, const QString &AValue = QString(), QString *ASeen = nullptr)
        : Kind(AKind), Value(AValue), Seen(ASeen)
    {
    }
    TKind Kind;
    QString Value;
    // The question, or the input box's first text.
    QString *Seen;
};

// Prepares the reply to the box that the next command shows. It has to be called before Execute,
// because the command stays inside the modal box until a button is pressed and the test gets no
// turn in between.
void Answer(const TAnswer &AAnswer)
{
    if (AAnswer.Kind == TAnswer::None)
        return;
    // The answer is captured by value: callers pass temporaries such as {TAnswer::Text, ...},
    // which are gone by the time the box shows.
    WhileModal([AAnswer](TRyBoxForm &ABox) {
        if (auto *input = qobject_cast<TfrmInputBox *>(&ABox)) {
            // Read before the new text is typed, so Seen holds what the box started with and not
            // the test's own input.
            if (AAnswer.Seen)
                *AAnswer.Seen = input->Edit()->text();
            // Cancel leaves the field as the command filled it, so that case rests on the button
            // alone.
            if (AAnswer.Kind == TAnswer::Text)
                input->Edit()->setText(AAnswer.Value);
        } else if (auto *message = qobject_cast<TfrmMessageBox *>(&ABox);
                   message && AAnswer.Seen) {
            *AAnswer.Seen = message->Text();
        }
        // Yes also serves a plain notice, where the first button simply closes the box, as in the
        // "already a contact" case.
        const bool first = AAnswer.Kind == TAnswer::Yes || AAnswer.Kind == TAnswer::Text;
        QTest::mouseClick(first ? ABox.Button1() : ABox.Button2(), Qt::LeftButton);
    });
}

// A node's value as text, whatever its kind.
QString NodeText(const TBitNode *ANode)
{
    // Turning each value into text lets the case tables hold plain strings: a flag stored as an
    // 8-bit or a 32-bit integer compares equal to "1" either way, and a table row need not know a
    // node's width. Kinds without a case of their own are read as unsigned 64-bit numbers.
    switch (ANode->NodeType()) {
    case bntString:
        return ANode->ReadString();
    case bntInt8:
        return QString::number(ANode->ReadInt8());
    case bntInt16:
        return QString::number(ANode->ReadInt16());
    case bntInt32:
        return QString::number(ANode->ReadInt32());
    case bntInt64:
        return QString::number(ANode->ReadInt64());
    case bntFloat64:
        return QString::number(ANode->ReadFloat64());
    default:
        return QString::number(ANode->ReadUInt64());
    }
}

// The requests the commands send.
const QString Recorded = QStringLiteral(
    "Contacts.AddContactGroup|Contacts.RemoveContactGroup|Contacts.ChangeContactGroupName|"
    "Contacts.ChangeContactGroupSetting|Contacts.ChangeContactSetting|"
    "Contacts.ChangeContactRemarkName|Contacts.MoveToBlackList|Contacts.RemoveContact|"
    "Contacts.MoveContact|RecentItems.RemoveRecentItem|Groups.ModifyGroupMember|"
    "Groups.RemoveGroup|Groups.ExitGroup|Rooms.ModifyRoomMember|Rooms.RemoveRoom|"
    "Rooms.ExitRoom|Rooms.AddRoom|Users.ChangeLoginStatus|Users.ChangeLinkDepart|"
    "AddressList.AddAddrLstCategory");

// The fixture watches commands from two sides. Requests are read back from the server through
// Hooks, and windows that would open are written as lines into Opened by the wizard's replaced
// routines. A test right-clicks a row to set the target, closes the menu, executes an action and
// then compares one side or both.
class DataModule : public SignedInListTest {
protected:
    // The order matters: sign in, start recording, replace the wizard's routines and publish the
    // wizard, create the data module, then fill the lists. The right-clicks in the lists need the
    // module's menus, and no command may run before recording is on.
    void SetUp() override
    {
        SignedInListTest::SetUp();
        // A failed ASSERT in the base set-up returns from that function only, so without this
        // check the rest would go on with no signed-in client.
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(Hooks.Connected());
        ASSERT_TRUE(Hooks.RecordRequests(Recorded));
        // Each routine writes one line instead of opening a window, such as "chat 10019", so a
        // test can compare both what was opened and in which order. Routines that only one test
        // needs are set in that test.
        Wizard.Routines.OpenChatForm = [this](int AId, bool) {
            Opened << QStringLiteral("chat %1").arg(AId);
        };
        Wizard.Routines.SendOffLineFile = [this](const QString &AFile, int AId) {
            Opened << QStringLiteral("file %1 %2").arg(AFile).arg(AId);
        };
        Wizard.Routines.OpenMultiSendForm = [this](const QString &ACaption, const QString &,
                                                   const QString &AIds, const QString &,
                                                   const QString &AMode) {
            Opened << QStringLiteral("multi %1 %2 %3").arg(ACaption, AIds, AMode);
        };
        Wizard.Routines.OpenRoomChatForm = [this](int AId) {
            Opened << QStringLiteral("room %1").arg(AId);
        };
        // The global points into the fixture, so TearDown clears it before the fixture and its
        // Wizard member are destroyed.
        DialogWizard = &Wizard;
        InitProgramValues();
        Dm = std::make_unique<TdmMain>();
        dmMain = Dm.get();
        // Takes the place of the file dialog. The lambda reads Files when it is called, so a test
        // can change the list between two commands; an empty list stands for a cancelled dialog.
        Dm->ChooseFiles = [this] { return Files; };
        ShowLists();
    }
    // Takes things down in the reverse order. The menus are children of the data module, so the
    // popups are closed while their menus still exist; the base class then ends the session with
    // no module or wizard left to be called.
    void TearDown() override
    {
        PopupFormManager()->ClosePopupForms();
        Dm.reset();
        DialogWizard = nullptr;
        SignedInListTest::TearDown();
    }

    // The three lists on one panel: contacts, recent items, the department tree.
    void ShowLists()
    {
        // Comes first because it provides the Panel that the two further views are created on, as
        // well as View, the first column. The width of 840 is three columns of 280.
        MakeView(QSize(840, 760));
        Views[0] = View;
        View->setGeometry(0, 0, 280, 760);
        for (int i = 1; i < 3; ++i) {
            // The panel is the parent and owns the view; Views holds plain pointers. Resetting
            // Panel therefore leaves them dangling until ShowLists runs again, as the shots do for
            // each theme.
            Views[i] = new TRyZoneView(Panel.get());
            Views[i]->setGeometry(280 * i, 0, 280, 760);
            Views[i]->SetShadeTimerEnable(false);
        }
        BindLists();
        ShowPanel();
    }
    // The lists on the panel's views, filled; a main window takes them to its own pages when
    // it is made, so a test that makes one binds them back.
    void BindLists()
    {
        // The InitZVS calls come first because they tie the global list objects to these views;
        // InitWhenLoginSuccess then fills them from the signed-in client.
        InitZVS_Contacts(Views[0]->ActivePage());
        InitZVS_RecentItems(Views[1]);
        InitZVS_Departments(Views[2]->ActivePage());
        gZVS_Contacts->InitWhenLoginSuccess();
        gZVS_RecentItems->InitWhenLoginSuccess();
        gZVS_Departments->InitWhenLoginSuccess();
        // The department tree is filled from the server's answer, which arrives later. Waiting for
        // department 3 and one user below it makes sure that there are rows to expand and click. A
        // timeout fails the test but returns only from this helper.
        ASSERT_TRUE(WaitUntil([] {
            return TZVS_Departments::FindDepartZone(
                       gZVS_Departments->ZoneView()->ActivePage()->Zones(), 3)
                   && DepartUser(3, 10002);
        }));
        // Rows inside a closed group have no place on the screen, and RightClick needs a real
        // rectangle to hit, so every group is opened here and the whole department tree below.
        for (int g = 0; g < ContactGroups().Count(); ++g)
            ContactGroups().Items(g)->SetExpanded(true);
        ExpandAll(gZVS_Departments->ZoneView()->ActivePage()->Zones());
    }
    static void ExpandAll(TZoneList &AList)
    {
        // Goes down depth first, opening each zone before its children, so a user several
        // departments deep is laid out too.
        for (int i = 0; i < AList.Count(); ++i) {
            AList.Items(i)->SetExpanded(true);
            ExpandAll(AList.Items(i)->ChildZones());
        }
    }

    static TZoneList &ContactGroups() { return gZVS_Contacts->ZoneView()->ActivePage()->Zones(); }
    static TZone *ContactGroup(qint32 AId)
    {
        return TZVS_Contacts::GetContactGroupZone(ContactGroups(), AId);
    }
    // Looks the row up anew on each call and gives null once the contact has left the list. The
    // tests wait on exactly that null, so they call this again rather than keep the pointer.
    static TZone *Contact(qint32 AId)
    {
        return TZVS_Contacts::GetContactZone(ContactGroups(), AId);
    }
    static TZoneList &RecentRows() { return gZVS_RecentItems->ZoneView()->ActivePage()->Zones(); }
    static TZone *Department(qint64 AId)
    {
        return TZVS_Departments::FindDepartZone(
            gZVS_Departments->ZoneView()->ActivePage()->Zones(), AId);
    }
    // Searches only the direct children of the department: a user of a sub-department has to be
    // asked for with that department's id. A department that is not in the tree gives null, as an
    // absent user does.
    static TZone *DepartUser(qint64 ADepartId, qint32 AUserId)
    {
        TZone *zone = Department(ADepartId);
        for (int i = 0; zone && i < zone->ChildZones().Count(); ++i) {
            const auto *node = static_cast<TDepartNode *>(zone->ChildZones().Items(i)->Data);
            // Sub-departments and users are siblings in the tree, so the kind is tested before the
            // user id is compared.
            if (node->IsUser() && node->UserId() == AUserId)
                return zone->ChildZones().Items(i);
        }
        return nullptr;
    }

    // A right-click on the zone, as the user makes it; the menu it pops is closed again.
    void RightClick(TZone *AZone)
    {
        // A null row means that the lookup in the caller's argument found nothing. The ASSERT
        // marks the test as failed but leaves only this helper, so the caller still goes on to its
        // next line.
        ASSERT_NE(AZone, nullptr);
        TRyZoneView *view = AZone->ZoneView();
        // repaint() paints at once, unlike update(), so changes still pending in the list are
        // drawn before the row's rectangle is read for the click.
        view->repaint();
        QTest::mouseClick(view, Qt::RightButton, {},
                          view->ActivePage()->ClientRect(AZone).center());
        // Asks the list that owns the view which row it took as the popup's target. Any view other
        // than the first two falls through to the department list, so rows of a fourth list, such
        // as the rooms list, cannot go through this helper.
        TZone *popped = view == gZVS_Contacts->ZoneView() ? gZVS_Contacts->CurrentPopupZone()
                        : view == gZVS_RecentItems->ZoneView()
                            ? gZVS_RecentItems->CurrentPopupZone()
                            : gZVS_Departments->CurrentPopupZone();
        ASSERT_EQ(popped, AZone) << "the right-click missed its row";
    }
    // The menu that shows now, and its visible item names.
    TRyPopupMenu *ShownMenu()
    {
        // The menus are direct children of the data module. PopupForm() is tested for null first,
        // since a menu may have no form to ask for its visibility.
        for (QObject *child : Dm->children())
            if (auto *menu = qobject_cast<TRyPopupMenu *>(child);
                menu && menu->PopupForm() && menu->PopupForm()->isVisible())
                return menu;
        return nullptr;
    }
    // Gives object names in menu order, separators included, so comparing the result with a list
    // checks order as well as presence. With AChecked only items both visible and checked are
    // named; a checked but hidden item is left out.
    static QStringList Shown(QMenu *AMenu, bool AChecked = false)
    {
        QStringList names;
        for (QAction *item : AMenu->actions())
            if (item->isVisible() && (!AChecked || item->isChecked()))
                names << item->objectName();
        return names;
    }

    // The requests the server recorded since the last call, as "Name node=value ...".
    std::vector<std::unique_ptr<TBitDocument>> WaitForRequest(const QString &AName)
    {
        // Collects across polls, because each call of Recorded() gives only what is new since the
        // last one. The result holds everything that came up to and including the named request,
        // not just that request. After ten seconds it returns what it has without failing, so
        // callers judge the content themselves.
        std::vector<std::unique_ptr<TBitDocument>> docs;
        WaitUntil(
            [&] {
                for (auto &doc : Hooks.Recorded())
                    docs.push_back(std::move(doc));
                for (const auto &doc : docs)
                    if (doc->Name() == AName)
                        return true;
                return false;
            },
            std::chrono::seconds(10));
        return docs;
    }
    // Whether anything was recorded: a round trip of a harmless request first, so that
    // whatever the client sent before it has arrived.
    QStringList RecordedNow()
    {
        // The marker renames group -7, an id no real group here has. It travels behind whatever
        // the client sent before it, so once the server has recorded it, earlier requests are
        // recorded as well.
        Client->ContactManager()->ChangeContactGroupName(-7, QStringLiteral("sync")).Background();
        QStringList names;
        // Leaves out the marker and names the rest. A real rename would end the wait early, as it
        // has the same request name, but its group id is not -7, so it would still be reported.
        for (const auto &doc : WaitForRequest(QStringLiteral("Contacts.ChangeContactGroupName")))
            if (doc->GetInt32(u"contactgroupid") != -7)
                names << doc->Name();
        return names;
    }

    // A connection of its own beside the client's, used to read the recorded requests and to steer
    // the server. It can use Server in its initializer because base class members are built before
    // those of this class.
    HookConnection Hooks{Server.Port()};
    TDialogWizard Wizard;
    std::unique_ptr<TdmMain> Dm;
    TRyZoneView *Views[3] = {};
    // What the replaced file dialog returns, in this order.
    QStringList Files;
};

} // namespace

// ---- Requests ------------------------------------------------------------------------------

TEST_F(DataModule, EachCommandReachesTheServerWithItsNodes)
{
    struct TCase {
        const char *Label;
        std::function<TZone *()> Target; // right-clicked first; none for no target
        QAction *TdmMain::*Action;
        TAnswer Answer;
        const char *Request;
        // Only the nodes listed here are compared; others in the request are ignored. An empty
        // list accepts any request of the right name, as for the removed recent item.
        std::vector<std::pair<const char *, QString>> Nodes;
    };
    // Targets are functions and not zones, since the rows must be found when their case runs:
    // earlier cases change the lists, and a pointer taken while the table is built could be stale.
    const auto contactGroup = [] { return ContactGroup(Partners); };
    const auto contact = [] { return Contact(10019); };
    // 'c' finds a contact's row and 'g' a group's; any other letter, 'r' in the table, finds a
    // room's.
    const auto recent = [](char AKind, qint32 AId) {
        return [AKind, AId]() -> TZone * {
            return AKind == 'c'   ? TZVS_RecentItems::GetContactZone(RecentRows(), AId)
                   : AKind == 'g' ? TZVS_RecentItems::GetGroupZone(RecentRows(), AId)
                                  : TZVS_RecentItems::GetRoomZone(RecentRows(), AId);
        };
    };
    // All cases run in one session, so their order counts. Contact 10019 is used for the settings,
    // the remark and the recent item before it is removed, and room 201 and group 102 get their
    // hint settings before they are dissolved at the end. Typed text is expected trimmed: "  同学  "
    // must arrive as "同学". A new case has to go before whichever case removes its row.
    const TCase cases[] = {
        {"new contact group",
         contactGroup,
         &TdmMain::acAddContactGroup,
         {TAnswer::Text, QStringLiteral("  同学  ")},
         "Contacts.AddContactGroup",
         {{"contactgroupname", QStringLiteral("同学")}}},
        {"rename contact group",
         contactGroup,
         &TdmMain::acChangeContactGroupName,
         {TAnswer::Text, QStringLiteral("老朋友")},
         "Contacts.ChangeContactGroupName",
         {{"contactgroupid", "3"}, {"contactgroupname", QStringLiteral("老朋友")}}},
        {"group hides while on line",
         contactGroup,
         &TdmMain::acHideWhenOnline_ContactGroup,
         {},
         "Contacts.ChangeContactGroupSetting",
         {{"contactgroupid", "3"},
          {"hidewhenonline", "1"},
          {"onlinewhenhide", "0"},
          {"remindmewhenlogin", "0"},
          {"nomessage", "0"}}},
        {"contact's messages blocked",
         contact,
         &TdmMain::acNoMessage,
         {},
         "Contacts.ChangeContactSetting",
         {{"contactid", "10019"}, {"hidewhenonline", "0"}, {"nomessage", "1"}}},
        {"hiding drops showing-while-hidden",
         [] {
             // The flag is set first so that the expected "onlinewhenhide" of 0 proves something:
             // had it been 0 already, a command that never cleared it would pass as well.
             static_cast<TContact *>(Contact(10006)->Data)->SetOnlineWhenHide(1);
             return Contact(10006);
         },
         &TdmMain::acHideWhenOnline,
         {},
         "Contacts.ChangeContactSetting",
         {{"contactid", "10006"}, {"hidewhenonline", "1"}, {"onlinewhenhide", "0"}}},
        {"remark cleared",
         contact,
         &TdmMain::acChangeRemarkName,
         {TAnswer::Text, QString()},
         "Contacts.ChangeContactRemarkName",
         {{"contactid", "10019"}, {"remarkname", ""}}},
        {"recent item removed",
         recent('c', 10019),
         &TdmMain::acRemoveRecentItem,
         {},
         "RecentItems.RemoveRecentItem",
         {}},
        {"recent contact to the blacklist",
         recent('c', 10002),
         &TdmMain::acMoveToBlackList,
         {},
         "Contacts.MoveToBlackList",
         {{"contactid", "10002"}}},
        {"contact removed",
         contact,
         &TdmMain::acRemoveContact,
         {TAnswer::Yes},
         "Contacts.RemoveContact",
         {{"contactid", "10019"}}},
        // Only the hint changes: the user's card in the group goes along as it is.
        {"group hint",
         [] {
             TZone *zone = TZVS_RecentItems::GetGroupZone(RecentRows(), 102);
             // Changes the group object behind the row before the click, so the expected card_name
             // shows that the request is filled from that object and not from an empty default.
             static_cast<TRecentItem *>(zone->Data)
                 ->Group()
                 ->SetMe_Card_Name(QStringLiteral("张工"));
             return zone;
         },
         &TdmMain::acGroupMsgHintSetting_NoHint,
         {},
         "Groups.ModifyGroupMember",
         {{"groupid", "102"},
          {"memberid", "10001"},
          {"msghintsetting", "2"},
          {"card_name", QStringLiteral("张工")}}},
        {"room hint",
         recent('r', 201),
         &TdmMain::acRoomMsgHintSetting_PointOut,
         {},
         "Rooms.ModifyRoomMember",
         {{"roomid", "201"}, {"memberid", "10001"}, {"msghintsetting", "1"}}},
        {"status busy",
         nullptr,
         &TdmMain::acStatusBusy,
         {},
         "Users.ChangeLoginStatus",
         {{"loginstatus", "3"}}},
        {"linked department",
         [] { return Department(4); },
         &TdmMain::acChangeLinkDepart,
         {},
         "Users.ChangeLinkDepart",
         {{"linkdepartid", "4"}}},
        {"room of a department",
         [] { return Department(3); },
         &TdmMain::acCreateRoom,
         {},
         "Rooms.AddRoom",
         {{"roomname", QStringLiteral("客户端组")},
          {"members", QStringLiteral("10002,10003,10004,10005,10021,10001")}}},
        {"address-book category",
         nullptr,
         &TdmMain::acAddressList_AddCategory,
         {TAnswer::Text, QStringLiteral("供应商")},
         "AddressList.AddAddrLstCategory",
         {{"categoryname", QStringLiteral("供应商")}, {"parentcategoryid", "0"}}},
        {"room dissolved by its owner",
         recent('r', 201),
         &TdmMain::acExitRoom,
         {TAnswer::Yes},
         "Rooms.RemoveRoom",
         {{"roomid", "201"}}},
        {"group dissolved",
         recent('g', 102),
         &TdmMain::acRemoveGroup,
         {TAnswer::Yes},
         "Groups.RemoveGroup",
         {{"groupid", "102"}}},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Label);
        // An empty function means that the command needs no row, as with the login status and the
        // address-book category; those run with whatever was right-clicked before.
        if (c.Target) {
            RightClick(c.Target());
            // Closing the menu does not forget the target: the command below still acts on the row
            // that was right-clicked.
            PopupFormManager()->ClosePopupForms();
        }
        Answer(c.Answer);
        Dm->Execute(Dm.get()->*c.Action);
        // The request with every node as expected (a group's setting may send its contacts'
        // settings after it, and a removed contact its recent item).
        const auto matches = [&](const TBitDocument &ADoc) {
            // The name is compared first, then each expected node; a node that is absent counts as
            // a mismatch just as a wrong value does.
            if (ADoc.Name() != QLatin1String(c.Request))
                return false;
            for (const auto &[name, value] : c.Nodes) {
                const TBitNode *node = ADoc.FindNode(QString::fromLatin1(name));
                if (!node || NodeText(node) != value)
                    return false;
            }
            return true;
        };
        std::vector<std::unique_ptr<TBitDocument>> docs;
        // Keeps everything received so far and looks for one match among it. Late requests of the
        // previous case may turn up here too, so the check asks for the expected request among
        // others and not for it alone.
        const bool seen = WaitUntil(
            [&] {
                for (auto &doc : Hooks.Recorded())
                    docs.push_back(std::move(doc));
                return std::any_of(docs.begin(), docs.end(),
                                   [&](const auto &ADoc) { return matches(*ADoc); });
            },
            std::chrono::seconds(10));
        // Built for the failure message: one "Request node=value" line for each top-level node
        // received, which shows whether the request never came or came with another value.
        QStringList got;
        for (const auto &doc : docs)
            for (const TBitNode *node : *doc->Root()->ChildNodes())
                got << doc->Name() + u' ' + node->NodeName() + u'=' + NodeText(node);
        EXPECT_TRUE(seen) << got.join(u'\n').toStdString();
    }
}

TEST_F(DataModule, EffectsReachTheLists)
{
    // A contact moved through the move-to submenu shows in its new group; a renamed group
    // shows its new title.
    RightClick(Contact(10002));
    // The submenu is filled for the contact just right-clicked, and each entry carries its group
    // id in data(). Looking the entry up by id keeps the test independent of titles and order.
    QMenu *targets = Dm->miMoveContactTo->menu();
    QAction *toPartners = nullptr;
    for (QAction *entry : targets->actions())
        if (entry->data().toInt() == Partners)
            toPartners = entry;
    ASSERT_NE(toPartners, nullptr);
    PopupFormManager()->ClosePopupForms();
    toPartners->trigger();
    // The move goes through the server, so the row changes place later. The contact is tested for
    // null first because it may be in no group while the list is being updated.
    ASSERT_TRUE(WaitUntil(
        [] { return Contact(10002) && Contact(10002)->ParentZone() == ContactGroup(Partners); }));

    RightClick(ContactGroup(Partners));
    PopupFormManager()->ClosePopupForms();
    Answer({TAnswer::Text, QStringLiteral("老朋友")});
    Dm->Execute(Dm->acChangeContactGroupName);
    ASSERT_TRUE(
        WaitUntil([] { return ContactGroup(Partners)->ZoneName() == QStringLiteral("老朋友"); }));

    // A recent item removed leaves the recent list.
    RightClick(TZVS_RecentItems::GetContactZone(RecentRows(), 10019));
    PopupFormManager()->ClosePopupForms();
    Dm->Execute(Dm->acRemoveRecentItem);
    ASSERT_TRUE(WaitUntil([] { return !TZVS_RecentItems::GetContactZone(RecentRows(), 10019); }));
}

TEST_F(DataModule, NoEmptyOrUnchangedAnswerSendsNothing)
{
    struct TCase {
        const char *Label;
        // A plain function pointer is enough here, since none of these lookups captures anything.
        TZone *(*Target)();
        QAction *TdmMain::*Action;
        TAnswer Answer;
    };
    // The typed text is judged after trimming. "   " becomes empty and " 林总 " becomes the remark
    // that 10019 already has, so both count as nothing to do. The No and Cancel rows cover the
    // second button.
    const TCase cases[] = {
        {"rename to blanks",
         [] { return ContactGroup(Partners); },
         &TdmMain::acChangeContactGroupName,
         {TAnswer::Text, QStringLiteral("   ")}},
        {"rename to the old name",
         [] { return ContactGroup(Partners); },
         &TdmMain::acChangeContactGroupName,
         {TAnswer::Text, QStringLiteral("项目伙伴")}},
        {"rename cancelled",
         [] { return ContactGroup(Partners); },
         &TdmMain::acChangeContactGroupName,
         {TAnswer::Cancel}},
        {"new group of blanks",
         [] { return ContactGroup(Partners); },
         &TdmMain::acAddContactGroup,
         {TAnswer::Text, QStringLiteral(" ")}},
        {"remark unchanged",
         [] { return Contact(10019); },
         &TdmMain::acChangeRemarkName,
         {TAnswer::Text, QStringLiteral(" 林总 ")}},
        {"contact kept", [] { return Contact(10019); }, &TdmMain::acRemoveContact, {TAnswer::No}},
        {"group kept",
         [] { return TZVS_RecentItems::GetGroupZone(RecentRows(), 102); },
         &TdmMain::acRemoveGroup,
         {TAnswer::No}},
        {"room kept",
         [] { return TZVS_RecentItems::GetRoomZone(RecentRows(), 201); },
         &TdmMain::acExitRoom,
         {TAnswer::No}},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Label);
        RightClick(c.Target());
        PopupFormManager()->ClosePopupForms();
        Answer(c.Answer);
        Dm->Execute(Dm.get()->*c.Action);
        // Checked inside the loop, so an unwanted request is blamed on its own case; the call also
        // empties the record for the next one.
        EXPECT_EQ(RecordedNow(), QStringList());
    }

    // The questions name their object in double quotes; the box starts with the old name.
    QString question, shown;
    RightClick(Contact(10019));
    PopupFormManager()->ClosePopupForms();
    // Answered with No, so the contact and the room further down stay in place while their
    // questions are read.
    Answer({TAnswer::No, QString(), &question});
    Dm->Execute(Dm->acRemoveContact);
    EXPECT_EQ(question, QStringLiteral("您是否要删除联系人\"林总\"？"));
    RightClick(TZVS_RecentItems::GetRoomZone(RecentRows(), 201));
    PopupFormManager()->ClosePopupForms();
    Answer({TAnswer::No, QString(), &question});
    Dm->Execute(Dm->acExitRoom);
    EXPECT_EQ(question,
              QStringLiteral("您当前是讨论组\"周会讨论组\"的拥有者，是否要解散该讨论组？"));
    RightClick(ContactGroup(Partners));
    PopupFormManager()->ClosePopupForms();
    // Cancel types nothing, so what is read is the text the command itself put into the box.
    Answer({TAnswer::Cancel, QString(), &shown});
    Dm->Execute(Dm->acChangeContactGroupName);
    EXPECT_EQ(shown, QStringLiteral("项目伙伴"));
}

TEST_F(DataModule, ARowGoneSinceTheRightClickDoesNothing)
{
    // The contact leaves the list (another device removed it) between the right-click and
    // the click on the menu.
    RightClick(Contact(10006));
    PopupFormManager()->ClosePopupForms();
    // Removes the contact through the manager and not through the data module, so the module still
    // remembers a right-clicked row that then disappears from the list.
    Client->ContactManager()->RemoveContact(10006, false).Background();
    ASSERT_TRUE(WaitUntil([] { return !Contact(10006); }));
    // Takes the test's own removal out of the record. Otherwise the final check, which expects no
    // request, would report it as if a command had sent it. The recent item's removal below is
    // drained for the same reason.
    WaitForRequest(QStringLiteral("Contacts.RemoveContact"));
    Dm->Execute(Dm->acMoveToBlackList);
    Dm->Execute(Dm->acSendMessage);
    // The same situation for the recent list, which remembers its own right-clicked row.
    RightClick(TZVS_RecentItems::GetContactZone(RecentRows(), 10002));
    PopupFormManager()->ClosePopupForms();
    Client->RecentItemManager()->RemoveItem(ritContact, QStringLiteral("10002")).Background();
    ASSERT_TRUE(WaitUntil([] { return !TZVS_RecentItems::GetContactZone(RecentRows(), 10002); }));
    WaitForRequest(QStringLiteral("RecentItems.RemoveRecentItem"));
    Dm->Execute(Dm->acRemoveRecentItem);
    Dm->Execute(Dm->acRemoveContact); // a box would fail the test: none shows
    EXPECT_EQ(RecordedNow(), QStringList());
    EXPECT_EQ(Opened, QStringList());
}

TEST_F(DataModule, FilesAndFoldersGoToOtherUsersOnly)
{
    // Three files, in the dialog's order, after one conversation; the department variant
    // passes only the files that exist; the own row and a cancelled dialog do nothing.
    QTemporaryDir dir;
    const QString a = dir.filePath(QStringLiteral("a.txt"));
    const QString b = dir.filePath(QStringLiteral("b.txt"));
    // Creates an empty file; the temporary QFile closes it at the end of the statement. Only a.txt
    // and b.txt exist, gone.txt never does.
    QFile(a).open(QIODevice::WriteOnly);
    QFile(b).open(QIODevice::WriteOnly);
    const QString gone = dir.filePath(QStringLiteral("gone.txt"));
    // Deliberately not in alphabetical order and with an absent file in the middle. The contact's
    // command must pass on b, gone, a unchanged, the department's command b, a, which shows both
    // that order is kept and which variant filters.
    Files = {b, gone, a};
    RightClick(Contact(10019));
    PopupFormManager()->ClosePopupForms();
    Dm->Execute(Dm->acSendFile);
    EXPECT_EQ(Opened, (QStringList{"chat 10019", "file " + b + " 10019", "file " + gone + " 10019",
                                   "file " + a + " 10019"}));
    Opened.clear();
    RightClick(DepartUser(3, 10002));
    PopupFormManager()->ClosePopupForms();
    Dm->Execute(Dm->acSendFile_DepartUser);
    EXPECT_EQ(Opened, (QStringList{"chat 10002", "file " + b + " 10002", "file " + a + " 10002"}));
    Opened.clear();
    Files.clear();
    Dm->Execute(Dm->acSendFile_DepartUser);
    // The dialog gives a file again, so that nothing opening for the user's own row is due to the
    // row and not to an empty choice.
    Files = {a};
    RightClick(Contact(Me));
    PopupFormManager()->ClosePopupForms();
    Dm->Execute(Dm->acSendFile);
    Dm->Execute(Dm->acSendMessage);
    EXPECT_EQ(Opened, QStringList());

    // One message to a department: every user below it, the user too.
    RightClick(Department(2));
    PopupFormManager()->ClosePopupForms();
    Dm->Execute(Dm->acMultiSendMessage_DepartName);
    // The ids are joined in tree order. The first five, 10002 to 10021, are the users of
    // department 3, so sub-departments contribute their users as well.
    EXPECT_EQ(Opened, QStringList{QStringLiteral("multi 群发即时消息 10002,10003,10004,10005,"
                                                 "10021,10006,10007,10008,10009,10022,10001,"
                                                 "10023 SendMessage")});
    // A room named like the department opens instead of a new one.
    Opened.clear();
    // Gives the first room the department's name in the client's own list, which is where the
    // command must find it. The id is read from that room on the next line, so the expected line
    // does not depend on which room comes first.
    Client->RoomManager()->Rooms()->Items(0)->SetRoomName(QStringLiteral("客户端组"));
    const qint32 named = Client->RoomManager()->Rooms()->Items(0)->RoomId();
    RightClick(Department(3));
    PopupFormManager()->ClosePopupForms();
    Dm->Execute(Dm->acCreateRoom);
    EXPECT_EQ(Opened, QStringList{QStringLiteral("room %1").arg(named)});
    // Covers the whole test: neither the files, the multi-send nor the existing room may lead to a
    // recorded request, in particular no Rooms.AddRoom.
    EXPECT_EQ(RecordedNow(), QStringList());
}

TEST_F(DataModule, TheMainWindowsVisibleTabChoosesTheTarget)
{
    Wizard.Routines.OpenGroupChatForm = [this](int AId) {
        Opened << QStringLiteral("group %1").arg(AId);
    };
    auto window = std::make_unique<TfrmMain>();
    // From here on commands can ask the main window which tab shows; without a window, as in the
    // other tests, that choice does not arise.
    frmMain = window.get();
    BindLists();
    // Gives each list a remembered row of its own before any command runs. The recent list is
    // clicked twice and keeps the later row, contact 10002, so the group clicked first is no
    // longer a target there.
    RightClick(Contact(10019));
    RightClick(TZVS_RecentItems::GetGroupZone(RecentRows(), 102));
    RightClick(TZVS_RecentItems::GetContactZone(RecentRows(), 10002));
    RightClick(Department(3));
    PopupFormManager()->ClosePopupForms();
    struct TCase {
        TRyTabSheet *TfrmMain::*Tab;
        QAction *TdmMain::*Action;
        QStringList Opened;
    } const cases[] = {
        {&TfrmMain::tbContacts, &TdmMain::acSendMessage, {"chat 10019"}},
        {&TfrmMain::tbRecentItems, &TdmMain::acSendMessage, {"chat 10002"}},
        {&TfrmMain::tbDepartments, &TdmMain::acSendMessage, {}},
        // The groups tab has its own list: the recent group is no target there.
        {&TfrmMain::tbGroups, &TdmMain::acSendGroupMessage, {}},
        // The recent row right-clicked last is a contact: no group.
        {&TfrmMain::tbRecentItems, &TdmMain::acSendGroupMessage, {}},
        // The department view's first page is the tree, whichever tab shows.
        {&TfrmMain::tbContacts,
         &TdmMain::acMultiSendMessage_DepartName,
         {"multi 群发即时消息 10002,10003,10004,10005,10021 SendMessage"}},
    };
    for (const TCase &c : cases) {
        Opened.clear();
        // Only the visible tab changes between the cases, no row is clicked again. The same
        // acSendMessage therefore opens 10019 on the contacts tab, 10002 on the recent tab and
        // nothing on the departments tab.
        frmMain->pgctrlClient->SetActivePage(frmMain->*c.Tab);
        Dm->Execute(Dm.get()->*c.Action);
        EXPECT_EQ(Opened, c.Opened);
    }
    // With the group right-clicked last, the recent items' tab sends to it.
    RightClick(TZVS_RecentItems::GetGroupZone(RecentRows(), 102));
    PopupFormManager()->ClosePopupForms();
    Opened.clear();
    frmMain->pgctrlClient->SetActivePage(frmMain->tbRecentItems);
    Dm->Execute(Dm->acSendGroupMessage);
    EXPECT_EQ(Opened, QStringList{"group 102"});
    // The window goes while the data module and the wizard still exist, and its destruction must
    // clear the global so that later code does not reach a dead window.
    window.reset();
    EXPECT_EQ(frmMain, nullptr);
}

TEST_F(DataModule, ADepartmentUserBecomesAContactOnce)
{
    Wizard.Routines.OpenAddContactForm = [this](int AId) {
        Opened << QStringLiteral("add %1").arg(AId);
    };
    // test02 is a contact already: the notice names the user; test04 is not.
    QString notice;
    RightClick(DepartUser(3, 10002));
    PopupFormManager()->ClosePopupForms();
    Answer({TAnswer::Yes, QString(), &notice});
    Dm->Execute(Dm->acAddToContacts_DepartUser);
    EXPECT_EQ(notice, QStringLiteral("王芳已经是您的联系人！"));
    RightClick(DepartUser(3, 10004));
    PopupFormManager()->ClosePopupForms();
    // No answer is prepared, because for a user who is not yet a contact the command opens the add
    // form and shows no notice.
    Dm->Execute(Dm->acAddToContacts_DepartUser);
    // The own row adds nothing.
    RightClick(DepartUser(2, Me));
    PopupFormManager()->ClosePopupForms();
    Dm->Execute(Dm->acAddToContacts_DepartUser);
    // Opened gathers over all three clicks, so this one line also proves that the existing contact
    // and the user's own row opened no form.
    EXPECT_EQ(Opened, QStringList{"add 10004"});
}

// ---- Menus ---------------------------------------------------------------------------------

TEST_F(DataModule, MenusShowWhatTheRightClickedRowAllows)
{
    struct TCase {
        const char *Label;
        std::function<TZone *()> Target;
        const char *Menu;
        QStringList Visible;
        QStringList Checked;
    };
    // The names include separators, so the rows also fix which dividing lines remain when the
    // items around them are hidden. "my contacts" and "a group of the user's" share one menu: the
    // fixed group lacks the remove, rename and setting items that the user's own group has.
    const TCase cases[] = {
        {"my contacts",
         [] { return ContactGroup(0); },
         "ppmContacts_Level0",
         {"miMultiSendMessage", "N2", "N55", "N58", "N66", "N54", "miAddContactGroup",
          "miContacts_Level0_Line1", "miShowStrangerGroup", "miShowBlackListGroup"},
         {"miShowStrangerGroup", "miShowBlackListGroup"}},
        {"a group of the user's",
         [] { return ContactGroup(Partners); },
         "ppmContacts_Level0",
         {"miMultiSendMessage", "N2", "N55", "N58", "N66", "N54", "miAddContactGroup",
          "miRemoveContactgroup", "miChangeContactGroupName", "miContacts_Level0_Line1",
          "miShowStrangerGroup", "miShowBlackListGroup", "miContacts_Level0_Line2",
          "miHideWhenOnline_ContactGroup", "miOnlineWhenHide_ContactGroup",
          "miNoMessage_ContactGroup"},
         {"miShowStrangerGroup", "miShowBlackListGroup"}},
        {"a contact",
         [] { return Contact(10019); },
         "ppmContacts_Level1",
         {"miSendMessage", "miSendFile", "miContacts_Level1_Line0", "miMoveContactTo",
          "miMoveToBlackList", "miRemoveContact", "miContacts_Level1_Line1", "miHideWhenOnline",
          "miOnlineWhenHide", "miNoMessage", "miRemindMeWhenLogin", "miContacts_Level1_Line2",
          "miViewChatLogs", "miViewContactInfo"},
         {}},
        {"a recent contact",
         [] { return TZVS_RecentItems::GetContactZone(RecentRows(), 10002); },
         "ppmRecentItems_Contact",
         {"miSendMessage_RecentItems", "miSendFile_RecentItems", "miRecentItems_Contact_Line0",
          "miRemoveRecentItem", "miMoveToBlackList_RecentItems", "miRecentItems_Contact_Line1",
          "miHideWhenOnline_RecentItems", "miOnlineWhenHide_RecentItems",
          "miNoMessage_RecentItems", "miRemindMeWhenLogin_RecentItems",
          "miRecentItems_Contact_Line2", "miViewChatLogs_RecentItems",
          "miViewContactInfo_RecentItems"},
         {}},
        {"a group the user owns",
         [] { return TZVS_RecentItems::GetGroupZone(RecentRows(), 102); },
         "ppmRecentItems_Group",
         {"N125", "N128", "N144", "miViewOrModifyGroupInfo2", "N120", "N129", "N121", "N123", "N1",
          "N130", "N116", "N124", "N127"},
         {"N1"}},
        {"a room the user owns",
         [] { return TZVS_RecentItems::GetRoomZone(RecentRows(), 201); },
         "ppmRecentItems_Room",
         {"MenuItem1", "MenuItem2", "MenuItem3", "miViewOrModifyRoomInfo2", "MenuItem5",
          "MenuItem6", "MenuItem7", "MenuItem8", "MenuItem9", "MenuItem10", "MenuItem11",
          "MenuItem12", "MenuItem14"},
         {"MenuItem7"}},
        {"a department",
         [] { return Department(3); },
         "ppmDepartName",
         {"N150", "miDepart_Level0_Line1"},
         {}},
        {"another user",
         [] { return DepartUser(3, 10002); },
         "ppmDepartUser",
         {"N154", "N153", "N157", "N3", "N50", "N48", "N155", "N156"},
         {}},
        {"the user", [] { return DepartUser(2, Me); }, "ppmDepartUserIsMe", {"N158"}, {}},
    };
    // The user's own hint settings: no hint for the group, pop up for the room.
    static_cast<TRecentItem *>(TZVS_RecentItems::GetGroupZone(RecentRows(), 102)->Data)
        ->Group()
        ->SetMe_MsgHintSetting(gmhsNoHint);
    // Set before the loop because the checks are made when a menu pops up. With these values N1 is
    // the one checked item in the group's menu and MenuItem7 the one in the room's.
    static_cast<TRecentItem *>(TZVS_RecentItems::GetRoomZone(RecentRows(), 201)->Data)
        ->Room()
        ->SetMe_MsgHintSetting(rmhsAutoOpen);
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Label);
        RightClick(c.Target());
        TRyPopupMenu *menu = ShownMenu();
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(menu->objectName(), QLatin1String(c.Menu));
        EXPECT_EQ(Shown(menu->Items()), c.Visible);
        EXPECT_EQ(Shown(menu->Items(), true), c.Checked);
        PopupFormManager()->ClosePopupForms();
    }

    // The contact's own flags and the move targets: not its own group, never the fixed ones.
    static_cast<TContact *>(Contact(10019)->Data)->SetNoMessage(1);
    // Clicked again after the flag changed, since the check marks are brought up to date by the
    // right-click and not by the setter.
    RightClick(Contact(10019));
    EXPECT_EQ(Shown(Dm->ppmContacts_Level1->Items(), true), QStringList{"miNoMessage"});
    QStringList moves;
    for (QAction *entry : Dm->miMoveContactTo->menu()->actions())
        moves << entry->text();
    EXPECT_EQ(moves, QStringList{QStringLiteral("项目伙伴")});
    PopupFormManager()->ClosePopupForms();

    // The view settings of the list are checked in the group menu's submenus.
    gZVS_Contacts->SetSortType(cstShowName);
    // The sort order is set just before the click, and the menu must then show N56 checked in the
    // N55 submenu. N59 in the other submenu is checked without the test setting anything.
    RightClick(ContactGroup(Partners));
    EXPECT_EQ(Shown(Dm->Item(QStringLiteral("N55"))->menu(), true), QStringList{"N56"});
    EXPECT_EQ(Shown(Dm->Item(QStringLiteral("N58"))->menu(), true), QStringList{"N59"});
    PopupFormManager()->ClosePopupForms();
}

// The rooms list offers a room's owner the hand-over, which opens the room's change-owner
// dialog, as the recent list does.
TEST_F(DataModule, ARoomsOwnerHandsItOverFromTheRoomsList)
{
    // A fourth list laid over the three others and raised, so that it is what the user would see
    // and click there. It has its own click below because RightClick only knows the fixture's
    // three lists.
    auto *rooms = new TRyZoneView(Panel.get());
    rooms->setGeometry(0, 0, 280, 400);
    rooms->SetShadeTimerEnable(false);
    rooms->show();
    rooms->raise();
    InitZVS_Rooms(rooms->ActivePage());
    gZVS_Rooms->InitWhenLoginSuccess();
    TZone *room = nullptr;
    // Rooms arrive from the server later, so each turn looks for the header, opens it and then
    // searches for room 201. Opening comes before the search is accepted, which gives the row a
    // rectangle to click.
    ASSERT_TRUE(WaitUntil([&] {
        TZoneList &zones = rooms->ActivePage()->Zones();
        if (TZone *header = TZVS_Rooms::FindZone_Teams(zones)) {
            header->SetExpanded(true);
            room = TZVS_Rooms::FindZone_Team(zones, 201);
        }
        return room != nullptr;
    }));
    QList<int> opened;
    // Captures a local by reference, so the routine may be called only while this test runs; the
    // trigger below is its one use.
    Wizard.Routines.OpenChangeRoomOwnerForm = [&](int AId) { opened << AId; };
    rooms->repaint();
    QTest::mouseClick(rooms, Qt::RightButton, {}, rooms->ActivePage()->ClientRect(room).center());
    TRyPopupMenu *menu = ShownMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->objectName(), QLatin1String("ppmGroups_Rooms_Level1"));
    ASSERT_TRUE(Shown(menu->Items()).contains(QStringLiteral("miChangeRoomOwner")));
    Dm->Item(QStringLiteral("miChangeRoomOwner"))->trigger();
    EXPECT_EQ(opened, QList<int>{201});
    PopupFormManager()->ClosePopupForms();
    // Unbinds the rooms list from the page first, so that the global list does not go on pointing
    // at a view deleted on the next line.
    InitZVS_Rooms(nullptr);
    delete rooms;
}

// With no other group of the user's to move a contact to, "移动联系人到" shows greyed and its
// submenu is empty; with one it is enabled again.
TEST_F(DataModule, MoveContactToIsGreyWithoutATargetGroup)
{
    TContactManager *contacts = Client->ContactManager();
    std::shared_ptr<TContactGroup> partners;
    {
        // The manager's lists are shared, so they are read and changed under its guard. The inner
        // block releases the guard before the right-click, which goes through the client's lists
        // itself.
        auto guard = contacts->Guard();
        TContactGroupList *groups = contacts->Groups();
        // The shared pointer keeps the group alive after Remove takes it off the list, so that the
        // very same object can be put back below.
        partners = groups->Shared(groups->IndexOf(contacts->GetContactGroup(Partners, false)));
        groups->Remove(partners.get());
    }
    RightClick(Contact(10019));
    EXPECT_FALSE(Dm->miMoveContactTo->isEnabled());
    EXPECT_TRUE(Dm->miMoveContactTo->menu()->actions().isEmpty());
    PopupFormManager()->ClosePopupForms();
    {
        auto guard = contacts->Guard();
        contacts->Groups()->Add(partners);
    }
    // The item is enabled again by this new right-click, not by adding the group: state and
    // entries are worked out each time the menu is about to show.
    RightClick(Contact(10019));
    EXPECT_TRUE(Dm->miMoveContactTo->isEnabled());
    EXPECT_EQ(Dm->miMoveContactTo->menu()->actions().size(), 1);
    PopupFormManager()->ClosePopupForms();
}

// "升级更新" tells each of the three answers: up to date, a newer version, no answer.
TEST_F(DataModule, TheUpdateCheckTellsEachOutcome)
{
    const quint16 http = Server.ServicePort(QStringLiteral("http"));
    // Runs one update check against the given port and returns the text of the box that ends it.
    // If no box ever showed, the text would stay empty and the comparisons below would fail.
    const auto shown = [this](int APort) {
        QString text;
        Dm->UpdateHttpPort = APort;
        // The check waits for the server in a local event loop, so the box is answered once
        // it shows rather than at the loop's first turn.
        QTimer poll;
        poll.setInterval(10);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto *box = qobject_cast<TfrmMessageBox *>(QApplication::activeModalWidget());
            // The box may exist before it takes input. Returning leaves the timer running, so the
            // next tick, 10 ms later, looks again.
            if (!box || !box->IsModalShowing())
                return;
            // Stopped before the click and not after it, so that no further tick can find the
            // closing box and answer it twice. The text is read before the click for the same
            // reason: afterwards the box may be gone.
            poll.stop();
            text = box->Text();
            QTest::mouseClick(box->Button1(), Qt::LeftButton);
        });
        poll.start();
        // Does not return until the box is closed, so the timer has to be running already; its
        // ticks arrive through the event loops that the check and the box run.
        Dm->acSoftUpdate->trigger();
        return text;
    };
    EXPECT_EQ(shown(http), QStringLiteral("当前软件已是最新版，无需更新！"));
    ASSERT_TRUE(Hooks.SetUpdateVersion(QStringLiteral("9.0.0.0")));
    const QString newer = shown(http);
    EXPECT_TRUE(newer.contains(QStringLiteral("9.0.0.0"))) << newer.toStdString();
    EXPECT_NE(newer, QStringLiteral("当前软件已是最新版，无需更新！"));
    // A port bound here but not listening, so every connection is refused: the failure is
    // told as a failure.
    const int holder = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(holder, 0);
    const auto closeHolder = qScopeGuard([holder] { ::close(holder); });
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port in the zeroed address is 0, which lets the system pick a free one; getsockname then
    // reads back which, in network byte order, hence the ntohs below. The socket stays open until
    // the test ends, so nothing else can take the port meanwhile.
    socklen_t length = sizeof(address);
    ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr *>(&address), sizeof(address)), 0);
    ASSERT_EQ(::getsockname(holder, reinterpret_cast<sockaddr *>(&address), &length), 0);
    const QString failed = shown(ntohs(address.sin_port));
    // In the options dialog's words: one set of texts for the three outcomes.
    EXPECT_EQ(failed, QStringLiteral("检查更新失败，请稍后再试！"));
    EXPECT_EQ(newer, QStringLiteral("发现新版本 9.0.0.0（当前版本 %1），请通过软件包管理器更新。")
                         .arg(TGlobalClient::GetCurrentVersion()));
}

TEST_F(DataModule, TheFixedMenusFollowTheirActions)
{
    // The tray menu of a user not signed in: open, a separator and exit.
    for (QAction *item : {Dm->miOnline, Dm->miLeave, Dm->miBusy, Dm->miQuiet, Dm->miHide,
                          Dm->miOffline, Dm->miTrayIcon_Line1, Dm->miClosingVolume, Dm->miLogout})
        item->setVisible(false);
    // The separators follow the items around them: with the status items and their line hidden,
    // just the one line before the exit item remains.
    EXPECT_EQ(Shown(Dm->ppmTrayIcon->Items()),
              (QStringList{"miOpenMainForm", "miTrayIcon_Line2", "miExitApp"}));
    // The system menu by the edition switches: the update item shows though hidden in the
    // form; the forum and network items stay hidden.
    EXPECT_EQ(Shown(Dm->ppmSystem->Items()),
              (QStringList{"miHomePage", "miBugReport", "miSoftUpdate", "miAbout"}));
    // Hidden items stay hidden whatever their action says; one action, one state everywhere.
    Dm->acCreateRoom->setVisible(true);
    Dm->acSendDirectory_DepartUser->setVisible(true);
    EXPECT_FALSE(Dm->Item(QStringLiteral("N91"))->isVisible());
    EXPECT_FALSE(Dm->Item(QStringLiteral("N152"))->isVisible());
    Dm->acStatusBusy->setVisible(false);
    EXPECT_FALSE(Dm->Item(QStringLiteral("N28"))->isVisible());
    Dm->acStatusBusy->setVisible(true);
    // N28 and miBusy sit in different menus but share acStatusBusy, so one change of the action
    // must show in both.
    EXPECT_TRUE(Dm->Item(QStringLiteral("N28"))->isVisible() && Dm->miBusy->isVisible());
    Dm->acClosingVolume->setChecked(true);
    EXPECT_TRUE(Dm->miClosingVolume->isChecked());
    // Clicking a checked item runs its action without flipping the check.
    const bool sound = Client->Config()->SoundOptions()->Enable();
    // Triggers the menu item and not the action, as a user's click would. The sound option flips,
    // while the check keeps the value set above, because it belongs to the action's state and not
    // to the click.
    Dm->miClosingVolume->trigger();
    EXPECT_EQ(Client->Config()->SoundOptions()->Enable(), !sound);
    EXPECT_TRUE(Dm->miClosingVolume->isChecked() && Dm->acClosingVolume->isChecked());

    // Every action has its category and caption; the status actions their images.
    EXPECT_EQ(Dm->Actions().size(), 116u);
    EXPECT_EQ(Dm->acNetWork->property("Category").toString(), QStringLiteral("系统菜单"));
    EXPECT_EQ(Dm->acChangeLinkDepart->text(), QStringLiteral("在“我的部门”中显示"));
    EXPECT_FALSE(Dm->acChangeRemarkName->isVisible());
    EXPECT_FALSE(Dm->acSendSMS->isVisible()); // SMS is off in this edition
    for (int status = 0; status < 6; ++status)
        EXPECT_FALSE(Dm->UserStatusIcon(status).isNull()) << status;
    // Copies of one QIcon share a cache key, so equal keys show that the action carries the very
    // icon kept for status 2, not merely one that looks alike.
    EXPECT_EQ(Dm->acStatusLeave->icon().cacheKey(), Dm->UserStatusIcon(2).cacheKey());
}

// ---- Shots ---------------------------------------------------------------------------------

TEST_F(DataModule, Shots)
{
    struct TShot {
        const char *Name;
        std::function<void()> Show;
    };
    // Pops a menu up directly for those that no row of the three lists brings up here.
    // Views[AView] is read when the shot is taken and not when the table is built, which matters
    // because every theme replaces the views.
    const auto at = [this](TRyPopupMenu *AMenu, int AView) {
        return [this, AMenu, AView] { AMenu->Popup(Views[AView]->mapToGlobal(QPoint(40, 60))); };
    };
    const TShot shots[] = {
        {"contacts-client",
         [] {
             // A fixed point in place of a row, so the click is made directly: RightClick would
             // insist on a row having been hit.
             QTest::mouseClick(gZVS_Contacts->ZoneView(), Qt::RightButton, {}, QPoint(100, 460));
         }},
        {"contacts-level0", [this] { RightClick(ContactGroup(Partners)); }},
        {"contacts-level1", [this] { RightClick(Contact(10019)); }},
        {"recent-contact",
         [this] { RightClick(TZVS_RecentItems::GetContactZone(RecentRows(), 10002)); }},
        {"recent-group",
         [this] { RightClick(TZVS_RecentItems::GetGroupZone(RecentRows(), 102)); }},
        {"recent-room", [this] { RightClick(TZVS_RecentItems::GetRoomZone(RecentRows(), 201)); }},
        {"depart-name", [this] { RightClick(Department(3)); }},
        {"depart-user", [this] { RightClick(DepartUser(3, 10002)); }},
        {"depart-me", [this] { RightClick(DepartUser(2, Me)); }},
        {"user", at(Dm->ppmUser, 0)},
        {"tray", at(Dm->ppmTrayIcon, 0)},
        {"system", at(Dm->ppmSystem, 0)},
        {"groups-level0", at(Dm->ppmGroups_Level0, 1)},
        {"groups-level1", at(Dm->ppmGroups_Level1, 1)},
        {"rooms-level1", at(Dm->ppmGroups_Rooms_Level1, 1)},
        {"webapps-client", at(Dm->ppmWebApps_Client, 1)},
        {"webapps-level0", at(Dm->ppmWebApps_Level0, 1)},
        {"webapps-level1", at(Dm->ppmWebApps_Level1, 1)},
        {"webvisitors", at(Dm->ppmWebVisitors_Level0, 1)},
        {"addresslist-client", at(Dm->ppmAddressList_Client, 2)},
        {"addresslist-category", at(Dm->ppmAddressList_Category, 2)},
        {"addresslist-item", at(Dm->ppmAddressList_Item, 2)},
    };
    for (const char *theme : {"浅色", "深色"}) {
        const QString name = QString::fromUtf8(theme);
        SkinManager->ChangeSkinTheme(name);
        // The lists again, on the theme's surface.
        PopupFormManager()->ClosePopupForms();
        // Destroys the old views together with the panel, which is why the popups are closed just
        // before and ShowLists fills Views again before any shot uses it. The skin is changed
        // first, so the new lists are built under it.
        Panel.reset();
        ShowLists();
        for (const TShot &shot : shots) {
            SCOPED_TRACE(shot.Name);
            shot.Show();
            TRyPopupMenu *menu = ShownMenu();
            ASSERT_NE(menu, nullptr);
            TRyPopupMenuForm *form = menu->PopupForm();
            form->repaint();
            // The panel with the menu drawn where it shows.
            QImage image = Panel->grab().toImage();
            QPainter painter(&image);
            painter.drawImage(Panel->mapFromGlobal(form->pos()), form->grab().toImage());
            // Ends painting before the image is saved, since the painter still holds the image
            // until then.
            painter.end();
            const QString folder = QStringLiteral(TOLVA_BIN_DIR "/../shots/main");
            QDir().mkpath(folder);
            const QString scale = qApp->devicePixelRatio() > 1 ? QStringLiteral("@2x") : QString();
            image.save(QStringLiteral("%1/menu-%2-%3%4.png")
                           .arg(folder, QLatin1String(shot.Name),
                                name == QStringLiteral("深色") ? QStringLiteral("dark")
                                                               : QStringLiteral("light"),
                                scale));
            PopupFormManager()->ClosePopupForms();
        }
    }
    // The skin belongs to the whole process, so it is set back for tests that run after this one.
    SkinManager->ChangeToDefaultTheme();
}
