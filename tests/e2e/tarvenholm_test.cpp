// The tarvenholm executable run as a user runs it from a terminal: started
// with posix_spawn, its drives and console user interface chosen by the
// environment, its input given (or closed) and its output read back.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "e2e/program.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace {

using thtest::Outcome;
using thtest::RunTarvenholm;

std::size_t Count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// Every file below a folder, by relative path, with its content.
std::map<std::string, std::string> Tree(const std::string& root) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(root))
        files[fs::relative(e.path(), root).string() + (e.is_directory() ? "/" : "")] =
            e.is_directory() ? std::string() : thtest::ReadFile(e.path().string());
    return files;
}

}  // namespace

TEST(Tarvenholm, HelpSwitchPrintsTheFourPages) {
    thtest::TempDrives drives;
    const Outcome run = RunTarvenholm(drives, {"/?"});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    for (int page = 1; page <= 4; ++page)
        EXPECT_EQ(Count(run.output, "COMMAND LINE HELP -> TARVENHOLM: PAGE " + std::to_string(page) + " OF 4"), 1u)
            << run.output;
}

TEST(Tarvenholm, CancelOnAHelpPageEndsBeforeAnyLog) {
    thtest::TempDrives drives;
    const Outcome run = RunTarvenholm(drives, {"/?", "/log_path=", "C:\\Logs"}, "cancel\n");
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(Count(run.output, "PAGE 2 OF 4"), 0u) << run.output;
    EXPECT_FALSE(thtest::Exists(drives.OnC("Logs")));
}

TEST(Tarvenholm, AnOverlongCommandLineEndsWithAnError) {
    thtest::TempDrives drives;
    const Outcome run = RunTarvenholm(drives, {"/original=", std::string(9000, 'x')});
    EXPECT_NE(run.exitCode, 0);
    EXPECT_NE(run.output.find("THE COMMAND LINE IS TOO LONG"), std::string::npos) << run.output;
}

TEST(Tarvenholm, SynchronisesTwoFolderTreesFromTheCommandLine) {
    thtest::TempDrives drives;
    thtest::WriteFile(drives.OnC("orig/a.txt"), "new contents of a\r\n");
    thtest::WriteFile(drives.OnC("orig/same.txt"), "unchanged");
    thtest::WriteFile(drives.OnC("orig/sub/b.txt"), "b");
    thtest::WriteFile(drives.OnC("orig/sub/deep/c.txt"), "c");
    thtest::WriteFile(drives.OnC("copy/a.txt"), "old a");
    thtest::WriteFile(drives.OnC("copy/same.txt"), "unchanged");
    thtest::WriteFile(drives.OnC("copy/extra.txt"), "only in the copy");
    thtest::WriteFile(drives.OnC("copy/gone/x.txt"), "x");

    // The ORIGINAL given as a Linux path, the COPY as Windows text.
    const Outcome run = RunTarvenholm(drives, {"/original=", drives.OnC("orig"), "/copy=", "C:\\copy", "/mode=",
                                               "folder", "/add", "/update", "/prune", "/subdir", "/ignore", "/start",
                                               "/end", "/log_path=", "C:\\Logs"});
    EXPECT_EQ(run.exitCode, 0) << run.output;

    // One log file, named by the program's start and the file index, every
    // line time-stamped and ended by CR LF.
    std::vector<std::string> logs;
    for (const auto& e : fs::directory_iterator(drives.OnC("Logs")))
        if (e.path().extension() == ".thl") logs.push_back(e.path().filename().string());
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_TRUE(std::regex_match(logs[0], std::regex(R"(TarvenholmLog_\d{4}-\d{2}-\d{2}_\d{6}_0001\.thl)"))) << logs[0];
    const std::string log = thtest::ReadFile(drives.OnC("Logs/" + logs[0]));
    const std::regex line(R"((\d{2}/\d{2}/\d{4} \d{2}:\d{2}:\d{2}\t|\t).*)");
    std::size_t lines = 0;
    for (std::size_t start = 0; start < log.size();) {
        const std::size_t end = log.find("\r\n", start);
        ASSERT_NE(end, std::string::npos) << "a line without CR LF at the end of the log";
        std::string text = log.substr(start, end - start);
        // A MATCH line carries the translation line with its own LF.
        if (text.rfind("\tMATCH @ ", std::string::npos) != std::string::npos && !text.empty() && text.back() == '\n')
            text.pop_back();
        EXPECT_TRUE(std::regex_match(text, line)) << text;
        EXPECT_EQ(text.find('\n'), std::string::npos);
        start = end + 2;
        ++lines;
    }
    EXPECT_GT(lines, 50u);
    EXPECT_NE(log.find("\tOriginal = C:\\orig\r\n"), std::string::npos);
    EXPECT_NE(log.find("\tPRUNE CHECKING WILL BE DONE = TRUE\r\n"), std::string::npos);
    EXPECT_NE(log.find("\tPRUNE CHECKING: "), std::string::npos);  // the second pass ran
    EXPECT_NE(log.find("\tEnding TARVENHOLM Dialog...\r\n"), std::string::npos);
    EXPECT_EQ(run.output.find("*ERROR*"), std::string::npos) << run.output;

    EXPECT_EQ(Tree(drives.OnC("copy")), Tree(drives.OnC("orig")));
    // Replaced and pruned items, below the folder named after the COPY's drive.
    const std::string recycle = drives.OnC("Logs/TarvenholmRecycleFolder/C Drive");
    EXPECT_EQ(thtest::ReadFile(recycle + "/copy/a.txt"), "old a");
    EXPECT_EQ(thtest::ReadFile(recycle + "/copy/extra.txt"), "only in the copy");
    EXPECT_EQ(thtest::ReadFile(recycle + "/copy/gone/x.txt"), "x");
}

// Run as a user whom permissions bind: a folder of the ORIGINAL that cannot
// be read is reported as an error of both passes, and nothing below it is
// pruned from the COPY, while the rest of the COPY is synchronised.
TEST(Tarvenholm, AnUnreadableOriginalFolderKeepsWhatIsBelowItInTheCopy) {
    if (const std::string why = thtest::WhyNoUnprivilegedRun(); !why.empty()) GTEST_SKIP() << why;
    thtest::TempDrives drives;
    thtest::WriteFile(drives.OnC("orig/a.txt"), "a");
    thtest::WriteFile(drives.OnC("orig/locked/x.txt"), "x");
    thtest::WriteFile(drives.OnC("copy/a.txt"), "a");
    thtest::WriteFile(drives.OnC("copy/locked/x.txt"), "x");
    thtest::WriteFile(drives.OnC("copy/locked/y.txt"), "y");
    thtest::WriteFile(drives.OnC("copy/extra.txt"), "extra");
    ::chmod(drives.OnC("orig/locked").c_str(), 0);
    const auto run = thtest::RunUnprivileged(
        drives, {TH_BUILD_DIR "/tarvenholm", "/original=", "C:\\orig", "/copy=", "C:\\copy", "/mode=", "folder", "/add",
                 "/update", "/prune", "/subdir", "/ignore", "/start", "/end", "/log_path=", "C:\\Logs"});
    ::chmod(drives.OnC("orig/locked").c_str(), 0755);
    EXPECT_EQ(thtest::ReadFile(drives.OnC("copy/locked/x.txt")), "x");
    EXPECT_EQ(thtest::ReadFile(drives.OnC("copy/locked/y.txt")), "y");
    EXPECT_FALSE(thtest::Exists(drives.OnC("copy/extra.txt")));
    EXPECT_EQ(thtest::ReadFile(drives.OnC("Logs/TarvenholmRecycleFolder/C Drive/copy/extra.txt")), "extra");
    EXPECT_FALSE(thtest::Exists(drives.OnC("Logs/TarvenholmRecycleFolder/C Drive/copy/locked")));

    std::string log;
    for (const auto& e : fs::directory_iterator(drives.OnC("Logs")))
        if (e.path().extension() == ".thl") log += thtest::ReadFile(e.path().string());
    EXPECT_EQ(Count(log, "*ERROR* IN DIRECTORY LISTING FOR *ORIGINAL*: FOLDER CANNOT BE READ - NOTHING IN IT IS "
                         "COMPARED, ADDED, UPDATED OR PRUNED: C:\\orig\\locked"),
              2u)
        << log;
    EXPECT_NE(log.find("*ADD* AND *UPDATE* ERRORS - CHECK LOG."), std::string::npos) << log;
    EXPECT_NE(log.find("*PRUNING* ERRORS - CHECK LOG."), std::string::npos) << log;
    EXPECT_EQ(log.find("were SUCCESSFUL!"), std::string::npos) << log;
    EXPECT_EQ(log.find("are IDENTICAL!"), std::string::npos) << log;
}
