// The one clock of the system: wall time, local time conversions, and every
// wait. Tests switch it to a test clock on which waits advance virtual time
// at once, so that no test sleeps for real.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>

namespace plat {

// Seconds since 1970-01-01 00:00 UTC (the runtime's 64-bit time).
std::int64_t Time64();

// Milliseconds of a steady clock (virtual on the test clock).
std::int64_t SteadyMs();

// Waits the given milliseconds through the clock. On the test clock the
// virtual time advances by that amount and the call returns at once.
void SleepMs(std::int64_t ms);
// The same wait, ended early once `done` answers true: on the system clock
// it asks every few milliseconds; on the test clock the whole wait passes at
// once, as with SleepMs, and `done` is not asked.
void SleepMsUnless(std::int64_t ms, const std::function<bool()>& done);

// Breakdowns of a 64-bit time; false when the time cannot be represented.
bool LocalTime(std::int64_t t, std::tm& out);
bool GmTime(std::int64_t t, std::tm& out);

// What MakeLocalTime gives for a time it cannot make.
inline constexpr std::int64_t kNoLocalTime = -1;

// Local calendar time to seconds since 1970, with the runtime's
// daylight-saving rules; tm_isdst -1 lets the zone decide. kNoLocalTime on
// failure. The result and the fields of tm are mktime's, call for call (mktime
// too starts from the offset of its call before), without its look at the
// zone file.
std::int64_t MakeLocalTime(std::tm& tm);

// The daylight-saving bias of the local zone in seconds: -3600 when the zone
// keeps daylight-saving time (its offsets in January and July differ), else 0.
int DstBiasSeconds();

// Reads the zone again: the TZ environment variable and the zone file
// (once per run, so that a run converts with the zone as it is at its
// start; and after a test changed TZ). Between two reloads the zone file is
// not looked at again; a change of TZ is seen by the next MakeLocalTime.
void ReloadTimeZone();

namespace testclock {
// Switches to the test clock, starting at the given wall time in seconds.
void Enable(std::int64_t startSeconds);
void Disable();
bool Enabled();
// Moves the test clock forward.
void AdvanceMs(std::int64_t ms);
// Called after every wait on the test clock with the new virtual time in
// milliseconds since 1970 (from the waiting thread), so that a test can make
// something happen at a chosen moment. An empty function removes the hook.
void SetSleepHook(std::function<void(std::int64_t nowMs)> hook);
}  // namespace testclock

}  // namespace plat
