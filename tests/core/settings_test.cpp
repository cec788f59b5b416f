#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "core/cmdline.h"
#include "core/settings.h"
#include "platform/os/clock.h"
#include "platform/ui/ui.h"

namespace {

std::unique_ptr<RunSettings> Defaults() {
    auto s = std::make_unique<RunSettings>();
    ClearSettings(*s);
    return s;
}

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
    EXPECT_EQ(s->add + s->update + s->prune + s->ignoreAll + s->subdir, 0);
}

// A Clear in the dialog resets the options but leaves the command-line
// filters, the lottery window, the all-zones flag and the status lines.
TEST(Settings, WhatClearLeavesInForce) {
    auto s = Defaults();
    plat::UseScriptedUi();
    ParseCommandLine(*s,
                     "/log_path= \"\" /time_zone_adjust= -5, 24 /folder_include= \"a;b\" /eml_2_csv_include= \"x;y\" "
                     "/lot_start_yyyymmdd= \"20200101\" /fmt_2_csv_format= \"a b\" /ignore ",
                     ParseContext{});
    s->SetStatusLine(1, "status one");
    s->SetStatusLine(3, "status three");
    s->prunePass = 1;
    ASSERT_EQ(s->logPath, "");
    ASSERT_EQ(s->fmtMaxWords, 2);

    ClearSettings(*s);
    EXPECT_EQ(s->logPath, "C:\\Logs");
    EXPECT_EQ(s->timeZoneFlags[-5 + TIME_ZONE_OFFSET_BIAS], 0);
    EXPECT_EQ(s->timeZoneFlags[ALL_TIME_ZONES_ENTRY], 1);
    EXPECT_EQ(s->folderInclude.text, "a;b");
    EXPECT_EQ(s->folderInclude.items[1], "b");
    EXPECT_EQ(s->emlInclude.text, "");
    EXPECT_EQ(s->emlInclude.items[0], "");
    EXPECT_EQ(s->emlInclude.items[1], "");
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

TEST(Settings, LogRingIsSetUpOnceOnly) {
    plat::testclock::Enable(1'600'000'000);
    auto s = std::make_unique<RunSettings>();
    ClearSettings(*s);
    EXPECT_EQ(s->logRing.writeIndex, 0);
    EXPECT_EQ(s->logRing.readIndex, 0);
    EXPECT_EQ(s->logRing.slotTime[1], 1'600'000'000);
    EXPECT_EQ(s->logRing.slotTime[LOG_RING_LAST_SLOT], 1'600'000'000);
    EXPECT_TRUE(s->logRing.writeGuard.try_lock());
    s->logRing.writeGuard.unlock();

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
    EXPECT_EQ(UpdateOptionName(9), "different");
    EXPECT_EQ(UpdateOptionName(-1), "different");
    EXPECT_EQ(UpdateOptionFromName("Newer_Date"), 0);

    for (Case c : {Case{0, "notepad"}, Case{1, "context"}, Case{2, "bearlita"}}) {
        EXPECT_EQ(EditorName(c.code), c.word);
        EXPECT_EQ(EditorFromName(c.word), c.code);
    }
    EXPECT_EQ(EditorName(7), "bearlita");
    EXPECT_EQ(EditorFromName("Notepad"), 2);

    EXPECT_EQ(EditorExecutable(0, ""), "notepad.exe");
    EXPECT_EQ(EditorExecutable(0, "C:\\ed.exe"), "C:\\ed.exe");
    EXPECT_EQ(EditorExecutable(1, "C:\\ed.exe"), "context.exe");
    EXPECT_EQ(EditorExecutable(2, "C:\\ed.exe"), "bearlita.exe");
    EXPECT_EQ(EditorExecutable(5, "C:\\ed.exe"), "C:\\ed.exe");
}

TEST(Settings, CountWords) {
    EXPECT_EQ(CountWords(""), 0);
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
    const Case cases[] = {
        {"EST5EDT,M3.2.0,M11.1.0", 1'705'000'000 /* January 2024 */, -5, 0, -1},
        {"EST5EDT,M3.2.0,M11.1.0", 1'720'000'000 /* July 2024 */, -5, 1, -1},
        {"IST-5:30", 1'720'000'000, 5, 0, 0},
        {"UTC0", 1'720'000'000, 0, 0, 0},
        {"NZST-12NZDT,M9.5.0,M4.1.0/3", 1'705'000'000, 12, 1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zone);
        setenv("TZ", c.zone, 1);
        plat::ReloadTimeZone();
        plat::testclock::Enable(c.now);
        auto s = std::make_unique<RunSettings>();
        InitTimeZoneDefaults(*s);
        EXPECT_EQ(s->timeZoneLocal, c.local);
        EXPECT_EQ(s->localIsDst, c.isDst);
        EXPECT_EQ(s->dstBiasHours, c.bias);
    }
    plat::testclock::Disable();
    unsetenv("TZ");
    plat::ReloadTimeZone();
}

}  // namespace
