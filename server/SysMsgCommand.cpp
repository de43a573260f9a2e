#include "SysMsgCommand.h"

#include "Server.h"
#include "SysMsgStore.h"

#include "core/BitDocument.h"
#include "core/DocumentPayload.h"
#include "core/TCPFrame.h"
#include "sql/SqlConnection.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QTcpSocket>

#include <algorithm>
#include <cstdio>
#include <map>

namespace tolvaserver {

namespace {

const char *const usage =
    "usage: tolva-server sysmsg --data FILE (--to-user NAME | --to-department ID | --to-all)\n"
    "                           --title TEXT [--content TEXT] [--category TEXT] [--link URL]\n"
    "                           [--need-read] [--listen ADDR] [--subcmd-port N]\n"
    "Sends a system message through the server running on FILE; the state file's admin key\n"
    "proves the sender.";

const char *const smsUsage =
    "usage: tolva-server sms --data FILE --user NAME (--inject NUMBER --content TEXT | --sent)\n"
    "                        [--listen ADDR] [--subcmd-port N]\n"
    "The SMS gateway of the server running on FILE: an SMS from NUMBER arrives for the user,\n"
    "or the SMS the user sent and received are listed.";

int fail(const char *command, const QString &message)
{
    ServerLog(QStringLiteral("tolva-server %1: %2").arg(QLatin1String(command), message));
    return 1;
}

// Reads exactly `size` bytes before the deadline; false when the server closed or fell silent.
bool readExactly(QTcpSocket &socket, qint64 size, const QDeadlineTimer &deadline, QByteArray *out)
{
    out->clear();
    while (out->size() < size) {
        if (socket.bytesAvailable() == 0
            && !socket.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime()))))
            return false;
        out->append(socket.read(size - out->size()));
        if (deadline.hasExpired() && out->size() < size)
            return false;
    }
    return true;
}

// One request and its reply on a sub-command connection, as a client sends them: the
// request document uncompressed, the reply either plain or one zlib stream. Heartbeats
// and frames of other kinds are skipped.
bool exchange(const QString &host, quint16 port, const TBitDocument &request, int timeoutMs,
              TBitDocument *reply, QString *error)
{
    const QDeadlineTimer deadline(timeoutMs);
    QTcpSocket socket;
    socket.connectToHost(host, port);
    if (!socket.waitForConnected(timeoutMs)) {
        *error = socket.errorString();
        return false;
    }
    socket.write(EncodeTCPFrame(TCP_FLAG_DATA, request.SaveToBytes()));
    while (true) {
        QByteArray head;
        QByteArray payload;
        if (!readExactly(socket, TCPDATAHEADER_SIZE, deadline, &head)) {
            *error = QStringLiteral("no answer");
            return false;
        }
        const TTCPDATAHEADER header = DecodeTCPDataHeader(head.constData());
        if (header.dwDataSize > TCP_MAX_DATA_SIZE
            || !readExactly(socket, header.dwDataSize, deadline, &payload)) {
            *error = QStringLiteral("a broken reply");
            return false;
        }
        if (header.bFlag != TCP_FLAG_DATA || header.dwReserved1 > 1)
            continue;
        QByteArray bytes = payload;
        if (header.dwReserved1 == 1 && !InflateBounded(payload, MaxInflatedSize, &bytes, error))
            return false;
        try {
            reply->LoadFromBuffer(bytes.constData(), bytes.size(),
                                  PayloadLimits::ForFrame(payload.size()).maxNodes);
        } catch (const std::exception &e) {
            *error = QString::fromUtf8(e.what());
            return false;
        }
        return true;
    }
}

// The state file's admin key, or empty with the failure told.
QString adminKey(const QString &dataFile, const char *command)
{
    if (!QFileInfo(dataFile).isFile()) {
        fail(command, QStringLiteral("no state file %1").arg(dataFile));
        return {};
    }
    QString key;
    try {
        TSqlConnectionParams params;
        params.Plain = true;
        params.ExclusiveLocking = false;
        SqlConnection db(dataFile, QByteArray(), params);
        key = SysMsgStore::AdminKey(db);
    } catch (const std::exception &error) {
        fail(command, QString::fromUtf8(error.what()));
        return {};
    }
    if (key.isEmpty())
        fail(command, QStringLiteral("%1 holds no admin key").arg(dataFile));
    return key;
}

// Sends the request to the server's sub-command port; false (told) without a reply of code 0.
bool adminExchange(const std::map<QString, QString> &values, TBitDocument &request,
                   TBitDocument *reply, const char *command)
{
    const QString host = values.at(QStringLiteral("--listen"));
    const int port = values.at(QStringLiteral("--subcmd-port")).toInt();
    QString error;
    if (!exchange(host, quint16(port), request, 10000, reply, &error)) {
        fail(command, QStringLiteral("no answer from %1:%2 (%3)").arg(host).arg(port).arg(error));
        return false;
    }
    const qint32 code = reply->GetInt32(u"errorcode", -1);
    if (code != 0) {
        fail(command, QStringLiteral("refused with code %1").arg(code));
        return false;
    }
    return true;
}

bool validPort(const QString &text)
{
    bool ok = false;
    const int port = text.toInt(&ok);
    return ok && port > 0 && port <= 65535;
}

} // namespace

int RunSysMsgCommand(const QStringList &arguments)
{
    if (arguments.contains(QStringLiteral("--help"))) {
        std::printf("%s\n", usage);
        return 0;
    }
    // Options with a value, and the flags.
    std::map<QString, QString> values{{QStringLiteral("--listen"), QStringLiteral("127.0.0.1")},
                                      {QStringLiteral("--subcmd-port"), QStringLiteral("6682")}};
    QString to;
    QString target;
    bool needRead = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &option = arguments[i];
        if (option == u"--to-all") {
            to = QStringLiteral("all");
        } else if (option == u"--need-read") {
            needRead = true;
        } else if (i + 1 < arguments.size()
                   && (option == u"--to-user" || option == u"--to-department")) {
            to = option.mid(5);
            target = arguments[++i];
        } else if (i + 1 < arguments.size() && option.startsWith(u"--")
                   && QStringList{"--data", "--title", "--content", "--category", "--link",
                                  "--listen", "--subcmd-port"}
                          .contains(option)) {
            values[option] = arguments[++i];
        } else {
            ServerLog(QStringLiteral("tolva-server sysmsg: unknown argument \"%1\"\n%2")
                          .arg(option, QLatin1String(usage)));
            return 2;
        }
    }
    const QString dataFile = values[QStringLiteral("--data")];
    if (to.isEmpty() || values[QStringLiteral("--title")].trimmed().isEmpty() || dataFile.isEmpty()
        || !validPort(values[QStringLiteral("--subcmd-port")])) {
        ServerLog(QLatin1String(usage));
        return 2;
    }
    const QString key = adminKey(dataFile, "sysmsg");
    if (key.isEmpty())
        return 1;

    TBitDocument request;
    request.SetName(QStringLiteral("Admin.SendSysMsg"));
    const auto text = [&](const char *node, const QString &value) {
        TBitDocument::CreateNode<TBitNode_String>(request.Root(), QLatin1String(node))
            ->SetValue(value);
    };
    text("adminkey", key);
    text("to", to);
    text("target", target);
    text("title", values[QStringLiteral("--title")]);
    text("content", values[QStringLiteral("--content")]);
    text("category", values[QStringLiteral("--category")]);
    text("link", values[QStringLiteral("--link")]);
    text("attachfile", QString());
    TBitDocument::CreateNode<TBitNode_Int32>(request.Root(), QStringLiteral("needreaded"))
        ->SetValue(needRead ? 1 : 0);
    TBitDocument reply;
    if (!adminExchange(values, request, &reply, "sysmsg"))
        return 1;
    std::printf("sysmsg %lld sent to %d users\n",
                static_cast<long long>(reply.GetInt64(u"sysmsgid")),
                reply.GetInt32(u"recipients"));
    std::fflush(stdout);
    return 0;
}

int RunSmsCommand(const QStringList &arguments)
{
    if (arguments.contains(QStringLiteral("--help"))) {
        std::printf("%s\n", smsUsage);
        return 0;
    }
    std::map<QString, QString> values{{QStringLiteral("--listen"), QStringLiteral("127.0.0.1")},
                                      {QStringLiteral("--subcmd-port"), QStringLiteral("6682")}};
    bool sent = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &option = arguments[i];
        if (option == u"--sent") {
            sent = true;
        } else if (i + 1 < arguments.size()
                   && QStringList{"--data", "--user", "--inject", "--content", "--listen",
                                  "--subcmd-port"}
                          .contains(option)) {
            values[option] = arguments[++i];
        } else {
            ServerLog(QStringLiteral("tolva-server sms: unknown argument \"%1\"\n%2")
                          .arg(option, QLatin1String(smsUsage)));
            return 2;
        }
    }
    const QString dataFile = values[QStringLiteral("--data")];
    const QString user = values[QStringLiteral("--user")];
    const QString number = values[QStringLiteral("--inject")];
    if (dataFile.isEmpty() || user.isEmpty() || sent == !number.isEmpty()
        || (!sent && values[QStringLiteral("--content")].isEmpty())
        || !validPort(values[QStringLiteral("--subcmd-port")])) {
        ServerLog(QLatin1String(smsUsage));
        return 2;
    }
    const QString key = adminKey(dataFile, "sms");
    if (key.isEmpty())
        return 1;
    TBitDocument request;
    request.SetName(sent ? QStringLiteral("Admin.SentSMS") : QStringLiteral("Admin.InjectSMS"));
    const auto text = [&](const char *node, const QString &value) {
        TBitDocument::CreateNode<TBitNode_String>(request.Root(), QLatin1String(node))
            ->SetValue(value);
    };
    text("adminkey", key);
    text("loginname", user);
    if (!sent) {
        text("number", number);
        text("content", values[QStringLiteral("--content")]);
    }
    TBitDocument reply;
    if (sent) {
        if (!adminExchange(values, request, &reply, "sms"))
            return 1;
        // One line an SMS, oldest first: the direction, the number and the text.
        const TBitNode *list = reply.Root()->ChildNodes()->FindNode(QStringLiteral("messages"));
        for (int i = 0; list && i < list->ChildNodes()->Count(); ++i) {
            const TBitNode *row = list->ChildNodes()->Items(i);
            const auto field = [row](const char *name) {
                const TBitNode *node = row->ChildNodes()->FindNode(QString::fromLatin1(name));
                return node ? node->ReadString() : QString();
            };
            const TBitNode *received = row->ChildNodes()->FindNode(QStringLiteral("received"));
            std::printf("%s %s %s\n", received && received->ReadInt16() ? "from" : "to",
                        field("number").toUtf8().constData(),
                        field("content").toUtf8().constData());
        }
        std::fflush(stdout);
        return 0;
    }
    QString error;
    if (!exchange(values[QStringLiteral("--listen")],
                  quint16(values[QStringLiteral("--subcmd-port")].toInt()), request, 10000, &reply,
                  &error))
        return fail("sms", QStringLiteral("no answer (%1)").arg(error));
    const qint32 code = reply.GetInt32(u"errorcode", -1);
    // Kept either way; pushed only to a user who is signed in.
    if (code != 0 && code != 1)
        return fail("sms", QStringLiteral("refused with code %1").arg(code));
    std::printf(code == 0 ? "sms from %s delivered to %s\n" : "sms from %s kept for %s\n",
                number.toUtf8().constData(), user.toUtf8().constData());
    std::fflush(stdout);
    return 0;
}

} // namespace tolvaserver
