#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/os/clock.h"

namespace {
void SetZone(const char* tz) {
    setenv("TZ", tz, 1);
    plat::ReloadTimeZone();
}
}  // namespace

TEST(Clock, TestClockAdvancesOnWaits) {
    plat::testclock::Enable(1'000'000);
    EXPECT_EQ(plat::Time64(), 1'000'000);
    std::int64_t before = plat::SteadyMs();
    std::vector<std::int64_t> hooked;
    plat::testclock::SetSleepHook([&](std::int64_t now) { hooked.push_back(now); });
    for (int i = 0; i < 300; ++i) plat::SleepMs(100);  // thirty virtual seconds
    plat::testclock::SetSleepHook(nullptr);
    EXPECT_EQ(plat::Time64(), 1'000'030);
    EXPECT_EQ(plat::SteadyMs() - before, 30'000);
    ASSERT_EQ(hooked.size(), 300u);
    EXPECT_EQ(hooked.back(), 1'000'030'000);
    plat::testclock::AdvanceMs(5'000);
    EXPECT_EQ(plat::Time64(), 1'000'035);
    plat::testclock::Disable();
    EXPECT_GT(plat::Time64(), 1'700'000'000);
}

// A wait with an end condition: on the test clock the whole wait passes at
// once; on the system clock it ends as soon as the condition holds (set by
// another thread here), long before its length.
TEST(Clock, AWaitEndsOnceItsConditionHolds) {
    plat::testclock::Enable(1'000'000);
    const std::int64_t before = plat::SteadyMs();
    int asked = 0;
    plat::SleepMsUnless(100, [&] { return ++asked > 0; });
    EXPECT_EQ(plat::SteadyMs() - before, 100);
    EXPECT_EQ(asked, 0);
    plat::testclock::Disable();

    std::atomic<bool> over{false};
    std::thread other([&] { over = true; });
    const auto start = std::chrono::steady_clock::now();
    plat::SleepMsUnless(20'000, [&] { return over.load(); });
    other.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

TEST(Clock, LocalConversionsFollowTheZone) {
    SetZone("CET-1CEST,M3.5.0,M10.5.0/3");
    std::tm tm{};
    tm.tm_year = 2026 - 1900;
    tm.tm_mon = 11;  // December: standard time, UTC+1
    tm.tm_mday = 14;
    tm.tm_hour = 22;
    tm.tm_min = 5;
    tm.tm_isdst = -1;
    std::int64_t t = plat::MakeLocalTime(tm);
    std::tm utc{};
    ASSERT_TRUE(plat::GmTime(t, utc));
    EXPECT_EQ(utc.tm_hour, 21);
    std::tm summer{};
    summer.tm_year = 2026 - 1900;
    summer.tm_mon = 6;
    summer.tm_mday = 1;
    summer.tm_hour = 12;
    summer.tm_isdst = -1;
    std::int64_t s = plat::MakeLocalTime(summer);
    ASSERT_TRUE(plat::GmTime(s, utc));
    EXPECT_EQ(utc.tm_hour, 10);  // UTC+2 in summer
    std::tm back{};
    ASSERT_TRUE(plat::LocalTime(s, back));
    EXPECT_EQ(back.tm_isdst, 1);
}

TEST(Clock, DstBias) {
    SetZone("CET-1CEST,M3.5.0,M10.5.0/3");
    EXPECT_EQ(plat::DstBiasSeconds(), -3600);
    SetZone("UTC0");
    EXPECT_EQ(plat::DstBiasSeconds(), 0);
    SetZone("JST-9");
    EXPECT_EQ(plat::DstBiasSeconds(), 0);
}

TEST(Clock, EpochMinusOneIsNotAFailure) {
    SetZone("UTC0");
    std::tm tm{};
    tm.tm_year = 69;
    tm.tm_mon = 11;
    tm.tm_mday = 31;
    tm.tm_hour = 23;
    tm.tm_min = 59;
    tm.tm_sec = 59;
    tm.tm_isdst = -1;
    EXPECT_EQ(plat::MakeLocalTime(tm), -1);  // the time itself, which reads as -1
    std::tm bad{};
    bad.tm_year = 2'147'483'647;
    bad.tm_mon = 2'147'483'647;
    bad.tm_mday = 1;
    EXPECT_EQ(plat::MakeLocalTime(bad), -1);
}

// Conversions are remembered by their fields: a change of zone, announced
// or not, gives the new zone's answer, and a failure leaves the fields alone.
TEST(Clock, RepeatedConversionsFollowAChangeOfZone) {
    auto noon = [] {
        std::tm tm{};
        tm.tm_year = 2026 - 1900;
        tm.tm_mon = 6;
        tm.tm_mday = 1;
        tm.tm_hour = 12;
        tm.tm_isdst = -1;
        return tm;
    };
    SetZone("UTC0");
    std::tm first = noon(), again = noon();
    const std::int64_t utc = plat::MakeLocalTime(first);
    EXPECT_EQ(plat::MakeLocalTime(again), utc);
    EXPECT_EQ(again.tm_yday, first.tm_yday);
    setenv("TZ", "JST-9", 1);  // no reload
    std::tm tokyo = noon();
    EXPECT_EQ(plat::MakeLocalTime(tokyo), utc - 9 * 3600);
    SetZone("CET-1CEST,M3.5.0,M10.5.0/3");
    std::tm paris = noon();
    EXPECT_EQ(plat::MakeLocalTime(paris), utc - 2 * 3600);
    EXPECT_EQ(paris.tm_isdst, 1);

    std::tm bad{};
    bad.tm_year = 2'147'483'647;
    bad.tm_mon = 2'147'483'647;
    bad.tm_mday = 1;
    bad.tm_wday = 42;
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(plat::MakeLocalTime(bad), -1);
        EXPECT_EQ(bad.tm_wday, 42);
    }
    SetZone("UTC0");
}
