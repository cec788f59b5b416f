// What the program writes to its standard error: nothing after a run that
// went well (a job run by cron mails whatever it finds there), and the
// cause of a failure that the log cannot hold.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> RunLine(const std::string& logPath) {
    return {TH_BUILD_DIR "/tarvenholm", "/original=", "C:\\orig", "/copy=", "C:\\copy", "/mode=", "folder",
            "/add", "/update", "/prune", "/subdir", "/ignore", "/start", "/end", "/log_path=", logPath};
}

std::string Log(const thtest::TempDrives& drives) {
    std::string log;
    for (const auto& e : fs::directory_iterator(drives.OnC("Logs")))
        if (e.path().extension() == ".thl") log += thtest::ReadFile(e.path().string());
    return log;
}

// The first copy into a COPY folder that is not there yet: the interpreter
// finds no such folder (which the run then makes), and says so in the log.
TEST(StandardError, AFirstCopyIntoACopyFolderNotThereYetWritesNothingThere) {
    if (const std::string why = thtest::WhyNoUnprivilegedRun(); !why.empty()) GTEST_SKIP() << why;
    thtest::TempDrives drives;
    thtest::WriteFile(drives.OnC("orig/a.txt"), "a");
    thtest::WriteFile(drives.OnC("orig/sub/b.txt"), "b");
    const auto r = thtest::RunUnprivileged(drives, RunLine("C:\\Logs"));
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(thtest::FileTree(drives.OnC("copy")), thtest::FileTree(drives.OnC("orig")));
    EXPECT_NE(Log(drives).find("\tThe system cannot find the path specified.\r\n"), std::string::npos);
}

// The first copy of a file location whose COPY file is not there yet: the
// COPY's listing finds no such file (the run then adds it), and says so in
// the log.
TEST(StandardError, AFirstCopyOfAFileWritesNothingThere) {
    if (const std::string why = thtest::WhyNoUnprivilegedRun(); !why.empty()) GTEST_SKIP() << why;
    thtest::TempDrives drives;
    thtest::WriteFile(drives.OnC("orig/a.txt"), "a");
    fs::create_directories(drives.OnC("copy"));
    const auto r = thtest::RunUnprivileged(
        drives, {TH_BUILD_DIR "/tarvenholm", "/original=", "C:\\orig\\a.txt", "/copy=", "C:\\copy\\a.txt", "/mode=",
                 "file", "/add", "/update", "/prune", "/ignore", "/start", "/end", "/log_path=", "C:\\Logs"});
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(thtest::ReadFile(drives.OnC("copy/a.txt")), "a");
    EXPECT_NE(Log(drives).find("\tFile Not Found\r\n"), std::string::npos);
}

// A log folder that cannot be made: what the interpreter says of it stays
// on standard error, since no log can hold it.
TEST(StandardError, ALogFolderThatCannotBeMadeIsToldThere) {
    if (const std::string why = thtest::WhyNoUnprivilegedRun(); !why.empty()) GTEST_SKIP() << why;
    thtest::TempDrives drives;
    thtest::WriteFile(drives.OnC("orig/a.txt"), "a");
    fs::create_directories(drives.OnC("closed"));
    thtest::HandOverDrives(drives);
    ASSERT_EQ(::chmod(drives.OnC("closed").c_str(), 0555), 0);
    const auto r = thtest::RunUnprivileged(drives, RunLine("C:\\closed\\Logs"), {}, false);
    EXPECT_NE(r.out.find("WARNING: COULD NOT CREATE *LOGS* FOLDER!"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("Access is denied.\r\n"), std::string::npos) << r.err;
}

// A job of a system user whose HOME does not exist (cron starts it so), with
// the default drive map: the log folder C:\Logs cannot be made, and both
// standard error and the refusal at Start (its box, which an unattended run
// ends at) name the folder that is missing by its Linux path, not only
// C:\Logs. Nothing is copied.
TEST(StandardError, AHomeThatDoesNotExistIsNamed) {
    if (const std::string why = thtest::WhyNoUnprivilegedRun(); !why.empty()) GTEST_SKIP() << why;
    thtest::TempDrives drives;
    thtest::WriteFile(drives.OnC("orig/a.txt"), "a");
    const std::string home = drives.Top() + "/no-such-home";
    const auto r = thtest::RunUnprivileged(
        drives,
        {TH_BUILD_DIR "/tarvenholm", "/original=", drives.OnC("orig"), "/copy=", drives.OnC("copy"), "/mode=", "folder",
         "/add", "/update", "/prune", "/subdir", "/ignore", "/start", "/end"},
        {"TARVENHOLM_DRIVES=", "HOME=" + home});
    EXPECT_EQ(r.code, 3) << r.out << r.err;
    const std::string missing = "THE FOLDER " + home + ", WHICH DRIVE C: STANDS FOR (HOME), DOES NOT EXIST.";
    EXPECT_NE(r.err.find("tarvenholm: WARNING: COULD NOT CREATE *LOGS* FOLDER! C:\\Logs (" + home +
                         "/Logs): " + missing + "\n"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.out.find("*ERROR* LOCKING THE LOG FOLDER C:\\Logs (" + home + "/Logs) FOR THIS RUN: "),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find(" - " + missing + "  THIS RUN IS NOT STARTED; NOTHING WAS CHANGED."), std::string::npos)
        << r.out;
    EXPECT_FALSE(fs::exists(drives.OnC("copy")));
    EXPECT_FALSE(fs::exists(home));
}

}  // namespace
