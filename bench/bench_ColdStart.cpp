// Cold start: a new process until its first top-level window is mapped, with its resident
// memory at that moment, on an X server of the run's own (Xvfb), for the program (its login
// window), a bare QApplication with an empty QWidget, and Psi+ where it is installed, all in
// the same run and measured the same way: this process watches the root window for the map
// and reads the child's memory when it comes, then ends the child. The first start of each
// kind is a warm-up (it also installs the program's skins into its home, kept between starts).
#include "shell/ProgramStart.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QWidget>

#include <benchmark/benchmark.h>

#include <xcb/xcb.h>

#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

namespace {

const char *const ChildSwitch = "--cold-start-child=";

long ResidentKiB(qint64 APid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(APid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return 0;
}

int RunChild(const char *AKind, int argc, char **argv)
{
    if (std::strcmp(AKind, "tolva") == 0)
        return RunProgram(argc, argv);
    QApplication app(argc, argv);
    QWidget widget;
    widget.resize(400, 300);
    widget.show();
    return app.exec();
}

// Xvfb on a display it picks itself, with a connection that sees every top-level window
// mapped on it.
class XServer {
public:
    XServer()
    {
        int pipeFds[2];
        if (::pipe(pipeFds) != 0)
            return;
        FProcess.setProgram(QStringLiteral("Xvfb"));
        FProcess.setArguments({"-displayfd", QString::number(pipeFds[1]), "-screen", "0",
                               "1280x1024x24", "-nolisten", "tcp"});
        FProcess.setStandardErrorFile(QProcess::nullDevice());
        FProcess.setChildProcessModifier([fd = pipeFds[0]] { ::close(fd); });
        FProcess.start();
        ::close(pipeFds[1]);
        // Xvfb writes the display number once it accepts connections.
        char number[16] = {};
        const ssize_t read =
            FProcess.waitForStarted(10000) ? ::read(pipeFds[0], number, sizeof number - 1) : -1;
        ::close(pipeFds[0]);
        if (read <= 0)
            return;
        FDisplay = QStringLiteral(":%1").arg(QByteArray(number, int(read)).trimmed());
        FConnection = xcb_connect(FDisplay.toLatin1().constData(), nullptr);
        if (xcb_connection_has_error(FConnection))
            return;
        const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(FConnection)).data;
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(FConnection, screen->root, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(FConnection);
        FReady = true;
    }
    ~XServer()
    {
        if (FConnection)
            xcb_disconnect(FConnection);
        FProcess.terminate();
        FProcess.waitForFinished(10000);
    }
    bool Ready() const { return FReady; }
    const QString &Display() const { return FDisplay; }

    // Forgets the maps seen so far.
    void Drain()
    {
        while (xcb_generic_event_t *event = xcb_poll_for_event(FConnection))
            std::free(event);
    }
    // Waits until a top-level window (not a menu or tool tip) is mapped; false after the
    // time-out or when the server went away.
    bool WaitForMap(int ATimeoutMs)
    {
        QElapsedTimer clock;
        clock.start();
        for (;;) {
            while (xcb_generic_event_t *event = xcb_poll_for_event(FConnection)) {
                const bool mapped =
                    (event->response_type & 0x7F) == XCB_MAP_NOTIFY
                    && !reinterpret_cast<xcb_map_notify_event_t *>(event)->override_redirect;
                std::free(event);
                if (mapped)
                    return true;
            }
            const qint64 left = ATimeoutMs - clock.elapsed();
            if (left <= 0 || xcb_connection_has_error(FConnection))
                return false;
            pollfd watched{xcb_get_file_descriptor(FConnection), POLLIN, 0};
            ::poll(&watched, 1, int(left));
        }
    }

private:
    QProcess FProcess;
    QString FDisplay;
    xcb_connection_t *FConnection = nullptr;
    bool FReady = false;
};

XServer *Screen = nullptr;
QTemporaryDir *Home = nullptr;

struct TStart {
    double Seconds = 0;
    long ResidentKiB = 0;
};

// One start of the program with the arguments until its first window is mapped.
std::optional<TStart> StartOnce(const QString &AProgram, const QStringList &AArguments)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DISPLAY", Screen->Display());
    environment.remove("WAYLAND_DISPLAY");
    environment.remove("QT_QPA_PLATFORM");
    // Every program starts from a profile of its own in the run's folder.
    environment.insert("TOLVA_HOME", Home->filePath("tolva"));
    environment.insert("HOME", Home->path());
    environment.insert("XDG_CONFIG_HOME", Home->filePath("config"));
    environment.insert("XDG_DATA_HOME", Home->filePath("data"));
    environment.insert("XDG_CACHE_HOME", Home->filePath("cache"));
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setStandardOutputFile(QProcess::nullDevice());
    child.setStandardErrorFile(QProcess::nullDevice());
    Screen->Drain();
    QElapsedTimer clock;
    clock.start();
    child.start(AProgram, AArguments);
    std::optional<TStart> result;
    if (child.waitForStarted(30000) && Screen->WaitForMap(60000))
        result = TStart{double(clock.nsecsElapsed()) / 1e9, ResidentKiB(child.processId())};
    child.terminate();
    if (!child.waitForFinished(10000)) {
        child.kill();
        child.waitForFinished(10000);
    }
    return result;
}

void ColdStart(benchmark::State &AState, const QString &AProgram, const QStringList &AArguments)
{
    if (!Screen->Ready()) {
        AState.SkipWithError("Xvfb did not start");
        return;
    }
    if (!StartOnce(AProgram, AArguments)) {
        AState.SkipWithError("the first window was not mapped");
        return;
    }
    double residentSum = 0;
    for (auto _ : AState) {
        const std::optional<TStart> start = StartOnce(AProgram, AArguments);
        if (!start) {
            AState.SkipWithError("the first window was not mapped");
            return;
        }
        AState.SetIterationTime(start->Seconds);
        residentSum += double(start->ResidentKiB);
    }
    AState.counters["rss_MiB"] =
        benchmark::Counter(residentSum / 1024.0, benchmark::Counter::kAvgIterations);
}

void Register(const char *AName, const QString &AProgram, const QStringList &AArguments)
{
    benchmark::RegisterBenchmark(AName,
                                 [AProgram, AArguments](benchmark::State &AState) {
                                     ColdStart(AState, AProgram, AArguments);
                                 })
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(8);
}

} // namespace

int main(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], ChildSwitch, std::strlen(ChildSwitch)) == 0)
            return RunChild(argv[i] + std::strlen(ChildSwitch), argc, argv);
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    QTemporaryDir home;
    XServer screen;
    Home = &home;
    Screen = &screen;
    const QString self = QCoreApplication::applicationFilePath();
    Register("ColdStart/LoginWindow", self, {QLatin1String(ChildSwitch) + "tolva"});
    Register("ColdStart/BareQWidget", self, {QLatin1String(ChildSwitch) + "bare"});
    // The peer, where its Debian package is installed.
    const QString psi = QStandardPaths::findExecutable(QStringLiteral("psi-plus"));
    if (!psi.isEmpty())
        Register("ColdStart/PsiPlus", psi, {});
    else
        std::printf("psi-plus is not installed: no start of the peer in this run\n");
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    Screen = nullptr;
    Home = nullptr;
    return 0;
}
