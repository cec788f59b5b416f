// Runs on machines that give the process less than it asks for: a process
// limit (containers, shared hosts), an address-space limit, fewer cores.
// The listing's read-ahead helpers and the compare-ahead workers are there
// for speed only: a run that cannot have them (or their memory) goes on
// with fewer or none, and comes out the same.
#include <gtest/gtest.h>

#include <sched.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

// A user of its own for the runs under a process limit: such a limit
// counts every process and thread of the user, and tests beside this one
// run as 65534 (those under an address-space limit too).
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
        return thtest::RunUnprivileged(drives_, argv, {}, false, user_);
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
    // worker) ends well, time after time, as it does at the two limits
    // above: what the run needs for itself. What the run's own threads
    // take varies from run to run (the C library gives a thread that meets
    // another in the allocator an arena of its own), and a few limits
    // below that the quick run ends well now and then, so a lucky run does
    // not settle it.
    int LeastThatRuns(const std::string& option, const std::vector<long>& limits) {
        constexpr int kTimes = 3;
        constexpr std::size_t kSpan = 3;
        auto endsWell = [&](std::size_t k) {
            for (int t = 0; t < kTimes; ++t)
                if (Run(option + std::to_string(limits[k]), 1, true).code != 0) return false;
            return true;
        };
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
    // each limit, on one core and on several.
    void EveryLimitRuns(const std::string& option, const std::vector<long>& limits, std::size_t steps) {
        const int least = LeastThatRuns(option, limits);
        ASSERT_GE(least, 0) << "no limit of " << option << " lets a run end well";
        const std::size_t first = static_cast<std::size_t>(least) + 1;
        const unsigned cores = std::min(4u, UsableCores());
        for (unsigned c : {1u, cores}) {
            for (std::size_t k = first; k < limits.size() && k < first + steps; ++k) {
                const auto r = Run(option + std::to_string(limits[k]), c, false);
                EXPECT_EQ(r.code, 0) << option << limits[k] << " on " << c << " cores (the quick run needs "
                                     << limits[static_cast<std::size_t>(least)] << ")\n"
                                     << r.out << r.err;
                EXPECT_TRUE(CopyInLine()) << option << limits[k] << " on " << c << " cores";
            }
        }
    }

    thtest::TempDrives drives_;
    std::map<std::string, std::string> original_;
    unsigned user_ = thtest::kUnprivilegedUser;
};

// Threads that the process limit does not give, and a run on fewer cores
// than the machine has: it starts no more than those cores call for.
TEST_F(LimitedMachine, AProcessLimitLeavesTheRunWithFewerThreads) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "a process limit counts every process of the user: it is tried as the superuser only, "
                        "with a user of its own";
    user_ = kProcessLimitedUser;
    std::vector<long> limits;
    for (long n = 1; n <= 24; ++n) limits.push_back(n);
    EveryLimitRuns("--nproc=", limits, 9);
}

// Thread stacks and buffers that the address space does not give.
TEST_F(LimitedMachine, AnAddressSpaceLimitLeavesTheRunWithFewerThreads) {
    if (kSanitized) GTEST_SKIP() << "under a sanitizer the address space is the sanitizer's";
    // Fine steps: the runs start one step above the least that the run
    // needs for itself, and the helpers and workers are most short of
    // memory there.
    std::vector<long> limits;
    for (long kb = 100000; kb <= 1200000; kb += 12500) limits.push_back(kb * 1000);
    EveryLimitRuns("--as=", limits, 12);
}

}  // namespace
