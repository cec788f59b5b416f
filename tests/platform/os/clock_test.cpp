#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>
#include <utility>
#include <vector>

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

// The conversion of a local time gives what the C library's gives, on every
// kind of day: plain ones, the days the clocks go forward or back (by an
// hour, or by half an hour as on Lord Howe Island), for times that do not
// exist or come twice, in zones with and without daylight saving.
TEST(Clock, LocalTimesAreTheLibrarysOnEveryKindOfDay) {
    struct Day {
        int year, mon, mday;
    };
    const struct {
        const char* tz;
        std::vector<Day> days;
    } zones[] = {
        {"CET-1CEST,M3.5.0,M10.5.0/3", {{2026, 2, 29}, {2026, 9, 25}, {2026, 5, 1}, {2024, 1, 29}}},
        {"America/New_York", {{2026, 2, 8}, {2026, 10, 1}, {2026, 11, 31}}},
        {"Australia/Lord_Howe", {{2026, 3, 5}, {2026, 9, 4}, {2026, 0, 1}}},
        {"UTC0", {{2026, 2, 29}, {1970, 0, 1}}},
    };
    for (const auto& zone : zones) {
        SetZone(zone.tz);
        for (const Day& day : zone.days) {
            for (int minute = 0; minute < 24 * 60; minute += 7) {
                std::tm ours{};
                ours.tm_year = day.year - 1900;
                ours.tm_mon = day.mon;
                ours.tm_mday = day.mday;
                ours.tm_hour = minute / 60;
                ours.tm_min = minute % 60;
                ours.tm_sec = minute % 60;
                ours.tm_isdst = -1;
                std::tm theirs = ours;
                const std::int64_t t = plat::MakeLocalTime(ours);
                const std::int64_t expected = static_cast<std::int64_t>(std::mktime(&theirs));
                const std::string at = std::string(zone.tz) + " " + std::to_string(day.year) + "-" +
                                       std::to_string(day.mon + 1) + "-" + std::to_string(day.mday) + " minute " +
                                       std::to_string(minute);
                ASSERT_EQ(t, expected) << at;
                EXPECT_EQ(ours.tm_hour, theirs.tm_hour) << at;
                EXPECT_EQ(ours.tm_isdst, theirs.tm_isdst) << at;
                EXPECT_EQ(ours.tm_wday, theirs.tm_wday) << at;
                EXPECT_EQ(ours.tm_yday, theirs.tm_yday) << at;
            }
        }
    }
    unsetenv("TZ");
    plat::ReloadTimeZone();
}

namespace {

// The instants in [from, to) at which the zone's offset or daylight-saving
// state changes (looked for every six hours, then to the second).
std::vector<std::int64_t> ChangesOfOffset(std::int64_t from, std::int64_t to) {
    auto state = [](std::int64_t t) {
        const std::time_t tt = static_cast<std::time_t>(t);
        std::tm tm{};
        localtime_r(&tt, &tm);
        return std::make_pair(tm.tm_gmtoff, tm.tm_isdst);
    };
    std::vector<std::int64_t> changes;
    for (std::int64_t t = from; t + 21600 < to; t += 21600) {
        if (state(t) == state(t + 21600)) continue;
        std::int64_t low = t, high = t + 21600;  // state(low) differs from state(high)
        while (high - low > 1) {
            const std::int64_t mid = low + (high - low) / 2;
            (state(mid) == state(low) ? low : high) = mid;
        }
        changes.push_back(high);
    }
    return changes;
}

std::tm LocalFieldsOf(std::int64_t t) {
    const std::time_t tt = static_cast<std::time_t>(t);
    std::tm tm{};
    localtime_r(&tt, &tm);
    return tm;
}

std::string Describe(const std::tm& tm) {
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d isdst %d", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, tm.tm_isdst);
    return text;
}

// Zones with daylight saving in either half of the year, by an hour, by half
// an hour (Lord Howe Island) or by a negative hour (Dublin, Casablanca), with
// offsets of half and three quarters of an hour, changes of the standard
// offset (Moscow, Caracas) and a skipped day (Apia, 2011), as files and as
// a rule of their own.
const char* const kZones[] = {"CET-1CEST,M3.5.0,M10.5.0/3",
                              "America/New_York",
                              "Australia/Sydney",
                              "Australia/Lord_Howe",
                              "America/St_Johns",
                              "Pacific/Chatham",
                              "Asia/Kathmandu",
                              "Europe/Moscow",
                              "America/Caracas",
                              "Pacific/Apia",
                              "Europe/Dublin",
                              "Africa/Casablanca",
                              "UTC0"};
constexpr std::int64_t kFrom = 315532800;   // 1980-01-01
constexpr std::int64_t kTo = 1830297600;    // 2028-01-01

}  // namespace

// Around every change of the offset, local times before, in, after the hour
// the clocks skip or go through twice, with daylight saving asked for, not
// asked for or left to the zone, each after a conversion of a time a day
// before or a day after the change: the result and every field are those of
// the C library's mktime after the same conversion (which also starts from
// the offset of its call before). So are times of the plain days between.
TEST(Clock, LocalTimesConvertAsTheLibraryDoesAroundEveryChangeOfOffset) {
    int compared = 0;
    for (const char* zone : kZones) {
        SetZone(zone);
        std::vector<std::int64_t> changes = ChangesOfOffset(kFrom, kTo);
        std::vector<std::int64_t> around;
        for (std::int64_t change : changes) {
            for (std::int64_t d = -3 * 3600; d <= 3 * 3600; d += 11 * 60 + 1) around.push_back(change + d);
            around.push_back(change + 10 * 86400 + 4321);  // a plain day
        }
        if (changes.empty()) around.push_back(kFrom + 12345);
        for (std::int64_t near : around) {
            for (std::int64_t step : {0, 1800, 3600}) {
                std::tm fields = LocalFieldsOf(near);  // a local time near the change, moved by the step
                fields.tm_sec += static_cast<int>(step);
                fields.tm_isdst = -1;
                std::tm normal = fields;
                timegm(&normal);  // the fields in their ranges, as read from a listing
                for (int isdst : {-1, 0, 1}) {
                    for (std::int64_t before : {near - 86400, near + 86400}) {
                        std::tm b1 = LocalFieldsOf(before), b2 = b1;
                        b1.tm_isdst = b2.tm_isdst = -1;
                        std::mktime(&b1);
                        plat::MakeLocalTime(b2);
                        std::tm theirs = normal, ours = normal;
                        theirs.tm_isdst = ours.tm_isdst = isdst;
                        const std::int64_t expected = static_cast<std::int64_t>(std::mktime(&theirs));
                        const std::int64_t t = plat::MakeLocalTime(ours);
                        const std::string at = std::string(zone) + ": " + Describe(normal) + " asked " +
                                               std::to_string(isdst) + " after " + std::to_string(before);
                        ASSERT_EQ(t, expected) << at;
                        ASSERT_EQ(Describe(ours), Describe(theirs)) << at;
                        ASSERT_EQ(ours.tm_gmtoff, theirs.tm_gmtoff) << at;
                        ASSERT_EQ(ours.tm_wday, theirs.tm_wday) << at;
                        ASSERT_EQ(ours.tm_yday, theirs.tm_yday) << at;
                        ++compared;
                    }
                }
            }
        }
    }
    EXPECT_GT(compared, 100000);
    unsetenv("TZ");
    plat::ReloadTimeZone();
}

// The breakdown of a time is the C library's, at and next to every change
// of the offset and on the plain days between, with the zone's name.
TEST(Clock, TimesBreakDownAsTheLibraryDoesAroundEveryChangeOfOffset) {
    for (const char* zone : kZones) {
        SetZone(zone);
        std::vector<std::int64_t> times;
        for (std::int64_t change : ChangesOfOffset(kFrom, kTo)) {
            for (std::int64_t d : {-86401, -3601, -3600, -1800, -1, 0, 1, 1799, 3599, 3600, 86399, 86400 * 9 + 7})
                times.push_back(change + d);
        }
        for (std::int64_t t = kFrom; t < kTo; t += 86400 * 17 + 3607) times.push_back(t);
        for (std::int64_t t : times) {
            const std::tm theirs = LocalFieldsOf(t);
            std::tm ours{};
            ASSERT_TRUE(plat::LocalTime(t, ours));
            const std::string at = std::string(zone) + " at " + std::to_string(t);
            ASSERT_EQ(Describe(ours), Describe(theirs)) << at;
            ASSERT_EQ(ours.tm_wday, theirs.tm_wday) << at;
            ASSERT_EQ(ours.tm_yday, theirs.tm_yday) << at;
            ASSERT_EQ(ours.tm_gmtoff, theirs.tm_gmtoff) << at;
            ASSERT_STREQ(ours.tm_zone, theirs.tm_zone) << at;
        }
    }
    unsetenv("TZ");
    plat::ReloadTimeZone();
}
