// The conversion step: whole compare passes over real folders that convert
// the four kinds beside their place in the COPY and recycle the previous
// output, and the step on single items for the extensions and switches, the
// outcome flags of each result, the prune pass and the detail line.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/cmdline.h"
#include "engine/actions.h"
#include "engine/convert_step.h"
#include "engine/dir_listing.h"
#include "engine/file_pair.h"
#include "engine_fixture.h"

namespace {

// Opening text of every expected PHP output; PhpFile puts the single table row after it.
constexpr const char* kPhpHeader = "<?php\n\n$cell = Array();\n\n";

// Builds the whole expected PHP file for a one-row, two-column table. For example, the input
// "a\tb\r\n" gives cells "\"a\", \"b\"", and the row line ends in \r\n. The row and column counts
// are fixed at 1 and 2, so only two-cell, one-row inputs fit.
std::string PhpFile(const std::string& cells) {
    return kPhpHeader + std::string("\n// 0\n$cell[ 0 ] = array ( ") + cells +
           " );\r\n\n// 1\n$num_rows_import = 1;\n$num_columns_import = 2;\n\n?>";
}

// Stage for whole compare and prune passes with the conversion settings.
class ConvertStepTest : public enginetest::EngineStage {
protected:
    void SetUp() override {
        EngineStage::SetUp();
        // Any box without a scripted answer gets IDRETRY, and the passes below rely on that answer
        // to let each conversion go ahead.
        ui->SetDefaultAnswer(plat::IDRETRY);
        // StopFlag is global, so it is cleared here so that a stop left by an earlier test cannot
        // end a pass early.
        StopFlag = 0;
    }
    // Turns on the update and all four conversions. The fmt format text is split by
    // SplitFilterList, which also fills fmtMaxWords, so the list and the word count agree with the
    // text.
    void AllConversionsOn() {
        settings().update = 1;
        settings().csvToPhp = 1;
        settings().lotToFrq = 1;
        settings().emlToCsv = 1;
        settings().fmtToCsv = 1;
        settings().fmtFormat.text = "@@##";
        SplitFilterList(settings().fmtFormat, &settings().fmtMaxWords);
    }
    // Keeps the head of each conversion question, up to the first blank line. The scripted UI
    // keeps every box shown since SetUp, so the count grows from pass to pass rather than starting
    // again.
    std::vector<std::string> Questions() const {
        std::vector<std::string> heads;
        for (const std::string& text : BoxTexts())
            if (text.find("FILE CONVERSION REQUIRED NOW") != std::string::npos)
                heads.push_back(text.substr(0, text.find("\n\n")));
        return heads;
    }
};

// Seven originals: three CSV files whose extensions differ only in case, plus one each of .lot,
// .eml, .fmt and .txt. Mixed.Csv and plain.txt are expected to produce no output, so five files
// are converted.
TEST_F(ConvertStepTest, ComparePassConvertsBesideTheCopiedFileAndRecyclesThePreviousOutput) {
    Write("C:\\Orig\\data.csv", "a\tb\r\n");
    Write("C:\\Orig\\sub\\REPORT.CSV", "x\ty\r\n");
    Write("C:\\Orig\\Mixed.Csv", "m\tn\r\n");
    Write("C:\\Orig\\draws.lot", "01/02/20 5\r\n");
    Write("C:\\Orig\\mail.eml", "Write to john@example.com\n");
    Write("C:\\Orig\\keys.fmt", "foo AB12\n");
    Write("C:\\Orig\\plain.txt", "text");
    // The copy's sub folder is made up front; REPORT.php is then written into it, beside the place
    // of REPORT.CSV.
    std::filesystem::create_directories(Linux("C:\\Copy\\sub"));
    UseFolders("C:\\Orig", "C:\\Copy");
    settings().subdir = 1;
    AllConversionsOn();

    // The conversions are the pass's updates, all done.
    ASSERT_EQ(RunCompare(), -390);
    EXPECT_EQ(Read("C:\\Copy\\data.php"), PhpFile("\"a\", \"b\""));
    EXPECT_EQ(Read("C:\\Copy\\sub\\REPORT.php"), PhpFile("\"x\", \"y\""));
    EXPECT_FALSE(Exists("C:\\Copy\\Mixed.php"));
    std::string frequencies;
    for (int n = 1; n <= 53; ++n) frequencies += n == 5 ? " 1 \r\n" : " 0 \r\n";
    EXPECT_EQ(Read("C:\\Copy\\draws.frq"), frequencies);
    // Each row starts with 0, then the address or key found, then the line's other words from last
    // to first: "Write to" gives "to\tWrite", and "foo" stays "foo".
    EXPECT_EQ(Read("C:\\Copy\\mail.csv"), "0\tjohn@example.com\tto\tWrite\n");
    EXPECT_EQ(Read("C:\\Copy\\keys.csv"), "0\tAB12\tfoo\n");
    // One question for each converted file; Mixed.Csv and plain.txt ask nothing.
    EXPECT_EQ(Questions().size(), 5u);
    EXPECT_NE(LogText().find("UPDATE SUCCESSFUL (BINARY CONVERSION): C:\\Orig\\data.csv to C:\\Copy\\data.php."),
              std::string::npos);

    // The next pass converts again; the output of the first is recycled.
    Write("C:\\Orig\\data.csv", "c\td\r\n");
    // The second pass expects the same result even though only data.csv changed.
    ASSERT_EQ(RunCompare(), -390);
    EXPECT_EQ(Read("C:\\Copy\\data.php"), PhpFile("\"c\", \"d\""));
    // The previous output is moved under the recycle folder, keeping its drive as "C Drive" and
    // then its path, so Copy\data.php lands at C Drive\Copy\data.php.
    EXPECT_EQ(Read("C:\\Logs\\TarvenholmRecycleFolder\\C Drive\\Copy\\data.php"), PhpFile("\"a\", \"b\""));
    // REPORT.CSV did not change, yet its output is converted and recycled again, so a pass
    // converts each file whether or not it changed.
    EXPECT_EQ(Read("C:\\Logs\\TarvenholmRecycleFolder\\C Drive\\Copy\\sub\\REPORT.php"), PhpFile("\"x\", \"y\""));
    // Ten, because five more questions were added on top of the first pass's five.
    EXPECT_EQ(Questions().size(), 10u);
}

// The CSV exists only in the copy; a prune pass writes no PHP on either side and asks nothing.
TEST_F(ConvertStepTest, PrunePassConvertsNothing) {
    Write("C:\\Orig\\keep.txt", "k");
    Write("C:\\Copy\\data.csv", "a\tb\r\n");
    UseFolders("C:\\Orig", "C:\\Copy");
    AllConversionsOn();
    RunPrune();
    EXPECT_FALSE(Exists("C:\\Orig\\data.php"));
    EXPECT_FALSE(Exists("C:\\Copy\\data.php"));
    EXPECT_TRUE(Questions().empty());
}

// The step on one item, as the walk hands it over.
class ConvertStepItemTest : public ConvertStepTest {
protected:
    // The step reads and writes through the pass buffers, so the input, output and span buffers
    // are each given 4096 zeroed bytes, and ReadBufferSize is set to match.
    void SetUp() override {
        ConvertStepTest::SetUp();
        ReadBufferSize = 4096;
        for (int k : {kPairInputBuffer, kPairOutputBuffer, kPairSpanBuffer}) {
            RunBuffers[k].Allocate(4096);
            RunBuffers[k].Zero();
        }
        // The output path is targetRoot plus the item's relative path with its new extension, so
        // "sub\\REPORT.CSV" becomes C:\Copy\sub\REPORT.php; this is why the root needs its
        // trailing backslash.
        g_walk.targetRoot = "C:\\Copy\\";
        settings().modeOrg = MODE_FOLDER;
        std::filesystem::create_directories(Linux("C:\\Copy"));
    }
    void TearDown() override {
        // The pass's files are closed first, then every buffer is released, so the next test
        // allocates the buffers afresh.
        CloseAllPassFiles();
        for (RunBuffer& buffer : RunBuffers) buffer.Release();
        ConvertStepTest::TearDown();
    }
    ListingItem Item(const std::string& relativePath, int isFolder = 0) const {
        ListingItem item;
        item.fullPath = "C:\\Orig\\" + relativePath;
        item.relativePath = relativePath;
        item.isFolder = isFolder;
        item.lineKey = "12/14/2026  10:05 PM                 5";
        return item;
    }
    // Both flag sets are reset before each call because the cases in a loop share them; without
    // the reset, a flag set by one case would show up in the next.
    int Step(const ListingItem& item) {
        RunOutcomeFlags = RunOutcomeFlagSet();
        ItemOutcomeFlags = ItemOutcomeFlagSet();
        return ConversionStep(settings(), item);
    }
    // True when all four per-item convert flags are zero, which the step is expected to leave
    // after each return.
    bool FlagsClear() const {
        return ItemConvertFlags.csv == 0 && ItemConvertFlags.lot == 0 && ItemConvertFlags.eml == 0 &&
               ItemConvertFlags.fmt == 0;
    }
};

// Each case gives an item and the four switches csv, lot, eml and fmt. "Report.Csv" with every
// switch on, and "only.csv" with only the csv switch off, both stay unconverted.
TEST_F(ConvertStepItemTest, ExtensionAndSwitchChooseTheConversion) {
    struct Case {
        const char* item;
        int csv, lot, eml, fmt;
        const char* output;  // nullptr: not converted
    };
    const Case cases[] = {
        {"data.csv", 1, 0, 0, 0, "data.php"},
        {"sub\\REPORT.CSV", 1, 0, 0, 0, "sub\\REPORT.php"},
        {"Report.Csv", 1, 1, 1, 1, nullptr},
        {"only.csv", 0, 1, 1, 1, nullptr},
        {"draws.LOT", 0, 1, 0, 0, "draws.frq"},
        {"mail.eml", 0, 0, 1, 0, "mail.csv"},
        {"keys.FMT", 0, 0, 0, 1, "keys.csv"},
        {"plain.txt", 1, 1, 1, 1, nullptr},
    };
    std::filesystem::create_directories(Linux("C:\\Copy\\sub"));
    for (const Case& c : cases) {
        settings().csvToPhp = c.csv;
        settings().lotToFrq = c.lot;
        settings().emlToCsv = c.eml;
        settings().fmtToCsv = c.fmt;
        // Every case gets the same content, so only the extension and the switches differ between
        // cases.
        Write(std::string("C:\\Orig\\") + c.item, "01/02/20 5 ann@ex.com\tAB12\r\n");
        // Boxes are counted before the step so that each case checks only its own question, one
        // per conversion.
        const std::size_t before = BoxTexts().size();
        EXPECT_EQ(Step(Item(c.item)), kItemGoOn) << c.item;
        EXPECT_EQ(ItemOutcomeFlags.itemConverted, c.output ? 1 : 0) << c.item;
        EXPECT_EQ(BoxTexts().size() - before, c.output ? 1u : 0u) << c.item;
        if (c.output) {
            EXPECT_TRUE(Exists(std::string("C:\\Copy\\") + c.output)) << c.item;
        }
        EXPECT_TRUE(FlagsClear()) << c.item;
        EXPECT_EQ(settings().StatusLine(2), "BINARY CHK ONLY") << c.item;
    }
    // The skipped cases wrote no output under the copy's name or under any other conversion's
    // extension.
    EXPECT_FALSE(Exists("C:\\Copy\\Report.php"));
    EXPECT_FALSE(Exists("C:\\Copy\\only.php"));
    EXPECT_FALSE(Exists("C:\\Copy\\only.frq"));
}

// In every case the run's update flag and the item's converted flag are set; the other item flags,
// the result and the report line show how the conversion ended.
TEST_F(ConvertStepItemTest, OutcomeFlagsFollowTheResult) {
    struct Case {
        const char* name;
        std::function<void()> prepare;
        int result;
        int updated, skipped, error;
        const char* report;  // statusLine1 afterwards, or nullptr
    };
    // A previous output is written before each case so that every case has something to recycle.
    const std::string output = "C:\\Copy\\data.php";
    const Case cases[] = {
        {"converted", [] {}, kItemGoOn, 1, 0, 0,
         "UPDATE SUCCESSFUL (BINARY CONVERSION): C:\\Orig\\data.csv to C:\\Copy\\data.php."},
        {"ABORT at the question", [this] { ui->AnswerWhenContains("*CSV TO PHP*", plat::IDABORT); }, kItemGoOn, 1, 1,
         0, nullptr},
        {"conversion error", [this] { Write("C:\\Orig\\data.csv", ""); }, kItemGoOn, 1, 0, 1,
         "Could *NOT* UPDATE (BINARY CONVERSION ERROR): C:\\Orig\\data.csv to C:\\Copy\\data.php."},
        {"ABORT at the conversion error",
         [this] {
             Write("C:\\Orig\\data.csv", "");
             ui->AnswerWhenContains("BINARY CONVERSION ERROR", plat::IDABORT);
         },
         RUN_FATAL, 1, 0, 1, nullptr},
        // The previous output cannot be moved away: a file stands where the
        // recycle folder's drive folder would go. Nothing is converted.
        {"previous output kept", [this] { Write("C:\\Logs\\TarvenholmRecycleFolder\\C Drive", "in the way"); },
         kItemGoOn, 1, 0, 1, nullptr},
    };
    for (const Case& c : cases) {
        // A new script per case keeps the AnswerWhenContains of one case from answering the boxes
        // of the next.
        ui = &plat::UseScriptedUi();  // a fresh box script for every case
        ui->SetDefaultAnswer(plat::IDRETRY);
        settings().ignoreAll = 0;
        StopFlag = 0;
        // The recycle folder is removed and made again, with ForgetLastCreatedFolder called in
        // between. This clears the file that the last case puts where the drive folder goes.
        std::filesystem::remove_all(Linux("C:\\Logs\\TarvenholmRecycleFolder"));
        ForgetLastCreatedFolder();
        std::filesystem::create_directories(Linux("C:\\Logs\\TarvenholmRecycleFolder"));
        settings().csvToPhp = 1;
        Write("C:\\Orig\\data.csv", "a\tb\r\n");
        Write(output, "previous");
        // prepare runs after the common setup, so it can replace the CSV content or add a scripted
        // answer.
        c.prepare();
        EXPECT_EQ(Step(Item("data.csv")), c.result) << c.name;
        // The update flag is set even when the update was skipped or failed.
        EXPECT_EQ(RunOutcomeFlags.runUpdateDone, 1) << c.name;
        EXPECT_EQ(ItemOutcomeFlags.itemConverted, 1) << c.name;
        EXPECT_EQ(ItemOutcomeFlags.itemUpdated, c.updated) << c.name;
        EXPECT_EQ(ItemOutcomeFlags.itemUpdateSkipped, c.skipped) << c.name;
        EXPECT_EQ(ItemOutcomeFlags.itemUpdateError, c.error) << c.name;
        if (c.report) {
            EXPECT_EQ(settings().StatusLine(1), c.report) << c.name;
        }
        EXPECT_TRUE(FlagsClear()) << c.name;
    }
    // The last case left the previous output where it was.
    EXPECT_EQ(Read(output), "previous");
}

// A folder named x.csv is expected to count as converted, with no error and no question shown.
TEST_F(ConvertStepItemTest, FolderNamedLikeATable) {
    settings().csvToPhp = 1;
    std::filesystem::create_directories(Linux("C:\\Orig\\x.csv"));
    std::filesystem::create_directories(Linux("C:\\Copy\\x.php"));
    EXPECT_EQ(Step(Item("x.csv", 1)), kItemGoOn);
    EXPECT_EQ(ItemOutcomeFlags.itemConverted, 1);
    EXPECT_EQ(ItemOutcomeFlags.itemUpdateError, 0);
    EXPECT_TRUE(BoxTexts().empty());
}

TEST_F(ConvertStepItemTest, PrunePassAndDetailLine) {
    settings().csvToPhp = 1;
    Write("C:\\Orig\\data.csv", "a\tb\r\n");
    settings().prunePass = 1;
    settings().dtTmSize = 1;
    EXPECT_EQ(Step(Item("data.csv")), kItemGoOn);
    EXPECT_FALSE(Exists("C:\\Copy\\data.php"));
    EXPECT_EQ(ItemOutcomeFlags.itemConverted, 0);
    EXPECT_TRUE(FlagsClear());
    EXPECT_EQ(settings().StatusLine(2), "12/14/2026  10:05 PM                 5");
}

}  // namespace
