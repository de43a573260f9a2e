// Every window that edits a copy of a record the server holds, against a change made
// elsewhere while it is open: test01 has the window open, the account's other sign-in (a raw
// client) changes one field, the window shows it, the person changes only another field and
// presses OK. The other sign-in's change must survive on the server, beside the person's.
#include "SignedInDialogTest.h"

#include "../UI/WhileModal.h"

#include "UI/Button.h"
#include "UI/ComboBox.h"
#include "UI/Edit.h"
#include "UI/MessageBox.h"
#include "common/Until.h"
#include "core/BitDocument.h"
#include "core/CurrentUser.h"
#include "dialogs/ModifyWebAppFrm.h"
#include "dialogs/TeamDialogKind.h"
#include "dialogs/TeamMngFrm.h"
#include "dialogs/UserProfileFrm.h"
#include "dialogs/ViewAddrLstItemFrm.h"
#include "directory/AddressList.h"
#include "directory/WebApps.h"

#include <QPointer>

#include <functional>

namespace {

// Runs one scenario over several editing windows, each described by a row of functions. The test
// first adds an address list entry and a web application and keeps their ids, which the rows then
// use. For each row the loop signs the same account in a second time, opens the window, changes
// one field through that connection and waits until the window shows it. It then edits another
// field, saves, waits for the window to close and reads what the server sends to the second
// connection. A window that saved its old copy whole would undo the first change, and that row
// would fail.
constexpr qint32 demoGroup = 102;

class EditedCopies : public SignedInDialogTest {
protected:
    // NoPeer, because the other side here is test01 again: the loop makes that second connection
    // itself, a new one for each row.
    EditedCopies() : SignedInDialogTest(NoPeer, {QStringLiteral("--multi-session")}) {}
    void TearDown() override
    {
        Wizard.CloseAllForms();
        SignedInDialogTest::TearDown();
    }

    // The first row of the named list of a document, by the value of one of its nodes.
    static const TBitNode *RowOf(const TBitDocument &ADoc, QStringView AList, QStringView AKey,
                                 qint32 AValue)
    {
        // Gives null when the list is missing or no row matches, and passes over rows that lack
        // the key. Text accepts that null, so callers need no check of their own.
        const TBitNode *list = ADoc.Root()->ChildNodes()->FindNode(AList);
        if (!list)
            return nullptr;
        for (const TBitNode *row : *list->ChildNodes()) {
            const TBitNode *key = row->ChildNodes()->FindNode(AKey);
            if (key && key->ReadInt32() == AValue)
                return row;
        }
        return nullptr;
    }
    static QString Text(const TBitNode *ARow, QStringView AName)
    {
        const TBitNode *node = ARow ? ARow->ChildNodes()->FindNode(AName) : nullptr;
        return node ? node->ReadString() : QStringLiteral("<none>");
    }
};

// One window: how it is opened in the first sign-in, the change the other sign-in makes,
// what the window shows of it, the person's own change, and the record as the server holds
// it afterwards (read by the other sign-in).
struct TCopyRow {
    const char *Window;
    // Gives the window as a plain QWidget, or null if it was not found. The later functions of the
    // row cast it back without a check, so they must name the same form class that this one opens.
    std::function<QWidget *()> Open;
    // Returns nothing because the ASSERT macros inside need that; they leave just this function,
    // so the loop has to look for a failure afterwards.
    std::function<void(RawClient &)> ChangeElsewhere;
    std::function<bool(QWidget *)> ShowsIt;
    std::function<void(QWidget *)> ChangeHereAndSave;
    // The server's record after the save, as the other sign-in reads it: both changes in it.
    std::function<bool(RawClient &, int AMark)> BothKept;
};

TEST_F(EditedCopies, AChangeMadeElsewhereWhileTheWindowIsOpenShowsThereAndSurvivesItsSave)
{
    TAddressListManager *book = Client->AddressListManager();
    TWebAppManager *apps = Client->WebAppManager();

    // The entry of the address list and the application of one's own the rows edit.
    TAddrLstNode_Item::TParticulars particulars;
    particulars.ActualName = QStringLiteral("陈经理");
    particulars.Mobile = QStringLiteral("13900000001");
    bool added = false;
    // Only a successful answer sets the flag. After a failed one it stays false, the wait runs out
    // and the test stops there.
    book->AddAddrLstItem(0, particulars).Then([&](const TRequestResult &AResult) {
        added = AResult.Done();
    });
    ASSERT_TRUE(Until([&] { return added; }));
    // The id is known only after the addition, so the entry is looked up by its name. Just the
    // number is kept; the pointer is not used once the guard is gone.
    qint32 entryId = 0;
    {
        auto guard = book->Guard();
        const TAddrLstNode_Item *entry = book->FindItemByActualName(QStringLiteral("陈经理"), 0);
        ASSERT_TRUE(entry);
        entryId = entry->ItemId();
    }
    // Still true from the entry above; without the reset the next wait would end at once, before
    // the application has been added.
    added = false;
    // The introduction given here differs from the one set later by the other sign-in, so the
    // window cannot seem to show that change before it was made.
    apps->AddWebApp(QStringLiteral("工单"), QStringLiteral("办公"), QStringLiteral("原来的介绍"),
                    QString(), QStringLiteral("http://127.0.0.1/ticket"), 0, QString(), 0, 0, 0,
                    0, 0)
        .Then([&](const TRequestResult &AResult) { added = AResult.Done(); });
    ASSERT_TRUE(Until([&] { return added; }));
    qint32 appId = 0;
    // The search stops at the first match, as the id is then no longer 0. A remaining 0 means that
    // the application is not in the list.
    for (int i = 0; i < apps->WebApps()->Count() && !appId; ++i)
        if (apps->WebApps()->Items(i)->AppName() == QStringLiteral("工单"))
            appId = apps->WebApps()->Items(i)->AppId();
    ASSERT_NE(appId, 0);

    // The functions hold entryId, appId and the managers by reference, so they rely on the values
    // set above and must not outlive this test.
    const TCopyRow rows[] = {
        {"群组管理",
         [&]() -> QWidget * {
             Wizard.OpenGroupMngForm(demoGroup, QString());
             return FindGroupMngForm(demoGroup);
         },
         [&](RawClient &AOther) {
             TTeamRecord team;
             // The request carries the whole record, so the current values are read first and sent
             // back unchanged apart from the introduction.
             ASSERT_TRUE(TTeamDialogKind::Group().Read(demoGroup, team));
             ASSERT_EQ(AOther.Code(Request(QStringLiteral("Groups.ModifyGroup"),
                                           {{"groupid", demoGroup},
                                            {"groupname", team.Name},
                                            {"introduction", "另一处改的简介"},
                                            {"notice", team.Notice},
                                            {"joinsetting", team.JoinSetting}})),
                       0);
         },
         [](QWidget *AWindow) {
             return static_cast<TfrmTeamMng *>(AWindow)->mmIntroduction->toPlainText()
                    == QStringLiteral("另一处改的简介");
         },
         [](QWidget *AWindow) {
             auto *mng = static_cast<TfrmTeamMng *>(AWindow);
             // The introduction is left alone on purpose: if the window sent the text it was
             // opened with, the other sign-in's change would be lost and the last check of this
             // row would fail.
             mng->mmNotice->setPlainText(QStringLiteral("这里只改了公告"));
             mng->btnOK->Click();
         },
         [](RawClient &AOther, int AMark) {
             // The notice the server sends out after the save carries both fields, so it shows the
             // record without a further request.
             const auto push = AOther.WaitFor(QStringLiteral("Server:ModifyGroup"), AMark);
             return push && Text(push->Root(), u"introduction") == QStringLiteral("另一处改的简介")
                    && Text(push->Root(), u"notice") == QStringLiteral("这里只改了公告");
         }},
        {"我的资料",
         [&]() -> QWidget * {
             Wizard.OpenUserProfileForm(QString());
             // This window is reached through one global pointer, not looked up by an id as the
             // others are.
             return frmUserProfile;
         },
         [](RawClient &AOther) {
             // The signature has a request of its own, so unlike in the group row no other field
             // has to be sent along.
             ASSERT_EQ(AOther.Code(Request(QStringLiteral("Users.ChangeSignature"),
                                           {{"signature", "另一处改的签名"}})),
                       0);
         },
         [](QWidget *AWindow) {
             return static_cast<TfrmUserProfile *>(AWindow)->mmSignature->toPlainText()
                    == QStringLiteral("另一处改的签名");
         },
         [](QWidget *AWindow) {
             static_cast<TfrmUserProfile *>(AWindow)->edtNickName->setText(
                 QStringLiteral("这里只改昵称"));
             // Closing asks whether to keep the changes: 是.
             WhileModal([](TRyBoxForm &ABox) { ABox.Button1()->Click(); });
             // This row saves by closing. The answer to the question is arranged before the key is
             // pressed, because the box is modal and holds up the key press until it is answered.
             QTest::keyClick(AWindow, Qt::Key_Escape);
         },
         [](RawClient &AOther, int AMark) {
             const auto push = AOther.WaitFor(QStringLiteral("Server:OtherUserInfoChanged"), AMark);
             return push && Text(push->Root(), u"signature") == QStringLiteral("另一处改的签名")
                    && Text(push->Root(), u"nickname") == QStringLiteral("这里只改昵称");
         }},
        {"通讯录",
         [&]() -> QWidget * {
             Wizard.OpenViewAddrLstItemForm(entryId);
             return FindViewAddrLstItemForm(entryId);
         },
         [&](RawClient &AOther) {
             TAddrLstNode_Item::TParticulars p;
             {
                 auto guard = book->Guard();
                 // Copied under the guard, which ends with this block. The request that follows
                 // waits for the server and works on the copy alone.
                 p = book->FindItem(entryId)->Particulars();
             }
             using P = TAddrLstNode_Item::TParticulars;
             // Pairs the request's field names with the members that hold their values, so that
             // the unchanged texts go out as they are and the request does not blank them.
             const std::pair<const char *, QString P::*> texts[] = {
                 {"zipcode", &P::ZipCode},
                 {"address", &P::Address},
                 {"telephone", &P::Telephone},
                 {"telephone_short", &P::Telephone_Short},
                 {"telephone2", &P::Telephone2},
                 {"telephone2_short", &P::Telephone2_Short},
                 {"mobile", &P::Mobile},
                 {"mobile_short", &P::Mobile_Short},
                 {"mobile2", &P::Mobile2},
                 {"mobile2_short", &P::Mobile2_Short},
                 {"fax", &P::Fax},
                 {"qq", &P::QQ},
                 {"weixin", &P::Weixin},
                 {"weibo", &P::Weibo},
                 {"email", &P::Email},
                 {"roomname", &P::RoomName},
                 {"roomnumber", &P::RoomNumber},
                 {"idnumber", &P::IdNumber},
                 {"carnumber", &P::CarNumber},
                 {"description", &P::Description},
             };
             // Changes the local copy only. The window can learn of the new address just through
             // the server.
             p.Email = QStringLiteral("elsewhere@example.com");
             // Sex and age are numbers and cannot stand in the table of text members, so they are
             // put in here beside the id and the name.
             std::vector<RequestField> fields{{QStringLiteral("itemid"), entryId},
                                              {QStringLiteral("actualname"), p.ActualName},
                                              {QStringLiteral("sex"), qint32(p.Sex)},
                                              {QStringLiteral("age"), p.Age}};
             // Reads each member through its pointer: for email, p.*member is the address set just
             // above, while the other texts keep their stored values.
             for (const auto &[node, member] : texts)
                 fields.emplace_back(QString::fromLatin1(node), p.*member);
             ASSERT_EQ(AOther.Code(Request(QStringLiteral("AddressList.ModifyAddrLstItem"), fields)),
                       0);
         },
         [](QWidget *AWindow) {
             return static_cast<TfrmViewAddrLstItem *>(AWindow)->Text(TAddrLstItemForm::afEmail)
                    == QStringLiteral("elsewhere@example.com");
         },
         [](QWidget *AWindow) {
             auto *view = static_cast<TfrmViewAddrLstItem *>(AWindow);
             // Only this field is touched; the email the window now shows has to go back to the
             // server with it.
             view->SetText(TAddrLstItemForm::afQQ, QStringLiteral("55667788"));
             view->btnOK->Click();
         },
         [&](RawClient &AOther, int AMark) {
             const auto push = AOther.WaitFor(QStringLiteral("Server:ModifyAddrLstItem"), AMark);
             // The id makes sure that the notice is about the entry edited here before its texts
             // are compared.
             return push && push->GetInt32(u"itemid") == entryId
                    && Text(push->Root(), u"email") == QStringLiteral("elsewhere@example.com")
                    && Text(push->Root(), u"qq") == QStringLiteral("55667788");
         }},
        {"修改应用",
         [&]() -> QWidget * {
             Wizard.OpenModifyWebAppForm(appId);
             return FindModifyWebAppForm(appId);
         },
         [&](RawClient &AOther) {
             // Numbered, it is answered under its own name besides the list it brings.
             ASSERT_EQ(AOther.Code(Request(QStringLiteral("WebApps.ModifyWebApp"),
                                           {{"requestid", 1},
                                            {"appid", appId},
                                            {"appname", "工单"},
                                            {"category", "办公"},
                                            {"introduction", "另一处改的介绍"},
                                            {"appurl", "http://127.0.0.1/ticket"},
                                            {"method", 0},
                                            {"postdata", ""},
                                            {"popup", 0},
                                            {"clientwebbrowser", 0},
                                            {"webbrowserwidth", 0},
                                            {"webbrowserheight", 0},
                                            {"shortcut", 0}})),
                       0);
         },
         [](QWidget *AWindow) {
             return static_cast<TfrmModifyWebApp *>(AWindow)->mmIntroduction->toPlainText()
                    == QStringLiteral("另一处改的介绍");
         },
         [](QWidget *AWindow) {
             auto *modify = static_cast<TfrmModifyWebApp *>(AWindow);
             // The category is the person's change. The introduction stays as the window shows it
             // by now, with the text from the other sign-in.
             modify->edtCategory->setText(QStringLiteral("这里只改分类"));
             modify->btnOK->Click();
         },
         [&](RawClient &AOther, int AMark) {
             // The account's list as the server sends it to the other sign-in after the save.
             const auto list = AOther.WaitFor(QStringLiteral("WebApps.GetUserWebApps[ACK]"), AMark);
             const TBitNode *app = list ? RowOf(*list, u"webapps", u"appid", appId) : nullptr;
             return Text(app, u"introduction") == QStringLiteral("另一处改的介绍")
                    && Text(app, u"category") == QStringLiteral("这里只改分类");
         }},
    };

    for (const TCopyRow &row : rows) {
        SCOPED_TRACE(row.Window);
        // Made anew for each row and gone at its end, so notices of one window cannot be taken for
        // those of the next.
        RawClient other(Server.Port(), QStringLiteral("test01"));
        ASSERT_TRUE(other.SignedIn());
        // A QPointer turns null when the window is deleted, which lets the waits below tell a
        // closed window from an open one without using a dead pointer.
        QPointer<QWidget> window = row.Open();
        ASSERT_TRUE(window);
        row.ChangeElsewhere(other);
        // A failed ASSERT in the row's function has left only that function; this ends the test
        // before it goes on with a change that was not made.
        if (HasFatalFailure())
            return;
        EXPECT_TRUE(Until([&] { return window && row.ShowsIt(window); }))
            << "the open window does not show the change made elsewhere";
        // The wait above may have ended with the window gone, and the next step uses it without a
        // check.
        ASSERT_TRUE(window);
        // Taken after the other sign-in's change and before the save, so that notices received up
        // to here are not read as the result of the save.
        const int mark = other.Mark();
        row.ChangeHereAndSave(window);
        // Either way of closing counts, whether the window is deleted or merely hidden.
        ASSERT_TRUE(Until([&] { return !window || window->isHidden(); }))
            << "the window did not close once saved";
        EXPECT_TRUE(row.BothKept(other, mark)) << "the change made elsewhere did not survive";
    }
}

} // namespace
