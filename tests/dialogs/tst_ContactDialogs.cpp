// The contact dialogs as test01 works them, signed in to the stand-in server, while a raw
// client plays test02: the add-contact wizard under each of test02's join settings (and a
// request past "nobody may add" that the server refuses), a join request answered, and the
// profile window. Shots land in build/shots/dialogs/.
#include "SignedInDialogTest.h"
#include "DialogTestKit.h"

#include "common/PointAtServer.h"
#include "common/RawClient.h"
#include "common/SignIn.h"
#include "common/TestServer.h"

#include "UI/Button.h"
#include "UI/CheckBox.h"
#include "UI/ComboBox.h"
#include "UI/Edit.h"
#include "UI/Label.h"
#include "UI/WhileModal.h"
#include "core/BindingEvents.h"
#include "core/GlobalClient.h"
#include "core/ProfileTables.h"
#include "dialogs/AddContactFrm.h"
#include "dialogs/DialogForms.h"
#include "dialogs/JoinRequestFrm.h"
#include "dialogs/JoinResponseFrm.h"
#include "dialogs/ViewContactFrm.h"
#include "directory/Contacts.h"
#include "directory/DirectoryNotices.h"
#include "messaging/MsgBox.h"
#include "dialogwizard/DialogWizard.h"

#include <QPlainTextEdit>

using namespace std::chrono_literals;

namespace {

// Drives the contact windows from the signed-in client while Peer, the raw client of the second
// account, sets its join rule, sends requests and listens for the server's notices. The server
// tests bring the two accounts to a known relation where it matters, open a window through Wizard,
// look it up again by user id and press its buttons. What depends on an answer is waited for with
// Until, which polls a page, a caption or the contact list. For checks on the other side a Mark of
// Peer is taken before the click and the notice is awaited from there. The last test needs no
// server and checks the profile's text helpers.
constexpr qint32 test02 = 10002;
constexpr qint32 test03 = 10003;

// Sends the question and answer as empty texts when the caller gives none, so the request has the
// same four fields for each setting.
QByteArray JoinSetting(TJoinMeSetting ASetting, const QString &AQuestion = {},
                       const QString &AAnswer = {})
{
    return Request(QStringLiteral("Users.UpdateUserJoinSetting"),
                   {{QStringLiteral("onlyfindmebyid"), 0},
                    {QStringLiteral("joinsetting"), qint32(ASetting)},
                    {QStringLiteral("joinquestion"), AQuestion},
                    {QStringLiteral("joinanswer"), AAnswer}});
}

class ContactDialogsTest : public SignedInDialogTest {
protected:
    ContactDialogsTest() : SignedInDialogTest(WithPeer) {}
    void SetUp() override
    {
        SignedInDialogTest::SetUp();
        // Emptied after the base set-up, so that nothing done there can fill this routine again
        // before the test runs.
        Wizard.Routines.OpenJoinGroupForm = {};
    }
    void TearDown() override
    {
        // The windows are looked up by user id, so one left open here could be found by the next
        // test in place of its own.
        CloseAllAddContactForms();
        CloseAllJoinRequestForms();
        CloseAllJoinResponseForms();
        CloseAllViewContactForms();
        // One test shortens this wait through the reference the function returns; a fresh
        // TServerWait keeps that from reaching the tests after it.
        DialogServerWait() = TServerWait();
        SignedInDialogTest::TearDown();
    }

    bool IsContact(qint32 AUserId)
    {
        // The guard is held until the return value has been made. The entry found is turned into a
        // plain yes or no first, so no pointer to it is used outside the guard.
        auto guard = Client->ContactManager()->Guard();
        return Client->ContactManager()->FindContact(QString::number(AUserId), false);
    }
    // test01 and test02 hold each other no longer; test02 lets others in as told.
    void Strangers(TJoinMeSetting ASetting, const QString &AQuestion = {},
                   const QString &AAnswer = {})
    {
        // Nothing is removed when the two are strangers already. The removal runs in the
        // background, so the wait ends only when the local list has dropped the contact.
        if (IsContact(test02)) {
            Client->ContactManager()->RemoveContact(test02, true).Background();
            ASSERT_TRUE(Until([&] { return !IsContact(test02); }));
        }
        // Waiting for the server's 0 means that a wizard opened after this call meets the new
        // setting, not the one of an earlier step.
        ASSERT_EQ(Peer->Code(JoinSetting(ASetting, AQuestion, AAnswer)), 0);
    }
    TfrmAddContact *OpenWizard(qint32 AUserId)
    {
        Wizard.OpenAddContactForm(AUserId);
        // Opening hands back no form, hence the search by id. ASSERT cannot stand in a function
        // that returns a value, so a missing form is recorded with EXPECT and null goes back to
        // the caller.
        TfrmAddContact *form = FindAddContactForm(AUserId);
        EXPECT_TRUE(form);
        return form;
    }

};

TEST_F(ContactDialogsTest, NobodyMayAddEndsTheWizardAndTheServerRefusesAForgedAddition)
{
    Strangers(jmsNotAllow);
    TfrmAddContact *form = OpenWizard(test02);
    ASSERT_TRUE(form);
    // Read straight after opening, with no wait, to catch the page the wizard starts on; the wait
    // that follows is for the setting to come back.
    EXPECT_EQ(form->ActivePage(), TfrmAddContact::pgWaiting);
    ASSERT_TRUE(Until([&] { return form->ActivePage() == TfrmAddContact::pgSelect; }));
    EXPECT_EQ(form->lblSelectText->Caption(), QStringLiteral("对方不允许任何人添加。"));
    // The refusal is told on pgSelect, the page that otherwise offers the group choice. The page
    // alone therefore proves little: the hidden button, the hidden group box and the caption 完成
    // tell the two uses apart.
    EXPECT_FALSE(form->btnNext->isVisible());
    EXPECT_FALSE(form->cbContactGroup->isVisible());
    EXPECT_EQ(form->btnCancel->Caption(), QStringLiteral("完成"));
    // The group choice never offers the strangers, the blacklist or the own devices.
    for (const QString &id : form->StoredContactGroupIds())
        EXPECT_FALSE(id == QLatin1String("1") || id == QLatin1String("2")
                     || id == QLatin1String("99999"));
    Shot(form, QStringLiteral("addcontact-notallow"));

    // The same request sent past the window.
    qint32 refused = -1;
    // The starting -1 means that no notice has come yet, so a notice with code 0 would end the
    // wait too and then fail the check for a refusal. Notices about other users are passed over.
    auto failed = Notices::OnAddContactFailed.Subscribe([&](qint32 AUserId, qint32 ACode) {
        if (AUserId == test02)
            refused = ACode;
    });
    // Calls the contact manager directly, so neither the wizard's page nor its hidden button has a
    // part in the outcome and the refusal has to come back as a notice.
    Client->ContactManager()->AddContact(MyContactsGroupId, test02, QString()).Background();
    ASSERT_TRUE(Until([&] { return refused != -1; }));
    EXPECT_NE(refused, 0);
    EXPECT_FALSE(IsContact(test02));
}

TEST_F(ContactDialogsTest, EachJoinSettingLeadsToItsEnd)
{
    // Anybody: the group choice, then the addition once the server has made it.
    Strangers(jmsAllowAll);
    TfrmAddContact *form = OpenWizard(test02);
    ASSERT_TRUE(Until([&] { return form->ActivePage() == TfrmAddContact::pgSelect; }));
    EXPECT_EQ(form->NextAction(), TfrmAddContact::naAdd);
    Shot(form, QStringLiteral("addcontact-select"));
    // Taken before the click: the notice to test02 may arrive while the wait for the last page is
    // still running, and WaitFor must still count it as new.
    const int mark = Peer->Mark();
    form->btnNext->Click();
    EXPECT_NE(form->lblCompleteText->Caption(), QStringLiteral("已成功添加对方为联系人！"))
        << "success is told only after the server has confirmed";
    ASSERT_TRUE(Until([&] { return form->ActivePage() == TfrmAddContact::pgComplete; }));
    EXPECT_EQ(form->lblCompleteText->Caption(), QStringLiteral("已成功添加对方为联系人！"));
    EXPECT_TRUE(IsContact(test02));
    // test02 has asked for nothing here, yet learns of the addition through a join response.
    ASSERT_TRUE(Peer->WaitFor(QStringLiteral("Server:ReceivedJoinResponse"), mark));
    form->btnCancel->Click();
    // The window must be gone before the next step, since opening the wizard again for the same
    // user would bring the old one forward with its finished page.
    ASSERT_TRUE(Until([&] { return !FindAddContactForm(test02); }));

    // A request to confirm: its text reaches test02.
    Strangers(jmsNeedConfirm);
    form = OpenWizard(test02);
    ASSERT_TRUE(Until([&] { return form->ActivePage() == TfrmAddContact::pgConfirm; }));
    // The blanks at both ends are there to be lost: test02 must receive 我是张伟 without them.
    form->mmContent->setPlainText(QStringLiteral("  我是张伟  "));
    const int requestMark = Peer->Mark();
    form->btnNext->Click();
    ASSERT_TRUE(Until([&] { return form->ActivePage() == TfrmAddContact::pgComplete; }));
    // This end differs from the one above: the text tells that a request went out, not that a
    // contact was added.
    EXPECT_EQ(form->lblCompleteText->Caption(), QStringLiteral("已成功发送请求给对方！"));
    const auto request = Peer->WaitFor(QStringLiteral("Server:ReceivedJoinRequest"), requestMark);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->GetString(u"content"), QStringLiteral("我是张伟"));
    form->btnCancel->Click();
    ASSERT_TRUE(Until([&] { return !FindAddContactForm(test02); }));

    // A question: no answer, a wrong one, then the right one, compared by the server.
    Strangers(jmsNeedAnswer, QStringLiteral("我们的项目代号？"), QStringLiteral("Tolva"));
    form = OpenWizard(test02);
    ASSERT_TRUE(Until([&] { return form->ActivePage() == TfrmAddContact::pgAnswer; }));
    EXPECT_EQ(form->lblQuestionValue->Caption(), QStringLiteral("我们的项目代号？"));
    // Set up before the click, because the message box about the empty answer is modal and holds
    // up the click until someone presses its button.
    WhileModal([](TRyBoxForm &ABox) { ABox.Button1()->Click(); });
    form->btnNext->Click();
    EXPECT_FALSE(form->lblValidating->isVisible()) << "an empty answer is not sent";
    QTest::keyClicks(form->edtAnswer, QStringLiteral("Atlas"));
    form->btnNext->Click();
    ASSERT_TRUE(
        Until([&] { return form->lblValidating->Caption() == QStringLiteral("验证失败"); }));
    // A wrong answer leaves the wizard on the same page, which is why the wait above watches the
    // caption instead of the page.
    EXPECT_EQ(form->ActivePage(), TfrmAddContact::pgAnswer);
    // Replaces the typed Atlas. The stored answer is Tolva, so passing with " tolva " shows that
    // neither the blanks around it nor the case counts.
    form->edtAnswer->setText(QStringLiteral(" tolva "));
    form->btnNext->Click();
    ASSERT_TRUE(Until([&] { return form->ActivePage() == TfrmAddContact::pgSelect; }));
    // The right answer only opens the group choice, as under jmsAllowAll; the contact is added by
    // this second press.
    form->btnNext->Click();
    ASSERT_TRUE(Until([&] { return form->ActivePage() == TfrmAddContact::pgComplete; }));
    EXPECT_EQ(form->lblCompleteText->Caption(), QStringLiteral("已成功添加对方为联系人！"));
    EXPECT_TRUE(IsContact(test02));
    Shot(form, QStringLiteral("addcontact-complete"));
}

TEST_F(ContactDialogsTest, NoAnswerToTheJoinSettingTimesOut)
{
    // Set before the wizard opens, so that its wait for the setting runs out quickly.
    DialogServerWait().Interval = 10ms;
    // Opening twice brings the first wizard forward and asks once.
    Server.Pause();
    // The server is already paused at this point; otherwise its answer could come in before the
    // wait has run out.
    TfrmAddContact *form = OpenWizard(test03);
    Wizard.OpenAddContactForm(test03);
    EXPECT_EQ(FindAddContactForm(test03), form);
    ASSERT_TRUE(Until(
        [&] { return form->lblWaitingText->Caption() == QStringLiteral("验证信息获取超时。"); }));
    // Running out of time ends the wizard as a refusal does, with no way onward and only 完成 left
    // to press.
    EXPECT_FALSE(form->btnNext->isVisible());
    EXPECT_EQ(form->btnCancel->Caption(), QStringLiteral("完成"));
    Server.Resume();
}

TEST_F(ContactDialogsTest, AJoinRequestStaysInTheMessageBoxUntilItIsAnswered)
{
    // test02 asks test01, who does not hold test02.
    Client->ContactManager()->RemoveContact(test02, true).Background();
    ASSERT_TRUE(Until([&] { return !IsContact(test02); }));
    // Takes the guard anew for each count and lets it go on return, so Until can poll this without
    // holding the message box between two tries. Items of other types add 0.
    const auto requests = [&] {
        auto guard = Client->MsgBoxManager()->Guard();
        int count = 0;
        for (const auto &item : Client->MsgBoxManager()->Items())
            count += item->FItemType == mbitJoinRequest;
        return count;
    };
    // User 10001 is test01, the account signed in here. The code 0 says that the server took the
    // request; the entry in the message box arrives separately, hence the wait after it.
    ASSERT_EQ(Peer->Code(Request(QStringLiteral("Search.SendJoinRequest"),
                                 {{QStringLiteral("userid"), 10001},
                                  {QStringLiteral("content"), QStringLiteral("加个好友吧")}})),
              0);
    ASSERT_TRUE(Until([&] { return requests() == 1; }));

    Wizard.OpenJoinRequestForm(test02, QStringLiteral("加个好友吧"));
    TfrmJoinRequest *form = FindJoinRequestForm(test02);
    ASSERT_TRUE(form);
    EXPECT_EQ(form->mmContent->toPlainText(), QStringLiteral("加个好友吧"));
    // Opening passes just the id and the text, so the caption with the name is waited for rather
    // than expected at once.
    ASSERT_TRUE(
        Until([&] { return form->lblUserName->Caption() == QStringLiteral("用户:test02"); }));
    EXPECT_EQ(requests(), 1) << "opening a request does not answer it";
    // A second request of the same user brings the first window with its first text.
    Wizard.OpenJoinRequestForm(test02, QStringLiteral("另一条"));
    EXPECT_EQ(FindJoinRequestForm(test02), form);
    EXPECT_EQ(form->mmContent->toPlainText(), QStringLiteral("加个好友吧"));
    Shot(form, QStringLiteral("joinrequest"));

    // The window starts with acceptance chosen, so the box for a reason is disabled and the first
    // press of the button leads to the group choice.
    EXPECT_FALSE(form->edtRefuseText->isEnabled());
    form->btnNext->Click();
    ASSERT_EQ(form->ActivePage(), TfrmJoinRequest::pgSelect);
    EXPECT_EQ(form->btnNext->Caption(), QStringLiteral("添加"));
    // The first press only turned the page. The mark belongs before the second one, which sends
    // the answer.
    const int mark = Peer->Mark();
    form->btnNext->Click();
    ASSERT_TRUE(Until([&] { return form->ActivePage() == TfrmJoinRequest::pgComplete; }));
    EXPECT_EQ(form->lblCompleteText->Caption(), QStringLiteral("已成功添加对方为联系人！"));
    EXPECT_TRUE(IsContact(test02));
    const auto answer = Peer->WaitFor(QStringLiteral("Server:ReceivedJoinResponse"), mark);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->GetInt32(u"agree"), 1);
    // The request leaves the message box once the server's answer is back.
    EXPECT_TRUE(Until([&] { return requests() == 0; }));
}

TEST_F(ContactDialogsTest, ARefusalWithoutReasonSendsAnEmptyAnswer)
{
    Client->ContactManager()->RemoveContact(test02, true).Background();
    ASSERT_TRUE(Until([&] { return !IsContact(test02); }));
    ASSERT_EQ(Peer->Code(Request(QStringLiteral("Search.SendJoinRequest"),
                                 {{QStringLiteral("userid"), 10001},
                                  {QStringLiteral("content"), QStringLiteral("你好")}})),
              0);
    // The window needs only the user id and the text, so this test does not wait for the request
    // to appear in the message box.
    Wizard.OpenJoinRequestForm(test02, QStringLiteral("你好"));
    TfrmJoinRequest *form = FindJoinRequestForm(test02);
    ASSERT_TRUE(form);
    // Choosing refusal is what enables the reason box, which is then left empty on purpose.
    QTest::mouseClick(form->rbRefuse, Qt::LeftButton);
    EXPECT_TRUE(form->edtRefuseText->isEnabled());
    const int mark = Peer->Mark();
    form->btnNext->Click();
    // Refusing has no group choice: a single press sends the answer, and the window closes by
    // itself afterwards.
    const auto answer = Peer->WaitFor(QStringLiteral("Server:ReceivedJoinResponse"), mark);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->GetInt32(u"agree"), 0);
    // Qt compares a null and an empty QString as equal, so this asks for no text at all, such as a
    // stock sentence put in for the missing reason.
    EXPECT_EQ(answer->GetString(u"content"), QString());
    EXPECT_TRUE(Until([&] { return !FindJoinRequestForm(test02); }));
}

TEST_F(ContactDialogsTest, AnAnswerShowsItsPage)
{
    // The last argument picks the page: false shows the refusal with its reason, true the
    // acceptance. The windows are kept by user id, so the second one does not replace the first.
    Wizard.OpenJoinResponseForm(test03, QStringLiteral("不认识"), false);
    TfrmJoinResponse *refused = FindJoinResponseForm(test03);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->ActivePage(), TfrmJoinResponse::pgRefuse);
    EXPECT_EQ(refused->lblRefuseText->Caption(), QStringLiteral("对方拒绝了您的添加请求。"));
    EXPECT_EQ(refused->mmContent->toPlainText(), QStringLiteral("不认识"));
    Wizard.OpenJoinResponseForm(test02, QString(), true);
    TfrmJoinResponse *agreed = FindJoinResponseForm(test02);
    ASSERT_TRUE(agreed);
    EXPECT_EQ(agreed->ActivePage(), TfrmJoinResponse::pgAgree);
    // test02 accepted test01's request: the sentence says so, with nothing missing before it.
    EXPECT_EQ(agreed->lblAgreeText->Caption(), QStringLiteral("对方接受了您的添加请求。"));
}

TEST_F(ContactDialogsTest, TheProfileShowsTheUserAndFollowsTheContactList)
{
    // Opening one's own profile here does nothing.
    Wizard.OpenViewContactForm(10001, QString());
    EXPECT_FALSE(FindViewContactForm(10001));

    Wizard.OpenViewContactForm(test02, QString());
    TfrmViewContact *form = FindViewContactForm(test02);
    ASSERT_TRUE(form);
    EXPECT_EQ(form->edtUserId->text(), QStringLiteral("test02(10002)"));
    // The server's current data fills in what the contact list does not hold.
    ASSERT_TRUE(Until([&] { return form->edtAge->text() == QStringLiteral("29"); }));
    // The age has served as the sign that the server's data is in, so the remaining fields are
    // read without another wait.
    EXPECT_EQ(form->edtActualName->text(), QStringLiteral("王芳"));
    EXPECT_EQ(form->edtSex->text(), QStringLiteral("女"));
    EXPECT_EQ(form->windowTitle(), QStringLiteral("王芳 的资料"));
    EXPECT_FALSE(form->btnAddContact->isVisible());
    Shot(form, QStringLiteral("profile"));

    // Asked again for the photo page: the same window switches.
    Wizard.OpenViewContactForm(test02, QStringLiteral("PHOTO"));
    EXPECT_EQ(FindViewContactForm(test02), form);
    // The second argument names the page to show; the empty text used at first left the choice to
    // the window.
    EXPECT_EQ(form->ActivePage(), TfrmViewContact::pgPhoto);

    Client->ContactManager()->RemoveContact(test02, false).Background();
    // Nothing tells the window to refresh. The button can appear only because the window follows
    // the contact list.
    ASSERT_TRUE(Until([&] { return form->btnAddContact->isVisible(); }));
    form->btnAddContact->Click();
    EXPECT_TRUE(FindAddContactForm(test02));
}

TEST(ProfileText, FieldsAsTheProfileShowsThem)
{
    // A part that is 0 is left out together with its sign, and the others keep two digits: 1990,
    // 0, 5 gives 1990年05日, and 0, 7, 0 gives 07月.
    const struct {
        int Year, Month, Day;
        const char *Shown;
    } births[] = {{1990, 5, 12, "1990年05月12日"},
                  {1990, 0, 5, "1990年05日"},
                  {0, 0, 0, ""},
                  {0, 7, 0, "07月"}};
    for (const auto &b : births)
        EXPECT_EQ(ProfileText::Birthday(b.Year, b.Month, b.Day), QString::fromUtf8(b.Shown));
    EXPECT_EQ(ProfileText::Age(-1), QString());
    EXPECT_EQ(SexName(0), QString());
    EXPECT_EQ(SexName(3), QStringLiteral("保密"));
    // Positions are stored values: the lists keep their lengths, corrected names their place.
    EXPECT_EQ(ProvinceNames().size(), 34);
    // Provinces and cities count from 1. With 34 provinces, 0 and 35 lie outside and give an empty
    // name, and so does city 20 of province 1, which is past the end of its list.
    const struct {
        int Province, City;
        const char *Name;
    } places[] = {{10, 6, "漯河市"},
                  {11, 14, "绥芬河市"},
                  {21, 4, "菏泽市"},
                  {14, 21, "珲春市"},
                  {29, 18, "怒江傈僳族自治州"},
                  {31, 42, "渝中区"},
                  {0, 1, ""},
                  {35, 1, ""},
                  {1, 20, ""}};
    for (const auto &p : places)
        EXPECT_EQ(CityName(p.Province, p.City), QString::fromUtf8(p.Name))
            << p.Province << "/" << p.City;
    EXPECT_EQ(ProvinceName(0), QString());
    EXPECT_EQ(ProvinceName(34), QStringLiteral("台湾"));
}

} // namespace
