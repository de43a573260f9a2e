// The search dialog as test01 works it against the stand-in server: what each option puts on
// the wire, the pages of 15, the numeric key filter, and a refused search (the server allows
// only so many a minute) that keeps the page the list showed.
#include "DialogTestKit.h"
#include "SignedInDialogTest.h"

#include "common/HookConnection.h"
#include "common/PointAtServer.h"
#include "common/RawClient.h"
#include "common/SignIn.h"
#include "common/TestServer.h"

#include "UI/Button.h"
#include "UI/CheckBox.h"
#include "UI/Edit.h"
#include "UI/Label.h"
#include "UI/NumberField.h"
#include "UI/WhileModal.h"
#include "UI/ZoneModel.h"
#include "UI/ZoneView.h"
#include "core/FieldLimits.h"
#include "core/GlobalClient.h"
#include "dialogs/DialogForms.h"
#include "dialogs/SearchFrm.h"
#include "dialogwizard/DialogWizard.h"

#include <QSet>

using namespace std::chrono_literals;

namespace {

class SearchTest : public SignedInDialogTest {
protected:
    explicit SearchTest(int ASearchesPerMinute = 1000)
        : SignedInDialogTest(
            NoPeer, {QStringLiteral("--searches-per-minute"), QString::number(ASearchesPerMinute)})
    {
    }
    void SetUp() override
    {
        SignedInDialogTest::SetUp();
        if (HasFatalFailure())
            return;
        Wizard.OpenSearchForm(0, 0);
        Form = frmSearch;
        ASSERT_TRUE(Form);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Form));
    }
    void TearDown() override
    {
        CloseSearchForm();
        SignedInDialogTest::TearDown();
    }

    int Rows() { return Form->zvContacts->GetTotalZoneCount(false); }
    // Searches and waits for the list's answer.
    void Search()
    {
        Form->btnSearch->Click();
        ASSERT_TRUE(Until(
            [&] { return Form->lblContactsTitle->Caption() != QStringLiteral("正在查找..."); }));
    }
    void Back()
    {
        ASSERT_EQ(Form->btnSearch->Caption(), QStringLiteral("返回"));
        Form->btnSearch->Click();
    }

    TfrmSearch *Form = nullptr;
};

TEST_F(SearchTest, EachOptionSendsItsOneCriterion)
{
    HookConnection hooks(Server.Port());
    ASSERT_TRUE(hooks.RecordRequests(QStringLiteral("Search.SearchUsers")));
    struct Case {
        TRyRadioButton *Radio;
        TRyEdit *Edit;
        QString Typed;
        // The node that carries the criterion and what it holds; the rest stay unset.
        const char16_t *Node;
        QString Value;
        int Found;
    };
    const std::vector<Case> cases = {
        {Form->rbUserId, Form->edtUserId, QStringLiteral("10002"), u"param_userid",
         QStringLiteral("10002"), 1},
        {Form->rbActualName, Form->edtActualName, QStringLiteral(" 王芳 "), u"param_actualname",
         QStringLiteral("王芳"), 1},
        {Form->rbUserName, Form->edtUserName, QStringLiteral("wangfang"), u"param_username",
         QStringLiteral("wangfang"), 1},
        {Form->rbNickName, Form->edtNickName, QStringLiteral("wf"), u"param_nickname",
         QStringLiteral("wf"), 1},
        // The mobile number travels in the department's node, as typed: a telephone number
        // is a text, found with its separators and its leading zero.
        {Form->rbPhoneNumber, Form->edtPhoneNumber, QStringLiteral("13800000002"),
         u"param_departname", QStringLiteral("13800000002"), 1},
        {Form->rbPhoneNumber, Form->edtPhoneNumber, QStringLiteral(" 138-0000-0002 "),
         u"param_departname", QStringLiteral("138-0000-0002"), 1},
        {Form->rbPhoneNumber, Form->edtPhoneNumber, QStringLiteral("010-62000003"),
         u"param_departname", QStringLiteral("010-62000003"), 1},
    };
    const char16_t *texts[] = {u"param_username", u"param_nickname", u"param_actualname",
                               u"param_departname", u"param_jobnumber"};
    const char16_t *numbers[] = {u"param_country", u"param_province", u"param_city",
                                 u"param_area",    u"param_sex",      u"param_age",
                                 u"param_online"};
    for (const Case &c : cases) {
        QTest::mouseClick(c.Radio, Qt::LeftButton);
        ASSERT_TRUE(c.Edit->isVisible());
        c.Edit->setText(c.Typed);
        QTest::keyClick(c.Edit, Qt::Key_Return);
        ASSERT_TRUE(Until(
            [&] { return Form->lblContactsTitle->Caption() != QStringLiteral("正在查找..."); }));
        EXPECT_GE(Rows(), c.Found) << qPrintable(c.Typed);
        std::vector<std::unique_ptr<TBitDocument>> sent;
        ASSERT_TRUE(Until([&] {
            for (auto &doc : hooks.Recorded())
                sent.push_back(std::move(doc));
            return !sent.empty();
        }));
        const TBitDocument &doc = *sent.back();
        for (const char16_t *node : texts)
            EXPECT_EQ(doc.GetString(node),
                      node == std::u16string_view(c.Node) ? c.Value : QString())
                << qPrintable(c.Typed) << " " << qPrintable(QString::fromUtf16(node));
        EXPECT_EQ(doc.GetInt32(u"param_userid"),
                  c.Node == std::u16string_view(u"param_userid") ? c.Value.toInt() : -1);
        for (const char16_t *node : numbers)
            EXPECT_EQ(doc.GetInt32(node), -1);
        EXPECT_EQ(doc.GetInt32(u"pagesize"), 15);
        EXPECT_EQ(doc.GetInt32(u"pageindex"), 1);
        Back();
    }
}

TEST_F(SearchTest, NumbersOnlyInTheIdBoxesAndNothingFound)
{
    QTest::keyClicks(Form->edtUserId, QStringLiteral("1a0b0-02"));
    EXPECT_EQ(Form->edtUserId->text(), QStringLiteral("10002"));
    // An empty id is refused before anything is sent.
    Form->edtUserId->clear();
    WhileModal([](TRyBoxForm &ABox) { ABox.Button1()->Click(); });
    Form->btnSearch->Click();
    EXPECT_EQ(Form->btnSearch->Caption(), QStringLiteral("查找"));
    // An id nobody has.
    Form->edtUserId->setText(QStringLiteral("99999"));
    Search();
    EXPECT_EQ(Form->lblContactsTitle->Caption(), QStringLiteral("没有找到！"));
    EXPECT_EQ(Form->lblContactsPage->Caption(), QStringLiteral("当前第1页,共搜索到0个"));
    EXPECT_FALSE(Form->lblContactsPrior->isEnabled());
    EXPECT_FALSE(Form->lblContactsNext->isEnabled());
    Back();
    EXPECT_EQ(Form->btnSearch->Caption(), QStringLiteral("查找"));
}

// A telephone number is read by the one rule: what is no number is refused in words before
// anything is sent, and the box takes no more than a number may have.
TEST_F(SearchTest, ATelephoneNumberThatIsNoneIsRefusedInWords)
{
    QTest::mouseClick(Form->rbPhoneNumber, Qt::LeftButton);
    // The box takes what the field keeps: the number's digits, blanks round it aside.
    const int limit = MaxFieldLength(TTextField::Mobile);
    Form->edtPhoneNumber->setText(QString(limit + 1, u'1'));
    EXPECT_EQ(Form->edtPhoneNumber->text(), QString(limit, u'1'));
    Form->edtPhoneNumber->setText(u' ' + QString(limit, u'1') + u' ');
    EXPECT_EQ(Form->edtPhoneNumber->text(), u' ' + QString(limit, u'1') + u' ');
    for (const char *typed : {"138-0000-abcd", "--1380", "+"}) {
        SCOPED_TRACE(typed);
        Form->edtPhoneNumber->setText(QString::fromUtf8(typed));
        TToldTexts told;
        Form->btnSearch->Click();
        EXPECT_EQ(told.Texts,
                  QStringList{QStringLiteral("手机号码只能由数字组成，可用“-”或空格分隔！")});
        // Nothing was sent: the dialog still offers its search.
        EXPECT_EQ(Form->btnSearch->Caption(), QStringLiteral("查找"));
    }
}

// The id box takes the keys a person edits with: select all and type replaces, and a
// letter typed by mistake is refused where it can be seen.
TEST_F(SearchTest, TheIdBoxTakesTheEditingKeysAndShowsARefusedCharacter)
{
    HookConnection hooks(Server.Port());
    ASSERT_TRUE(hooks.RecordRequests(QStringLiteral("Search.SearchUsers")));
    TRyEdit *id = Form->edtUserId;
    id->setFocus();
    QTest::keyClicks(id, "02");
    QTest::keyClick(id, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(id, "10002");
    EXPECT_EQ(id->text(), QStringLiteral("10002"));
    Search();
    EXPECT_EQ(Rows(), 1);
    Back();

    id->clear();
    QTest::keyClicks(id, "test02");
    EXPECT_EQ(id->text(), QStringLiteral("02"));
    const QWidget *note = TNumberField::Of(id)->RefusalNote();
    ASSERT_NE(note, nullptr) << "the refused letters are not shown as refused";
    EXPECT_EQ(note->accessibleName(), QStringLiteral("只能输入1到2147483647之间的整数"));
    EXPECT_TRUE(Form->rect().contains(note->geometry())) << "the note stands inside the window";
    Shot(Form, QStringLiteral("search-refused-key"));

    // An id no 32-bit number holds is refused with the range, not sent as "any user".
    id->clear();
    QTest::keyClicks(id, "9999999999");
    WhileModal([](TRyBoxForm &ABox) {
        EXPECT_EQ(static_cast<TfrmMessageBox &>(ABox).Text(),
                  QStringLiteral("用户ID必须是1到2147483647之间的整数！"));
        ABox.Button1()->Click();
    });
    Form->btnSearch->Click();
    EXPECT_EQ(Form->btnSearch->Caption(), QStringLiteral("查找"));
    EXPECT_TRUE(hooks.Recorded().size() <= 1) << "only the first search went out";
}

// Escape closes the dialog wherever the keyboard is: on the tab it opens with, and in each
// of its boxes.
TEST_F(SearchTest, EscapeClosesTheDialogFromEachOfItsFields)
{
    CloseSearchForm();
    using F = TfrmSearch;
    const struct {
        const char *Where;
        int Tab;
        TRyRadioButton *F::*Radio;
        TRyEdit *F::*Edit;
    } cases[] = {
        {"the tab after opening", 0, nullptr, nullptr},
        {"the group tab after opening", 1, nullptr, nullptr},
        {"用户ID", 0, &F::rbUserId, &F::edtUserId},
        {"真实姓名", 0, &F::rbActualName, &F::edtActualName},
        {"用户名", 0, &F::rbUserName, &F::edtUserName},
        {"用户昵称", 0, &F::rbNickName, &F::edtNickName},
        {"手机号码", 0, &F::rbPhoneNumber, &F::edtPhoneNumber},
        {"群组ID", 1, &F::rbGroupId, &F::edtGroupId},
        {"群组名称", 1, &F::rbGroupName, &F::edtGroupName},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Where);
        Wizard.OpenSearchForm(c.Tab, 0);
        QPointer<TfrmSearch> form = frmSearch;
        ASSERT_TRUE(form && QTest::qWaitForWindowExposed(form));
        form->activateWindow();
        QWidget *focus = form->focusWidget() ? form->focusWidget() : form.data();
        if (c.Edit) {
            QTest::mouseClick(form->*c.Radio, Qt::LeftButton);
            focus = form->*c.Edit;
            focus->setFocus();
            QTest::keyClicks(focus, "1");
        }
        QTest::keyClick(focus, Qt::Key_Escape);
        EXPECT_TRUE(Until([&] { return form.isNull() || !form->isVisible(); }));
        CloseSearchForm();
    }
}

TEST_F(SearchTest, PagesOfFifteen)
{
    // No criterion: every findable user but test01.
    QTest::mouseClick(Form->rbUserName, Qt::LeftButton);
    Search();
    EXPECT_EQ(Rows(), 15);
    EXPECT_TRUE(Form->lblContactsNext->isEnabled());
    EXPECT_FALSE(Form->lblContactsPrior->isEnabled());
    Shot(Form, QStringLiteral("search"));
    QTest::mouseClick(Form->lblContactsNext, Qt::LeftButton);
    ASSERT_TRUE(Until([&] { return Form->PageIndex(TfrmSearch::tabUsers) == 2 && Rows() < 15; }));
    ASSERT_TRUE(Until([&] { return Form->lblContactsPrior->isEnabled(); }));
    EXPECT_FALSE(Form->lblContactsNext->isEnabled());
    EXPECT_TRUE(Form->lblContactsPage->Caption().startsWith(QStringLiteral("当前第2页")));
    // Back and a new search start again at page 1.
    Back();
    Search();
    EXPECT_EQ(Form->PageIndex(TfrmSearch::tabUsers), 1);
}

// Search rows carry no client kind: an online user still shows a face, not an empty frame.
TEST_F(SearchTest, AnOnlineUserFoundShowsAFace)
{
    RawClient online{Server.Port(), QStringLiteral("test02")};
    ASSERT_TRUE(online.SignedIn());
    QTest::mouseClick(Form->rbUserId, Qt::LeftButton);
    Form->edtUserId->setText(QStringLiteral("10002"));
    Search();
    ASSERT_EQ(Rows(), 1);
    TRyZoneView *list = Form->zvContacts;
    list->repaint();
    TZone *row = list->LockZoneList()->Items(0);
    list->UnLockZoneList();
    const QRect zone = list->ActivePage()->ClientRect(row);
    const QImage shot = list->grab().toImage();
    const qreal scale = shot.devicePixelRatio();
    QSet<QRgb> colours;
    for (int y = zone.top() + 12; y < zone.top() + 40; ++y)
        for (int x = zone.left() + 12; x < zone.left() + 40; ++x)
            colours.insert(shot.pixel(QPoint(x, y) * scale));
    EXPECT_GT(colours.size(), 8) << "the face square is empty";
    Shot(Form, QStringLiteral("search-online-face"));
}

class LimitedSearchTest : public SearchTest {
protected:
    LimitedSearchTest() : SearchTest(2) {}
};

TEST_F(LimitedSearchTest, ARefusedSearchKeepsThePageItShowed)
{
    QTest::mouseClick(Form->rbUserName, Qt::LeftButton);
    Search();
    ASSERT_EQ(Rows(), 15);
    QTest::mouseClick(Form->lblContactsNext, Qt::LeftButton);
    ASSERT_TRUE(Until([&] { return Form->lblContactsPrior->isEnabled(); }));
    const int pageTwo = Rows();
    const QString pageLabel = Form->lblContactsPage->Caption();
    // The third search in a minute is refused: page 2 stays, with its rows.
    QTest::mouseClick(Form->lblContactsPrior, Qt::LeftButton);
    ASSERT_TRUE(Until(
        [&] { return Form->lblContactsTitle->Caption().startsWith(QStringLiteral("查找失败")); }));
    EXPECT_EQ(Form->PageIndex(TfrmSearch::tabUsers), 2);
    EXPECT_EQ(Rows(), pageTwo);
    EXPECT_EQ(Form->lblContactsPage->Caption(), pageLabel);
    EXPECT_TRUE(Form->lblContactsPrior->isEnabled());

    // A new search that is refused shows no list at all, not the last one.
    Back();
    Form->edtUserName->setText(QStringLiteral("wangfang"));
    Search();
    EXPECT_TRUE(Form->lblContactsTitle->Caption().startsWith(QStringLiteral("查找失败")));
    EXPECT_EQ(Rows(), 0);
    Shot(Form, QStringLiteral("search-refused"));
}

} // namespace
