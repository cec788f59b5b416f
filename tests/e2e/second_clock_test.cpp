// Whole runs over a file system that keeps the times of its files to the
// second: a file rewritten with its size kept within the second it was
// last written shows no change of status, so no pair read before such a
// rewrite may be taken as read.
#include <string>

#include "e2e/sync_fixture.h"
#include "engine/file_pair.h"
#include "platform/os/file.h"

namespace enginetest {
namespace {

class SecondClock : public Sync {
protected:
    void SetUp() override {
        Sync::SetUp();
        volume_.emplace(Linux("C:\\Vol"));
        if (!volume_->Skipped().empty()) GTEST_SKIP() << volume_->Skipped();
    }
    void TearDown() override {
        ui->SetBoxHook(nullptr);
        Sync::TearDown();
        volume_.reset();
    }

private:
    std::optional<thtest::SecondClockVolume> volume_;
};

// While the walk waits on the question of an ADD, a pair further on is
// read in full and found identical (as the workers that compare ahead of
// the walk do), and then its ORIGINAL is rewritten with the same size in
// the same second. The walk must read that pair again and UPDATE it.
TEST_F(SecondClock, APairRewrittenAfterItWasReadIsUpdated) {
    Write("C:\\Vol\\Orig\\a.txt", "new");
    Write("C:\\Vol\\Orig\\b.txt", "version 1");
    Write("C:\\Vol\\Copy\\b.txt", "version 1");
    UseFolders("C:\\Vol\\Orig", "C:\\Vol\\Copy");
    bool rewritten = false;
    ui->SetBoxHook([&](const std::string& text) {
        if (rewritten || !Contains(text, "a.txt")) return;
        rewritten = true;
        plat::File original("C:\\Vol\\Orig\\b.txt", plat::File::modeRead);
        plat::File copy("C:\\Vol\\Copy\\b.txt", plat::File::modeRead);
        plat::FileIdentity originalId, copyId;
        ASSERT_TRUE(original.GetIdentityAsOpened(originalId) && copy.GetIdentityAsOpened(copyId));
        ASSERT_EQ(thtest::ReadFile(Linux("C:\\Vol\\Orig\\b.txt")), thtest::ReadFile(Linux("C:\\Vol\\Copy\\b.txt")));
        RememberIdenticalPair(originalId, copyId);
        Write("C:\\Vol\\Orig\\b.txt", "version 2");
    });
    Run();
    ASSERT_TRUE(rewritten) << "no question was asked for a.txt";
    const std::string log = LogText();
    EXPECT_TRUE(Contains(log, "DIFFERENT - FILE *UPDATED* TO COPY: THE SAME FILENAME WAS FOUND, BUT NO EXACT MATCH for "
                              "C:\\Vol\\Orig\\b.txt was found in Copy."))
        << log;
    EXPECT_EQ(Read("C:\\Vol\\Copy\\b.txt"), "version 2");
    EXPECT_EQ(Read(kRecycle + "\\C Drive\\Vol\\Copy\\b.txt"), "version 1");
}

}  // namespace
}  // namespace enginetest
