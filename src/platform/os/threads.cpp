#include "platform/os/threads.h"

#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <thread>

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

const char* NoThreadCause() {
    thread_local char text[256];
    char processes[32], addressSpace[32];
    LimitText(RLIMIT_NPROC, 1, "", processes, sizeof processes);
    LimitText(RLIMIT_AS, 1024, " KiB", addressSpace, sizeof addressSpace);
    std::snprintf(text, sizeof text,
                  "the system gives this program no more threads (limit of processes of this user: %s, ulimit -u; "
                  "limit of address space: %s, ulimit -v)",
                  processes, addressSpace);
    return text;
}

}  // namespace plat
