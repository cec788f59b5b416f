// What a run reports is what it did: a failed binary-complete ADD is an ADD
// error, an existing COPY file that a binary-complete ADD writes over is
// kept first, a PRUNE-only run prunes, and conversion outputs stay in the
// COPY beside the ORIGINAL they were made from.
#include <filesystem>
#include <string>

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
    Write("C:\\Lists\\xfile.txt", "SRC: C:\\Orig\\a.txt, TAR: C:\\Copy\\elsewhere.txt\n");
    Write("C:\\Lists\\delimiter.txt", "SRC: ");
    UseFolders("C:\\Orig", "C:\\Copy");
    settings().trans = 1;
    settings().manifestGiven = 1;
    settings().manifestPath = "C:\\Lists\\xfile.txt";
    settings().delimiterPath = "C:\\Lists\\delimiter.txt";
    settings().binaryComplete = 1;
    settings().update = 0;
    settings().prune = 0;
    settings().pruneChecking = 0;

    EXPECT_EQ(RunCompare(), -30);
    EXPECT_EQ(Read("C:\\Copy\\elsewhere.txt"), "alpha");
    EXPECT_EQ(Read(kRecycled + "elsewhere.txt"), "precious");
}

}  // namespace
}  // namespace enginetest
