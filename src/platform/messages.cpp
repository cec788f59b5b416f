/*
 * Keeps one process-wide queue of posted messages and a table that maps each window handle to its
 * handler. PostWindowMessage appends under the lock with a rising sequence number and signals
 * waiters. PumpMessages drains what was queued when it began, while RunMessageLoopUntil waits for
 * a message or a wake and delivers one at a time. Handlers run outside the lock from a shared_ptr
 * copy, so a window destroyed during delivery keeps its running handler alive until it returns.
 */
#include "platform/messages.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace plat {
namespace {

// seq grows by one per post, so the queue stays in post order and PumpMessages can bound a drain
// by it.
struct Posted {
    std::uint64_t seq;
    WindowHandle window;
    unsigned msg;
    std::uintptr_t wParam;
    std::intptr_t lParam;
};

// The one queue. Its lock is held only to change the queue or the window
// table, never while a handler runs.
std::mutex g_mutex;
std::condition_variable g_changed;
std::deque<Posted> g_queue;
std::map<WindowHandle, std::shared_ptr<MessageHandler>> g_windows;
WindowHandle g_nextWindow = 1;
std::uint64_t g_nextSeq = 1;
std::uint64_t g_wakes = 0;

std::mutex g_uiMutex;
std::thread::id g_uiThread;

// Takes the oldest message (not newer than `upTo`) and the handler of its
// window; false when there is none.
bool TakeNext(std::uint64_t upTo, Posted& out, std::shared_ptr<MessageHandler>& handler) {
    std::lock_guard<std::mutex> lock(g_mutex);
    while (!g_queue.empty() && g_queue.front().seq <= upTo) {
        out = g_queue.front();
        g_queue.pop_front();
        auto it = g_windows.find(out.window);
        // A message whose window was destroyed is dropped here and the loop moves on to the next
        // one.
        if (it == g_windows.end()) continue;
        handler = it->second;
        return true;
    }
    return false;
}

void Deliver(const Posted& m, const std::shared_ptr<MessageHandler>& handler) {
    if (handler && *handler) (*handler)(m.msg, m.wParam, m.lParam);
}

}  // namespace

WindowHandle CreateMessageWindow(MessageHandler handler) {
    std::lock_guard<std::mutex> lock(g_mutex);
    WindowHandle window = g_nextWindow++;
    g_windows.emplace(window, std::make_shared<MessageHandler>(std::move(handler)));
    return window;
}

void DestroyMessageWindow(WindowHandle window) {
    std::shared_ptr<MessageHandler> handler;  // released after the lock
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = g_windows.find(window);
    if (it == g_windows.end()) return;
    handler = std::move(it->second);
    g_windows.erase(it);
    // Handles are never reused, since g_nextWindow only grows, so the window's pending messages
    // are removed rather than left to be dropped one by one.
    std::erase_if(g_queue, [window](const Posted& m) { return m.window == window; });
}

bool IsMessageWindow(WindowHandle window) {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_windows.count(window) != 0;
}

bool PostWindowMessage(WindowHandle window, unsigned msg, std::uintptr_t wParam, std::intptr_t lParam) {
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (g_windows.count(window) == 0) return false;
        g_queue.push_back({g_nextSeq++, window, msg, wParam, lParam});
    }
    g_changed.notify_all();
    return true;
}

void MarkUiThread() {
    std::lock_guard<std::mutex> lock(g_uiMutex);
    g_uiThread = std::this_thread::get_id();
}

bool IsUiThread() {
    std::lock_guard<std::mutex> lock(g_uiMutex);
    return g_uiThread == std::this_thread::get_id();
}

int PumpMessages() {
    std::uint64_t upTo;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        // Only messages already posted are drained; with seq 5 and 6 queued, upTo is 6, so a
        // message a handler posts during the pump (seq 7) waits for the next pump instead of
        // looping forever.
        upTo = g_nextSeq - 1;
    }
    int delivered = 0;
    Posted m{};
    std::shared_ptr<MessageHandler> handler;
    while (TakeNext(upTo, m, handler)) {
        Deliver(m, handler);
        // Drops this reference before the next take, so a destroyed window's handler is freed
        // promptly.
        handler.reset();
        ++delivered;
    }
    return delivered;
}

void RunMessageLoopUntil(const std::function<bool()>& done) {
    for (;;) {
        std::uint64_t wakesSeen;
        {
            std::lock_guard<std::mutex> lock(g_mutex);
            wakesSeen = g_wakes;
        }
        // A wake-up that comes after this check is not lost: it changes
        // g_wakes, which the wait below looks at.
        if (done()) return;
        Posted m{};
        std::shared_ptr<MessageHandler> handler;
        {
            std::unique_lock<std::mutex> lock(g_mutex);
            g_changed.wait(lock, [&] { return !g_queue.empty() || g_wakes != wakesSeen; });
        }
        // May find nothing (a bare wake, or another thread took the message); the loop then checks
        // done again.
        if (TakeNext(UINT64_MAX, m, handler)) Deliver(m, handler);
    }
}

void WakeMessageLoop() {
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        ++g_wakes;
    }
    g_changed.notify_all();
}

std::size_t QueuedMessageCount() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_queue.size();
}

}  // namespace plat
