// Voice and video calls end to end: this process signs in as test01 and calls test02, a copy
// of the session object in a process of its own (tolva-callpeer), through a real
// tolva-server, both with the synthetic devices. The calls connect directly or, when the
// other side lets nothing but the server through, over the server's relay, which carries
// the call's media between the call's two endpoints and nobody else's.
#include "common/CallWindow.h"
#include "common/FreshHome.h"
#include "common/MediaWindow.h"
#include "common/NoticeRecorder.h"
#include "common/PeerProcess.h"
#include "common/PointAtServer.h"
#include "common/RawUdp.h"
#include "common/SignIn.h"
#include "common/TestServer.h"

#include "common/Until.h"
#include "core/GlobalClient.h"
#include "peer/AVChat.h"
#include "peer/AVChatNotices.h"
#include "peer/AVChatSession.h"
#include "peer/P2PAVS.h"
#include "platform/Device.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <tuple>
#include <vector>

using namespace std::chrono_literals;

namespace {

constexpr qint32 test01 = 10001;
constexpr qint32 test02 = 10002;

// The other side: one tolva-callpeer.
class CallPeer : public PeerProcess {
public:
    explicit CallPeer(quint16 APort, const QStringList &AOptions = {})
        : PeerProcess(QStringLiteral("tolva-callpeer"),
                      QStringList{QString::number(APort), QStringLiteral("test02")} + AOptions)
    {
    }
};

class AVCall : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(InitLibrary_RyDevice(TDeviceChoice::Synthetic));
        ASSERT_TRUE(Server.Started());
        Client = std::make_unique<TGlobalClient>();
        PointAtServer(*Client, Server.Port());
        ASSERT_TRUE(SignInAs(*Client, QStringLiteral("test01")));
        Calls = Client->AVChatManager();
        Window = std::make_unique<CallWindow>(*Calls);
        Recorder.ListenAll(Notices::OnAVChatRequest, Notices::OnAVChatAccept,
                           Notices::OnAVChatConnect, Notices::OnAVChatCancel,
                           Notices::OnAVChatOpenDevice, Notices::OnAVChatStart);
    }
    void TearDown() override
    {
        Window.reset();
        Client.reset();
        UnInitLibrary_RyDevice();
    }

    void VideoCall()
    {
        Calls->Request(test02, true, true, Window->Handle(), CallWindow::LocalAudio,
                       CallWindow::LocalVideo, CallWindow::RemoteAudio, CallWindow::RemoteVideo);
    }
    void VoiceCall()
    {
        Calls->Request(test02, true, false, Window->Handle(), CallWindow::LocalAudio, 0,
                       CallWindow::RemoteAudio, 0);
    }
    bool Saw(const char *AName, qint64 ASecond = -1)
    {
        for (const auto &[name, first, second] : Seen) {
            if (name == QLatin1String(AName) && first == test02
                && (ASecond < 0 || second == ASecond))
                return true;
        }
        return false;
    }
    bool WaitSaw(const char *AName, qint64 ASecond = -1, std::chrono::milliseconds ATimeout = 30s)
    {
        return Until([&] { return Saw(AName, ASecond); }, ATimeout);
    }
    TAVChatSession *Session() { return Calls->FindSession(test02); }

    // Both sides started; each hears the other's tone and sees the other's pattern.
    void ExpectMediaBothWays(CallPeer &APeer)
    {
        ASSERT_TRUE(WaitSaw("Client:OnAVChatStart"));
        ASSERT_TRUE(APeer.WaitFor(QStringLiteral("start %1 1").arg(test01)));
        ASSERT_TRUE(Until([&] {
            return Window->Count(CallWindow::RemoteAudio) >= 100
                   && Window->RemotePictures().size() >= 16;
        }));
        EXPECT_NEAR(Window->HeardFrequency(), SYNTHETIC_TONE_HZ, 10.0);
        EXPECT_EQ(Window->RemotePictures().front().frameType, 1) << "a key frame comes first";
        EXPECT_LT(MatchPattern(Window->RemotePictures().back().sample, 0, 400).second, 6.0);
        EXPECT_GT(Window->Count(CallWindow::LocalVideo), 0);
        ASSERT_TRUE(APeer.WaitFor(QStringLiteral("heard ")));
        ASSERT_TRUE(APeer.WaitFor(QStringLiteral("seen ")));
        EXPECT_NEAR(APeer.Line(QStringLiteral("heard")).value(0).toDouble(), SYNTHETIC_TONE_HZ,
                    10.0);
        EXPECT_LT(APeer.Line(QStringLiteral("seen")).value(1).toDouble(), 6.0);
    }

    FreshHome Home;
    TestServer Server{{QStringLiteral("--demo")}};
    std::unique_ptr<TGlobalClient> Client;
    TAVChatManager *Calls = nullptr;
    std::unique_ptr<CallWindow> Window;
    std::vector<std::tuple<QString, qint64, qint64>> Seen;
    NoticeRecorder Recorder{[this](const QString &name, qint64 first, qint64 second) {
        Seen.emplace_back(name, first, second);
    }};
};

} // namespace

// An invitation that reaches nobody (test02 is not signed in) is refused by the server: the
// call ends at once, saying its request did not reach the peer, instead of ringing for nothing.
TEST_F(AVCall, ACallToAPeerNotSignedInEndsAtOnceSayingWhy)
{
    VoiceCall();
    ASSERT_TRUE(WaitSaw("Client:OnAVChatCancel", peNotReached));
    EXPECT_EQ(Session(), nullptr);
    EXPECT_EQ(Calls->SessionCount(), 0);
}

TEST_F(AVCall, AVideoCallConnectsDirectlyAndCarriesToneAndPatternBothWays)
{
    CallPeer peer(Server.Port());
    ASSERT_TRUE(peer.WaitFor(QStringLiteral("ready")));
    VideoCall();
    ASSERT_TRUE(peer.WaitFor(QStringLiteral("request %1 0").arg(test01)));
    ASSERT_TRUE(WaitSaw("Client:OnAVChatAccept", 1));
    EXPECT_TRUE(Saw("Client:OnAVChatConnect"));
    ExpectMediaBothWays(peer);
    EXPECT_TRUE(Saw("Client:OnAVChatOpenDevice"));
    EXPECT_TRUE(Session()->Active());
    EXPECT_TRUE(Session()->P2PAVSClient()->P2PConnected()) << "found a direct path";

    // A second invitation while the call runs sends nothing; ending it ends the other side.
    VideoCall();
    Calls->Cancel(test02);
    EXPECT_EQ(Session(), nullptr);
    ASSERT_TRUE(peer.WaitFor(QStringLiteral("cancel %1").arg(test01)));
    EXPECT_EQ(peer.Output().count(QStringLiteral("request ")), 1);
    EXPECT_FALSE(RyDevice()->IsActiveVideoCapture());
    EXPECT_FALSE(RyDevice()->IsActiveAudioCapture());
}

TEST_F(AVCall, OverAForcedRelayTheMediaFlowsAndAStrangersDatagramsAreIgnored)
{
    CallPeer peer(Server.Port(), {QStringLiteral("--firewall")});
    ASSERT_TRUE(peer.WaitFor(QStringLiteral("ready")));
    VideoCall();
    ExpectMediaBothWays(peer);
    TP2PAVSClient *endpoint = Session()->P2PAVSClient();
    EXPECT_FALSE(endpoint->P2PConnected()) << "the answer said the relay";

    // A stranger signed in to the service aims audio with a far-ahead number at every
    // channel of our endpoint, through the relay and straight: taken, it would silence the
    // call (the receiver plays no number below the last one played).
    RawUdp stranger;
    const TP2PSockAddr service = LoopbackAddress(Server.ServicePort(QStringLiteral("p2p")));
    ASSERT_TRUE(stranger.SignIn(service));
    const TP2PSockAddr target = LoopbackAddress(quint16(endpoint->LocalNetPort()));
    const char speech[20] = {1, 2, 3};
    for (int channel = 1; channel < 256; ++channel) {
        TP2PMsg_AudioData msg;
        msg.Dest = target;
        msg.DestChannelID = quint8(channel);
        msg.DataID = 0x7FFFFFF0;
        msg.DataLen = sizeof speech;
        const QByteArray datagram = EncodeP2PAudioData(msg, speech);
        stranger.Send(datagram, service);
        stranger.Send(datagram, target);
    }
    EXPECT_TRUE(Server.WaitForLog(QStringLiteral("p2p refused to relay message 1003 from %1")
                                      .arg(stranger.Address().Text())));
    const int before = Window->Count(CallWindow::RemoteAudio);
    EXPECT_TRUE(Until([&] { return Window->Count(CallWindow::RemoteAudio) >= before + 100; }))
        << "the call's sound goes on";
    Calls->Cancel(test02);
    ASSERT_TRUE(peer.WaitFor(QStringLiteral("cancel %1").arg(test01)));
}

TEST_F(AVCall, AVoiceCallNeverOpensTheCamera)
{
    CallPeer peer(Server.Port());
    ASSERT_TRUE(peer.WaitFor(QStringLiteral("ready")));
    VoiceCall();
    ASSERT_TRUE(peer.WaitFor(QStringLiteral("request %1 1").arg(test01)));
    ASSERT_TRUE(WaitSaw("Client:OnAVChatStart"));
    ASSERT_TRUE(peer.WaitFor(QStringLiteral("start %1 0").arg(test01)));
    ASSERT_TRUE(Until([&] { return Window->Count(CallWindow::RemoteAudio) >= 100; }));
    EXPECT_NEAR(Window->HeardFrequency(), SYNTHETIC_TONE_HZ, 10.0);
    EXPECT_FALSE(RyDevice()->IsActiveVideoCapture());
    EXPECT_EQ(Window->Count(CallWindow::LocalVideo) + Window->Count(CallWindow::RemoteVideo), 0);
    Calls->Cancel(test02);
}

TEST_F(AVCall, ARefusedCallIsRemovedOnBothSides)
{
    CallPeer peer(Server.Port(), {QStringLiteral("--refuse")});
    ASSERT_TRUE(peer.WaitFor(QStringLiteral("ready")));
    VideoCall();
    ASSERT_TRUE(WaitSaw("Client:OnAVChatAccept", 0));
    EXPECT_EQ(Session(), nullptr);
    EXPECT_FALSE(Saw("Client:OnAVChatConnect"));
    // Refused, the call is over at the server too: its later steps go nowhere, and a new
    // invitation is a new call.
    VideoCall();
    ASSERT_TRUE(Until([&] { return peer.Output().count(QStringLiteral("request ")) == 2; }));
}

TEST_F(AVCall, ThePeerCancellingEndsTheCallHere)
{
    CallPeer peer(Server.Port());
    ASSERT_TRUE(peer.WaitFor(QStringLiteral("ready")));
    VideoCall();
    ASSERT_TRUE(WaitSaw("Client:OnAVChatStart"));
    peer.Send(QByteArray("cancel ") + QByteArray::number(test01));
    ASSERT_TRUE(WaitSaw("Client:OnAVChatCancel"));
    EXPECT_EQ(Session(), nullptr);
}

TEST_F(AVCall, CancellingDuringTheSetupEndsTheCallOnBothSides)
{
    // Behind its firewall the other side spends seconds on its direct attempts.
    CallPeer peer(Server.Port(), {QStringLiteral("--firewall")});
    ASSERT_TRUE(peer.WaitFor(QStringLiteral("ready")));
    VideoCall();
    ASSERT_TRUE(WaitSaw("Client:OnAVChatConnect"));
    Calls->Cancel(test02);
    EXPECT_EQ(Session(), nullptr);
    ASSERT_TRUE(peer.WaitFor(QStringLiteral("cancel %1").arg(test01)));
    EXPECT_FALSE(Saw("Client:OnAVChatStart"));
    // Nothing of the stopped call is left on either side: a new call runs as the first.
    Seen.clear();
    VideoCall();
    ASSERT_TRUE(WaitSaw("Client:OnAVChatStart", -1, 60s));
    ASSERT_TRUE(peer.WaitFor(QStringLiteral("start %1 1").arg(test01)));
    Calls->Cancel(test02);
}

TEST_F(AVCall, ThePeerKilledMidCallEndsTheCallWithinTheTimeOut)
{
    Calls->SetPeerTimeout(3s);
    CallPeer peer(Server.Port());
    ASSERT_TRUE(peer.WaitFor(QStringLiteral("ready")));
    VideoCall();
    ASSERT_TRUE(WaitSaw("Client:OnAVChatStart"));
    ASSERT_TRUE(Until([&] { return Window->Count(CallWindow::RemoteAudio) >= 50; }));
    peer.Kill();
    const auto killed = std::chrono::steady_clock::now();
    ASSERT_TRUE(WaitSaw("Client:OnAVChatCancel", -1, 20s));
    EXPECT_LT(std::chrono::steady_clock::now() - killed, 10s);
    EXPECT_EQ(Session(), nullptr);
    EXPECT_FALSE(RyDevice()->IsActiveVideoCapture());
}
