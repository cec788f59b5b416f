// The comparison of two listing times under the time compensations (a grace
// window, one more minute, the daylight-saving hour, whole time-zone hours),
// the code that says which compensation matched, and the report of such a
// match with its once-per-pass offer to switch the compensation on.
//
// Times are signed 64-bit seconds (local listing times). t1 is the time of
// the SourceSide item, t2 that of its TargetSide namesake.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>

#include "core/settings.h"

// The result of a comparison: odd when t2 is later than t1, even when it is
// earlier. 0 to 8 are matches; for 5 to 8 the direction is that of the
// unmoved t1 against t2.
enum TimeMatchCode : int {
    kTimesEqual = 0,
    kWindowLater = 1,       // within the grace window
    kWindowEarlier = 2,
    kMinuteLater = 3,       // within the window widened by 60 seconds
    kMinuteEarlier = 4,
    kDstLater = 5,          // after t1 was moved by the daylight-saving shift
    kDstEarlier = 6,
    kZoneLater = 7,         // after t1 was moved by a whole-hour zone offset
    kZoneEarlier = 8,
    kNoMatchLater = 9,
    kNoMatchEarlier = 10,
};
inline constexpr int kTimeMatchCodeCount = 11;

// The zone offset that stands for "every offset from -23 to +23".
inline constexpr int kAllTimeZones = 24;
// The number the all-time-zones notice shows: the option value of all zones.
inline constexpr int kAllZonesValue = 24;

// The kind name and the match sentence of each code ("%s" for the
// SourceSide path, then the TargetSide path); empty for 0, 9 and 10.
extern const std::array<const char*, kTimeMatchCodeCount> TimeMatchKindNames;
extern const std::array<const char*, kTimeMatchCodeCount> TimeMatchSentences;

// The offers to switch a compensation on, each made at most once per pass;
// all armed again by ResetCompensationOffers (decisions.h) at every set-up.
struct CompensationOfferSet {
    int minute = 1;
    int dst = 1;
    std::array<int, ALL_TIME_ZONES_ENTRY> zone{};  // entry = offset + 23
};
extern CompensationOfferSet CompensationOffers;

// Within the window of hours:minutes (bounds inclusive): 0, 1 or 2; with
// the minute switch, within the window widened by 60 seconds: 3 or 4; else
// 9 or 10.
int CompareTimesInWindow(int hours, int minutes, int minuteSwitch, std::int64_t t1, std::int64_t t2);

// As CompareTimesInWindow; when that finds no match and the DST switch is
// on, t1 is also tried moved back and forward by dstShiftHours: 5 or 6.
int CompareTimesWithDst(int hours, int minutes, int minuteSwitch, int dstSwitch, int dstShiftHours,
                        std::int64_t t1, std::int64_t t2);

// As CompareTimesWithDst; when that finds no match and zoneOffset is not 0,
// t1 is also tried moved by zoneOffset hours: 7 or 8, with the offset stored
// in zoneOffsetFound. kAllTimeZones tries every offset from -23 up and
// gives the first match, or the result of the last try.
int CompareTimesInZone(int hours, int minutes, int minuteSwitch, int dstSwitch, int dstShiftHours, int zoneOffset,
                       std::int64_t t1, std::int64_t t2, std::atomic<int>& zoneOffsetFound);

// As CompareTimesInZone for every offset whose flag is set (entry 47: every
// offset), in ascending order; the first match, or the result of the last
// try; with no flag set, as the offset 0.
int CompareTimesInZoneList(int hours, int minutes, int minuteSwitch, int dstSwitch, int dstShiftHours,
                           const TimeZoneFlags& flags, std::int64_t t1, std::int64_t t2,
                           std::atomic<int>& zoneOffsetFound);

// The entries the decisions call: WithZone while the help mode is 2 or 3,
// WithZoneList while it is 0 or 1.
int CompareTimesWithZone(int hours, int minutes, int minuteSwitch, int dstSwitch, int dstShiftHours, int zoneOffset,
                         std::int64_t t1, std::int64_t t2, std::atomic<int>& zoneOffsetFound);
int CompareTimesWithZoneList(int hours, int minutes, int minuteSwitch, int dstSwitch, int dstShiftHours,
                             const TimeZoneFlags& flags, std::int64_t t1, std::int64_t t2,
                             std::atomic<int>& zoneOffsetFound);

// Stores the code; 1 when it is a match (0 to 8), else 0.
int IsTimeMatch(int code, int& storedCode);

// A pair matched by compensation code (1 to 8): 1 = count it as a match
// (status line 1 holds the match sentence), 0 = not (status line 1 holds the
// alert). A compensation that is off is offered once per pass (per offset
// for the zones); accepting switches it on in the settings for the rest of
// the run and later runs.
[[nodiscard]] int ReportTimeCompensationMatch(RunSettings& settings, int code, const std::string& sourcePath,
                                              const std::string& targetPath);

// "GMT" for 0, else "GMT" and the signed number: "GMT-5", "GMT+5".
std::string FormatGmtOffset(int hours);
