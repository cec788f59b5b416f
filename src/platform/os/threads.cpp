#include "platform/os/threads.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/os/memory.h"

namespace plat {

void LowerThreadPriority() {
    // On Linux the nice value belongs to each thread, named by its id.
    constexpr int belowNormalStep = 5;
    const id_t tid = static_cast<id_t>(::syscall(SYS_gettid));
    errno = 0;
    int nice = ::getpriority(PRIO_PROCESS, tid);
    if (nice == -1 && errno != 0) return;
    int lowered = nice + belowNormalStep > 19 ? 19 : nice + belowNormalStep;
    (void)::setpriority(PRIO_PROCESS, tid, lowered);
}

namespace {
std::atomic<unsigned> g_usableProcessors{0};  // 0: not looked up yet
}  // namespace

unsigned UsableProcessors() {
    if (const unsigned known = g_usableProcessors.load(std::memory_order_relaxed)) return known;
    cpu_set_t set;
    CPU_ZERO(&set);
    unsigned usable = 0;
    if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) {
        usable = static_cast<unsigned>(CPU_COUNT(&set));
    } else {
        const unsigned machine = std::thread::hardware_concurrency();
        usable = machine > 0 ? machine : 1u;
    }
    g_usableProcessors.store(usable, std::memory_order_relaxed);
    return usable;
}

void testing::ForgetUsableProcessors() { g_usableProcessors.store(0, std::memory_order_relaxed); }

namespace {

// A limit's soft value as the cause names it ("none" when there is none),
// in the unit that ulimit gives it in.
void LimitText(int resource, rlim_t unit, const char* unitName, char* out, std::size_t size) {
    rlimit limit{};
    if (::getrlimit(resource, &limit) != 0)
        std::snprintf(out, size, "unknown");
    else if (limit.rlim_cur == RLIM_INFINITY)
        std::snprintf(out, size, "none");
    else
        std::snprintf(out, size, "%llu%s", static_cast<unsigned long long>(limit.rlim_cur / unit), unitName);
}

}  // namespace

const char* ThreadLimits() {
    thread_local char text[160];
    char processes[32], addressSpace[32];
    LimitText(RLIMIT_NPROC, 1, "", processes, sizeof processes);
    LimitText(RLIMIT_AS, 1024, " KiB", addressSpace, sizeof addressSpace);
    std::snprintf(text, sizeof text,
                  "(limit of processes of this user: %s, ulimit -u; limit of address space: %s, ulimit -v)",
                  processes, addressSpace);
    return text;
}

const char* NoThreadCause() {
    thread_local char text[256];
    std::snprintf(text, sizeof text, "the system gives this program no more threads %s", ThreadLimits());
    return text;
}

bool RoomForHelperThread() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_AS, &limit) != 0) return false;
    if (limit.rlim_cur == RLIM_INFINITY) return true;
    // The stack a thread started now gets, with its guard.
    std::size_t stack = 8u << 20, guard = 0;
    pthread_attr_t defaults;
    if (::pthread_getattr_default_np(&defaults) == 0) {
        std::size_t size = 0;
        if (::pthread_attr_getstacksize(&defaults, &size) == 0 && size > 0) stack = size;
        (void)::pthread_attr_getguardsize(&defaults, &guard);
        ::pthread_attr_destroy(&defaults);
    }
    const unsigned long long used = AddressSpaceInUse();
    if (used == 0) return false;
    const unsigned long long wanted =
        used + static_cast<unsigned long long>(stack) + guard + static_cast<unsigned long long>(kRoomKeptFromHelpers);
    return wanted <= static_cast<unsigned long long>(limit.rlim_cur);
}

bool ThreadsAvailable(unsigned count) {
    std::mutex mutex;
    std::condition_variable released;
    bool release = false;
    std::vector<pid_t> ids;
    std::vector<std::thread> threads;
    bool all = true;
    try {
        ids.reserve(count);
        threads.reserve(count);
    } catch (const std::bad_alloc&) {
        return false;
    }
    for (unsigned i = 0; i < count && all; ++i) {
        std::thread thread;
        all = StartThread(thread, [&] {
            std::unique_lock<std::mutex> lock(mutex);
            ids.push_back(static_cast<pid_t>(::syscall(SYS_gettid)));
            released.wait(lock, [&] { return release; });
        });
        if (all) threads.push_back(std::move(thread));
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        release = true;
    }
    released.notify_all();
    for (std::thread& thread : threads) thread.join();
    // A joined thread is taken back a moment after it has ended: until its
    // task has gone from /proc, the next thread may be refused in its
    // place. The wait is bounded (a system without /proc has nothing to
    // wait for).
    for (const pid_t id : ids) {
        char task[48];
        std::snprintf(task, sizeof task, "/proc/self/task/%d", static_cast<int>(id));
        for (int tries = 0; tries < 2000 && ::access(task, F_OK) == 0; ++tries)
            std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    return all;
}

}  // namespace plat
