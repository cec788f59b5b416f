/*
 * Tests the shell-backed file operations against temporary folders mapped to drive letters:
 * moving, clearing attributes and unlocking, making folder trees, reading drive space, and the
 * space budget with its warnings. The LogStage fixture records each shell command as text, which
 * the tests compare word for word, and its failWhen field set to "attrib" makes the unlock fail.
 * Tests that read the log start it first and pump messages before reading the file.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <string>
#include <vector>

#include "core/boxes.h"
#include "core/log_fixture.h"
#include "platform/os/file.h"

namespace {

using logtest::LogStage;

using ShellOps = LogStage;

// One mebibyte, 1024 × 1024 bytes.
constexpr std::int64_t MB = 1048576;

TEST_F(ShellOps, MoveCommandAndEffect) {
    thtest::WriteFile(drives.OnC("a/x.txt"), "x");
    thtest::WriteFile(drives.OnC("b/keep.txt"), "");
    // The move is one command guarded by if exist, so a missing source runs nothing visible and
    // still returns 0.
    EXPECT_EQ(MoveWithShell("C:\\a\\x.txt", "C:\\b\\x.txt"), 0);
    EXPECT_EQ(Commands(),
              std::vector<std::string>{"if exist \"C:\\a\\x.txt\" move /Y \"C:\\a\\x.txt\" \"C:\\b\\x.txt\""});
    EXPECT_FALSE(thtest::Exists(drives.OnC("a/x.txt")));
    EXPECT_EQ(thtest::ReadFile(drives.OnC("b/x.txt")), "x");
    // A missing source counts as done; a path holding a double quote is
    // refused without a command.
    EXPECT_EQ(MoveWithShell("C:\\a\\gone.txt", "C:\\b\\gone.txt"), 0);
    ClearCommands();
    // A double quote would close the quoted argument and let the rest run as another command, so
    // the call returns kRefusedCommand, issues nothing, and keep.txt stays.
    EXPECT_EQ(MoveWithShell("C:\\a\\x\" & rd \"C:\\b", "C:\\b\\y"), kRefusedCommand);
    EXPECT_TRUE(Commands().empty());
    EXPECT_TRUE(thtest::Exists(drives.OnC("b/keep.txt")));
}

TEST_F(ShellOps, ClearAttributesAndUnlock) {
    thtest::WriteFile(drives.OnC("d/sub/f.txt"), "f");
    chmod(drives.OnC("d/sub/f.txt").c_str(), 0444);
    // A first argument of 1 adds /s, so attributes are cleared through the whole folder; 0 targets
    // the single path.
    EXPECT_EQ(ClearAttributesWithShell(1, "C:\\d"), 0);
    EXPECT_EQ(ClearAttributesWithShell(0, "C:\\d\\sub\\f.txt"), 0);
    EXPECT_EQ(Commands(), (std::vector<std::string>{"if exist \"C:\\d\" attrib -r -a -s -h \"C:\\d\" /s",
                                                    "if exist \"C:\\d\\sub\\f.txt\" attrib -r -a -s -h \"C:\\d\\sub\\f.txt\""}));
    // The read-only bit set by chmod is gone after attrib.
    EXPECT_FALSE(plat::GetFileStatus("C:\\d\\sub\\f.txt").readOnly);

    // Success returns 1 and writes a two-line status; with modeOrg not set to file the item is
    // named a FOLDER.
    EXPECT_EQ(UnlockItem(*g_pSettings, 0, "C:\\d\\sub\\f.txt"), 1);
    EXPECT_EQ(g_pSettings->StatusLine(1), "UNLOCKED: FOLDER C:\\d\\sub\\f.txt\nNOW ATTEMPTING ACTION AGAIN.");
    // With modeOrg set to file the message says FILE, and the failing attrib makes the unlock
    // return 0 and report the error.
    g_pSettings->modeOrg = MODE_FILE;
    failWhen = "attrib";
    EXPECT_EQ(UnlockItem(*g_pSettings, 0, "C:\\d\\sub\\f.txt"), 0);
    EXPECT_EQ(g_pSettings->StatusLine(1), "ERROR UNLOCKING: FILE C:\\d\\sub\\f.txt - SKIPPING ACTION FOR THIS FILES !");
}

// 0 created, 1 there already, -1 could not be made (reported).
TEST_F(ShellOps, CreateFolderTree) {
    StartLog();
    EXPECT_EQ(CreateFolderTree("C:\\new\\deeper\\leaf"), 0);
    EXPECT_TRUE(plat::GetFileStatus("C:\\new\\deeper\\leaf").isFolder);
    // An existing folder gives 1, with or without a trailing backslash.
    EXPECT_EQ(CreateFolderTree("C:\\new\\deeper\\leaf"), 1);
    EXPECT_EQ(CreateFolderTree("C:\\new\\deeper\\leaf\\"), 1);
    EXPECT_EQ(CreateFolderTree("C:\\new\\other"), 0);

    thtest::WriteFile(drives.OnC("plain.txt"), "");
    struct Case {
        const char* path;
    };
    // An existing file, a path below a file, and an unmapped drive each give -1.
    for (const Case& c : {Case{"C:\\plain.txt"}, Case{"C:\\plain.txt\\below"}, Case{"Q:\\nowhere\\x"}}) {
        SCOPED_TRACE(c.path);
        g_pSettings->SetStatusLine(1, "");
        EXPECT_EQ(CreateFolderTree(c.path), -1);
        // rfind at position 0 tests for a prefix.
        EXPECT_EQ(g_pSettings->StatusLine(1).rfind("*ERROR* CANNOT CREATE FOLDER: ", 0), 0u);
    }
    plat::PumpMessages();
    EXPECT_NE(thtest::ReadFile(Linux(g_pLog->currentPath)).find("*ERROR* CANNOT CREATE FOLDER: C:\\plain.txt"),
              std::string::npos);
}

TEST_F(ShellOps, GetDriveSpaceThroughTheDriveMap) {
    // Drive D is set to 5 GiB as the first amount and 8 GiB as the second; a flag of 1 reads the
    // first and 0 the second, and a lowercase letter maps the same.
    plat::testing::OverrideDriveBytes('D', 5 * 1024 * MB, 8 * 1024 * MB);
    EXPECT_EQ(GetDriveSpace("d:\\x", 1), 5 * 1024 * MB);
    EXPECT_EQ(GetDriveSpace("D:\\x", 0), 8 * 1024 * MB);
    // UNC paths, an empty path and an unmapped letter all give -1.
    EXPECT_EQ(GetDriveSpace("\\\\server\\share", 1), -1);
    EXPECT_EQ(GetDriveSpace("", 1), -1);
    EXPECT_EQ(GetDriveSpace("Q:\\x", 1), -1);  // not mapped
    EXPECT_GT(GetDriveSpace("C:\\", 0), 0);    // a real drive
    plat::testing::OverrideDriveBytes(0, 0, 0);
}

// The space of a path is the space of the file system that holds it: a
// disk mounted below a drive's folder (here /dev/shm below the drive of
// "/") counts on its own, also for a folder still to be made on it.
TEST_F(ShellOps, GetDriveSpaceOfTheFileSystemThatHoldsThePath) {
    struct stat root {}, shm {};
    // Skipped where /dev/shm shares a device with /, as nothing would tell the two apart.
    if (::stat("/", &root) != 0 || ::stat("/dev/shm", &shm) != 0 || root.st_dev == shm.st_dev)
        GTEST_SKIP() << "no file system mounted below / at /dev/shm";
    ASSERT_TRUE(plat::SetDriveMap("C=" + drives.C() + ";Z=/"));
    struct statvfs vfs {};
    ASSERT_EQ(::statvfs("/dev/shm", &vfs), 0);
    // The total is blocks times fragment size, the figure a flag of 0 must return.
    const auto shmTotal = static_cast<std::int64_t>(vfs.f_blocks * vfs.f_frsize);
    ASSERT_EQ(::statvfs("/", &vfs), 0);
    const auto rootTotal = static_cast<std::int64_t>(vfs.f_blocks * vfs.f_frsize);
    ASSERT_NE(shmTotal, rootTotal);
    EXPECT_EQ(GetDriveSpace("Z:\\dev\\shm", 0), shmTotal);
    EXPECT_EQ(GetDriveSpace("Z:\\dev\\shm\\not\\made\\yet\\f.txt", 0), shmTotal);
    EXPECT_EQ(GetDriveSpace("Z:\\", 0), rootTotal);
    EXPECT_GE(GetDriveSpace("Z:\\dev\\shm\\x", 1), 0);
}

TEST_F(ShellOps, DeductSpaceBudget) {
    std::int64_t budget = 500 * MB;
    // With 500 MB left, 450 MB leaves 50 MB, under the 100 MB line: -1 and the budget drops. Next,
    // 60 MB exceeds 50 MB: -2 and the budget is kept. Then -200 MB raises it to 250 MB: 0. Finally
    // 250 MB would leave nothing: -2.
    EXPECT_EQ(DeductSpaceBudget(100 * MB, "f", 450 * MB, &budget), -1);
    EXPECT_EQ(budget, 50 * MB);
    EXPECT_EQ(DeductSpaceBudget(100 * MB, "f", 60 * MB, &budget), -2);
    EXPECT_EQ(budget, 50 * MB);
    EXPECT_EQ(DeductSpaceBudget(100 * MB, "f", -200 * MB, &budget), 0);  // a smaller file gives space back
    EXPECT_EQ(budget, 250 * MB);
    EXPECT_EQ(DeductSpaceBudget(100 * MB, "f", 250 * MB, &budget), -2);  // nothing would be left
    // Space that cannot be known lets the item pass.
    std::int64_t unknown = -1;
    // A budget of -1 passes the item with 0 and stays -1.
    EXPECT_EQ(DeductSpaceBudget(100 * MB, "f", 450 * MB, &unknown), 0);
    EXPECT_EQ(unknown, -1);
}

// The warnings: low space once until a copy finds enough space again, not
// enough space every time, 64-bit amounts shown whole.
TEST_F(ShellOps, WarnDiskSpaceTable) {
    StartLog();
    RunSettings& s = *g_pSettings;
    ui->SetDefaultAnswer(plat::IDRETRY);
    struct Case {
        int code;
        std::int64_t size;
        std::int64_t budget;
        int result;
        const char* box;  // empty: no box
    };
    // Amounts of a mebibyte or more show as whole MB rounded down (3000000 bytes is 2 MB, 5 GiB is
    // 5120 MB); smaller or negative amounts show in bytes. The second low-space case follows the
    // first with no box, a 0 code clears that, and -4 shows nothing.
    const Case cases[] = {
        {-1, 3000000, 1048575, -1,
         "WARNING: THERE IS CURRENTLY LOW DISK SPACE ON TARGET DRIVE - SPACE REMAINING: 1048575 bytes - FILE TO BE "
         "COPIED: C:\\f - FILE SIZE: 2 MB (APPROX.).  PLEASE CREATE SPACE ON DRIVE WHERE FUTURE FILES WILL BE "
         "COPIED TO."},
        {-1, 10, 5, -1, ""},
        {-2, 5 * 1024 * MB, 50 * MB, -2,
         "WARNING: NOT ENOUGH DISK SPACE ON TARGET DRIVE TO COMPLETE ABOVE ACTION - SPACE REMAINING: 50 MB "
         "(APPROX.) - FILE: C:\\f - FILE SIZE: 5120 MB (APPROX.).  PLEASE CREATE SPACE ON DRIVE WHERE FILE WILL "
         "BE COPIED TO."},
        {-2, -5, -7, -2,
         "WARNING: NOT ENOUGH DISK SPACE ON TARGET DRIVE TO COMPLETE ABOVE ACTION - SPACE REMAINING: -7 bytes - "
         "FILE: C:\\f - FILE SIZE: -5 bytes.  PLEASE CREATE SPACE ON DRIVE WHERE FILE WILL BE COPIED TO."},
        {0, 1, 1, 0, ""},
        {-1, 1, 1, -1,
         "WARNING: THERE IS CURRENTLY LOW DISK SPACE ON TARGET DRIVE - SPACE REMAINING: 1 bytes - FILE TO BE "
         "COPIED: C:\\f - FILE SIZE: 1 bytes.  PLEASE CREATE SPACE ON DRIVE WHERE FUTURE FILES WILL BE COPIED "
         "TO."},
        {-4, 1, 1, -4, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        ui->ClearRecord();
        EXPECT_EQ(WarnDiskSpace(s, c.code, "C:\\f", c.size, &c.budget), c.result);
        const auto boxes = ui->Boxes();
        // An empty expected box means no box at all.
        if (*c.box == '\0') {
            EXPECT_TRUE(boxes.empty());
            continue;
        }
        ASSERT_EQ(boxes.size(), 1u);
        // Only the start of the box text is compared, while the status line must equal the warning
        // exactly.
        EXPECT_EQ(boxes[0].text.substr(0, std::string(c.box).size()), c.box);
        EXPECT_EQ(s.StatusLine(1), c.box);
    }
    // ABORT gives -3 and stops the run; with ignoreAll the texts are still
    // logged but nothing is asked.
    ui->SetDefaultAnswer(plat::IDABORT);
    const std::int64_t budget = 1;
    // ABORT returns -3 and raises StopFlag, which is reset so later tests run.
    EXPECT_EQ(WarnDiskSpace(s, -2, "C:\\g", 1, &budget), -3);
    EXPECT_EQ(StopFlag.load(), 1);
    StopFlag = 0;
    ui->ClearRecord();
    // The next call still returns -2 but asks nothing; the log read below proves the text was
    // written.
    EXPECT_EQ(WarnDiskSpace(s, -2, "C:\\h", 1, &budget), -2);
    EXPECT_TRUE(ui->Boxes().empty());
    plat::PumpMessages();
    EXPECT_NE(thtest::ReadFile(Linux(g_pLog->currentPath)).find("FILE: C:\\h - FILE SIZE"), std::string::npos);
}

}  // namespace
