// Cold start: a new process of the program until its first window (the login window) is
// shown, beside a bare QApplication showing an empty QWidget, in the same run. Each start is
// a child process of this program; it reports once its first top-level window is exposed,
// with its resident memory at that moment, and ends. The program's home is kept between
// starts (the first start, which also installs the skins, is a warm-up).
#include "shell/ProgramStart.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>

namespace {

const char *const ChildSwitch = "--cold-start-child=";

long ResidentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return 0;
}

// Reports the first exposed top-level window and ends the child; reports "none" when no
// window shows.
class FirstWindowWatch : public QObject {
public:
    bool eventFilter(QObject *AObject, QEvent *AEvent) override
    {
        if (AEvent->type() == QEvent::Expose && !FReported) {
            auto *window = qobject_cast<QWindow *>(AObject);
            if (window && window->isTopLevel() && window->isExposed()) {
                FReported = true;
                std::printf("shown %ld %s\n", ResidentKiB(),
                            window->objectName().toUtf8().constData());
                std::fflush(stdout);
                QTimer::singleShot(0, qApp, &QCoreApplication::quit);
            }
        }
        return false;
    }

private:
    bool FReported = false;
};

void WatchForTheFirstWindow()
{
    qApp->installEventFilter(new FirstWindowWatch);
    QTimer::singleShot(30000, qApp, [] {
        std::printf("none\n");
        std::fflush(stdout);
        QCoreApplication::quit();
    });
}

int RunChild(const char *AKind, int argc, char **argv)
{
    qAddPreRoutine(WatchForTheFirstWindow);
    if (std::strcmp(AKind, "tolva") == 0)
        return RunProgram(argc, argv);
    QApplication app(argc, argv);
    QWidget widget;
    widget.resize(400, 300);
    widget.show();
    return app.exec();
}

void ColdStart(benchmark::State &AState, const char *AKind)
{
    QTemporaryDir home;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("TOLVA_HOME", home.path());
    if (!environment.contains("DISPLAY") && !environment.contains("WAYLAND_DISPLAY"))
        environment.insert("QT_QPA_PLATFORM", "offscreen");
    const QString self = QCoreApplication::applicationFilePath();
    const QStringList arguments{QLatin1String(ChildSwitch) + QLatin1String(AKind)};

    auto start = [&](double &ASeconds, long &AResidentKiB) {
        QProcess child;
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::SeparateChannels);
        child.setStandardErrorFile(QProcess::nullDevice());
        QElapsedTimer clock;
        clock.start();
        child.start(self, arguments);
        QByteArray output;
        while (!output.contains('\n') && child.waitForReadyRead(60000))
            output += child.readAllStandardOutput();
        ASeconds = double(clock.nsecsElapsed()) / 1e9;
        child.waitForFinished(60000);
        if (!output.startsWith("shown "))
            return false;
        AResidentKiB = output.mid(6).split(' ').value(0).trimmed().toLong();
        return true;
    };

    double seconds = 0;
    long resident = 0;
    if (!start(seconds, resident)) {
        AState.SkipWithError("the first window was not shown");
        return;
    }
    double residentSum = 0;
    for (auto _ : AState) {
        if (!start(seconds, resident)) {
            AState.SkipWithError("the first window was not shown");
            return;
        }
        AState.SetIterationTime(seconds);
        residentSum += double(resident);
    }
    AState.counters["rss_MiB"] =
        benchmark::Counter(residentSum / 1024.0, benchmark::Counter::kAvgIterations);
}

} // namespace

BENCHMARK_CAPTURE(ColdStart, LoginWindow, "tolva")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(8);
BENCHMARK_CAPTURE(ColdStart, BareQWidget, "bare")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(8);

int main(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], ChildSwitch, std::strlen(ChildSwitch)) == 0)
            return RunChild(argv[i] + std::strlen(ChildSwitch), argc, argv);
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
