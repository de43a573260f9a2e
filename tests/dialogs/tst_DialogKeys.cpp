// The dialogs' keys as test01 meets them, signed in to the stand-in server while a raw client
// plays test02: Escape closes every dialog the program opens through its dialog wizard, and
// Enter in the one-line box of a wizard's page presses that page's button.
#include "SignedInDialogTest.h"
#include "DialogTestKit.h"

#include "common/PointAtServer.h"
#include "common/RawClient.h"
#include "common/SignIn.h"
#include "common/TestServer.h"

#include "UI/Button.h"
#include "UI/CheckBox.h"
#include "UI/Edit.h"
#include "UI/Label.h"
#include "core/GlobalClient.h"
#include "dialogs/AddContactFrm.h"
#include "dialogs/DialogForms.h"
#include "dialogs/JoinGroupRequestFrm.h"
#include "dialogs/JoinRequestFrm.h"
#include "dialogs/SearchFrm.h"
#include "dialogwizard/DialogWizard.h"
#include "directory/Contacts.h"
#include "platform/Device.h"

#include <QInputMethodEvent>

#include <set>

using namespace std::chrono_literals;

namespace {

constexpr qint32 test02 = 10002;
constexpr qint32 group102 = 102;

// Types a text into a box as a keyboard and an input method do.
void Type(QLineEdit *AEdit, const QString &AText)
{
    AEdit->setFocus();
    QInputMethodEvent commit;
    commit.setCommitString(AText);
    QApplication::sendEvent(AEdit, &commit);
}

// The windows showing now (popups and tips aside).
std::set<QWidget *> ShownWindows()
{
    std::set<QWidget *> shown;
    for (QWidget *window : QApplication::topLevelWidgets()) {
        const Qt::WindowType type = window->windowType();
        if (window->isVisible() && type != Qt::Popup && type != Qt::ToolTip)
            shown.insert(window);
    }
    return shown;
}

class DialogKeys : public SignedInDialogTest {
protected:
    DialogKeys() : SignedInDialogTest(WithPeer) {}
    static void SetUpTestSuite() { ASSERT_TRUE(InitLibrary_RyDevice(TDeviceChoice::Synthetic)); }
    static void TearDownTestSuite() { UnInitLibrary_RyDevice(); }

    void TearDown() override
    {
        Wizard.CloseAllForms();
        SignedInDialogTest::TearDown();
    }

    // The window an open routine brings up: the one window that was not showing.
    QPointer<QWidget> Opened(const std::function<void()> &AOpen)
    {
        const std::set<QWidget *> before = ShownWindows();
        AOpen();
        QPointer<QWidget> opened;
        Until([&] {
            for (QWidget *window : ShownWindows()) {
                if (!before.count(window))
                    opened = window;
            }
            return !opened.isNull();
        });
        return opened;
    }

};

// Every dialog of the wizard, opened as its menu item or button opens it: Escape, pressed
// where the keyboard is, takes it off the screen.
TEST_F(DialogKeys, EscapeClosesEveryDialog)
{
    const struct {
        const char *Name;
        std::function<void(TDialogWizard &)> Open;
    } dialogs[] = {
        {"系统设置", [](TDialogWizard &W) { W.OpenConfigForm(QString()); }},
        {"语音视频设备", [](TDialogWizard &W) { W.OpenDeviceForm(0); }},
        {"更改皮肤", [](TDialogWizard &W) { W.OpenChangeSkinForm(); }},
        {"网络设置", [](TDialogWizard &W) { W.OpenNetworkForm(); }},
        {"文件传输管理", [](TDialogWizard &W) { W.OpenFileTransMngForm(); }},
        {"查找", [](TDialogWizard &W) { W.OpenSearchForm(0, 0); }},
        {"个人资料", [](TDialogWizard &W) { W.OpenUserProfileForm(QString()); }},
        {"修改密码", [](TDialogWizard &W) { W.OpenChangePasswordForm(); }},
        {"关于", [](TDialogWizard &W) { W.OpenAboutForm(); }},
        {"联系人资料", [](TDialogWizard &W) { W.OpenViewContactForm(test02, QString()); }},
        {"添加联系人", [](TDialogWizard &W) { W.OpenAddContactForm(test02); }},
        {"添加联系人请求", [](TDialogWizard &W) { W.OpenJoinRequestForm(test02, "你好"); }},
        {"添加联系人回复",
         [](TDialogWizard &W) { W.OpenJoinResponseForm(test02, QString(), false); }},
        {"创建群", [](TDialogWizard &W) { W.OpenAddGroupForm(QString()); }},
        {"创建讨论组", [](TDialogWizard &W) { W.OpenAddRoomForm(QString()); }},
        {"群管理", [](TDialogWizard &W) { W.OpenGroupMngForm(group102, QString()); }},
        {"群转让", [](TDialogWizard &W) { W.OpenChangeGroupOwnerForm(group102); }},
        {"群资料", [](TDialogWizard &W) { W.OpenViewGroupForm(group102); }},
        {"加入群请求",
         [](TDialogWizard &W) { W.OpenJoinGroupRequestForm(group102, test02, "我是test02"); }},
        {"添加应用", [](TDialogWizard &W) { W.OpenAddWebAppForm(); }},
    };
    for (const auto &dialog : dialogs) {
        SCOPED_TRACE(dialog.Name);
        const QPointer<QWidget> window = Opened([&] { dialog.Open(Wizard); });
        ASSERT_TRUE(window);
        window->activateWindow();
        QWidget *focus = window->focusWidget() ? window->focusWidget() : window.data();
        QTest::keyClick(focus, Qt::Key_Escape);
        EXPECT_TRUE(Until([&] { return window.isNull() || !window->isVisible(); }, 5s));
        Wizard.CloseAllForms();
    }
}

// 查找添加 opens with the keyboard in the field of the chosen way to search (用户ID, 群ID),
// not on its tabs: what is typed right after opening, and Enter, search.
TEST_F(DialogKeys, TheSearchOpensWithTheKeysInItsField)
{
    for (const int tab : {0, 1}) {
        SCOPED_TRACE(tab);
        const QPointer<QWidget> window = Opened([&] { Wizard.OpenSearchForm(tab, 0); });
        ASSERT_TRUE(window);
        auto *search = qobject_cast<TfrmSearch *>(window.data());
        ASSERT_TRUE(search);
        ASSERT_TRUE(QTest::qWaitForWindowActive(search));
        TRyEdit *field = tab == 0 ? search->edtUserId : search->edtGroupId;
        for (const char key : QByteArray(tab == 0 ? "10002" : "102"))
            QTest::keyClick(search->windowHandle(), key);
        EXPECT_EQ(field->text(), QString::fromLatin1(tab == 0 ? "10002" : "102"));
        QTest::keyClick(search->windowHandle(), Qt::Key_Return);
        const auto shown = tab == 0 ? TfrmSearch::tabUsers : TfrmSearch::tabGroups;
        EXPECT_TRUE(Until([&] { return search->ShowingResults(shown); }, 10s));
        Wizard.CloseAllForms();
    }
}

// Enter in the one-line box of a wizard's page does what the page's button does: the remark
// name of the contact to add, the reason of a refused contact or group request.
TEST_F(DialogKeys, EnterInAWizardsOneLineBoxPressesItsButton)
{
    // test02 lets anybody add him; test01 does not hold him yet.
    ASSERT_EQ(Peer->Code(Request(QStringLiteral("Users.UpdateUserJoinSetting"),
                                 {{QStringLiteral("onlyfindmebyid"), 0},
                                  {QStringLiteral("joinsetting"), qint32(jmsAllowAll)},
                                  {QStringLiteral("joinquestion"), QString()},
                                  {QStringLiteral("joinanswer"), QString()}})),
              0);
    const auto holds = [&] {
        auto guard = Client->ContactManager()->Guard();
        return Client->ContactManager()->FindContact(QString::number(test02), false) != nullptr;
    };
    if (holds()) {
        Client->ContactManager()->RemoveContact(test02, true).Background();
        ASSERT_TRUE(Until([&] { return !holds(); }));
    }

    // test02 asks to be added; refused with a reason, then Enter: the answer goes with the
    // reason, and the window closes.
    ASSERT_EQ(Peer->Code(Request(QStringLiteral("Search.SendJoinRequest"),
                                 {{QStringLiteral("userid"), 10001},
                                  {QStringLiteral("content"), QStringLiteral("你好")}})),
              0);
    Wizard.OpenJoinRequestForm(test02, QStringLiteral("你好"));
    const QPointer<TfrmJoinRequest> request = FindJoinRequestForm(test02);
    ASSERT_TRUE(request);
    QTest::mouseClick(request->rbRefuse, Qt::LeftButton);
    Type(request->edtRefuseText, QStringLiteral("不认识"));
    const int mark = Peer->Mark();
    QTest::keyClick(request->edtRefuseText, Qt::Key_Return);
    const auto answer = Peer->WaitFor(QStringLiteral("Server:ReceivedJoinResponse"), mark);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->GetInt32(u"agree"), 0);
    EXPECT_EQ(answer->GetString(u"content"), QStringLiteral("不认识"));
    EXPECT_TRUE(Until([&] { return request.isNull() || !request->isVisible(); }));

    // 备注名, then Enter: the contact is added under that name, as "添加" adds him.
    Wizard.OpenAddContactForm(test02);
    TfrmAddContact *add = FindAddContactForm(test02);
    ASSERT_TRUE(add);
    ASSERT_TRUE(Until([&] { return add->ActivePage() == TfrmAddContact::pgSelect; }));
    Type(add->edtRemarkName, QStringLiteral("小王"));
    QTest::keyClick(add->edtRemarkName, Qt::Key_Return);
    ASSERT_TRUE(Until([&] { return add->ActivePage() == TfrmAddContact::pgComplete; }));
    EXPECT_TRUE(add->lblCompleteText->isVisible());
    EXPECT_EQ(add->lblCompleteText->Caption(), QStringLiteral("已成功添加对方为联系人！"));
    EXPECT_TRUE(holds());
    Wizard.CloseAllForms();

    // test02 leaves group 102 and asks to join again; refused with a reason, then Enter: the
    // answer goes, and the window closes once the server has it.
    ASSERT_EQ(Peer->Code(Request(QStringLiteral("Groups.ExitGroup"),
                                 {{QStringLiteral("groupid"), group102}})),
              0);
    ASSERT_EQ(Peer->Code(Request(QStringLiteral("Search.SendJoinGroupRequest"),
                                 {{QStringLiteral("groupid"), group102},
                                  {QStringLiteral("content"), QStringLiteral("我是test02")}})),
              0);
    Wizard.OpenJoinGroupRequestForm(group102, test02, QStringLiteral("我是test02"));
    const QPointer<TfrmJoinGroupRequest> groupRequest =
        FindJoinGroupRequestForm(group102, test02);
    ASSERT_TRUE(groupRequest);
    QTest::mouseClick(groupRequest->btnRefuse, Qt::LeftButton);
    Type(groupRequest->edtRefuseText, QStringLiteral("群已满"));
    QTest::keyClick(groupRequest->edtRefuseText, Qt::Key_Return);
    EXPECT_TRUE(Until([&] { return groupRequest.isNull() || !groupRequest->isVisible(); }));
}

} // namespace
