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
#include "common/PeerProgram.h"

#include "core/AppPaths.h"
#include "core/GlobalClient.h"
#include "core/SafePath.h"
#include "peer/P2PRD.h"
#include "peer/RemoteDesktop.h"
#include "peer/RemoteDesktopNotices.h"
#include "peer/RemoteDesktopSession.h"
#include "platform/UsageOnHelp.h"

namespace {

constexpr quint32 BitmapWM = 1429, MouseWM = 1430, KeyWM = 1431;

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
            PeerSay(QStringLiteral("whole %1 %2").arg(r.width()).arg(r.height()));
        else
            PeerSay(QStringLiteral("block %1 %2 %3 %4")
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
    if (PrintUsageOnHelp(argc, argv,
                         "usage: tolva-rdpeer PORT LOGINNAME [--refuse] [--machine-id ID]"))
        return 0;
    PeerProgram program(argc, argv);
    if (!program.Valid())
        return 2;
    const bool refuse = program.Has("--refuse");
    const QString machineId = program.Option("--machine-id");
    if (!machineId.isEmpty()
        && !WritePrivateFile(AppPaths::Config() + QStringLiteral("/MachineId"),
                             machineId.toLatin1()))
        return 2;

    int exitCode = 0;
    {
        TGlobalClient client;
        TRemoteDesktopManager *desktops = client.RemoteDesktopManager();
        ViewerWindow window(*desktops);
        auto onRequest = Notices::OnRemoteDesktopRequest.Subscribe([&](qint32 peer, int) {
            PeerSay(QStringLiteral("request %1").arg(peer));
            window.Peer = peer;
            if (refuse)
                desktops->Accept(peer, false, 0, 0, 0, 0);
            else
                desktops->Accept(peer, true, window.Handle(), BitmapWM, MouseWM, KeyWM);
        });
        auto onStart = Notices::OnRemoteDesktopStart.Subscribe(
            [](qint32 peer, int) { PeerSay(QStringLiteral("start %1").arg(peer)); });
        auto onCancel = Notices::OnRemoteDesktopCancel.Subscribe(
            [](qint32 peer, int) { PeerSay(QStringLiteral("cancel %1").arg(peer)); });

        exitCode = program.Run(client, [&](const QList<QByteArray> &words) {
            const QByteArray &verb = words.value(0);
            if (verb == "cancel") {
                desktops->Cancel(words.value(1).toInt());
            } else if (verb == "key") {
                const int sent = sendPair(*desktops, window.Peer, RD_MSG_KEYDOWN, RD_MSG_KEYUP,
                                          words.value(1).toUInt(), 0);
                PeerSay(QStringLiteral("sent %1").arg(sent));
            } else if (verb == "click") {
                const qint32 point = qint32(words.value(1).toUInt() & 0xFFFF)
                                     | qint32(words.value(2).toUInt() << 16);
                const int sent = sendPair(*desktops, window.Peer, RD_MSG_LBUTTONDOWN,
                                          RD_MSG_LBUTTONUP, 0, point);
                PeerSay(QStringLiteral("sent %1").arg(sent));
            }
        });
    }
    return exitCode;
}
