// The main window and an open chat window across a restart of the stand-in server: what a
// colleague changed in his profile and an administrator in the department tree while the
// connection was down shows once the window has signed in again by itself, the tree keeps
// the departments the person opened, and the session runs on the server's time of now.
#include "MainWindowTest.h"

#include "common/LocalPorts.h"
#include "common/Until.h"

#include "UI/Edit.h"
#include "UI/PageControl.h"
#include "UI/ZoneModel.h"
#include "UI/ZoneView.h"
#include "chatwindows/ChatFrm.h"
#include "core/BitDocument.h"
#include "core/GlobalClient.h"
#include "core/LoginParams.h"
#include "core/Notices.h"
#include "core/OtherUser.h"
#include "listviews/ZVS_Departs.h"
#include "shell/AutoConnect.h"
#include "shell/MainFrm.h"
#include "sql/SqlConnection.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

using namespace LoginTestKit;

namespace {

constexpr qint32 test02 = 10002;

class MainFrmReconnect : public MainWindowTest {
protected:
    void SetUp() override
    {
        LoadLook();
        ASSERT_TRUE(Server.Started());
        StartSession(&Server);
        StartWindows();
    }

    TRyZoneView *Tree() { return Form->zvDepartments; }
    TZone *Department(qint64 AId)
    {
        return TZVS_Departments::FindDepartZone(Tree()->ActivePage()->Zones(), AId);
    }
    // A click on the department's row, as the person opens or closes it.
    void ClickDepartment(qint64 AId)
    {
        Tree()->grab(); // painting lays the rows out
        TZone *zone = Department(AId);
        ASSERT_TRUE(zone);
        const QPoint point = Tree()->ActivePage()->ClientRect(zone).center();
        QTest::mouseMove(Tree(), point);
        QTest::mouseClick(Tree(), Qt::LeftButton, {}, point);
    }
    // The open departments, and the names of all, by id.
    QMap<qint64, bool> Opened()
    {
        QMap<qint64, bool> opened;
        for (qint64 id = 1; id <= 6; ++id)
            if (TZone *zone = Department(id))
                opened.insert(id, zone->Expanded());
        return opened;
    }
    QString NameOf(qint64 AId)
    {
        TZone *zone = Department(AId);
        return zone ? zone->ZoneName() : QString();
    }

    // The server's state lies in a file of the test and its ports are held by this program,
    // so a restart finds the same organisation where the client looks for it.
    QTemporaryDir Folder;
    const TIMHTTPServer::TPortRange Ports = FreeLocalPortBlock();
    TestServer Server{{QStringLiteral("--demo"), QStringLiteral("--test-hooks"),
                       QStringLiteral("--data"), Folder.filePath(QStringLiteral("state.db")),
                       QStringLiteral("--port"), QString::number(Ports.First),
                       QStringLiteral("--subcmd-port"), QString::number(Ports.First + 1),
                       QStringLiteral("--p2p-port"), QString::number(Ports.First + 2),
                       QStringLiteral("--http-port"), QString::number(Ports.First + 3)}};
};

TEST_F(MainFrmReconnect, AfterAServerRestartTheWindowsShowWhatTheServerSaysNow)
{
    ASSERT_NO_FATAL_FAILURE(SignIn(QStringLiteral("test01")));
    TGlobalClient *client = Session->Client.get();
    Form->pgctrlClient->SetActivePage(Form->tbDepartments);

    // The person opens a department, one of its sub-departments and another department.
    const QMap<qint64, bool> first = Opened();
    ASSERT_EQ(first.size(), 6);
    for (const qint64 id : {2, 3, 5}) {
        ASSERT_FALSE(first[id]) << id;
        ClickDepartment(id);
    }
    const QMap<qint64, bool> opened = Opened();
    for (const qint64 id : {1, 2, 3, 5})
        ASSERT_TRUE(opened[id]) << id;

    Wizard->OpenChatForm(test02, false);
    TfrmChat *chat = FindChatForm(test02);
    ASSERT_TRUE(chat);
    const auto field = [&](int ARow) { return chat->ProfileRows[size_t(ARow)].Edit->text(); };
    // The whole profile comes with the server's answer to the window.
    ASSERT_TRUE(
        Until([&] { return field(TfrmChat::prJobTitle) == QStringLiteral("客户端工程师"); }));
    ASSERT_EQ(chat->Signature(), QStringLiteral("今天也要写出好代码"));

    // The server goes down; the window starts its reconnection timer, whose ticks the test
    // gives itself.
    Form->tmAutoConnect->SetInterval(3600000);
    Server.Kill();
    ASSERT_TRUE(Until([&] { return Form->tmAutoConnect->IsActive(); }));
    // The reply cached at the first sign-in holds that sign-in's server time: here a day old.
    const QString cacheFile = client->CacheAutoLoginFileName();
    ASSERT_TRUE(QFileInfo::exists(cacheFile));
    TBitDocument cached;
    cached.LoadFromFile(cacheFile);
    TBitNode *cachedTime = cached.FindNode(u"ServerInfo\\ServerTime");
    ASSERT_TRUE(cachedTime);
    cachedTime->AsFloat64()->SetValue(cachedTime->ReadFloat64() - 1);
    cached.SaveToFile(cacheFile);

    // The server starts again on its state with changes made meanwhile: test02's job title,
    // phones, e-mail and signature, and a department's name.
    {
        TSqlConnectionParams plain;
        plain.Plain = true;
        SqlConnection state(Folder.filePath(QStringLiteral("state.db")), {}, plain);
        SqlQuery user(state, QStringLiteral("UPDATE users SET jobtitle = ?1, telephone = ?2, "
                                            "mobile = ?3, email = ?4, signature = ?5, "
                                            "modifytime = modifytime + 1 WHERE id = ?6"));
        user.Bind(1, QStringLiteral("客户端组长"))
            .Bind(2, QStringLiteral("010-62009999"))
            .Bind(3, QStringLiteral("13900000002"))
            .Bind(4, QStringLiteral("fang@example.com"))
            .Bind(5, QStringLiteral("新版本上线了"))
            .Bind(6, test02);
        user.Run();
        SqlQuery department(state,
                            QStringLiteral("UPDATE departments SET name = ?1 WHERE id = 3"));
        department.Bind(1, QStringLiteral("客户端一组"));
        department.Run();
    }
    ASSERT_TRUE(Server.Restart());

    // Fifteen ticks: the window signs in again from the cached reply.
    for (int tick = 0; tick < TAutoConnect::TicksPerAttempt; ++tick)
        Form->tmAutoConnect->Tick();
    ASSERT_TRUE(Until([&] { return client->Logined() && !Form->tmAutoConnect->IsActive(); }));

    EXPECT_LT(std::fabs(client->ServerInfo()->GetCurrentServerTime() - Now()), 1.0 / 24);
    EXPECT_TRUE(Until([&] { return NameOf(3) == QStringLiteral("客户端一组"); }))
        << NameOf(3).toStdString();
    EXPECT_EQ(Opened(), opened);
    EXPECT_TRUE(Until([&] { return field(TfrmChat::prJobTitle) == QStringLiteral("客户端组长"); }))
        << field(TfrmChat::prJobTitle).toStdString();
    EXPECT_EQ(field(TfrmChat::prPhone), QStringLiteral("010-62009999"));
    EXPECT_EQ(field(TfrmChat::prMobile), QStringLiteral("13900000002"));
    EXPECT_EQ(field(TfrmChat::prEmail), QStringLiteral("fang@example.com"));
    EXPECT_TRUE(Until([&] { return chat->Signature() == QStringLiteral("新版本上线了"); }))
        << chat->Signature().toStdString();
    EXPECT_EQ(FindChatForm(test02), chat);

    const QString folder = QStringLiteral(TOLVA_BIN_DIR "/../shots/main");
    QDir().mkpath(folder);
    Form->repaint();
    EXPECT_TRUE(Form->grab().save(folder + QStringLiteral("/reconnected-tree.png")));
    chat->repaint();
    EXPECT_TRUE(chat->grab().save(folder + QStringLiteral("/reconnected-chat.png")));
}

} // namespace
