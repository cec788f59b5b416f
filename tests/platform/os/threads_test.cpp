#include <gtest/gtest.h>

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
