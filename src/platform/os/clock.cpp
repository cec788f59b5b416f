#include "platform/os/clock.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace plat {
namespace {

std::atomic<bool> g_testClock{false};
std::atomic<std::int64_t> g_testNowMs{0};
std::mutex g_hookMutex;
std::function<void(std::int64_t)> g_sleepHook;

// Local time. The C library's mktime looks at the zone file again at every
// call (with TZ unset, a stat of /etc/localtime); localtime_r does not once
// the zone is loaded. So the zone is
// read when it changes and at ReloadTimeZone (once per run), and both
// conversions are made here from localtime_r and calendar arithmetic: the
// times of a day on which the zone keeps one offset convert by that offset
// alone, and a local time of any other day is sought the way the library's
// mktime seeks it, guess after guess from the offset of the conversion
// before, so that every result is the library's, those of the hour the
// clocks skip and of the hour they go through twice included. Fields out
// of their ranges and what the calendar arithmetic does not cover go to the
// library itself.
std::mutex g_tzMutex;  // around tzset and the library's own mktime

// Changes whenever the zone the C library converts with may have changed.
std::atomic<unsigned> g_zoneGeneration{0};
std::string g_zone;  // TZ the C library last read (under g_tzMutex)
bool g_zoneSet = false;

// Of the last local time converted: its time minus its fields read as if
// they were UTC. The first guess of the next search, as the library keeps
// it (0 before the first).
std::atomic<std::int64_t> g_lastOffset{0};

constexpr std::int64_t kDaySeconds = 86400;

std::int64_t FloorDiv(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Days since 1970-01-01 of a date of the Gregorian calendar (month 1-12),
// counted in eras of 400 years that begin on 1 March.
std::int64_t DaysFromCivil(std::int64_t year, int month, int day) {
    if (month <= 2) --year;
    const std::int64_t era = FloorDiv(year, 400);
    const std::int64_t yearOfEra = year - era * 400;
    const int monthFromMarch = (month + 9) % 12;
    const std::int64_t dayOfYear = (153 * monthFromMarch + 2) / 5 + day - 1;
    const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

// The date of a day number (the inverse of DaysFromCivil).
void CivilFromDays(std::int64_t days, std::int64_t& year, int& month, int& day) {
    days += 719468;
    const std::int64_t era = FloorDiv(days, 146097);
    const std::int64_t dayOfEra = days - era * 146097;
    const std::int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const std::int64_t monthFromMarch = (5 * dayOfYear + 2) / 153;
    day = static_cast<int>(dayOfYear - (153 * monthFromMarch + 2) / 5 + 1);
    month = static_cast<int>(monthFromMarch < 10 ? monthFromMarch + 3 : monthFromMarch - 9);
    year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
}

// The fields of tm read as seconds since 1970 as if they were UTC; months
// and days outside their ranges count on, as mktime counts them (any int
// fields stay far inside 64 bits).
std::int64_t FieldSeconds(const std::tm& tm) {
    std::int64_t year = 1900LL + tm.tm_year;
    const std::int64_t yearsInMonths = FloorDiv(tm.tm_mon, 12);
    year += yearsInMonths;
    const int month = static_cast<int>(tm.tm_mon - yearsInMonths * 12);
    const std::int64_t days = DaysFromCivil(year, month + 1, 1) + (tm.tm_mday - 1);
    return days * kDaySeconds + tm.tm_hour * 3600LL + tm.tm_min * 60LL + tm.tm_sec;
}

// The calendar fields of seconds since 1970 (UTC), weekday and day of the
// year included; the zone's fields are left to the caller.
void BreakDown(std::int64_t seconds, std::tm& tm) {
    const std::int64_t days = FloorDiv(seconds, kDaySeconds);
    const int secondOfDay = static_cast<int>(seconds - days * kDaySeconds);
    std::int64_t year;
    int month, day;
    CivilFromDays(days, year, month, day);
    tm.tm_year = static_cast<int>(year - 1900);
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = secondOfDay / 3600;
    tm.tm_min = secondOfDay / 60 % 60;
    tm.tm_sec = secondOfDay % 60;
    tm.tm_wday = static_cast<int>(days + 4 - FloorDiv(days + 4, 7) * 7);  // 1970-01-01 was a Thursday
    tm.tm_yday = static_cast<int>(days - DaysFromCivil(year, 1, 1));
}

bool SameFields(const std::tm& a, const std::tm& b) {
    return a.tm_year == b.tm_year && a.tm_mon == b.tm_mon && a.tm_mday == b.tm_mday && a.tm_hour == b.tm_hour &&
           a.tm_min == b.tm_min && a.tm_sec == b.tm_sec && a.tm_wday == b.tm_wday && a.tm_yday == b.tm_yday;
}

// The C library's breakdown of a time in the local zone (it reads no zone
// file once the zone is loaded). False when the time cannot be broken down.
bool LibraryLocal(std::int64_t t, std::tm& out) {
    const std::time_t tt = static_cast<std::time_t>(t);
    return localtime_r(&tt, &out) != nullptr;
}

// The times the calendar arithmetic takes on (years 1 to 9999, with two
// days to spare): the others go to the library.
constexpr std::int64_t kFirstArithmetic = -62135596800 + 2 * kDaySeconds;
constexpr std::int64_t kLastArithmetic = 253402300799 - 2 * kDaySeconds;

// A stretch of time in which the zone keeps one offset, one daylight-saving
// state and one name: each time of it is its UTC fields moved by that
// offset. key identifies the stretch (a day number).
struct SteadyStretch {
    std::int64_t key = INT64_MIN;
    bool steady = false;
    long gmtoff = 0;
    int isdst = 0;
    const char* zone = nullptr;
};
constexpr std::size_t kStretchSlots = 1024;

// Whether the zone keeps one offset at every one of the instants, each
// broken down by the library exactly as its UTC fields moved by that offset
// (a zone that counts leap seconds does not). No zone changes its offset and
// back again within twelve hours, so with instants at most that far apart
// the offset holds between them too.
template <std::size_t N>
bool OneOffsetAt(const std::int64_t (&instants)[N], SteadyStretch& out) {
    for (std::size_t k = 0; k < N; ++k) {
        std::tm got{};
        if (!LibraryLocal(instants[k], got)) return false;
        if (k == 0) {
            out.gmtoff = got.tm_gmtoff;
            out.isdst = got.tm_isdst;
            out.zone = got.tm_zone;
        } else if (got.tm_gmtoff != out.gmtoff || got.tm_isdst != out.isdst || got.tm_zone != out.zone) {
            return false;
        }
        std::tm moved{};
        BreakDown(instants[k] + out.gmtoff, moved);
        if (!SameFields(got, moved)) return false;
    }
    return true;
}

// The zone as the calling thread last saw it, and its steady stretches: UTC
// days for LocalTime, local days for MakeLocalTime (by day number, one slot
// each). A thread forgets them when TZ changes or the zone is reloaded
// (g_zoneGeneration).
struct ThreadZone {
    unsigned generation = 0;
    bool known = false;  // generation and zone are set
    bool zoneSet = false;
    std::string zone;
    std::vector<SteadyStretch> utcDays;
    std::vector<SteadyStretch> localDays;
};
thread_local ThreadZone t_zone;

bool SameZone(bool set, const std::string& zone, const char* tz) {
    return set == (tz != nullptr) && (tz == nullptr || zone == tz);
}

// The calling thread's zone, its stretches emptied first when the zone
// changed. With readZone, a TZ the C library has not read yet is read here
// (tzset), so that LocalTime sees it too; without it (LocalTime), the zone
// is the one the C library read last, as localtime_r itself never reads TZ
// again.
ThreadZone& CurrentZone(bool readZone) {
    ThreadZone& own = t_zone;
    bool zoneMoved = false;
    if (readZone || !own.known) {
        const char* tz = std::getenv("TZ");
        zoneMoved = !own.known || !SameZone(own.zoneSet, own.zone, tz);
        if (zoneMoved) {
            std::lock_guard<std::mutex> lock(g_tzMutex);
            if (!SameZone(g_zoneSet, g_zone, tz)) {
                tzset();
                g_zoneSet = tz != nullptr;
                g_zone = tz ? tz : "";
                g_zoneGeneration.fetch_add(1);
            }
            own.zoneSet = tz != nullptr;
            own.zone = tz ? tz : "";
        }
    }
    const unsigned generation = g_zoneGeneration.load();
    if (zoneMoved || own.generation != generation) {
        own.utcDays.assign(kStretchSlots, SteadyStretch{});
        own.localDays.assign(kStretchSlots, SteadyStretch{});
        own.generation = generation;
        own.known = true;
    }
    return own;
}

// The UTC day (a day number) as a stretch, looked at on first use: its
// first second, its noon and its last second.
const SteadyStretch& UtcDayOf(ThreadZone& own, std::int64_t day) {
    SteadyStretch& slot = own.utcDays[static_cast<std::uint64_t>(day) & (kStretchSlots - 1)];
    if (slot.key == day) return slot;
    slot = SteadyStretch{};
    slot.key = day;
    const std::int64_t start = day * kDaySeconds;
    const std::int64_t instants[] = {start, start + kDaySeconds / 2, start + kDaySeconds - 1};
    slot.steady = OneOffsetAt(instants, slot);
    return slot;
}

// The local day (a day number of its date) as a stretch: steady when the
// zone keeps one offset from two days before its midnight to two days after
// its end, so that every local time of the day stands for exactly one time
// (no zone's offset differs from another's by two days).
const SteadyStretch& LocalDayOf(ThreadZone& own, std::int64_t day) {
    SteadyStretch& slot = own.localDays[static_cast<std::uint64_t>(day) & (kStretchSlots - 1)];
    if (slot.key == day) return slot;
    slot = SteadyStretch{};
    slot.key = day;
    const std::int64_t asUtc = day * kDaySeconds;
    std::tm near{};
    if (!LibraryLocal(asUtc, near)) return slot;
    const std::int64_t midnight = asUtc - near.tm_gmtoff;  // if the offset of that moment holds
    std::int64_t instants[12];
    for (int k = 0; k < 11; ++k) instants[k] = midnight + (k - 4) * (kDaySeconds / 2);
    instants[11] = midnight + kDaySeconds - 1;
    slot.steady = OneOffsetAt(instants, slot) && slot.gmtoff == near.tm_gmtoff;
    return slot;
}

// Fields that the calendar arithmetic takes as they stand: every one in
// its range, the year from 1900 to 9999.
bool PlainFields(const std::tm& tm) {
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (tm.tm_sec < 0 || tm.tm_sec > 59 || tm.tm_min < 0 || tm.tm_min > 59 || tm.tm_hour < 0 || tm.tm_hour > 23 ||
        tm.tm_mon < 0 || tm.tm_mon > 11 || tm.tm_mday < 1 || tm.tm_year < 0 || tm.tm_year > 8099)
        return false;
    const int year = 1900 + tm.tm_year;
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return tm.tm_mday <= (tm.tm_mon == 1 && leap ? 29 : kDays[tm.tm_mon]);
}

// The library's own conversion, for what the arithmetic leaves to it.
// -1 on failure, tm then as it was.
std::int64_t LibraryMakeLocal(std::tm& tm) {
    std::tm copy = tm;
    std::time_t t;
    {
        std::lock_guard<std::mutex> lock(g_tzMutex);
        t = std::mktime(&copy);
    }
    if (t == static_cast<std::time_t>(-1)) {
        // -1 is also 1969-12-31 23:59:59 UTC; tell it from a failure.
        std::tm back{};
        if (!LibraryLocal(-1, back) || back.tm_year != copy.tm_year || back.tm_mon != copy.tm_mon ||
            back.tm_mday != copy.tm_mday || back.tm_hour != copy.tm_hour || back.tm_min != copy.tm_min)
            return -1;
    }
    g_lastOffset.store(static_cast<std::int64_t>(t) - FieldSeconds(tm), std::memory_order_relaxed);
    tm = copy;
    return static_cast<std::int64_t>(t);
}

enum class Search { kFound, kFailed, kToLibrary };

// The search of the library's mktime for the time of plain local fields
// (asUtc: the fields read as UTC; isdst as asked), with localtime_r. The
// first guess is asUtc moved by the offset of the conversion before; each
// next one moves by what the fields of the last guess missed. Guesses that
// swing between two times find a local time the clocks skip: the search
// ends on one of the two, the one in daylight-saving time when the state is
// left to the zone and only one of them is, else the one whose state is not
// the one asked for. A time found whose daylight-saving state is not the
// one asked for is moved by the offset of a time near it that has that
// state, sought a week at a time in both directions. kFailed: no time
// (mktime's -1).
Search SeekLocal(std::int64_t asUtc, int isdst, int second, std::int64_t& t, std::tm& got) {
    t = asUtc + g_lastOffset.load(std::memory_order_relaxed);
    std::int64_t before = t, beforeThat = t;  // the guesses before this one
    bool beforeWasDst = false;
    for (int guessesLeft = 6;;) {
        if (t < kFirstArithmetic || t > kLastArithmetic || !LibraryLocal(t, got)) return Search::kToLibrary;
        const std::int64_t missed = asUtc - FieldSeconds(got);
        if (missed == 0) break;
        const bool gotDst = got.tm_isdst != 0;
        if (t == before && t != beforeThat &&
            (got.tm_isdst < 0 || (isdst < 0 ? beforeWasDst <= gotDst : (isdst != 0) != gotDst)))
            return got.tm_sec == second ? Search::kFound : Search::kToLibrary;
        if (--guessesLeft == 0) return Search::kFailed;
        before = beforeThat;
        beforeThat = t;
        t += missed;
        beforeWasDst = gotDst;
    }
    if (isdst >= 0 && got.tm_isdst >= 0 && (isdst != 0) != (got.tm_isdst != 0)) {
        constexpr std::int64_t kStep = 601200;  // shorter than any stretch with or without daylight saving
        constexpr std::int64_t kReach = 457243200 / 2 + kStep;  // half the longest such stretch, and a step
        for (std::int64_t delta = kStep; delta < kReach; delta += kStep) {
            for (int direction = -1; direction <= 1; direction += 2) {
                const std::int64_t other = t + delta * direction;
                std::tm near{};
                if (other < kFirstArithmetic || other > kLastArithmetic || !LibraryLocal(other, near))
                    return Search::kToLibrary;
                if (near.tm_isdst >= 0 && (isdst != 0) != (near.tm_isdst != 0)) continue;
                t = other + (asUtc - FieldSeconds(near));
                if (t < kFirstArithmetic || t > kLastArithmetic || !LibraryLocal(t, got)) return Search::kToLibrary;
                return got.tm_sec == second ? Search::kFound : Search::kToLibrary;
            }
        }
        // No time near has that state: daylight saving is taken as one hour.
        t += isdst != 0 ? -3600 : 3600;
        if (t < kFirstArithmetic || t > kLastArithmetic || !LibraryLocal(t, got)) return Search::kToLibrary;
    }
    return got.tm_sec == second ? Search::kFound : Search::kToLibrary;
}

}  // namespace

std::int64_t Time64() {
    if (g_testClock.load()) return g_testNowMs.load() / 1000;
    return static_cast<std::int64_t>(std::time(nullptr));
}

std::int64_t SteadyMs() {
    if (g_testClock.load()) return g_testNowMs.load();
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void SleepMs(std::int64_t ms) {
    if (ms < 0) ms = 0;
    if (g_testClock.load()) {
        std::int64_t now = g_testNowMs.fetch_add(ms) + ms;
        std::function<void(std::int64_t)> hook;
        {
            std::lock_guard<std::mutex> lock(g_hookMutex);
            hook = g_sleepHook;
        }
        if (hook) hook(now);
        std::this_thread::yield();
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void SleepMsUnless(std::int64_t ms, const std::function<bool()>& done) {
    if (g_testClock.load() || !done) {
        SleepMs(ms);
        return;
    }
    constexpr std::int64_t kSliceMs = 5;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms < 0 ? 0 : ms);
    while (!done()) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= end) return;
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(end - now,
                                                                                std::chrono::milliseconds(kSliceMs)));
    }
}

bool LocalTime(std::int64_t t, std::tm& out) {
    ThreadZone& own = CurrentZone(false);
    if (t >= kFirstArithmetic && t <= kLastArithmetic) {
        const SteadyStretch& day = UtcDayOf(own, FloorDiv(t, kDaySeconds));
        if (day.steady) {
            BreakDown(t + day.gmtoff, out);
            out.tm_isdst = day.isdst;
            out.tm_gmtoff = day.gmtoff;
            out.tm_zone = day.zone;
            return true;
        }
    }
    std::tm tm{};
    if (!LibraryLocal(t, tm)) return false;  // a failure leaves out as it is
    out = tm;
    return true;
}

bool GmTime(std::int64_t t, std::tm& out) {
    std::time_t tt = static_cast<std::time_t>(t);
    return gmtime_r(&tt, &out) != nullptr;
}

std::int64_t MakeLocalTime(std::tm& tm) {
    ThreadZone& own = CurrentZone(true);
    if (!PlainFields(tm)) return LibraryMakeLocal(tm);
    const std::int64_t asUtc = FieldSeconds(tm);
    // A time of a steady day, with daylight saving left to the zone: the
    // one time these fields stand for.
    if (tm.tm_isdst < 0) {
        const SteadyStretch& day = LocalDayOf(own, FloorDiv(asUtc, kDaySeconds));
        if (day.steady) {
            const std::int64_t t = asUtc - day.gmtoff;
            BreakDown(asUtc, tm);
            tm.tm_isdst = day.isdst;
            tm.tm_gmtoff = day.gmtoff;
            tm.tm_zone = day.zone;
            g_lastOffset.store(t - asUtc, std::memory_order_relaxed);
            return t;
        }
    }
    std::int64_t t = -1;
    std::tm got{};
    switch (SeekLocal(asUtc, tm.tm_isdst, tm.tm_sec, t, got)) {
        case Search::kFound:
            g_lastOffset.store(t - asUtc, std::memory_order_relaxed);
            tm = got;
            return t;
        case Search::kFailed:
            return -1;
        case Search::kToLibrary:
            break;
    }
    return LibraryMakeLocal(tm);
}

int DstBiasSeconds() {
    // Offsets of the zone in the middle of January and of July of the current
    // year: where they differ the zone keeps daylight-saving time.
    std::tm now{};
    if (!LocalTime(Time64(), now)) return 0;
    auto offsetAt = [&](int month) -> long {
        std::tm t{};
        t.tm_year = now.tm_year;
        t.tm_mon = month;
        t.tm_mday = 15;
        t.tm_hour = 12;
        t.tm_isdst = -1;
        std::int64_t secs = MakeLocalTime(t);
        std::tm local{};
        if (secs == -1 || !LocalTime(secs, local)) return 0;
        return local.tm_gmtoff;
    };
    return offsetAt(0) != offsetAt(6) ? -3600 : 0;
}

void ReloadTimeZone() {
    std::lock_guard<std::mutex> lock(g_tzMutex);
    tzset();
    const char* tz = std::getenv("TZ");
    g_zoneSet = tz != nullptr;
    g_zone = tz ? tz : "";
    g_zoneGeneration.fetch_add(1);
}

namespace testclock {

void Enable(std::int64_t startSeconds) {
    g_testNowMs.store(startSeconds * 1000);
    g_testClock.store(true);
}

void Disable() { g_testClock.store(false); }

bool Enabled() { return g_testClock.load(); }

void AdvanceMs(std::int64_t ms) { g_testNowMs.fetch_add(ms); }

void SetSleepHook(std::function<void(std::int64_t)> hook) {
    std::lock_guard<std::mutex> lock(g_hookMutex);
    g_sleepHook = std::move(hook);
}

}  // namespace testclock
}  // namespace plat
