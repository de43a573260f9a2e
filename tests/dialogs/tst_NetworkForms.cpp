// The network window and its entry dialog as a user works them: entries added, changed and
// removed go to Network.xml at once and come back from it; the entry dialog's checks; a new
// entry signs the session in to tolva-server on its own port. Shots in build/shots/dialogs/.
#include "common/FreshHome.h"
#include "common/SignIn.h"
#include "common/TestServer.h"

#include "DialogTestKit.h"

#include "UI/WhileModal.h"

#include "UI/BaseSkinForm.h"
#include "UI/Button.h"
#include "UI/Edit.h"
#include "UI/MessageBox.h"
#include "UI/Resource.h"
#include "UI/SkinManager.h"
#include "UI/ZoneView.h"
#include "core/Config.h"
#include "core/GlobalClient.h"
#include "core/XmlFile.h"
#include "dialogs/AddNetworkFrm.h"
#include "dialogs/NetworkFrm.h"
#include "dialogs/NetworkList.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QInputMethodEvent>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

void Click(QWidget *AControl)
{
    QTest::mouseClick(AControl, Qt::LeftButton, {}, AControl->rect().center());
}

// Keys for ASCII, an input method's commit for the rest, as a person types.
void Type(QLineEdit *AEdit, const QString &AText)
{
    AEdit->clear();
    for (const QChar c : AText) {
        if (c.unicode() < 128) {
            QTest::keyClick(AEdit, c.toLatin1());
            continue;
        }
        QInputMethodEvent commit;
        commit.setCommitString(QString(c));
        QApplication::sendEvent(AEdit, &commit);
    }
}

QString SaveShot(QWidget *AForm, const QString &AName)
{
    const QString folder = QStringLiteral(TOLVA_BIN_DIR "/../shots/dialogs");
    QDir().mkpath(folder);
    const QString name = folder + u'/' + AName + QStringLiteral(".png");
    AForm->repaint();
    AForm->grab().toImage().save(name);
    return name;
}

class NetworkFormsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        static const bool ready = [] {
            SkinManager->SetInitialDir(ShippedSkinsDir());
            SetLayeredWindowsAvailable(false);
            return SkinManager->Init()
                   && ResourceManager->Init(QStringLiteral(TOLVA_BIN_DIR "/Resource.dat"));
        }();
        ASSERT_TRUE(ready);
        Client = std::make_unique<TGlobalClient>();
        Networks()->Clear();
        EXPECT_TRUE(Networks()->SaveData().Ok());
    }
    void TearDown() override
    {
        CloseNetworkForm();
        Client.reset();
    }

    TNetworkOptions *Networks() { return Client->Config()->NetworkOptions(); }
    // The entries as the file holds them: name, address and port.
    QStringList Saved()
    {
        TNetworkOptions file(Client->Config());
        file.LoadData();
        QStringList entries;
        for (int i = 0; i < file.Count(); ++i)
            entries << QStringLiteral("%1|%2|%3")
                           .arg(file.Items(i)->NetworkName(), file.Items(i)->Address())
                           .arg(file.Items(i)->Port());
        return entries;
    }
    TZone *Row(int AIndex)
    {
        TZoneList *list = frmNetwork->zvNetworkItems->LockZoneList();
        TZone *zone = AIndex < list->Count() ? list->Items(AIndex) : nullptr;
        frmNetwork->zvNetworkItems->UnLockZoneList();
        return zone;
    }
    // Adds an entry through the add button and the entry dialog.
    void AddThroughDialog(const QString &AName, const QString &AAddress, const QString &APort)
    {
        WhenModal([&](QWidget *AModal) {
            auto *dialog = qobject_cast<TfrmAddNetwork *>(AModal);
            ASSERT_TRUE(dialog);
            EXPECT_EQ(dialog->windowTitle(), QStringLiteral("添加网络"));
            Type(dialog->edtNetworkName, AName);
            Type(dialog->edtAddress, AAddress);
            Type(dialog->edtPort, APort);
            Click(dialog->btnOK);
        });
        Click(frmNetwork->btnAddNetwork);
    }

    FreshHome Home;
    std::unique_ptr<TGlobalClient> Client;
};

} // namespace

TEST_F(NetworkFormsTest, TheEntryDialogChecksNameAddressAndPortInThatOrder)
{
    TfrmAddNetwork dialog;
    EXPECT_EQ(dialog.edtPort->text(), QStringLiteral("6681"));
    const struct {
        QString name, address, port, message;
        QLineEdit *focus;
    } cases[] = {
        {QStringLiteral("   "),
         {},
         {},
         QStringLiteral("网络名称不能为空！"),
         dialog.edtNetworkName},
        {QStringLiteral("公司"),
         QStringLiteral("  "),
         {},
         QStringLiteral("服务器不能为空！"),
         dialog.edtAddress},
        // A port typed after the address would never be found: it has a field of its own.
        {QStringLiteral("公司"), QStringLiteral("127.0.0.1:7501"), QStringLiteral("7501"),
         QStringLiteral("服务器地址不能带端口，请把端口填在“端口”中！"), dialog.edtAddress},
        {QStringLiteral("公司"),
         QStringLiteral("im.example.com:"),
         {},
         QStringLiteral("服务器地址不能带端口，请把端口填在“端口”中！"),
         dialog.edtAddress},
        {QStringLiteral("公司"),
         QStringLiteral("[::1]:7501"),
         {},
         QStringLiteral("服务器地址不能带端口，请把端口填在“端口”中！"),
         dialog.edtAddress},
        // A web address names no server: it is refused in words, never saved to fail.
        {QStringLiteral("公司"),
         QStringLiteral("http://127.0.0.1:7501"),
         {},
         QStringLiteral("服务器地址只填域名或IP地址，不要带“http://”等前缀！"),
         dialog.edtAddress},
        {QStringLiteral("公司"),
         QStringLiteral("https://im.example.com"),
         {},
         QStringLiteral("服务器地址只填域名或IP地址，不要带“http://”等前缀！"),
         dialog.edtAddress},
        {QStringLiteral("公司"),
         QStringLiteral("im.example.com/chat"),
         {},
         QStringLiteral("服务器地址只能是域名或IP地址，由半角的英文字母、数字、“-”和“.”组成！"),
         dialog.edtAddress},
        // Full-width digits read as an address and resolve to nothing; a name in Chinese too.
        {QStringLiteral("公司"),
         QStringLiteral("１２７.０.０.１"),
         {},
         QStringLiteral("服务器地址只能是域名或IP地址，由半角的英文字母、数字、“-”和“.”组成！"),
         dialog.edtAddress},
        {QStringLiteral("公司"),
         QStringLiteral("服务器.example.com"),
         {},
         QStringLiteral("服务器地址只能是域名或IP地址，由半角的英文字母、数字、“-”和“.”组成！"),
         dialog.edtAddress},
        {QStringLiteral("公司"),
         QStringLiteral("user@im.example.com"),
         {},
         QStringLiteral("服务器地址只能是域名或IP地址，由半角的英文字母、数字、“-”和“.”组成！"),
         dialog.edtAddress},
        {QStringLiteral("公司"), QStringLiteral("10.0.0.1"), QStringLiteral("70000"),
         QStringLiteral("端口必须是1到65535之间的整数！"), dialog.edtPort},
        {QStringLiteral("公司"), QStringLiteral("10.0.0.1"), QStringLiteral("0"),
         QStringLiteral("端口必须是1到65535之间的整数！"), dialog.edtPort},
        // Too many digits for a port: the field takes five, never reads it as the default.
        {QStringLiteral("公司"), QStringLiteral("10.0.0.1"), QStringLiteral("99999999999"),
         QStringLiteral("端口必须是1到65535之间的整数！"), dialog.edtPort},
    };
    WhenModal([&](QWidget *) {
        for (const auto &c : cases) {
            Type(dialog.edtNetworkName, c.name);
            Type(dialog.edtAddress, c.address);
            Type(dialog.edtPort, c.port);
            // Enter in any field checks as OK does.
            EXPECT_EQ(MessageOf([&] { QTest::keyClick(c.focus, Qt::Key_Return); }), c.message);
            EXPECT_EQ(dialog.focusWidget(), c.focus) << qPrintable(c.message);
            EXPECT_TRUE(dialog.IsModalShowing());
        }
        // Letters never reach the port; an empty port is the default one.
        Type(dialog.edtPort, QStringLiteral("8a0"));
        EXPECT_EQ(dialog.edtPort->text(), QStringLiteral("80"));
        dialog.edtPort->clear();
        Type(dialog.edtNetworkName, QStringLiteral("  公司  "));
        Type(dialog.edtAddress, QStringLiteral(" 10.0.0.1 "));
        QTest::keyClick(dialog.edtAddress, Qt::Key_Return);
    });
    ASSERT_EQ(dialog.ShowModal(), mrOK);
    EXPECT_EQ(dialog.GetNetworkName(), QStringLiteral("公司"));
    EXPECT_EQ(dialog.GetAddress(), QStringLiteral("10.0.0.1"));
    EXPECT_EQ(dialog.GetPort(), 6681);
}

TEST_F(NetworkFormsTest, EntriesAddedChangedAndRemovedGoToTheFileAtOnce)
{
    OpenNetworkForm();
    ASSERT_TRUE(frmNetwork);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frmNetwork));
    EXPECT_EQ(frmNetwork->windowTitle(), QStringLiteral("网络设置"));

    AddThroughDialog(QStringLiteral(" 总部 "), QStringLiteral(" im.example.com "),
                     QStringLiteral("7000"));
    AddThroughDialog(QStringLiteral("分部"), QStringLiteral("10.1.2.3"), QString());
    EXPECT_EQ(Saved(), QStringList({"总部|im.example.com|7000", "分部|10.1.2.3|6681"}));
    SaveShot(frmNetwork, QStringLiteral("network-list"));
    // The file is UTF-16 (little-endian, with its mark) as its declaration says.
    QFile file(TNetworkOptions::FileName());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    EXPECT_TRUE(bytes.startsWith("\xFF\xFE"));
    const QString text = QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.data() + 2),
                                            (bytes.size() - 2) / 2);
    EXPECT_TRUE(text.contains(QStringLiteral("encoding=\"UTF-16\""))) << qPrintable(text);
    EXPECT_TRUE(text.contains(QStringLiteral("总部")));

    // An edit keeps the entry's place and the fields the dialog does not show.
    Networks()->Items(0)->SetLocalPort(4321);
    Networks()->Items(0)->SetProxyAddress(QStringLiteral("proxy.example.com"));
    EXPECT_TRUE(Networks()->SaveData().Ok());
    WhenModal([&](QWidget *AModal) {
        auto *dialog = qobject_cast<TfrmAddNetwork *>(AModal);
        ASSERT_TRUE(dialog);
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("修改网络"));
        EXPECT_EQ(dialog->edtAddress->text(), QStringLiteral("im.example.com"));
        Type(dialog->edtPort, QStringLiteral("7001"));
        Click(dialog->btnOK);
    });
    frmNetwork->NetworkList()->EditNetworkItem(Row(0));
    EXPECT_EQ(Saved(), QStringList({"总部|im.example.com|7001", "分部|10.1.2.3|6681"}));
    TNetworkOptions stored(Client->Config());
    stored.LoadData();
    EXPECT_EQ(stored.Items(0)->LocalPort(), 4321);
    EXPECT_EQ(stored.Items(0)->ProxyAddress(), QStringLiteral("proxy.example.com"));

    // Removing asks first; without a choice it says so.
    EXPECT_EQ(MessageOf([] { Click(frmNetwork->btnRemoveNetwork); }),
              QStringLiteral("请选择要删除的网络！"));
    Row(1)->SetSelected(true);
    EXPECT_EQ(MessageOf([] { Click(frmNetwork->btnRemoveNetwork); }, mrNo),
              QStringLiteral("是否删除网络\"分部\"？"));
    EXPECT_EQ(Saved().size(), 2);
    MessageOf([] { Click(frmNetwork->btnRemoveNetwork); }, mrYes);
    Row(0)->SetSelected(true);
    MessageOf([] { Click(frmNetwork->btnRemoveNetwork); }, mrYes);
    // The file holds no entry (reading it gives the program's default entry).
    EXPECT_EQ(LoadXmlFile(TNetworkOptions::FileName())->ChildCount(), 0);
    EXPECT_FALSE(Row(0));
}

// Another copy of the program on this home adds an entry while this one's list shows the old
// ones: an entry added here goes beside it, and saving the options here leaves it in place.
TEST_F(NetworkFormsTest, AnEntryAnotherCopyAddedStaysWhenThisOneChangesTheEntries)
{
    OpenNetworkForm();
    AddThroughDialog(QStringLiteral("总部"), QStringLiteral("10.0.0.1"), QStringLiteral("7001"));
    {
        TNetworkOptions other(Client->Config());
        other.LoadData();
        TNetworkItem *item = other.Add();
        item->SetNetworkName(QStringLiteral("B1"));
        item->SetAddress(QStringLiteral("10.0.0.9"));
        item->SetPort(7009);
        ASSERT_TRUE(other.SaveData().Ok());
    }
    EXPECT_TRUE(Client->Config()->SaveData().Ok());
    EXPECT_EQ(Saved(), QStringList({"总部|10.0.0.1|7001", "B1|10.0.0.9|7009"}));
    AddThroughDialog(QStringLiteral("A1"), QStringLiteral("10.0.0.2"), QStringLiteral("7002"));
    EXPECT_EQ(Saved(),
              QStringList({"总部|10.0.0.1|7001", "B1|10.0.0.9|7009", "A1|10.0.0.2|7002"}));
}

// Two copies of the program on one home: an entry changed or removed here while the other copy
// changed the list is found by what it is, never by its place. The other copy's new entry stays;
// an entry the other copy changed meanwhile is not overwritten, and the person is told.
TEST_F(NetworkFormsTest, AnEntryIsFoundByWhatItIsWhenAnotherCopyChangedTheList)
{
    OpenNetworkForm();
    AddThroughDialog(QStringLiteral("总部"), QStringLiteral("10.0.0.1"), QStringLiteral("7001"));
    AddThroughDialog(QStringLiteral("分部"), QStringLiteral("10.0.0.2"), QStringLiteral("7002"));
    // What the other copy does to the file, while this one's list shows what it read.
    const auto otherCopy = [&](const std::function<void(TNetworkOptions &)> &AChange) {
        TNetworkOptions other(Client->Config());
        other.LoadData();
        AChange(other);
        ASSERT_TRUE(other.SaveData().Ok());
    };
    const auto changePort = [&](int ARow, const QString &APort,
                                const std::function<void()> &AMeanwhile) {
        WhenModal([&](QWidget *AModal) {
            auto *dialog = qobject_cast<TfrmAddNetwork *>(AModal);
            ASSERT_TRUE(dialog);
            AMeanwhile();
            Type(dialog->edtPort, APort);
            Click(dialog->btnOK);
        });
        frmNetwork->NetworkList()->EditNetworkItem(Row(ARow));
    };

    // The other copy puts an entry first while this one edits "分部".
    changePort(1, QStringLiteral("7102"), [&] {
        otherCopy([](TNetworkOptions &AOther) {
            TNetworkItem *item = AOther.Add();
            item->SetNetworkName(QStringLiteral("B1"));
            item->SetAddress(QStringLiteral("10.0.0.9"));
            item->SetPort(7009);
        });
    });
    EXPECT_EQ(Saved(),
              QStringList({"总部|10.0.0.1|7001", "分部|10.0.0.2|7102", "B1|10.0.0.9|7009"}));

    // The other copy renames "总部" while this one edits it: told, and the rename stays.
    {
        TToldTexts told;
        changePort(0, QStringLiteral("7201"), [&] {
            otherCopy([](TNetworkOptions &AOther) {
                AOther.Items(0)->SetNetworkName(QStringLiteral("北京"));
            });
        });
        EXPECT_EQ(told.Texts,
                  QStringList{QStringLiteral("网络\"总部\"已在别处被修改或删除，请重新选择！")});
    }
    EXPECT_EQ(Saved(),
              QStringList({"北京|10.0.0.1|7001", "分部|10.0.0.2|7102", "B1|10.0.0.9|7009"}));
    // The list shows the file again.
    EXPECT_TRUE(Row(2));

    // Removing "分部" after the other copy removed "北京": the entry removed is "分部".
    Row(1)->SetSelected(true);
    otherCopy([](TNetworkOptions &AOther) { AOther.Delete(0); });
    EXPECT_EQ(MessageOf([] { Click(frmNetwork->btnRemoveNetwork); }, mrYes),
              QStringLiteral("是否删除网络\"分部\"？"));
    EXPECT_EQ(Saved(), QStringList({"B1|10.0.0.9|7009"}));
}

TEST_F(NetworkFormsTest, AListOpenBesideAnotherFollowsItsRemovals)
{
    // The network window and a second list over the same entries (as the options page has).
    OpenNetworkForm();
    AddThroughDialog(QStringLiteral("一"), QStringLiteral("10.0.0.1"), QStringLiteral("7001"));
    AddThroughDialog(QStringLiteral("二"), QStringLiteral("10.0.0.2"), QStringLiteral("7002"));
    TRyZoneView other;
    TRySpeedButton add, remove;
    TNetworkList second(&other, &add, &remove);
    TZoneList *rows = other.LockZoneList();
    ASSERT_EQ(rows->Count(), 2);
    rows->Items(1)->SetSelected(true);
    other.UnLockZoneList();
    Row(0)->SetSelected(true);
    MessageOf([] { Click(frmNetwork->btnRemoveNetwork); }, mrYes);
    // The second list lost its row for the removed entry; what it still shows is "二", and
    // removing through it asks about that entry, never a stale one.
    rows = other.LockZoneList();
    EXPECT_EQ(rows->Count(), 1);
    rows->Items(0)->SetSelected(true);
    other.UnLockZoneList();
    EXPECT_EQ(MessageOf([&] { second.btnRemoveNetworkClick(); }, mrNo),
              QStringLiteral("是否删除网络\"二\"？"));
    EXPECT_EQ(Saved(), QStringList({"二|10.0.0.2|7002"}));
}

TEST_F(NetworkFormsTest, ANewEntrySignsInToTheServerOnItsPort)
{
    TestServer server{{"--demo"}};
    ASSERT_TRUE(server.Started());
    OpenNetworkForm();
    AddThroughDialog(QStringLiteral("测试"), QStringLiteral("127.0.0.1"),
                     QString::number(server.Port()));
    CloseNetworkForm();
    EXPECT_TRUE(SignInAs(*Client, QStringLiteral("test01")));
    Client->Logout();
}
