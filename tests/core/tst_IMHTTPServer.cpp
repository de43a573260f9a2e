// The local HTTP endpoint: its answers over real HTTP, the choice of its port, the copies it
// finds through /proc, the pruning of its client list and the notices it sends.
#include "common/ClientProgram.h"
#include "common/LocalPorts.h"
#include "common/TestServer.h"

#include "core/IMHTTPServer.h"

#include <QFile>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkInterface>
#include <QTcpServer>
#include <QUrl>

#include <gtest/gtest.h>

#include <httplib.h>

#include <signal.h>
#include <unistd.h>

#include <memory>
#include <vector>

namespace {

struct Answer {
    int status = 0;
    httplib::Headers headers;
    QByteArray body;
};

Answer Get(int port, const QString &target)
{
    httplib::Client client("127.0.0.1", port);
    client.set_connection_timeout(std::chrono::seconds(2));
    client.set_read_timeout(std::chrono::seconds(5));
    const httplib::Result result = client.Get(target.toUtf8().toStdString());
    if (!result)
        return {};
    return {result->status, result->headers, QByteArray::fromStdString(result->body)};
}

// "/GetClient" and "/CheckClient" as (ID, LoginStatus) texts, "ID=status".
QStringList Clients(const QByteArray &json)
{
    QStringList clients;
    const QJsonDocument document = QJsonDocument::fromJson(json);
    if (!document.isArray())
        return {QStringLiteral("not a JSON array: ") + QString::fromUtf8(json)};
    for (const QJsonValue &value : document.array()) {
        const QJsonObject object = value.toObject();
        clients << object.value("ID").toString() + u'=' + object.value("LoginStatus").toString();
    }
    return clients;
}

QString Add(int port, const QString &name, const QString &status, const QString &pid)
{
    return QString::fromUtf8(
        Get(port, "/AddClient?UserName=" + QString::fromLatin1(QUrl::toPercentEncoding(name)) +
                      "&LoginStatus=" + status + "&PID=" + pid)
            .body);
}

QString OwnPid()
{
    return QString::number(::getpid());
}

} // namespace

TEST(IMHTTPServer, AnswersEachPathWithTheClientList)
{
    TIMHTTPServer endpoint(FreeLocalPortBlock());
    const int port = endpoint.LocalPorts();
    ASSERT_NE(port, 0);

    // Every answer carries the cross-origin lines; other paths get nothing else.
    for (const char *path : {"/", "/other", "/GetClient", "/addclient"}) {
        const Answer answer = Get(port, path);
        EXPECT_EQ(answer.status, 200) << path;
        for (const char *header :
             {"Access-Control-Allow-Origin", "Access-Control-Allow-Headers",
              "Access-Control-Allow-Method"}) {
            const auto found = answer.headers.find(header);
            ASSERT_NE(found, answer.headers.end()) << path << " " << header;
            EXPECT_EQ(found->second, "*");
        }
        if (QByteArray(path) != "/GetClient") {
            EXPECT_TRUE(answer.body.isEmpty()) << path;
        }
    }
    EXPECT_EQ(Get(port, "/GetClient").body, "[]");
    EXPECT_EQ(Get(port, "/CheckClient").body, "[]");
    EXPECT_EQ(Get(port, "/CheckClient?UserName=").body, "[]");

    EXPECT_EQ(Add(port, "zhang", "0", "4312"), "zhang/0/4312");
    EXPECT_EQ(Add(port, "li", "1", "5200"), "zhang/0/4312,li/1/5200");
    EXPECT_EQ(Clients(Get(port, "/GetClient").body), (QStringList{"zhang=0", "li=1"}));
    // A new notice replaces the user's entry, which then comes last.
    EXPECT_EQ(Add(port, "zhang", "1", "4312"), "li/1/5200,zhang/1/4312");
    // Names match whole: "ab" leaves "abc" alone.
    Add(port, "abc", "0", "1");
    Add(port, "ab", "0", "2");
    EXPECT_EQ(Clients(Get(port, "/CheckClient?UserName=ab").body), QStringList{"ab=0"});
    EXPECT_EQ(Clients(Get(port, "/GetClient").body),
              (QStringList{"li=1", "zhang=1", "abc=0", "ab=0"}));
    // Entries with blanks, commas or quotes are quoted in the comma text; JSON stays JSON.
    EXPECT_TRUE(Add(port, "wang wu", "0", "7").endsWith(",\"wang wu/0/7\""));
    EXPECT_TRUE(Add(port, "a\"b,c\\", "0", "8").endsWith(",\"a\"\"b,c\\/0/8\""));
    EXPECT_EQ(Clients(Get(port, "/CheckClient?UserName=" +
                                  QString::fromLatin1(QUrl::toPercentEncoding("a\"b,c\\")))
                          .body),
              QStringList{"a\"b,c\\=0"});
    // A notice without a name removes nothing and is kept as it came.
    Get(port, "/AddClient?LoginStatus=1");
    EXPECT_EQ(endpoint.ClientList().last(), "/1/");
    EXPECT_EQ(endpoint.ClientList().size(), 7);
}

TEST(IMHTTPServer, TakesTheFirstFreePortAndFindsItselfThroughProc)
{
    const TIMHTTPServer::TPortRange range = FreeLocalPortBlock();
    QTcpServer first, second;
    ASSERT_TRUE(first.listen(QHostAddress::LocalHost, quint16(range.First)));
    ASSERT_TRUE(second.listen(QHostAddress::Any, quint16(range.First + 1)));
    TIMHTTPServer endpoint(range);
    EXPECT_EQ(endpoint.LocalPorts(), range.First + 2);
    EXPECT_EQ(endpoint.LocalPIDs(), qint64(::getpid()));
    // With every port taken there is nothing to listen on.
    TIMHTTPServer crowded({range.First, range.First + 1});
    EXPECT_EQ(crowded.LocalPorts(), 0);

    // The copy finds itself by its executable's name and its listening port.
    first.close();
    second.close();
    endpoint.GetPIDByProgramName(TIMHTTPServer::OwnProgramName());
    EXPECT_EQ(endpoint.PortPIDList(),
              QStringList{OwnPid() + "/" + QString::number(range.First + 2)});

    // The endpoint listens on the loopback address only.
    QFile table("/proc/net/tcp");
    ASSERT_TRUE(table.open(QIODevice::ReadOnly));
    const QString hexPort =
        QString::number(endpoint.LocalPorts(), 16).toUpper().rightJustified(4, u'0');
    const QStringList rows = QString::fromLatin1(table.readAll()).split(u'\n');
    const QStringList listening = rows.filter(":" + hexPort + " 00000000:0000 0A");
    ASSERT_EQ(listening.size(), 1);
    EXPECT_TRUE(listening[0].contains("0100007F:" + hexPort));

}

TEST(IMHTTPServer, UnreachableFromEveryAddressButLoopback)
{
    TIMHTTPServer endpoint(FreeLocalPortBlock());
    ASSERT_NE(endpoint.LocalPorts(), 0);
    int tried = 0;
    for (const QHostAddress &address : QNetworkInterface::allAddresses()) {
        if (address.protocol() != QHostAddress::IPv4Protocol || address.isLoopback())
            continue;
        ++tried;
        EXPECT_FALSE(TIMHTTPServer::PortTCP_IsOpen(endpoint.LocalPorts(), address.toString()))
            << address.toString().toStdString();
    }
    EXPECT_TRUE(TIMHTTPServer::PortTCP_IsOpen(endpoint.LocalPorts(), "127.0.0.1"));
    if (tried == 0)
        GTEST_SKIP() << "this machine has no address but loopback";
}

TEST(IMHTTPServer, PruningKeepsOnlyTheCopiesThatRun)
{
    TIMHTTPServer endpoint(FreeLocalPortBlock());
    const int port = endpoint.LocalPorts();
    ASSERT_NE(port, 0);
    // Process 1 runs but is no copy; 12 is a prefix of nothing running here, and the own
    // process id is compared whole.
    Add(port, "init", "0", "1");
    Add(port, "gone", "0", OwnPid().left(1));
    Add(port, "me", "0", OwnPid());
    endpoint.CheckPortAndClientPort();
    EXPECT_EQ(endpoint.ClientList(), QStringList{"me/0/" + OwnPid()});

    endpoint.GetPIDByProgramName("no-such-program");
    EXPECT_TRUE(endpoint.PortPIDList().isEmpty());
    endpoint.CheckPortAndClientPort();
    EXPECT_TRUE(endpoint.ClientList().isEmpty());
}

TEST(IMHTTPServer, NoticesReachTheOwnPortOnlyWhenAsked)
{
    TIMHTTPServer endpoint(FreeLocalPortBlock());
    ASSERT_NE(endpoint.LocalPorts(), 0);
    EXPECT_TRUE(endpoint.SendLoginUrl("张三", 1, 0, false));
    EXPECT_TRUE(endpoint.ClientList().isEmpty());
    EXPECT_TRUE(endpoint.SendLoginUrl("张三", 0, 0, true));
    EXPECT_EQ(endpoint.ClientList(), QStringList{"张三/0/" + OwnPid()});
    EXPECT_TRUE(endpoint.SendLoginUrl("a&LoginStatus=9&PID=1", 1, 0, true));
    EXPECT_EQ(endpoint.ClientList().last(), "a&LoginStatus=9&PID=1/1/" + OwnPid());
}

TEST(IMHTTPServer, FindsTheRunningCopiesAndOneThatFailsDoesNotStopTheOthers)
{
    TestServer server({"--demo"});
    ASSERT_TRUE(server.Started());
    const TIMHTTPServer::TPortRange range = FreeLocalPortBlock();
    ClientProgram a(server.Port(), "test05", PortRangeText(range));
    ASSERT_EQ(a.EndpointPort(), range.First);
    ClientProgram b(server.Port(), "test06", PortRangeText(range));
    ASSERT_EQ(b.EndpointPort(), range.First + 1);

    // A third copy takes the next port and finds both programs by their executable name.
    TIMHTTPServer endpoint(range);
    EXPECT_EQ(endpoint.LocalPorts(), range.First + 2);
    endpoint.GetPIDByProgramName("tolva");
    QStringList expected{QStringLiteral("%1/%2").arg(a.Pid()).arg(range.First),
                         QStringLiteral("%1/%2").arg(b.Pid()).arg(range.First + 1)};
    QStringList found = endpoint.PortPIDList();
    found.sort();
    expected.sort();
    EXPECT_EQ(found, expected);

    // The first copy of the list stops answering; the second still gets its notice.
    const QStringList list = endpoint.PortPIDList();
    ASSERT_EQ(list.size(), 2);
    const qint64 stoppedPid = list[0].section(u'/', 0, 0).toLongLong();
    const int otherPort = list[1].section(u'/', 1, 1).toInt();
    ASSERT_EQ(::kill(pid_t(stoppedPid), SIGSTOP), 0);
    // The signal takes effect a moment later: wait until the process shows as stopped.
    ASSERT_TRUE(WaitUntil([&] {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(stoppedPid));
        return stat.open(QIODevice::ReadOnly) &&
               stat.readAll().split(')').last().trimmed().startsWith('T');
    }));
    EXPECT_FALSE(endpoint.SendLoginUrl("zhao", 0, 0, false));
    ::kill(pid_t(stoppedPid), SIGCONT);
    EXPECT_TRUE(Clients(Get(otherPort, "/GetClient").body).contains("zhao=0"));
}
