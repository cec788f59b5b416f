#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/os/clock.h"
#include "platform/ui/messages.h"

using namespace plat;

namespace {

// A window that records the messages it receives and can act on each.
struct Recorder {
    std::vector<unsigned> got;
    std::function<void(unsigned)> onMessage;
    WindowHandle window = 0;

    Recorder() {
        window = CreateMessageWindow([this](unsigned msg, std::uintptr_t, std::intptr_t) -> std::intptr_t {
            got.push_back(msg);
            if (onMessage) onMessage(msg);
            return 0;
        });
    }
    ~Recorder() { DestroyMessageWindow(window); }
};

class MessagesTest : public ::testing::Test {
protected:
    void SetUp() override { MarkUiThread(); }
};

}  // namespace

TEST_F(MessagesTest, OneQueueInPostingOrderAcrossThreads) {
    Recorder r;
    std::thread([&] { PostWindowMessage(r.window, 1); }).join();
    PostWindowMessage(r.window, 2);
    std::thread([&] { PostWindowMessage(r.window, 3); }).join();

    // Many threads at once: each thread's messages keep their order.
    std::vector<std::thread> posters;
    for (unsigned t = 0; t < 4; ++t)
        posters.emplace_back([&, t] {
            for (unsigned i = 0; i < 200; ++i) PostWindowMessage(r.window, 1000 * (t + 1) + i);
        });
    for (auto& p : posters) p.join();
    EXPECT_EQ(QueuedMessageCount(), 803u);
    EXPECT_EQ(PumpMessages(), 803);

    ASSERT_EQ(r.got.size(), 803u);
    EXPECT_EQ(std::vector<unsigned>(r.got.begin(), r.got.begin() + 3), (std::vector<unsigned>{1, 2, 3}));
    unsigned next[4] = {0, 0, 0, 0};
    for (std::size_t i = 3; i < r.got.size(); ++i) {
        unsigned t = r.got[i] / 1000 - 1;
        EXPECT_EQ(r.got[i] % 1000, next[t]++);
    }
    EXPECT_EQ(QueuedMessageCount(), 0u);
}

TEST_F(MessagesTest, PumpDeliversOnlyWhatWasQueuedAtTheCall) {
    Recorder r;
    r.onMessage = [&](unsigned msg) {
        if (msg == 1) PostWindowMessage(r.window, 3);
    };
    PostWindowMessage(r.window, 1);
    PostWindowMessage(r.window, 2);
    EXPECT_EQ(PumpMessages(), 2);
    EXPECT_EQ(r.got, (std::vector<unsigned>{1, 2}));
    EXPECT_EQ(PumpMessages(), 1);
    EXPECT_EQ(r.got, (std::vector<unsigned>{1, 2, 3}));
    EXPECT_EQ(PumpMessages(), 0);
}

TEST_F(MessagesTest, HandlersRunOutsideTheLock) {
    // A handler posts from another thread and waits for it, queries the
    // queue and runs a nested loop: all of this deadlocks if the queue's
    // lock were held while a handler runs.
    Recorder r;
    std::vector<unsigned> order;
    r.onMessage = [&](unsigned msg) {
        order.push_back(msg);
        if (msg != 1) return;
        std::thread([&] {
            PostWindowMessage(r.window, 10);
            PostWindowMessage(r.window, 11);
        }).join();
        EXPECT_EQ(QueuedMessageCount(), 3u);  // 2, 10, 11
        RunMessageLoopUntil([&] { return order.size() == 4; });
        order.push_back(100);  // back in the outer handler
    };
    PostWindowMessage(r.window, 1);
    PostWindowMessage(r.window, 2);
    RunMessageLoopUntil([&] { return order.size() == 5; });
    EXPECT_EQ(order, (std::vector<unsigned>{1, 2, 10, 11, 100}));
}

TEST_F(MessagesTest, MessagesOfADestroyedWindowAreDropped) {
    Recorder keep;
    std::vector<unsigned> got;
    WindowHandle w = 0;
    w = CreateMessageWindow([&](unsigned msg, std::uintptr_t, std::intptr_t) -> std::intptr_t {
        got.push_back(msg);
        DestroyMessageWindow(w);  // a handler may destroy its own window
        return 0;
    });
    EXPECT_TRUE(IsMessageWindow(w));
    EXPECT_TRUE(PostWindowMessage(w, 1));
    EXPECT_TRUE(PostWindowMessage(keep.window, 2));
    EXPECT_TRUE(PostWindowMessage(w, 3));
    EXPECT_TRUE(PostWindowMessage(keep.window, 4));
    PumpMessages();
    EXPECT_EQ(got, (std::vector<unsigned>{1}));
    EXPECT_EQ(keep.got, (std::vector<unsigned>{2, 4}));
    EXPECT_FALSE(IsMessageWindow(w));
    EXPECT_FALSE(PostWindowMessage(w, 5));
    EXPECT_FALSE(PostWindowMessage(0, 5));
    EXPECT_EQ(QueuedMessageCount(), 0u);
}

TEST_F(MessagesTest, LoopEndsOnAMessageOrAWakeUp) {
    // done() is asked before any wait: nothing queued, nothing waited for.
    RunMessageLoopUntil([] { return true; });

    // Messages from a worker are delivered until one of them ends the loop.
    Recorder r;
    std::thread worker([&] {
        for (unsigned i = 1; i <= 50; ++i) PostWindowMessage(r.window, i);
    });
    RunMessageLoopUntil([&] { return r.got.size() == 50; });
    worker.join();
    EXPECT_EQ(r.got.back(), 50u);

    // A flag raised by another thread ends the loop through WakeMessageLoop.
    std::atomic<bool> flag{false};
    std::thread waker([&] {
        flag = true;
        WakeMessageLoop();
    });
    RunMessageLoopUntil([&] { return flag.load(); });
    waker.join();
    EXPECT_TRUE(r.got.size() == 50);
}

TEST_F(MessagesTest, ANoticeWaitingInTheQueueIsNotQueuedTwice) {
    struct TestClock {
        TestClock() { testclock::Enable(1000); }
        ~TestClock() { testclock::Disable(); }
    } clock;  // notices are due at once: no real wait
    Recorder r, plain;
    SetNoticeMessages(r.window, {10, 11});
    for (unsigned msg : {10u, 10u, 11u, 10u, 99u, 10u}) PostWindowMessage(r.window, msg);
    PostWindowMessage(r.window, 10, 1);  // other parameters: another notice
    PostWindowMessage(plain.window, 10);
    PostWindowMessage(plain.window, 10);
    EXPECT_EQ(QueuedMessageCount(), 6u);
    PumpMessages();
    EXPECT_EQ(r.got, (std::vector<unsigned>{10, 11, 99, 10}));
    EXPECT_EQ(plain.got, (std::vector<unsigned>{10, 10}));

    // A notice posted while its twin is being delivered is queued: the
    // handler may already have read the state.
    r.got.clear();
    r.onMessage = [&](unsigned msg) {
        if (r.got.size() == 1) PostWindowMessage(r.window, msg);
    };
    PostWindowMessage(r.window, 11);
    RunMessageLoopUntil([&] { return r.got.size() == 2; });
    EXPECT_EQ(r.got, (std::vector<unsigned>{11, 11}));

    // A destroyed window's notices go with it; a new window has none.
    PostWindowMessage(r.window, 10);
    DestroyMessageWindow(r.window);
    EXPECT_EQ(QueuedMessageCount(), 0u);
    Recorder next;
    PostWindowMessage(next.window, 10);
    PostWindowMessage(next.window, 10);
    EXPECT_EQ(QueuedMessageCount(), 2u);
    PumpMessages();
}

// Notices made due at once keep what notices are: each delivered once, in
// the order of the queue, with the messages posted around them, and those
// posted after the hurry wait as before.
TEST_F(MessagesTest, HurriedNoticesAreDeliveredOnceInQueueOrder) {
    Recorder r;
    SetNoticeMessages(r.window, {10, 11});
    PostWindowMessage(r.window, 10);
    PostWindowMessage(r.window, 11);
    PostWindowMessage(r.window, 10);  // waiting already: nothing queued
    std::thread([] { HurryNotices(); }).join();
    PostWindowMessage(r.window, 99);
    PostWindowMessage(r.window, 11);  // still waiting: nothing queued
    PostWindowMessage(r.window, 12);
    RunMessageLoopUntil([&] { return r.got.size() == 4; });
    EXPECT_EQ(r.got, (std::vector<unsigned>{10, 11, 99, 12}));
    EXPECT_EQ(QueuedMessageCount(), 0u);
    HurryNotices();  // nothing waits: nothing happens
    EXPECT_EQ(QueuedMessageCount(), 0u);
}

TEST_F(MessagesTest, TheUiThreadIsTheMarkedOne) {
    EXPECT_TRUE(IsUiThread());
    bool workerIsUi = true;
    std::thread([&] { workerIsUi = IsUiThread(); }).join();
    EXPECT_FALSE(workerIsUi);
}
