// The other side of a call in the call tests and the call benchmark: a copy of the session
// object in a process of its own (the event bus is one per process), signed in to a test
// server with the synthetic devices. It answers every invitation (accepting unless told to
// refuse) and writes one line per thing it sees:
//   ready | request PEER VOICEONLY | start PEER CAMERA | cancel PEER | heard HZ |
//   seen FRAME ERROR | captured PICTURE NANOSECONDS (steady clock)
// It reads "cancel PEER" and "quit" on its standard input.
//   tolva-callpeer PORT LOGINNAME [--refuse] [--firewall]
// --firewall: the call endpoint takes datagrams from the server only, so that every
// direct attempt fails and the call goes through the relay.
#include "common/CallWindow.h"
#include "common/PeerProgram.h"

#include "core/GlobalClient.h"
#include "peer/AVChat.h"
#include "peer/AVChatNotices.h"
#include "peer/P2PAVS.h"
#include "platform/Device.h"
#include "platform/UsageOnHelp.h"

#include <QTimer>

#include <atomic>
#include <chrono>

namespace {

class FirewalledClient : public TP2PAVSClient {
protected:
    void ProcP2PMsgItem(const char *pMsg, int ALen, const TP2PSockAddr &AFrom) override
    {
        if (AFrom == ServerSockAddr())
            TP2PAVSClient::ProcP2PMsgItem(pMsg, ALen, AFrom);
    }
};

std::atomic<int> capturedPictures{0};

// Notes when the camera delivered each picture (the pattern's picture n is the n-th).
void noteCapture(void *, const char *, int)
{
    const int picture = capturedPictures++;
    const qint64 now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                           std::chrono::steady_clock::now().time_since_epoch())
                           .count();
    QMetaObject::invokeMethod(
        qApp, [picture, now] { PeerSay(QStringLiteral("captured %1 %2").arg(picture).arg(now)); });
}

} // namespace

int main(int argc, char **argv)
{
    if (PrintUsageOnHelp(argc, argv,
                         "usage: tolva-callpeer PORT LOGINNAME [--refuse] [--firewall]"))
        return 0;
    PeerProgram program(argc, argv);
    if (!program.Valid())
        return 2;
    const bool refuse = program.Has("--refuse");
    const bool firewall = program.Has("--firewall");
    if (!InitLibrary_RyDevice(TDeviceChoice::Synthetic))
        return 3;
    RyDevice()->RegisterVideoDataCallProc(&noteCapture, nullptr);

    int exitCode = 0;
    {
        TGlobalClient client;
        TAVChatManager *calls = client.AVChatManager();
        if (firewall)
            calls->SetP2PClientFactory([] { return std::make_unique<FirewalledClient>(); });
        CallWindow window(*calls);
        bool heard = false, seen = false;
        auto onRequest = Notices::OnAVChatRequest.Subscribe([&](qint32 peer, int voiceOnly) {
            PeerSay(QStringLiteral("request %1 %2").arg(peer).arg(voiceOnly));
            calls->Accept(peer, !refuse, window.Handle(), CallWindow::LocalAudio,
                          voiceOnly ? 0 : CallWindow::LocalVideo, CallWindow::RemoteAudio,
                          voiceOnly ? 0 : CallWindow::RemoteVideo);
        });
        auto onStart = Notices::OnAVChatStart.Subscribe([&](qint32 peer, int) {
            PeerSay(
                QStringLiteral("start %1 %2").arg(peer).arg(RyDevice()->IsActiveVideoCapture()));
        });
        auto onCancel = Notices::OnAVChatCancel.Subscribe(
            [](qint32 peer, int) { PeerSay(QStringLiteral("cancel %1").arg(peer)); });

        // What arrived from the peer, told once there is enough of it.
        QTimer check;
        QObject::connect(&check, &QTimer::timeout, [&] {
            if (!heard && window.Count(CallWindow::RemoteAudio) >= 100) {
                heard = true;
                PeerSay(QStringLiteral("heard %1").arg(window.HeardFrequency(), 0, 'f', 1));
            }
            if (!seen && window.RemotePictures().size() >= 16) {
                seen = true;
                const auto [frame, error] =
                    MatchPattern(window.RemotePictures().back().sample, 0, 400);
                PeerSay(QStringLiteral("seen %1 %2").arg(frame).arg(error, 0, 'f', 2));
            }
        });
        check.start(50);

        exitCode = program.Run(client, [&](const QList<QByteArray> &words) {
            if (words.value(0) == "cancel")
                calls->Cancel(words.value(1).toInt());
        });
    }
    RyDevice()->UnRegisterVideoDataCallProc(&noteCapture, nullptr);
    UnInitLibrary_RyDevice();
    return exitCode;
}
