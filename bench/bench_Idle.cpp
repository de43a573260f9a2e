// An idle program: signed in with thousands of unread messages (one-to-one, group and room)
// that arrived while it was away, its list rows and tray icon blinking for them, and nobody
// touching it. What it takes of the processor then is pure waste: the aim is under 1% of one
// core, over the program and the processes it started.
//
// Colleagues (tolva-senderpeer) fill the stand-in server's offline store first; then the
// program (this benchmark started again as the real program, on the offscreen platform unless
// one is set) signs in as their receiver and says once it holds every message and no request
// waits for its answer, with how many rows blink and whether the tray flashes. After a
// settling span, the processor time the kernel counted for its processes (/proc/PID/stat) over
// a measured span gives its share of a core, whatever else the machine runs. The program says
// again at the end that its notices still blink, so that an idle figure never comes from
// notices that stopped.
#include "shell/ProgramStart.h"

#include "ProcessCpu.h"

#include "common/PeerProcess.h"
#include "common/PeerProgram.h"
#include "common/TestServer.h"
#include "common/Until.h"

#include "UI/PageControl.h"
#include "UI/ZoneView.h"
#include "core/AppPaths.h"
#include "core/Config.h"
#include "core/GlobalClient.h"
#include "core/PendingRequests.h"
#include "messaging/MsgBox.h"
#include "shell/MainFrm.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QMap>
#include <QPaintEvent>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

using namespace std::chrono_literals;

namespace {

const char *const ChildSwitch = "--idle-child=";
const char *const ReportPrefix = "idle:";

// The receiver, and what its colleagues leave for it: one-to-one messages from three of them,
// and messages in two groups and a room that test02 shares with it.
const char *const Receiver = "test01";
constexpr qint32 ReceiverId = 10001;
struct TBurstOrder {
    const char *Sender;
    const char *Command; // the sender's command: burst, groupburst or roomburst
    qint32 To;
    int Count;
};
constexpr TBurstOrder Bursts[] = {
    {"test02", "burst", ReceiverId, 800}, {"test03", "burst", ReceiverId, 800},
    {"test04", "burst", ReceiverId, 800}, {"test02", "groupburst", 101, 600},
    {"test02", "groupburst", 102, 600},   {"test02", "roomburst", 201, 600},
};

constexpr auto SettleSpan = 10s;
constexpr auto MeasuredSpan = 60s;
constexpr auto WakesSpan = 10s;
constexpr double AimPercent = 1.0;

// ---- The program, signed in --------------------------------------------------------------

// The unread messages the program waits for before it says it is ready.
int ChildExpects = 0;

// The unread messages held, the blinking rows of every zone view of the main window and how
// many of them are on screen (in a shown list, laid out where they can be seen), and the
// tray's flashing.
QString State()
{
    qint32 sources = 0;
    TMsgBoxManager *box = GlobalClient ? GlobalClient->MsgBoxManager() : nullptr;
    const qint32 unread = box ? box->GetUnReadMsgBoxItemCount(false, sources) : 0;
    int blinking = 0, shown = 0;
    if (frmMain)
        for (TRyZoneView *view : frmMain->findChildren<TRyZoneView *>()) {
            blinking += view->GetBlinkingZoneCount();
            if (view->isVisible())
                for (const TZone *zone : view->ActivePage()->DisplayZoneList())
                    shown += zone->Blinking() ? 1 : 0;
        }
    const bool flashing = frmMain && frmMain->tmFlashTrayIcon->isActive();
    return QStringLiteral("unread %1 blinking %2 shown %3 flashing %4")
        .arg(unread)
        .arg(blinking)
        .arg(shown)
        .arg(flashing ? 1 : 0);
}

// What wakes the idle program: the timer events of a span by receiver (a timer object by its
// interval and owner, a widget's own timers by its class), and the paint events by widget
// class with the area they asked to paint.
class TWakeCounter : public QObject {
public:
    bool eventFilter(QObject *AObject, QEvent *AEvent) override
    {
        if (AEvent->type() == QEvent::Timer) {
            ++FTimers[Describe(AObject)];
        } else if (AEvent->type() == QEvent::Paint) {
            TPaints &paints = FPaints[QString::fromLatin1(AObject->metaObject()->className())];
            ++paints.Events;
            for (const QRect &rect : static_cast<QPaintEvent *>(AEvent)->region())
                paints.Pixels += qint64(rect.width()) * rect.height();
        }
        return false;
    }
    // The busiest first, at most ALines of each.
    QString Summary(int ALines) const
    {
        QStringList lines;
        QList<QPair<int, QString>> timers;
        for (auto it = FTimers.begin(); it != FTimers.end(); ++it)
            timers.append({it.value(), it.key()});
        std::sort(timers.begin(), timers.end(), std::greater<>());
        for (const auto &[count, what] : timers.mid(0, ALines))
            lines << QStringLiteral("timer %1 %2").arg(count).arg(what);
        QList<QPair<qint64, QString>> paints;
        for (auto it = FPaints.begin(); it != FPaints.end(); ++it)
            paints.append({it.value().Pixels, QStringLiteral("%1 events %2 px %3")
                                                  .arg(it.value().Events)
                                                  .arg(it.value().Pixels)
                                                  .arg(it.key())});
        std::sort(paints.begin(), paints.end(), std::greater<>());
        for (const auto &paint : paints.mid(0, ALines))
            lines << QStringLiteral("paint ") + paint.second;
        return lines.join(u'|');
    }

private:
    struct TPaints {
        int Events = 0;
        qint64 Pixels = 0;
    };
    static QString Describe(QObject *AObject)
    {
        const QObject *owner = AObject->parent();
        const QString ownerName =
            owner ? QString::fromLatin1(owner->metaObject()->className()) : QStringLiteral("-");
        if (const auto *timer = qobject_cast<QTimer *>(AObject))
            return QStringLiteral("QTimer %1 %2 ms of %3")
                .arg(timer->objectName().isEmpty() ? QStringLiteral("(no name)")
                                                   : timer->objectName())
                .arg(timer->interval())
                .arg(ownerName);
        return QStringLiteral("%1 in %2")
            .arg(QString::fromLatin1(AObject->metaObject()->className()), ownerName);
    }
    QMap<QString, int> FTimers;
    QMap<QString, TPaints> FPaints;
};

void Report(const QString &AState)
{
    std::printf("%s %s\n", ReportPrefix, qPrintable(AState));
    std::fflush(stdout);
}

// Watches, from the start of the application, for the main window holding every message
// (AExpected), says so, and then says its state whenever asked ("state" on its input). The
// watch ends once it has said it, so that it adds nothing to the idle program.
void WatchSignedIn(int AExpected)
{
    auto *timer = new QTimer(QCoreApplication::instance());
    timer->setInterval(100);
    QObject::connect(timer, &QTimer::timeout, [timer, AExpected] {
        if (!frmMain || !frmMain->isVisible() || !GlobalClient || !GlobalClient->Logined())
            return;
        qint32 sources = 0;
        if (GlobalClient->MsgBoxManager()->GetUnReadMsgBoxItemCount(false, sources) < AExpected)
            return;
        // The sign-in's own work (thousands of receipts answered) is not idleness: the measure
        // starts once no request waits for its answer.
        if (GlobalClient->PendingRequests().Count() > 0)
            return;
        timer->stop();
        // The recent conversations, where every source of the unread messages has its
        // blinking row on screen.
        frmMain->pgctrlClient->SetActivePage(frmMain->tbRecentItems);
        Report(QStringLiteral("ready ") + State());
    });
    timer->start();
    static std::unique_ptr<QSocketNotifier> input;
    input = ReadPeerCommands([](const QByteArray &ALine) {
        const QList<QByteArray> words = ALine.trimmed().split(' ');
        if (words.value(0) == "state") {
            Report(QStringLiteral("state ") + State());
        } else if (words.value(0) == "wakes") {
            // "wakes SECONDS": counts over that span, then says what it counted.
            auto *counter = new TWakeCounter;
            QCoreApplication::instance()->installEventFilter(counter);
            QTimer::singleShot(words.value(1).toInt() * 1000, [counter] {
                QCoreApplication::instance()->removeEventFilter(counter);
                Report(QStringLiteral("wakes ") + counter->Summary(12));
                delete counter;
            });
        }
    });
}

int ExpectedUnread()
{
    int count = 0;
    for (const TBurstOrder &burst : Bursts)
        count += burst.Count;
    return count;
}

// ---- This benchmark --------------------------------------------------------------------

std::optional<TestServer> *Server = nullptr;
QTemporaryDir *Home = nullptr;
bool Filled = false;

// Runs the event loop for the span (the child's output is read meanwhile).
void Hold(std::chrono::milliseconds ASpan)
{
    QEventLoop loop;
    QTimer::singleShot(ASpan, &loop, &QEventLoop::quit);
    loop.exec();
}

// Every colleague signs in, sends its bursts, and ends once the server took every message.
bool FillOfflineStore(quint16 APort)
{
    std::vector<std::unique_ptr<PeerProcess>> senders;
    std::vector<int> expected;
    // One sender process per colleague, in the order of their first burst.
    QStringList names;
    for (const TBurstOrder &burst : Bursts)
        if (!names.contains(QLatin1String(burst.Sender)))
            names << QLatin1String(burst.Sender);
    for (const QString &name : names) {
        senders.push_back(std::make_unique<PeerProcess>(
            QStringLiteral("tolva-senderpeer"), QStringList{QString::number(APort), name}));
        expected.push_back(0);
    }
    for (const auto &sender : senders)
        if (!sender->WaitFor(QStringLiteral("ready"), 60s))
            return false;
    for (const TBurstOrder &burst : Bursts) {
        const qsizetype i = names.indexOf(QLatin1String(burst.Sender));
        senders[i]->Send(QByteArray(burst.Command) + ' ' + QByteArray::number(burst.To) + ' '
                         + QByteArray::number(burst.Count));
        expected[i] += burst.Count;
    }
    // Counted as they come: the output grows by a line a message. A refused message ends the
    // wait, and the fill fails.
    std::vector<qsizetype> looked(senders.size(), 0);
    std::vector<int> answered(senders.size(), 0);
    bool refused = false;
    const bool done = Until(
        [&] {
            bool all = true;
            for (size_t i = 0; i < senders.size(); ++i) {
                const QString output = senders[i]->Output();
                for (qsizetype at = output.indexOf(QStringLiteral("answered "), looked[i]);
                     at >= 0; at = output.indexOf(QStringLiteral("answered "), at + 1)) {
                    ++answered[i];
                    looked[i] = at + 1;
                }
                refused = refused || output.contains(QStringLiteral("refused "));
                all = all && answered[i] >= expected[i];
            }
            return all || refused;
        },
        10min);
    if (refused)
        std::fprintf(stderr, "a colleague's message was refused\n");
    return done && !refused;
}

// The network entry that points the program's home at the run's server.
void PointHomeAtServer(const QString &AHome, quint16 APort)
{
    qputenv("TOLVA_HOME", AHome.toUtf8());
    QDir().mkpath(AppPaths::Config());
    TNetworkOptions networks(nullptr);
    networks.Clear();
    TNetworkItem *item = networks.Add();
    item->SetNetworkName(QStringLiteral("bench"));
    item->SetAddress(QStringLiteral("127.0.0.1"));
    item->SetPort(APort);
    if (!networks.SaveData())
        qFatal("the network list cannot be written");
}

// The next report of the program without its prefix; empty when it ended or said nothing in
// time.
QString NextReport(QProcess &AChild, std::chrono::milliseconds ATimeout)
{
    QDeadlineTimer deadline(ATimeout);
    for (;;) {
        while (AChild.canReadLine()) {
            const QString line = QString::fromUtf8(AChild.readLine()).trimmed();
            if (line.startsWith(QLatin1String(ReportPrefix)))
                return line.mid(int(std::strlen(ReportPrefix))).trimmed();
        }
        if (deadline.hasExpired() || AChild.state() != QProcess::Running)
            return QString();
        AChild.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
    }
}

// "unread 4200 blinking 6 shown 2 flashing 1" as its numbers.
struct TIdleState {
    int Unread = 0;
    int Blinking = 0;
    int Shown = 0; // blinking rows on screen
    bool Flashing = false;
};

TIdleState ParseState(const QString &AReport)
{
    const QStringList words = AReport.split(u' ');
    const auto after = [&](const char *AWord) {
        return words.value(words.indexOf(QLatin1String(AWord)) + 1).toInt();
    };
    return {after("unread"), after("blinking"), after("shown"), after("flashing") != 0};
}

struct TFigures {
    double Program = -1;  // percent of a core, the program's own process
    double Children = -1; // the processes it started
    TIdleState Before, After;
    QString Wakes;            // what woke the program, "|" between the lines
    double SignInSeconds = 0; // from the start until it held every message and had its answers
};
TFigures Figures;

void Idle(benchmark::State &AState)
{
    if (!Server->has_value() || !(*Server)->Started()) {
        AState.SkipWithError("tolva-server did not start");
        return;
    }
    if (!Filled) {
        AState.SkipWithError("the colleagues did not send every message");
        return;
    }
    const QString profile = Home->filePath(QStringLiteral("program"));
    for (auto _ : AState) {
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        if (!environment.contains(QStringLiteral("QT_QPA_PLATFORM")))
            environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("TOLVA_HOME"), profile);
        child.setProcessEnvironment(environment);
        child.setStandardErrorFile(Home->filePath(QStringLiteral("program.log")));
        child.start(QCoreApplication::applicationFilePath(),
                    {QLatin1String(ChildSwitch) + QString::number(ExpectedUnread()), "-user",
                     QLatin1String(Receiver), "-pwd", "tolva-demo"});
        child.waitForStarted(30000);
        QElapsedTimer signIn;
        signIn.start();
        const QString ready = NextReport(child, 10min);
        if (!ready.startsWith(QLatin1String("ready "))) {
            QFile log(Home->filePath(QStringLiteral("program.log")));
            if (log.open(QIODevice::ReadOnly))
                std::fprintf(stderr, "%s\n", log.readAll().right(4000).constData());
            AState.SkipWithError("the program did not sign in with every message");
            return;
        }
        Figures.Before = ParseState(ready);
        Figures.SignInSeconds = double(signIn.elapsed()) / 1000;
        Hold(SettleSpan);
        // For a profiler to attach to the span (perf record -p PID).
        std::printf("measuring the program (pid %lld) for %d s\n", child.processId(),
                    int(MeasuredSpan.count()));
        std::fflush(stdout);
        const TTreeTicks before = ProcessTreeCpuTicks(child.processId());
        QElapsedTimer clock;
        clock.start();
        Hold(MeasuredSpan);
        const TTreeCpu spent = TreeCpuSince(child.processId(), before);
        const double seconds = double(clock.nsecsElapsed()) / 1e9;
        child.write("state\n");
        Figures.After = ParseState(NextReport(child, 60s));
        // Then, no longer measured, what woke it.
        child.write(QByteArray("wakes ") + QByteArray::number(int(WakesSpan.count())) + '\n');
        Figures.Wakes = NextReport(child, WakesSpan + 60s).mid(int(std::strlen("wakes ")));
        Figures.Program = CorePercent(spent.Root, seconds);
        Figures.Children = CorePercent(spent.Children, seconds);
        AState.SetIterationTime(seconds);
        child.closeWriteChannel();
        if (!child.waitForFinished(30000)) {
            child.kill();
            child.waitForFinished(10000);
        }
    }
    AState.counters["program_pct"] = Figures.Program;
    AState.counters["children_pct"] = Figures.Children;
    AState.counters["unread"] = Figures.Before.Unread;
    AState.counters["blinking_rows"] = Figures.After.Blinking;
}

void PrintSummary()
{
    if (Figures.Program < 0) {
        std::printf("\nidle program: not measured in this run\n");
        return;
    }
    const double all = Figures.Program + Figures.Children;
    std::printf("\nSigned in with every message and every answer in %.1f s\n",
                Figures.SignInSeconds);
    std::printf("Idle with %d unread messages, %d rows blinking (%d on screen), tray %s (at the "
                "end: %d rows, %d on screen, tray %s)\n",
                Figures.Before.Unread, Figures.Before.Blinking, Figures.Before.Shown,
                Figures.Before.Flashing ? "flashing" : "still", Figures.After.Blinking,
                Figures.After.Shown, Figures.After.Flashing ? "flashing" : "still");
    std::printf("What woke it in %d s after the measure:\n", int(WakesSpan.count()));
    for (const QString &line : Figures.Wakes.split(u'|', Qt::SkipEmptyParts))
        std::printf("    %s\n", qPrintable(line));
    std::printf("%-34s %6.2f %% of a core\n", "the program's process", Figures.Program);
    std::printf("%-34s %6.2f %% of a core\n", "the processes it started", Figures.Children);
    const bool blinking = Figures.After.Blinking > 0 && Figures.After.Flashing;
    std::printf("%-34s %6.2f %% aim %4.1f %% %s\n", "idle program, all its processes", all,
                AimPercent,
                !blinking          ? "MISSED (its notices stopped blinking)"
                : all < AimPercent ? "met"
                                   : "MISSED");
}

} // namespace

int main(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], ChildSwitch, std::strlen(ChildSwitch)) == 0) {
            ChildExpects = std::atoi(argv[i] + std::strlen(ChildSwitch));
            qAddPreRoutine([] { WatchSignedIn(ChildExpects); });
            return RunProgram(argc, argv);
        }
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    QTemporaryDir home;
    Home = &home;
    std::optional<TestServer> server;
    server.emplace(QStringList{QStringLiteral("--demo")});
    Server = &server;
    if (server->Started()) {
        PointHomeAtServer(home.filePath(QStringLiteral("program")), server->Port());
        QElapsedTimer clock;
        clock.start();
        Filled = FillOfflineStore(server->Port());
        std::printf("%d messages sent to %s in %.1f s\n", ExpectedUnread(), Receiver,
                    double(clock.elapsed()) / 1000);
    } else {
        std::fprintf(stderr, "tolva-server did not start: %s\n", qPrintable(server->Log()));
    }
    benchmark::RegisterBenchmark("Idle/SignedInWithUnread", Idle)
        ->UseManualTime()
        ->Unit(benchmark::kSecond)
        ->Iterations(1);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    PrintSummary();
    server.reset();
    Server = nullptr;
    Home = nullptr;
    return 0;
}
