// The search of single items in a COPY listing held in memory: the shallow
// and the full scan with their restarts, the skips before the search, the
// candidate rules, the relative-place check of a compensated time match,
// and the free bytes of the " Dir(s) " line.
#include <string>
#include <vector>

#include "engine/decisions.h"
#include "engine/dir_listing.h"
#include "engine/search.h"
#include "engine_fixture.h"

namespace enginetest {
namespace {

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

int Count(const std::string& text, const std::string& part) {
    int n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// An entry line: a file of the given size column, or "<DIR>", at a time of day.
std::string Entry(const std::string& size, const std::string& name, const std::string& time = "10:05 PM") {
    const std::string column = size == "<DIR>" ? "   <DIR>         " : std::string(17 - size.size(), ' ') + size;
    return "12/14/2026  " + time + " " + column + " " + name;
}

const std::vector<std::string> kVolume = {" Volume in drive C has no label.", " Volume Serial Number is 1234-5678", ""};
const std::string kDirsLine = "               3 Dir(s)  4,294,967,396 bytes free";

class SearchScan : public EngineStage {
protected:
    void SetUp() override {
        EngineStage::SetUp();
        NoDateValue = LocalEpochSeconds();
        ResetSearchState();
        g_walk = WalkState();
        g_walk.sourceRoot = "C:\\Orig\\";
        g_walk.sourceRootUpper = "C:\\ORIG\\";
        g_walk.targetRoot = "C:\\Copy\\";
        g_walk.targetRootUpper = "C:\\COPY\\";
        SourceSide.location = "C:\\Orig";
        TargetSide.location = "C:\\Copy";
        AddCriteriaFolderTable = AddCriteriaFolderRecord();
        for (std::string& entry : AddCriteriaFolderTable.entries) entry = kAddFolderEmptyMarker;
        settings().copyListed = 1;
        settings().ignoreAll = 1;
        settings().subdir = 1;
        settings().dtTmSize = 1;
        RunBuffers[kTranslationLineBuffer].Allocate(kTranslationLineBufferSize);
        RunBuffers[kTranslationLineBuffer].Zero();
        g_passFiles.translationList = std::make_unique<plat::File>(
            "C:\\Logs\\translation.txt", plat::File::modeCreate | plat::File::modeReadWrite);
    }

    void TearDown() override {
        CloseAllPassFiles();
        for (RunBuffer& buffer : RunBuffers) buffer.Release();
        EngineStage::TearDown();
    }

    // The COPY listing, lines joined by CR LF, in the listing buffer.
    void CopyListing(const std::vector<std::string>& lines) {
        std::string text;
        for (const std::string& line : lines) text += line + "\r\n";
        RunBuffer& buffer = RunBuffers[kTargetListBuffer];
        buffer.Allocate(text.size() + 64);
        buffer.Zero();
        text.copy(buffer.Data(), text.size());
        g_walk.targetLength = text.size();
    }

    // Searches the ORIGINAL item of an entry line in a folder below C:\Orig.
    int Search(const std::string& folder, const std::string& line) {
        std::string current = "C:\\Orig\\" + folder;
        item = ListingItem();
        EXPECT_EQ(ParseListingLine(line, current, item), ParsedLine::Item) << line;
        EXPECT_EQ(CompleteListingItem(item, g_walk.sourceRoot), 0);
        SetSearchKey(item, settings().dtTmSize);
        ItemOutcomeFlags = ItemOutcomeFlagSet();
        g_itemSearchFlags = ItemSearchFlagSet();
        ResetItemSearchState();
        return SearchItem(settings(), item);
    }

    // The log written so far.
    std::string Log() {
        while (plat::PumpMessages() > 0) {
        }
        return LogText();
    }

    ListingItem item;
};

// The COPY of C:\Orig with folders one (a, c) and two (d), sorted by name.
std::vector<std::string> TwoFolderListing() {
    std::vector<std::string> lines = kVolume;
    for (const std::string& line :
         {std::string(" Directory of C:\\Copy"), std::string(""), Entry("<DIR>", "."), Entry("<DIR>", ".."),
          Entry("<DIR>", "one"), Entry("<DIR>", "two"), std::string("               0 File(s)              0 bytes"),
          std::string(""), std::string(" Directory of C:\\Copy\\one"), std::string(""), Entry("<DIR>", "."),
          Entry("<DIR>", ".."), Entry("5", "a.txt"), Entry("5", "c.txt"), std::string(""),
          std::string(" Directory of C:\\Copy\\two"), std::string(""), Entry("<DIR>", "."), Entry("<DIR>", ".."),
          Entry("5", "d.txt"), std::string(""), std::string("     Total Files Listed:"), kDirsLine})
        lines.push_back(line);
    return lines;
}

TEST_F(SearchScan, ShallowScanFindsNeighboursAtOnceAndGivesUpAfterTwoRestarts) {
    CopyListing(TwoFolderListing());
    OnSourceFolderHeader();
    EXPECT_EQ(Search("", Entry("<DIR>", "one")), kItemGoOn);
    EXPECT_EQ(g_itemSearchFlags.matched, 1);
    EXPECT_EQ(Search("", Entry("<DIR>", "two")), kItemGoOn);
    EXPECT_EQ(g_itemSearchFlags.matched, 1);

    // The first item of a folder, missing from the COPY: the tagged folder is
    // scanned twice (two restarts), then not found.
    OnSourceFolderHeader();
    int finishedBefore = Count(Log(), "SHALLOW SEARCH FINISHED ON COPY");
    Search("one\\", Entry("5", "0.txt"));
    EXPECT_EQ(g_itemSearchFlags.matched, 0);
    EXPECT_EQ(g_itemSearchFlags.notFound, 1);
    EXPECT_EQ(g_searchState.taggedFolder, 2);
    EXPECT_EQ(g_searchState.restartCount, 2);
    EXPECT_EQ(Count(Log(), "SHALLOW SEARCH FINISHED ON COPY") - finishedBefore, 2);

    Search("one\\", Entry("5", "a.txt"));
    EXPECT_EQ(g_itemSearchFlags.matched, 1);
    // The next item of the same folder follows the last match: no restart.
    const std::size_t afterA = g_searchState.scanPosition;
    Search("one\\", Entry("5", "c.txt"));
    EXPECT_EQ(g_itemSearchFlags.matched, 1);
    EXPECT_EQ(g_searchState.restartCount, 0);
    EXPECT_GT(g_searchState.scanPosition, afterA);

    // A missing item after a match gives up when the scan is back there.
    finishedBefore = Count(Log(), "SHALLOW SEARCH FINISHED ON COPY");
    Search("one\\", Entry("5", "e.txt"));
    EXPECT_EQ(g_itemSearchFlags.matched, 0);
    EXPECT_EQ(g_itemSearchFlags.notFound, 1);
    EXPECT_EQ(Count(Log(), "SHALLOW SEARCH FINISHED ON COPY") - finishedBefore, 1);

    // A new ORIGINAL folder walks forward to its COPY folder.
    OnSourceFolderHeader();
    Search("two\\", Entry("5", "d.txt"));
    EXPECT_EQ(g_itemSearchFlags.matched, 1);
    EXPECT_EQ(g_searchState.taggedFolder, 3);
    EXPECT_TRUE(Contains(Log(), "INFORMATION: SHALLOW SEARCH DIRECTORY TAGGED - DIRECTORY 3 - C:\\Copy\\two\\"));
    // Every match wrote its translation line.
    EXPECT_EQ(Count(Log(), "MATCH @ SRC: "), 5);
}

TEST_F(SearchScan, EverySearchDepthAboveZeroIsTheSameFullScan) {
    struct Step {
        const char* folder;
        std::string line;
        bool newFolder;
    };
    const std::vector<Step> steps = {
        {"", Entry("<DIR>", "one"), true},  {"", Entry("<DIR>", "two"), false},
        {"one\\", Entry("5", "a.txt"), true}, {"one\\", Entry("5", "c.txt"), false},
        {"one\\", Entry("5", "e.txt"), false}, {"two\\", Entry("5", "d.txt"), true},
        {"two\\", Entry("5", "f.txt"), false},
    };
    std::vector<std::vector<std::size_t>> runs;
    for (int depth : {1, 5}) {
        settings().searchDepth = depth;
        ResetSearchState();
        CopyListing(TwoFolderListing());
        std::vector<std::size_t> seen;
        for (const Step& step : steps) {
            if (step.newFolder) OnSourceFolderHeader();
            EXPECT_EQ(Search(step.folder, step.line), kItemGoOn);
            seen.push_back(static_cast<std::size_t>(g_itemSearchFlags.matched));
            seen.push_back(g_searchState.scanPosition);
        }
        runs.push_back(seen);
    }
    EXPECT_EQ(runs[0], runs[1]);
    for (std::size_t i = 0; i < steps.size(); ++i)
        EXPECT_EQ(runs[0][2 * i], i == 4 || i == 6 ? 0u : 1u) << steps[i].line;
    // The full scan never tags or restarts at a folder header.
    EXPECT_FALSE(Contains(Log(), "SHALLOW SEARCH"));
}

TEST_F(SearchScan, ListingWithoutEntriesEndsAsNotFoundAndReadsTheFreeBytesAs64Bits) {
    for (int depth : {0, 1}) {
        SCOPED_TRACE(depth);
        settings().searchDepth = depth;
        ResetSearchState();
        std::vector<std::string> lines = kVolume;
        lines.push_back(kDirsLine);
        CopyListing(lines);
        copySpaceBudget = -1;
        OnSourceFolderHeader();
        EXPECT_EQ(Search("", Entry("5", "a.txt")), kItemGoOn);
        EXPECT_EQ(g_itemSearchFlags.matched, 0);
        EXPECT_EQ(g_itemSearchFlags.notFound, 1);
        EXPECT_EQ(copySpaceBudget, 4294967396LL);
        EXPECT_EQ(g_searchState.copyFreeText, "4294967396");
        // Read once per pass.
        copySpaceBudget = 7;
        EXPECT_EQ(Search("", Entry("5", "b.txt")), kItemGoOn);
        EXPECT_EQ(copySpaceBudget, 7);
    }
}

TEST_F(SearchScan, EmptyCopyListingEndsEverySearchWithoutDividingByZero) {
    for (int depth : {0, 1}) {
        settings().searchDepth = depth;
        ResetSearchState();
        CopyListing({});
        OnSourceFolderHeader();
        EXPECT_EQ(Search("", Entry("5", "a.txt")), kItemGoOn);
        EXPECT_EQ(g_itemSearchFlags.notFound, 1);
        EXPECT_EQ(settings().progressValues[1].load(), 0);
    }
}

TEST_F(SearchScan, FreeBytesOfTheDirsLine) {
    struct {
        const char* line;
        std::int64_t bytes;
    } const cases[] = {
        {"               2 Dir(s)  12,345 bytes free", 12345},
        {"               2 Dir(s)  5,000,000,000,000 bytes free", 5000000000000LL},
        {"               2 Dir(s)  99,999,999,999,999,999,999 bytes free", INT64_MAX},
        {"               2 Dir(s)  bytes free", -1},
        {"               2 File(s)  12,345 bytes", -1},
    };
    for (const auto& c : cases) EXPECT_EQ(FreeBytesOfDirsLine(c.line), c.bytes) << c.line;
}

TEST_F(SearchScan, ItemsDroppedBeforeTheSearch) {
    CopyListing(TwoFolderListing());
    // A folder without "/subdir": silently.
    settings().subdir = 0;
    settings().SetStatusLine(1, "before");
    EXPECT_EQ(Search("", Entry("<DIR>", "one")), kItemSkip);
    EXPECT_EQ(settings().StatusLine(1), "before");
    settings().subdir = 1;
    // A filter verdict.
    g_itemSkipFlags.fileSkip = 1;
    EXPECT_EQ(Search("one\\", Entry("5", "a.txt")), kItemSkip);
    g_itemSkipFlags = ItemSkipFlagSet();
    // "Thumbs.db" in any letter case, in both passes.
    for (int prunePass : {0, 1}) {
        settings().prunePass = prunePass;
        EXPECT_EQ(Search("one\\", Entry("5", "THUMBS.db")), kItemSkip);
        EXPECT_EQ(settings().StatusLine(1),
                  "DO NOT NEED TO COPY THUMBS.db SYSTEM FILE - C:\\Orig\\one\\THUMBS.db - *SKIPPING*...  ( THIS IS "
                  "NOT AN ERROR CONDITION. )");
    }
    EXPECT_EQ(g_searchState.scanPosition, 0u);
}

TEST_F(SearchScan, ItemBelowAnAddedFolderIsNotSearched) {
    CopyListing(TwoFolderListing());
    settings().add = 1;
    settings().prunePass = 1;  // not found leads to no action here
    AddCriteriaFolderTable.entries[0] = "new\\";
    AddCriteriaFolderTable.addFolderTop = 0;
    OnSourceFolderHeader();
    EXPECT_EQ(Search("new\\deep\\", Entry("5", "a.txt")), kItemGoOn);
    EXPECT_EQ(g_itemSearchFlags.matched, 0);
    EXPECT_EQ(g_searchState.scanPosition, 0u);
    EXPECT_EQ(AddCriteriaFolderTable.currentAddFolder, 0);
    const std::string log = Log();
    EXPECT_TRUE(Contains(log, "NEW *ADD* CRITERIA FOLDER IN PROGRESS - new\\ - FOLDER NUMBER: 0"));
    EXPECT_TRUE(Contains(log, "KNOWN *ADD*: THIS FOLDER OR PARENT FOLDER WAS ALSO AN *ADD*."));
    // Outside the folder the entry is released and the scan starts afresh.
    Search("one\\", Entry("5", "a.txt"));
    EXPECT_EQ(g_itemSearchFlags.matched, 1);
    EXPECT_EQ(AddCriteriaFolderTable.currentAddFolder, -1);
    EXPECT_EQ(AddCriteriaFolderTable.addFolderTop, -1);
    EXPECT_TRUE(Contains(Log(), "RELEASING CURRENT *ADD* CRITERIA FOLDER AS COMPLETED - new\\ - FOLDER NUMBER: 0"));
}

TEST_F(SearchScan, EntryOfSizeZeroIsACandidateAndAnUnreadableSizeIsNot) {
    settings().searchDepth = 1;
    std::vector<std::string> lines = kVolume;
    lines.push_back(" Directory of C:\\Copy");
    lines.push_back(Entry("0", "empty.txt"));
    lines.push_back(Entry("12x", "odd.txt"));
    CopyListing(lines);
    OnSourceFolderHeader();
    Search("", Entry("0", "empty.txt"));
    EXPECT_EQ(g_itemSearchFlags.matched, 1);
    // By content a candidate would be compared (and these files do not
    // exist); the unreadable entry is no candidate at all.
    settings().dtTmSize = 0;
    settings().ignoreAll = 0;
    Search("", Entry("12", "odd.txt"));
    EXPECT_EQ(g_itemSearchFlags.matched, 0);
    EXPECT_EQ(g_itemSearchFlags.keyFound, 0);
    EXPECT_EQ(g_itemSearchFlags.notFound, 1);
    EXPECT_TRUE(ui->Boxes().empty());
}

TEST_F(SearchScan, FolderAndFileOfTheSameName) {
    settings().searchDepth = 1;
    std::vector<std::string> lines = kVolume;
    lines.push_back(" Directory of C:\\Copy");
    lines.push_back(Entry("<DIR>", "a.txt"));
    CopyListing(lines);
    const std::string clash =
        "ORIGINAL C:\\Orig\\a.txt IS A FILE, BUT A FOLDER IS ON THE COPY C:\\Copy\\a.txt WITH THE SAME NAME";
    // By content the clash is reported and the search goes on: not found.
    settings().dtTmSize = 0;
    OnSourceFolderHeader();
    Search("", Entry("5", "a.txt"));
    EXPECT_EQ(g_itemSearchFlags.matched, 0);
    EXPECT_EQ(g_itemSearchFlags.notFound, 1);
    EXPECT_TRUE(Contains(Log(), clash));
    EXPECT_FALSE(Contains(Log(), "SAME NAME, BUT DIFFERENT"));
    // By date, time and size the pair is handled as two files of the same name.
    settings().dtTmSize = 1;
    Search("", Entry("5", "a.txt"));
    EXPECT_EQ(g_itemSearchFlags.matched, 0);
    EXPECT_EQ(g_itemSearchFlags.keyFound, 1);
    EXPECT_EQ(g_itemSearchFlags.reportNeeded, 1);
    EXPECT_EQ(g_itemSearchFlags.notFound, 0);
    EXPECT_TRUE(Contains(Log(), "INFORMATION: FILE FOUND: SAME NAME, BUT DIFFERENT DT/TM OR SIZE. for "
                                "C:\\Orig\\a.txt in Copy at: C:\\Copy\\a.txt"));
}

// A COPY that holds the item's name only in another folder, with the same
// line or one hour later (the daylight-saving hour, compensation on).
TEST_F(SearchScan, MatchesOnlyAtTheSameRelativePlace) {
    settings().searchDepth = 1;
    settings().helpMode = HELP_NONE;
    settings().dstBiasHours = -1;
    settings().timeDstAdjust = 1;
    struct {
        const char* what;
        const char* copyFolder;
        const char* copyTime;
        int trans;
        int matched;
    } const cases[] = {
        {"same line, same place", "", "10:05 PM", 0, 1},
        {"same line, other folder", "x", "10:05 PM", 0, 0},
        {"same line, other folder, translation list", "x", "10:05 PM", 1, 1},
        {"DST hour, same place", "", "11:05 PM", 0, 1},
        {"DST hour, other folder", "x", "11:05 PM", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        settings().trans = c.trans;
        ResetSearchState();
        std::vector<std::string> lines = kVolume;
        lines.push_back(std::string(" Directory of C:\\Copy") + (c.copyFolder[0] ? "\\" : "") + c.copyFolder);
        lines.push_back(Entry("5", "a.txt", c.copyTime));
        CopyListing(lines);
        OnSourceFolderHeader();
        Search("", Entry("5", "a.txt"));
        EXPECT_EQ(g_itemSearchFlags.matched, c.matched);
    }
}

// The COPY lines are cleaned before they are compared (a "*", "?" or
// control character reads as "_"), also the lines that are passed over
// among many others; after a search the entry holds what the last entry
// line examined left, as the decisions read it.
TEST_F(SearchScan, LinesAreComparedCleanedAndTheLastEntryExaminedStays) {
    for (int depth : {0, 1}) {
        for (int dtTmSize : {1, 0}) {
            SCOPED_TRACE(testing::Message() << "depth " << depth << ", dttmsize " << dtTmSize);
            settings().searchDepth = depth;
            settings().dtTmSize = dtTmSize;
            ResetSearchState();
            std::vector<std::string> lines = kVolume;
            lines.push_back(" Directory of C:\\Copy\\one");
            lines.push_back("");
            lines.push_back(Entry("<DIR>", "."));
            lines.push_back(Entry("<DIR>", ".."));
            for (int i = 0; i < 40; ++i) lines.push_back(Entry("3", "f" + std::to_string(10 + i) + ".txt"));
            lines.push_back(Entry("5", "a*b.txt"));
            lines.push_back(Entry("5", "c\x01" "d.txt"));
            lines.push_back(Entry("9", "z.txt", "11:17 PM"));
            lines.push_back("");
            lines.push_back(" Directory of C:\\Copy\\two");
            lines.push_back("");
            for (int i = 0; i < 40; ++i) lines.push_back(Entry("3", "g" + std::to_string(10 + i) + ".txt"));
            lines.push_back(Entry("2", "y.txt", "08:42 AM"));
            lines.push_back("");
            lines.push_back(kDirsLine);
            CopyListing(lines);
            OnSourceFolderHeader();
            // Not there: every line is passed over. The shallow scan stops at
            // the next folder, the full scan at the end of the listing.
            Search("one\\", Entry("5", "q.txt"));
            EXPECT_EQ(g_itemSearchFlags.matched, 0);
            EXPECT_EQ(g_itemSearchFlags.notFound, 1);
            const std::string last = depth == 0 ? Entry("9", "z.txt", "11:17 PM") : Entry("2", "y.txt", "08:42 AM");
            EXPECT_EQ(g_targetEntry.sizeDifference, 5 - ReadSizeColumn(last));
            EXPECT_EQ(g_targetEntry.targetTime, ParseDirListingTime(last));
            for (const char* name : {"a_b.txt", "c_d.txt"}) {
                // By content the pair is compared (the files are not there).
                Search("one\\", Entry("5", name));
                EXPECT_EQ(g_itemSearchFlags.keyFound, 1) << name;
                EXPECT_EQ(g_itemSearchFlags.matched, dtTmSize) << name;
            }
        }
    }
}

// An item whose folder the COPY does not hold passes every folder header
// of the listing, more than once: the search writes its first "START SET"
// line, and the further ones as one line with their number and the last.
TEST_F(SearchScan, HeadersPassedBeyondTheFirstAreCountedInOneLine) {
    std::vector<std::string> lines = kVolume;
    for (int i = 0; i < 30; ++i) {
        lines.push_back(" Directory of C:\\Copy\\f" + std::to_string(10 + i));
        lines.push_back("");
        lines.push_back(Entry("<DIR>", "."));
        lines.push_back(Entry("<DIR>", ".."));
        lines.push_back(Entry("5", "x.txt"));
        lines.push_back("");
    }
    lines.push_back(kDirsLine);
    CopyListing(lines);
    OnSourceFolderHeader();
    const std::string before = Log();
    Search("missing\\", Entry("5", "a.txt"));
    EXPECT_EQ(g_itemSearchFlags.notFound, 1);
    const std::string log = Log().substr(before.size());
    EXPECT_EQ(Count(log, "SHALLOW SEARCH START SET ON COPY - DIRECTORY "), 1) << log;
    EXPECT_TRUE(Contains(log, "SHALLOW SEARCH START SET ON COPY - DIRECTORY 1 - C:\\Copy\\f10\\")) << log;
    EXPECT_EQ(Count(log, "MORE DIRECTORIES PASSED - LAST: DIRECTORY "), 1) << log;
    EXPECT_LT(Count(log, "\n"), 5) << log;

    // The next search writes its first line again; a single line held is
    // written as it is.
    Search("f10\\", Entry("5", "x.txt"));
    EXPECT_EQ(g_itemSearchFlags.matched, 1);
}

}  // namespace
}  // namespace enginetest
