#include "platform/signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <thread>

namespace plat {
namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM};

std::atomic<int> g_received{0};
int g_pipe[2] = {-1, -1};
std::thread g_watcher;

// Runs inside the signal: only async-signal-safe calls.
void OnStopSignal(int number) {
    const int savedErrno = errno;
    if (g_received.fetch_add(1) >= 1) {
        // The second one: the default action, at once.
        ::signal(number, SIG_DFL);
        ::raise(number);
    } else {
        const unsigned char byte = static_cast<unsigned char>(number);
        [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &byte, 1);
    }
    errno = savedErrno;
}

// Turns the byte of a signal into the posted message; a 0 byte ends it.
void Watch(WindowHandle window, unsigned msg) {
    for (;;) {
        unsigned char byte = 0;
        const ssize_t n = ::read(g_pipe[0], &byte, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0 || byte == 0) return;
        PostWindowMessage(window, msg, byte, 0);
    }
}

}  // namespace

void WatchStopSignals(WindowHandle window, unsigned msg) {
    StopWatchingSignals();
    // A process that ends by exit() (Cancel on a help page) ends the
    // watcher first.
    static const bool endsAtExit = std::atexit(StopWatchingSignals) == 0;
    (void)endsAtExit;
    if (::pipe2(g_pipe, O_CLOEXEC) != 0) return;
    g_received = 0;
    g_watcher = std::thread(Watch, window, msg);
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int number : kSignals) ::sigaction(number, &action, nullptr);
}

void StopWatchingSignals() {
    if (g_pipe[1] < 0) return;
    for (int number : kSignals) ::signal(number, SIG_DFL);
    const unsigned char end = 0;
    [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &end, 1);
    if (g_watcher.joinable()) g_watcher.join();
    ::close(g_pipe[0]);
    ::close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
}

int StopSignalsReceived() { return g_received.load(); }

}  // namespace plat
