// What calls and remote assistance cost the chat window's UI thread. A video call from the
// chat window of test01 to test02 (tolva-callpeer, another process) through a real
// tolva-server with the synthetic devices: each direction brings 50 audio buffers and 15
// pictures a second to the window, which draws them on its video page; measured is the UI
// thread's CPU time over ten seconds of the call (aim: under 10 % of one core). And the
// remote-desktop viewer's part of a frame's road to the screen: from the session's
// screen-change message to the picture painted, for a 1920 x 1080 screen.
#include "chatwindows/ChatCallPanel.h"
#include "chatwindows/ChatFrm.h"
#include "chatwindows/RemoteDesktopFrm.h"

#include "common/MediaWindow.h"
#include "common/PointAtServer.h"
#include "common/SignIn.h"
#include "common/TestServer.h"

#include "UI/BaseSkinForm.h"
#include "chatview/WebEngineSetup.h"
#include "core/GlobalClient.h"
#include "platform/Device.h"
#include "platform/WindowMessage.h"

#include "WidgetBench.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <ctime>

using namespace std::chrono_literals;

namespace {

constexpr qint32 test02 = 10002;

double ThreadCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

void BM_VideoCallUIThread(benchmark::State &state)
{
    TestServer server{{QStringLiteral("--demo")}};
    QProcess peer;
    peer.setProgram(QStringLiteral(TOLVA_BIN_DIR "/tolva-callpeer"));
    peer.setArguments({QString::number(server.Port()), QStringLiteral("test02")});
    peer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    peer.start();
    auto client = std::make_unique<TGlobalClient>();
    PointAtServer(*client, server.Port());
    if (!server.Started() || !SignInAs(*client, QStringLiteral("test01"))
        || !Until([&] { return peer.readAllStandardOutput().contains("ready"); }, 30s)) {
        state.SkipWithError("no server, sign-in or peer");
        return;
    }
    OpenChatForm(test02, false);
    TfrmChat *form = FindChatForm(test02);
    if (!form || !Until([&] { return form->PageReady(); }, 60s)) {
        state.SkipWithError("the chat window did not open");
        return;
    }
    TChatCallPanel *call = form->CallPanel();
    call->acStartVideoSessionExecute();
    if (!Until([&] { return call->State() == TChatCallPanel::csTalking; }, 30s)
        || !Until([&] { return call->RemoteFrameCount() > 100; }, 30s)) {
        state.SkipWithError("the call did not start");
        return;
    }
    for (auto _ : state) {
        const int local = call->LocalFrameCount();
        const int remote = call->RemoteFrameCount();
        const double cpu = ThreadCpuSeconds();
        QElapsedTimer wall;
        wall.start();
        Until([] { return false; }, 10s);
        const double seconds = double(wall.elapsed()) / 1000.0;
        const double used = ThreadCpuSeconds() - cpu;
        state.counters["ui_cpu_percent"] = 100.0 * used / seconds;
        state.counters["local_frames_per_s"] = double(call->LocalFrameCount() - local) / seconds;
        state.counters["remote_frames_per_s"] =
            double(call->RemoteFrameCount() - remote) / seconds;
    }
    call->btnVideoCancelClick();
    CloseAllChatForms();
    client->Logout();
    peer.write("quit\n");
    peer.waitForFinished(10000);
}
BENCHMARK(BM_VideoCallUIThread)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_RemoteDesktopFrameToScreen(benchmark::State &state)
{
    TfrmRemoteDesktop viewer;
    viewer.resize(1024, 768);
    viewer.show();
    QImage screen(1920, 1080, QImage::Format_RGB32);
    int frame = 0;
    for (auto _ : state) {
        // A new frame as the session leaves it: another picture, then the message.
        screen.fill(QColor::fromHsv(frame++ % 360, 200, 200));
        QPainter(&screen).drawText(100, 100, QString::number(frame));
        viewer.FImage->resize(screen.size());
        viewer.FImage->SetPicture(screen.copy());
        viewer.FImage->repaint();
    }
    state.counters["frame_to_screen_ms"] =
        benchmark::Counter(double(state.iterations()) / 1000.0,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    viewer.SetOnThisFormDestroy(nullptr);
}
BENCHMARK(BM_RemoteDesktopFrameToScreen)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home;
    qputenv("TOLVA_HOME", home.path().toUtf8());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
    PrepareWebEngine();
    QApplication app(argc, argv);
    if (!InitLibrary_RyDevice(TDeviceChoice::Synthetic) || !InitShippedSkinsAndPack())
        return 1;
    SetLayeredWindowsAvailable(false);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    UnInitLibrary_RyDevice();
    return 0;
}
