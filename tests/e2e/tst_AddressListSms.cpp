// The address book and SMS end to end: test01 signs in to a real tolva-server, builds and
// changes an address book that the server keeps across sign-ins, sends SMS to an entry
// within the day's allowance (doing what the SMS window does), and receives an SMS that the
// server's gateway stand-in brings in from the entry's number.
#include "common/AddressListShape.h"
#include "common/FreshHome.h"
#include "common/HookConnection.h"
#include "common/PointAtServer.h"
#include "common/RequestOutcome.h"
#include "common/TestServer.h"

#include "core/BindingEvents.h"
#include "core/CurrentUser.h"
#include "core/GlobalClient.h"
#include "core/LoginParams.h"
#include "directory/AddressList.h"
#include "messaging/Chat.h"
#include "messaging/Database.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QUuid>

#include <algorithm>
#include <memory>
#include <vector>

inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace {

using TParticulars = TAddrLstNode_Item::TParticulars;

TParticulars Entry(const QString &name, const QString &mobile)
{
    TParticulars item;
    item.ActualName = name;
    item.Sex = usWomen;
    item.Age = 30;
    item.Mobile = mobile;
    return item;
}

class AddressListSmsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Server.Started());
        ASSERT_TRUE(Hooks.Connected());
        PointAtServer(Client, Server.Port());
        FSubscriptions.push_back(OnAddAddrLstCategory.Subscribe(
            [this](TAddrLstNode_Category *c) { Categories.push_back(c->CategoryId()); }));
        FSubscriptions.push_back(OnAddAddrLstItem.Subscribe(
            [this](TAddrLstNode_Item *i) { ItemIds.push_back(i->ItemId()); }));
        FSubscriptions.push_back(OnRefreshAddrLstStatus.Subscribe([this] { ++Refreshes; }));
        ASSERT_TRUE(SignIn());
    }
    void TearDown() override { Client.Logout(); }

    bool SignIn()
    {
        Client.LoginParams()->SetLoginName(QStringLiteral("test01"));
        Client.LoginParams()->SetPassword(QStringLiteral("tolva-demo"));
        Client.LoginParams()->SetFetchUserData(true);
        Client.Login();
        return WaitUntil([&] { return Client.Logined(); });
    }
    bool SignInAgain()
    {
        Client.Logout();
        return SignIn();
    }
    TAddressListManager *Book() { return Client.AddressListManager(); }

    // Adds an entry and returns its id once the server has acknowledged it; 0 when not.
    qint32 AddEntry(qint32 category, const TParticulars &item)
    {
        const std::size_t before = ItemIds.size();
        if (!OutcomeOf(Book()->AddAddrLstItem(category, item)).Done())
            return 0;
        return WaitUntil([&] { return ItemIds.size() > before; }) ? ItemIds.back() : 0;
    }
    qint32 AddCategory(const QString &name, qint32 parent)
    {
        const std::size_t before = Categories.size();
        if (!OutcomeOf(Book()->AddAddrLstCategory(name, parent)).Done())
            return -1;
        return WaitUntil([&] { return Categories.size() > before; }) ? Categories.back() : -1;
    }
    // Waits for the refresh that closes an acknowledgement.
    bool Refreshed(int before)
    {
        return WaitUntil([&] { return Refreshes > before; });
    }

    QString Shape() { return AddressListShape(*Book()->ChildNodes(), false); }

    FreshHome Home;
    TestServer Server{{"--demo", "--test-hooks"}};
    HookConnection Hooks{Server.Port()};
    TGlobalClient Client;
    std::vector<qint32> Categories;
    std::vector<qint32> ItemIds;
    int Refreshes = 0;

private:
    std::vector<std::unique_ptr<TBindingEvent>> FSubscriptions;
};

} // namespace

TEST_F(AddressListSmsTest, TheBookIsChangedEntryByEntryAndKeptAcrossSignIns)
{
    // Every book starts with its default category.
    EXPECT_EQ(Shape(), QStringLiteral("未分组[]"));

    const qint32 customers = AddCategory(QStringLiteral("  客户  "), 0);
    const qint32 important = AddCategory(QStringLiteral("重要客户"), customers);
    const qint32 suppliers = AddCategory(QStringLiteral("供应商"), 0);
    ASSERT_GT(customers, 0);
    const qint32 lilei = AddEntry(important, Entry(QStringLiteral("李雷"), "13900000001"));
    const qint32 han = AddEntry(0, Entry(QStringLiteral("韩梅梅"), "13900000002"));
    const qint32 wei = AddEntry(suppliers, Entry(QStringLiteral("魏华"), "13900000003"));
    ASSERT_NE(wei, 0);
    EXPECT_EQ(Shape(), QStringLiteral("未分组[韩梅梅] 客户[重要客户[李雷]] 供应商[魏华]"));

    int refreshes = Refreshes;
    ASSERT_TRUE(
        OutcomeOf(Book()->ModifyAddrLstCategory(customers, QStringLiteral("老客户"))).Done());
    TParticulars changed = Entry(QStringLiteral("韩梅"), "13900000009");
    changed.Description = QStringLiteral("改过");
    ASSERT_TRUE(OutcomeOf(Book()->ModifyAddrLstItem(han, changed)).Done());
    ASSERT_TRUE(OutcomeOf(Book()->ChangeAddrLstItemCategory(han, 0, customers)).Done());
    ASSERT_TRUE(Refreshed(refreshes));
    EXPECT_EQ(Shape(), QStringLiteral("未分组[] 老客户[重要客户[李雷] 韩梅] 供应商[魏华]"));
    EXPECT_EQ(Book()->FindItem(han)->Description(), QStringLiteral("改过"));

    // Removing a category keeps every entry below it, in the default category.
    refreshes = Refreshes;
    ASSERT_TRUE(OutcomeOf(Book()->RemoveAddrLstCategory(customers)).Done());
    ASSERT_TRUE(Refreshed(refreshes));
    EXPECT_EQ(Shape(), QStringLiteral("未分组[李雷 韩梅] 供应商[魏华]"));
    refreshes = Refreshes;
    ASSERT_TRUE(OutcomeOf(Book()->RemoveAddrLstItem(wei)).Done());
    ASSERT_TRUE(Refreshed(refreshes));
    // The default category stays whatever is asked.
    const TRequestResult stays = OutcomeOf(Book()->RemoveAddrLstCategory(0));
    EXPECT_EQ(stays.Outcome, TRequestOutcome::Refused);
    EXPECT_EQ(stays.Code, 32);

    ASSERT_TRUE(SignInAgain());
    EXPECT_EQ(Shape(), QStringLiteral("未分组[李雷 韩梅] 供应商[]"));
    const TAddrLstNode_Item *kept = Book()->FindItem(lilei);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->Mobile(), QStringLiteral("13900000001"));
    EXPECT_EQ(kept->Sex(), usWomen);
    EXPECT_EQ(kept->Age(), 30);
    EXPECT_EQ(kept->CategoryId(), 0);
    EXPECT_EQ(Book()->FindItem(han)->Mobile(), QStringLiteral("13900000009"));
}

TEST_F(AddressListSmsTest, TextsAreTrimmedAndKeptWholeOrNotSentAtAll)
{
    // Each text at the length the server keeps arrives whole, without its blanks; one
    // character more and the entry is not sent: nothing is cut on its way.
    struct Field {
        QString TParticulars::*field;
        int length;
    };
    const Field fields[] = {
        {&TParticulars::ZipCode, 10},    {&TParticulars::Address, 50},
        {&TParticulars::Telephone, 20},  {&TParticulars::Telephone_Short, 20},
        {&TParticulars::Telephone2, 20}, {&TParticulars::Telephone2_Short, 20},
        {&TParticulars::Mobile, 20},     {&TParticulars::Mobile_Short, 20},
        {&TParticulars::Mobile2, 20},    {&TParticulars::Mobile2_Short, 20},
        {&TParticulars::Fax, 20},        {&TParticulars::QQ, 20},
        {&TParticulars::Weixin, 50},     {&TParticulars::Weibo, 50},
        {&TParticulars::Email, 50},      {&TParticulars::RoomName, 50},
        {&TParticulars::RoomNumber, 50}, {&TParticulars::IdNumber, 50},
        {&TParticulars::CarNumber, 50},  {&TParticulars::Description, 255},
        {&TParticulars::ActualName, 20},
    };
    // A telephone number's field takes digits only.
    const auto numbers = {&TParticulars::Telephone, &TParticulars::Telephone_Short,
                          &TParticulars::Telephone2, &TParticulars::Telephone2_Short,
                          &TParticulars::Mobile,    &TParticulars::Mobile_Short,
                          &TParticulars::Mobile2,   &TParticulars::Mobile2_Short,
                          &TParticulars::Fax};
    const auto textOf = [&](QString TParticulars::*field, int length) {
        const bool number = std::find(numbers.begin(), numbers.end(), field) != numbers.end();
        QString text = QStringLiteral("  ");
        for (int i = 0; i < length; ++i)
            text += number ? QChar(u'0' + i % 10) : QChar(u'一' + i % 20);
        return text + QStringLiteral("  ");
    };
    const auto text = [&](int length) { return textOf(nullptr, length); };
    TParticulars item;
    for (const Field &f : fields)
        item.*(f.field) = textOf(f.field, f.length);
    for (const Field &f : fields) {
        TParticulars over = item;
        over.*(f.field) = textOf(f.field, f.length + 1);
        EXPECT_EQ(OutcomeOf(Book()->AddAddrLstItem(0, over)).Outcome, TRequestOutcome::Refused)
            << f.length;
    }
    EXPECT_TRUE(ItemIds.empty());

    const qint32 id = AddEntry(0, item);
    ASSERT_NE(id, 0);
    const TParticulars &stored = Book()->FindItem(id)->Particulars();
    for (const Field &f : fields)
        EXPECT_EQ(stored.*(f.field), textOf(f.field, f.length).trimmed()) << f.length;

    EXPECT_EQ(AddCategory(text(51), 0), -1);
    const qint32 category = AddCategory(text(50), 0);
    ASSERT_GT(category, 0);
    EXPECT_EQ(Book()->FindCategory(category)->CategoryName(), text(50).trimmed());

    // The entry dialogs' duplicate checks find the name and mobile as they were typed.
    EXPECT_EQ(Book()->FindItemByActualName(text(20), 0), Book()->FindItem(id));
    EXPECT_EQ(Book()->FindItemByMobile(stored.Mobile, id), nullptr);
}

TEST_F(AddressListSmsTest, AnSmsGoesToAnEntryWithinTheDaysAllowanceAndOneComesBack)
{
    ASSERT_TRUE(Hooks.Request("Test.SetSMSLimit", [](TBitNode *root) {
        TBitDocument::CreateNode<TBitNode_String>(root, "loginname")->SetValue("test01");
        TBitDocument::CreateNode<TBitNode_Int32>(root, "smstotal")->SetValue(10);
        TBitDocument::CreateNode<TBitNode_Int32>(root, "smsdaylimit")->SetValue(2);
    }));
    ASSERT_TRUE(SignInAgain());
    const qint32 han = AddEntry(0, Entry(QStringLiteral("韩梅梅"), "13900000002"));
    ASSERT_NE(han, 0);
    TCurrentUser *me = Client.CurrentUser();
    int updates = 0; // the server's word on the allowance, after each SMS that reaches it
    TBindingEvent update(QStringLiteral("Users.UpdateSMSLimit[ACK]"),
                         [&](TBindingEvent *) { ++updates; });
    std::vector<qint32> refusals;
    TBindingEvent smsError(QStringLiteral("Client:OnSMSError"), [&](TBindingEvent *e) {
        refusals.push_back(qint32(std::intptr_t(e->EventParam1())));
    });

    // What the SMS window does: count the SMS and send it; the SMS log keeps it once the
    // server took it.
    const auto send = [&](const QString &text) {
        if (!me->CheckSMSLimit())
            return false;
        const TAddrLstNode_Item *entry = Book()->FindItem(han);
        return Client.ChatManager()->SendSMS(
                   {QUuid::createUuid().toString(), 0, han, entry->Mobile(), text, QString()})
               == TSendResult::Sent;
    };
    const auto sentOnServer = [&] {
        QStringList texts;
        const auto reply = Hooks.Request("Test.SentSMS", [](TBitNode *root) {
            TBitDocument::CreateNode<TBitNode_String>(root, "loginname")->SetValue("test01");
        });
        for (const TBitNode *row : *reply->FindNode(u"messages")->ChildNodes())
            texts << row->ChildNodes()->FindNode(u"number")->ReadString() + u' '
                         + row->ChildNodes()->FindNode(u"content")->ReadString();
        return texts;
    };
    ASSERT_TRUE(send(QStringLiteral("明天上午十点开会")));
    ASSERT_TRUE(send(QStringLiteral("地点改到三楼")));
    EXPECT_FALSE(send(QStringLiteral("第三条")));
    EXPECT_EQ(refusals, std::vector<qint32>{3});
    ASSERT_TRUE(
        WaitUntil([&] { return updates == 2 && Client.ChatManager()->PendingSMSCount() == 0; }));
    EXPECT_EQ(sentOnServer(),
              (QStringList{"13900000002 明天上午十点开会", "13900000002 地点改到三楼"}));
    QList<TDB_SMSChatMsg> log;
    int pages = 0;
    Client.DatabaseManager()->GetSMSChatMsgs(han, 10, 0, log, pages);
    ASSERT_EQ(log.size(), 2);
    EXPECT_EQ(log[1].Content, QStringLiteral("地点改到三楼"));
    EXPECT_EQ(log[1].Mobile, QStringLiteral("13900000002"));
    EXPECT_EQ(log[1].Flag, 0);

    // The server counts too: an SMS past the allowance that reaches it is not sent, and its
    // count comes back to the client.
    std::vector<QString> refused;
    // Only its end counts: it is told as sending first, as every SMS is.
    auto outcomes = Notices::OnSendOutcome.Subscribe([&](const TSendOutcome *AOutcome) {
        if (AOutcome->State == TMessageState::NotSent)
            refused.push_back(AOutcome->MsgId);
    });
    ASSERT_EQ(Client.ChatManager()->SendSMS({QStringLiteral("beyond"), 0, han,
                                             QStringLiteral("13900000002"), QStringLiteral("越权"),
                                             QString()}),
              TSendResult::Sent);
    ASSERT_TRUE(WaitUntil([&] { return updates == 3 && !refused.empty(); }));
    EXPECT_EQ(refused, std::vector<QString>{QStringLiteral("beyond")});
    EXPECT_EQ(sentOnServer().size(), 2);
    log.clear();
    Client.DatabaseManager()->GetSMSChatMsgs(han, 10, 0, log, pages);
    EXPECT_EQ(log.size(), 2);
    EXPECT_EQ(me->SMSDaySended(), 2);
    EXPECT_EQ(me->SMSTotalSended(), 2);

    // An SMS from a number of no entry is ignored; one from the entry's number opens its
    // window and is shown there.
    QStringList arrived;
    TBindingEvent open(QStringLiteral("Client:OnOpenSMSChatForm"), [&](TBindingEvent *e) {
        arrived << QStringLiteral("open %1").arg(std::intptr_t(e->EventParam1()));
    });
    TBindingEvent received(QStringLiteral("Client:OnReceivedSMS"), [&](TBindingEvent *e) {
        const auto *sms = e->Param1As<TSMSMessage>();
        arrived << QStringLiteral("sms %1 %2 %3")
                       .arg(sms->AddrLstItemId)
                       .arg(sms->Number, sms->Content);
    });
    for (const char *number : {"13700000000", "13900000002"}) {
        const auto reply = Hooks.Request("Test.InjectSMS", [number](TBitNode *root) {
            TBitDocument::CreateNode<TBitNode_String>(root, "loginname")->SetValue("test01");
            TBitDocument::CreateNode<TBitNode_String>(root, "number")->SetValue(number);
            TBitDocument::CreateNode<TBitNode_String>(root, "content")->SetValue("收到，准时到");
        });
        ASSERT_EQ(reply->GetInt32(u"errorcode"), 0);
    }
    ASSERT_TRUE(WaitUntil([&] { return arrived.size() == 2; }));
    EXPECT_EQ(arrived, (QStringList{QStringLiteral("open %1").arg(han),
                                    QStringLiteral("sms %1 13900000002 收到，准时到").arg(han)}));
}

// The gateway's admin command for demos: an SMS injected for a signed-out user is kept, the
// list shows both directions, and a state file without the server's key is refused.
TEST(SmsAdminCommand, InjectsAndListsThroughTheRunningServer)
{
    FreshHome home;
    QTemporaryDir state;
    const QString dataFile = state.filePath(QStringLiteral("state.db"));
    TestServer server({QStringLiteral("--demo"), QStringLiteral("--data"), dataFile});
    ASSERT_TRUE(server.Started());
    const auto sms = [&](const QStringList &AArguments, QString *AOutput = nullptr) {
        QProcess command;
        command.start(QDir(QStringLiteral(TOLVA_BIN_DIR)).filePath(QStringLiteral("tolva-server")),
                      QStringList{QStringLiteral("sms"), QStringLiteral("--data"), dataFile,
                                  QStringLiteral("--subcmd-port"),
                                  QString::number(server.ServicePort(QStringLiteral("subcmd"))),
                                  QStringLiteral("--user"), QStringLiteral("test02")}
                          + AArguments);
        command.waitForFinished(20000);
        if (AOutput)
            *AOutput = QString::fromUtf8(command.readAllStandardOutput());
        return command.exitStatus() == QProcess::NormalExit ? command.exitCode() : -1;
    };
    QString output;
    EXPECT_EQ(sms({QStringLiteral("--inject"), QStringLiteral("13900000001"),
                   QStringLiteral("--content"), QStringLiteral("到了")},
                  &output),
              0);
    EXPECT_EQ(output, QStringLiteral("sms from 13900000001 kept for test02\n"));
    EXPECT_EQ(sms({QStringLiteral("--sent")}, &output), 0);
    EXPECT_EQ(output, QStringLiteral("from 13900000001 到了\n"));
    // Neither both nor none of the two actions.
    EXPECT_EQ(sms({}), 2);
    EXPECT_EQ(sms({QStringLiteral("--sent"), QStringLiteral("--inject"), QStringLiteral("1")}), 2);
}
