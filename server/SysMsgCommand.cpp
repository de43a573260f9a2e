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

int fail(const QString &message)
{
    ServerLog(QStringLiteral("tolva-server sysmsg: %1").arg(message));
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

} // namespace

int RunSysMsgCommand(const QStringList &arguments)
{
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
    bool portOk = false;
    const int port = values[QStringLiteral("--subcmd-port")].toInt(&portOk);
    const QString dataFile = values[QStringLiteral("--data")];
    if (to.isEmpty() || values[QStringLiteral("--title")].trimmed().isEmpty() || dataFile.isEmpty()
        || !portOk || port <= 0 || port > 65535) {
        ServerLog(QLatin1String(usage));
        return 2;
    }
    if (!QFileInfo(dataFile).isFile())
        return fail(QStringLiteral("no state file %1").arg(dataFile));

    QString key;
    try {
        TSqlConnectionParams params;
        params.Plain = true;
        params.ExclusiveLocking = false;
        SqlConnection db(dataFile, QByteArray(), params);
        key = SysMsgStore::AdminKey(db);
    } catch (const std::exception &error) {
        return fail(QString::fromUtf8(error.what()));
    }
    if (key.isEmpty())
        return fail(QStringLiteral("%1 holds no admin key").arg(dataFile));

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
    QString error;
    if (!exchange(values[QStringLiteral("--listen")], quint16(port), request, 10000, &reply,
                  &error))
        return fail(QStringLiteral("no answer from %1:%2 (%3)")
                        .arg(values[QStringLiteral("--listen")])
                        .arg(port)
                        .arg(error));
    const qint32 code = reply.GetInt32(u"errorcode", -1);
    if (code != 0)
        return fail(QStringLiteral("refused with code %1").arg(code));
    std::printf("sysmsg %lld sent to %d users\n",
                static_cast<long long>(reply.GetInt64(u"sysmsgid")),
                reply.GetInt32(u"recipients"));
    std::fflush(stdout);
    return 0;
}

} // namespace tolvaserver
