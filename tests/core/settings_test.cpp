/*
 * Tests the run-settings record: the global pointer's single instance, what ClearSettings gives,
 * which fields the dialog's Clear resets or leaves, and that the option table, a new record,
 * ClearSettings and a blank command-line parse agree on every default. The helpers walk the option
 * table by the variant type of each row's member pointer, so one change or one check covers
 * numbers, atomics, texts, filter lists and the time-zone flags. Further tests pin the log ring's
 * one-time setup, the code/name tables for modes, update options and editors, word counting, and
 * the time-zone defaults read from TZ under a test clock.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "core/cmdline.h"
#include "core/settings.h"
#include "platform/os/clock.h"
#include "platform/ui/ui.h"

namespace {

// Heap record passed through ClearSettings, so each test starts from the values Clear gives.
std::unique_ptr<RunSettings> Defaults() {
    auto s = std::make_unique<RunSettings>();
    ClearSettings(*s);
    return s;
}

// The global pointer must name the one static record, so code reaching settings through either
// sees the same fields.
TEST(Settings, TheOneInstance) { EXPECT_EQ(g_pSettings, &g_runSettings); }

TEST(Settings, Defaults) {
    const auto s = Defaults();
    EXPECT_EQ(s->modeText, "prompt");
    EXPECT_EQ(s->modeOrgText, "prompt");
    EXPECT_EQ(s->modeCopyText, "prompt");
    EXPECT_EQ(s->updateOptionText, "different");
    EXPECT_EQ(s->mode, MODE_PROMPT);
    EXPECT_EQ(s->modeOrg, MODE_PROMPT);
    EXPECT_EQ(s->modeCopy, MODE_PROMPT);
    EXPECT_EQ(s->csvToPhpColLimit, -1);
    EXPECT_EQ(s->emlMaxDigits, -1);
    EXPECT_EQ(s->csvMaxColData, 30);
    EXPECT_EQ(s->csvMaxColDataTotal, 90);
    EXPECT_EQ(s->fileSizeLimitMb, -1);
    // The byte limits follow from the MB limits: -1 stays -1, and a low-space line of 100 MB
    // becomes 100 × 1048576 = 104857600 bytes.
    EXPECT_EQ(s->fileSizeLimitBytes, -1);
    EXPECT_EQ(s->bufSize, 100);
    EXPECT_EQ(s->helpMode, HELP_TEXTS);
    EXPECT_EQ(s->logPath, "C:\\Logs");
    EXPECT_EQ(s->logWrap, 1024);
    EXPECT_EQ(s->logSize, 100000);
    EXPECT_EQ(s->logEditor, "bearlita");
    EXPECT_EQ(s->editorChoice, EDITOR_BEARLITA);
    EXPECT_EQ(s->logQueue, 1);
    EXPECT_EQ(s->logOpen, 1);
    EXPECT_EQ(s->lowSpaceMb, 100);
    EXPECT_EQ(s->lowSpaceBytes, 104857600);
    EXPECT_EQ(s->mainWindow, 0u);
    // Summing the five switches checks them together; each is expected 0.
    EXPECT_EQ(s->add + s->update + s->prune + s->ignoreAll + s->subdir, 0);
}

// A Clear in the dialog resets the options but leaves the command-line
// filters, the lottery window, the all-zones flag and the status lines.
TEST(Settings, WhatClearLeavesInForce) {
    auto s = Defaults();
    plat::UseScriptedUi();
    // Sets an empty log path, a time-zone adjustment around -5, both include lists, a lottery
    // start, a two-word format and /ignore; the ASSERTs confirm the parse took hold before Clear
    // runs.
    ParseCommandLine(*s,
                     "/log_path= \"\" /time_zone_adjust= -5, 24 /folder_include= \"a;b\" /eml_2_csv_include= \"x;y\" "
                     "/lot_start_yyyymmdd= \"20200101\" /fmt_2_csv_format= \"a b\" /ignore ",
                     ParseContext{});
    s->SetStatusLine(1, "status one");
    s->SetStatusLine(3, "status three");
    s->prunePass = 1;
    ASSERT_EQ(s->logPath, "");
    // fmtMaxWords follows from the two-word format "a b".
    ASSERT_EQ(s->fmtMaxWords, 2);

    ClearSettings(*s);
    EXPECT_EQ(s->logPath, "C:\\Logs");
    // The -5 zone is found at -5 plus TIME_ZONE_OFFSET_BIAS, which keeps negative offsets inside
    // the array; Clear zeroes it but sets the all-zones entry.
    EXPECT_EQ(s->timeZoneFlags[-5 + TIME_ZONE_OFFSET_BIAS], 0);
    EXPECT_EQ(s->timeZoneFlags[ALL_TIME_ZONES_ENTRY], 1);
    // The folder include list survives both as text and as split items, while the eml include list
    // is emptied in text and items alike.
    EXPECT_EQ(s->folderInclude.text, "a;b");
    EXPECT_EQ(s->folderInclude.items[1], "b");
    EXPECT_EQ(s->emlInclude.text, "");
    EXPECT_EQ(s->emlInclude.items[0], "");
    EXPECT_EQ(s->emlInclude.items[1], "");
    // The lottery start survives as text and as its parsed value.
    EXPECT_EQ(s->lotStartText, "20200101");
    EXPECT_NE(s->lotStart, 0);
    EXPECT_EQ(s->fmtMaxWords, 2);
    EXPECT_EQ(s->ignoreAll, 0);
    EXPECT_EQ(s->prunePass, 1);
    EXPECT_EQ(s->StatusLine(1), "status one");
    EXPECT_EQ(s->StatusLine(2), "");
    EXPECT_EQ(s->statusLine3, "status three");
    EXPECT_EQ(s->StatusLine(4), "");
}

// What no option sets but follows from the options, and the run state.
std::vector<std::int64_t> DerivedValues(const RunSettings& s) {
    // Fields that no option sets directly, gathered in a fixed order with the progress values, so
    // two records compare with one vector equality.
    std::vector<std::int64_t> values = {
        s.mode, s.modeOrg, s.modeCopy, s.updateCriterion, s.editorChoice, s.csvMaxColDataTotal,
        s.fileSizeLimitBytes, s.lowSpaceBytes, s.helpMode, s.timeWindowHours, s.timeWindowMinutes,
        s.manifestGiven, s.loadDialogFromSettings, s.originalKind, s.copyKind, s.originalListed, s.copyListed,
        s.listOriginalOnly, s.listCopyOnly};
    for (const auto& value : s.progressValues) values.push_back(value);
    return values;
}

// True for the rows a new record must already hold at their default: those Clear resets and those
// set only when the record is made.
bool ResetWhenMade(const OptionRow& row) {
    return row.reset == OptionReset::ByClear || row.reset == OptionReset::WhenMade;
}

// A field of the table away from its default: a number raised by 7, a text
// (and a list's first item) "changed", every time-zone entry set.
void ChangeOption(RunSettings& s, const OptionRow& row) {
    // Each get_if matches at most one alternative, so one of these lines acts per row and a
    // monostate row changes nothing; a default of 100 becomes 107.
    if (auto p = std::get_if<int RunSettings::*>(&row.field)) s.**p = row.defaultNumber + 7;
    if (auto a = std::get_if<std::atomic<int> RunSettings::*>(&row.field)) s.**a = row.defaultNumber + 7;
    if (auto p = std::get_if<std::string RunSettings::*>(&row.field)) s.**p = "changed";
    // Both the text and the first item change, so HoldsDefault sees a difference through either
    // part.
    if (auto f = std::get_if<FilterList RunSettings::*>(&row.field)) (s.**f).text = (s.**f).items[0] = "changed";
    if (auto z = std::get_if<TimeZoneFlags RunSettings::*>(&row.field))
        for (auto& flag : s.**z) flag = 1;
}

// Whether a field holds its row's default (a list: its text, no item; the
// time zones: no entry below the all-zones one, and that one too when all).
bool HoldsDefault(const RunSettings& s, const OptionRow& row, bool allZones) {
    // A non-null text means a text-valued row; a list row also needs every item empty.
    if (const std::string* text = OptionTextValue(s, row.field)) {
        if (auto f = std::get_if<FilterList RunSettings::*>(&row.field))
            for (const std::string& item : (s.**f).items)
                if (!item.empty()) return false;
        return *text == row.defaultText;
    }
    if (auto z = std::get_if<TimeZoneFlags RunSettings::*>(&row.field)) {
        const TimeZoneFlags& flags = s.**z;
        // With allZones false the loop stops below ALL_TIME_ZONES_ENTRY, so a Clear that sets the
        // all-zones entry still counts as default; with true every entry must be 0.
        for (int i = 0; i < (allZones ? TIME_ZONE_FLAG_COUNT : ALL_TIME_ZONES_ENTRY); ++i)
            if (flags[i] != 0) return false;
        return true;
    }
    // Any other row compares as an integer with defaultNumber.
    return OptionIntValue(s, row.field) == row.defaultNumber;
}

// The option table holds each option's default once: a new record has them
// (and the values that follow from them), ClearSettings gives them back but
// for what the dialog's Clear leaves in force, and an empty command line
// changes none of them.
TEST(Settings, ANewRecordClearSettingsAndTheOptionTableAgree) {
    // Made over other bytes, so that a field the constructor leaves out shows.
    auto storage = std::make_unique<unsigned char[]>(sizeof(RunSettings));
    // A non-zero fill before placement new makes a field the constructor skips read as that
    // pattern instead of a chance zero.
    std::memset(storage.get(), 0xA5, sizeof(RunSettings));
    // Built by placement new, so the destructor is called by hand at the end; the unique_ptr frees
    // only the bytes.
    RunSettings* made = new (storage.get()) RunSettings;

    for (const OptionRow& row : OptionTable()) {
        SCOPED_TRACE(row.key);
        // A row without a reset kind must share its field with a row set when made, or have no
        // field at all.
        if (row.reset == OptionReset::None) {
            // Another row of the same field gives its default.
            const bool given = std::any_of(OptionTable().begin(), OptionTable().end(), [&](const OptionRow& other) {
                return other.field == row.field && ResetWhenMade(other);
            });
            EXPECT_TRUE(given || std::holds_alternative<std::monostate>(row.field));
        } else if (row.reset == OptionReset::FromTimeZone) {
            // Rows filled from the time zone read 0 in a new record.
            EXPECT_EQ(OptionIntValue(*made, row.field), 0);
        } else {
            // Every other row must hold its table default, the time zones checked over every
            // entry.
            EXPECT_TRUE(HoldsDefault(*made, row, true));
        }
    }

    // Every option changed, then the dialog's Clear.
    auto cleared = Defaults();
    // Only rows with a reset kind are changed; afterwards ByClear rows must be back at default and
    // WhenMade rows must still show the change.
    for (const OptionRow& row : OptionTable())
        if (row.reset != OptionReset::None) ChangeOption(*cleared, row);
    ClearSettings(*cleared);
    for (const OptionRow& row : OptionTable()) {
        SCOPED_TRACE(row.key);
        if (row.reset == OptionReset::ByClear) {
            EXPECT_TRUE(HoldsDefault(*cleared, row, false));
        } else if (row.reset == OptionReset::WhenMade) {
            EXPECT_FALSE(HoldsDefault(*cleared, row, false));
        }
    }
    EXPECT_EQ(cleared->timeZoneFlags[ALL_TIME_ZONES_ENTRY], 1);
    // A new record and a changed-then-cleared one must agree on every derived value.
    EXPECT_EQ(DerivedValues(*made), DerivedValues(*cleared));

    // The defaults are values that the parser's own steps leave as they are.
    ParseCommandLine(*made, " ", ParseContext{});
    for (const OptionRow& row : OptionTable()) {
        if (ResetWhenMade(row)) { EXPECT_TRUE(HoldsDefault(*made, row, true)) << row.key; }
    }
    EXPECT_EQ(DerivedValues(*made), DerivedValues(*cleared));
    made->~RunSettings();
}

TEST(Settings, LogRingIsSetUpOnceOnly) {
    // The clock is pinned so slot times compare exactly.
    plat::testclock::Enable(1'600'000'000);
    auto s = std::make_unique<RunSettings>();
    ClearSettings(*s);
    EXPECT_EQ(s->logRing.writeIndex, 0);
    EXPECT_EQ(s->logRing.readIndex, 0);
    // Setup stamps the slots with the clock's time, here checked on slot 1 and the last slot.
    EXPECT_EQ(s->logRing.slotTime[1], 1'600'000'000);
    EXPECT_EQ(s->logRing.slotTime[LOG_RING_LAST_SLOT], 1'600'000'000);
    // A successful try_lock shows the guard starts unlocked; the unlock restores it.
    EXPECT_TRUE(s->logRing.writeGuard.try_lock());
    s->logRing.writeGuard.unlock();

    // Fake traffic plus a minute of clock time: a second setup would reset the indices, drop the
    // text or restamp the slots.
    s->logRing.writeIndex = 7;
    s->logRing.readIndex = 5;
    s->logRing.slotText[6] = "waiting";
    plat::testclock::AdvanceMs(60'000);
    ClearSettings(*s);  // the dialog's Clear
    EXPECT_EQ(s->logRing.writeIndex, 7);
    EXPECT_EQ(s->logRing.readIndex, 5);
    EXPECT_EQ(s->logRing.slotText[6], "waiting");
    EXPECT_EQ(s->logRing.slotTime[1], 1'600'000'000);
    plat::testclock::Disable();
}

TEST(Settings, NameTables) {
    struct Case {
        int code;
        const char* word;
    };
    for (Case c : {Case{1, "folder"}, Case{2, "file"}, Case{3, "prompt"}}) {
        EXPECT_EQ(ModeName(c.code), c.word);
        EXPECT_EQ(ModeFromName(c.word), c.code);
    }
    // Codes out of range name prompt, and names that don't match exactly, case included, give 3,
    // the prompt code.
    EXPECT_EQ(ModeName(0), "prompt");
    EXPECT_EQ(ModeName(9), "prompt");
    EXPECT_EQ(ModeFromName("default"), 3);
    EXPECT_EQ(ModeFromName("Folder"), 3);

    const char* const updates[] = {"different", "newer_date", "older_date", "different_size", "larger_size",
                                   "smaller_size"};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(UpdateOptionName(i), updates[i]);
        EXPECT_EQ(UpdateOptionFromName(updates[i]), i);
    }
    // Out-of-range codes name "different"; a name differing only in case gives 0, the same as
    // "different".
    EXPECT_EQ(UpdateOptionName(9), "different");
    EXPECT_EQ(UpdateOptionName(-1), "different");
    EXPECT_EQ(UpdateOptionFromName("Newer_Date"), 0);

    for (Case c : {Case{0, "notepad"}, Case{1, "context"}, Case{2, "bearlita"}}) {
        EXPECT_EQ(EditorName(c.code), c.word);
        EXPECT_EQ(EditorFromName(c.word), c.code);
    }
    EXPECT_EQ(EditorName(7), "bearlita");
    // A name differing only in case falls back to 2.
    EXPECT_EQ(EditorFromName("Notepad"), 2);

    // Code 0 uses the given path unless it is empty, codes 1 and 2 ignore it for a fixed
    // executable, and code 5 returns the given path.
    EXPECT_EQ(EditorExecutable(0, ""), "notepad.exe");
    EXPECT_EQ(EditorExecutable(0, "C:\\ed.exe"), "C:\\ed.exe");
    EXPECT_EQ(EditorExecutable(1, "C:\\ed.exe"), "context.exe");
    EXPECT_EQ(EditorExecutable(2, "C:\\ed.exe"), "bearlita.exe");
    EXPECT_EQ(EditorExecutable(5, "C:\\ed.exe"), "C:\\ed.exe");
}

TEST(Settings, CountWords) {
    EXPECT_EQ(CountWords(""), 0);
    // A hyphen leaves the characters one word, while a space splits them.
    EXPECT_EQ(CountWords("###-####"), 1);
    EXPECT_EQ(CountWords("### ####"), 2);
    EXPECT_EQ(CountWords("a b c"), 2);
    EXPECT_EQ(CountWords(" "), 2);
}

// The offset of local standard time stays the same all year; only the
// daylight-saving flag follows the season.
TEST(Settings, TimeZoneDefaults) {
    struct Case {
        const char* zone;
        std::int64_t now;
        int local;
        int isDst;
        int bias;
    };
    // POSIX TZ strings count hours west of UTC, so EST5 gives -5 and NZST-12 gives 12; IST-5:30
    // comes out as 5. Only the zones with a DST rule give a bias of -1, and January is summer in
    // the NZ case.
    const Case cases[] = {
        {"EST5EDT,M3.2.0,M11.1.0", 1'705'000'000 /* January 2024 */, -5, 0, -1},
        {"EST5EDT,M3.2.0,M11.1.0", 1'720'000'000 /* July 2024 */, -5, 1, -1},
        {"IST-5:30", 1'720'000'000, 5, 0, 0},
        {"UTC0", 1'720'000'000, 0, 0, 0},
        {"NZST-12NZDT,M9.5.0,M4.1.0/3", 1'705'000'000, 12, 1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zone);
        // TZ is set, the zone reloaded and the clock pinned before the record is built, so
        // InitTimeZoneDefaults reads that zone at that moment.
        setenv("TZ", c.zone, 1);
        plat::ReloadTimeZone();
        plat::testclock::Enable(c.now);
        auto s = std::make_unique<RunSettings>();
        InitTimeZoneDefaults(*s);
        EXPECT_EQ(s->timeZoneLocal, c.local);
        EXPECT_EQ(s->localIsDst, c.isDst);
        EXPECT_EQ(s->dstBiasHours, c.bias);
    }
    // Restores the real clock and the host zone for later tests.
    plat::testclock::Disable();
    unsetenv("TZ");
    plat::ReloadTimeZone();
}

}  // namespace
