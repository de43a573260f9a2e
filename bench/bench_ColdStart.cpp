// Cold start: a new process until its first top-level window is mapped, with its memory at
// that moment (the proportional set sizes of the process and every process it started, such
// as the browser's renderers, and beside them their unique set sizes: the proportional ones
// charge shared libraries to whoever maps them and so move with what else runs on the
// desktop, the unique ones do not), on an X server of the run's own (Xvfb), for the program (its
// login window), a bare QApplication with an empty QWidget, and Psi+ where it is installed,
// all in the same run and measured the same way: this process watches the root window for
// the map and reads the child's memory when it comes, then ends the child. The first start of
// each kind is a warm-up (it also installs the program's skins into its home, kept between
// starts).
//
// Then the program signed in to a stand-in server at once (-user/-pwd): its memory with the
// main window and the sign-in's popups shown, the time from asking for a conversation window
// (what a double click on a contact does) to its history shown, for the first conversation
// and for further ones, and the memory with one conversation open. The child reports each
// state on its standard output and waits there while this process reads its memory. A
// further conversation is asked for after a person's pause (the program's loop turning, as
// while the person goes back to the contact list); a few more, back to back, are printed
// beside them with no aim. Where the signed-in memory goes is printed last, by process and
// by part, with what each part would take were the program alone on the machine: the
// proportional sizes fall as other programs on the machine map the same libraries.
//
// Aims: the login window starts in no more time and memory than Psi+'s first window; signed
// in under 150 MiB, with one conversation under 250 MiB; the first conversation shown in under
// 300 ms, further ones in under 100 ms. The summary at the end says by how much each is met
// or missed.
#include "shell/ProgramStart.h"

#include "WidgetBench.h"

#include "common/TestServer.h"

#include "chatview/WebBrowser.h"
#include "chatwindows/ChatFrm.h"
#include "core/AppPaths.h"
#include "core/Config.h"
#include "dialogwizard/DialogWizard.h"
#include "shell/HintFrm.h"
#include "shell/MainFrm.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <benchmark/benchmark.h>

#include <xcb/xcb.h>

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

using namespace std::chrono_literals;

namespace {

const char *const ChildSwitch = "--cold-start-child=";

// ---- The signed-in child ---------------------------------------------------------------

const char *const ReportPrefix = "cold-start:";
constexpr qint32 PeerUserIds[] = {10002, 10003, 10004, 10005, 10006};
// Further conversations opened one right after another, with no pause between them.
constexpr qint32 QuickPeerUserIds[] = {10007, 10008, 10009, 10010};
// What a person takes between seeing one conversation and double-clicking the next contact;
// the program's event loop turns meanwhile, as it does while the person moves the mouse.
constexpr auto PersonsPause = 1s;

// Tells the parent of a state and waits until it has read the memory.
void Report(const QString &AState)
{
    std::printf("%s %s\n", ReportPrefix, qPrintable(AState));
    std::fflush(stdout);
    char line[64];
    if (!std::fgets(line, sizeof line, stdin))
        std::exit(0);
}

bool PopupsReady()
{
    QList<THtmlHintForm *> popups;
    for (TfrmHint *form : HintForms())
        popups << form;
    for (bool rooms : {false, true})
        for (TfrmTeamHint *form : TeamHintForms(rooms))
            popups << form;
    for (TfrmMobileHint *form : MobileHintForms())
        popups << form;
    for (THtmlHintForm *form : popups)
        if (form->isVisible() && !form->WebBrowserBox->HasInitWebBrowser())
            return false;
    return true;
}

int VisiblePopups()
{
    int count = 0;
    for (TfrmHint *form : HintForms())
        count += form->isVisible();
    for (bool rooms : {false, true})
        for (TfrmTeamHint *form : TeamHintForms(rooms))
            count += form->isVisible();
    for (TfrmMobileHint *form : MobileHintForms())
        count += form->isVisible();
    return count;
}

// Opens the conversation with a user as a double click on the contact does, and waits until
// its page shows the history; the milliseconds it took, or -1.
double OpenConversation(qint32 AUserId)
{
    QElapsedTimer clock;
    clock.start();
    DialogWizard->OpenChatForm(AUserId, false);
    TfrmChat *form = FindChatForm(AUserId);
    if (!form || !Until([&] { return form->PageReady(); }, 60s))
        return -1;
    return double(clock.nsecsElapsed()) / 1e6;
}

// Drives the signed-in program from inside: a timer started with the application object
// watches for the main window, then reports the states above one after the other.
void DriveSignedIn()
{
    auto *timer = new QTimer(QCoreApplication::instance());
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [timer] {
        if (!frmMain || !frmMain->isVisible() || !DialogWizard)
            return;
        timer->stop();
        // The sign-in's popups come from its replies and a short delay after the main window;
        // a user who sees none (the server had no notice, the sign-in note is off by default)
        // gets the sign-in note, so that every run measures one popup.
        if (!Until([] { return VisiblePopups() > 0; }, 3s)) {
            // What such a user's program holds: no page is shown, so no page engine runs.
            Report(QStringLiteral("no-page"));
            DialogWizard->OpenHintForm(
                QStringLiteral("登录成功"),
                DialogWizard->MakeHintFormHtml_State_OK(
                    QStringLiteral("你好！"), QStringLiteral("当前是第&nbsp;1&nbsp;次登录")),
                false, 10);
        }
        Until(PopupsReady, 30s);
        Report(QStringLiteral("signed-in %1").arg(VisiblePopups()));
        const double first = OpenConversation(PeerUserIds[0]);
        Report(QStringLiteral("conversation %1").arg(first));
        QStringList next;
        for (size_t i = 1; i < std::size(PeerUserIds); ++i) {
            RunEventsFor(PersonsPause);
            next << QString::number(OpenConversation(PeerUserIds[i]));
        }
        Report(QStringLiteral("next %1").arg(next.join(u' ')));
        QStringList quick;
        for (qint32 user : QuickPeerUserIds)
            quick << QString::number(OpenConversation(user));
        Report(QStringLiteral("quick %1").arg(quick.join(u' ')));
        QCoreApplication::exit(0);
    });
    timer->start();
}

// Xvfb on a display it picks itself, with a connection that sees every top-level window
// mapped on it.
class XServer {
public:
    // A display another X server was starting or leaving at the same moment can refuse the
    // connection; a new start takes another.
    XServer()
    {
        for (int attempt = 0; attempt < 5 && !FReady; ++attempt) {
            FReady = Start();
            if (!FReady)
                Stop();
        }
    }
    ~XServer() { Stop(); }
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
    bool Start()
    {
        int pipeFds[2];
        if (::pipe(pipeFds) != 0)
            return false;
        FProcess.setProgram(QStringLiteral("Xvfb"));
        FProcess.setArguments({"-displayfd", QString::number(pipeFds[1]), "-screen", "0",
                               "1280x1024x24", "-nolisten", "tcp"});
        FProcess.setStandardErrorFile(QProcess::nullDevice());
        FProcess.setChildProcessModifier([fd = pipeFds[0]] { ::close(fd); });
        FProcess.start();
        ::close(pipeFds[1]);
        // Xvfb writes the display number once it accepts connections.
        char number[16] = {};
        ssize_t read = -1;
        if (FProcess.waitForStarted(30000)) {
            do
                read = ::read(pipeFds[0], number, sizeof number - 1);
            while (read < 0 && errno == EINTR);
        }
        ::close(pipeFds[0]);
        if (read <= 0) {
            std::fprintf(stderr, "Xvfb gave no display number (%s)\n",
                         qPrintable(FProcess.errorString()));
            return false;
        }
        FDisplay = QStringLiteral(":%1").arg(QByteArray(number, int(read)).trimmed());
        FConnection = xcb_connect(FDisplay.toLatin1().constData(), nullptr);
        if (const int error = xcb_connection_has_error(FConnection)) {
            std::fprintf(stderr, "no connection to Xvfb on %s (xcb error %d)\n",
                         qPrintable(FDisplay), error);
            return false;
        }
        const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(FConnection)).data;
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(FConnection, screen->root, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(FConnection);
        return true;
    }
    void Stop()
    {
        if (FConnection)
            xcb_disconnect(FConnection);
        FConnection = nullptr;
        FProcess.terminate();
        FProcess.waitForFinished(10000);
    }

    QProcess FProcess;
    QString FDisplay;
    xcb_connection_t *FConnection = nullptr;
    bool FReady = false;
};

XServer *Screen = nullptr;
QTemporaryDir *Home = nullptr;
std::optional<TestServer> *Server = nullptr;

// What the summary compares: the mean of each figure, by name.
std::map<std::string, double> Figures;
// Where the signed-in program's memory went in the last run, signed in and with a conversation.
std::optional<TMemoryParts> SignedInParts, ConversationParts;

int RunChild(const char *AKind, int argc, char **argv)
{
    if (std::strcmp(AKind, "tolva") == 0)
        return RunProgram(argc, argv);
    if (std::strcmp(AKind, "signed-in") == 0) {
        qAddPreRoutine(DriveSignedIn);
        return RunProgram(argc, argv);
    }
    QApplication app(argc, argv);
    QWidget widget;
    widget.resize(400, 300);
    widget.show();
    return app.exec();
}

// A child on the run's X server with a profile of its own in the run's folder (AProfile).
void PrepareChild(QProcess &AChild, const QString &AProfile)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DISPLAY", Screen->Display());
    environment.remove("WAYLAND_DISPLAY");
    environment.remove("QT_QPA_PLATFORM");
    environment.insert("TOLVA_HOME", Home->filePath(AProfile));
    environment.insert("HOME", Home->path());
    environment.insert("XDG_CONFIG_HOME", Home->filePath("config"));
    environment.insert("XDG_DATA_HOME", Home->filePath("data"));
    environment.insert("XDG_CACHE_HOME", Home->filePath("cache"));
    AChild.setProcessEnvironment(environment);
    // The last start's messages stay in the run's folder, for a start that failed.
    AChild.setStandardErrorFile(Home->filePath(AProfile + QStringLiteral(".log")));
}

// What the last start of a profile wrote on its standard error.
void PrintChildLog(const QString &AProfile)
{
    QFile log(Home->filePath(AProfile + QStringLiteral(".log")));
    if (log.open(QIODevice::ReadOnly))
        std::fprintf(stderr, "%s\n", log.readAll().right(4000).constData());
}

void EndChild(QProcess &AChild)
{
    AChild.terminate();
    if (!AChild.waitForFinished(10000)) {
        AChild.kill();
        AChild.waitForFinished(10000);
    }
}

struct TStart {
    double Seconds = 0;
    TMemory Memory;
};

// One start of the program with the arguments until its first window is mapped.
std::optional<TStart> StartOnce(const QString &AProgram, const QStringList &AArguments)
{
    QProcess child;
    PrepareChild(child, QStringLiteral("tolva"));
    child.setStandardOutputFile(QProcess::nullDevice());
    Screen->Drain();
    QElapsedTimer clock;
    clock.start();
    child.start(AProgram, AArguments);
    std::optional<TStart> result;
    if (child.waitForStarted(30000) && Screen->WaitForMap(60000))
        result = TStart{double(clock.nsecsElapsed()) / 1e9, ProgramMemory(child.processId())};
    EndChild(child);
    return result;
}

void ColdStart(benchmark::State &AState, const std::string &AName, const QString &AProgram,
               const QStringList &AArguments)
{
    if (!Screen->Ready()) {
        AState.SkipWithError("Xvfb did not start");
        return;
    }
    if (!StartOnce(AProgram, AArguments)) {
        AState.SkipWithError("the first window was not mapped");
        return;
    }
    double seconds = 0, kib = 0, unique = 0, processes = 0;
    for (auto _ : AState) {
        const std::optional<TStart> start = StartOnce(AProgram, AArguments);
        if (!start) {
            AState.SkipWithError("the first window was not mapped");
            return;
        }
        AState.SetIterationTime(start->Seconds);
        seconds += start->Seconds;
        kib += double(start->Memory.KiB);
        unique += double(start->Memory.UniqueKiB);
        processes += start->Memory.Processes;
    }
    const double n = double(AState.iterations());
    AState.counters["pss_MiB"] = kib / 1024.0 / n;
    AState.counters["uss_MiB"] = unique / 1024.0 / n;
    AState.counters["processes"] = processes / n;
    Figures[AName + " ms"] = seconds * 1000 / n;
    Figures[AName + " MiB"] = kib / 1024.0 / n;
    Figures[AName + " USS MiB"] = unique / 1024.0 / n;
}

void Register(const char *AName, const QString &AProgram, const QStringList &AArguments)
{
    const std::string name = AName;
    benchmark::RegisterBenchmark(AName,
                                 [name, AProgram, AArguments](benchmark::State &AState) {
                                     ColdStart(AState, name, AProgram, AArguments);
                                 })
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(8);
}

// The next report of the signed-in child ("signed-in 1", "conversation 212.5", ...), without
// its prefix; empty when the child ended or said nothing in time.
QString NextReport(QProcess &AChild)
{
    QDeadlineTimer deadline(120000);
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

// The signed-in program: memory with the main window and its popups, the first conversation's
// open time and the memory with it open, and the open time of further conversations.
void SignedIn(benchmark::State &AState)
{
    if (!Screen->Ready() || !Server->has_value() || !(*Server)->Started()) {
        AState.SkipWithError("Xvfb or tolva-server did not start");
        return;
    }
    const QString self = QCoreApplication::applicationFilePath();
    double signedIn = 0, conversation = 0, first = 0, next = 0, popups = 0, processes = 0;
    double signedInUnique = 0, conversationUnique = 0;
    double quick = 0, noPageKiB = 0, noPageUniqueKiB = 0, noPageProcesses = 0;
    int nextCount = 0, quickCount = 0, noPageCount = 0;
    for (auto _ : AState) {
        QProcess child;
        PrepareChild(child, QStringLiteral("signed-in"));
        child.start(self, {QLatin1String(ChildSwitch) + "signed-in", "-user", "test01", "-pwd",
                           "tolva-demo"});
        child.waitForStarted(30000);
        QString state = NextReport(child);
        if (state == QLatin1String("no-page")) {
            const TMemory noPage = ProgramMemory(child.processId());
            noPageKiB += double(noPage.KiB);
            noPageUniqueKiB += double(noPage.UniqueKiB);
            noPageProcesses += noPage.Processes;
            ++noPageCount;
            child.write("go\n");
            state = NextReport(child);
        }
        if (!state.startsWith(QLatin1String("signed-in "))) {
            EndChild(child);
            PrintChildLog(QStringLiteral("signed-in"));
            AState.SkipWithError("the program did not sign in");
            EndChild(child);
            return;
        }
        popups += state.section(u' ', 1).toDouble();
        const TMemory afterSignIn = ProgramMemory(child.processId());
        SignedInParts = ProgramMemoryParts(child.processId());
        signedIn += double(afterSignIn.KiB);
        signedInUnique += double(afterSignIn.UniqueKiB);
        child.write("go\n");
        const QString opened = NextReport(child);
        const double firstMs = opened.section(u' ', 1).toDouble();
        if (!opened.startsWith(QLatin1String("conversation ")) || firstMs < 0) {
            AState.SkipWithError("the first conversation was not shown");
            EndChild(child);
            return;
        }
        first += firstMs;
        const TMemory withConversation = ProgramMemory(child.processId());
        ConversationParts = ProgramMemoryParts(child.processId());
        conversation += double(withConversation.KiB);
        conversationUnique += double(withConversation.UniqueKiB);
        processes += withConversation.Processes;
        AState.SetIterationTime(firstMs / 1000);
        child.write("go\n");
        // The further conversations after a person's pause, then back to back.
        for (auto [sum, count] : {std::pair{&next, &nextCount}, std::pair{&quick, &quickCount}}) {
            for (const QString &ms : NextReport(child).section(u' ', 1).split(u' ')) {
                if (ms.toDouble() < 0) {
                    AState.SkipWithError("a further conversation was not shown");
                    EndChild(child);
                    return;
                }
                *sum += ms.toDouble();
                ++*count;
            }
            child.write("go\n");
        }
        child.waitForFinished(30000);
        EndChild(child);
    }
    const double n = double(AState.iterations());
    AState.counters["signed_in_MiB"] = signedIn / 1024.0 / n;
    AState.counters["signed_in_uss_MiB"] = signedInUnique / 1024.0 / n;
    AState.counters["popups"] = popups / n;
    AState.counters["conversation_MiB"] = conversation / 1024.0 / n;
    AState.counters["conversation_uss_MiB"] = conversationUnique / 1024.0 / n;
    AState.counters["processes"] = processes / n;
    AState.counters["first_ms"] = first / n;
    AState.counters["next_ms"] = nextCount ? next / nextCount : 0;
    AState.counters["quick_ms"] = quickCount ? quick / quickCount : 0;
    Figures["signed-in MiB"] = signedIn / 1024.0 / n;
    Figures["conversation MiB"] = conversation / 1024.0 / n;
    Figures["signed-in USS MiB"] = signedInUnique / 1024.0 / n;
    Figures["conversation USS MiB"] = conversationUnique / 1024.0 / n;
    Figures["first ms"] = first / n;
    Figures["next ms"] = nextCount ? next / nextCount : 0;
    Figures["quick ms"] = quickCount ? quick / quickCount : 0;
    if (noPageCount) {
        Figures["no-page MiB"] = noPageKiB / 1024.0 / noPageCount;
        Figures["no-page USS MiB"] = noPageUniqueKiB / 1024.0 / noPageCount;
        Figures["no-page processes"] = noPageProcesses / noPageCount;
    }
}

// Writes the network entry that points the signed-in program at the run's server.
void PointProfileAtServer(quint16 APort)
{
    qputenv("TOLVA_HOME", Home->filePath(QStringLiteral("signed-in")).toUtf8());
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

// One line per aim: the figure, the aim, and by how much it is met (negative) or missed.
void PrintSummary()
{
    const auto figure = [](const std::string &AName) -> std::optional<double> {
        const auto found = Figures.find(AName);
        return found == Figures.end() ? std::nullopt : std::optional<double>(found->second);
    };
    const auto line = [&](const char *AWhat, const std::string &AName, std::optional<double> AAim,
                          const char *AUnit) {
        const std::optional<double> value = figure(AName);
        if (!value || !AAim) {
            std::printf("%-34s %s\n", AWhat, "not measured in this run");
            return;
        }
        std::printf("%-34s %8.1f %-3s aim %8.1f %-3s %s by %.1f %s\n", AWhat, *value, AUnit, *AAim,
                    AUnit, *value <= *AAim ? "met" : "MISSED",
                    *value <= *AAim ? *AAim - *value : *value - *AAim, AUnit);
    };
    std::printf("\nAims (memory: proportional set sizes of all the program's processes)\n");
    line("login window start vs Psi+", "ColdStart/LoginWindow ms", figure("ColdStart/PsiPlus ms"),
         "ms");
    line("login window memory vs Psi+", "ColdStart/LoginWindow MiB",
         figure("ColdStart/PsiPlus MiB"), "MiB");
    line("signed in (main window, popups)", "signed-in MiB", 150.0, "MiB");
    line("one conversation open", "conversation MiB", 250.0, "MiB");
    line("first conversation shown", "first ms", 300.0, "ms");
    line("further conversations shown", "next ms", 100.0, "ms");
    if (const std::optional<double> quick = figure("quick ms"))
        std::printf("%-34s %8.1f ms  (no aim)\n", "further ones, back to back", *quick);
    if (const std::optional<double> noPage = figure("no-page MiB"))
        std::printf("%-34s %8.1f MiB (no aim; USS %.1f, %.0f processes)\n",
                    "signed in, no popup yet", *noPage, *figure("no-page USS MiB"),
                    *figure("no-page processes"));

    // What each program holds alone: the same on a quiet desktop and a busy one.
    std::printf("\nUnique set sizes (memory no other process shares)\n");
    const auto unique = [&](const char *AWhat, const std::string &AName) {
        const std::optional<double> value = figure(AName);
        if (value)
            std::printf("%-34s %8.1f MiB\n", AWhat, *value);
        else
            std::printf("%-34s %s\n", AWhat, "not measured in this run");
    };
    unique("login window", "ColdStart/LoginWindow USS MiB");
    unique("Psi+ first window", "ColdStart/PsiPlus USS MiB");
    unique("bare Qt window", "ColdStart/BareQWidget USS MiB");
    unique("signed in (main window, popups)", "signed-in USS MiB");
    unique("one conversation open", "conversation USS MiB");
    line("login window unique memory vs Psi+", "ColdStart/LoginWindow USS MiB",
         figure("ColdStart/PsiPlus USS MiB"), "MiB");

    // Where it goes, for the last signed-in start.
    if (SignedInParts)
        PrintMemoryParts("signed in", *SignedInParts);
    if (ConversationParts)
        PrintMemoryParts("one conversation open", *ConversationParts);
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
    // The demo organisation (test01 to test24) for the signed-in figures.
    std::optional<TestServer> server;
    server.emplace(QStringList{QStringLiteral("--demo")});
    Server = &server;
    if (server->Started())
        PointProfileAtServer(server->Port());
    else
        std::fprintf(stderr, "tolva-server did not start: %s\n", qPrintable(server->Log()));
    const QString self = QCoreApplication::applicationFilePath();
    Register("ColdStart/LoginWindow", self, {QLatin1String(ChildSwitch) + "tolva"});
    Register("ColdStart/BareQWidget", self, {QLatin1String(ChildSwitch) + "bare"});
    // The peer, where its Debian package is installed.
    const QString psi = QStandardPaths::findExecutable(QStringLiteral("psi-plus"));
    if (!psi.isEmpty())
        Register("ColdStart/PsiPlus", psi, {});
    else
        std::printf("psi-plus is not installed: no start of the peer in this run\n");
    benchmark::RegisterBenchmark("ColdStart/SignedIn", SignedIn)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(3);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    PrintSummary();
    server.reset();
    Server = nullptr;
    Screen = nullptr;
    Home = nullptr;
    return 0;
}
