// What a run reports is what it did: a failed binary-complete ADD is an ADD
// error, an existing COPY file that a binary-complete ADD writes over is
// kept first, and conversion outputs stay in the COPY beside the ORIGINAL
// they were made from.
#include <filesystem>
#include <string>
#include <vector>

#include "e2e/sync_fixture.h"

namespace enginetest {
namespace {

class Outcomes : public Sync {
protected:
    void SetUp() override {
        Sync::SetUp();
        StopFlag = 0;
    }
};

TEST_F(Outcomes, FailedBinaryCompleteAddIsReportedAsAnAddError) {
    Put("C:\\Orig", {{"new.txt", "fresh", kT0}});
    std::filesystem::create_directories(Linux("C:\\Copy"));
    UseFolders("C:\\Orig", "C:\\Copy");
    settings().binaryComplete = 1;
    settings().update = 0;
    settings().pruneChecking = 0;
    plat::testing::SimulateDiskFull("C:\\Copy", 0);
    const int r = RunCompare();
    plat::testing::SimulateDiskFull("", 0);
    EXPECT_EQ(r, -31);
    EXPECT_EQ(settings().StatusLine(2), "ADDITIONAL INFORMATION: *ADD* ERRORS - CHECK LOG.");
    EXPECT_TRUE(BoxShown("FOLDERS DIFFERENT - *ERROR* ON ADDING TO COPY: NO FILE/FOLDER FOUND FOR C:\\Orig\\new.txt"));
}

TEST_F(Outcomes, BinaryCompleteAddOverAnExistingCopyFileKeepsItFirst) {
    // The translation list names an existing COPY file as the ADD target.
    Put("C:\\Orig", {{"a.txt", "alpha", kT0}});
    Put("C:\\Copy", {{"elsewhere.txt", "precious", kT0}});
    UseTranslationList("SRC: C:\\Orig\\a.txt, TAR: C:\\Copy\\elsewhere.txt\n");
    settings().binaryComplete = 1;
    settings().update = 0;
    settings().prune = 0;
    settings().pruneChecking = 0;

    EXPECT_EQ(RunCompare(), -30);
    EXPECT_EQ(Read("C:\\Copy\\elsewhere.txt"), "alpha");
    EXPECT_EQ(Read(kRecycled + "elsewhere.txt"), "precious");
}

TEST_F(Outcomes, ConversionOutputsStayBesideTheirOriginalWhilePruning) {
    Write("C:\\Orig\\data.csv", "a\tb\r\nc\td\r\n");
    Write("C:\\Orig\\sub\\REPORT.CSV", "x\ty\r\n");
    Write("C:\\Orig\\draws.lot", "01/02/20 5\r\n");
    Write("C:\\Orig\\mail.eml", "Write to john@example.com\n");
    // Outputs whose ORIGINAL is gone, or whose conversion is off, are pruned.
    Write("C:\\Copy\\stale.php", "old output");
    Write("C:\\Copy\\keys.csv", "made when .fmt was converted");
    Write("C:\\Orig\\keys.fmt", "foo AB12\n");
    UseFolders("C:\\Orig", "C:\\Copy");
    settings().subdir = 1;
    settings().csvToPhp = 1;
    settings().csvToPhpSpan = 1;
    settings().lotToFrq = 1;
    settings().emlToCsv = 1;
    settings().ignoreAll = 1;

    const auto [compare, prune] = Run();
    EXPECT_EQ(prune, -40);
    std::vector<std::string> names;
    for (const auto& [rel, bytes] : Snapshot("C:\\Copy")) names.push_back(rel);
    // The ORIGINAL's files with the outputs and the span files of the tables.
    EXPECT_EQ(names, (std::vector<std::string>{"data.csv", "data.php", "data_0000.php", "data_0001.php", "draws.frq",
                                               "draws.lot", "keys.fmt", "mail.csv", "mail.eml", "sub",
                                               "sub\\REPORT.CSV", "sub\\REPORT.php", "sub\\REPORT_0000.php"}));
    EXPECT_EQ(Read(kRecycled + "stale.php"), "old output");
    EXPECT_EQ(Read(kRecycled + "keys.csv"), "made when .fmt was converted");
    EXPECT_FALSE(Exists(kRecycled + "data.php"));
    EXPECT_TRUE(Contains(LogText(),
                         "CONVERSION OUTPUT C:\\Copy\\sub\\REPORT.php OF C:\\Orig\\sub\\REPORT.CSV - *KEPT* IN COPY..."));
}

}  // namespace
}  // namespace enginetest
