#include <gtest/gtest.h>

#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <thread>

#include "platform/os/threads.h"

namespace {
int OwnNice() { return ::getpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid))); }
}  // namespace

TEST(Threads, LowerPriorityAffectsOnlyTheCallingThread) {
    int mainBefore = OwnNice();
    int before = 0, after = 0;
    std::thread([&] {
        before = OwnNice();
        plat::LowerThreadPriority();
        after = OwnNice();
    }).join();
    if (before < 19) {
        EXPECT_GT(after, before);
    } else {
        EXPECT_EQ(after, 19);
    }
    EXPECT_EQ(OwnNice(), mainBefore);

    // At the lowest priority already, the call changes nothing and fails quietly.
    std::thread([&] {
        ::setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), 19);
        plat::LowerThreadPriority();
        after = OwnNice();
    }).join();
    EXPECT_EQ(after, 19);
}

// The processors the process may run on, not the machine's; asked once, so
// that a walk of many folders does not ask at each.
TEST(Threads, UsableProcessorsAreTheAffinityMasksLookedUpOnce) {
    cpu_set_t set;
    CPU_ZERO(&set);
    ASSERT_EQ(::sched_getaffinity(0, sizeof set, &set), 0);
    const unsigned mask = static_cast<unsigned>(CPU_COUNT(&set));
    EXPECT_EQ(plat::UsableProcessors(), mask);
    if (mask < 2) GTEST_SKIP() << "one processor only: a narrower mask cannot be shown";
    unsigned narrowed = 0;
    std::thread([&] {
        cpu_set_t one;
        CPU_ZERO(&one);
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
            if (CPU_ISSET(cpu, &set)) {
                CPU_SET(cpu, &one);
                break;
            }
        ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
        narrowed = plat::UsableProcessors();
    }).join();
    EXPECT_EQ(narrowed, mask);
}
