// Two copies of the client program, each with its own home, signed in to one tolva-server:
// they find each other through their local endpoints and exchange the sign-in and leaving
// notices; curl sees what a local web page would.
#include "common/ClientProgram.h"
#include "common/LocalPorts.h"
#include "common/TestServer.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QNetworkInterface>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace {

struct CurlAnswer {
    int exitCode = -1;
    QString head;
    QString body;
};

CurlAnswer Curl(const QString &url)
{
    QProcess curl;
    curl.start(QStringLiteral("curl"), {"-s", "-i", "--max-time", "5", url});
    CurlAnswer answer;
    if (!curl.waitForFinished(10000))
        return answer;
    answer.exitCode = curl.exitCode();
    const QString output = QString::fromUtf8(curl.readAllStandardOutput());
    const qsizetype split = output.indexOf(QStringLiteral("\r\n\r\n"));
    answer.head = output.left(split);
    answer.body = split < 0 ? QString() : output.mid(split + 4);
    return answer;
}

// The body once it is the expected one (a notice may still be on its way), else the last.
QString BodyOnceItIs(const QString &url, const QString &expected)
{
    QString body;
    WaitUntil([&] {
        body = Curl(url).body;
        return body == expected;
    });
    return body;
}

QString Url(int port, const QString &path)
{
    return QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path);
}

} // namespace

TEST(LocalEndpoint, TwoRunningClientsTellEachOtherWhoSignsInAndLeaves)
{
    if (QStandardPaths::findExecutable(QStringLiteral("curl")).isEmpty())
        GTEST_SKIP() << "no curl";
    TestServer server({"--demo"});
    ASSERT_TRUE(server.Started());
    const QByteArray range = PortRangeText(FreeLocalPortBlock());

    ClientProgram first(server.Port(), "test01", range);
    ASSERT_TRUE(first.WaitForOutput("Client:OnLoginSuccess")) << first.Output().toStdString();
    ClientProgram second(server.Port(), "test02", range);
    ASSERT_TRUE(second.WaitForOutput("Client:OnLoginSuccess")) << second.Output().toStdString();
    const int firstPort = first.EndpointPort();
    const int secondPort = second.EndpointPort();
    ASSERT_NE(firstPort, 0);
    ASSERT_EQ(secondPort, firstPort + 1);

    // The second copy found the first at its start and told it; the first, started alone,
    // told only itself.
    const QString both =
        R"([{"ID":"test01","LoginStatus":"0"},{"ID":"test02","LoginStatus":"0"}])";
    EXPECT_EQ(BodyOnceItIs(Url(firstPort, "/GetClient"), both), both);
    CurlAnswer answer = Curl(Url(firstPort, "/GetClient"));
    EXPECT_EQ(answer.exitCode, 0);
    for (const char *header : {"Access-Control-Allow-Origin: *", "Access-Control-Allow-Headers: *",
                               "Access-Control-Allow-Method: *"})
        EXPECT_TRUE(answer.head.contains(header, Qt::CaseInsensitive)) << header;
    // Only that answer: any web page may learn who is signed in, nothing else.
    EXPECT_FALSE(Curl(Url(firstPort, "/CheckClient?UserName=test02"))
                     .head.contains("Access-Control-Allow-Origin", Qt::CaseInsensitive));
    EXPECT_EQ(Curl(Url(secondPort, "/GetClient")).body, R"([{"ID":"test02","LoginStatus":"0"}])");
    EXPECT_EQ(Curl(Url(firstPort, "/CheckClient?UserName=test02")).body,
              R"([{"ID":"test02","LoginStatus":"0"}])");
    EXPECT_EQ(Curl(Url(firstPort, "/CheckClient?UserName=test0")).body, "[]");
    EXPECT_EQ(Curl(Url(firstPort, "/CheckClient")).body, "[]");
    answer = Curl(Url(firstPort, "/"));
    EXPECT_TRUE(answer.head.startsWith("HTTP/1.1 200"));
    EXPECT_TRUE(answer.body.isEmpty());

    // Another program (curl, as a web page or any local process would) cannot announce a
    // user: only the copies of the client can, and the list stays as it was.
    answer = Curl(Url(secondPort, "/AddClient?UserName=web%20page&LoginStatus=0&PID=1"));
    EXPECT_TRUE(answer.head.startsWith("HTTP/1.1 403")) << answer.head.toStdString();
    EXPECT_EQ(Curl(Url(secondPort, "/GetClient")).body, R"([{"ID":"test02","LoginStatus":"0"}])");

    // The endpoints answer on loopback only.
    for (const QHostAddress &address : QNetworkInterface::allAddresses()) {
        if (address.protocol() != QHostAddress::IPv4Protocol || address.isLoopback())
            continue;
        EXPECT_NE(
            Curl(QStringLiteral("http://%1:%2/GetClient").arg(address.toString()).arg(firstPort))
                .exitCode,
            0)
            << address.toString().toStdString();
    }

    // Leaving the program tells the other copy.
    EXPECT_EQ(second.Terminate(), 0) << second.Output().toStdString();
    EXPECT_TRUE(second.Output().contains("signing out"));
    const QString left =
        R"([{"ID":"test01","LoginStatus":"0"},{"ID":"test02","LoginStatus":"1"}])";
    EXPECT_EQ(BodyOnceItIs(Url(firstPort, "/GetClient"), left), left);
    EXPECT_EQ(first.Terminate(), 0) << first.Output().toStdString();
}
