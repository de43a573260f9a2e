// The quit signals: the handler only writes the signal's number to two pipes, one read by the
// event loop, one by the backstop thread, which waits there and then for the grace time.
#include "platform/QuitSignals.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <pthread.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// [0]: written by the handler, [1]: read. One pair for the loop, one for the backstop.
int loopFds[2] = {-1, -1};
int backstopFds[2] = {-1, -1};

void OnQuitSignal(int ASignal)
{
    const int saved = errno;
    const char number = char(ASignal);
    [[maybe_unused]] ssize_t written = ::write(loopFds[0], &number, 1);
    written = ::write(backstopFds[0], &number, 1);
    errno = saved;
}

void CloseBoth(int AFds[2])
{
    for (int i = 0; i < 2; ++i) {
        if (AFds[i] >= 0)
            ::close(AFds[i]);
        AFds[i] = -1;
    }
}

} // namespace

TQuitSignals::TQuitSignals(std::function<void()> AOnQuit, std::chrono::milliseconds AGrace)
    : FOnQuit(std::move(AOnQuit))
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, loopFds) != 0)
        return;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, backstopFds) != 0) {
        CloseBoth(loopFds);
        return;
    }
    // A burst of signals never blocks the handler.
    ::fcntl(loopFds[0], F_SETFL, O_NONBLOCK);
    ::fcntl(backstopFds[0], F_SETFL, O_NONBLOCK);
    FNotifier = std::make_unique<QSocketNotifier>(loopFds[1], QSocketNotifier::Read);
    QObject::connect(FNotifier.get(), &QSocketNotifier::activated, [this] {
        char number;
        [[maybe_unused]] const ssize_t got = ::read(loopFds[1], &number, 1);
        if (FOnQuit)
            FOnQuit();
    });
    FBackstop = std::thread([this, AGrace] { Watch(AGrace); });
    struct sigaction action {};
    action.sa_handler = OnQuitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    FInstalled = true;
}

TQuitSignals::~TQuitSignals()
{
    if (!FInstalled)
        return;
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    FNotifier.reset();
    // The backstop reads the end of its stream and stops, whether it waits for a signal or
    // counts the grace time down.
    ::shutdown(backstopFds[0], SHUT_WR);
    FBackstop.join();
    CloseBoth(backstopFds);
    CloseBoth(loopFds);
}

void TQuitSignals::Watch(std::chrono::milliseconds AGrace)
{
    // The signals go to the other threads: this one only waits.
    sigset_t quit;
    sigemptyset(&quit);
    sigaddset(&quit, SIGINT);
    sigaddset(&quit, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &quit, nullptr);
    char number = 0;
    if (::read(backstopFds[1], &number, 1) != 1)
        return;
    // Further signals while the time runs change nothing; the end of the stream stops it.
    const auto deadline = std::chrono::steady_clock::now() + AGrace;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        pollfd watched{backstopFds[1], POLLIN, 0};
        if (::poll(&watched, 1, int(left.count())) > 0) {
            char more;
            if (::read(backstopFds[1], &more, 1) == 0)
                return;
        }
    }
    std::signal(number, SIG_DFL);
    ::kill(::getpid(), number);
}
