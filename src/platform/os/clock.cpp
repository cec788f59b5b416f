#include "platform/os/clock.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace plat {
namespace {

std::atomic<bool> g_testClock{false};
std::atomic<std::int64_t> g_testNowMs{0};
std::mutex g_hookMutex;
std::function<void(std::int64_t)> g_sleepHook;
std::mutex g_tzMutex;

// The results of MakeLocalTime by their input fields, and of LocalTime by
// the time. The C library's conversion looks at the zone file again at every
// call and serialises every thread on one lock; listings and the log convert
// the same few times over and over. Each thread keeps its own results, so
// that a hit takes no lock; a thread forgets them when TZ changes or the zone
// is reloaded (g_zoneGeneration).
struct LocalFields {
    int year, mon, mday, hour, min, sec, isdst;
    bool operator==(const LocalFields&) const = default;
};
struct LocalFieldsHash {
    std::size_t operator()(const LocalFields& f) const {
        std::uint64_t h = static_cast<std::uint32_t>(f.year);
        for (int v : {f.mon, f.mday, f.hour, f.min, f.sec, f.isdst}) h = h * 1000003u + static_cast<std::uint32_t>(v);
        return static_cast<std::size_t>(h ^ (h >> 29));
    }
};
struct Converted {
    bool ok;    // false: the conversion failed and leaves tm as it is
    std::tm tm;
    std::int64_t t;
};
constexpr std::size_t kConversionCacheLimit = 1 << 16;
constexpr std::size_t kLocalSlots = 1 << 13;  // LocalTime results, by the time's low bits

// Changes whenever the zone the C library converts with may have changed.
std::atomic<unsigned> g_zoneGeneration{0};
std::string g_zone;  // TZ the C library last read (under g_tzMutex)
bool g_zoneSet = false;

// The results of every thread, for the threads' misses (under g_tzMutex),
// made under zone generation g_madeGeneration.
std::unordered_map<LocalFields, Converted, LocalFieldsHash> g_made;
unsigned g_madeGeneration = 0;

struct LocalSlot {
    bool filled = false;
    std::int64_t t = 0;
    std::tm tm{};
};

struct ThreadConversions {
    unsigned generation = 0;
    bool known = false;  // generation and zone are set
    bool zoneSet = false;
    std::string zone;
    std::unordered_map<LocalFields, Converted, LocalFieldsHash> made;
    std::vector<LocalSlot> local;
};
thread_local ThreadConversions t_conversions;

bool SameZone(bool set, const std::string& zone, const char* tz) {
    return set == (tz != nullptr) && (tz == nullptr || zone == tz);
}

// The calling thread's results, emptied first when the zone changed. With
// readZone, a TZ the C library has not read yet is read here (tzset), so
// that LocalTime sees it too; without it (LocalTime), the zone is the one
// the C library read last, as localtime_r itself never reads TZ again.
ThreadConversions& CurrentConversions(bool readZone) {
    ThreadConversions& own = t_conversions;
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
        own.made.clear();
        own.local.assign(kLocalSlots, LocalSlot{});
        own.generation = generation;
        own.known = true;
    }
    return own;
}

// The conversion itself; the caller holds g_tzMutex.
Converted ConvertLocal(const std::tm& tm) {
    std::tm copy = tm;
    std::time_t t = std::mktime(&copy);
    if (t == static_cast<std::time_t>(-1)) {
        // -1 is also 1969-12-31 23:59:59 UTC; tell it from a failure.
        std::tm back{};
        if (!localtime_r(&t, &back) || back.tm_year != copy.tm_year || back.tm_mon != copy.tm_mon ||
            back.tm_mday != copy.tm_mday || back.tm_hour != copy.tm_hour || back.tm_min != copy.tm_min)
            return Converted{false, tm, -1};
    }
    return Converted{true, copy, static_cast<std::int64_t>(t)};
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
    ThreadConversions& own = CurrentConversions(false);
    LocalSlot& slot = own.local[static_cast<std::uint64_t>(t) & (kLocalSlots - 1)];
    if (!slot.filled || slot.t != t) {
        std::time_t tt = static_cast<std::time_t>(t);
        std::tm tm{};
        bool ok;
        {
            std::lock_guard<std::mutex> lock(g_tzMutex);
            ok = localtime_r(&tt, &tm) != nullptr;
        }
        if (!ok) return false;  // a failure is not kept: out stays as it is
        slot.filled = true;
        slot.t = t;
        slot.tm = tm;
    }
    out = slot.tm;
    return true;
}

bool GmTime(std::int64_t t, std::tm& out) {
    std::time_t tt = static_cast<std::time_t>(t);
    return gmtime_r(&tt, &out) != nullptr;
}

std::int64_t MakeLocalTime(std::tm& tm) {
    ThreadConversions& own = CurrentConversions(true);
    const LocalFields key{tm.tm_year, tm.tm_mon, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, tm.tm_isdst};
    auto found = own.made.find(key);
    if (found == own.made.end()) {
        if (own.made.size() >= kConversionCacheLimit) own.made.clear();
        Converted converted;
        {
            // Another thread may have made it already: the C library's
            // conversion reads the zone file's status every time.
            std::lock_guard<std::mutex> lock(g_tzMutex);
            if (g_madeGeneration != own.generation) {
                g_made.clear();
                g_madeGeneration = own.generation;
            }
            auto shared = g_made.find(key);
            if (shared == g_made.end()) {
                if (g_made.size() >= kConversionCacheLimit) g_made.clear();
                shared = g_made.emplace(key, ConvertLocal(tm)).first;
            }
            converted = shared->second;
        }
        found = own.made.emplace(key, converted).first;
    }
    const Converted& result = found->second;
    if (!result.ok) return -1;
    tm = result.tm;
    return result.t;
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
