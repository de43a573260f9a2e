// The local HTTP endpoint: its answers over real HTTP, the choice of its port, the copies it
// finds through /proc, the pruning of its client list and the notices it sends.
#include "common/ClientProgram.h"
#include "common/LocalPorts.h"
#include "common/TestServer.h"

#include "core/IMHTTPServer.h"
#include "platform/HttpEndpoint.h"

#include <QFile>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkInterface>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QUrl>

#include <gtest/gtest.h>

#include <httplib.h>

#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <vector>

namespace {

struct Answer {
    int status = 0;
    httplib::Headers headers;
    QByteArray body;
};

Answer Get(int port, const QString &target, const httplib::Headers &headers = {})
{
    httplib::Client client("127.0.0.1", port);
    client.set_connection_timeout(std::chrono::seconds(2));
    client.set_read_timeout(std::chrono::seconds(5));
    const httplib::Result result = client.Get(target.toUtf8().toStdString(), headers);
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
        Get(port, "/AddClient?UserName=" + QString::fromLatin1(QUrl::toPercentEncoding(name))
                      + "&LoginStatus=" + status + "&PID=" + pid)
            .body);
}

QString OwnPid()
{
    return QString::number(::getpid());
}

// Loopback ports held listening, so that the system's TCP table grows long: the table lists
// listening sockets first, so every connection's row then lies after all of theirs.
class ListeningCrowd {
public:
    explicit ListeningCrowd(int ASockets)
    {
        for (int i = 0; i < ASockets; ++i) {
            const int handle = ::socket(AF_INET, SOCK_STREAM, 0);
            if (handle < 0)
                return;
            FHandles.push_back(handle);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (::bind(handle, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
                || ::listen(handle, 1) != 0)
                return;
        }
    }
    ~ListeningCrowd()
    {
        for (const int handle : FHandles)
            ::close(handle);
    }
    int Size() const { return int(FHandles.size()); }

private:
    std::vector<int> FHandles;
};

// Raises the open-file limit of the process as far as allowed; false below ANeeded.
bool AllowOpenFiles(rlim_t ANeeded)
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return false;
    if (limit.rlim_cur < ANeeded && limit.rlim_max != limit.rlim_cur) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
    return ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur >= ANeeded;
}

} // namespace

TEST(IMHTTPServer, AnswersEachPathWithTheClientList)
{
    TIMHTTPServer endpoint(FreeLocalPortBlock());
    const int port = endpoint.LocalPorts();
    ASSERT_NE(port, 0);

    // Only "/GetClient" carries the cross-origin lines: it is the one answer any web page
    // may read. Other paths get nothing else.
    for (const char *path : {"/", "/other", "/GetClient", "/addclient", "/CheckClient"}) {
        const Answer answer = Get(port, path);
        EXPECT_EQ(answer.status, 200) << path;
        const bool crossOrigin = QByteArray(path) == "/GetClient";
        for (const char *header : {"Access-Control-Allow-Origin", "Access-Control-Allow-Headers",
                                   "Access-Control-Allow-Method"}) {
            const auto found = answer.headers.find(header);
            EXPECT_EQ(found != answer.headers.end(), crossOrigin) << path << " " << header;
            if (found != answer.headers.end()) {
                EXPECT_EQ(found->second, "*");
            }
        }
        if (!QByteArray(path).contains("Client")) {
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
    EXPECT_EQ(Clients(Get(port, "/CheckClient?UserName="
                                    + QString::fromLatin1(QUrl::toPercentEncoding("a\"b,c\\")))
                          .body),
              QStringList{"a\"b,c\\=0"});
    // A notice without a name removes nothing and is kept as it came.
    Get(port, "/AddClient?LoginStatus=1");
    ASSERT_EQ(endpoint.ClientList().size(), 7);
    EXPECT_EQ(endpoint.ClientList().last(), "/1/");
}

// What a web page or another local program can do: read "/GetClient", nothing more. The
// Host must name the loopback address (a site's own name made to point here is refused),
// "/AddClient" comes only from a copy of this program (this test process is one: the
// endpoint looks for copies by its own executable's name), never with an Origin, and never
// from another program (curl here); the list stays bounded, and slow callers are cut off.
TEST(IMHTTPServer, OnlyCopiesChangeTheListAndSlowCallersAreCutOff)
{
    TIMHTTPServer endpoint(FreeLocalPortBlock());
    const int port = endpoint.LocalPorts();
    ASSERT_NE(port, 0);
    EXPECT_EQ(Add(port, "zhang", "0", "1"), "zhang/0/1");

    EXPECT_EQ(Get(port, "/GetClient", {{"Host", "evil.example:80"}}).status, 403);
    EXPECT_EQ(Get(port, "/GetClient", {{"Host", "localhost"}}).status, 200);
    const Answer fromPage =
        Get(port, "/AddClient?UserName=page&LoginStatus=0&PID=2", {{"Origin", "http://a.b"}});
    EXPECT_EQ(fromPage.status, 403);
    if (!QStandardPaths::findExecutable(QStringLiteral("curl")).isEmpty()) {
        QProcess curl;
        curl.start(
            QStringLiteral("curl"),
            {"-s", "-o", "/dev/null", "-w", "%{http_code}", "--max-time", "5",
             QStringLiteral("http://127.0.0.1:%1/AddClient?UserName=other&PID=3").arg(port)});
        ASSERT_TRUE(curl.waitForFinished(10000));
        EXPECT_EQ(curl.readAllStandardOutput(), "403");
    }
    EXPECT_EQ(endpoint.ClientList(), QStringList{"zhang/0/1"});

    for (int i = 0; i < 200; ++i)
        Add(port, QStringLiteral("made-up %1").arg(i), "0", "9");
    ASSERT_EQ(endpoint.ClientList().size(), 64);
    EXPECT_EQ(endpoint.ClientList().last(), "made-up 199/0/9");

    // Slow callers that never finish their request hold every worker for a moment only.
    std::vector<std::unique_ptr<RawFrameConnection>> slow;
    for (int i = 0; i < 12; ++i) {
        slow.push_back(std::make_unique<RawFrameConnection>());
        ASSERT_TRUE(slow.back()->Connect(quint16(port)));
        ASSERT_TRUE(slow.back()->SendBytes("GET /GetClient HTTP/1.1\r\nHo"));
    }
    EXPECT_EQ(Get(port, "/GetClient").status, 200);
    for (const auto &connection : slow)
        EXPECT_TRUE(connection->WaitForEnd(std::chrono::seconds(10)));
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

// On a busy machine the system's TCP table holds thousands of rows; a copy must be found
// wherever its row lies (reading the table once stopped after 8192 rows).
TEST(IMHTTPServer, CopiesAreFoundInALongTcpTable)
{
    constexpr int Rows = 9000;
    if (!AllowOpenFiles(Rows + 1024))
        GTEST_SKIP() << "the open-file limit is too low to hold the sockets";
    TIMHTTPServer endpoint(FreeLocalPortBlock());
    const int port = endpoint.LocalPorts();
    ASSERT_NE(port, 0);
    {
        const ListeningCrowd crowd(Rows);
        ASSERT_EQ(crowd.Size(), Rows);
        EXPECT_TRUE(Add(port, "zhang", "0", OwnPid()).endsWith("zhang/0/" + OwnPid()));
        endpoint.GetPIDByProgramName(TIMHTTPServer::OwnProgramName());
        EXPECT_EQ(endpoint.PortPIDList(), QStringList{OwnPid() + "/" + QString::number(port)});
    }
    EXPECT_EQ(endpoint.ClientList(), QStringList{"zhang/0/" + OwnPid()});
}

// Two copies starting at once both pass the "is it open" probe; the second bind must then
// fail so that it moves on, instead of sharing the port and its connections.
TEST(IMHTTPServer, ASecondListenerOnATakenPortFailsToBind)
{
    const int port = FreeLocalPortBlock().First;
    THttpEndpoint first({}), second({});
    ASSERT_TRUE(first.Listen(QStringLiteral("127.0.0.1"), quint16(port)));
    EXPECT_FALSE(second.Listen(QStringLiteral("127.0.0.1"), quint16(port)));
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
    ASSERT_FALSE(endpoint.ClientList().isEmpty());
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
    endpoint.GetPIDByProgramName("tolva-headless");
    QStringList expected{QStringLiteral("%1/%2").arg(a.Pid()).arg(range.First),
                         QStringLiteral("%1/%2").arg(b.Pid()).arg(range.First + 1)};
    QStringList found = endpoint.PortPIDList();
    found.sort();
    expected.sort();
    EXPECT_EQ(found, expected);

    // The first copy stops answering; a copy started now still tells the second. (Only
    // copies of the program are heard: the notice comes from a third program, not from this
    // test.)
    ASSERT_EQ(::kill(pid_t(a.Pid()), SIGSTOP), 0);
    // The signal takes effect a moment later: wait until the process shows as stopped.
    ASSERT_TRUE(WaitUntil([&] {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(a.Pid()));
        return stat.open(QIODevice::ReadOnly)
               && stat.readAll().split(')').last().trimmed().startsWith('T');
    }));
    ClientProgram c(server.Port(), "test07", PortRangeText(range));
    EXPECT_TRUE(WaitUntil(
        [&] { return Clients(Get(range.First + 1, "/GetClient").body).contains("test07=0"); }));
    ::kill(pid_t(a.Pid()), SIGCONT);
}
