#include "platform/ui/signals.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <thread>

#include "platform/os/threads.h"

namespace plat {
namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM};

std::atomic<int> g_received{0};
// Made once and never closed: the handler may write to it at any moment,
// and a closed descriptor could meanwhile name another file.
int g_pipe[2] = {-1, -1};
std::thread g_watcher;
// What WatchStopSignals asked for, while it stands: the watcher that could
// not be started then is started by StopSignalsWatchedAsAsked.
bool g_asked = false;
WindowHandle g_window = 0;
unsigned g_msg = 0;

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

// Takes every byte waiting in the pipe; false when there was none.
bool Drain(unsigned char& last) {
    bool any = false;
    unsigned char bytes[16];
    for (;;) {
        const ssize_t n = ::read(g_pipe[0], bytes, sizeof bytes);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return any;
        for (ssize_t i = 0; i < n; ++i) {
            any = true;
            last = bytes[i];
            if (last == 0) return true;
        }
    }
}

// Turns the byte of a signal into the posted message; a 0 byte ends it.
void Watch(WindowHandle window, unsigned msg) {
    for (;;) {
        pollfd wait{g_pipe[0], POLLIN, 0};
        if (::poll(&wait, 1, -1) < 0 && errno != EINTR) return;
        unsigned char byte = 1;
        if (!Drain(byte)) continue;
        if (byte == 0) return;
        PostWindowMessage(window, msg, byte, 0);
    }
}

// Starts the watcher and catches the signals; false when there is no pipe
// or no thread for it (the signals then keep their default action).
bool StartWatching(WindowHandle window, unsigned msg) {
    if (g_pipe[0] < 0 && ::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    unsigned char stale = 0;
    Drain(stale);
    g_received = 0;
    // A process that ends by exit() (Cancel on a help page) ends the
    // watcher first.
    static const bool endsAtExit = std::atexit(StopWatchingSignals) == 0;
    (void)endsAtExit;
    if (!StartThread(g_watcher, [window, msg] { Watch(window, msg); })) return false;
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int number : kSignals) ::sigaction(number, &action, nullptr);
    return true;
}

}  // namespace

bool WatchStopSignals(WindowHandle window, unsigned msg) {
    StopWatchingSignals();
    g_asked = true;
    g_window = window;
    g_msg = msg;
    return StartWatching(window, msg);
}

bool StopSignalsWatchedAsAsked() {
    if (!g_asked || g_watcher.joinable()) return true;
    return StartWatching(g_window, g_msg);
}

void StopWatchingSignals() {
    g_asked = false;
    if (!g_watcher.joinable()) return;
    const unsigned char end = 0;
    [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &end, 1);
    g_watcher.join();
}

int StopSignalsReceived() { return g_received.load(); }

}  // namespace plat
