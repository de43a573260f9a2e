// The viewing side of the remote-desktop tests: a copy of the session object in a process of
// its own (the event bus is one per process), signed in to a test server. It answers every
// request for assistance (accepting unless told to refuse) and writes one line per thing it
// sees:
//   ready | request PEER | start PEER | cancel PEER | whole WIDTH HEIGHT |
//   block LEFT TOP RIGHT BOTTOM | sent COUNT
// It reads "key VK", "click X Y", "cancel PEER" and "quit" on its standard input; "key" and
// "click" send a press and a release and tell how many of the two were sent.
//   tolva-rdpeer PORT LOGINNAME [--refuse] [--machine-id ID]
// --machine-id: this copy claims to run on the installation with that id.
#include "core/AppPaths.h"
#include "core/GlobalClient.h"
#include "core/LoginParams.h"
#include "core/Notices.h"
#include "core/SafePath.h"
#include "peer/P2PRD.h"
#include "peer/RemoteDesktop.h"
#include "peer/RemoteDesktopNotices.h"
#include "peer/RemoteDesktopSession.h"
#include "common/PointAtServer.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTemporaryDir>

#include <cstdio>
#include <unistd.h>

namespace {

constexpr quint32 BitmapWM = 1429, MouseWM = 1430, KeyWM = 1431;

void say(const QString &line)
{
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

// Stands in for the viewer window: tells what each screen change touched.
class ViewerWindow : public QObject {
public:
    explicit ViewerWindow(TRemoteDesktopManager &AManager)
        : FManager(AManager), FHandle(RegisterMessageWindow(this))
    {
    }
    TWindowHandle Handle() const { return FHandle; }
    qint32 Peer = 0;

protected:
    bool event(QEvent *AEvent) override
    {
        if (AEvent->type() != TWindowMessageEvent::EventType())
            return QObject::event(AEvent);
        const auto *message = static_cast<TWindowMessageEvent *>(AEvent);
        TRemoteDesktopSession *session = FManager.FindSession(Peer);
        if (message->Msg() != BitmapWM || !session)
            return true;
        const TP2PRDControler *screen = session->GetControler();
        const QRect r = screen->LastChange();
        if (screen->LastChangeWasWholeScreen())
            say(QStringLiteral("whole %1 %2").arg(r.width()).arg(r.height()));
        else
            say(QStringLiteral("block %1 %2 %3 %4")
                    .arg(r.left())
                    .arg(r.top())
                    .arg(r.right() + 1)
                    .arg(r.bottom() + 1));
        return true;
    }

private:
    TRemoteDesktopManager &FManager;
    TWindowHandle FHandle;
};

// A press and a release through the session; how many of the two were sent.
int sendPair(TRemoteDesktopManager &AManager, qint32 APeer, quint32 ADown, quint32 AUp,
             quint32 AWParam, qint32 ALParam)
{
    TRemoteDesktopSession *session = AManager.FindSession(APeer);
    if (!session)
        return 0;
    int sent = 0;
    for (const quint32 msg : {ADown, AUp})
        sent += session->SendControlMessage(TRDControlMsg{msg, AWParam, ALParam, 0}) ? 1 : 0;
    return sent;
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home;
    qputenv("TOLVA_HOME", home.path().toUtf8());
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3)
        return 2;
    const bool refuse = args.contains(QStringLiteral("--refuse"));
    const qsizetype idAt = args.indexOf(QStringLiteral("--machine-id"));
    if (idAt > 0 && idAt + 1 < args.size())
        WritePrivateFile(AppPaths::Config() + QStringLiteral("/MachineId"),
                         args.at(idAt + 1).toLatin1());

    int exitCode = 0;
    {
        TGlobalClient client;
        PointAtServer(client, quint16(args.at(1).toInt()));
        TRemoteDesktopManager *desktops = client.RemoteDesktopManager();
        ViewerWindow window(*desktops);
        auto onReady = Notices::OnLoginSuccess.Subscribe([] { say(QStringLiteral("ready")); });
        auto onRequest = Notices::OnRemoteDesktopRequest.Subscribe([&](qint32 peer, int) {
            say(QStringLiteral("request %1").arg(peer));
            window.Peer = peer;
            if (refuse)
                desktops->Accept(peer, false, 0, 0, 0, 0);
            else
                desktops->Accept(peer, true, window.Handle(), BitmapWM, MouseWM, KeyWM);
        });
        auto onStart = Notices::OnRemoteDesktopStart.Subscribe(
            [](qint32 peer, int) { say(QStringLiteral("start %1").arg(peer)); });
        auto onCancel = Notices::OnRemoteDesktopCancel.Subscribe(
            [](qint32 peer, int) { say(QStringLiteral("cancel %1").arg(peer)); });

        QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
        QObject::connect(&input, &QSocketNotifier::activated, [&] {
            char line[256];
            const ssize_t size = ::read(STDIN_FILENO, line, sizeof line - 1);
            if (size <= 0) {
                app.quit();
                return;
            }
            for (const QByteArray &command : QByteArray(line, size).split('\n')) {
                const QList<QByteArray> words = command.trimmed().split(' ');
                const QByteArray &verb = words.value(0);
                if (verb == "quit") {
                    app.quit();
                } else if (verb == "cancel") {
                    desktops->Cancel(words.value(1).toInt());
                } else if (verb == "key") {
                    const int sent = sendPair(*desktops, window.Peer, RD_MSG_KEYDOWN,
                                              RD_MSG_KEYUP, words.value(1).toUInt(), 0);
                    say(QStringLiteral("sent %1").arg(sent));
                } else if (verb == "click") {
                    const qint32 point = qint32(words.value(1).toUInt() & 0xFFFF)
                                         | qint32(words.value(2).toUInt() << 16);
                    const int sent = sendPair(*desktops, window.Peer, RD_MSG_LBUTTONDOWN,
                                              RD_MSG_LBUTTONUP, 0, point);
                    say(QStringLiteral("sent %1").arg(sent));
                }
            }
        });

        client.LoginParams()->SetLoginName(args.at(2));
        client.LoginParams()->SetPassword(QStringLiteral("tolva-demo"));
        client.LoginParams()->SetFetchUserData(true);
        client.Login();
        exitCode = app.exec();
    }
    return exitCode;
}
