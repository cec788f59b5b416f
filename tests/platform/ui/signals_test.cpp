// SIGINT and SIGTERM as a request to stop: the first is posted to a window
// and delivered on the user-interface thread; a second ends the process.
#include <gtest/gtest.h>

#include <signal.h>

#include <cstdint>
#include <cstdlib>

#include "platform/ui/messages.h"
#include "platform/ui/signals.h"

namespace {

// For each signal, the handler counts messages with id WM_USER + 5 and keeps their first
// parameter. Exactly one delivery is expected, carrying the signal number, and StopSignalsReceived
// is 1 in both rounds, so the SIGINT round's count does not carry over into the SIGTERM round.
TEST(StopSignals, EachKindIsPostedToTheWindowOnce) {
    plat::MarkUiThread();
    for (int number : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(number);
        int delivered = 0;
        std::uintptr_t which = 0;
        const plat::WindowHandle window =
            plat::CreateMessageWindow([&](unsigned msg, std::uintptr_t w, std::intptr_t) -> std::intptr_t {
                EXPECT_TRUE(plat::IsUiThread());
                if (msg == plat::WM_USER + 5) {
                    ++delivered;
                    which = w;
                }
                return 0;
            });
        plat::WatchStopSignals(window, plat::WM_USER + 5);
        ::raise(number);
        // The signal is only posted, so the loop must run until the handler has seen it.
        plat::RunMessageLoopUntil([&] { return delivered > 0; });
        plat::StopWatchingSignals();
        // Draining what is left after watching stops would reveal a second post as a second
        // delivery.
        while (plat::PumpMessages() > 0) {
        }
        EXPECT_EQ(delivered, 1);
        EXPECT_EQ(which, static_cast<std::uintptr_t>(number));
        EXPECT_EQ(plat::StopSignalsReceived(), 1);
        plat::DestroyMessageWindow(window);
    }
}

TEST(StopSignalsDeathTest, ASecondSignalEndsTheProcessAtOnce) {
    // The threadsafe style runs the child by starting the test binary again, instead of forking a
    // process that already has threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // std::exit(0) is never reached: the second raise must kill the child with SIGINT itself, and
    // a clean exit would fail this check.
    EXPECT_EXIT(
        {
            plat::MarkUiThread();
            plat::WatchStopSignals(plat::CreateMessageWindow([](unsigned, std::uintptr_t, std::intptr_t) {
                                       return std::intptr_t{0};
                                   }),
                                   plat::WM_USER + 5);
            ::raise(SIGINT);
            ::raise(SIGINT);
            std::exit(0);
        },
        ::testing::KilledBySignal(SIGINT), "");
}

}  // namespace
