// Two copies of the program on one home: each saves what it changed onto what the other saved
// meanwhile, so that neither undoes the other's setting, server entry or remembered account,
// whatever the order of their saves; a save waits for the other copy's, and a lock left by a
// copy that died holds nobody up.
#include "core/BitDocument.h"
#include "core/Config.h"
#include "core/GlobalClient.h"
#include "core/LocalUsers.h"
#include "core/LoginParams.h"
#include "core/XmlFile.h"

#include "common/FreshHome.h"
#include "common/LoginReply.h"
#include "common/PeerProcess.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLockFile>

#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <iostream>
#include <string>

namespace {

void SignIn(TGlobalClient &AClient, qint32 AUserId, const QString &AName)
{
    TLoginReplyUser user;
    user.UserId = AUserId;
    user.UserName = AName;
    TBitDocument reply;
    FillLoginReply(reply, user);
    AClient.LoginParams()->SetLoginName(AName);
    TakeLoginReply(AClient, reply);
}

// One copy of the program's settings: what it read at its start, changed in memory until it
// saves. Both copies of a test sign in as the same person, so they share every file.
struct Copy {
    explicit Copy(TGlobalClient &AClient) : Config(&AClient), Accounts(&AClient)
    {
        Config.LoadData();
        Accounts.LoadLocalUsers();
    }
    void Save()
    {
        EXPECT_TRUE(Config.SaveData().Ok());
        EXPECT_TRUE(Accounts.SaveLocalUsers().Ok());
    }
    TNetworkOptions &Networks() { return *Config.NetworkOptions(); }
    void AddNetwork(const QString &AName)
    {
        TNetworkItem *item = Networks().Add();
        item->SetNetworkName(AName);
        item->SetAddress(QStringLiteral("10.0.0.1"));
        item->SetPort(6681);
    }
    void RemoveNetwork(const QString &AName)
    {
        for (int i = 0; i < Networks().Count(); ++i) {
            if (Networks().Items(i)->NetworkName() == AName)
                return Networks().Delete(i);
        }
        ADD_FAILURE() << "no network " << AName.toStdString();
    }
    QStringList NetworkNames()
    {
        QStringList names;
        for (int i = 0; i < Networks().Count(); ++i)
            names << Networks().Items(i)->NetworkName();
        return names;
    }
    TLocalUser &Account(qint32 AUserId)
    {
        TLocalUser *account = Accounts.FindLocalUser(AUserId);
        EXPECT_TRUE(account) << AUserId;
        static TLocalUser none;
        return account ? *account : none;
    }
    // The account signing in on this copy, as the session records it.
    void Remember(qint32 AUserId)
    {
        TLoginReplyUser user;
        user.UserId = AUserId;
        user.UserName = QStringLiteral("test%1").arg(AUserId);
        TBitDocument reply;
        FillLoginReply(reply, user);
        Accounts.InitWhenLoginSuccess(&reply);
    }
    QList<qint32> AccountIds() const
    {
        QList<qint32> ids;
        for (int i = 0; i < Accounts.Count(); ++i)
            ids << Accounts.LocalUsers(i)->UserId();
        return ids;
    }

    TConfigManager Config;
    TLocalUserManager Accounts;
};

// The home every case starts from: 10001 signed in, 10003 remembered after it, two servers.
void PrepareHome(TGlobalClient &AClient)
{
    SignIn(AClient, 10003, QStringLiteral("test03"));
    SignIn(AClient, 10001, QStringLiteral("test01"));
    TNetworkOptions &networks = *AClient.Config()->NetworkOptions();
    networks.Clear();
    for (const char *name : {"总部", "分部"}) {
        TNetworkItem *item = networks.Add();
        item->SetNetworkName(QString::fromUtf8(name));
        item->SetAddress(QStringLiteral("10.0.0.1"));
        item->SetPort(6681);
    }
    ASSERT_TRUE(networks.SaveData().Ok());
}

} // namespace

// Each case: what copy A changes and what copy B changes, both starting from the same files;
// then both save, A first and then B first, and a copy started afterwards reads what the case
// expects. ALater is the copy that saved last.
TEST(ConfigCopies, EachCopysChangeSurvivesTheOthersSaveInEitherOrder)
{
    using Change = std::function<void(Copy &)>;
    using Expect = std::function<void(Copy & AAfter, char ALater)>;
    const struct {
        const char *Why;
        Change A;
        Change B;
        Expect Then;
    } cases[] = {
        {"different settings, servers and accounts",
         [](Copy &c) {
             c.Config.ChatOptions()->SetSendMsgKey(skEnter);
             c.Config.ChatOptions()->QuickReplyList() = QStringList{"好的", "稍等"};
             c.Config.MultimediaOptions()->SetMicDeviceName("A 麦克风");
             c.AddNetwork("A1");
             c.Account(10001).SetNickName("A 昵称");
         },
         [](Copy &c) {
             c.Config.GeneralOptions()->SetTopMost(true);
             c.Config.HotkeyOptions()->SetReadMsg_KeyValue(0x6041);
             c.Config.MultimediaOptions()->SetCameraDeviceName("B 摄像头");
             c.AddNetwork("B1");
             c.Account(10003).SetFaceFile("b.png");
         },
         [](Copy &c, char later) {
             EXPECT_EQ(c.Config.ChatOptions()->SendMsgKey(), skEnter);
             EXPECT_EQ(c.Config.ChatOptions()->QuickReplyList(), (QStringList{"好的", "稍等"}));
             EXPECT_TRUE(c.Config.GeneralOptions()->TopMost());
             EXPECT_EQ(c.Config.HotkeyOptions()->ReadMsg_KeyValue(), 0x6041);
             EXPECT_EQ(c.Config.MultimediaOptions()->MicDeviceName(), "A 麦克风");
             EXPECT_EQ(c.Config.MultimediaOptions()->CameraDeviceName(), "B 摄像头");
             // An entry added goes after those that were there.
             const QStringList added =
                 later == 'B' ? QStringList{"A1", "B1"} : QStringList{"B1", "A1"};
             EXPECT_EQ(c.NetworkNames(), QStringList({"总部", "分部"}) + added);
             EXPECT_EQ(c.Account(10001).NickName(), "A 昵称");
             EXPECT_EQ(c.Account(10003).FaceFile(), "b.png");
             EXPECT_EQ(c.AccountIds(), (QList<qint32>{10001, 10003}));
         }},
        {"one copy removes what the other left alone",
         [](Copy &c) {
             c.RemoveNetwork("分部");
             EXPECT_TRUE(c.Accounts.DeleteLocalUser(10003).Ok());
         },
         [](Copy &c) {
             c.AddNetwork("B1");
             c.Account(10001).SetNickName("B 昵称");
             c.Config.ChatOptions()->SetBusyText("B 忙");
         },
         [](Copy &c, char) {
             EXPECT_EQ(c.NetworkNames(), (QStringList{"总部", "B1"}));
             EXPECT_EQ(c.AccountIds(), QList<qint32>{10001});
             EXPECT_EQ(c.Account(10001).NickName(), "B 昵称");
             EXPECT_EQ(c.Config.ChatOptions()->BusyText(), "B 忙");
         }},
        {"both change the same setting and account: the later save wins",
         [](Copy &c) {
             c.Config.ChatOptions()->SetBusyText("A 忙");
             c.Config.ChatOptions()->QuickReplyList() = QStringList{"A"};
             c.Config.MultimediaOptions()->SetVideoQuality(vqLow);
             c.Account(10001).SetNickName("A 昵称");
         },
         [](Copy &c) {
             c.Config.ChatOptions()->SetBusyText("B 忙");
             c.Config.ChatOptions()->QuickReplyList() = QStringList{"B", "B2"};
             c.Config.MultimediaOptions()->SetVideoQuality(vqHigh);
             c.Account(10001).SetNickName("B 昵称");
         },
         [](Copy &c, char later) {
             const bool a = later == 'A';
             EXPECT_EQ(c.Config.ChatOptions()->BusyText(), a ? "A 忙" : "B 忙");
             EXPECT_EQ(c.Config.ChatOptions()->QuickReplyList(),
                       a ? QStringList{"A"} : QStringList({"B", "B2"}));
             EXPECT_EQ(c.Config.MultimediaOptions()->VideoQuality(), a ? vqLow : vqHigh);
             EXPECT_EQ(c.Account(10001).NickName(), a ? "A 昵称" : "B 昵称");
         }},
        // A sign-in is written at once: B's comes after A's in every order, and stays first
        // when A saves its other settings later.
        {"both remember a sign-in: the later one first", [](Copy &c) { c.Remember(10002); },
         [](Copy &c) { c.Remember(10004); },
         [](Copy &c, char) {
             EXPECT_EQ(c.AccountIds(), (QList<qint32>{10004, 10002, 10001, 10003}));
         }},
        {"a sign-in again goes first over the other copy's", [](Copy &c) { c.Remember(10001); },
         [](Copy &c) { c.Remember(10003); },
         [](Copy &c, char) {
             EXPECT_EQ(c.AccountIds(), (QList<qint32>{10003, 10001}));
         }},
    };
    for (const auto &row : cases) {
        for (const char later : {'B', 'A'}) {
            SCOPED_TRACE(std::string(row.Why) + ", saved last: " + later);
            FreshHome home;
            TGlobalClient client;
            PrepareHome(client);
            Copy a(client);
            Copy b(client);
            row.A(a);
            row.B(b);
            (later == 'B' ? a : b).Save();
            (later == 'B' ? b : a).Save();
            Copy after(client);
            row.Then(after, later);
        }
    }
}

// The default entry stands in for a file without entries. It is written when the file still
// has none, but never beside the entries another copy gave the file, nor back into a list
// from which the other copy removed it.
TEST(ConfigCopies, TheDefaultServerEntryGoesOnlyIntoAFileWithoutEntries)
{
    FreshHome home;
    TGlobalClient client;
    auto names = [] {
        TNetworkOptions read(nullptr);
        QStringList list;
        for (int i = 0; i < read.Count(); ++i)
            list << read.Items(i)->NetworkName();
        return list;
    };
    {
        Copy a(client);
        Copy b(client);
        b.RemoveNetwork("默认");
        b.AddNetwork("B1");
        b.Save();
        a.Save();
        EXPECT_EQ(names(), QStringList{"B1"});
    }
    QFile::remove(TNetworkOptions::FileName());
    {
        Copy a(client);
        Copy b(client);
        b.AddNetwork("B1");
        b.Save();
        a.Save();
        EXPECT_EQ(names(), (QStringList{"默认", "B1"}));
    }
    QFile::remove(TNetworkOptions::FileName());
    {
        Copy a(client);
        a.Save();
        EXPECT_EQ(names(), QStringList{"默认"});
    }
}

// The other copy of the tests below, started as a process of its own on the test's home: it
// reads the server entries and takes the lock of their file, as a save does; then, told to,
// it writes the entries with one of its own added and lets the lock go (a save in progress),
// or it is killed holding the lock.
TEST(ConfigCopies, OtherCopy)
{
    if (qEnvironmentVariableIsEmpty("TOLVA_TEST_COPY_HOME"))
        GTEST_SKIP() << "the other copy of the tests of two processes";
    qputenv("TOLVA_HOME", qgetenv("TOLVA_TEST_COPY_HOME"));
    TNetworkOptions networks(nullptr);
    QLockFile lock(SharedFileLockName(TNetworkOptions::FileName()));
    ASSERT_TRUE(lock.lock());
    std::cout << "locked" << std::endl;
    std::string line;
    if (!std::getline(std::cin, line) || line != "write")
        return;
    TXmlElement root(QStringLiteral("Network"));
    networks.Add()->SetNetworkName(QStringLiteral("B1"));
    for (int i = 0; i < networks.Count(); ++i) {
        TXmlElement *item = root.AddChild(QStringLiteral("Item"));
        item->AddChild(QStringLiteral("NetworkName"), networks.Items(i)->NetworkName());
        item->AddChild(QStringLiteral("Address"), networks.Items(i)->Address());
        item->AddChild(QStringLiteral("Port"), QString::number(networks.Items(i)->Port()));
    }
    ASSERT_TRUE(SaveXmlFile(TNetworkOptions::FileName(), root).Ok());
    lock.unlock();
    std::cout << "released" << std::endl;
    std::getline(std::cin, line);
}

namespace {

// This test program started again as the other copy, on the home of the running test.
class OtherCopyProcess : public PeerProcess {
public:
    explicit OtherCopyProcess(const QString &AHome)
        : PeerProcess(Program(AHome), {QStringLiteral("--gtest_filter=ConfigCopies.OtherCopy")})
    {
        qunsetenv("TOLVA_TEST_COPY_HOME");
    }

private:
    static QString Program(const QString &AHome)
    {
        qputenv("TOLVA_TEST_COPY_HOME", AHome.toUtf8());
        return QDir(QStringLiteral(TOLVA_BIN_DIR))
            .relativeFilePath(QCoreApplication::applicationFilePath());
    }
};

QStringList SavedNetworks()
{
    TNetworkOptions read(nullptr);
    QStringList entries;
    for (int i = 0; i < read.Count(); ++i)
        entries << read.Items(i)->NetworkName() + u'|' + QString::number(read.Items(i)->Port());
    return entries;
}

} // namespace

// A save while another copy is saving waits for it, and then puts its change onto what the
// other copy wrote: neither change is lost.
TEST(ConfigCopies, ASaveWaitsForTheOtherCopysSave)
{
    FreshHome home;
    TConfigManager config(nullptr);
    ASSERT_TRUE(config.NetworkOptions()->SaveData().Ok());
    OtherCopyProcess other(home.Path());
    ASSERT_TRUE(other.WaitFor(QStringLiteral("locked")));
    config.NetworkOptions()->Items(0)->SetPort(7001);
    std::future<bool> saved = std::async(
        std::launch::async, [&config] { return config.NetworkOptions()->SaveData().Ok(); });
    other.Send("write");
    ASSERT_TRUE(other.WaitFor(QStringLiteral("released")));
    EXPECT_TRUE(saved.get());
    EXPECT_EQ(SavedNetworks(), (QStringList{"默认|7001", "B1|0"}));
}

// A copy killed while it held the lock leaves the lock file behind; the next save takes it
// over at once instead of failing or waiting for the lock to grow old.
TEST(ConfigCopies, ALockLeftByACopyThatDiedHoldsNobodyUp)
{
    FreshHome home;
    TConfigManager config(nullptr);
    ASSERT_TRUE(config.NetworkOptions()->SaveData().Ok());
    {
        OtherCopyProcess other(home.Path());
        ASSERT_TRUE(other.WaitFor(QStringLiteral("locked")));
        other.Kill();
    }
    ASSERT_TRUE(QFile::exists(SharedFileLockName(TNetworkOptions::FileName())));
    config.NetworkOptions()->Items(0)->SetPort(7001);
    EXPECT_TRUE(config.NetworkOptions()->SaveData().Ok());
    EXPECT_FALSE(QFile::exists(SharedFileLockName(TNetworkOptions::FileName())));
    EXPECT_EQ(SavedNetworks(), QStringList{"默认|7001"});
}
