// The prune pass after a copy by content: a pair that the compare pass has
// just made identical by a copy is known from the copy itself (the
// ORIGINAL held still while it was read, the COPY file is as the copy put
// it in place), so the prune pass reads none of its bytes and its summary
// is the one a reading gives. A COPY file changed after its copy is read
// and found different; an ORIGINAL changed too lately for the coarsest
// file clock to tell a later change is read as before.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "e2e/sync_fixture.h"
#include "engine/run_threads.h"
#include "platform/os/file.h"

namespace enginetest {
namespace {

const std::vector<FileSpec> kFiles = {
    {"a.bin", "the first file copied, some bytes", kT0},
    {"empty.txt", "", kT0},
    {"sub\\b.txt", "a file in a folder", kT0 - kDay},
    {"sub\\z.bin", "the last file copied", kT0},
};

bool StartsWith(const std::string& text, const std::string& start) { return text.rfind(start, 0) == 0; }

class CopiedPairs : public Sync {
protected:
    void SetUp() override {
        Sync::SetUp();
        UseFolders("C:\\Orig", "C:\\Copy");
        settings().subdir = 1;
        settings().ignoreAll = 1;
        Put("C:\\Orig", kFiles);
    }
    void TearDown() override {
        plat::testing::SetReadPieceHook(nullptr);
        plat::testing::AssumeFineFileClocks(false);
        Sync::TearDown();
    }

    // On the file systems of the tests, which keep times to the nanosecond:
    // waits a tick of the coarse clock, after which a file written before
    // it has settled.
    void AssumeFineClocksAndLetSettle() {
        plat::testing::AssumeFineFileClocks(true);
        for (const FileSpec& f : kFiles) {
            const std::string path = std::string("C:\\Orig\\") + f.path;
            for (int tries = 0;; ++tries) {
                plat::FileIdentity id;
                if (plat::GetFileIdentity(path, id) && id.settled) break;
                ASSERT_LT(tries, 500) << path << " never settled";
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        }
    }

    // Counts the pieces of the two sides' files that the prune pass reads;
    // duringCompare runs at each piece the compare pass reads.
    void CountReads(std::function<void(const std::string&)> duringCompare = {}) {
        plat::testing::SetReadPieceHook([this, duringCompare](const std::string& path) {
            if (!StartsWith(path, "C:\\Orig\\") && !StartsWith(path, "C:\\Copy\\")) return;
            if (settings().prunePass.load() != 0) {
                ++pruneReads;
            } else if (duringCompare) {
                duringCompare(path);
            }
        });
    }

    std::atomic<int> pruneReads{0};
};

// The same first copy where the rule can prove the copied pairs and where
// it cannot (every ORIGINAL changed within the coarsest clock's step of
// its copy): the same COPY, the same summaries, and reading only where the
// rule could not prove the pair.
TEST_F(CopiedPairs, APruneCheckAfterAFirstCopyReadsNothingAndEndsAsAReadingWould) {
    struct Case {
        const char* name;
        bool fineClocks;
        bool reads;
    };
    const Case cases[] = {
        {"settled ORIGINALs on file systems of fine clocks", true, false},
        {"ORIGINALs within the coarsest clock's step", false, true},
    };
    std::vector<std::string> summaries;
    for (const Case& c : cases) {
        std::filesystem::remove_all(Linux("C:\\Copy"));
        std::filesystem::create_directories(Linux("C:\\Copy"));
        if (c.fineClocks) AssumeFineClocksAndLetSettle();
        else plat::testing::AssumeFineFileClocks(false);
        pruneReads = 0;
        CountReads();

        const auto [compare, prune] = Run();

        ASSERT_TRUE(pruneRan) << c.name;
        EXPECT_EQ(ExitStatusOfPass(compare, false), EXIT_RUN_OK) << c.name << ": " << compare;
        EXPECT_EQ(ExitStatusOfPass(prune, false), EXIT_RUN_OK) << c.name << ": " << prune;
        EXPECT_EQ(Snapshot("C:\\Copy"), Snapshot("C:\\Orig")) << c.name;
        EXPECT_EQ(pruneReads.load() > 0, c.reads) << c.name << ": " << pruneReads.load() << " pieces read";
        summaries.push_back(compareLine1 + " / " + settings().StatusLine(1));
        plat::testing::SetReadPieceHook(nullptr);
    }
    EXPECT_EQ(summaries[0], summaries[1]);
    EXPECT_FALSE(Contains(LogText(), "is Different!")) << LogText();
}

// A COPY file written after its copy, while the compare pass copies a
// later file: by a plain write of the same size, and by one that gives the
// file back the time the copy gave it. The prune pass reads the pair and
// finds it different.
TEST_F(CopiedPairs, ACopyFileChangedAfterItsCopyIsReadAndFoundDifferent) {
    for (const bool timeGivenBack : {false, true}) {
        SCOPED_TRACE(timeGivenBack ? "its time given back" : "a plain write");
        std::filesystem::remove_all(Linux("C:\\Copy"));
        std::filesystem::create_directories(Linux("C:\\Copy"));
        const std::size_t logBefore = LogText().size();
        AssumeFineClocksAndLetSettle();
        pruneReads = 0;
        bool changed = false;
        CountReads([&](const std::string& path) {
            if (changed || path != "C:\\Orig\\sub\\z.bin" || !Exists("C:\\Copy\\a.bin")) return;
            changed = true;
            const std::string copy = Linux("C:\\Copy\\a.bin");
            const auto time = std::filesystem::last_write_time(copy);
            // A tick of the coarse clock later, so that the change shows in
            // the file's change time as well.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            thtest::WriteFile(copy, "THE FIRST FILE COPIED, SOME BYTES");
            if (timeGivenBack) std::filesystem::last_write_time(copy, time);
        });

        const auto [compare, prune] = Run();

        ASSERT_TRUE(changed);
        ASSERT_TRUE(pruneRan);
        EXPECT_EQ(ExitStatusOfPass(compare, false), EXIT_RUN_OK) << compare;
        EXPECT_GT(pruneReads.load(), 0);
        const std::string log = LogText().substr(logBefore);
        EXPECT_TRUE(Contains(log, "a.bin is Different!")) << log;
        plat::testing::SetReadPieceHook(nullptr);
    }
}

}  // namespace
}  // namespace enginetest
