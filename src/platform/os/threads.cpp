#include "platform/os/threads.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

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

}  // namespace plat
