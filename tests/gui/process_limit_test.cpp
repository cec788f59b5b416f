// The window under a limit of processes (containers, shared hosts): the
// toolkit ends the process when the system refuses it a thread, so a start
// where the window cannot have its threads runs the dialog in the terminal
// and says why, and the run ends as it does there: done on the threads
// there are, or refused with the limit named. Where the limit leaves enough,
// the window serves.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/case_processes.h"
#include "support/test_support.h"
#include "x_session.h"

namespace {

// Users of their own, one for each case: a limit of processes counts every
// process and thread of the user, ctest runs these cases side by side (the
// window of one would take the threads of the other's runs), and the tests
// beside them run as other users (those of the limited-machine tests are
// 65529 to 65533).
constexpr unsigned kUserOfTheSweep = 65528;
constexpr unsigned kUserOfTheWindow = 65527;

class WindowUnderAProcessLimit : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0)
            GTEST_SKIP() << "a process limit counts every process of the user: it is tried as the superuser only, "
                            "with a user of its own";
        if (const std::string why = thtest::WhyNoUnprivilegedRun(); !why.empty()) GTEST_SKIP() << why;
        if (::access("/usr/bin/prlimit", X_OK) != 0) GTEST_SKIP() << "/usr/bin/prlimit is missing";
        if (!x.Ok()) GTEST_SKIP() << "Xvfb could not be started";
        thtest::WriteFile(drives.OnC("orig/a.txt"), "a");
        thtest::WriteFile(drives.OnC("orig/sub/b.txt"), "b");
        // The runs find no editor for the log and no desktop opener: what
        // a machine has installed starts no program that takes a place under
        // the limit (or a window on the display).
        std::filesystem::create_directories(noEditors);
    }

    // The case's user, whom no other run of these tests on the machine uses
    // meanwhile.
    void HoldUser(unsigned user) {
        userHeld = std::make_unique<thtest::ExclusiveUser>(user);
        ASSERT_EQ(userHeld->Why(), "");
    }

    // The COPY before the run: in line with the ORIGINAL, or lacking one
    // file; no log folder yet.
    void FreshCopy(bool inLine, unsigned user) {
        std::filesystem::remove_all(drives.OnC("copy"));
        std::filesystem::remove_all(drives.OnC("Logs"));
        thtest::WriteFile(drives.OnC("copy/a.txt"), "a");
        if (inLine) thtest::WriteFile(drives.OnC("copy/sub/b.txt"), "b");
        thtest::HandOverDrives(drives, user);
    }

    // A whole run with the window asked for, under the limit of processes;
    // one whose window waits for a person with a result box is ended after
    // a bound (exit code -1).
    thtest::ProgramResult Run(int processes, unsigned user) {
        std::vector<std::string> env{"TARVENHOLM_UI=gui", "DISPLAY=" + x.Display(), "NO_AT_BRIDGE=1",
                                     "GSETTINGS_BACKEND=memory",
                                     // The sanitizer builds look for leaks on a thread of their
                                     // own, which the limit may not give (other builds ignore it).
                                     "ASAN_OPTIONS=detect_leaks=0:abort_on_error=1", "PATH=" + noEditors};
        auto result = thtest::RunUnprivileged(
            drives,
            {"/usr/bin/prlimit", "--nproc=" + std::to_string(processes), std::string(TH_BUILD_DIR) + "/tarvenholm",
             "/original=", "C:\\orig", "/copy=", "C:\\copy", "/mode=", "folder", "/add", "/update", "/prune",
             "/subdir", "/ignore", "/start", "/end", "/log_path=", "C:\\Logs"},
            caseProcesses.Tagged(env), false, user, 120);
        // Nothing of one run takes a place under the limit of the next.
        caseProcesses.EndAll();
        return result;
    }

    static std::size_t Count(const std::string& text, const std::string& part) {
        std::size_t n = 0;
        for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
        return n;
    }

    guitest::XSession x;
    thtest::TempDrives drives;
    const std::string noEditors = drives.Top() + "/no-editors";
    std::unique_ptr<thtest::ExclusiveUser> userHeld;
    thtest::CaseProcesses caseProcesses;
};

// From the fewest threads up to more than the toolkit was seen to start
// at once: never a signal; the dialog in the terminal, with one line on
// standard error that says why; and the run as the threads there are allow
// it (on a loaded machine the toolkit's and the run's own threads come and
// go, so a limit does not leave the same number free from run to run):
// done, the COPY in line; or a pass refused with the limit named (exit
// status 3) and nothing lost: the COPY as it was where the compare pass
// could not start, as the compare pass left it (in line) where the prune
// pass could not.
TEST_F(WindowUnderAProcessLimit, TooFewThreadsForTheWindowRunTheDialogInTheTerminal) {
    ASSERT_NO_FATAL_FAILURE(HoldUser(kUserOfTheSweep));
    const std::map<std::string, std::string> before{{"a.txt", "a"}};  // as FreshCopy leaves it
    for (int n = 2; n <= 9; ++n) {
        SCOPED_TRACE(std::to_string(n) + " processes");
        FreshCopy(false, kUserOfTheSweep);
        const auto r = Run(n, kUserOfTheSweep);
        ASSERT_TRUE(r.code == 0 || r.code == 3) << "exit " << r.code << "\n"
                                                << r.err << "the processes of the user after the run:\n"
                                                << thtest::ProcessesOfUser(kUserOfTheSweep);
        const std::string limit = "(limit of processes of this user: " + std::to_string(n) + ", ulimit -u;";
        EXPECT_EQ(Count(r.err, "tarvenholm: the window needs more threads than the system leaves this program " +
                                   limit),
                  1u)
            << r.err;
        EXPECT_EQ(Count(r.err, "): the dialog runs in the terminal\n"), 1u) << r.err;
        EXPECT_NE(r.out.find("=== Tarvenholm ==="), std::string::npos) << r.out;
        const auto refused = [&](const char* pass) {
            return r.err.find(std::string("tarvenholm: ERROR: COULD NOT START THE THREAD OF THE ") + pass +
                              " PASS - the system gives this program no more threads " + limit) !=
                   std::string::npos;
        };
        const bool compareRefused = refused("COMPARE"), pruneRefused = refused("PRUNE");
        if (r.code == 0) {
            EXPECT_FALSE(compareRefused || pruneRefused) << r.err;
            EXPECT_EQ(thtest::FileTree(drives.OnC("copy")), thtest::FileTree(drives.OnC("orig")));
        } else if (compareRefused) {
            EXPECT_FALSE(pruneRefused) << r.err;
            EXPECT_EQ(thtest::FileTree(drives.OnC("copy")), before);
        } else {
            EXPECT_TRUE(pruneRefused) << "exit 3 without a refused pass named\n" << r.err;
            EXPECT_EQ(thtest::FileTree(drives.OnC("copy")), thtest::FileTree(drives.OnC("orig")));
        }
    }
}

// A limit that leaves the window its threads: the window serves (nothing of
// the terminal's dialog is printed) and a run that went well writes
// nothing to standard error.
TEST_F(WindowUnderAProcessLimit, ALimitThatLeavesEnoughThreadsKeepsTheWindow) {
    ASSERT_NO_FATAL_FAILURE(HoldUser(kUserOfTheWindow));
    FreshCopy(true, kUserOfTheWindow);
    const auto r = Run(64, kUserOfTheWindow);
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "");
}

}  // namespace
