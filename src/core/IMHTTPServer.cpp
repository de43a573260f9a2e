#include "core/IMHTTPServer.h"

#include "core/Exception.h"
#include "core/ExceptionLogger.h"
#include "platform/HttpEndpoint.h"
#include "platform/SocketOwner.h"
#include "platform/TcpSocket.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QUrl>

#include <arpa/inet.h>
#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

namespace {

const TLogScope HttpLog{"Client.GlobalClient", "TIMHTTPServer"};

// Asks another copy's endpoint on this computer for ATarget; the answer's status, or 0 with
// the reason when none came within the time-outs.
int AskLocalCopy(int APort, const QByteArray &ATarget, QString *AError)
{
    TcpSocket socket = TcpSocket::Create();
    const std::optional<std::uint32_t> loopback = ResolveIPv4(QStringLiteral("127.0.0.1"));
    if (!socket.IsValid() || !loopback
        || socket.Connect(*loopback, std::uint16_t(APort), std::chrono::seconds(1)) != 0) {
        *AError = QStringLiteral("no connection");
        return 0;
    }
    socket.SetSendTimeout(std::chrono::seconds(2));
    socket.SetRecvTimeout(std::chrono::seconds(2));
    const QByteArray request =
        "GET " + ATarget + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    if (!socket.SendInPieces(request.constData(), std::size_t(request.size()), 1 << 16)) {
        *AError = QStringLiteral("the request could not be sent");
        return 0;
    }
    // The status line is all that is needed; the copy closes once it has answered.
    QByteArray answer;
    char buffer[1024];
    while (!answer.contains("\r\n")) {
        const std::int64_t got = socket.RecvSome(buffer, sizeof buffer);
        if (got <= 0)
            break;
        answer.append(buffer, qsizetype(got));
    }
    const QList<QByteArray> statusLine = answer.left(answer.indexOf("\r\n")).split(' ');
    const int status =
        statusLine.size() >= 2 && statusLine[0].startsWith("HTTP/1.") ? statusLine[1].toInt() : 0;
    if (status == 0)
        *AError = QStringLiteral("no answer");
    return status;
}

// One entry of a comma text: between double quotes (inner ones doubled) when it holds a
// blank, a control character, a comma or a double quote.
QString CommaTextEntry(const QString &entry)
{
    bool quote = false;
    for (const QChar c : entry) {
        if (c.unicode() <= u' ' || c == u',' || c == u'"') {
            quote = true;
            break;
        }
    }
    if (!quote)
        return entry;
    QString quoted = entry;
    quoted.replace(QStringLiteral("\""), QStringLiteral("\"\""));
    return u'"' + quoted + u'"';
}

QByteArray JsonOf(const QJsonArray &array)
{
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

// The raw target of a symbolic link of /proc (no resolving: "socket:[123]" is no path).
QString LinkTarget(const QString &path)
{
    char target[4096];
    const QByteArray link = QFile::encodeName(path);
    const ssize_t length = ::readlink(link.constData(), target, sizeof target);
    return length > 0 ? QFile::decodeName(QByteArray(target, int(length))) : QString();
}

// The inodes of the sockets a process holds open ("socket:[INODE]" links in its fd folder).
// Read with the system calls alone: a copy may hold thousands of descriptors, and a caller
// waits for this while its request's deadline runs.
QSet<QString> SocketInodesOf(qint64 pid)
{
    QSet<QString> inodes;
    const QByteArray folder = "/proc/" + QByteArray::number(pid) + "/fd";
    DIR *dir = ::opendir(folder.constData());
    if (!dir)
        return inodes;
    static constexpr char Prefix[] = "socket:[";
    constexpr ssize_t PrefixLength = sizeof Prefix - 1;
    char target[64];
    while (const dirent *entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;
        const ssize_t length = ::readlinkat(::dirfd(dir), entry->d_name, target, sizeof target);
        if (length > PrefixLength + 1 && length < ssize_t(sizeof target)
            && std::memcmp(target, Prefix, PrefixLength) == 0 && target[length - 1] == ']')
            inodes.insert(QString::fromLatin1(target + PrefixLength, length - PrefixLength - 1));
    }
    ::closedir(dir);
    return inodes;
}

QString ExecutableNameOf(const QString &pid)
{
    return QFileInfo(LinkTarget(QStringLiteral("/proc/%1/exe").arg(pid))).fileName();
}

// The client list holds one entry per user signed in on this computer; more than this many
// can only come from a caller that makes names up.
constexpr std::size_t MaxClients = 64;
// A caller has this long for its whole request and answer.
constexpr std::chrono::seconds ConnectionDeadline(3);

// Whether the Host header names the loopback address: a page of another site whose name
// was made to point at 127.0.0.1 still sends its own name, and is refused.
bool IsLoopbackHost(const QByteArray &host)
{
    const QString name = QString::fromLatin1(host).section(u':', 0, 0).toLower();
    return name == QLatin1String("127.0.0.1") || name == QLatin1String("localhost");
}

} // namespace

// ---- Life cycle -------------------------------------------------------------------------------

TIMHTTPServer::TPortRange TIMHTTPServer::ConfiguredPortRange()
{
    TPortRange range;
    static const QRegularExpression form(QStringLiteral("^(\\d{1,5})-(\\d{1,5})$"));
    const QRegularExpressionMatch match =
        form.match(qEnvironmentVariable("TOLVA_LOCAL_HTTP_PORTS").trimmed());
    if (match.hasMatch()) {
        const int first = match.captured(1).toInt();
        const int last = match.captured(2).toInt();
        if (first >= 1 && first <= last && last <= 65535) {
            range.First = first;
            range.Last = last;
        }
    }
    return range;
}

QString TIMHTTPServer::OwnProgramName()
{
    return ExecutableNameOf(QStringLiteral("self"));
}

TIMHTTPServer::TIMHTTPServer(TPortRange ARange, const QString &AProgramName)
    : FRange(ARange), FProgramName(AProgramName.isEmpty() ? OwnProgramName() : AProgramName),
      FLocalPIDs(qint64(::getpid()))
{
    OpenLocalPort();
}

TIMHTTPServer::~TIMHTTPServer()
{
    StopListening();
}

void TIMHTTPServer::StopListening()
{
    idhtpsrvr_Main.reset();
    FLocalPorts = 0;
}

void TIMHTTPServer::OpenLocalPort()
{
    HttpLog.Guard("OpenLocalPort", [&] {
        StopListening();
        // One request per connection, and each connection within its deadline: the endpoint
        // answers a handful of local callers, slow ones are cut off, and stopping it never
        // waits for an idle keep-alive connection.
        THttpEndpoint::TLimits limits;
        limits.Deadline = ConnectionDeadline;
        auto server = std::make_unique<THttpEndpoint>(limits);
        server->SetPreRouting([](const THttpRequest &request, THttpResponse &response) {
            if (IsLoopbackHost(request.Header("Host")))
                return false;
            response.Status = 403;
            return true;
        });
        server->Route(
            "GET", QStringLiteral(".*"),
            [this](const THttpRequest &request, THttpResponse &response) {
                const QString &path = request.Path;
                // The body is never to be taken for a page: a name in it is only text.
                response.SetHeader("X-Content-Type-Options", "nosniff");
                if (path == QLatin1String("/AddClient")) {
                    // It changes what every page is told: only another copy of this program,
                    // run by this user, may send it, and never through a web page.
                    if (request.HasHeader("Origin") || !FromOwnCopy(request.RemotePort)) {
                        response.Status = 403;
                        return;
                    }
                    response.SetContent(AddClient(request.Param(QStringLiteral("UserName")),
                                                  request.Param(QStringLiteral("LoginStatus")),
                                                  request.Param(QStringLiteral("PID"))),
                                        "text/plain; charset=utf-8");
                } else if (path == QLatin1String("/GetClient")) {
                    // The one answer web pages of any origin may read.
                    response.SetHeader("Access-Control-Allow-Origin", "*");
                    response.SetHeader("Access-Control-Allow-Headers", "*");
                    response.SetHeader("Access-Control-Allow-Method", "*");
                    response.SetContent(GetClient(), "application/json; charset=utf-8");
                } else if (path == QLatin1String("/CheckClient")) {
                    response.SetContent(CheckClient(request.Param(QStringLiteral("UserName"))),
                                        "application/json; charset=utf-8");
                }
            });

        int chosen = 0;
        for (int port = FRange.First; port <= FRange.Last; ++port) {
            if (PortTCP_IsOpen(port, QStringLiteral("127.0.0.1")))
                continue;
            // Another program may take the port between the test and the bind: then the
            // next one is tried.
            if (server->Listen(QStringLiteral("127.0.0.1"), quint16(port))) {
                chosen = port;
                break;
            }
        }
        if (chosen != 0) {
            idhtpsrvr_Main = std::move(server);
            FLocalPorts = chosen;
        }
        GetPIDByProgramName(FProgramName);
    });
}

// ---- Finding the other copies -----------------------------------------------------------------

bool TIMHTTPServer::FromOwnCopy(int AClientPort) const
{
    if (AClientPort <= 0 || AClientPort > 65535)
        return false;
    const std::optional<TSocketOwner> client =
        LoopbackTcpSocketOwner(std::uint16_t(AClientPort), std::uint16_t(FLocalPorts.load()));
    if (!client || client->Uid != ::getuid())
        return false;
    const QString &inode = client->Inode;
    const QDir proc(QStringLiteral("/proc"));
    for (const QString &entry : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool numeric = false;
        const qint64 pid = entry.toLongLong(&numeric);
        if (numeric && pid > 0 && ExecutableNameOf(entry) == FProgramName
            && SocketInodesOf(pid).contains(inode))
            return true;
    }
    return false;
}

bool TIMHTTPServer::PortTCP_IsOpen(int APort, const QString &AAddress)
{
    if (APort <= 0 || APort > 65535)
        return false;
    const std::optional<std::uint32_t> address = ResolveIPv4(AAddress);
    if (!address)
        return false;
    TcpSocket socket = TcpSocket::Create();
    if (!socket.IsValid())
        return false;
    return socket.Connect(*address, std::uint16_t(APort), std::chrono::milliseconds(1000)) == 0;
}

void TIMHTTPServer::GetPIDByProgramName(const QString &AProgramName)
{
    HttpLog.Guard("GetPIDByProgramName", [&] {
        {
            std::lock_guard guard(FLock);
            FPortPIDList.clear();
        }
        const QDir proc(QStringLiteral("/proc"));
        for (const QString &entry : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            bool numeric = false;
            const qint64 pid = entry.toLongLong(&numeric);
            if (!numeric || pid <= 0)
                continue;
            // Only processes of this user can be read, which are the only copies that count.
            if (ExecutableNameOf(entry) == AProgramName)
                GetPortListByPID(pid);
        }
    });
}

void TIMHTTPServer::GetPortListByPID(qint64 APID)
{
    HttpLog.Guard("GetPortListByPID", [&] {
        const QSet<QString> inodes = SocketInodesOf(APID);
        if (inodes.isEmpty())
            return;
        int port = 0;
        const QHash<QString, std::uint16_t> listeners = ListeningTcpPorts();
        for (auto it = listeners.cbegin(); it != listeners.cend(); ++it) {
            if (inodes.contains(it.key()) && it.value() >= FRange.First
                && it.value() <= FRange.Last)
                port = it.value();
        }
        if (port != 0) {
            std::lock_guard guard(FLock);
            FPortPIDList.push_back({APID, port});
        }
    });
}

void TIMHTTPServer::CheckPortAndClientPort()
{
    std::lock_guard guard(FLock);
    if (FPortPIDList.empty()) {
        FClientList.clear();
        return;
    }
    for (auto it = FClientList.end(); it != FClientList.begin();) {
        --it;
        bool running = false;
        for (const TPortEntry &copy : FPortPIDList) {
            // The process ids are compared whole: copy 12 is not copy 123.
            if (QString::number(copy.PID) == it->PID) {
                running = true;
                break;
            }
        }
        if (!running)
            it = FClientList.erase(it);
    }
}

bool TIMHTTPServer::SendLoginUrl(const QString &AUserName, int ALoginStatus, qint64,
                                 bool AIncludeOwn)
{
    // The list is copied: a notice to this copy's own port is answered by a request thread
    // that needs the lock.
    std::vector<TPortEntry> copies;
    {
        std::lock_guard guard(FLock);
        copies = FPortPIDList;
    }
    const QByteArray query = "/AddClient?UserName=" + QUrl::toPercentEncoding(AUserName)
                             + "&LoginStatus=" + QByteArray::number(ALoginStatus)
                             + "&PID=" + QByteArray::number(FLocalPIDs);
    bool all = true;
    for (const TPortEntry &copy : copies) {
        if (copy.Port == FLocalPorts && !AIncludeOwn)
            continue;
        QString error;
        const int status = AskLocalCopy(copy.Port, query, &error);
        if (status != 200) {
            all = false;
            HttpLog.LogText(
                QStringLiteral("The copy on port %1 (process %2) was not told: %3")
                    .arg(copy.Port)
                    .arg(copy.PID)
                    .arg(status != 0 ? QStringLiteral("status %1").arg(status) : error),
                "SendLoginUrl");
        }
    }
    return all;
}

// ---- The requests -----------------------------------------------------------------------------

QString TIMHTTPServer::TClientEntry::Text() const
{
    return UserName + u'/' + LoginStatus + u'/' + PID;
}

QByteArray TIMHTTPServer::AddClient(const QString &AUserName, const QString &ALoginStatus,
                                    const QString &APID)
{
    std::lock_guard guard(FLock);
    // One entry per user name, matched whole: a notice for "ab" leaves "abc" alone.
    if (!AUserName.isEmpty()) {
        std::erase_if(FClientList,
                      [&](const TClientEntry &entry) { return entry.UserName == AUserName; });
    }
    FClientList.push_back({AUserName, ALoginStatus, APID});
    if (FClientList.size() > MaxClients)
        FClientList.erase(FClientList.begin());
    QStringList entries;
    for (const TClientEntry &entry : FClientList)
        entries << CommaTextEntry(entry.Text());
    return entries.join(u',').toUtf8();
}

QByteArray TIMHTTPServer::GetClient()
{
    std::lock_guard guard(FLock);
    QJsonArray array;
    for (const TClientEntry &entry : FClientList)
        array.append(QJsonObject{{QStringLiteral("ID"), entry.UserName},
                                 {QStringLiteral("LoginStatus"), entry.LoginStatus}});
    return JsonOf(array);
}

QByteArray TIMHTTPServer::CheckClient(const QString &AUserName)
{
    std::lock_guard guard(FLock);
    QJsonArray array;
    if (!AUserName.isEmpty()) {
        for (const TClientEntry &entry : FClientList) {
            if (entry.UserName == AUserName)
                array.append(QJsonObject{{QStringLiteral("ID"), entry.UserName},
                                         {QStringLiteral("LoginStatus"), entry.LoginStatus}});
        }
    }
    return JsonOf(array);
}

QStringList TIMHTTPServer::ClientList() const
{
    std::lock_guard guard(FLock);
    QStringList list;
    for (const TClientEntry &entry : FClientList)
        list << entry.Text();
    return list;
}

QStringList TIMHTTPServer::PortPIDList() const
{
    std::lock_guard guard(FLock);
    QStringList list;
    for (const TPortEntry &copy : FPortPIDList)
        list << QStringLiteral("%1/%2").arg(copy.PID).arg(copy.Port);
    return list;
}
