// The item report: the report rows and detail lines of both passes, the
// summary codes, the box, and the end of the pass with its existence checks
// and final progress values.
#include <cstring>
#include <string>

#include "engine/dir_listing.h"
#include "engine/item_report.h"
#include "engine_fixture.h"

namespace enginetest {
namespace {

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

const std::string kKey = "12/14/2026  10:05 PM                 5";

class ItemReport : public EngineStage {
protected:
    void SetUp() override {
        EngineStage::SetUp();
        settings().ignoreAll = 1;
        settings().modeOrg = MODE_FOLDER;
        item.shortPath = "C:\\Orig\\a.txt";
        item.lineKey = kKey;
    }

    void UsePass(bool prunePass) {
        settings().prunePass = prunePass ? 1 : 0;
        sourceStatusLine.number = prunePass ? 3 : 2;
        targetStatusLine.number = prunePass ? 2 : 3;
    }

    ListingItem item;
};

TEST_F(ItemReport, TheLineAndDetailLinesFollowTheFlags) {
    struct Case {
        const char* name;
        bool prunePass;
        int dtTmSize;
        ItemSearchFlagSet search;
        ItemOutcomeFlagSet outcome;
        std::string line;
        std::string source;
        std::string target;
    };
    const std::string same = ": THE SAME FILENAME WAS FOUND, BUT NO EXACT MATCH for C:\\Orig\\a.txt was found in Copy.";
    const std::string none = ": NO FILE/FOLDER FOUND FOR C:\\Orig\\a.txt in Copy.";
    const std::string onlyInCopy = ": FILE/FOLDER C:\\Orig\\a.txt ONLY FOUND IN COPY.";
    const std::string notFoundBinary = "FOR ABOVE FILE/FOLDER: NO BINARY CHK DONE AS FILE WAS NOT FOUND.";
    const std::string notFoundDtTm = "FOR ABOVE FILE/FOLDER: NO DT/TM/SIZE COMPARISON AS FILE WAS NOT FOUND.";
    const std::string pruneTarget = "FOR ABOVE FILE: NOT FOUND IN ORIGINAL - ONLY IN COPY.";
    const Case cases[] = {
        // The update error comes before every other outcome.
        {"update error", false, 0, {.reportNeeded = 1}, {.itemUpdated = 1, .itemUpdateError = 1, .itemAdded = 1},
         "FOLDERS DIFFERENT - *ERROR* UPDATING TO COPY" + same, notFoundBinary, ""},
        {"updated", false, 1, {.keyFound = 1, .reportNeeded = 1}, {.itemUpdated = 1},
         "FOLDERS DIFFERENT - FILE *UPDATED* TO COPY" + same, kKey, "FOR ABOVE FILE: NO EXACT DT/TM/SIZE FOUND."},
        {"update skipped", false, 0, {.keyFound = 1, .reportNeeded = 1}, {.itemUpdateSkipped = 1},
         "FOLDERS DIFFERENT - FILE *NOT* UPDATED TO COPY" + same, "FOR ABOVE FILE: BINARY CHK SHOWED DIFFERENCES.", ""},
        {"add error", false, 0, {.reportNeeded = 1, .notFound = 1}, {.itemFolderCreated = 1, .itemAddError = 1},
         "FOLDERS DIFFERENT - *ERROR* ON ADDING TO COPY" + none, notFoundBinary, ""},
        {"add skipped", false, 0, {.reportNeeded = 1, .notFound = 1}, {.itemAddSkipped = 1},
         "FOLDERS DIFFERENT - FILE *NOT* ADDED TO COPY" + none, notFoundBinary, ""},
        {"folder created", false, 1, {.reportNeeded = 1, .notFound = 1}, {.itemAdded = 1, .itemFolderCreated = 1},
         "FOLDERS DIFFERENT - *CREATED* DIRECTORY TO COPY" + none, kKey, notFoundDtTm},
        {"added", false, 0, {.reportNeeded = 1, .notFound = 1}, {.itemAdded = 1},
         "FOLDERS DIFFERENT - FILE *ADDED* TO COPY" + none, notFoundBinary, ""},
        // A converted item that matched, with no update flag set.
        {"converted match", false, 0, {.keyFound = 1}, {.itemConverted = 1},
         "FOLDERS DIFFERENT ( NO ACTION TAKEN ) " + same, "FOR ABOVE FILE: BINARY CHK SHOWED DIFFERENCES.", ""},
        {"missing, no action", false, 0, {.reportNeeded = 1, .notFound = 1}, {},
         "FOLDERS DIFFERENT ( NO ACTION TAKEN ) : NEED TO *ADD* TO COPY" + none, notFoundBinary, ""},
        {"no action", false, 1, {.reportNeeded = 1}, {}, "FOLDERS DIFFERENT ( NO ACTION TAKEN ) " + none, kKey,
         notFoundDtTm},
        {"prune error", true, 0, {.pruneCandidate = 1}, {.itemPruned = 1, .itemPruneError = 1},
         "FOLDER needs PRUNING - ERROR *PRUNING* FROM COPY" + onlyInCopy, kKey, pruneTarget},
        {"prune skipped", true, 0, {.pruneCandidate = 1}, {.itemPruneSkipped = 1},
         "FOLDER needs PRUNING - FILE *NOT* PRUNED FROM COPY" + onlyInCopy, kKey, pruneTarget},
        {"pruned", true, 1, {.pruneCandidate = 1}, {.itemPruned = 1},
         "FOLDER needs PRUNING - FILE *PRUNED* FROM COPY" + onlyInCopy, kKey, pruneTarget},
        {"folder pruned", true, 0, {.pruneCandidate = 1}, {.itemFolderPruned = 1},
         "FOLDER needs PRUNING - DIRECTORY *PRUNED* FROM COPY" + onlyInCopy, kKey, pruneTarget},
        {"prune, no action", true, 0, {.pruneCandidate = 1}, {},
         "FOLDER needs PRUNING ( NO ACTION TAKEN )" + onlyInCopy, kKey, pruneTarget},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UsePass(c.prunePass);
        settings().dtTmSize = c.dtTmSize;
        g_itemSearchFlags = c.search;
        ItemOutcomeFlags = c.outcome;
        settings().progressValues[0] = 0;
        EXPECT_EQ(ReportItem(settings(), item), kItemGoOn);
        EXPECT_EQ(settings().StatusLine(1), c.line);
        EXPECT_EQ(sourceStatusLine.Get(settings()), c.source);
        EXPECT_EQ(targetStatusLine.Get(settings()), c.target);
        EXPECT_EQ(settings().progressValues[0].load(), 100);
    }
}

TEST_F(ItemReport, AnItemThatNeedsNoReportChangesNothingButTheProgress) {
    for (bool prunePass : {false, true}) {
        SCOPED_TRACE(prunePass);
        UsePass(prunePass);
        settings().SetStatusLine(1, "@C:\\Orig\\a.txt");
        // A match in the compare pass; in the prune pass a difference is never reported.
        g_itemSearchFlags = ItemSearchFlagSet{.keyFound = 1, .matched = 1, .reportNeeded = prunePass ? 1 : 0};
        ItemOutcomeFlags = ItemOutcomeFlagSet();
        CompareSummaryCode = 0;
        PruneSummaryCode = 0;
        EXPECT_EQ(ReportItem(settings(), item), kItemGoOn);
        EXPECT_EQ(settings().StatusLine(1), "@C:\\Orig\\a.txt");
        EXPECT_EQ(CompareSummaryCode, 0);
        EXPECT_EQ(PruneSummaryCode, 0);
        EXPECT_EQ(settings().progressValues[0].load(), 100);
    }
}

TEST_F(ItemReport, TheSummaryCodeReflectsThePassSoFar) {
    struct Case {
        const char* name;
        bool prunePass;
        int add, update, prune;
        RunOutcomeFlagSet run;
        ItemOutcomeFlagSet outcome;
        int notFound;
        int before;
        int code;
    };
    const Case cases[] = {
        {"all done", false, 1, 1, 0, {.runAddDone = 1, .runUpdateDone = 1}, {}, 0, 0, -300},
        {"one failed add", false, 1, 1, 0, {.runAddError = 1, .runAddDone = 1, .runUpdateDone = 1}, {}, 0, 0, -310},
        {"no add, failed update", false, 1, 1, 0, {.runUpdateError = 1, .runUpdateDone = 1}, {}, 0, 0, -321},
        {"nothing done", false, 1, 1, 0, {}, {}, 0, 0, -322},
        // A failure before anything was done (a space refusal) stays a failure.
        {"refused add", false, 1, 1, 0, {.runAddError = 1}, {}, 0, 0, -312},
        // The report line's error flags count before the code is taken.
        {"item update error", false, 1, 1, 0, {.runAddDone = 1}, {.itemUpdateError = 1}, 0, 0, -301},
        {"add alone, done", false, 1, 0, 0, {.runAddDone = 1}, {}, 0, 0, -30},
        {"add alone, error", false, 1, 0, 0, {}, {.itemAddError = 1}, 0, 0, -31},
        {"add alone, none", false, 1, 0, 0, {.runUpdateDone = 1}, {}, 0, 0, -32},
        {"update alone, done", false, 0, 1, 0, {.runUpdateDone = 1}, {}, 0, 0, -390},
        {"update alone, error", false, 0, 1, 0, {.runUpdateError = 1, .runUpdateDone = 1}, {}, 0, 0, -391},
        {"update alone, none", false, 0, 1, 0, {.runAddDone = 1}, {}, 0, 0, -392},
        {"only missing", false, 0, 0, 0, {}, {}, 1, 0, RUN_ONLY_MISSING},
        {"still only missing", false, 0, 0, 0, {}, {}, 1, RUN_ONLY_MISSING, RUN_ONLY_MISSING},
        {"missing after a difference", false, 0, 0, 0, {}, {}, 1, -38, -38},
        {"a difference", false, 0, 0, 0, {}, {}, 0, RUN_ONLY_MISSING, -38},
        {"prune off", true, 1, 1, 0, {.runPruneDone = 1}, {}, 0, 0, -49},
        {"pruned", true, 0, 0, 1, {.runPruneDone = 1}, {}, 0, 0, -40},
        {"prune errors", true, 0, 0, 1, {.runPruneError = 1, .runPruneDone = 1}, {}, 0, 0, -41},
        {"prune refused", true, 0, 0, 1, {.runPruneError = 1}, {}, 0, 0, -41},
        {"prune error on the line", true, 0, 0, 1, {.runPruneDone = 1}, {.itemPruneError = 1}, 0, 0, -41},
        {"nothing pruned", true, 0, 0, 1, {}, {}, 0, 0, -42},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UsePass(c.prunePass);
        settings().add = c.add;
        settings().update = c.update;
        settings().prune = c.prune;
        RunOutcomeFlags = c.run;
        ItemOutcomeFlags = c.outcome;
        g_itemSearchFlags = ItemSearchFlagSet{.reportNeeded = 1, .notFound = c.notFound, .pruneCandidate = 1};
        CompareSummaryCode = c.prunePass ? -300 : c.before;
        PruneSummaryCode = c.prunePass ? c.before : -40;
        EXPECT_EQ(ReportItem(settings(), item), kItemGoOn);
        EXPECT_EQ(c.prunePass ? PruneSummaryCode : CompareSummaryCode, c.code);
        // The other pass's code is left alone.
        EXPECT_EQ(c.prunePass ? CompareSummaryCode : PruneSummaryCode, c.prunePass ? -300 : -40);
    }
}

TEST_F(ItemReport, TheLineIsShownThenLoggedAndAbortEndsThePass) {
    UsePass(false);
    settings().ignoreAll = 0;
    g_itemSearchFlags = ItemSearchFlagSet{.reportNeeded = 1, .notFound = 1};
    const std::string line =
        "FOLDERS DIFFERENT ( NO ACTION TAKEN ) : NEED TO *ADD* TO COPY: NO FILE/FOLDER FOUND FOR C:\\Orig\\a.txt in Copy.";

    ui->PushAnswer(plat::IDRETRY);
    EXPECT_EQ(ReportItem(settings(), item), kItemGoOn);
    ui->PushAnswer(plat::IDABORT);
    settings().progressValues[0] = 0;
    EXPECT_EQ(ReportItem(settings(), item), RUN_STOPPED);
    EXPECT_EQ(StopFlag.load(), 1);
    EXPECT_EQ(settings().progressValues[0].load(), 0);

    ASSERT_EQ(ui->Boxes().size(), 2u);
    EXPECT_TRUE(Contains(ui->Boxes()[1].text, line));
    plat::PumpMessages();
    const std::string log = LogText();
    const std::size_t at = log.rfind(line);
    ASSERT_NE(at, std::string::npos);
    // The detail line follows it; the empty TargetSide line is not logged.
    EXPECT_NE(log.find("FOR ABOVE FILE/FOLDER: NO BINARY CHK DONE AS FILE WAS NOT FOUND.", at), std::string::npos);
}

// The end of the pass over listings placed in the run buffers.
class EndOfPassStage : public ItemReport {
protected:
    void SetUp() override {
        ItemReport::SetUp();
        UsePass(false);
        RunBuffers[kSourceListBuffer].Allocate(65536);
        RunBuffers[kTargetListBuffer].Allocate(65536);
        settings().original = "C:\\Orig";
        settings().copy = "C:\\Copy";
        SourceSide.location = "C:\\Orig";
        TargetSide.location = "C:\\Copy";
        SourceSide.mode = MODE_FOLDER;
        TargetSide.mode = MODE_FOLDER;
        settings().originalListed = 1;
        settings().copyListed = 1;
    }

    static std::string Listing(const std::string& folder, const std::string& entries) {
        return " Volume in drive C has no label.\r\n Volume Serial Number is 1234-ABCD\r\n\r\n Directory of " +
               folder + "\r\n\r\n" + entries;
    }
    void Place(int buffer, const std::string& text, std::size_t& length) {
        std::memcpy(RunBuffers[buffer].Data(), text.data(), text.size());
        length = text.size();
    }
    // The walk of the SourceSide listing has counted its rows.
    void Lists(const std::string& original, const std::string& copy) {
        Place(kSourceListBuffer, original, g_walk.sourceLength);
        Place(kTargetListBuffer, copy, g_walk.targetLength);
        std::int64_t crs = 0;
        g_walk.rowTally = 1;
        for (std::size_t i = 0; i < original.size();) {
            g_walk.rowTally += crs;
            while (i < original.size() && original[i] != '\r' && original[i] != '\n') ++i;
            while (i < original.size() && (original[i] == '\r' || original[i] == '\n')) crs += original[i++] == '\r';
        }
    }
};

TEST_F(EndOfPassStage, ALocationThatItsListingDoesNotShowEndsThePass) {
    const std::string entry = "12/14/2026  10:05 PM                 5 a.txt\r\n";
    const std::string summary = "               1 File(s)              5 bytes\r\n               0 Dir(s)  1,000 bytes free\r\n";
    struct Case {
        const char* name;
        int orgMode, copyMode;
        int originalListed;
        std::string original, copy;
        std::string failure;  // empty: the pass ends normally
    };
    const Case cases[] = {
        {"both shown", MODE_FOLDER, MODE_FOLDER, 1, Listing("C:\\Orig", entry), Listing("C:\\Copy", ""), ""},
        {"original folder not named", MODE_FOLDER, MODE_FOLDER, 1, Listing("C:\\Other", entry),
         Listing("C:\\Copy", ""), "FOLDER NOT FOUND: C:\\Orig"},
        {"copy folder not named", MODE_FOLDER, MODE_FOLDER, 1, Listing("C:\\Orig", entry), "", "FOLDER NOT FOUND: C:\\Copy"},
        {"original file listed", MODE_FILE, MODE_FILE, 1, Listing("C:\\Orig", entry + summary),
         Listing("C:\\Copy", entry + summary), ""},
        {"original file missing", MODE_FILE, MODE_FILE, 1, Listing("C:\\Orig", ""), Listing("C:\\Copy", ""),
         "FILE NOT FOUND: C:\\Orig"},
        // A COPY file that is not there yet is added, not missing.
        {"copy file not there yet", MODE_FILE, MODE_FILE, 1, Listing("C:\\Orig", entry + summary),
         Listing("C:\\Copy", ""), ""},
        {"copy file in another folder", MODE_FILE, MODE_FILE, 1, Listing("C:\\Orig", entry + summary),
         Listing("C:\\Copy2", ""), "FILE NOT FOUND: C:\\Copy"},
        {"unrecognised listing with text", MODE_FOLDER, MODE_FOLDER, 0, "anything", Listing("C:\\Copy", ""), ""},
        {"unrecognised empty listing", MODE_FOLDER, MODE_FOLDER, 0, "", Listing("C:\\Copy", ""),
         "FOLDER NOT FOUND: C:\\Orig"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settings().modeOrg = c.orgMode;
        SourceSide.mode = c.orgMode;
        TargetSide.mode = c.copyMode;
        settings().originalListed = c.originalListed;
        Lists(c.original, c.copy);
        settings().SetStatusLine(1, "");
        EXPECT_EQ(EndOfPass(settings()), c.failure.empty() ? RUN_OK : RUN_FATAL);
        EXPECT_EQ(settings().StatusLine(1), c.failure);
    }

    // Neither check applies to an FTP ORIGINAL, nor in the prune pass.
    Lists("", "");
    SourceSide.kind = LOCATION_FTP;
    EXPECT_EQ(EndOfPass(settings()), RUN_OK);
    SourceSide.kind = LOCATION_DISK;
    UsePass(true);
    EXPECT_EQ(EndOfPass(settings()), RUN_OK);
}

TEST_F(EndOfPassStage, TheFinalProgressShowsTheScanAndTheBudgets) {
    Lists(Listing("C:\\Orig", ""), Listing("C:\\Copy", ""));
    g_targetScanPosition = g_walk.targetLength / 2;
    recycleSpaceBudget = 50;
    g_walk.recycleDriveTotal = 200;
    copySpaceBudget = 30;
    g_walk.targetDriveTotal = 120;
    const int before = Posted(WM_PROGRESS_CHANGED);

    EXPECT_EQ(EndOfPass(settings()), RUN_OK);
    EXPECT_EQ(settings().progressValues[1].load(), static_cast<int>(g_targetScanPosition * 100 / g_walk.targetLength));
    EXPECT_GT(settings().progressValues[1].load(), 0);
    EXPECT_EQ(settings().progressValues[2].load(), 100);
    EXPECT_EQ(settings().progressValues[3].load(), 25);
    EXPECT_EQ(settings().progressValues[4].load(), 25);
    plat::PumpMessages();
    EXPECT_EQ(Posted(WM_PROGRESS_CHANGED) - before, 4);
}

}  // namespace
}  // namespace enginetest
