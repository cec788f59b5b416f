// The result a pass posts and the summary texts of its result code.
#include <gtest/gtest.h>

#include <string>

#include "core/recycle.h"
#include "core/settings.h"
#include "engine/run_threads.h"

namespace {

// The exit status of a run: a failed action of any kind is an error, a pass
// that ended early or was stopped says so, every other result is success.
TEST(RunResults, ExitStatusOfAPass) {
    // Each row gives the result a pass posted, whether it was stopped, and the exit status
    // expected; a stopped pass reads as stopped whatever it posted, as the rows for -7 and -300
    // show.
    struct {
        int posted;
        bool stopped;
        int status;
    } const cases[] = {
        {0, false, EXIT_RUN_OK},           {-30, false, EXIT_RUN_OK},         {-322, false, EXIT_RUN_OK},
        {-40, false, EXIT_RUN_OK},         {-49, false, EXIT_RUN_OK},         {RUN_ONLY_MISSING, false, EXIT_RUN_OK},
        {-38, false, EXIT_RUN_OK},         {RUN_LIST_ONLY, false, EXIT_RUN_OK}, {-5, false, EXIT_RUN_OK},
        {-31, false, EXIT_RUN_ERRORS},     {-391, false, EXIT_RUN_ERRORS},    {-312, false, EXIT_RUN_ERRORS},
        {-301, false, EXIT_RUN_ERRORS},    {-41, false, EXIT_RUN_ERRORS},     {-6, false, EXIT_RUN_ENDED_EARLY},
        {-1, false, EXIT_RUN_ENDED_EARLY}, {-7, false, EXIT_RUN_ENDED_EARLY}, {-7, true, EXIT_RUN_STOPPED},
        {-300, true, EXIT_RUN_STOPPED},
    };
    // The posted code is streamed on failure so that a failing row names itself.
    for (const auto& c : cases) EXPECT_EQ(ExitStatusOfPass(c.posted, c.stopped), c.status) << c.posted;
    // A run's status is its worst pass; the next run starts afresh.
    BeginRunExitStatus();
    RecordRunExitStatus(EXIT_RUN_ERRORS);
    RecordRunExitStatus(EXIT_RUN_OK);
    EXPECT_EQ(LatestRunExitStatus(), EXIT_RUN_ERRORS);
    BeginRunExitStatus();
    EXPECT_EQ(LatestRunExitStatus(), EXIT_RUN_OK);
}

// A nonzero summary code replaces the pass result, except for -6 and -1, which are kept: (-7,
// -311) posts -311, but (-6, -300) posts -6, and a zero summary leaves any result as it was.
TEST(RunResults, TheSummaryCodeReplacesAllButFailures) {
    struct {
        int r;
        int summary;
        int posted;
    } const cases[] = {
        {0, 0, 0},       {0, -300, -300}, {-7, -311, -311}, {-7, 0, -7},
        {-6, -300, -6},  {-1, -300, -1},  {-1, 0, -1},      {0, -5, -5},
    };
    for (const auto& c : cases) EXPECT_EQ(PassResultWithSummary(c.r, c.summary), c.posted) << c.r << " " << c.summary;
}

class SummaryTexts : public ::testing::Test {
protected:
    void SetUp() override {
        ClearSettings(*g_pSettings);
        s.modeOrg = MODE_FOLDER;
        s.SetStatusLine(1, "engine text");
        s.SetStatusLine(2, "MODE");
        s.SetStatusLine(3, "");
        // The suffix is appended to the first status line of the compare pass, as the expected
        // "IDENTICAL!" and "DIFFERENT!" texts show.
        SummarySuffix = " ...PRIOR TO PRUNE CHECKING...";
        // This folder reappears in the prune pass's third status line, the backup notice, for -40
        // and -41 only.
        g_recycleFolder = "C:\\Logs\\TarvenholmRecycleFolder";
    }
    // Refers to the global settings object itself, so whatever the summary functions write is
    // visible through s.
    RunSettings& s = *g_pSettings;
};

TEST_F(SummaryTexts, ComparePass) {
    struct {
        int r;
        int modeOrg;
        bool row;
        const char* line1;
        const char* line2;
    } const cases[] = {
        {0, MODE_FOLDER, true, "FOLDERS are IDENTICAL! ...PRIOR TO PRUNE CHECKING...", "MODE"},
        {0, MODE_FILE, true, "FILES are IDENTICAL! ...PRIOR TO PRUNE CHECKING...", "MODE"},
        {RUN_ONLY_MISSING, MODE_FOLDER, true, "FOLDERS are IDENTICAL! ...PRIOR TO PRUNE CHECKING...",
         "ADDITIONAL INFORMATION: FILES NEED TO BE *ADDED* TO COPY!"},
        {-310, MODE_FOLDER, true, "FOLDERS are DIFFERENT! ...PRIOR TO PRUNE CHECKING...",
         "ADDITIONAL INFORMATION: *ADD* ERRORS - CHECK LOG. - ALL *UPDATEs* were SUCCESSFUL!"},
        {-5, MODE_FOLDER, true,
         "NO ORIGINAL FILES MATCHED ANY MANIFEST LIST FILES! NO COMPARISONS WERE MADE. ...PRIOR TO PRUNE CHECKING...",
         ""},
        {-1, MODE_FOLDER, false, "engine text", "MODE"},
        {-6, MODE_FOLDER, false, "engine text", "MODE"},
        {-40, MODE_FOLDER, false, "engine text", "MODE"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.r);
        // SetUp runs again for each case because every call overwrites the status lines; otherwise
        // one case's texts would leak into the next.
        SetUp();
        s.modeOrg = c.modeOrg;
        // The returned flag is false for -1, -6 and -40, and then the lines keep "engine text" and
        // "MODE" untouched.
        EXPECT_EQ(SetCompareSummaryTexts(s, c.r), c.row);
        EXPECT_EQ(s.StatusLine(1), c.line1);
        EXPECT_EQ(s.StatusLine(2), c.line2);
        EXPECT_EQ(s.StatusLine(3), "");
    }
}

TEST_F(SummaryTexts, PrunePass) {
    const std::string backup =
        "LOCATION OF BACKUP OF PRUNED FILES: C:\\Logs\\TarvenholmRecycleFolder - CHECK THEM *NOW* - ALL RECYCLED "
        "FILES WILL BE *DELETED* THE *NEXT* TIME YOU USE TARVENHOLM!";
    struct {
        int r;
        bool row;
        const char* line1;
        const char* line2;
        std::string line3;
    } const cases[] = {
        {0, true, "COPY FOLDER DOES *NOT* need PRUNING!", "MODE", ""},
        {-49, true, "COPY FOLDER needs PRUNING!", "", ""},
        {-40, true, "COPY FOLDER needs PRUNING!", "ADDITIONAL INFORMATION: ALL *PRUNING* was SUCCESSFUL!", backup},
        {-41, true, "COPY FOLDER needs PRUNING!", "ADDITIONAL INFORMATION: *PRUNING* ERRORS - CHECK LOG.", backup},
        {-42, true, "COPY FOLDER needs PRUNING!", "ADDITIONAL INFORMATION: NO *PRUNING* was REQUIRED.", ""},
        {-5, false, "engine text", "MODE", ""},
        {-300, false, "engine text", "MODE", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.r);
        // The mode stays MODE_FOLDER here; the prune texts do not depend on it in these cases.
        SetUp();
        EXPECT_EQ(SetPruneSummaryTexts(s, c.r), c.row);
        EXPECT_EQ(s.StatusLine(1), c.line1);
        EXPECT_EQ(s.StatusLine(2), c.line2);
        EXPECT_EQ(s.StatusLine(3), c.line3);
    }
}

}  // namespace
