// The window under a limit of processes (containers, shared hosts): the
// toolkit ends the process when the system refuses it a thread, so a start
// where the window cannot have its threads runs the dialog in the terminal
// and says why, and the run ends as it does there: done on the threads
// there are, or refused with the limit named. Where the limit leaves enough,
// the window serves.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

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
                                     "ASAN_OPTIONS=detect_leaks=0:abort_on_error=1"};
        return thtest::RunUnprivileged(
            drives,
            {"/usr/bin/prlimit", "--nproc=" + std::to_string(processes), std::string(TH_BUILD_DIR) + "/tarvenholm",
             "/original=", "C:\\orig", "/copy=", "C:\\copy", "/mode=", "folder", "/add", "/update", "/prune",
             "/subdir", "/ignore", "/start", "/end", "/log_path=", "C:\\Logs"},
            env, false, user, 120);
    }

    static std::size_t Count(const std::string& text, const std::string& part) {
        std::size_t n = 0;
        for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
        return n;
    }

    guitest::XSession x;
    thtest::TempDrives drives;
};

// From the fewest threads up to more than the toolkit was seen to start
// at once: never a signal; the dialog in the terminal, with one line on
// standard error that says why; the run done (the COPY in line) or refused
// (exit status 3, the limit named, the COPY as it was).
TEST_F(WindowUnderAProcessLimit, TooFewThreadsForTheWindowRunTheDialogInTheTerminal) {
    for (int n = 2; n <= 9; ++n) {
        SCOPED_TRACE(std::to_string(n) + " processes");
        FreshCopy(false, kUserOfTheSweep);
        const auto r = Run(n, kUserOfTheSweep);
        ASSERT_TRUE(r.code == 0 || r.code == 3) << "exit " << r.code << "\n" << r.err;
        EXPECT_EQ(Count(r.err, "tarvenholm: the window needs more threads than the system leaves this program "
                               "(limit of processes of this user: " +
                                   std::to_string(n) + ", ulimit -u;"),
                  1u)
            << r.err;
        EXPECT_EQ(Count(r.err, "): the dialog runs in the terminal\n"), 1u) << r.err;
        EXPECT_NE(r.out.find("=== Tarvenholm ==="), std::string::npos) << r.out;
        if (r.code == 0) {
            EXPECT_EQ(thtest::FileTree(drives.OnC("copy")), thtest::FileTree(drives.OnC("orig")));
        } else {
            EXPECT_NE(r.err.find("tarvenholm: ERROR: COULD NOT START THE THREAD OF THE COMPARE PASS - the system "
                                 "gives this program no more threads (limit of processes of this user: " +
                                 std::to_string(n) + ", ulimit -u;"),
                      std::string::npos)
                << r.err;
            EXPECT_EQ(thtest::ReadFile(drives.OnC("copy/a.txt")), "a");
            EXPECT_FALSE(thtest::Exists(drives.OnC("copy/sub")));
        }
    }
}

// A limit that leaves the window its threads: the window serves (nothing of
// the terminal's dialog is printed) and a run that went well writes
// nothing to standard error.
TEST_F(WindowUnderAProcessLimit, ALimitThatLeavesEnoughThreadsKeepsTheWindow) {
    FreshCopy(true, kUserOfTheWindow);
    const auto r = Run(64, kUserOfTheWindow);
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "");
}

}  // namespace
