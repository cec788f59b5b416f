// The dir command's listing, byte for byte, and thcmd running it end to end.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <regex>

#include "platform/os/clock.h"
#include "platform/os/drives.h"
#include "platform/os/file.h"
#include "platform/os/threads.h"
#include "platform/shell/shell.h"
#include "support/test_support.h"

// The process environment; ListsATreeIntoAFile copies it, leaving out two variables, and
// UsageAndExitStatus passes it whole to thcmd after setting the drive variable in it.
extern char** environ;

namespace {

// Converts a calendar time read as UTC into seconds since the epoch. timegm ignores TZ, so the
// result does not depend on the zone the test runs in, and seconds stay zero. For example,
// Utc(2024, 2, 29, 23, 59) sets tm_year 124 and tm_mon 1.
std::int64_t Utc(int y, int mo, int d, int h, int mi) {
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    return static_cast<std::int64_t>(timegm(&tm));
}

// Sets the access and modification times of path to t. With AT_SYMLINK_NOFOLLOW, a link gets its
// own times and not those of its target. A failed ASSERT here leaves only this helper, so the
// calling test goes on with the fatal failure recorded.
void SetTime(const std::string& path, std::int64_t t) {
    struct timespec times[2] = {{t, 0}, {t, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

using Result = thtest::CommandResult;

// Runs one command line in this process and returns its output, error output and exit code, which
// the tests compare byte for byte.
Result Exec(const std::string& line) { return thtest::RunCaptured(line); }

// The trailing comments give the 12-hour form in which each time must appear in the listing, since
// SetUp fixes the zone at UTC0.
const std::int64_t kData = Utc(2026, 12, 14, 22, 5);    // 10:05 PM
const std::int64_t kA = Utc(2025, 3, 9, 9, 7);          // 09:07 AM
const std::int64_t kBig = Utc(2026, 1, 2, 0, 30);       // 12:30 AM
const std::int64_t kCafe = Utc(2026, 7, 4, 12, 0);      // 12:00 PM
const std::int64_t kSub = Utc(2024, 2, 29, 23, 59);     // 11:59 PM
// Given to the C root only; the root listing shows no dot entries, so this time never appears in
// any expected output.
const std::int64_t kRoot = Utc(2026, 11, 1, 13, 1);

// C:\data holds a.txt, B.txt (3,000,000,000 bytes, sparse), café.txt,
// .hidden, sub\d.txt, sub\e.log, empty\, a link and a name with a newline.
class DirListing : public ::testing::Test {
protected:
    // UTC0 keeps the listed times equal to the values above. The first override figure is the
    // "bytes free" every expected listing in this fixture ends with.
    void SetUp() override {
        zone_.Use("UTC0");
        plat::testing::OverrideDriveBytes('C', 123456789012ull, 999999999999ull);
        // Collects each notice so that tests can check what was left out and how often.
        plat::SetNoticeHook([this](const std::string& t) { notices_.push_back(t); });

        thtest::WriteFile(drives_.OnC("data/a.txt"), "hello");
        // B.txt gets its 3,000,000,000 bytes through ftruncate, with nothing written. That is more
        // than a signed 32-bit size can hold, so the size column and the totals must use 64-bit
        // arithmetic.
        int fd = open(drives_.OnC("data/B.txt").c_str(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ftruncate(fd, 3000000000LL), 0);
        close(fd);
        // The name is café.txt in UTF-8 bytes. It checks that a multibyte name is listed unchanged
        // and still sorts after B.txt.
        thtest::WriteFile(drives_.OnC("data/caf\xc3\xa9.txt"), std::string(1234, 'c'));
        // An empty file that sorts first by name; it shows that a leading dot does not hide an
        // entry and that a size of 0 is printed.
        thtest::WriteFile(drives_.OnC("data/.hidden"), "");
        thtest::WriteFile(drives_.OnC("data/sub/d.txt"), "dd");
        thtest::WriteFile(drives_.OnC("data/sub/e.log"), "eee");
        std::filesystem::create_directories(drives_.OnC("data/empty"));
        // The link and the name holding a newline are never listed. Each one produces exactly one
        // notice, which FolderWithSubfoldersDepthFirst checks.
        std::filesystem::create_symlink("/etc", drives_.OnC("data/link"));
        thtest::WriteFile(drives_.OnC("data/bad\nname.txt"), "x");

        // The times are set after every entry has been created. Creating a file changes its
        // folder's time, so each folder is stamped after its children, data after sub and empty,
        // and the root last.
        SetTime(drives_.OnC("data/a.txt"), kA);
        SetTime(drives_.OnC("data/B.txt"), kBig);
        SetTime(drives_.OnC("data/caf\xc3\xa9.txt"), kCafe);
        SetTime(drives_.OnC("data/.hidden"), kA);
        SetTime(drives_.OnC("data/sub/d.txt"), kA);
        SetTime(drives_.OnC("data/sub/e.log"), kBig);
        SetTime(drives_.OnC("data/sub"), kSub);
        SetTime(drives_.OnC("data/empty"), kCafe);
        SetTime(drives_.OnC("data"), kData);
        SetTime(drives_.C(), kRoot);
    }
    // Removes the hook, which captures this fixture, and ends the drive-bytes override so that
    // later tests see the real figures.
    void TearDown() override {
        plat::SetNoticeHook(nullptr);
        plat::testing::OverrideDriveBytes(0, 0, 0);
    }

    // Builds the two header lines. The serial number is the low 32 bits of statvfs's f_fsid, split
    // into two 16-bit halves of four hex digits each. For example, an fsid of 0x1234ABCD gives
    // "1234-ABCD".
    std::string Volume() const {
        struct statvfs vfs{};
        statvfs(drives_.C().c_str(), &vfs);
        char buf[96];
        std::snprintf(buf, sizeof buf, " Volume in drive C has no label.\r\n Volume Serial Number is %04lX-%04lX\r\n",
                      (vfs.f_fsid >> 16) & 0xFFFF, vfs.f_fsid & 0xFFFF);
        return buf;
    }

    thtest::TempDrives drives_;
    std::vector<std::string> notices_;
    thtest::ZoneGuard zone_;
};

// The lines of C:\data, sorted by name without regard to case.
const char* const kDataSection =
    "\r\n"
    " Directory of C:\\data\r\n"
    "\r\n"
    "12/14/2026  10:05 PM    <DIR>          .\r\n"
    "12/14/2026  10:05 PM    <DIR>          ..\r\n"
    "03/09/2025  09:07 AM                 0 .hidden\r\n"
    "03/09/2025  09:07 AM                 5 a.txt\r\n"
    "01/02/2026  12:30 AM     3,000,000,000 B.txt\r\n"
    "07/04/2026  12:00 PM             1,234 caf\xc3\xa9.txt\r\n"
    "07/04/2026  12:00 PM    <DIR>          empty\r\n"
    "02/29/2024  11:59 PM    <DIR>          sub\r\n"
    "               4 File(s)  3,000,001,239 bytes\r\n";

// Counts: the files are .hidden, a.txt, B.txt and café.txt, which gives 4 files and
// 0+5+3,000,000,000+1,234 = 3,000,001,239 bytes. The Dir(s) count of 4 takes in ".", "..", empty
// and sub.
TEST_F(DirListing, FolderWithoutSubfolders) {
    Result r = Exec("dir \"C:\\data\" /o:n");
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, Volume() + kDataSection + "               4 Dir(s) 123,456,789,012 bytes free\r\n");
    // Every entry's name begins at column 39.
    for (const auto& line : thtest::Lines(r.out)) {
        // Only entry lines begin with a date like "12/14/2026", so index 2 is '/'. Index 38 is the
        // space just before the name, and TrickyNamesStayWhatTheyAre cuts the name from index 39.
        if (line.size() > 20 && line[2] == '/') {
            EXPECT_EQ(line[38], ' ') << line;
        }
    }
}

// Subfolders follow their parent depth first in name order, empty before sub. Totals: 4+0+2 = 6
// files, 3,000,001,239+5 = 3,000,001,244 bytes, and 4+2+2 = 8 Dir(s), because each subfolder's dot
// entries count too.
TEST_F(DirListing, FolderWithSubfoldersDepthFirst) {
    // The location is echoed as given: case kept, "." and ".." resolved,
    // the final backslash dropped.
    Result r = Exec("dir \"C:\\data\\sub\\..\\.\\\" /o:n /s");
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, Volume() + kDataSection +
                         "\r\n"
                         " Directory of C:\\data\\empty\r\n"
                         "\r\n"
                         "07/04/2026  12:00 PM    <DIR>          .\r\n"
                         "07/04/2026  12:00 PM    <DIR>          ..\r\n"
                         "               0 File(s)              0 bytes\r\n"
                         "\r\n"
                         " Directory of C:\\data\\sub\r\n"
                         "\r\n"
                         "02/29/2024  11:59 PM    <DIR>          .\r\n"
                         "02/29/2024  11:59 PM    <DIR>          ..\r\n"
                         "03/09/2025  09:07 AM                 2 d.txt\r\n"
                         "01/02/2026  12:30 AM                 3 e.log\r\n"
                         "               2 File(s)              5 bytes\r\n"
                         "\r\n"
                         "     Total Files Listed:\r\n"
                         "               6 File(s)  3,000,001,244 bytes\r\n"
                         "               8 Dir(s) 123,456,789,012 bytes free\r\n");
    // What is left out is reported, each once, with its Linux path.
    std::vector<std::string> expected = {
        "NOTE: *SKIPPED* NAME THAT WINDOWS TEXT CANNOT CARRY - NOT LISTED AND NOT TOUCHED: " +
            drives_.C() + "/data/bad\\x0Aname.txt",
        "NOTE: *SKIPPED* SYMBOLIC LINK - NOT LISTED AND NOT TOUCHED: " + drives_.OnC("data/link"),
    };
    // The notices are sorted so the check does not depend on the order in which they arrive. The
    // expected list is already in byte order, since "NAME" sorts before "SYMBOLIC".
    std::sort(notices_.begin(), notices_.end());
    EXPECT_EQ(notices_, expected);
}

// For a file, the header names its parent as typed, with a lowercase "c:". Only the file is
// listed, with no dot entries, so Dir(s) is 0.
TEST_F(DirListing, FileLocationUnderItsParent) {
    Result r = Exec("dir \"c:\\data\\sub\\..\\a.txt\" /o:n");
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, Volume() +
                         "\r\n"
                         " Directory of c:\\data\r\n"
                         "\r\n"
                         "03/09/2025  09:07 AM                 5 a.txt\r\n"
                         "               1 File(s)              5 bytes\r\n"
                         "               0 Dir(s) 123,456,789,012 bytes free\r\n");
}

// *.TXT matches regardless of case. The empty folder has no match, so it gets no section. The
// totals are 3+1 = 4 files and 3,000,001,239+2 = 3,000,001,241 bytes, and no folder name matches,
// so Dir(s) is 0.
TEST_F(DirListing, WildcardWithSubfolders) {
    Result r = Exec("dir \"C:\\data\\*.TXT\" /o:n /s");
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, Volume() +
                         "\r\n"
                         " Directory of C:\\data\r\n"
                         "\r\n"
                         "03/09/2025  09:07 AM                 5 a.txt\r\n"
                         "01/02/2026  12:30 AM     3,000,000,000 B.txt\r\n"
                         "07/04/2026  12:00 PM             1,234 caf\xc3\xa9.txt\r\n"
                         "               3 File(s)  3,000,001,239 bytes\r\n"
                         "\r\n"
                         " Directory of C:\\data\\sub\r\n"
                         "\r\n"
                         "03/09/2025  09:07 AM                 2 d.txt\r\n"
                         "               1 File(s)              2 bytes\r\n"
                         "\r\n"
                         "     Total Files Listed:\r\n"
                         "               4 File(s)  3,000,001,241 bytes\r\n"
                         "               0 Dir(s) 123,456,789,012 bytes free\r\n");
    // The link does not match the wildcard: nothing to report about it.
    ASSERT_EQ(notices_.size(), 1u);
    // "bad\nname.txt" matches the wildcard, so its notice is the only one that remains.
    EXPECT_NE(notices_[0].find("bad\\x0Aname.txt"), std::string::npos);
}

// "?" stands for exactly one character. a.txt and B.txt match; café.txt and .hidden do not. The
// total is 5+3,000,000,000 = 3,000,000,005.
TEST_F(DirListing, WildcardWithoutSubfoldersAndQuestionMark) {
    Result r = Exec("dir \"C:\\data\\?.t*\" /o:n");
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, Volume() +
                         "\r\n"
                         " Directory of C:\\data\r\n"
                         "\r\n"
                         "03/09/2025  09:07 AM                 5 a.txt\r\n"
                         "01/02/2026  12:30 AM     3,000,000,000 B.txt\r\n"
                         "               2 File(s)  3,000,000,005 bytes\r\n"
                         "               0 Dir(s) 123,456,789,012 bytes free\r\n");
}

// Names equal but for case follow each other, by their exact bytes; a
// size too wide for its columns with commas is shown without them.
TEST_F(DirListing, OrderOfNamesEqualButForCaseAndSizesTooWideForCommas) {
    // These names differ only in case. With /o:n, B.txt comes before b.txt because 'B' (0x42) is a
    // lower byte than 'b' (0x62).
    for (const char* name : {"x/b.txt", "x/B.txt", "x/a.TXT", "x/C.txt"}) {
        thtest::WriteFile(drives_.OnC(name), "1");
        SetTime(drives_.OnC(name), kA);
    }
    int fd = open(drives_.OnC("x/huge.bin").c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    // ftruncate to 10^13 bytes can fail where the filesystem caps file sizes. In that case the
    // file is removed and only the order of the four names is checked.
    const bool huge = ftruncate(fd, 10000000000000LL) == 0;  // 10^13: "10,000,000,000,000" is 18 wide
    close(fd);
    if (!huge) std::filesystem::remove(drives_.OnC("x/huge.bin"));
    SetTime(drives_.OnC("x"), kData);
    const std::string entries = std::string("03/09/2025  09:07 AM                 1 a.TXT\r\n") +
                                "03/09/2025  09:07 AM                 1 B.txt\r\n" +
                                "03/09/2025  09:07 AM                 1 b.txt\r\n" +
                                "03/09/2025  09:07 AM                 1 C.txt\r\n";
    Result r = Exec("dir \"C:\\x\" /o:n");
    if (huge) {
        EXPECT_NE(r.out.find(entries), std::string::npos) << r.out;
        // The entry's size appears without commas, yet the total 10^13+4 on the summary line still
        // gets them.
        EXPECT_NE(r.out.find(" 10000000000000 huge.bin\r\n"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("   5 File(s) 10,000,000,000,004 bytes\r\n"), std::string::npos) << r.out;
    } else {
        EXPECT_NE(r.out.find(entries + "               4 File(s)"), std::string::npos) << r.out;
    }
    // Without /o:n the exact bytes alone decide.
    r = Exec("dir \"C:\\x\\*.t*\"");
    EXPECT_NE(r.out.find("1 B.txt\r\n03/09/2025  09:07 AM                 1 C.txt\r\n"
                         "03/09/2025  09:07 AM                 1 a.TXT\r\n"),
              std::string::npos)
        << r.out;
}

// The drive root has no "." or ".." lines. data is its only entry, so Dir(s) is 1 and the root's
// own time is never shown.
TEST_F(DirListing, DriveRootHasNoDotEntries) {
    Result r = Exec("dir \"C:\" /o:n");
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, Volume() +
                         "\r\n"
                         " Directory of C:\\\r\n"
                         "\r\n"
                         "12/14/2026  10:05 PM    <DIR>          data\r\n"
                         "               0 File(s)              0 bytes\r\n"
                         "               1 Dir(s) 123,456,789,012 bytes free\r\n");
}

// The folder named is taken as named: a link in its last part that leads
// to a folder lists that folder under the name given; a link below it is
// still left out.
TEST_F(DirListing, ANamedLinkToAFolderIsListedAsThatFolder) {
    // datalink points at C:\data. The listing must use the given name in every header, must still
    // leave out data\link, and must never walk into /etc, which the "passwd" check confirms.
    std::filesystem::create_directory_symlink(drives_.OnC("data"), drives_.OnC("datalink"));
    const Result r = Exec("dir \"C:\\datalink\" /o:n /s");
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find(" Directory of C:\\datalink\r\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(" Directory of C:\\datalink\\sub\r\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find(" link\r\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("passwd"), std::string::npos) << r.out;
}

// Each case must fail with code 1 and the exact message on the error output, and must print no
// File(s) line.
TEST_F(DirListing, NothingToList) {
    struct Case {
        const char* line;
        const char* err;
    } cases[] = {
        {"dir \"C:\\data\\*.none\" /o:n /s", "File Not Found\r\n"},
        {"dir \"C:\\data\\missing.txt\"", "File Not Found\r\n"},
        {"dir \"C:\\data\\nowhere\"", "File Not Found\r\n"},
        {"dir \"C:\\missing\\x\" /o:n", "The system cannot find the path specified.\r\n"},
        {"dir \"C:\\missing\\*.txt\"", "The system cannot find the path specified.\r\n"},
        {"dir \"E:\\data\"", "The system cannot find the path specified.\r\n"},
        {"dir \"C:\\*\\x\"", "The filename, directory name, or volume label syntax is incorrect.\r\n"},
        {"dir \"C:\\data\" /b", "Invalid switch - \"b\".\r\n"},
    };
    // A dangling link to a path that does not exist. The "nowhere" case expects File Not Found for
    // it, not the missing-path message.
    std::filesystem::create_symlink(drives_.OnC("gone"), drives_.OnC("data/nowhere"));
    for (const auto& c : cases) {
        Result r = Exec(c.line);
        EXPECT_EQ(r.code, 1) << c.line;
        EXPECT_EQ(r.err, c.err) << c.line;
        EXPECT_EQ(r.out.find("File(s)"), std::string::npos) << c.line;
    }
}

// Run as a user whom permissions bind: a folder that cannot be read (no
// read permission, no execute permission) is told on the error output,
// the rest is listed, and dir fails, so that nobody takes the listing for
// a whole one.
TEST_F(DirListing, UnreadableSubfolderIsReportedAndTheWalkGoesOn) {
    if (const std::string why = thtest::WhyNoUnprivilegedRun(); !why.empty()) GTEST_SKIP() << why;
    // The owner's bits: 0000 allows nothing, 0311 allows search but not read, and 0644 allows read
    // but not search. Each round restores 0755 so that x.txt can be written, sets the mode, runs,
    // and restores 0755 at once so cleanup can remove the folder.
    for (mode_t mode : {0000, 0311, 0644}) {
        chmod(drives_.OnC("data/empty").c_str(), 0755);
        thtest::WriteFile(drives_.OnC("data/empty/x.txt"), "x");
        chmod(drives_.OnC("data/empty").c_str(), mode);
        const auto r = thtest::RunUnprivileged(drives_, {TH_BUILD_DIR "/thcmd", "/c", "dir \"C:\\data\" /o:n /s"});
        chmod(drives_.OnC("data/empty").c_str(), 0755);
        EXPECT_EQ(r.code, 1) << mode;
        EXPECT_NE(r.out.find(" Directory of C:\\data\\sub\r\n"), std::string::npos) << mode;
        EXPECT_NE(r.out.find("Total Files Listed:"), std::string::npos) << mode;
        EXPECT_EQ(r.out.find("x.txt"), std::string::npos) << mode;
        // The same folder is reported twice: once on the error output under its Windows path, and
        // once as a notice under its Linux path.
        EXPECT_NE(r.err.find("The folder cannot be read (Permission denied) - C:\\data\\empty\r\n"), std::string::npos)
            << r.err;
        EXPECT_NE(r.err.find("NOTE: *SKIPPED* FOLDER THAT CANNOT BE READ: " + drives_.OnC("data/empty")),
                  std::string::npos)
            << r.err;
    }
}

// A folder that the descriptors left to the process cannot open is told
// with that cause, as every other cause: thcmd on one core (no helper holds
// a folder open), with a limit that leaves it descriptors for a few levels
// of the tree (how many depends on those it inherits).
TEST_F(DirListing, TooFewDescriptorsAreToldAsTheCause) {
    if (const std::string why = thtest::WhyNoUnprivilegedRun(); !why.empty()) GTEST_SKIP() << why;
    for (const char* tool : {"/usr/bin/prlimit", "/usr/bin/taskset"})
        if (::access(tool, X_OK) != 0) GTEST_SKIP() << tool << " is missing";
    // A chain of six nested folders, so that at a low descriptor limit some level deep in the
    // chain runs out.
    thtest::WriteFile(drives_.OnC("deep/a/b/c/d/e/f.txt"), "f");
    int told = 0;
    // Some limits are too low for thcmd to start at all, and others list the whole tree. Only
    // lines that begin with the unreadable-folder message are checked, and each must name EMFILE's
    // cause and a path under C:\deep\a. At least one such line is needed over all the limits.
    for (int n = 4; n <= 16; ++n) {
        const auto r =
            thtest::RunUnprivileged(drives_, {"/usr/bin/prlimit", "--nofile=" + std::to_string(n), "/usr/bin/taskset",
                                              "-c", "0", TH_BUILD_DIR "/thcmd", "/c", "dir \"C:\\deep\" /o:n /s"});
        for (const std::string& line : thtest::Lines(r.err)) {
            if (line.rfind("The folder cannot be read", 0) != 0) continue;
            EXPECT_EQ(line.rfind("The folder cannot be read (Too many open files) - C:\\deep\\a", 0), 0u) << line;
            EXPECT_EQ(r.code, 1);
            ++told;
        }
    }
    EXPECT_GT(told, 0);
}

// The helpers that read subfolders ahead of the walk hold them open, and
// are there for speed only: on several cores, at every descriptor limit
// from the least at which the listing on one core (no helper) is whole, a
// helper that finds no descriptor leaves its folder to the walk, which reads
// it once the helpers have let go of theirs, and the listing is the one of
// one core. A tree of 341 folders, four levels of four, keeps the helpers
// reading ahead.
TEST_F(DirListing, HelpersShortOfDescriptorsLeaveTheirFoldersToTheWalk) {
    if (const std::string why = thtest::WhyNoUnprivilegedRun(); !why.empty()) GTEST_SKIP() << why;
    for (const char* tool : {"/usr/bin/prlimit", "/usr/bin/taskset"})
        if (::access(tool, X_OK) != 0) GTEST_SKIP() << tool << " is missing";
    // Up to four cores, so the descriptor limits below stay within the range the test tries.
    const unsigned cores = std::min(4u, plat::UsableProcessors());
    if (cores < 2) GTEST_SKIP() << "on one core the listing starts no helper";
    // Each folder gets an f.txt and, down to depth 4, the children a to d: 1+4+16+64+256 = 341
    // folders.
    std::function<void(const std::string&, int)> grow = [&](const std::string& folder, int depth) {
        thtest::WriteFile(drives_.OnC(folder + "/f.txt"), folder);
        if (depth < 4)
            for (char c = 'a'; c < 'e'; ++c) grow(folder + "/" + c, depth + 1);
    };
    grow("wide", 0);
    // Cuts the output at the last " Dir(s) " so that the drive's free bytes, which change between
    // runs, take no part in the comparison.
    auto list = [&](int n, const std::string& cpus) {
        auto r = thtest::RunUnprivileged(drives_, {"/usr/bin/prlimit", "--nofile=" + std::to_string(n),
                                                   "/usr/bin/taskset", "-c", cpus, TH_BUILD_DIR "/thcmd", "/c",
                                                   "dir \"C:\\wide\" /o:n /s"});
        // The free bytes of the drive may change between two listings.
        if (const auto at = r.out.rfind(" Dir(s) "); at != std::string::npos) r.out.erase(at);
        return r;
    };
    int least = 0;
    thtest::ProgramResult whole;
    // The first limit from 4 to 40 at which the one-core run exits with 0 becomes least, and that
    // run's output becomes the reference.
    for (int n = 4; n <= 40 && least == 0; ++n) {
        whole = list(n, "0");
        if (whole.code == 0) least = n;
    }
    ASSERT_GT(least, 0) << "no limit lets the listing on one core end well\n" << whole.err;
    ASSERT_EQ(whole.err, "");
    std::string differed, firstError;
    // Every limit in the 24 from least upward must give the reference output with no error output.
    // The limits that fail are collected, and the first error line is kept for the failure
    // message.
    for (int n = least; n < least + 24; ++n) {
        const auto r = list(n, "0-" + std::to_string(cores - 1));
        if (r.code == 0 && r.err.empty() && r.out == whole.out) continue;
        differed += " " + std::to_string(n);
        if (firstError.empty()) firstError = r.err.substr(0, r.err.find('\n'));
    }
    EXPECT_EQ(differed, "") << "the one-core listing needs " << least << " descriptors; on " << cores
                            << " cores: " << firstError;
}

// What the listing and the engine read back from such lines: the path (a
// path may hold " (" and ") - "), the cause, and whether it was too long.
TEST(DirGapLines, ReadBackAsTheyWereWritten) {
    // The second path holds " (" and ") - " itself, so the reader must find the cause and the path
    // by structure and not by the first match. "C:\" checks a path that ends in a backslash.
    for (const std::string path : {"C:\\data\\x", "C:\\a (1) - b\\c) - d", "C:\\"}) {
        plat::DirGap gap;
        // EMFILE must come back as its standard text, "Too many open files". A cause of 0 must
        // come back as an empty cause.
        ASSERT_TRUE(plat::ReadDirGapLine(plat::DirUnreadableLine(path, EMFILE), gap)) << path;
        EXPECT_EQ(gap.path, path);
        EXPECT_EQ(gap.cause, "Too many open files");
        EXPECT_FALSE(gap.tooLong);
        ASSERT_TRUE(plat::ReadDirGapLine(plat::DirUnreadableLine(path, 0), gap)) << path;
        EXPECT_EQ(gap.path, path);
        EXPECT_EQ(gap.cause, "");
        ASSERT_TRUE(plat::ReadDirGapLine("The path is too long to be listed - " + path, gap)) << path;
        EXPECT_EQ(gap.path, path);
        EXPECT_TRUE(gap.tooLong);
    }
    plat::DirGap gap;
    // Empty text, a line without a path, or a cause with no closing parenthesis must not be read
    // as a gap line.
    for (const char* other : {"", "File Not Found", "The folder cannot be read", "The folder cannot be read (x"})
        EXPECT_FALSE(plat::ReadDirGapLine(other, gap)) << other;
}

// A tree deeper than the kernel takes at once is listed through open
// folders; what a listing line could not carry is left out and told.
TEST_F(DirListing, DeepTreesAreListedAndOverlongPathsAreTold) {
    std::string windows = "C:\\data\\sub";
    std::string linux = drives_.OnC("data/sub");
    // Adds 200-byte parts while one more part and its backslash still fit within
    // kLongestListedPath. The letter of each part depends on the length so far, so the parts
    // differ.
    while (windows.size() + 201 <= plat::kLongestListedPath) {
        const std::string part(200, static_cast<char>('a' + windows.size() % 26));
        windows += "\\" + part;
        linux += "/" + part;
        ASSERT_TRUE(plat::CreateFolder(windows));
    }
    // The Linux path must exceed 4096 bytes, so the walk cannot open folders by their full path
    // and has to go through open folders.
    ASSERT_GT(linux.size(), 4096u);
    // fits brings the Windows path exactly to kLongestListedPath. over is one byte longer, and the
    // file over+"x" is two bytes longer, so those two entries give the two too-long lines and the
    // two notices.
    const std::string fits(plat::kLongestListedPath - windows.size() - 1, 'f');
    const std::string over = fits + "g";
    ASSERT_TRUE(plat::CreateFolder(windows + "\\" + over));
    plat::File(windows + "\\" + fits, plat::File::modeCreate | plat::File::modeWrite).Close();
    plat::File(windows + "\\" + over + "x", plat::File::modeCreate | plat::File::modeWrite).Close();

    Result r = Exec("dir \"C:\\data\\sub\" /o:n /s");
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.out.find(" Directory of " + windows + "\r\n"), std::string::npos);
    EXPECT_NE(r.out.find(" " + fits + "\r\n"), std::string::npos);
    EXPECT_EQ(r.out.find(over), std::string::npos);
    EXPECT_EQ(r.err, "The path is too long to be listed - " + windows + "\\" + over + "\r\n" +
                         "The path is too long to be listed - " + windows + "\\" + over + "x\r\n");
    // No output line may exceed 8095 bytes, however deep the tree.
    for (const auto& line : thtest::Lines(r.out)) EXPECT_LE(line.size(), 8095u);
    EXPECT_EQ(notices_.size(), 2u);
}

// Names that could pose as other lines or other items are never listed as
// something else.
TEST_F(DirListing, TrickyNamesStayWhatTheyAre) {
    // The C++ text is "x\\y.txt", so the file name holds one backslash, which would read as a path
    // separator in a listing.
    thtest::WriteFile(drives_.C() + "/data/sub/x\\y.txt", "1");            // a backslash in the name
    thtest::WriteFile(drives_.OnC("data/sub/z\r\n d.txt"), "1");         // line ends in the name
    thtest::WriteFile(drives_.OnC("data/sub/$(touch PWNED)"), "1");
    thtest::WriteFile(drives_.OnC("data/sub/a;b"), "1");
    Result r = Exec("dir \"C:\\data\\sub\" /o:n");
    EXPECT_EQ(r.code, 0);
    for (const auto& line : thtest::Lines(r.out)) {
        if (line.size() <= 39 || line[2] != '/') continue;
        std::string name = line.substr(39);
        EXPECT_TRUE(name == "." || name == ".." || name == "d.txt" || name == "e.log" ||
                    name == "$(touch PWNED)" || name == "a;b")
            << name;
    }
    EXPECT_NE(r.out.find(" $(touch PWNED)\r\n"), std::string::npos);
    // The two notices are for the backslash name and the name with line ends. The "$(...)" name
    // and "a;b" are listed as they stand.
    EXPECT_EQ(notices_.size(), 2u);
    // Listing must never run a name as a command, so no PWNED file may appear, either in the
    // working folder or beside the name.
    EXPECT_FALSE(thtest::Exists("PWNED"));
    EXPECT_FALSE(thtest::Exists(drives_.OnC("data/sub/PWNED")));
}

// thcmd as the system's saved batch files and users run it, with the
// listing redirected to a file.
TEST(Thcmd, ListsATreeIntoAFile) {
    thtest::TempDrives drives;
    thtest::WriteFile(drives.OnC("data/a.txt"), "hello");
    thtest::WriteFile(drives.OnC("data/sub/b.txt"), "bb");
    SetTime(drives.OnC("data/a.txt"), kA);
    SetTime(drives.OnC("data/sub/b.txt"), kBig);
    SetTime(drives.OnC("data/sub"), kSub);
    SetTime(drives.OnC("data"), kData);

    std::vector<std::string> env;
    // Drops any inherited drive mapping and TZ, so that the values added below are the only ones
    // thcmd sees.
    for (char** e = environ; *e; ++e) {
        std::string v = *e;
        if (v.rfind("TARVENHOLM_DRIVES=", 0) != 0 && v.rfind("TZ=", 0) != 0) env.push_back(v);
    }
    env.push_back("TARVENHOLM_DRIVES=C=" + drives.C());
    env.push_back("TZ=UTC0");
    std::vector<char*> envp;
    // envp points into the strings held by env, which must stay alive and unchanged until
    // posix_spawn has run.
    for (auto& v : env) envp.push_back(v.data());
    envp.push_back(nullptr);
    std::string program = TH_BUILD_DIR "/thcmd";
    std::string line = "dir \"C:\\data\" /o:n /s > \"C:\\list.txt\"";
    std::vector<char*> argv = {program.data(), const_cast<char*>("/c"), line.data(), nullptr};
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), envp.data()), 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);

    std::string listing = thtest::ReadFile(drives.OnC("list.txt"));
    std::string expectedHead =
        "\r\n"
        " Directory of C:\\data\r\n"
        "\r\n"
        "12/14/2026  10:05 PM    <DIR>          .\r\n"
        "12/14/2026  10:05 PM    <DIR>          ..\r\n"
        "03/09/2025  09:07 AM                 5 a.txt\r\n"
        "02/29/2024  11:59 PM    <DIR>          sub\r\n"
        "               1 File(s)              5 bytes\r\n"
        "\r\n"
        " Directory of C:\\data\\sub\r\n"
        "\r\n"
        "02/29/2024  11:59 PM    <DIR>          .\r\n"
        "02/29/2024  11:59 PM    <DIR>          ..\r\n"
        "01/02/2026  12:30 AM                 2 b.txt\r\n"
        "               1 File(s)              2 bytes\r\n"
        "\r\n"
        "     Total Files Listed:\r\n"
        "               2 File(s)              7 bytes\r\n";
    // The volume header ends at the first blank line. rest begins at its second "\r\n", so it
    // starts with the "\r\n Directory of" that expectedHead expects.
    auto volumeEnd = listing.find("\r\n\r\n");
    ASSERT_NE(volumeEnd, std::string::npos);
    EXPECT_EQ(listing.substr(0, 33), " Volume in drive C has no label.\r");
    std::string rest = listing.substr(volumeEnd + 2);
    ASSERT_GT(rest.size(), expectedHead.size());
    EXPECT_EQ(rest.substr(0, expectedHead.size()), expectedHead);
    // The free bytes of the drive change while the test runs; the layout does not.
    std::string last = rest.substr(expectedHead.size());
    // 5 Dir(s) is data's ".", ".." and sub plus sub's two dot entries. list.txt sits in the C
    // root, outside the listing. This test has no drive-bytes override, so the free figure is the
    // real one and only its form is checked.
    EXPECT_TRUE(std::regex_match(last, std::regex("               5 Dir\\(s\\) [ ,0-9]{15,} bytes free\r\n"))) << last;
}

TEST(Thcmd, UsageAndExitStatus) {
    // Runs thcmd with its error output sent to /dev/null. It returns the exit status, or -1 if the
    // spawn fails or the child does not exit normally.
    auto run = [](std::vector<std::string> args) {
        std::string program = TH_BUILD_DIR "/thcmd";
        std::vector<char*> argv{program.data()};
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        pid_t pid = -1;
        int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) return -1;
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    thtest::TempDrives drives;
    // Set in this process's environment, which run passes on through environ. It is removed at the
    // end so that later tests do not inherit it.
    setenv("TARVENHOLM_DRIVES", ("C=" + drives.C()).c_str(), 1);
    // A batch file with CRLF line ends, a rem line and a blank line. It makes C:\made and changes
    // into it, and the check after the first run confirms the folder exists.
    thtest::WriteFile(drives.OnC("run.cmd"), "rem made by hand\r\nmd \"C:\\made\"\r\n\r\ncd \"C:\\made\"");
    // Missing arguments, whether nothing at all or "/c" without a command, give 2. A failing
    // command gives 1, and an unknown command gives 255.
    EXPECT_EQ(run({}), 2);
    EXPECT_EQ(run({"/c"}), 2);
    EXPECT_EQ(run({"/c", "cd", "\"C:\\\""}), 0);
    EXPECT_EQ(run({"/c", "cd \"C:\\nowhere\""}), 1);
    EXPECT_EQ(run({"/c", "nosuchcommand"}), 255);  // 9009
    EXPECT_EQ(run({drives.OnC("run.cmd")}), 0);    // a Linux path
    EXPECT_TRUE(std::filesystem::is_directory(drives.OnC("made")));
    // The same batch file named in Windows form must also run. A .cmd path that does not exist
    // gives 1.
    EXPECT_EQ(run({"C:\\run.cmd"}), 0);            // Windows text
    EXPECT_EQ(run({"C:\\missing.cmd"}), 1);
    unsetenv("TARVENHOLM_DRIVES");
}

}  // namespace
