// The prune pass after a copy by content: a pair that the compare pass has
// just made identical by a copy is known from the copy itself (the
// ORIGINAL held still while it was read, the COPY file is as the copy put
// it in place), so the prune pass reads none of its bytes and its summary
// is the one a reading gives. A COPY file changed after its copy is read
// and found different; an ORIGINAL changed too lately for the coarsest
// file clock to tell a later change is read as before.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "e2e/sync_fixture.h"
#include "engine/run_threads.h"
#include "platform/os/file.h"
#include "support/disk_image.h"

namespace enginetest {
namespace {

const std::vector<FileSpec> kFiles = {
    {"a.bin", "the first file copied, some bytes", kT0},
    {"empty.txt", "", kT0},
    {"sub\\b.txt", "a file in a folder", kT0 - kDay},
    {"sub\\z.bin", "the last file copied", kT0},
};

bool StartsWith(const std::string& text, const std::string& start) { return text.rfind(start, 0) == 0; }

const std::string kChangedAfterCopy = "*ERROR*: FILE CHANGED WHILE OR AFTER IT WAS COPIED: ";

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
        plat::testing::AssumeNoWriteBackWindow(false);
        Sync::TearDown();
    }

    // On the file systems of the tests, which keep times to the nanosecond,
    // with files that no program writes through a mapping: waits a tick of
    // the coarse clock, after which a file written before it has settled.
    void AssumeFineClocksAndLetSettle() {
        plat::testing::AssumeFineFileClocks(true);
        plat::testing::AssumeNoWriteBackWindow(true);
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
        if (c.fineClocks) {
            AssumeFineClocksAndLetSettle();
        } else {
            plat::testing::AssumeFineFileClocks(false);
            plat::testing::AssumeNoWriteBackWindow(false);
        }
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
// file back the time the copy gave it. The prune pass reads the pair,
// finds it different, says that a file changed while or after it was
// copied, and the run ends with errors, also where nothing is pruned.
TEST_F(CopiedPairs, ACopyFileChangedAfterItsCopyIsReadAndFoundDifferent) {
    const struct {
        bool timeGivenBack;
        int prune;
    } cases[] = {{false, 1}, {true, 1}, {true, 0}};
    for (const auto& c : cases) {
        const bool timeGivenBack = c.timeGivenBack;
        SCOPED_TRACE(std::string(timeGivenBack ? "its time given back" : "a plain write") +
                     (c.prune ? "" : ", /prune off"));
        settings().prune = c.prune;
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
        EXPECT_EQ(ExitStatusOfPass(prune, false), EXIT_RUN_ERRORS) << prune;
        EXPECT_GT(pruneReads.load(), 0);
        const std::string log = LogText().substr(logBefore);
        EXPECT_TRUE(Contains(log, "a.bin is Different!")) << log;
        EXPECT_TRUE(Contains(log, kChangedAfterCopy + "ORIGINAL C:\\Orig\\a.bin AND COPY C:\\Copy\\a.bin ARE "
                                  "*DIFFERENT* - THE COPY IS NOT IN LINE WITH THE ORIGINAL."))
            << log;
        plat::testing::SetReadPieceHook(nullptr);
    }
}

// The shortcut trusts only what a change could not leave as it was.
class UnseenChanges : public CopiedPairs {
protected:
    // The run's status as the dialog records it: the worse of its passes.
    int RunStatus(const std::pair<int, int>& passes) const {
        return std::max(ExitStatusOfPass(passes.first, false), ExitStatusOfPass(passes.second, false));
    }
};

// An ORIGINAL on a FAT stick (fusefat), which keeps no change time (it
// shows the modification time, in whole seconds): a file rewritten in
// place and given its time back (as touch -r, rsync -t and editors that
// keep times do) after its copy looks as it did. The pair is read, found
// different and reported, and the run ends with errors.
TEST_F(UnseenChanges, AFileOfAFatOriginalWrittenInPlaceWithItsTimeGivenBack) {
    thtest::MountedDisk stick;
    const std::string why = stick.Mount(thtest::DiskKind::Fat, drives.Top() + "/stick.img", Linux("C:\\Stick"));
    if (!why.empty()) GTEST_SKIP() << why;
    Put("C:\\Stick", kFiles);
    // fusefat gives a file the time of the moment when it is given a
    // modification time alone: both times, as touch -d gives them.
    for (const FileSpec& f : kFiles) {
        const struct timespec times[2] = {{static_cast<time_t>(f.time), 0}, {static_cast<time_t>(f.time), 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, Linux(std::string("C:\\Stick\\") + f.path).c_str(), times, 0), 0);
        ASSERT_EQ(plat::GetFileStatus(std::string("C:\\Stick\\") + f.path).mtime, f.time) << f.path;
    }
    UseFolders("C:\\Stick", "C:\\Copy");
    const std::string a = Linux("C:\\Stick\\a.bin");
    bool changed = false;
    plat::testing::SetReadPieceHook([&](const std::string& path) {
        if (changed || path != "C:\\Stick\\sub\\z.bin" || !Exists("C:\\Copy\\a.bin")) return;
        changed = true;
        struct stat before {};
        ASSERT_EQ(::stat(a.c_str(), &before), 0);
        const int fd = ::open(a.c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        const std::string bytes = "THE FIRST FILE COPIED, SOME BYTES";
        ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
        ::close(fd);
        const struct timespec times[2] = {before.st_atim, before.st_mtim};
        ASSERT_EQ(::utimensat(AT_FDCWD, a.c_str(), times, 0), 0);
    });

    const std::size_t logBefore = LogText().size();
    const auto passes = Run();
    stick.Unmount();

    ASSERT_TRUE(changed);
    ASSERT_TRUE(pruneRan);
    const std::string log = LogText().substr(logBefore);
    EXPECT_TRUE(Contains(log, kChangedAfterCopy + "ORIGINAL C:\\Stick\\a.bin AND COPY C:\\Copy\\a.bin")) << log;
    EXPECT_EQ(RunStatus(passes), EXIT_RUN_ERRORS) << passes.first << " " << passes.second;
}

// A program that writes its file through a shared mapping (a database, a
// disk image) moves no time of it while the pages it writes stay dirty:
// neither writes while the file is copied (the COPY then holds a version
// that the ORIGINAL never was) nor writes after it show in its status. The
// pair is read, found different and reported, and the run ends with
// errors, however long ago the file looks settled by its times.
TEST_F(UnseenChanges, AFileWrittenThroughASharedMapping) {
    constexpr std::size_t kSize = 64 << 10;
    for (const bool duringTheCopy : {true, false}) {
        SCOPED_TRACE(duringTheCopy ? "written while it is copied" : "written after its copy");
        std::filesystem::remove_all(Linux("C:\\Copy"));
        std::filesystem::create_directories(Linux("C:\\Copy"));
        const std::string path = Linux("C:\\Orig\\mapped.db");
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, kSize), 0);
        void* at = ::mmap(nullptr, kSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        ::close(fd);
        ASSERT_NE(at, MAP_FAILED);
        auto* bytes = static_cast<volatile std::uint64_t*>(at);
        const std::size_t last = kSize / sizeof(std::uint64_t) - 1;
        // The program's counter at the head and the tail of the file: their
        // pages are dirty from here on.
        std::uint64_t counter = 47;
        bytes[0] = counter;
        bytes[last] = counter;
        // By its times the file has settled once a tick of the coarse
        // clock has gone by (on these file systems of fine clocks).
        AssumeFineClocksAndLetSettle();
        for (int tries = 0;; ++tries) {
            plat::FileIdentity id;
            if (plat::GetFileIdentity("C:\\Orig\\mapped.db", id) && id.settled) break;
            ASSERT_LT(tries, 500) << "never settled";
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        // The system's write-back window, which the rule waits out as well.
        plat::testing::AssumeNoWriteBackWindow(false);
        const std::string target = duringTheCopy ? "C:\\Orig\\mapped.db" : "C:\\Orig\\sub\\z.bin";
        int writes = 0;
        plat::testing::SetReadPieceHook(
            [&](const std::string& read) {
                if (read != target || settings().prunePass.load() != 0) return;
                if (!duringTheCopy && (writes > 0 || !Exists("C:\\Copy\\mapped.db"))) return;
                ++writes;
                ++counter;
                bytes[0] = counter;
                bytes[last] = counter;
            },
            4096);

        const std::size_t logBefore = LogText().size();
        const auto passes = Run();
        plat::testing::SetReadPieceHook(nullptr);
        const std::string log = LogText().substr(logBefore);
        const std::string copy = thtest::ReadFile(Linux("C:\\Copy\\mapped.db"));
        const std::string now(static_cast<const char*>(at), kSize);
        ::munmap(at, kSize);

        ASSERT_GT(writes, 0);
        ASSERT_TRUE(pruneRan);
        // Never a run that ends well with a COPY that is not the ORIGINAL.
        EXPECT_EQ(RunStatus(passes), EXIT_RUN_ERRORS) << passes.first << " " << passes.second << log;
        if (copy == now) continue;  // the copy saw the writes (a writeback moved the file's time meanwhile)
        EXPECT_TRUE(Contains(log, kChangedAfterCopy + "ORIGINAL C:\\Orig\\mapped.db AND COPY C:\\Copy\\mapped.db"))
            << log;
    }
}

}  // namespace
}  // namespace enginetest
