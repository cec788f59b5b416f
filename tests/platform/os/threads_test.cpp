#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <thread>

#include "platform/os/memory.h"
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

// A helper thread starts under an address-space limit only while the
// address space left holds its stack and the room kept for the work beside
// it; without a limit, always. The limit is lowered for a moment only,
// with no other thread of the test running.
TEST(Threads, AHelperThreadStartsOnlyWithRoomKeptForTheWork) {
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_AS, &saved), 0);
    if (saved.rlim_cur != RLIM_INFINITY) GTEST_SKIP() << "the test program runs under an address-space limit already";
    EXPECT_TRUE(plat::RoomForHelperThread());
    pthread_attr_t defaults;
    ASSERT_EQ(::pthread_getattr_default_np(&defaults), 0);
    std::size_t stack = 0, guard = 0;
    ::pthread_attr_getstacksize(&defaults, &stack);
    ::pthread_attr_getguardsize(&defaults, &guard);
    ::pthread_attr_destroy(&defaults);
    const unsigned long long inUse = plat::AddressSpaceInUse();
    ASSERT_GT(inUse, 0u);
    // Far beyond what the process holds (under a sanitizer the address space
    // it reserves is counted as well).
    const unsigned long long page = static_cast<unsigned long long>(::sysconf(_SC_PAGESIZE));
    const unsigned long long needed = inUse + stack + guard + plat::kRoomKeptFromHelpers;
    struct Case {
        unsigned long long limit;
        bool room;
    };
    const Case cases[] = {{needed + 64 * page, true}, {needed - 64 * page, false}, {inUse, false}};
    for (const Case& c : cases) {
        rlimit lowered = saved;
        lowered.rlim_cur = static_cast<rlim_t>(c.limit);
        ASSERT_EQ(::setrlimit(RLIMIT_AS, &lowered), 0);
        const bool room = plat::RoomForHelperThread();
        ASSERT_EQ(::setrlimit(RLIMIT_AS, &saved), 0);
        EXPECT_EQ(room, c.room) << c.limit << " bytes, " << inUse << " in use";
    }
}
