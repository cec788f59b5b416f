// The manifest list over real folders: its entries cut out of a text by a
// delimiter file, sorted and looked up for every item; the comparison of
// its hits with its entries; its refusals; and the translation list lines.
#include <filesystem>
#include <string>

#include "engine/manifest.h"
#include "engine_fixture.h"
#include "platform/os/file.h"

namespace enginetest {
namespace {

const std::string kRaw = "C:\\Lists\\raw.txt";
const std::string kDelimiter = "C:\\Lists\\delimiter.txt";
const std::string kUnsorted = "C:\\Logs\\tarvenholm_file_manifest_list_unsorted.txt";
const std::string kSorted = "C:\\Logs\\tarvenholm_file_manifest_list.txt";

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

int CountOf(const std::string& text, const std::string& part) {
    int n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

class Manifest : public EngineStage {
protected:
    // C:\Orig holds a.txt, the folder sub (with c.txt) and zz.dat, listed in
    // that order; the manifest is in use.
    void SetUpRun(const std::string& raw, const std::string& delimiter) {
        for (const char* root : {"C:\\Orig", "C:\\Copy"}) {
            Write(std::string(root) + "\\a.txt", "alpha");
            Write(std::string(root) + "\\sub\\c.txt", "gamma");
            Write(std::string(root) + "\\zz.dat", "omega");
        }
        UseFolders("C:\\Orig", "C:\\Copy");
        Write(kRaw, raw);
        Write(kDelimiter, delimiter);
        settings().manifestGiven = 1;
        settings().manifestPath = kRaw;
        settings().delimiterPath = kDelimiter;
    }
};

TEST_F(Manifest, EntriesAreCutOutByTheDelimiterAndOnlyListedItemsGoOn) {
    SetUpRun("Shipping report 2026\r\n"
             "  FILE=>c:\\orig\\a.txt\r\n"                       // case does not matter
             "FILE=>x FILE=>C:\\Orig\\missing.txt\n"              // two entries on one line
             "FILE=>C:\\Orig\\sub\\c.txt (checked)",              // the folder sub begins this path
             "FILE=>");
    EXPECT_EQ(RunCompare(), 0);

    EXPECT_EQ(Read(kUnsorted), "c:\\orig\\a.txt\r\n"
                               "x FILE=>C:\\Orig\\missing.txt\r\n"
                               "C:\\Orig\\missing.txt\r\n"
                               "C:\\Orig\\sub\\c.txt (checked)\r\n");
    EXPECT_EQ(CommandsWith("sort "),
              (std::vector<std::string>{"sort \"" + kUnsorted + "\" /o \"" + kSorted + "\""}));
    EXPECT_EQ(Read(kSorted), "c:\\orig\\a.txt\r\n"
                             "C:\\Orig\\missing.txt\r\n"
                             "C:\\Orig\\sub\\c.txt (checked)\r\n"
                             "x FILE=>C:\\Orig\\missing.txt\r\n");
    EXPECT_EQ(manifestTotal, 4);
    EXPECT_EQ(manifestHits, 2);

    const std::string log = LogText();
    EXPECT_TRUE(Contains(log, "Raw Manifest File: " + kRaw + " parsed successfully using Delimiter file: " +
                                  kDelimiter));
    EXPECT_TRUE(
        Contains(log, "Unsorted Manifest File: " + kUnsorted + " written successfully with 4 files listed in it."));
    EXPECT_TRUE(Contains(log, "Unsorted Manifest File: " + kUnsorted + " SORTED to file: " + kSorted));
    EXPECT_TRUE(Contains(log, "File: C:\\Orig\\a.txt validated in Manifest List: " + kSorted +
                                  "; So Far Hit: 1 ---- Comparing against copy..."));
    EXPECT_TRUE(Contains(log, "File: C:\\Orig\\sub validated in Manifest List: " + kSorted + "; So Far Hit: 2"));
    EXPECT_EQ(CountOf(log, "validated in Manifest List"), 2);
    // The walk went to its end: nothing is left to resume.
    EXPECT_EQ(Read(g_resumeFile), "");

    // A second run starts its counters from 0 again.
    EXPECT_EQ(RunCompare(), 0);
    EXPECT_EQ(manifestTotal, 4);
    EXPECT_EQ(manifestHits, 2);
}

TEST_F(Manifest, EndOfPassComparesHitsWithEntries) {
    struct {
        const char* what;
        std::string raw;
        std::string delimiter;
        int total;
        int hits;
        int summary;
        const char* warning;  // the report, or nullptr for none
        bool box;
        int trans = 0;
    } const cases[] = {
        {"no item named", "@C:\\Elsewhere\\a.txt\r\n", "@", 1, 0, RUN_NO_MANIFEST_MATCH, nullptr, false},
        {"fewer hits than entries", "@C:\\Orig\\a.txt\r\n@C:\\Orig\\gone.txt\r\n", "@", 2, 1, 0,
         "WARNING: Manifest List File Hits = 1 which is FEWER THAN Manifest List File Total = 2 suggesting that "
         "files are MISSING in ORIGINAL.",
         true},
        // a.txt and the folder sub are both within the one entry.
        {"more hits than entries", "@C:\\Orig\\a.txt C:\\Orig\\sub\\c.txt\r\n", "@", 1, 2, 0,
         "WARNING: Manifest List File Hits = 2 which is GREATER THAN Manifest List File Total = 1 suggesting that "
         "there are DUPLICATE files in ORIGINAL.",
         false},
        // A delimiter that ends with a line end is only found before one.
        {"delimiter with its line end", "MARK\r\nC:\\Orig\\a.txt\r\nMARK C:\\Orig\\zz.dat\r\n", "MARK\r\n", 1, 1, 0,
         nullptr, false},
        // A kept translation list given back with "/trans": each line is an
        // entry, its TAR part included.
        {"translation list fed back",
         "SRC: C:\\Orig\\a.txt, TAR: C:\\Copy\\a.txt\nSRC: C:\\Orig\\zz.dat, TAR: C:\\Copy\\zz.dat\n", "SRC: ", 2, 2, 0,
         nullptr, false, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ui = &plat::UseScriptedUi();
        SetUpRun(c.raw, c.delimiter);
        settings().trans = c.trans;
        settings().SetStatusLine(1, "");
        // The end of the pass compares the hits with the entries.
        EXPECT_EQ(RunCompare(), c.summary);
        EXPECT_EQ(manifestTotal, c.total);
        EXPECT_EQ(manifestHits, c.hits);
        plat::PumpMessages();
        EXPECT_EQ(CompareSummaryCode, c.summary);
        if (c.warning) {
            EXPECT_TRUE(Contains(LogText(), c.warning));
        }
        EXPECT_EQ(BoxShown("WARNING: Manifest List File Hits"), c.box);
    }
}

TEST_F(Manifest, ABuildThatFailsEndsThePass) {
    struct {
        const char* what;
        std::string raw;  // nothing written when empty
        std::string delimiter;
        std::string report;
    } const cases[] = {
        {"no delimiter in the text", "C:\\Orig\\a.txt\r\n", "@",
         "Could not find any delimiters from file: " + kDelimiter + " in File: " + kRaw},
        {"empty delimiter file", "@C:\\Orig\\a.txt\r\n", "",
         "Could not find any delimiters from file: " + kDelimiter + " in File: " + kRaw},
        {"raw manifest missing", "", "@", "File ERROR!: " + kRaw},
        // bufSize 1: a read buffer of 65,536 bytes.
        {"raw manifest fills its buffer", std::string(65536, 'x'), "@",
         "File: " + kRaw + " is too large for buffer size: 65536"},
        // 400 delimiters in a row give entries of 399, 398, ... characters.
        {"entries overflow the list buffer", std::string(400, 'A'), "A",
         "File: " + kUnsorted + " is too large for buffer size: 65536"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ui = &plat::UseScriptedUi();
        SetUpRun(c.raw, c.delimiter);
        if (c.raw.empty()) std::filesystem::remove(Linux(kRaw));
        EXPECT_EQ(RunCompare(), RUN_FATAL);
        EXPECT_EQ(settings().StatusLine(1), "PROCESSING OF MANIFEST LIST: " + kRaw + " FAILED!");
        EXPECT_TRUE(BoxShown(c.report));
        EXPECT_TRUE(Contains(LogText(), c.report));
        EXPECT_TRUE(CommandsWith("sort ").empty());
        EXPECT_FALSE(Contains(LogText(), "validated in Manifest List"));
    }
    // A file error names the system's description in the log.
    EXPECT_TRUE(Contains(LogText(), "File ERROR!: " + kRaw + " --- "));
}

TEST_F(Manifest, ASortedListThatCannotBeLoadedEndsThePass) {
    struct {
        const char* what;
        std::string sortWrites;  // the sorted list that "sort" leaves, or nothing when it fails
        std::string report;
        std::string logged;
    } const cases[] = {
        // A sorted list left by an earlier run names every item: it is never
        // used. The failed sort is reported once, never as "SORTED".
        {"sort fails", "",
         "Unsorted Manifest File: " + kUnsorted + " could *NOT* be SORTED to file: " + kSorted + " ( EXIT CODE 1 )",
         "Unsorted Manifest File: " + kUnsorted + " could *NOT* be SORTED to file: " + kSorted + " ( EXIT CODE 1 )"},
        {"sorted list fills its buffer", std::string(65536, 'x'),
         "File: " + kSorted + " is too large for buffer size: 65536",
         "File: " + kSorted + " is too large for buffer size: 65536"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetUpRun("@C:\\Orig\\zz.dat\r\n", "@");
        Write(kSorted, "C:\\Orig\\a.txt\r\nC:\\Orig\\sub\r\nC:\\Orig\\zz.dat\r\n");
        Intercept = [this, &c](const std::string& line) -> std::optional<int> {
            if (line.rfind("sort ", 0) != 0) return std::nullopt;
            if (c.sortWrites.empty()) return 1;
            Write(kSorted, c.sortWrites);
            return 0;
        };
        const std::size_t logBefore = LogText().size();
        EXPECT_EQ(RunCompare(), RUN_FATAL);
        const std::string log = LogText().substr(logBefore);
        EXPECT_EQ(settings().StatusLine(1), c.report);
        EXPECT_EQ(CountOf(log, c.logged), 1);
        EXPECT_EQ(Contains(log, kUnsorted + " SORTED to file: " + kSorted), !c.sortWrites.empty());
        EXPECT_FALSE(Contains(log, "validated in Manifest List"));
    }
}

class TranslationList : public EngineStage {
protected:
    void SetUp() override {
        EngineStage::SetUp();
        g_workFiles.translationList = "C:\\Logs\\tarvenholm_file_translation_list.txt";
        Write(g_workFiles.translationList, "");
    }
    void TearDown() override {
        g_passFiles.translationList.reset();
        EngineStage::TearDown();
    }
};

TEST_F(TranslationList, LinesHoldBothPathsWhole) {
    g_passFiles.translationList = std::make_unique<plat::File>(
        g_workFiles.translationList, plat::File::modeReadWrite | plat::File::shareDenyNone);
    // Together far longer than a 511-byte line.
    const std::string source = "C:\\Orig\\" + std::string(300, 's') + ".txt";
    const std::string target = "C:\\Copy\\" + std::string(300, 't') + ".txt";
    EXPECT_EQ(WriteTranslationLine(settings(), source, target), 0);
    EXPECT_EQ(WriteTranslationLine(settings(), "C:\\Orig\\b", "C:\\Copy\\b"), 0);
    g_passFiles.translationList.reset();
    plat::PumpMessages();

    const std::string first = "SRC: " + source + ", TAR: " + target + "\n";
    EXPECT_EQ(Read(g_workFiles.translationList), first + "SRC: C:\\Orig\\b, TAR: C:\\Copy\\b\n");
    EXPECT_TRUE(Contains(LogText(), "MATCH @ " + first));
    EXPECT_TRUE(BoxTexts().empty());
}

TEST_F(TranslationList, AWriteErrorAsksTwiceAndAbortEndsThePass) {
    struct {
        const char* what;
        int first;
        int second;
        int result;
        int boxes;
    } const cases[] = {
        {"go on after both", plat::IDRETRY, plat::IDRETRY, 0, 2},
        {"abort the first", plat::IDABORT, plat::IDRETRY, RUN_FATAL, 1},
        {"abort the second", plat::IDRETRY, plat::IDABORT, RUN_FATAL, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        StopFlag = 0;
        settings().ignoreAll = 0;
        ui = &plat::UseScriptedUi();
        ui->PushAnswer(c.first);
        ui->PushAnswer(c.second);
        // Open for reading only: every write fails.
        g_passFiles.translationList = std::make_unique<plat::File>(g_workFiles.translationList, plat::File::modeRead);
        EXPECT_EQ(WriteTranslationLine(settings(), "C:\\Orig\\a.txt", "C:\\Copy\\a.txt"), c.result);
        const std::vector<std::string> boxes = BoxTexts();
        ASSERT_EQ(static_cast<int>(boxes.size()), c.boxes);
        EXPECT_EQ(boxes[0].rfind("File ERROR!: C:\\Orig\\a.txt and C:\\Copy\\a.txt --- ", 0), 0u);
        if (c.boxes == 2) {
            EXPECT_EQ(boxes[1].rfind("ERROR writing file: " + g_workFiles.translationList + " Cause: ", 0), 0u);
        }
    }
    EXPECT_EQ(Read(g_workFiles.translationList), "");
}

// While every question answers itself the lines are written a piece at a
// time; the list and the reports of a disk that fills up are what writing
// each line on its own gives: the lines written whole stay, the line cut
// short and every line after it are each reported once.
TEST_F(TranslationList, LinesWrittenInPiecesEndAsLinesWrittenOneByOne) {
    const std::string list = "C:\\Lists\\tarvenholm_file_translation_list.txt";
    g_workFiles.translationList = list;
    const std::string first = "SRC: C:\\Orig\\a.txt, TAR: C:\\Copy\\a.txt\n";
    struct Outcome {
        std::string file;
        std::vector<std::string> reports;
    };
    auto run = [&](int ignoreAll, std::int64_t diskLeft) {
        ui = &plat::UseScriptedUi();
        for (int k = 0; k < 6; ++k) ui->PushAnswer(plat::IDRETRY);  // each failed line asks twice
        Write(list, "");
        settings().ignoreAll = ignoreAll;
        g_passFiles.translationList =
            std::make_unique<plat::File>(list, plat::File::modeReadWrite | plat::File::shareDenyNone);
        if (diskLeft >= 0) plat::testing::SimulateDiskFull("C:\\Lists", diskLeft);
        for (const char* name : {"a.txt", "b.txt", "c.txt"})
            EXPECT_EQ(WriteTranslationLine(settings(), std::string("C:\\Orig\\") + name,
                                           std::string("C:\\Copy\\") + name),
                      0);
        EXPECT_EQ(FlushTranslationList(settings()), 0);
        plat::testing::SimulateDiskFull("", 0);
        g_passFiles.translationList.reset();
        const std::size_t logBefore = LogText().size();
        plat::PumpMessages();
        Outcome out{Read(list), {}};
        const std::string log = LogText().substr(logBefore);
        for (const char* name : {"a.txt", "b.txt", "c.txt"}) {
            const std::string paths = std::string("C:\\Orig\\") + name + " and C:\\Copy\\" + name;
            for (int k = CountOf(log, "File ERROR!: " + paths); k > 0; --k) out.reports.push_back(paths);
            EXPECT_EQ(CountOf(log, std::string("MATCH @ SRC: C:\\Orig\\") + name), 1);
        }
        return out;
    };
    for (std::int64_t diskLeft : {std::int64_t{-1}, std::int64_t{0}, static_cast<std::int64_t>(first.size() + 5)}) {
        SCOPED_TRACE(diskLeft);
        const Outcome alone = run(0, diskLeft);
        const Outcome gathered = run(1, diskLeft);
        EXPECT_EQ(gathered.file, alone.file);
        EXPECT_EQ(gathered.reports, alone.reports);
        if (diskLeft < 0) {
            EXPECT_EQ(CountOf(gathered.file, "\n"), 3);
        }
        if (diskLeft > 0) {
            EXPECT_EQ(gathered.file, first + "SRC: ");
            EXPECT_EQ(gathered.reports.size(), 2u);
        }
    }
}

}  // namespace
}  // namespace enginetest
