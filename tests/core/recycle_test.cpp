#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/log_fixture.h"

namespace {

using logtest::LogStage;

using Recycle = LogStage;

const char* const kFolder = "C:\\Logs\\TarvenholmRecycleFolder";
const std::string kUnlocked = "*TH RECYCLE FOLDER* WAS *UNLOCKED* SUCCESSFULLY FOR NEW TARVENHOLM SESSION";
const std::string kPurged = "*TH RECYCLE FOLDER* WAS *PURGED* SUCCESSFULLY FOR NEW TARVENHOLM SESSION";
const std::string kCreated = "*TH RECYCLE DIRECTORY* WAS *CREATED* SUCCESSFULLY FOR NEW TARVENHOLM SESSION";
const std::string kPurgeWarning = "WARNING: *ERROR* PURGING TH RECYCLE FOLDER.  DISABLING LOGGING AND PRUNING!";
const std::string kCreationWarning =
    "WARNING: *ERROR* CREATING TH RECYCLE DIRECTORY.  DISABLING LOGGING AND PRUNING!";

std::vector<std::string> Commands3(const std::string& f) {
    return {"if exist \"" + f + "\" attrib -r -a -s -h \"" + f + "\" /s", "if exist \"" + f + "\" rd /S /Q \"" + f + "\"",
            "if NOT exist \"" + f + "\" md \"" + f + "\""};
}

std::vector<std::string> LineTexts(const std::vector<std::string>& lines, std::size_t skip) {
    std::vector<std::string> texts;
    for (std::size_t i = skip; i < lines.size(); ++i) texts.push_back(lines[i].substr(20));
    return texts;
}

TEST_F(Recycle, CreatedAtStartForItsOwnerOnly) {
    StartLog();
    struct stat st {};
    ASSERT_EQ(stat(drives.OnC("Logs/TarvenholmRecycleFolder").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(g_pSettings->StatusLine(1), kCreated);
    EXPECT_EQ(g_loggingPaused.load(), 0);
}

// A log folder on a drive that does not exist: the warning box, and the
// system runs without log and without PRUNE.
TEST_F(Recycle, CreationFailureAtStart) {
    g_logFolder = "Q:\\Logs";
    g_recycleFolder = g_logFolder + "\\TarvenholmRecycleFolder";
    StartLog();
    // The writer gives up on the missing drive first, then the warning.
    ASSERT_FALSE(ui->Boxes().empty());
    EXPECT_EQ(ui->Boxes().back().text, kCreationWarning);
    EXPECT_EQ(g_pLog->disabled.load(), 1);
    EXPECT_EQ(g_loggingPaused.load(), 1);
    EXPECT_FALSE(g_pLog->logFile && g_pLog->logFile->IsOpen());
}

// A file where the recycle folder belongs: no folder was created, and the
// file is left as it is.
TEST_F(Recycle, AFileInItsPlaceIsAFailureToCreateIt) {
    const std::string place = drives.OnC("Logs/TarvenholmRecycleFolder");
    thtest::WriteFile(place, "not a folder");
    StartLog();
    EXPECT_EQ(g_pSettings->StatusLine(1), kCreationWarning);
    ASSERT_FALSE(ui->Boxes().empty());
    EXPECT_EQ(ui->Boxes().back().text, kCreationWarning);
    EXPECT_EQ(g_loggingPaused.load(), 1);
    EXPECT_NE(PurgeRecycleFolder(kFolder), 0);
    EXPECT_EQ(ui->Boxes().back().text, kCreationWarning);
    EXPECT_EQ(thtest::ReadFile(place), "not a folder");
}

TEST_F(Recycle, PurgeEmptiesAndCreatesAgain) {
    StartLog();
    thtest::WriteFile(drives.OnC("Logs/TarvenholmRecycleFolder/a/old.txt"), "old");
    thtest::WriteFile(drives.OnC("Logs/TarvenholmRecycleFolder/THResumeFile.txt"), "r");
    ClearCommands();
    EXPECT_EQ(PurgeRecycleFolder(kFolder), 0);
    EXPECT_EQ(Commands(), Commands3(kFolder));
    EXPECT_TRUE(plat::GetFileStatus(kFolder).isFolder);
    EXPECT_FALSE(thtest::Exists(drives.OnC("Logs/TarvenholmRecycleFolder/a")));
    EXPECT_FALSE(thtest::Exists(drives.OnC("Logs/TarvenholmRecycleFolder/THResumeFile.txt")));
    EXPECT_EQ(LineTexts(LogLines(1), 2), (std::vector<std::string>{kUnlocked, kPurged, kCreated}));

    // A folder that does not exist: attrib and rd are skipped and count as
    // done, md creates it. Steps and '\' at the end are normalised first.
    std::filesystem::remove_all(drives.OnC("Logs/TarvenholmRecycleFolder"));
    ClearCommands();
    EXPECT_EQ(PurgeRecycleFolder("C:\\Logs\\.\\x\\..\\TarvenholmRecycleFolder\\"), 0);
    EXPECT_EQ(Commands(), Commands3(kFolder));
    EXPECT_TRUE(plat::GetFileStatus(kFolder).isFolder);
}

// Nothing but the recycle folder itself is ever purged.
TEST_F(Recycle, PurgeRefusals) {
    StartLog();
    thtest::WriteFile(drives.OnC("Logs/keep.txt"), "k");
    thtest::WriteFile(drives.OnC("elsewhere/keep.txt"), "k");
    ASSERT_EQ(symlink(drives.OnC("elsewhere").c_str(), drives.OnC("TarvenholmRecycleFolder").c_str()), 0);
    ClearCommands();
    for (const char* path : {"C:\\", "D:\\", "\\", "/", "C:", "Logs", "TarvenholmRecycleFolder", "C:\\Logs",
                             "C:\\Logs\\TarvenholmRecycleFolder\\..", "C:\\Logs\\TarvenholmRecycleFolder\\..\\..",
                             "C:\\Logs\\TarvenholmRecycleFolderX",
                             "C:\\TarvenholmRecycleFolder", "C:\\Logs\\Tarvenholm\"RecycleFolder"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(PurgeRecycleFolder(path), 1);
        EXPECT_TRUE(Commands().empty());
    }
    EXPECT_TRUE(thtest::Exists(drives.OnC("Logs/keep.txt")));
    EXPECT_TRUE(thtest::Exists(drives.OnC("elsewhere/keep.txt")));
    EXPECT_EQ(g_pLog->disabled.load(), 0);
}

// rd fails (the folder is held open): the box, logging and pruning off, and
// md still runs; the folder being there, it exits with 0.
TEST_F(Recycle, RemoveFailureTurnsLoggingAndPruningOff) {
    StartLog();
    failWhen = " rd /S /Q ";
    EXPECT_EQ(PurgeRecycleFolder(kFolder), 0);
    ASSERT_EQ(ui->Boxes().size(), 1u);
    EXPECT_EQ(ui->Boxes()[0].text, kPurgeWarning);
    EXPECT_EQ(g_pLog->disabled.load(), 1);
    EXPECT_EQ(g_loggingPaused.load(), 1);
    EXPECT_EQ(Commands().size(), 5u);  // opening editor, start-up md, then attrib, rd, md
    // The lines after the warning are dropped; the warning itself is logged.
    EXPECT_EQ(LineTexts(LogLines(1), 2), (std::vector<std::string>{kUnlocked, kPurgeWarning}));
    EXPECT_EQ(g_pSettings->StatusLine(1), kCreated);
    // A progress notification cannot turn the log on again.
    ApplyLoggingPaused(*g_pLog);
    EXPECT_EQ(g_pLog->disabled.load(), 1);
}

}  // namespace
