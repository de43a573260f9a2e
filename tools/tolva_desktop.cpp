// Runs one program on a desktop of its own: an X server on a free display, with a window
// manager (openbox) managing it, as every Linux desktop has one. Activation, focus after a
// popup, maximising and placement are the window manager's decisions, and the window tests
// that depend on them run here:
//   tolva-desktop [--screen WxH] -- PROGRAM [ARGUMENTS...]
// The program starts only once the window manager really manages the screen (it holds the
// root window's redirection and names itself in _NET_SUPPORTING_WM_CHECK); the run ends with
// the program's exit status, and the X server and the window manager end with it. Many runs
// may go side by side: each X server picks its own free display.
#include <xcb/xcb.h>

#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// A busy machine may take long to start an X server; a broken one never does.
constexpr auto StartWait = std::chrono::seconds(120);

volatile sig_atomic_t ChildPid = 0;

void Forward(int ASignal)
{
    if (ChildPid > 0)
        kill(ChildPid, ASignal);
}

// Starts a program; it is ended with this one, should this one be killed (a test's time-out).
pid_t Start(const std::vector<std::string> &AArgs)
{
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0) {
        std::perror("tolva-desktop: fork");
        std::exit(2);
    }
    if (pid > 0)
        return pid;
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent)
        _exit(127);
    std::vector<char *> argv;
    for (const std::string &arg : AArgs)
        argv.push_back(const_cast<char *>(arg.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    std::fprintf(stderr, "tolva-desktop: cannot start %s: %s\n", argv[0], std::strerror(errno));
    _exit(127);
}

void Stop(pid_t APid)
{
    if (APid <= 0)
        return;
    kill(APid, SIGTERM);
    int status = 0;
    waitpid(APid, &status, 0);
}

bool Exited(pid_t APid)
{
    int status = 0;
    return waitpid(APid, &status, WNOHANG) == APid;
}

int MillisecondsLeft(Clock::time_point ADeadline)
{
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(ADeadline - Clock::now()).count();
    return left > 0 ? int(left) : 0;
}

// The display number the X server writes once it listens, or -1.
int ReadDisplay(int AFd, pid_t AServer, Clock::time_point ADeadline)
{
    std::string text;
    while (text.find('\n') == std::string::npos) {
        pollfd wait{AFd, POLLIN, 0};
        const int ready = poll(&wait, 1, std::min(MillisecondsLeft(ADeadline), 500));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready == 0) {
            if (Exited(AServer) || MillisecondsLeft(ADeadline) == 0)
                return -1;
            continue;
        }
        char buffer[32];
        const ssize_t got = read(AFd, buffer, sizeof buffer);
        if (got <= 0)
            return -1;
        text.append(buffer, size_t(got));
    }
    return std::atoi(text.c_str());
}

xcb_atom_t Atom(xcb_connection_t *AConnection, const char *AName)
{
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
        AConnection, xcb_intern_atom(AConnection, 0, uint16_t(std::strlen(AName)), AName),
        nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

// The window a window's _NET_SUPPORTING_WM_CHECK names, or none.
xcb_window_t CheckWindow(xcb_connection_t *AConnection, xcb_window_t AWindow, xcb_atom_t ACheck)
{
    xcb_get_property_reply_t *reply = xcb_get_property_reply(
        AConnection,
        xcb_get_property(AConnection, 0, AWindow, ACheck, XCB_ATOM_WINDOW, 0, 1), nullptr);
    xcb_window_t named = XCB_WINDOW_NONE;
    if (reply && reply->type == XCB_ATOM_WINDOW && xcb_get_property_value_length(reply) >= 4)
        named = *static_cast<xcb_window_t *>(xcb_get_property_value(reply));
    std::free(reply);
    return named;
}

// Whether a window manager manages the root window: it names a window of its own that names
// itself back. A manager names it only once it holds the root's redirection and its selection
// (a probe of the redirection here would, for a moment, take it from the manager starting).
bool Managed(xcb_connection_t *AConnection, xcb_window_t ARoot, xcb_atom_t ACheck)
{
    const xcb_window_t named = CheckWindow(AConnection, ARoot, ACheck);
    if (named == XCB_WINDOW_NONE)
        return false;
    // Changes of the named window's own property wake the wait too.
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(AConnection, named, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(AConnection);
    return CheckWindow(AConnection, named, ACheck) == named;
}

// Waits until the window manager manages the screen, woken by the root's property changes.
bool WaitForWindowManager(const std::string &ADisplay, pid_t AManager,
                          Clock::time_point ADeadline)
{
    xcb_connection_t *connection = xcb_connect(ADisplay.c_str(), nullptr);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return false;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    const xcb_atom_t check = Atom(connection, "_NET_SUPPORTING_WM_CHECK");
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(connection, root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(connection);
    bool managed = false;
    while (!(managed = Managed(connection, root, check))) {
        if (Exited(AManager) || MillisecondsLeft(ADeadline) == 0)
            break;
        pollfd wait{xcb_get_file_descriptor(connection), POLLIN, 0};
        // Woken by a property change; the short bound only notices a manager that died.
        if (poll(&wait, 1, std::min(MillisecondsLeft(ADeadline), 1000)) > 0)
            while (xcb_generic_event_t *event = xcb_poll_for_event(connection))
                std::free(event);
        if (xcb_connection_has_error(connection))
            break;
    }
    xcb_disconnect(connection);
    return managed;
}

} // namespace

int main(int argc, char **argv)
{
    std::string screen = "1280x1024";
    int first = 1;
    while (first < argc && std::strcmp(argv[first], "--") != 0) {
        if (std::strcmp(argv[first], "--screen") == 0 && first + 1 < argc) {
            screen = argv[first + 1];
            first += 2;
        } else {
            std::fprintf(stderr, "usage: tolva-desktop [--screen WxH] -- PROGRAM [ARGS...]\n");
            return 2;
        }
    }
    if (first + 1 >= argc) {
        std::fprintf(stderr, "usage: tolva-desktop [--screen WxH] -- PROGRAM [ARGS...]\n");
        return 2;
    }
    const auto deadline = Clock::now() + StartWait;

    // The X server picks a free display itself and writes its number to the pipe.
    int pipeFds[2];
    if (pipe(pipeFds) != 0) {
        std::perror("tolva-desktop: pipe");
        return 2;
    }
    const pid_t server = Start({"Xvfb", "-displayfd", std::to_string(pipeFds[1]), "-screen", "0",
                                screen + "x24", "-nolisten", "tcp", "-noreset"});
    close(pipeFds[1]);
    const int number = ReadDisplay(pipeFds[0], server, deadline);
    close(pipeFds[0]);
    if (number < 0) {
        std::fprintf(stderr, "tolva-desktop: the X server did not start\n");
        Stop(server);
        return 2;
    }
    const std::string display = ":" + std::to_string(number);
    setenv("DISPLAY", display.c_str(), 1);
    // The run's own display needs no cookie; one of another server would only mislead.
    unsetenv("XAUTHORITY");
    unsetenv("WAYLAND_DISPLAY");

    const pid_t manager = Start({"openbox", "--sm-disable"});
    if (!WaitForWindowManager(display, manager, deadline)) {
        std::fprintf(stderr, "tolva-desktop: the window manager did not take the screen\n");
        Stop(manager);
        Stop(server);
        return 2;
    }

    setenv("QT_QPA_PLATFORM", "xcb", 1);
    std::vector<std::string> program(argv + first + 1, argv + argc);
    struct sigaction forward {};
    forward.sa_handler = Forward;
    sigaction(SIGTERM, &forward, nullptr);
    sigaction(SIGINT, &forward, nullptr);
    const pid_t child = Start(program);
    ChildPid = child;
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    ChildPid = 0;
    Stop(manager);
    Stop(server);
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) {
        std::fprintf(stderr, "tolva-desktop: %s ended by signal %d\n", program[0].c_str(),
                     WTERMSIG(status));
        return 128 + WTERMSIG(status);
    }
    return 1;
}
