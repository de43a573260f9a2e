#include "SysMsgCommand.h"

#include "Server.h"
#include "SysMsgStore.h"

#include "core/SubCmdObjects.h"
#include "sql/SqlConnection.h"

#include <QFileInfo>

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
        } else if (i + 1 < arguments.size() &&
                   (option == u"--to-user" || option == u"--to-department")) {
            to = option.mid(5);
            target = arguments[++i];
        } else if (i + 1 < arguments.size() && option.startsWith(u"--") &&
                   QStringList{"--data", "--title", "--content", "--category", "--link",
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
    if (to.isEmpty() || values[QStringLiteral("--title")].trimmed().isEmpty() ||
        dataFile.isEmpty() || !portOk || port <= 0 || port > 65535) {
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

    TSubCmdObject exchange(values[QStringLiteral("--listen")], port);
    TBitDocument &request = exchange.Request();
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
    if (!exchange.Execute(true, 10000))
        return fail(QStringLiteral("no answer from %1:%2")
                        .arg(values[QStringLiteral("--listen")])
                        .arg(port));
    const qint32 code = exchange.Response().GetInt32(u"errorcode", -1);
    if (code != 0)
        return fail(QStringLiteral("refused with code %1").arg(code));
    std::printf("sysmsg %lld sent to %d users\n",
                static_cast<long long>(exchange.Response().GetInt64(u"sysmsgid")),
                exchange.Response().GetInt32(u"recipients"));
    std::fflush(stdout);
    return 0;
}

} // namespace tolvaserver
