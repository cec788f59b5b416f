#include "platform/os/threads.h"

#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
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

unsigned UsableProcessors() {
    static const unsigned usable = [] {
        cpu_set_t set;
        CPU_ZERO(&set);
        if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
            return static_cast<unsigned>(CPU_COUNT(&set));
        const unsigned machine = std::thread::hardware_concurrency();
        return machine > 0 ? machine : 1u;
    }();
    return usable;
}

}  // namespace plat
