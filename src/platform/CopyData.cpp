#include "platform/CopyData.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QtEndian>

#include <cerrno>
#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray Framed(const QByteArray &AData)
{
    QByteArray frame(4, '\0');
    qToLittleEndian<quint32>(quint32(AData.size()), frame.data());
    return frame + AData;
}

// The length of a complete frame at the start of ABuffer; -1 while incomplete, -2 when the
// length is out of bounds.
qint64 FrameLength(const QByteArray &ABuffer)
{
    if (ABuffer.size() < 4)
        return -1;
    const quint32 length = qFromLittleEndian<quint32>(ABuffer.constData());
    if (length > quint32(TCopyDataChannel::MaxRequestSize))
        return -2;
    return ABuffer.size() >= qint64(4 + length) ? qint64(length) : -1;
}

const QString SocketPrefix = QStringLiteral("tolva-");

// A process of that id runs (a process of another user counts as running).
bool ProcessRuns(qint64 AProcessId)
{
    return ::kill(pid_t(AProcessId), 0) == 0 || errno != ESRCH;
}

// A copy that was killed leaves its socket behind: each start removes those of processes that
// no longer run, never one whose process still runs (it may be a copy that is starting).
void RemoveStaleServers(const QString &AFolder)
{
    const QStringList names =
        QDir(AFolder).entryList({SocketPrefix + u'*'}, QDir::System | QDir::Hidden);
    for (const QString &name : names) {
        bool number = false;
        const qint64 processId = name.mid(SocketPrefix.size()).toLongLong(&number);
        if (!number || processId <= 0 || ProcessRuns(processId))
            continue;
        const QByteArray path = QFile::encodeName(QDir(AFolder).filePath(name));
        struct stat info {};
        if (::lstat(path.constData(), &info) == 0 && S_ISSOCK(info.st_mode)
            && info.st_uid == ::getuid())
            ::unlink(path.constData());
    }
}

} // namespace

TCopyDataChannel::TCopyDataChannel(THandler AHandler)
    : FServer(std::make_unique<QLocalServer>()), FHandler(std::move(AHandler))
{
    const QString name = ServerNameFor(QCoreApplication::applicationPid());
    RemoveStaleServers(QFileInfo(name).path());
    // A socket left by a copy that died under this process id is stale.
    QLocalServer::removeServer(name);
    FServer->setSocketOptions(QLocalServer::UserAccessOption);
    if (!FServer->listen(name))
        return;
    QObject::connect(FServer.get(), &QLocalServer::newConnection, FServer.get(), [this] {
        while (QLocalSocket *socket = FServer->nextPendingConnection()) {
            QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            QObject::connect(socket, &QLocalSocket::readyRead, socket, [this, socket] {
                const QByteArray buffer = socket->peek(4 + MaxRequestSize);
                const qint64 length = FrameLength(buffer);
                if (length == -1)
                    return;
                if (length >= 0) {
                    socket->read(4 + length);
                    const QByteArray answer =
                        FHandler ? FHandler(buffer.mid(4, length)) : QByteArray();
                    if (!answer.isEmpty())
                        socket->write(Framed(answer));
                }
                socket->disconnectFromServer();
            });
        }
    });
}

TCopyDataChannel::~TCopyDataChannel() = default;

bool TCopyDataChannel::Listening() const
{
    return FServer->isListening();
}

QString TCopyDataChannel::ServerName() const
{
    return FServer->fullServerName();
}

QString TCopyDataChannel::ServerNameFor(qint64 AProcessId)
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = QDir::tempPath();
    return folder + QStringLiteral("/tolva-") + QString::number(AProcessId);
}

QByteArray TCopyDataChannel::Send(const QString &AServerName, const QByteArray &ARequest,
                                  int AMilliseconds)
{
    QLocalSocket socket;
    socket.connectToServer(AServerName);
    if (!socket.waitForConnected(AMilliseconds))
        return QByteArray();
    socket.write(Framed(ARequest));
    if (!socket.waitForBytesWritten(AMilliseconds))
        return QByteArray();
    QByteArray buffer;
    while (FrameLength(buffer) == -1 && socket.waitForReadyRead(AMilliseconds))
        buffer += socket.readAll();
    buffer += socket.readAll();
    const qint64 length = FrameLength(buffer);
    return length >= 0 ? buffer.mid(4, length) : QByteArray();
}
