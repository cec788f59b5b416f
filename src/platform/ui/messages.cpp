#include "platform/ui/messages.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/os/clock.h"

namespace plat {
namespace {

struct Posted {
    std::uint64_t seq;
    WindowHandle window;
    unsigned msg;
    std::uintptr_t wParam;
    std::intptr_t lParam;
    std::int64_t dueMs;  // a notice: when it must be delivered at the latest; -1 for other messages
};

using NoticeKey = std::tuple<WindowHandle, unsigned, std::uintptr_t, std::intptr_t>;

NoticeKey KeyOf(const Posted& m) { return {m.window, m.msg, m.wParam, m.lParam}; }

// A handful of entries at most (the notices of the windows that have
// any): searched from the start, never allocated per post.
template <typename T>
bool Holds(const std::vector<T>& list, const T& value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}
template <typename T>
void Drop(std::vector<T>& list, const T& value) {
    const auto at = std::find(list.begin(), list.end(), value);
    if (at != list.end()) list.erase(at);
}

std::int64_t NowMs() {
    if (testclock::Enabled()) return 0;  // every notice is due at once
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// The one queue. Its lock is held only to change the queue or the window
// table, never while a handler runs. The state lives as long as the process,
// so that a thread may still post or wake while the program ends.
struct QueueState {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Posted> queue;
    std::map<WindowHandle, std::shared_ptr<MessageHandler>> windows;
    std::vector<std::pair<WindowHandle, unsigned>> noticeMessages;  // the notice messages of each window
    std::vector<NoticeKey> queuedNotices;                           // the notices in the queue
    std::size_t queuedOthers = 0;       // the messages in the queue that are not notices
    WindowHandle nextWindow = 1;
    std::uint64_t nextSeq = 1;
    std::uint64_t wakes = 0;
    std::mutex uiMutex;
    std::thread::id uiThread;
    std::shared_ptr<ExternalMessageLoop> external;  // guarded by mutex
};

QueueState& Q() {
    static QueueState* state = new QueueState;
    return *state;
}

// Takes the oldest message (not newer than `upTo`) and the handler of its
// window; false when there is none.
bool TakeNext(std::uint64_t upTo, Posted& out, std::shared_ptr<MessageHandler>& handler) {
    QueueState& q = Q();
    std::lock_guard<std::mutex> lock(q.mutex);
    while (!q.queue.empty() && q.queue.front().seq <= upTo) {
        out = q.queue.front();
        q.queue.pop_front();
        if (out.dueMs >= 0)
            Drop(q.queuedNotices, KeyOf(out));
        else
            --q.queuedOthers;
        auto it = q.windows.find(out.window);
        if (it == q.windows.end()) continue;
        handler = it->second;
        return true;
    }
    return false;
}

void Deliver(const Posted& m, const std::shared_ptr<MessageHandler>& handler) {
    if (handler && *handler) (*handler)(m.msg, m.wParam, m.lParam);
}

std::shared_ptr<ExternalMessageLoop> External() {
    QueueState& q = Q();
    std::lock_guard<std::mutex> lock(q.mutex);
    return q.external;
}

void NotifyExternal() {
    if (auto loop = External()) loop->notify();
}

}  // namespace

WindowHandle CreateMessageWindow(MessageHandler handler) {
    QueueState& q = Q();
    std::lock_guard<std::mutex> lock(q.mutex);
    WindowHandle window = q.nextWindow++;
    q.windows.emplace(window, std::make_shared<MessageHandler>(std::move(handler)));
    return window;
}

void DestroyMessageWindow(WindowHandle window) {
    QueueState& q = Q();
    std::shared_ptr<MessageHandler> handler;  // released after the lock
    std::lock_guard<std::mutex> lock(q.mutex);
    auto it = q.windows.find(window);
    if (it == q.windows.end()) return;
    handler = std::move(it->second);
    q.windows.erase(it);
    std::erase_if(q.noticeMessages, [window](const auto& n) { return n.first == window; });
    for (const Posted& m : q.queue) {
        if (m.window != window) continue;
        if (m.dueMs >= 0)
            Drop(q.queuedNotices, KeyOf(m));
        else
            --q.queuedOthers;
    }
    std::erase_if(q.queue, [window](const Posted& m) { return m.window == window; });
}

void SetNoticeMessages(WindowHandle window, std::initializer_list<unsigned> messages) {
    QueueState& q = Q();
    std::lock_guard<std::mutex> lock(q.mutex);
    if (q.windows.count(window) == 0) return;
    std::erase_if(q.noticeMessages, [window](const auto& n) { return n.first == window; });
    for (unsigned msg : messages) q.noticeMessages.emplace_back(window, msg);
}

void HurryNotices() {
    QueueState& q = Q();
    {
        std::lock_guard<std::mutex> lock(q.mutex);
        const std::int64_t now = NowMs();
        bool any = false;
        for (Posted& m : q.queue) {
            if (m.dueMs > now) {
                m.dueMs = now;
                any = true;
            }
        }
        if (!any) return;
    }
    q.changed.notify_all();
    NotifyExternal();
}

bool IsMessageWindow(WindowHandle window) {
    QueueState& q = Q();
    std::lock_guard<std::mutex> lock(q.mutex);
    return q.windows.count(window) != 0;
}

bool PostWindowMessage(WindowHandle window, unsigned msg, std::uintptr_t wParam, std::intptr_t lParam) {
    QueueState& q = Q();
    {
        std::lock_guard<std::mutex> lock(q.mutex);
        if (q.windows.count(window) == 0) return false;
        Posted m{q.nextSeq, window, msg, wParam, lParam, -1};
        if (Holds(q.noticeMessages, std::make_pair(window, msg))) {
            // The one waiting will show the state as it is by then.
            const NoticeKey key = KeyOf(m);
            if (Holds(q.queuedNotices, key)) return true;
            q.queuedNotices.push_back(key);
            m.dueMs = NowMs() + (testclock::Enabled() ? 0 : kNoticeDelayMs);
        } else {
            ++q.queuedOthers;
        }
        ++q.nextSeq;
        q.queue.push_back(m);
    }
    q.changed.notify_all();
    NotifyExternal();
    return true;
}

void MarkUiThread() {
    QueueState& q = Q();
    std::lock_guard<std::mutex> lock(q.uiMutex);
    q.uiThread = std::this_thread::get_id();
}

bool IsUiThread() {
    QueueState& q = Q();
    std::lock_guard<std::mutex> lock(q.uiMutex);
    return q.uiThread == std::this_thread::get_id();
}

int PumpMessages() {
    QueueState& q = Q();
    std::uint64_t upTo;
    {
        std::lock_guard<std::mutex> lock(q.mutex);
        upTo = q.nextSeq - 1;
    }
    int delivered = 0;
    Posted m{};
    std::shared_ptr<MessageHandler> handler;
    while (TakeNext(upTo, m, handler)) {
        Deliver(m, handler);
        handler.reset();
        ++delivered;
    }
    return delivered;
}

void RunMessageLoopUntil(const std::function<bool()>& done) {
    if (auto loop = External()) {
        loop->run(done);
        return;
    }
    QueueState& q = Q();
    for (;;) {
        std::uint64_t wakesSeen;
        {
            std::lock_guard<std::mutex> lock(q.mutex);
            wakesSeen = q.wakes;
        }
        // A wake-up that comes after this check is not lost: it changes
        // the wake count, which the wait below looks at.
        if (done()) return;
        Posted m{};
        std::shared_ptr<MessageHandler> handler;
        {
            std::unique_lock<std::mutex> lock(q.mutex);
            for (;;) {
                if (q.queuedOthers > 0 || q.wakes != wakesSeen) break;
                if (q.queue.empty()) {
                    q.changed.wait(lock);
                    continue;
                }
                // Only notices wait: the first of them is the first due
                // (they all wait the same delay).
                std::int64_t due = 0;
                for (const Posted& p : q.queue)
                    if (p.dueMs >= 0) {
                        due = p.dueMs;
                        break;
                    }
                const std::int64_t now = NowMs();
                if (now >= due) break;
                q.changed.wait_for(lock, std::chrono::milliseconds(due - now));
            }
        }
        if (TakeNext(UINT64_MAX, m, handler)) Deliver(m, handler);
    }
}

void WakeMessageLoop() {
    QueueState& q = Q();
    {
        std::lock_guard<std::mutex> lock(q.mutex);
        ++q.wakes;
    }
    q.changed.notify_all();
    NotifyExternal();
}

std::size_t QueuedMessageCount() {
    QueueState& q = Q();
    std::lock_guard<std::mutex> lock(q.mutex);
    return q.queue.size();
}

bool DeliverOneMessage() {
    Posted m{};
    std::shared_ptr<MessageHandler> handler;
    if (!TakeNext(UINT64_MAX, m, handler)) return false;
    Deliver(m, handler);
    return true;
}

int MsUntilMessageDue() {
    QueueState& q = Q();
    std::lock_guard<std::mutex> lock(q.mutex);
    if (q.queue.empty()) return -1;
    if (q.queuedOthers > 0) return 0;
    // Only notices wait: the first of them is the first due.
    const std::int64_t wait = q.queue.front().dueMs - NowMs();
    return wait <= 0 ? 0 : static_cast<int>(std::min<std::int64_t>(wait, kNoticeDelayMs));
}

void SetExternalMessageLoop(std::shared_ptr<ExternalMessageLoop> loop) {
    QueueState& q = Q();
    std::shared_ptr<ExternalMessageLoop> old;  // released after the lock
    std::lock_guard<std::mutex> lock(q.mutex);
    old = std::move(q.external);
    q.external = std::move(loop);
}

namespace testing {

void ResetMessageQueue() {
    QueueState& q = Q();
    std::map<WindowHandle, std::shared_ptr<MessageHandler>> windows;  // released after the lock
    {
        std::lock_guard<std::mutex> lock(q.mutex);
        windows.swap(q.windows);
        q.queue.clear();
        q.noticeMessages.clear();
        q.queuedNotices.clear();
        q.queuedOthers = 0;
    }
    {
        std::lock_guard<std::mutex> lock(q.uiMutex);
        q.uiThread = std::thread::id();
    }
    WakeMessageLoop();
}

}  // namespace testing

}  // namespace plat
