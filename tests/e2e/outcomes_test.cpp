// What a run reports is what it did: a failed binary-complete ADD is an ADD
// error, an existing COPY file that a binary-complete ADD writes over is
// kept first, conversion outputs stay in the COPY beside the ORIGINAL
// they were made from, a failed conversion keeps the last good output and
// is a failed UPDATE, and a conversion never writes over a synchronised
// file.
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

// A conversion that fails leaves the output of the last one that worked
// where it was, and the run says that an UPDATE failed.
TEST_F(Outcomes, AFailedConversionKeepsThePreviousOutput) {
    const std::string table = "name\tcity\r\nAda\tLondon\r\n";
    struct Case {
        const char* what;
        std::string next;  // the ORIGINAL table of the second run
        const char* why;   // in the log
    } const cases[] = {
        {"the table outgrew the read buffer", table + std::string(70000, 'x') + "\r\n",
         "WARNING: Memory Buffer TOO SMALL for PROCESSING FILE: C:\\Orig\\t.csv"},
        {"a NUL byte in the table", table + std::string(1, '\0') + "\r\n",
         "*ERROR*: NULL Characters - Value Hex 00 - Found in C:\\Orig\\t.csv"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(Linux("C:\\Orig"));
        std::filesystem::remove_all(Linux("C:\\Copy"));
        std::filesystem::remove_all(Linux(kRecycle + "\\C Drive"));
        Put("C:\\Orig", {{"t.csv", table.c_str(), kT0}});
        std::filesystem::create_directories(Linux("C:\\Copy"));
        UseFolders("C:\\Orig", "C:\\Copy");
        settings().csvToPhp = 1;
        settings().pruneChecking = 0;
        settings().ignoreAll = 1;
        EXPECT_EQ(RunCompare(), -300);
        const std::string good = Read("C:\\Copy\\t.php");
        ASSERT_TRUE(Contains(good, "London"));

        Write("C:\\Orig\\t.csv", c.next);
        for (int run = 0; run < 2; ++run) {
            EXPECT_EQ(RunCompare(), -321) << run;  // the table is updated, its conversion failed
            EXPECT_EQ(settings().StatusLine(2), "ADDITIONAL INFORMATION: NO *ADDs* were REQUIRED. - *UPDATE* ERRORS - "
                                                "CHECK LOG.");
            EXPECT_EQ(Read("C:\\Copy\\t.csv"), c.next) << run;
            EXPECT_EQ(Read("C:\\Copy\\t.php"), good) << run;
            EXPECT_FALSE(Exists(kRecycled + "t.php")) << run;
        }
        const std::string log = LogText();
        EXPECT_TRUE(Contains(log, c.why));
        EXPECT_TRUE(Contains(log, "Could *NOT* UPDATE (BINARY CONVERSION ERROR): C:\\Orig\\t.csv to C:\\Copy\\t.php."));
        // Nothing of the failed conversions is left beside the output.
        std::vector<std::string> names;
        for (const auto& [rel, bytes] : Snapshot("C:\\Copy")) names.push_back(rel);
        EXPECT_EQ(names, (std::vector<std::string>{"t.csv", "t.php"}));
    }
}

// The file of the ORIGINAL that has a conversion's output name is what the
// COPY holds under that name: the conversion is not made, and said so.
TEST_F(Outcomes, AConversionNeverWritesOverASynchronisedFileOfItsName) {
    struct Case {
        const char* what;
        const char* convertible;
        const char* namesake;
        int RunSettings::*option;
    } const cases[] = {
        {"key fields of a .fmt file, which comes after its .csv", "contacts.fmt", "contacts.csv",
         &RunSettings::fmtToCsv},
        {"a table whose .php file comes after it", "report.csv", "report.php", &RunSettings::csvToPhp},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(Linux("C:\\Orig"));
        std::filesystem::remove_all(Linux("C:\\Copy"));
        std::filesystem::remove_all(Linux(kRecycle + "\\C Drive"));
        const std::string convertible = std::string("C:\\Orig\\") + c.convertible;
        const std::string namesake = std::string("C:\\Orig\\") + c.namesake;
        Write(convertible, "Ada\tLondon\t0207 946 0000\r\n");
        Write(namesake, "the user's own file");
        std::filesystem::create_directories(Linux("C:\\Copy"));
        UseFolders("C:\\Orig", "C:\\Copy");
        settings().csvToPhp = 0;
        settings().fmtToCsv = 0;
        settings().*c.option = 1;
        settings().pruneChecking = 0;
        settings().ignoreAll = 1;
        for (const int expected : {-301, -321}) {
            EXPECT_EQ(RunCompare(), expected);
            EXPECT_EQ(Read(std::string("C:\\Copy\\") + c.namesake), "the user's own file");
            EXPECT_FALSE(Exists(kRecycled + c.namesake));
        }
        const std::string output = std::string("C:\\Copy\\") + c.namesake;
        EXPECT_TRUE(Contains(LogText(), "*ERROR*: THE CONVERSION OUTPUT " + output + " OF " + convertible +
                                            " IS ALSO THE COPY OF " + namesake + " - THE SYNCHRONISED FILE IS KEPT AND " +
                                            convertible + " IS *NOT* CONVERTED."));
        EXPECT_TRUE(Contains(LogText(), "Could *NOT* UPDATE (BINARY CONVERSION ERROR): " + convertible + " to " +
                                            output + "."));
    }
}

}  // namespace
}  // namespace enginetest
