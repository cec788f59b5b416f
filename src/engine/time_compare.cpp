/*
 * Compares a SourceSide time t1 with a TargetSide time t2 under stacked compensations, and reports
 * a compensated match or offers to switch its kind on. The compare functions nest: a grace window,
 * then the window widened by a minute, then t1 moved by the daylight-saving shift, then t1 moved
 * by a whole-hour zone offset. Each layer runs only when the one below it found no match. A zone
 * match writes its offset into the caller's zoneOffsetFound, which ReportTimeCompensationMatch
 * later reads from settings. The module-wide CompensationOffers limits each offer to once per pass
 * until ResetCompensationOffers arms them again.
 */
#include "engine/time_compare.h"

#include "core/boxes.h"
#include "core/log_ring.h"
#include "core/printf_text.h"
#include "engine/decisions.h"

// Indexed by TimeMatchCode; both kinds of a pair share one name, so the alert never says which
// direction matched.
const std::array<const char*, kTimeMatchCodeCount> TimeMatchKindNames = {
    "",           "*TIME WINDOW*", "*TIME WINDOW*", "*MINUTE*", "*MINUTE*", "*DST*", "*DST*", "*ZONE*", "*ZONE*",
    "",           "",
};

// The first "%s" takes the SourceSide path and the second the TargetSide path, which is the order
// MatchSentence fills them.
const std::array<const char*, kTimeMatchCodeCount> TimeMatchSentences = {
    "",
    "*MATCH* BY *TIME WINDOW* *TIME COMPENSATION*: %s slightly EARLIER than %s",
    "*MATCH* BY *TIME_WINDOW* *TIME COMPENSATION*: %s slightly LATER than %s",
    "*MATCH* BY *MINUTE* *TIME COMPENSATION*: %s slightly EARLIER than %s",
    "*MATCH* BY *MINUTE* *TIME COMPENSATION*: %s slightly LATER than %s",
    "*MATCH* BY *DST* *TIME COMPENSATION*: %s one hour EARLIER than %s",
    "*MATCH* BY *DST* *TIME COMPENSATION*: %s one hour LATER than %s",
    "*MATCH* BY *TIME ZONE* *TIME COMPENSATION*: %s is in an EARLIER time zone than %s",
    "*MATCH* BY *TIME ZONE* *TIME COMPENSATION*: %s is in a LATER time zone than %s",
    "",
    "",
};

// The zone array is value-initialised to 0, so no zone offer can be made until
// ResetCompensationOffers has run once.
CompensationOfferSet CompensationOffers;

void ResetCompensationOffers() {
    CompensationOffers.minute = 1;
    CompensationOffers.dst = 1;
    CompensationOffers.zone.fill(1);
}

namespace {

// Seconds in an hour; the DST shift and the zone offsets are both whole hours.
constexpr std::int64_t kHour = 3600;

// Codes 0 to 8 are matches: equal, window, minute, DST and zone, in both directions.
bool Matches(int code) { return code >= kTimesEqual && code <= kZoneEarlier; }

// The entry of TimeZoneFlags (and of the zone offers) for an hour offset,
// or -1 for an offset outside -23 to +23.
int ZoneEntry(int offset) {
    // With the bias of 23 from the header, the offset -5 gives entry 18 and +23 gives entry 46.
    // Entry 47 is left to the all-zones flag.
    const int entry = offset + TIME_ZONE_OFFSET_BIAS;
    return entry >= 0 && entry < ALL_TIME_ZONES_ENTRY ? entry : -1;
}

// The sentence of a code with its two paths in place of its two "%s".
std::string MatchSentence(int code, const std::string& sourcePath, const std::string& targetPath) {
    std::string text = TimeMatchSentences[code];
    const std::size_t first = text.find("%s");
    if (first == std::string::npos) return text;
    text.replace(first, 2, sourcePath);
    // The search for the second "%s" starts after the inserted path, so a "%s" inside sourcePath
    // itself is never replaced.
    const std::size_t second = text.find("%s", first + sourcePath.size());
    if (second != std::string::npos) text.replace(second, 2, targetPath);
    return text;
}

}  // namespace

// For example, hours 0 and minutes 2 give w = 120. With t1 = 1000, t2 = 1100 gives kWindowLater.
// With the minute switch on, t2 = 1170 fits 880 to 1180 and gives kMinuteLater, while t2 = 1200
// gives kNoMatchLater.
int CompareTimesInWindow(int hours, int minutes, int minuteSwitch, std::int64_t t1, std::int64_t t2) {
    const std::int64_t w = kHour * hours + 60 * static_cast<std::int64_t>(minutes);
    const std::int64_t low = t1 - w;
    const std::int64_t high = t1 + w;
    const bool later = t2 > t1;
    if (t1 == t2) return kTimesEqual;
    // Every bound counts as inside.
    if (low <= t2 && t2 <= high) return later ? kWindowLater : kWindowEarlier;
    // The minute compensation widens the window by 60 seconds either way.
    if (minuteSwitch != 0 && low - 60 <= t2 && t2 <= high + 60) return later ? kMinuteLater : kMinuteEarlier;
    return later ? kNoMatchLater : kNoMatchEarlier;
}

int CompareTimesWithDst(int hours, int minutes, int minuteSwitch, int dstSwitch, int dstShiftHours,
                        std::int64_t t1, std::int64_t t2) {
    const int r = CompareTimesInWindow(hours, minutes, minuteSwitch, t1, t2);
    if (Matches(r) || dstSwitch == 0) return r;
    // t1 moved back by the shift, then forward; the direction reported is
    // that of the unmoved t1.
    const std::int64_t shift = kHour * dstShiftHours;
    // The backward try comes first; the forward one runs only if it missed. On a double miss the
    // forward try's code is returned, so its direction is measured against t1 + shift.
    if (!Matches(CompareTimesInWindow(hours, minutes, minuteSwitch, t1 - shift, t2))) {
        const int forward = CompareTimesInWindow(hours, minutes, minuteSwitch, t1 + shift, t2);
        if (!Matches(forward)) return forward;
    }
    // For example, a shift of 1, a 2-minute window, t1 = 0 and t2 = 3630: the unmoved compare and
    // t1 = -3600 miss, t1 = 3600 matches, and kDstLater is returned.
    return t2 > t1 ? kDstLater : kDstEarlier;
}

int CompareTimesInZone(int hours, int minutes, int minuteSwitch, int dstSwitch, int dstShiftHours, int zoneOffset,
                       std::int64_t t1, std::int64_t t2, std::atomic<int>& zoneOffsetFound) {
    // All zones: every offset from -23 to +23 in turn, the first match
    // counts, else the last try's result.
    if (zoneOffset == kAllTimeZones) {
        int r = kNoMatchLater;
        // Each offset reruns the unmoved compare before its moved one, and offset 0 returns the
        // DST result alone. None of these offsets equals kAllTimeZones, so the recursion is one
        // level deep.
        for (int z = -TIME_ZONE_OFFSET_BIAS; z <= TIME_ZONE_OFFSET_BIAS; ++z) {
            r = CompareTimesInZone(hours, minutes, minuteSwitch, dstSwitch, dstShiftHours, z, t1, t2,
                                   zoneOffsetFound);
            if (Matches(r)) return r;
        }
        return r;
    }
    const int r = CompareTimesWithDst(hours, minutes, minuteSwitch, dstSwitch, dstShiftHours, t1, t2);
    if (Matches(r) || zoneOffset == 0) return r;
    const int moved =
        CompareTimesWithDst(hours, minutes, minuteSwitch, dstSwitch, dstShiftHours, t1 + kHour * zoneOffset, t2);
    if (!Matches(moved)) return moved;
    // A match at this offset: the report reads which one it was.
    zoneOffsetFound = zoneOffset;
    return t2 > t1 ? kZoneLater : kZoneEarlier;
}

int CompareTimesInZoneList(int hours, int minutes, int minuteSwitch, int dstSwitch, int dstShiftHours,
                           const TimeZoneFlags& flags, std::int64_t t1, std::int64_t t2,
                           std::atomic<int>& zoneOffsetFound) {
    // The all-zones flag overrides the single flags: every offset is tried.
    if (flags[ALL_TIME_ZONES_ENTRY].load() != 0)
        return CompareTimesInZone(hours, minutes, minuteSwitch, dstSwitch, dstShiftHours, kAllTimeZones, t1, t2,
                                  zoneOffsetFound);
    // The offsets switched on, in ascending order: the first match counts.
    bool anySet = false;
    int r = kNoMatchLater;
    for (int i = 0; i < ALL_TIME_ZONES_ENTRY; ++i) {
        if (flags[i].load() == 0) continue;
        anySet = true;
        // Entry i stands for offset i - 23; entry 18, for example, tries -5 hours.
        r = CompareTimesInZone(hours, minutes, minuteSwitch, dstSwitch, dstShiftHours, i - TIME_ZONE_OFFSET_BIAS, t1,
                               t2, zoneOffsetFound);
        if (Matches(r)) return r;
    }
    // None switched on: the window, minute and DST compensations alone.
    if (anySet) return r;
    return CompareTimesInZone(hours, minutes, minuteSwitch, dstSwitch, dstShiftHours, 0, t1, t2, zoneOffsetFound);
}

int CompareTimesWithZone(int hours, int minutes, int minuteSwitch, int dstSwitch, int dstShiftHours, int zoneOffset,
                         std::int64_t t1, std::int64_t t2, std::atomic<int>& zoneOffsetFound) {
    return CompareTimesInZone(hours, minutes, minuteSwitch, dstSwitch, dstShiftHours, zoneOffset, t1, t2,
                              zoneOffsetFound);
}

int CompareTimesWithZoneList(int hours, int minutes, int minuteSwitch, int dstSwitch, int dstShiftHours,
                             const TimeZoneFlags& flags, std::int64_t t1, std::int64_t t2,
                             std::atomic<int>& zoneOffsetFound) {
    return CompareTimesInZoneList(hours, minutes, minuteSwitch, dstSwitch, dstShiftHours, flags, t1, t2,
                                  zoneOffsetFound);
}

// The code is stored even when it is no match, so the caller can still read its direction.
int IsTimeMatch(int code, int& storedCode) {
    storedCode = code;
    return Matches(code) ? 1 : 0;
}

int ReportTimeCompensationMatch(RunSettings& settings, int code, const std::string& sourcePath,
                                const std::string& targetPath) {
    if (code < kWindowLater || code > kZoneEarlier) return 0;
    const bool zoneKind = code == kZoneLater || code == kZoneEarlier;
    // This is the offset the zone compare stored. It is meaningful for zone codes only, but it is
    // read for every code.
    const int offset = settings.zoneOffsetFound.load();
    const int entry = ZoneEntry(offset);
    const char* kind = TimeMatchKindNames[code];

    // Built before the switch because both the match line and the alert embed it.
    const std::string s = MatchSentence(code, sourcePath, targetPath);

    // A kind that is switched on counts the pair as a match at once.
    bool switchedOn = false;
    int* offer = nullptr;
    switch (code) {
        case kWindowLater:
        case kWindowEarlier:
            // The window itself is never optional, so window codes always count as a match.
            switchedOn = true;
            break;
        case kMinuteLater:
        case kMinuteEarlier:
            switchedOn = settings.timeMinAdjust.load() != 0;
            offer = &CompensationOffers.minute;
            break;
        case kDstLater:
        case kDstEarlier:
            switchedOn = settings.timeDstAdjust.load() != 0;
            offer = &CompensationOffers.dst;
            break;
        default:
            switchedOn = settings.timeZoneFlags[ALL_TIME_ZONES_ENTRY].load() != 0 ||
                         (entry >= 0 && settings.timeZoneFlags[entry].load() != 0);
            // An offset outside -23 to +23 gives entry -1, leaves offer null, and so suppresses
            // the box below.
            if (entry >= 0) offer = &CompensationOffers.zone[entry];
            break;
    }
    if (switchedOn) {
        settings.SetStatusLine(1, s);
        return 1;
    }

    // Otherwise the alert that recommends switching the kind on.
    if (zoneKind)
        settings.SetStatusLine(
            1, PrintfText("ALERT: RECOMMEND ENABLING *TIME COMPENSATION* FOR %s\nTIME ZONE OFFSET ( %d )\nTIME ZONE "
                          "( %s )\n\nFOUND \n\n%s\n\nENABLE NOW?",
                          kind, offset, FormatGmtOffset(offset + settings.timeZoneLocal).c_str(), s.c_str()));
    else
        settings.SetStatusLine(
            1, PrintfText("ALERT: RECOMMEND ENABLING *TIME COMPENSATION* FOR %s.  FOUND \n\n%s\n\nENABLE NOW?", kind,
                          s.c_str()));

    // Each kind (each zone offset) is offered once per pass; an offset
    // outside -23 to +23 has no offer of its own.
    if (offer == nullptr || *offer == 0) return 0;

    // RETRY or IGNORE switches the kind on and counts the pair as a match.
    int result = 0;
    if (ConfirmActionBox(settings, settings.StatusLine(1)) == 0) {
        settings.SetStatusLine(1, s);
        result = 1;
        if (code == kMinuteLater || code == kMinuteEarlier) {
            settings.timeMinAdjust = 1;
            g_reportText =
                "*TIME COMPENSATION* SETTING CHANGE: MINUTE Time Adjustment ( Plus/Minus One Minute Grace ) = TRUE";
            PostLogMessage(g_reportText);
        } else if (code == kDstLater || code == kDstEarlier) {
            settings.timeDstAdjust = 1;
            g_reportText =
                "*TIME COMPENSATION* SETTING CHANGE: DAYLIGHT SAVINGS TIME (DST) Adjustment ( Plus/Minus Exactly One "
                "Hour Grace ) = TRUE";
            PostLogMessage(g_reportText);
        } else {
            // The entry is at least 0 here: a zone code reaches this point only with a non-null
            // offer, which needs entry >= 0. Window codes never reach it because they return
            // above.
            settings.timeZoneFlags[entry] = 1;
            g_reportText = PrintfText(
                "TIME ZONE Adjustment for TIME ZONES OFFSET ( VALUE = %d ) - TIME ZONE ( %s ) ( Any Exact Hour "
                "Offset within one day Grace )",
                offset, FormatGmtOffset(offset).c_str());
            PostLogMessage(g_reportText);
            // A second, separate question; declining it keeps the single offset just switched on.
            if (ConfirmActionBox(settings, "WOULD YOU LIKE TO ENABLE TIME ZONE Adjustment for *ALL TIME ZONES* ?") ==
                0) {
                settings.timeZoneFlags[ALL_TIME_ZONES_ENTRY] = 1;
                g_reportText = PrintfText(
                    "*TIME COMPENSATION* SETTING CHANGE: TIME ZONE Adjustment for ALL TIME ZONES SIMULTANEOUSLY.  ( "
                    "Any Exact Hour Offset within one day Grace ) ( VALUE = %d )",
                    kAllZonesValue);
                PostLogMessage(g_reportText);
            }
        }
    }

    // The offer is used up, whatever the answer.
    *offer = 0;
    return result;
}

// A negative offset carries its own minus sign through %d, so only a positive one needs "+": -5
// gives "GMT-5" and 5 gives "GMT+5".
std::string FormatGmtOffset(int hours) {
    if (hours == 0) return "GMT";
    if (hours < 0) return PrintfText("%s%d", "GMT", hours);
    return PrintfText("%s%s%d", "GMT", "+", hours);
}
