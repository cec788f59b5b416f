// A run under a limit on the size of the files it may write (ulimit -f, as
// a shell or a service manager sets it): a file larger than the limit is a
// failed ADD with its cause, the part that was written is removed, and the
// run goes on to its end, which says that not all went well.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/os/file.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(FileSizeLimit, AFileLargerThanTheLimitIsAFailedAddAndTheRunGoesOn) {
    if (::access("/usr/bin/prlimit", X_OK) != 0) GTEST_SKIP() << "/usr/bin/prlimit is missing";
    thtest::TempDrives drives;
    thtest::WriteFile(drives.OnC("orig/big.bin"), std::string(20u << 20, 'b'));
    thtest::WriteFile(drives.OnC("orig/small.txt"), "small");
    fs::create_directories(drives.OnC("copy"));
    const std::vector<std::string> argv{"/usr/bin/prlimit", "--fsize=" + std::to_string(10u << 20),
                                        std::string(TH_BUILD_DIR) + "/tarvenholm", "/original=", "C:\\orig",
                                        "/copy=", "C:\\copy", "/mode=", "folder", "/add", "/update", "/ignore",
                                        "/start", "/end", "/log_path=", "C:\\Logs"};

    const thtest::ProgramResult run = thtest::RunUnprivileged(drives, argv);

    EXPECT_EQ(run.code, 2) << run.out << run.err;
    EXPECT_EQ(thtest::ReadFile(drives.OnC("copy/small.txt")), "small");
    std::vector<std::string> inCopy;
    for (const auto& e : fs::directory_iterator(drives.OnC("copy"))) inCopy.push_back(e.path().filename());
    EXPECT_EQ(inCopy, std::vector<std::string>{"small.txt"});
    std::string log;
    for (const auto& e : fs::directory_iterator(drives.OnC("Logs")))
        if (e.path().extension() == ".thl") log += thtest::ReadFile(e.path().string());
    EXPECT_TRUE(Has(log, "File ERROR!: C:\\copy\\big.bin --- File too large")) << log;
    EXPECT_TRUE(Has(log, "ERROR: Could *NOT* ADD: C:\\orig\\big.bin to C:\\copy\\big.bin.")) << log;
    EXPECT_TRUE(Has(log, "ADDED FILE SUCCESSFULLY: C:\\orig\\small.txt to C:\\copy\\small.txt."));
    EXPECT_TRUE(Has(log, "Ending TARVENHOLM Process..."));
}

}  // namespace
