// The time comparison under its compensations, in a fixed time zone, and
// the once-per-pass offers to switch a compensation on.
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/decisions.h"
#include "engine/time_compare.h"
#include "engine_fixture.h"

namespace enginetest {
namespace {

// A POSIX TZ rule for a zone five hours behind GMT with a daylight saving period; the first test
// asserts that it gives dstBiasHours -1 and timeZoneLocal -5.
constexpr const char* kEasternZone = "EST5EDT,M3.2.0,M11.1.0";
// The found offset starts at this value, so a row that expects it is asserting that the comparison
// wrote no zone offset.
constexpr int kUnchanged = -99;
// Seconds per hour; every dt in the table is in seconds.
constexpr std::int64_t kH = 3600;

// A substring check, used for status lines and log text whose full wording is not pinned.
bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Fixture that can switch the process time zone and rebuild the zone-derived settings.
class TimeCompare : public EngineStage {
protected:
    // A zone with daylight saving, five hours behind GMT in winter.
    void UseZone(const char* tz) {
        // TZ must be set before the reload so that the platform rereads the new rule; the defaults
        // are derived last, otherwise they would still reflect the previous zone.
        setenv("TZ", tz, 1);
        plat::ReloadTimeZone();
        InitTimeZoneDefaults(settings());
    }
};

// Codes seen in the table: 0 equal, 1/2 window later/earlier, 3/4 minute, 5/6 DST, 7/8 zone, and
// 9/10 no match later/earlier.
TEST_F(TimeCompare, CodesOfEveryCompensation) {
    UseZone(kEasternZone);
    ASSERT_EQ(settings().dstBiasHours, -1);
    ASSERT_EQ(settings().timeZoneLocal, -5);

    // Each value picks one entry point in the switch below.
    enum Entry { Window, Dst, Zone, ZoneList, DecisionsByHelp, DecisionsByFlags };
    // A row whose dst equals this sentinel gets the zone's own bias in its place (see the loop),
    // so DST rows follow the zone's setting.
    constexpr int kBias = 100;  // the DST switch as the zone's bias sets it
    struct Row {
        const char* what;
        Entry entry;
        // h and m give the window as hours and minutes (m = 5 is 300 s), minute turns on the
        // one-minute grace, dst is the DST bias, and zone is a single offset where 24 means all
        // zones.
        int h = 0, m = 0, minute = 0, dst = 0, shift = 1, zone = 0;
        std::vector<int> flags = {};  // offsets whose flag is set; 24 = all time zones
        std::int64_t dt = 0;          // t2 - t1
        int code = 0;
        // The offset the comparison reports. With DST on, a 5 h difference reports 5 + (-1) = 4,
        // and -3 h reports -4.
        int zoneFound = kUnchanged;
        const char* tz = kEasternZone;
    };
    const Row rows[] = {
        {.what = "equal times", .entry = Window, .dt = 0, .code = 0},
        {.what = "no window, a second later", .entry = Window, .dt = 1, .code = 9},
        {.what = "no window, a second earlier", .entry = Window, .dt = -1, .code = 10},
        {.what = "minute, 60 s later", .entry = Window, .minute = 1, .dt = 60, .code = 3},
        {.what = "minute, 60 s earlier", .entry = Window, .minute = 1, .dt = -60, .code = 4},
        {.what = "minute, 61 s later", .entry = Window, .minute = 1, .dt = 61, .code = 9},
        {.what = "window 0:05, edge later", .entry = Window, .m = 5, .dt = 300, .code = 1},
        {.what = "window 0:05, edge earlier", .entry = Window, .m = 5, .dt = -300, .code = 2},
        {.what = "window 0:05, past the edge", .entry = Window, .m = 5, .dt = 301, .code = 9},
        {.what = "window 0:05 and minute", .entry = Window, .m = 5, .minute = 1, .dt = 360, .code = 3},
        {.what = "window 0:05 and minute, earlier", .entry = Window, .m = 5, .minute = 1, .dt = -360, .code = 4},
        {.what = "window 1:00", .entry = Window, .h = 1, .dt = -3600, .code = 2},

        {.what = "DST hour later", .entry = Dst, .dst = kBias, .dt = kH, .code = 5},
        {.what = "DST hour earlier", .entry = Dst, .dst = kBias, .dt = -kH, .code = 6},
        {.what = "DST hour and window", .entry = Dst, .m = 5, .dst = kBias, .dt = kH + 300, .code = 5},
        {.what = "DST hour less window", .entry = Dst, .m = 5, .dst = kBias, .dt = -kH + 300, .code = 6},
        {.what = "window before DST", .entry = Dst, .m = 5, .dst = kBias, .dt = 300, .code = 1},
        {.what = "two hours", .entry = Dst, .dst = kBias, .dt = 2 * kH, .code = 9},
        {.what = "DST shift 0", .entry = Dst, .dst = kBias, .shift = 0, .dt = kH, .code = 9},
        {.what = "DST switch off", .entry = Dst, .dst = 0, .dt = kH, .code = 9},

        {.what = "all zones, 5 h later", .entry = Zone, .zone = 24, .dt = 5 * kH, .code = 7, .zoneFound = 5},
        {.what = "all zones, 3 h earlier", .entry = Zone, .zone = 24, .dt = -3 * kH, .code = 8, .zoneFound = -3},
        {.what = "all zones with DST: one offset earlier", .entry = Zone, .dst = kBias, .zone = 24, .dt = 5 * kH,
         .code = 7, .zoneFound = 4},
        {.what = "all zones with DST, earlier", .entry = Zone, .dst = kBias, .zone = 24, .dt = -3 * kH, .code = 8,
         .zoneFound = -4},
        {.what = "all zones, equal times", .entry = Zone, .zone = 24, .dt = 0, .code = 0},
        {.what = "all zones, 25 h", .entry = Zone, .zone = 24, .dt = 25 * kH, .code = 9},
        {.what = "offset 5", .entry = Zone, .zone = 5, .dt = 5 * kH, .code = 7, .zoneFound = 5},
        {.what = "offset 3 for 5 h", .entry = Zone, .zone = 3, .dt = 5 * kH, .code = 9},
        {.what = "offset 0 moves nothing", .entry = Zone, .zone = 0, .dt = 5 * kH, .code = 9},

        {.what = "empty flag list keeps the window", .entry = ZoneList, .m = 5, .dt = 300, .code = 1},
        {.what = "empty flag list, 5 h later", .entry = ZoneList, .dt = 5 * kH, .code = 9},
        {.what = "empty flag list, 5 h earlier", .entry = ZoneList, .dt = -5 * kH, .code = 10},
        {.what = "flag +5", .entry = ZoneList, .flags = {5}, .dt = 5 * kH, .code = 7, .zoneFound = 5},
        {.what = "flags -2 and +5", .entry = ZoneList, .flags = {-2, 5}, .dt = 5 * kH, .code = 7, .zoneFound = 5},
        {.what = "flag +3 alone", .entry = ZoneList, .flags = {3}, .dt = 5 * kH, .code = 9},
        {.what = "all-zones flag", .entry = ZoneList, .flags = {24}, .dt = -3 * kH, .code = 8, .zoneFound = -3},

        // As the decisions call them: by the help mode every compensation,
        // whose DST kind needs a zone with a bias; else by the settings.
        {.what = "help mode 2, zone with DST", .entry = DecisionsByHelp, .dt = kH, .code = 5},
        {.what = "help mode 2, zone without DST", .entry = DecisionsByHelp, .dt = kH, .code = 7, .zoneFound = 1,
         .tz = "UTC0"},
        {.what = "help mode 2, a minute", .entry = DecisionsByHelp, .dt = -60, .code = 4},
        {.what = "settings: DST on, no zone", .entry = DecisionsByFlags, .dst = kBias, .dt = -kH, .code = 6},
        {.what = "settings: zone -7", .entry = DecisionsByFlags, .flags = {-7}, .dt = -7 * kH, .code = 8,
         .zoneFound = -7},
    };
    // Each row runs on its own: the zone, the flags and the found value are all rebuilt.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // Reapplied for every row because one row switches to UTC0, and its settings would
        // otherwise carry into the rows that follow.
        UseZone(r.tz);
        const int dst = r.dst == kBias ? settings().dstBiasHours : r.dst;
        TimeZoneFlags flags{};
        // Offset n sets index n + TIME_ZONE_OFFSET_BIAS, and 24 sets the all-zones entry. The
        // offer tests below find offset -3 at index 20 and +4 at 27.
        for (int offset : r.flags) flags[offset == 24 ? ALL_TIME_ZONES_ENTRY : offset + TIME_ZONE_OFFSET_BIAS] = 1;
        std::atomic<int> found{kUnchanged};
        const std::int64_t t1 = kStart;
        // A positive dt makes the second time later, which gives the odd "later" codes (1, 3, 5,
        // 7, 9).
        const std::int64_t t2 = kStart + r.dt;
        int code = -1;
        switch (r.entry) {
            case Window: code = CompareTimesInWindow(r.h, r.m, r.minute, t1, t2); break;
            case Dst: code = CompareTimesWithDst(r.h, r.m, r.minute, dst, r.shift, t1, t2); break;
            case Zone: code = CompareTimesInZone(r.h, r.m, r.minute, dst, r.shift, r.zone, t1, t2, found); break;
            case ZoneList: code = CompareTimesInZoneList(r.h, r.m, r.minute, dst, r.shift, flags, t1, t2, found); break;
            case DecisionsByHelp:
                // Every compensation is on whatever the row says: minute 1, shift 1, all zones,
                // the zone's own bias. Under UTC0 that bias gives no DST match, so 1 h is found as
                // zone offset 1 (code 7).
                code = CompareTimesWithZone(r.h, r.m, 1, settings().dstBiasHours, 1, kAllTimeZones, t1, t2, found);
                break;
            case DecisionsByFlags:
                code = CompareTimesWithZoneList(r.h, r.m, r.minute, dst, r.shift, flags, t1, t2, found);
                break;
        }
        EXPECT_EQ(code, r.code);
        EXPECT_EQ(found.load(), r.zoneFound);
        int stored = -1;
        // IsTimeMatch copies the code into its second argument and returns 1 for every code up to
        // 8, so only 9 and 10 count as a mismatch.
        EXPECT_EQ(IsTimeMatch(code, stored), code <= 8 ? 1 : 0);
        EXPECT_EQ(stored, code);
    }

    // Offset zero prints bare "GMT"; any other offset carries an explicit sign.
    EXPECT_EQ(FormatGmtOffset(0), "GMT");
    EXPECT_EQ(FormatGmtOffset(-5), "GMT-5");
    EXPECT_EQ(FormatGmtOffset(5), "GMT+5");
}

// Fixture for the prompts that offer to switch a compensation on when a match needed it.
class CompensationOffer : public TimeCompare {
protected:
    void SetUp() override {
        TimeCompare::SetUp();
        UseZone(kEasternZone);
        // Clears the record of what this pass has already asked, so every test starts a fresh
        // pass.
        ResetCompensationOffers();
    }
    int Offer(int code, int zoneFound = 0) {
        // Set before reporting because the zone kinds (codes 7 and 8) take their offset from this
        // field.
        settings().zoneOffsetFound = zoneFound;
        const int r = ReportTimeCompensationMatch(settings(), code, "C:\\Orig\\a.txt", "C:\\Copy\\a.txt");
        // Drains posted messages so that the status line and log are up to date when the test
        // reads them.
        plat::PumpMessages();
        return r;
    }
    // Counts every message box the ui record has shown so far, not only those of the last offer.
    std::size_t Boxes() const { return ui->Boxes().size(); }
    std::string Line1() { return settings().StatusLine(1); }
};

TEST_F(CompensationOffer, EachKindIsOfferedOncePerPassAndStaysOnWhenAccepted) {
    // The window is always on: no question.
    EXPECT_EQ(Offer(1), 1);
    EXPECT_EQ(Line1(),
              "*MATCH* BY *TIME WINDOW* *TIME COMPENSATION*: C:\\Orig\\a.txt slightly EARLIER than C:\\Copy\\a.txt");
    EXPECT_EQ(Offer(2), 1);
    EXPECT_EQ(Line1(),
              "*MATCH* BY *TIME_WINDOW* *TIME COMPENSATION*: C:\\Orig\\a.txt slightly LATER than C:\\Copy\\a.txt");
    EXPECT_EQ(Boxes(), 0u);

    // The minute kind is offered and declined; the pass asks no more.
    const std::string alert =
        "ALERT: RECOMMEND ENABLING *TIME COMPENSATION* FOR *MINUTE*.  FOUND \n\n*MATCH* BY *MINUTE* *TIME "
        "COMPENSATION*: C:\\Orig\\a.txt slightly EARLIER than C:\\Copy\\a.txt\n\nENABLE NOW?";
    // Queues the answer to the next box; IDABORT declines, and IDRETRY accepts in the cases below.
    ui->PushAnswer(plat::IDABORT);
    EXPECT_EQ(Offer(3), 0);
    EXPECT_EQ(Line1(), alert);
    ASSERT_EQ(Boxes(), 1u);
    // rfind with position 0 only matches at the start, so this checks that the box text begins
    // with the alert.
    EXPECT_EQ(ui->Boxes()[0].text.rfind(alert, 0), 0u);
    // The same kind again in this pass shows no box and still reports no match.
    EXPECT_EQ(Offer(4), 0);
    EXPECT_EQ(Boxes(), 1u);
    EXPECT_TRUE(Contains(Line1(), "ALERT: RECOMMEND ENABLING *TIME COMPENSATION* FOR *MINUTE*."));
    EXPECT_EQ(settings().timeMinAdjust.load(), 0);

    // The DST kind is accepted and is on from now on.
    ui->PushAnswer(plat::IDRETRY);
    EXPECT_EQ(Offer(6), 1);
    EXPECT_EQ(Line1(), "*MATCH* BY *DST* *TIME COMPENSATION*: C:\\Orig\\a.txt one hour LATER than C:\\Copy\\a.txt");
    EXPECT_EQ(settings().timeDstAdjust.load(), 1);
    EXPECT_EQ(Offer(5), 1);
    EXPECT_EQ(Boxes(), 2u);

    // The next pass offers the minute again.
    ResetCompensationOffers();
    ui->PushAnswer(plat::IDRETRY);
    EXPECT_EQ(Offer(4), 1);
    EXPECT_EQ(settings().timeMinAdjust.load(), 1);
    EXPECT_EQ(Boxes(), 3u);

    const std::string log = LogText();
    EXPECT_TRUE(Contains(log, "*TIME COMPENSATION* SETTING CHANGE: MINUTE Time Adjustment ( Plus/Minus One Minute "
                              "Grace ) = TRUE"));
    EXPECT_TRUE(Contains(log, "*TIME COMPENSATION* SETTING CHANGE: DAYLIGHT SAVINGS TIME (DST) Adjustment ( "
                              "Plus/Minus Exactly One Hour Grace ) = TRUE"));
}

TEST_F(CompensationOffer, ZoneOffersArePerOffsetAndMayTakeInAllZones) {
    // -3 accepted, all zones declined.
    ui->PushAnswer(plat::IDRETRY);
    ui->PushAnswer(plat::IDABORT);
    EXPECT_EQ(Offer(8, -3), 1);
    ASSERT_EQ(Boxes(), 2u);
    EXPECT_EQ(ui->Boxes()[0].text.rfind("ALERT: RECOMMEND ENABLING *TIME COMPENSATION* FOR *ZONE*\nTIME ZONE OFFSET ( "
                                        "-3 )\nTIME ZONE ( GMT-8 )\n\nFOUND \n\n*MATCH* BY *TIME ZONE* *TIME "
                                        "COMPENSATION*: C:\\Orig\\a.txt is in a LATER time zone than "
                                        "C:\\Copy\\a.txt\n\nENABLE NOW?",
                                        0),
              0u);
    EXPECT_EQ(ui->Boxes()[1].text.rfind("WOULD YOU LIKE TO ENABLE TIME ZONE Adjustment for *ALL TIME ZONES* ?", 0), 0u);
    // Index 20 holds offset -3.
    EXPECT_EQ(settings().timeZoneFlags[20].load(), 1);
    EXPECT_EQ(settings().timeZoneFlags[ALL_TIME_ZONES_ENTRY].load(), 0);
    // An accepted offset matches again without asking.
    EXPECT_EQ(Offer(7, -3), 1);
    EXPECT_EQ(Boxes(), 2u);

    // +2 declined: only +2 is asked no more.
    ui->PushAnswer(plat::IDABORT);
    EXPECT_EQ(Offer(7, 2), 0);
    EXPECT_EQ(Offer(7, 2), 0);
    EXPECT_EQ(Boxes(), 3u);
    // Index 25, offset +2, stays off after the decline.
    EXPECT_EQ(settings().timeZoneFlags[25].load(), 0);

    // +4 accepted with all zones, which then takes in +2 too.
    ui->PushAnswer(plat::IDRETRY);
    ui->PushAnswer(plat::IDRETRY);
    EXPECT_EQ(Offer(7, 4), 1);
    EXPECT_EQ(Line1(), "*MATCH* BY *TIME ZONE* *TIME COMPENSATION*: C:\\Orig\\a.txt is in an EARLIER time zone than "
                       "C:\\Copy\\a.txt");
    EXPECT_EQ(settings().timeZoneFlags[27].load(), 1);
    EXPECT_EQ(settings().timeZoneFlags[ALL_TIME_ZONES_ENTRY].load(), 1);
    // +2 was declined, but the all-zones flag accepted with +4 now covers it, with no new box.
    EXPECT_EQ(Offer(7, 2), 1);
    EXPECT_EQ(Boxes(), 5u);

    const std::string log = LogText();
    EXPECT_TRUE(Contains(log, "TIME ZONE Adjustment for TIME ZONES OFFSET ( VALUE = -3 ) - TIME ZONE ( GMT-3 ) ( Any "
                              "Exact Hour Offset within one day Grace )"));
    EXPECT_TRUE(Contains(log, "*TIME COMPENSATION* SETTING CHANGE: TIME ZONE Adjustment for ALL TIME ZONES "
                              "SIMULTANEOUSLY.  ( Any Exact Hour Offset within one day Grace ) ( VALUE = 24 )"));
}

// With ignoreAll set, every kind is switched on silently; index 24 is offset +1.
TEST_F(CompensationOffer, IgnoreAllAcceptsEveryOfferWithoutABox) {
    settings().ignoreAll = 1;
    EXPECT_EQ(Offer(3), 1);
    EXPECT_EQ(Offer(6), 1);
    EXPECT_EQ(Offer(7, 1), 1);
    EXPECT_EQ(Boxes(), 0u);
    EXPECT_EQ(settings().timeMinAdjust.load(), 1);
    EXPECT_EQ(settings().timeDstAdjust.load(), 1);
    EXPECT_EQ(settings().timeZoneFlags[24].load(), 1);
    EXPECT_EQ(settings().timeZoneFlags[ALL_TIME_ZONES_ENTRY].load(), 1);
}

}  // namespace
}  // namespace enginetest
