// Runs that must never report success where they did not do the job: a
// resume after a complete run, an UPDATE whose old version cannot be kept,
// a prune pass whose ORIGINAL is another folder than the one compared.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "e2e/program.h"
#include "e2e/sync_fixture.h"
#include "engine/item_report.h"
#include "engine/run_threads.h"
#include "platform/ui/ui.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::string Logs(const thtest::TempDrives& drives) {
    std::string text;
    for (const auto& entry : fs::directory_iterator(drives.OnC("Logs")))
        if (entry.path().extension() == ".thl") text += thtest::ReadFile(entry.path().string());
    return text;
}

class WholeRuns : public ::testing::Test {
protected:
    std::vector<std::string> Args(const std::vector<std::string>& more) const {
        std::vector<std::string> args{"/original=", "C:\\orig", "/copy=", "C:\\copy", "/mode=", "folder",
                                      "/add",       "/update",  "/ignore", "/start", "/end", "/log_path=", "C:\\Logs"};
        args.insert(args.end(), more.begin(), more.end());
        return args;
    }
    thtest::TempDrives drives;
};

// After a run that went to its end, "/resume" has nothing to skip: the
// next run looks at every item, and a stale COPY is brought up to date.
TEST_F(WholeRuns, ResumeAfterACompleteRunLooksAtEveryItem) {
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) thtest::WriteFile(drives.OnC(std::string("orig/") + name), name);
    fs::create_directories(drives.OnC("copy"));
    auto first = thtest::RunTarvenholm(drives, Args({}));
    ASSERT_EQ(first.exitCode, 0) << first.output;
    thtest::WriteFile(drives.OnC("orig/a.txt"), "changed a");
    auto resumed = thtest::RunTarvenholm(drives, Args({"/resume"}));
    EXPECT_EQ(resumed.exitCode, 0) << resumed.output;
    EXPECT_EQ(thtest::ReadFile(drives.OnC("copy/a.txt")), "changed a");
    EXPECT_FALSE(Has(resumed.output, "FOLDERS are IDENTICAL!")) << resumed.output;
    EXPECT_FALSE(Has(Logs(drives), "SKIPPING AND CONTINUING RESUME"));
}

// A resume that skipped items never calls the folders IDENTICAL as a whole.
TEST_F(WholeRuns, AResumedPassSaysWhatItDidNotCompare) {
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) {
        thtest::WriteFile(drives.OnC(std::string("orig/") + name), name);
        thtest::WriteFile(drives.OnC(std::string("copy/") + name), name);
    }
    thtest::WriteFile(drives.OnC("copy/a.txt"), "stale");  // before the resume point: not looked at
    thtest::WriteFile(drives.OnC("Logs/TarvenholmRecycleFolder/THResumeFile.txt"), "C:\\orig\\b.txt");
    fs::permissions(drives.OnC("Logs/TarvenholmRecycleFolder/THResumeFile.txt"), fs::perms::owner_read | fs::perms::owner_write);
    auto run = thtest::RunTarvenholm(drives, Args({"/resume"}));
    EXPECT_EQ(run.exitCode, 0) << run.output;
    // The summary is the run's last status and stands in the log: the
    // dialog's answer to the resume ending (which may come after the pass
    // has ended) leaves it. The program has ended: its output and log are
    // whole.
    const std::string summary = "FOLDERS FROM THE RESUME ITEM ON are IDENTICAL! ( 1 ITEMS BEFORE IT WERE NOT COMPARED. )";
    EXPECT_TRUE(Has(run.output, "Status: " + summary)) << run.output;
    EXPECT_TRUE(Has(Logs(drives), summary)) << Logs(drives);
    EXPECT_FALSE(Has(run.output, "FOLDERS are IDENTICAL!")) << run.output;
}

// A file in the place of the recycle folder: an UPDATE would keep the old
// version nowhere, so it is not done, and the run says the UPDATE failed.
TEST_F(WholeRuns, AnUpdateWithoutTheRecycleFolderFailsAndKeepsTheCopyFile) {
    thtest::WriteFile(drives.OnC("orig/a.txt"), "new");
    thtest::WriteFile(drives.OnC("orig/b.txt"), "b");
    thtest::WriteFile(drives.OnC("copy/a.txt"), "old");
    thtest::WriteFile(drives.OnC("Logs/TarvenholmRecycleFolder"), "a file in its place");
    auto run = thtest::RunTarvenholm(drives, Args({}));
    EXPECT_EQ(run.exitCode, 2) << run.output;
    EXPECT_EQ(thtest::ReadFile(drives.OnC("copy/a.txt")), "old");
    EXPECT_EQ(thtest::ReadFile(drives.OnC("copy/b.txt")), "b");  // an ADD replaces nothing: it goes ahead
    EXPECT_FALSE(Has(run.output, "ALL *UPDATEs* were SUCCESSFUL!")) << run.output;
    EXPECT_TRUE(Has(run.output, "*UPDATE* ERRORS - CHECK LOG.")) << run.output;
    // The log is off without its recycle folder; its first lines say why.
    EXPECT_TRUE(Has(Logs(drives), "WARNING: *ERROR* CREATING TH RECYCLE DIRECTORY."));
}

}  // namespace

namespace enginetest {
namespace {

// The ORIGINAL replaced by an empty folder between the passes (a disk
// unmounted leaves its empty mount point): the prune pass prunes nothing,
// ends early and names the location. The COPY replaced likewise the same.
TEST_F(Sync, APrunePassOverAnotherFolderThanTheComparedOnePrunesNothing) {
    for (const char* swapped : {"C:\\Orig", "C:\\Copy"}) {
        SCOPED_TRACE(swapped);
        std::filesystem::remove_all(Linux("C:\\Orig"));
        std::filesystem::remove_all(Linux("C:\\Copy"));
        std::filesystem::remove_all(Linux("C:\\Away"));
        Put("C:\\Orig", {{"a.txt", "a", kT0}, {"sub\\b.txt", "b", kT0}});
        Put("C:\\Copy", {{"a.txt", "a", kT0}, {"sub\\b.txt", "b", kT0}});
        UseFolders("C:\\Orig", "C:\\Copy");
        settings().subdir = 1;
        EXPECT_EQ(RunCompare(), 0);
        std::filesystem::rename(Linux(swapped), Linux("C:\\Away"));
        std::filesystem::create_directories(Linux(swapped));
        if (std::string(swapped) == "C:\\Copy") Put("C:\\Copy", {{"a.txt", "a", kT0}, {"extra.txt", "x", kT0}});
        const Tree copyBefore = Snapshot("C:\\Copy");
        EXPECT_EQ(RunPrune(), RUN_FATAL);
        EXPECT_EQ(Snapshot("C:\\Copy"), copyBefore);
        EXPECT_FALSE(std::filesystem::exists(Linux(kRecycled)));
        const std::string where = std::string(swapped) == "C:\\Orig" ? "ORIGINAL" : "COPY";
        EXPECT_TRUE(Contains(LogText(), "*ERROR*: " + where + " LOCATION " + swapped +
                                            " IS NO LONGER THE FOLDER THAT THE COMPARE PASS LISTED"))
            << LogText();
    }
}

}  // namespace
}  // namespace enginetest

namespace {

// A folder of mode 000 in the recycle folder (a pruned folder that its
// owner had locked) no longer makes every emptying fail and turn logging
// and pruning off: the recycle folder is the system's own, and its owner's
// folders there are made searchable to be removed (as an unprivileged
// user: the superuser would pass through them anyway).
TEST_F(WholeRuns, EmptyingTheRecycleFolderRemovesItsOwnersLockedFolders) {
    if (const std::string why = thtest::WhyNoUnprivilegedRun(); !why.empty()) GTEST_SKIP() << why;
    thtest::WriteFile(drives.OnC("orig/a.txt"), "a");
    thtest::WriteFile(drives.OnC("copy/a.txt"), "a");
    thtest::WriteFile(drives.OnC("copy/extra.txt"), "extra");
    const std::string locked = drives.OnC("Logs/TarvenholmRecycleFolder/C Drive/old/locked");
    thtest::WriteFile(locked + "/inner/x.txt", "x");
    thtest::HandOverDrives(drives);
    ASSERT_EQ(::chmod((locked + "/inner").c_str(), 0), 0);
    ASSERT_EQ(::chmod(locked.c_str(), 0), 0);
    std::vector<std::string> args{TH_BUILD_DIR "/tarvenholm", "/empty_recycle", "/prune", "/prune_checking"};
    const auto more = Args({});
    args.insert(args.end(), more.begin(), more.end());
    const auto run = thtest::RunUnprivileged(drives, args, {}, false);
    EXPECT_EQ(run.code, 0) << run.out << run.err;
    EXPECT_FALSE(fs::exists(drives.OnC("Logs/TarvenholmRecycleFolder/C Drive/old")));
    EXPECT_EQ(thtest::ReadFile(drives.OnC("Logs/TarvenholmRecycleFolder/C Drive/copy/extra.txt")), "extra");
    EXPECT_FALSE(thtest::Exists(drives.OnC("copy/extra.txt")));
    const std::string log = Logs(drives);
    EXPECT_TRUE(Has(log, "*TH RECYCLE FOLDER* WAS *PURGED* SUCCESSFULLY FOR NEW TARVENHOLM SESSION")) << log;
    EXPECT_TRUE(Has(log, "ALL *PRUNING* was SUCCESSFUL!")) << log;
}

}  // namespace

namespace {

// A wildcard ORIGINAL typed as a Linux path converts like the same
// wildcard in Windows text.
TEST_F(WholeRuns, ALinuxPathWildcardOriginalIsTaken) {
    thtest::WriteFile(drives.OnC("orig/a.gz"), "a");
    thtest::WriteFile(drives.OnC("orig/b.txt"), "b");
    fs::create_directories(drives.OnC("copy"));
    const auto run = thtest::RunTarvenholm(
        drives, {"/original=", drives.OnC("orig") + "/*.gz", "/copy=", drives.OnC("copy") + "/*.gz", "/mode=", "file",
                 "/add", "/ignore", "/start", "/end", "/log_path=", "C:\\Logs"});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(thtest::ReadFile(drives.OnC("copy/a.gz")), "a");
    EXPECT_FALSE(thtest::Exists(drives.OnC("copy/b.txt")));
}

}  // namespace

namespace enginetest {
namespace {

// Asks every question with RETRY (go ahead); at the ADD of one item it
// first turns that ORIGINAL file into a named pipe, as another program may
// do after the listing.
class PipeSwapUi : public plat::UiBackend {
public:
    PipeSwapUi(std::string item, std::string linuxPath) : item_(std::move(item)), linux_(std::move(linuxPath)) {}
    std::string Name() const override { return "pipe swap"; }
    int MessageBox(const std::string& text, plat::MbButtons, const std::string&) override {
        if (Contains(text, "*ADD* REQUIRED NOW: " + item_ + " to ") && !swapped) {
            std::filesystem::remove(linux_);
            swapped = ::mkfifo(linux_.c_str(), 0644) == 0;
        }
        return plat::IDRETRY;
    }
    std::optional<std::string> FileDialog(const plat::FileDialogRequest&) override { return std::nullopt; }
    std::optional<std::string> ChooseFolder(const std::string&, bool) override { return std::nullopt; }
    bool swapped = false;

private:
    std::string item_, linux_;
};

// An ORIGINAL file that became a named pipe after the listing is never
// waited on: the ADD is reported as failed with the item left out, and the
// pass goes on to the next item.
TEST_F(Sync, AFileThatBecameAPipeIsLeftOutWithoutWaiting) {
    Put("C:\\Orig", {{"a.txt", "a", kT0}, {"p.txt", "p", kT0}, {"z.txt", "z", kT0}});
    std::filesystem::create_directories(Linux("C:\\Copy"));
    UseFolders("C:\\Orig", "C:\\Copy");
    settings().ignoreAll = 0;
    settings().pruneChecking = 0;
    auto owned = std::make_unique<PipeSwapUi>("C:\\Orig\\p.txt", Linux("C:\\Orig\\p.txt"));
    PipeSwapUi& swap = *owned;
    plat::SetUi(std::move(owned));
    const int result = RunCompare();
    ASSERT_TRUE(swap.swapped);
    EXPECT_TRUE(IsFailureSummaryCode(result)) << result;
    EXPECT_EQ(Read("C:\\Copy\\a.txt"), "a");
    EXPECT_EQ(Read("C:\\Copy\\z.txt"), "z");
    EXPECT_FALSE(std::filesystem::exists(Linux("C:\\Copy\\p.txt")));
    EXPECT_TRUE(Contains(LogText(), "The item is not a plain file (a pipe, a device or a socket): it is left out."))
        << LogText();
}

}  // namespace
}  // namespace enginetest
