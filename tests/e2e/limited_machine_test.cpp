// Runs on machines that give the process less than it asks for: a process
// limit (containers, shared hosts), an address-space limit, fewer cores.
// The listing's read-ahead helpers and the compare-ahead workers are there
// for speed only: a run that cannot have them (or their memory) goes on
// with fewer or none, and comes out the same.
#include <gtest/gtest.h>

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/case_processes.h"
#include "support/ftp_server.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

// Users of their own for the runs under a process limit, one for each test
// (65533 down to 65529): such a limit counts every process and thread of
// the user, ctest runs these tests side by side, and tests beside them run
// as 65534 (those under an address-space limit too).
constexpr unsigned kProcessLimitedUser = 65533;

// Under the sanitizers the address space is the sanitizer's.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// LeakSanitizer looks for leaks at the end on a thread of its own, which a
// process limit may not give: under a process limit it stays off.
std::vector<std::string> EnvUnder(const std::string& limit) {
    if (kSanitized && limit.rfind("--nproc=", 0) == 0) return {"ASAN_OPTIONS=detect_leaks=0:abort_on_error=1"};
    return {};
}

unsigned UsableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    return ::sched_getaffinity(0, sizeof set, &set) == 0 ? static_cast<unsigned>(CPU_COUNT(&set)) : 1;
}

class LimitedMachine : public ::testing::Test {
protected:
    void SetUp() override {
        if (!thtest::WhyNoUnprivilegedRun().empty()) GTEST_SKIP() << thtest::WhyNoUnprivilegedRun();
        for (const char* tool : {"/usr/bin/prlimit", "/usr/bin/taskset"})
            if (::access(tool, X_OK) != 0) GTEST_SKIP() << tool << " is missing";
        // Enough folders for the listing's helpers, enough pairs for the
        // workers.
        for (int d = 0; d < 8; ++d)
            for (int s = 0; s < 3; ++s)
                for (int f = 0; f < 4; ++f)
                    original_["d" + std::to_string(d) + "/s" + std::to_string(s) + "/f" + std::to_string(f) +
                              ".txt"] = std::string(300, static_cast<char>('a' + (d + s + f) % 26));
        for (const auto& [rel, text] : original_) thtest::WriteFile(drives_.OnC("orig/" + rel), text);
    }

    // The run's COPY as it was before it: one file changed, one missing,
    // one that the ORIGINAL lacks; no log folder yet.
    void FreshCopy() {
        fs::remove_all(drives_.OnC("copy"));
        fs::remove_all(drives_.OnC("Logs"));
        for (const auto& [rel, text] : original_) thtest::WriteFile(drives_.OnC("copy/" + rel), text);
        thtest::WriteFile(drives_.OnC("copy/d0/s0/f0.txt"), "changed");
        fs::remove(drives_.OnC("copy/d3/s1/f2.txt"));
        thtest::WriteFile(drives_.OnC("copy/d5/gone.txt"), "gone");
        thtest::HandOverDrives(drives_, user_);
    }

    // A whole run under the limit (prlimit's option and value) on the
    // first `cores` cores; quick: by date, time and size, without
    // subfolders (no listing helpers, no workers), else by content with
    // subfolders.
    thtest::ProgramResult Run(const std::string& limit, unsigned cores, bool quick) {
        FreshCopy();
        std::vector<std::string> argv{"/usr/bin/prlimit", limit, "/usr/bin/taskset", "-c",
                                      "0-" + std::to_string(cores - 1), std::string(TH_BUILD_DIR) + "/tarvenholm",
                                      "/original=", "C:\\orig", "/copy=", "C:\\copy", "/mode=", "folder", "/add",
                                      "/update", "/prune", "/ignore", "/start", "/end", "/log_path=", "C:\\Logs"};
        argv.push_back(quick ? "/dttmsize" : "/subdir");
        auto result = thtest::RunUnprivileged(drives_, argv, processes_.Tagged(EnvUnder(limit)), false, user_);
        // Nothing of one run takes a place under the limit of the next.
        processes_.EndAll();
        return result;
    }

    // The COPY as FreshCopy left it: the run touched nothing.
    std::map<std::string, std::string> CopyBefore() const {
        std::map<std::string, std::string> before;
        for (const auto& [rel, text] : original_) {
            before[rel] = text;
            for (auto cut = rel.find('/'); cut != std::string::npos; cut = rel.find('/', cut + 1))
                before[rel.substr(0, cut) + "/"] = std::string();
        }
        before["d0/s0/f0.txt"] = "changed";
        before.erase("d3/s1/f2.txt");
        before["d5/gone.txt"] = "gone";
        return before;
    }

    // Every log file of the run, one after the other.
    std::string Log() const {
        std::string log;
        if (!fs::exists(drives_.OnC("Logs"))) return log;
        for (const auto& e : fs::directory_iterator(drives_.OnC("Logs")))
            if (e.path().extension() == ".thl") log += thtest::ReadFile(e.path().string());
        return log;
    }

    bool CopyInLine() const {
        std::map<std::string, std::string> expected;
        for (const auto& [rel, text] : original_) {
            expected[rel] = text;
            for (auto cut = rel.find('/'); cut != std::string::npos; cut = rel.find('/', cut + 1))
                expected[rel.substr(0, cut) + "/"] = std::string();
        }
        return thtest::FileTree(drives_.OnC("copy")) == expected;
    }

    // The least limit at which the quick run (which needs no helper and no
    // worker) ends well, as it does at the limit above: what the run needs
    // for itself. That is the same from run to run (under an address-space
    // limit every thread takes its memory from the one heap), so one run at
    // each limit settles it.
    int LeastThatRuns(const std::string& option, const std::vector<long>& limits) {
        constexpr std::size_t kSpan = 2;
        auto endsWell = [&](std::size_t k) { return Run(option + std::to_string(limits[k]), 1, true).code == 0; };
        for (std::size_t k = 0; k + kSpan <= limits.size(); ++k) {
            std::size_t good = 0;
            while (good < kSpan && endsWell(k + good)) ++good;
            if (good == kSpan) return static_cast<int>(k);
            k += good;  // the next try lies above the limit that failed
        }
        return -1;
    }

    // From one step above the least that the run needs for itself upwards,
    // the whole run with every helper and worker it may want ends well at
    // each limit on several cores, where each step above lets some more of
    // them start; and on one core (where none starts) at the first
    // `oneCoreSteps` of those limits, where the run has least to spare.
    void EveryLimitRuns(const std::string& option, const std::vector<long>& limits, std::size_t steps,
                        std::size_t oneCoreSteps) {
        const int least = LeastThatRuns(option, limits);
        ASSERT_GE(least, 0) << "no limit of " << option << " lets a run end well";
        const std::size_t first = static_cast<std::size_t>(least) + 1;
        const unsigned cores = std::min(4u, UsableCores());
        for (unsigned c : {1u, cores}) {
            const std::size_t stepsHere = c == 1 ? oneCoreSteps : steps;
            for (std::size_t k = first; k < limits.size() && k < first + stepsHere; ++k) {
                const auto r = Run(option + std::to_string(limits[k]), c, false);
                EXPECT_EQ(r.code, 0) << option << limits[k] << " on " << c << " cores (the quick run needs "
                                     << limits[static_cast<std::size_t>(least)] << ")\n"
                                     << r.out << r.err;
                EXPECT_TRUE(CopyInLine()) << option << limits[k] << " on " << c << " cores";
            }
        }
    }

    // The runs of a case under a process limit go as a user of its own,
    // whom no other run of these tests on the machine uses meanwhile.
    void HoldUser(unsigned user) {
        user_ = user;
        userHeld_ = std::make_unique<thtest::ExclusiveUser>(user);
        ASSERT_EQ(userHeld_->Why(), "");
    }

    thtest::TempDrives drives_;
    std::map<std::string, std::string> original_;
    unsigned user_ = thtest::kUnprivilegedUser;
    std::unique_ptr<thtest::ExclusiveUser> userHeld_;
    // What the runs leave running (a program that `start` began) ends with
    // the case, before its drives go: a process limit counts it in the next
    // run of its user.
    thtest::CaseProcesses processes_;
};

// Threads that the process limit does not give, and a run on fewer cores
// than the machine has: it starts no more than those cores call for.
TEST_F(LimitedMachine, AProcessLimitLeavesTheRunWithFewerThreads) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "a process limit counts every process of the user: it is tried as the superuser only, "
                        "with a user of its own";
    ASSERT_NO_FATAL_FAILURE(HoldUser(kProcessLimitedUser));
    std::vector<long> limits;
    for (long n = 1; n <= 24; ++n) limits.push_back(n);
    // On one core the whole run starts the threads the quick one starts
    // (no helper, no worker), whatever the limit: one step shows it.
    EveryLimitRuns("--nproc=", limits, 9, 1);
}

// Fewer threads than the run needs for itself: the run is refused with the
// limit named on standard error and in the log, exit status 3, and the
// COPY stays as it was; or, where the threads there are carry it, it ends
// well. Never an abort. One thread (the process itself) is never enough.
TEST_F(LimitedMachine, TooFewThreadsRefuseTheRunWithTheLimitNamed) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "a process limit counts every process of the user: it is tried as the superuser only, "
                        "with a user of its own";
    ASSERT_NO_FATAL_FAILURE(HoldUser(kProcessLimitedUser - 2));
    for (int n = 1; n <= 3; ++n) {
        const auto r = Run("--nproc=" + std::to_string(n), 1, false);
        const std::string log = Log();
        ASSERT_TRUE(r.code == 0 || r.code == 3) << n << " threads: exit " << r.code << "\n" << r.err;
        if (n == 1) {
            EXPECT_EQ(r.code, 3);
        }
        if (r.code == 0) {
            EXPECT_TRUE(CopyInLine()) << n << " threads";
            continue;
        }
        const std::string refusal = "ERROR: COULD NOT START THE THREAD OF THE COMPARE PASS - the system gives this "
                                    "program no more threads (limit of processes of this user: " +
                                    std::to_string(n) + ", ulimit -u;";
        EXPECT_NE(r.err.find("tarvenholm: " + refusal), std::string::npos) << n << " threads\n" << r.err;
        EXPECT_NE(log.find(refusal), std::string::npos) << n << " threads\n" << log;
        EXPECT_EQ(thtest::FileTree(drives_.OnC("copy")), CopyBefore()) << n << " threads";
    }
}

// A program that thcmd starts is waited for without a thread of its own
// where the system gives none (thcmd itself and the program it starts take
// the two processes the limit allows). The user is one of its own again:
// the program started outlives thcmd a little, and is ended with the case
// (it would take a process of the limit of the case's next run).
TEST_F(LimitedMachine, AProgramStartsWithoutAThreadToWaitForIt) {
    if (::geteuid() != 0) GTEST_SKIP() << "a process limit is tried as the superuser only, with a user of its own";
    ASSERT_NO_FATAL_FAILURE(HoldUser(kProcessLimitedUser - 1));
    thtest::HandOverDrives(drives_, user_);
    const auto r = thtest::RunUnprivileged(
        drives_, {"/usr/bin/prlimit", "--nproc=2", TH_BUILD_DIR "/thcmd", "/c", "start \"\" /B sleep 1"},
        processes_.Tagged(EnvUnder("--nproc=2")), false, user_);
    EXPECT_EQ(r.code, 0) << r.err << "the processes of the user after the run:\n"
                         << thtest::ProcessesOfUser(user_);
    EXPECT_EQ(r.err, "");
}

// A program that the interpreter runs and waits for (the connection test's
// ping) where the system starts no more processes: the cause is told, not
// a program that does not exist.
TEST_F(LimitedMachine, AProgramThatCannotBeStartedIsToldSo) {
    if (::geteuid() != 0) GTEST_SKIP() << "a process limit is tried as the superuser only, with a user of its own";
    ASSERT_NO_FATAL_FAILURE(HoldUser(kProcessLimitedUser - 4));
    thtest::HandOverDrives(drives_, user_);
    const auto r = thtest::RunUnprivileged(
        drives_, {"/usr/bin/prlimit", "--nproc=1", TH_BUILD_DIR "/thcmd", "/c", "ping 127.0.0.1"},
        processes_.Tagged(EnvUnder("--nproc=1")), false, user_);
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_NE(r.err.find("The system cannot start the program ping: Resource temporarily unavailable."),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("is not recognized"), std::string::npos) << r.err;
}

// A put to an FTP site large enough for the progress monitor, with no
// thread left for the monitor (the process itself, the signal watcher,
// the console reader and the run take the four the limit allows): the file
// goes without its progress bar.
TEST_F(LimitedMachine, AnFtpPutGoesWithoutAThreadForItsProgressBar) {
    if (::geteuid() != 0) GTEST_SKIP() << "a process limit is tried as the superuser only, with a user of its own";
    ASSERT_NO_FATAL_FAILURE(HoldUser(kProcessLimitedUser - 3));
    thtest::FtpServer server;
    std::filesystem::create_directories(server.OnRoot("site"));
    const std::string big(6 * 1024 * 1024, 'b');
    thtest::WriteFile(drives_.OnC("one/big.bin"), big);
    thtest::HandOverDrives(drives_, user_);
    const std::vector<std::string> argv{
        "/usr/bin/prlimit", "--nproc=4", "/usr/bin/taskset", "-c", "0", std::string(TH_BUILD_DIR) + "/tarvenholm",
        "/original=", "C:\\one", "/copy=", "ftp://" + server.Site() + "/site", "/username_copy=", server.User(),
        "/password_copy=", server.Password(), "/mode=", "folder", "/add", "/update", "/dttmsize", "/ignore", "/start",
        "/end", "/log_path=", "C:\\Logs"};
    // On one core the console reader, which ends at once on a closed input,
    // may not have ended yet when the connection test starts its ping: then
    // that program finds no process left, the run says so and ends early
    // (exit status 3) with nothing put, and the run is made again (a busy
    // core may hold the reader back a few runs in a row).
    constexpr int kAttempts = 10;
    for (int attempt = 1;; ++attempt) {
        fs::remove_all(drives_.OnC("Logs"));
        const auto r = thtest::RunUnprivileged(drives_, argv, processes_.Tagged(EnvUnder("--nproc=4")), false, user_);
        processes_.EndAll();
        const std::string log = Log();
        if (r.code == 3 && attempt < kAttempts &&
            log.find("The system cannot start the program ping: Resource temporarily unavailable.") !=
                std::string::npos) {
            EXPECT_FALSE(fs::exists(server.OnRoot("site/big.bin"))) << log;
            continue;
        }
        EXPECT_EQ(r.code, 0) << r.err << log << "the processes of the user after the run:\n"
                             << thtest::ProcessesOfUser(user_);
        EXPECT_TRUE(thtest::ReadFile(server.OnRoot("site/big.bin")) == big);
        break;
    }
}

// Too few descriptors to read a folder: the folder that cannot be read is
// told with that cause, as the lines of a file that cannot be opened are.
// The listing's helpers hold folders open while they read ahead, for speed
// only: a helper that finds no descriptor left hands its folder back to the
// walk, which reads it once the helpers have let go of theirs. So from a
// limit with room for the two listings that the run makes at once (each
// walk holds a folder of every level it is in), no folder is left unread,
// however many helpers the cores allow. A wide tree on both sides keeps the
// helpers reading ahead.
TEST_F(LimitedMachine, HelpersShortOfDescriptorsLeaveNoFolderUnread) {
    if (UsableCores() < 2) GTEST_SKIP() << "on one core the listing starts no helper that holds folders open";
    std::function<void(const std::string&, int)> grow = [&](const std::string& folder, int depth) {
        original_[folder + "/f.txt"] = folder;
        thtest::WriteFile(drives_.OnC("orig/" + folder + "/f.txt"), folder);
        if (depth < 3)
            for (char c = 'a'; c < 'e'; ++c) grow(folder + "/" + c, depth + 1);
    };
    grow("wide", 0);
    std::vector<long> limits;
    for (long n = 10; n <= 40; ++n) limits.push_back(n);
    const int least = LeastThatRuns("--nofile=", limits);
    ASSERT_GE(least, 0) << "no descriptor limit lets a run end well";
    const long needed = limits[static_cast<std::size_t>(least)];
    // Room for both listings at their deepest (each walk holds the five
    // folders on its way down and one for the names it reads), with some to
    // spare: 16 descriptors above what the run needs with no listing of
    // subfolders. The helpers would hold up to 64 folders open.
    const long roomy = needed + 16;
    std::string unread;
    for (long n = needed; n <= needed + 32; n += 4) {
        const auto r = Run("--nofile=" + std::to_string(n), std::min(4u, UsableCores()), false);
        ASSERT_LT(r.code, 128) << n << " descriptors\n" << r.err;
        for (const std::string& line : thtest::Lines(Log())) {
            if (line.find("FOLDER CANNOT BE READ - NOTHING IN IT IS COMPARED") == std::string::npos) continue;
            EXPECT_EQ(line.substr(line.size() - std::string(" --- Too many open files").size()),
                      " --- Too many open files")
                << line;
            if (n >= roomy && unread.find(" " + std::to_string(n) + ":") == std::string::npos)
                unread += " " + std::to_string(n) + ": " + line;
        }
    }
    EXPECT_EQ(unread, "") << "the run without a listing of subfolders needs " << needed << " descriptors";
}

// An address space too small for the run, from one in which the program
// hardly starts up to one that holds the buffers of /bufsize= 1 but not
// those of the default: each run ends by an exit, 3 with the refusal told
// (standard error or the log) and the COPY as it was, 2 with the items
// that memory did not allow told with that cause, or 0 with the COPY in
// line. Never an abort.
TEST_F(LimitedMachine, AnAddressSpaceTooSmallEndsTheRunWithExitThree) {
    if (kSanitized) GTEST_SKIP() << "under a sanitizer the address space is the sanitizer's";
    const char* const kTold[] = {"COULD NOT ALLOCATE THE BUFFERS", "OUT OF MEMORY", "COULD NOT START THE THREAD",
                                 "the system refused the memory the program needs"};
    for (long mb = 16; mb <= 124; mb += 3) {
        for (const char* bufSize : {"100", "1"}) {
            const std::string limit = "--as=" + std::to_string(mb * 1000 * 1000);
            FreshCopy();
            std::vector<std::string> argv{"/usr/bin/prlimit", limit, std::string(TH_BUILD_DIR) + "/tarvenholm",
                                          "/original=", "C:\\orig", "/copy=", "C:\\copy", "/mode=", "folder",
                                          "/add", "/update", "/prune", "/ignore", "/start", "/end", "/subdir",
                                          "/bufsize=", bufSize, "/log_path=", "C:\\Logs"};
            const auto r = thtest::RunUnprivileged(drives_, argv, processes_.Tagged({}), false, user_);
            const std::string where = std::to_string(mb) + " MB, /bufsize= " + bufSize;
            ASSERT_TRUE(r.code == 0 || r.code == 2 || r.code == 3) << where << ": exit " << r.code << "\n" << r.err;
            if (r.code == 0) {
                EXPECT_TRUE(CopyInLine()) << where;
                continue;
            }
            if (r.code == 2) {
                // Some items could not be done for want of memory (a folder
                // that could not be read, a file that could not be
                // compared): told with that cause, the run went on, and
                // each COPY file holds its old bytes or the ORIGINAL's.
                EXPECT_NE(Log().find(" --- Cannot allocate memory"), std::string::npos) << where;
                const auto before = CopyBefore();
                for (const auto& [rel, bytes] : thtest::FileTree(drives_.OnC("copy"))) {
                    const auto old = before.find(rel);
                    const auto now = original_.find(rel);
                    EXPECT_TRUE((old != before.end() && old->second == bytes) ||
                                (now != original_.end() && now->second == bytes))
                        << where << ": " << rel;
                }
                continue;
            }
            const std::string said = r.err + Log();
            EXPECT_TRUE(std::any_of(std::begin(kTold), std::end(kTold),
                                    [&](const char* text) { return said.find(text) != std::string::npos; }))
                << where << "\n" << r.err;
            EXPECT_EQ(thtest::FileTree(drives_.OnC("copy")), CopyBefore()) << where;
        }
    }
}

// Thread stacks and buffers that the address space does not give.
TEST_F(LimitedMachine, AnAddressSpaceLimitLeavesTheRunWithFewerThreads) {
    if (kSanitized) GTEST_SKIP() << "under a sanitizer the address space is the sanitizer's";
    // Fine steps: the runs start one step above the least that the run
    // needs for itself, and the helpers and workers are most short of
    // memory there.
    std::vector<long> limits;
    for (long kb = 100000; kb <= 1200000; kb += 12500) limits.push_back(kb * 1000);
    // On one core the whole run starts the threads the quick one starts,
    // with the same buffers: more memory lets nothing more start there, and
    // the tightest limits are the ones that matter.
    EveryLimitRuns("--as=", limits, 12, 2);
}

}  // namespace
