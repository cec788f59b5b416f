// The item actions over real folders: UPDATE through the recycle folder and
// a temporary copy, PRUNE of files and folders, ADD into new folder trees
// with the ADD-criteria folder table, and the refusals.
#include <filesystem>
#include <string>
#include <vector>

#include "engine/actions.h"
#include "engine_fixture.h"
#include "platform/os/file.h"

namespace enginetest {
namespace {

const std::string kRecycle = "C:\\Logs\\TarvenholmRecycleFolder\\C Drive";

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// True when a line of the log ends with `first` and the next one with `second`.
bool LinesFollow(const std::string& log, const std::string& first, const std::string& second) {
    auto endsWith = [](const std::string& line, const std::string& end) {
        return line.size() >= end.size() && line.compare(line.size() - end.size(), end.size(), end) == 0;
    };
    std::string previous, line;
    for (std::size_t at = 0; at < log.size();) {
        std::size_t end = log.find('\n', at);
        if (end == std::string::npos) end = log.size();
        line = log.substr(at, end - at);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (endsWith(previous, first) && endsWith(line, second)) return true;
        previous = line;
        at = end + 1;
    }
    return false;
}

class Actions : public EngineStage {
protected:
    void SetUp() override {
        EngineStage::SetUp();
        settings().ignoreAll = 1;
        settings().subdir = 1;
        settings().add = 1;
        settings().update = 1;
        settings().prune = 1;
        SourceSide.location = "C:\\Orig";
        TargetSide.location = "C:\\Copy";
        sourceStatusLine.number = 2;
        targetStatusLine.number = 3;
        Write("C:\\Copy\\keep.txt", "k");
    }
    void TearDown() override {
        plat::testing::SimulateDiskFull("", 0);
        EngineStage::TearDown();
    }

    int Update(const std::string& original, const std::string& copy, int retry = 0) {
        const std::int64_t size = static_cast<std::int64_t>(Read(original).size());
        return UpdateItem(settings(), FtpJobTemplate, original, copy, size, 0, size, copyBudget, recycleBudget,
                          retry);
    }
    int Prune(const std::string& path, int isFolder = 0) {
        return PruneItem(settings(), FtpJobTemplate, isFolder, path, "", 0, recycleBudget, copyBudget);
    }
    int Add(const std::string& original, const std::string& copy, const std::string& key, int isFolder = 0) {
        const std::int64_t size = isFolder ? 0 : static_cast<std::int64_t>(Read(original).size());
        return AddItem(settings(), FtpJobTemplate, isFolder, original, copy, key, size, copyBudget);
    }

    // The log as written so far.
    std::string Log() {
        plat::PumpMessages();
        return LogText();
    }
    // Names of the temporary files left in a COPY folder.
    std::vector<std::string> Leftovers(const std::string& folder) const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(Linux(folder)))
            if (plat::IsTemporaryName(e.path().filename().string())) names.push_back(e.path().filename());
        return names;
    }

    std::int64_t copyBudget = -1;     // unknown space: no space check refuses
    std::int64_t recycleBudget = -1;
};

TEST_F(Actions, UpdateCutsTheOldFileIntoItsDriveFolderAndReplacesAnOlderBackup) {
    Write("C:\\Orig\\sub\\a.txt", "the new contents");
    std::filesystem::permissions(Linux("C:\\Orig\\sub\\a.txt"), std::filesystem::perms(0640));
    ASSERT_TRUE(plat::SetModificationTime("C:\\Orig\\sub\\a.txt", kStart - 86400));
    Write("C:\\Copy\\sub\\a.txt", "old");
    Write(kRecycle + "\\Copy\\sub\\a.txt", "an older backup");

    EXPECT_EQ(Update("C:\\Orig\\sub\\a.txt", "C:\\Copy\\sub\\a.txt"), ACTION_DONE);

    EXPECT_EQ(Read("C:\\Copy\\sub\\a.txt"), "the new contents");
    EXPECT_EQ(Read(kRecycle + "\\Copy\\sub\\a.txt"), "old");
    // The copy keeps what the next date/time/size comparison looks at.
    const plat::FileStatus copy = plat::GetFileStatus("C:\\Copy\\sub\\a.txt");
    EXPECT_EQ(copy.mtime, kStart - 86400);
    EXPECT_EQ(copy.mode, 0640u);
    EXPECT_TRUE(Leftovers("C:\\Copy\\sub").empty());
    EXPECT_EQ(ItemOutcomeFlags.itemUpdated, 1);
    EXPECT_EQ(ItemOutcomeFlags.itemPruned, 1);
    EXPECT_EQ(RunOutcomeFlags.runUpdateDone, 1);
    EXPECT_EQ(RunOutcomeFlags.runUpdateError, 0);
    EXPECT_EQ(settings().StatusLine(1), "UPDATE SUCCESSFUL: C:\\Orig\\sub\\a.txt to C:\\Copy\\sub\\a.txt.");
    const std::string log = Log();
    EXPECT_TRUE(Contains(log, "INFORMATION: *CUTTING* C:\\Copy\\sub\\a.txt TO PRUNE RECYCLE BIN FOR SAFETY BEFORE "
                              "UPDATING..."));
    EXPECT_TRUE(Contains(log, "FILE PRUNED TO TH RECYCLE FOLDER SUCCESSFULLY: C:\\Copy\\sub\\a.txt to " + kRecycle +
                                  "\\Copy\\sub\\a.txt."));
    EXPECT_TRUE(Contains(log, "INFORMATION: *CUTTING* C:\\Copy\\sub\\a.txt TO PRUNE RECYCLE BIN SUCCESSFUL!"));
}

TEST_F(Actions, ACopyThatFailsHalfWayLeavesTheCopyFileAsItWas) {
    Write("C:\\Orig\\a.txt", std::string(3 << 20, 'n'));
    Write("C:\\Copy\\a.txt", "old");
    plat::testing::SimulateDiskFull("C:\\Copy", 1 << 20);

    // With "/force_cut" the first failure is silent so that the caller can
    // unlock and retry; the retry reports.
    settings().forceCut = 1;
    EXPECT_EQ(Update("C:\\Orig\\a.txt", "C:\\Copy\\a.txt"), ACTION_FAILED);
    EXPECT_EQ(ItemOutcomeFlags.itemUpdateError, 0);
    EXPECT_EQ(Update("C:\\Orig\\a.txt", "C:\\Copy\\a.txt", 1), ACTION_FAILED);
    EXPECT_EQ(ItemOutcomeFlags.itemUpdateError, 1);
    EXPECT_EQ(RunOutcomeFlags.runUpdateError, 1);
    EXPECT_EQ(settings().StatusLine(1), "Could *NOT* UPDATE: C:\\Orig\\a.txt to C:\\Copy\\a.txt.");
    // The cause stands once, on the line before the reported failure, and
    // names the COPY file whose new version could not be written.
    const std::string full = "File ERROR!: C:\\Copy\\a.txt --- No space left on device";
    std::string log = Log();
    EXPECT_TRUE(LinesFollow(log, full, "Could *NOT* UPDATE: C:\\Orig\\a.txt to C:\\Copy\\a.txt.")) << log;
    EXPECT_EQ(log.find(full), log.rfind(full));

    EXPECT_EQ(Read("C:\\Copy\\a.txt"), "old");
    EXPECT_FALSE(Exists(kRecycle + "\\Copy\\a.txt"));
    EXPECT_TRUE(Leftovers("C:\\Copy").empty());
    EXPECT_FALSE(Contains(log, "*CUTTING*"));

    // An ADD that fails the same way leaves no file behind.
    ItemOutcomeFlags = ItemOutcomeFlagSet();
    EXPECT_EQ(Add("C:\\Orig\\a.txt", "C:\\Copy\\b.txt", ""), ACTION_DONE);
    EXPECT_EQ(ItemOutcomeFlags.itemAddError, 1);
    EXPECT_EQ(settings().StatusLine(1), "ERROR: Could *NOT* ADD: C:\\Orig\\a.txt to C:\\Copy\\b.txt.");
    EXPECT_TRUE(LinesFollow(Log(), "File ERROR!: C:\\Copy\\b.txt --- No space left on device",
                            "ERROR: Could *NOT* ADD: C:\\Orig\\a.txt to C:\\Copy\\b.txt."));
    EXPECT_FALSE(Exists("C:\\Copy\\b.txt"));
    EXPECT_TRUE(Leftovers("C:\\Copy").empty());

    // An ORIGINAL that cannot be read is named as the cause.
    plat::testing::SimulateDiskFull("", 0);
    ItemOutcomeFlags = ItemOutcomeFlagSet();
    EXPECT_EQ(AddItem(settings(), FtpJobTemplate, 0, "C:\\Orig\\gone.txt", "C:\\Copy\\gone.txt", "", 1, copyBudget),
              ACTION_DONE);
    EXPECT_TRUE(LinesFollow(Log(), "File ERROR!: C:\\Orig\\gone.txt --- No such file or directory",
                            "ERROR: Could *NOT* ADD: C:\\Orig\\gone.txt to C:\\Copy\\gone.txt."));
}

// The old version of a COPY file that cannot go into the recycle folder
// would be kept nowhere: the file is not replaced, and the UPDATE failed.
TEST_F(Actions, AnUpdateWhoseOldFileCannotBeKeptIsNotDone) {
    struct Case {
        const char* name;
        bool failMove;
        bool pauseRecycle;
    };
    for (const Case& c : {Case{"move fails", true, false}, Case{"recycle folder paused", false, true}}) {
        SCOPED_TRACE(c.name);
        Write("C:\\Orig\\a.txt", "new");
        Write("C:\\Copy\\a.txt", "old");
        ItemOutcomeFlags = ItemOutcomeFlagSet();
        Intercept = [&c](const std::string& line) -> std::optional<int> {
            if (c.failMove && Contains(line, " move /Y ")) return 1;
            return std::nullopt;
        };
        g_loggingPaused = c.pauseRecycle ? 1 : 0;

        EXPECT_EQ(Update("C:\\Orig\\a.txt", "C:\\Copy\\a.txt"), ACTION_FAILED);
        EXPECT_EQ(Read("C:\\Copy\\a.txt"), "old");
        EXPECT_FALSE(Exists(kRecycle + "\\Copy\\a.txt"));
        // The prune is never reported as done, nor the UPDATE.
        EXPECT_EQ(ItemOutcomeFlags.itemPruned, 0);
        EXPECT_EQ(ItemOutcomeFlags.itemPruneError, 1);
        EXPECT_EQ(ItemOutcomeFlags.itemUpdated, 0);
        EXPECT_EQ(ItemOutcomeFlags.itemUpdateError, 1);
        EXPECT_TRUE(Leftovers("C:\\Copy").empty());
        g_loggingPaused = 0;
        EXPECT_TRUE(Contains(Log(), "*ERROR*: *CUTTING* C:\\Copy\\a.txt TO PRUNE RECYCLE BIN WAS NOT SUCCESSFUL.  THE "
                                    "FILE IS *NOT* REPLACED: ITS OLD VERSION WOULD BE KEPT NOWHERE."));
    }
}

TEST_F(Actions, AbortToTheCutsErrorReplacesNothing) {
    settings().ignoreAll = 0;
    ui->AnswerWhenContains("Could *NOT* PRUNE:", plat::IDABORT);
    Intercept = [](const std::string& line) -> std::optional<int> {
        if (Contains(line, " move /Y ")) return 1;
        return std::nullopt;
    };
    Write("C:\\Orig\\a.txt", "new");
    Write("C:\\Copy\\a.txt", "old");

    EXPECT_EQ(Update("C:\\Orig\\a.txt", "C:\\Copy\\a.txt"), ACTION_ABORT);
    EXPECT_EQ(Read("C:\\Copy\\a.txt"), "old");
    EXPECT_TRUE(Leftovers("C:\\Copy").empty());
    EXPECT_EQ(StopFlag.load(), 1);
}

TEST_F(Actions, AFailedTransferFromAnFtpOriginalPutsTheOldCopyFileBack) {
    // The FTP client writes the COPY file itself, so the old one is cut
    // first; the transfer fails here (FTP access is not built in yet).
    settings().originalKind = LOCATION_FTP;
    Write("C:\\Copy\\a.txt", "old");

    EXPECT_EQ(UpdateItem(settings(), FtpJobTemplate, "~:\\a.txt", "C:\\Copy\\a.txt", 3, 3, 0, copyBudget,
                         recycleBudget, 0),
              ACTION_FAILED);
    EXPECT_EQ(Read("C:\\Copy\\a.txt"), "old");
    EXPECT_FALSE(Exists(kRecycle + "\\Copy\\a.txt"));
    EXPECT_EQ(ItemOutcomeFlags.itemUpdateError, 1);
}

TEST_F(Actions, PruneMovesFilesAndFoldersIntoTheRecycleFolder) {
    Write("C:\\Copy\\x.txt", "x");
    Write("C:\\Copy\\sub\\c.txt", "c");
    Write("C:\\Copy\\sub\\deeper\\d.txt", "d");

    EXPECT_EQ(Prune("C:\\Copy\\x.txt"), ACTION_DONE);
    EXPECT_FALSE(Exists("C:\\Copy\\x.txt"));
    EXPECT_EQ(Read(kRecycle + "\\Copy\\x.txt"), "x");
    EXPECT_EQ(ItemOutcomeFlags.itemPruned, 1);

    // Without "/subdir" a folder is left alone.
    settings().subdir = 0;
    EXPECT_EQ(Prune("C:\\Copy\\sub", 1), ACTION_DONE);
    EXPECT_TRUE(Exists("C:\\Copy\\sub\\c.txt"));
    settings().subdir = 1;
    EXPECT_EQ(Prune("C:\\Copy\\sub", 1), ACTION_DONE);
    EXPECT_FALSE(Exists("C:\\Copy\\sub"));
    EXPECT_EQ(Read(kRecycle + "\\Copy\\sub\\deeper\\d.txt"), "d");
    EXPECT_EQ(ItemOutcomeFlags.itemFolderPruned, 1);
    EXPECT_EQ(RunOutcomeFlags.runPruneDone, 1);
    EXPECT_EQ(RunOutcomeFlags.runPruneError, 0);

    const std::string log = Log();
    // The recycle parent is made once for both items of C:\Copy.
    const std::string created = "INFORMATION: CREATED NEW TH RECYCLE DIRECTORY SUCCESSFULLY: " + kRecycle +
                                "\\Copy prepared for PRUNING C:\\Copy\\x.txt.";
    EXPECT_TRUE(Contains(log, created));
    EXPECT_EQ(log.find("CREATED NEW TH RECYCLE DIRECTORY"), log.rfind("CREATED NEW TH RECYCLE DIRECTORY"));
    EXPECT_TRUE(Contains(log, "FOLDER *PRUNED* TO TH RECYCLE DIRECTORY SUCCESSFULLY: C:\\Copy\\sub to " + kRecycle +
                                  "\\Copy\\sub."));
}

// A path pruned once as a folder and once as a file (in either order): the
// recycle folder holds the latest at that very path, as the log names it.
TEST_F(Actions, TheLatestPruneOfAPathStandsAtThatPathWhateverItsKind) {
    // A folder, then a file of its name.
    Write("C:\\Copy\\x\\inner.txt", "old folder");
    ASSERT_EQ(Prune("C:\\Copy\\x", 1), ACTION_DONE);
    Write("C:\\Copy\\x", "new file");
    EXPECT_EQ(Prune("C:\\Copy\\x"), ACTION_DONE);
    EXPECT_FALSE(Exists("C:\\Copy\\x"));
    EXPECT_EQ(Read(kRecycle + "\\Copy\\x"), "new file");
    EXPECT_TRUE(Contains(Log(), "FILE PRUNED TO TH RECYCLE FOLDER SUCCESSFULLY: C:\\Copy\\x to " + kRecycle +
                                    "\\Copy\\x."));

    // A file, then a folder of its name.
    Write("C:\\Copy\\y", "old file");
    ASSERT_EQ(Prune("C:\\Copy\\y"), ACTION_DONE);
    Write("C:\\Copy\\y\\inner.txt", "new folder");
    EXPECT_EQ(Prune("C:\\Copy\\y", 1), ACTION_DONE);
    EXPECT_FALSE(Exists("C:\\Copy\\y"));
    EXPECT_EQ(Read(kRecycle + "\\Copy\\y\\inner.txt"), "new folder");
    EXPECT_EQ(RunOutcomeFlags.runPruneError, 0);
    // Nothing is left beside them.
    EXPECT_TRUE(Leftovers(kRecycle + "\\Copy").empty());
}

TEST_F(Actions, ARecycleFolderThatWasPurgedIsPreparedAgain) {
    Write("C:\\Copy\\x.txt", "x");
    Write("C:\\Copy\\y.txt", "y");
    EXPECT_EQ(Prune("C:\\Copy\\x.txt"), ACTION_DONE);

    EXPECT_EQ(PurgeRecycleFolder(g_recycleFolder), 0);
    EXPECT_FALSE(Exists(kRecycle));
    EXPECT_EQ(Prune("C:\\Copy\\y.txt"), ACTION_DONE);
    EXPECT_EQ(Read(kRecycle + "\\Copy\\y.txt"), "y");

    // So is one that vanished between two passes.
    std::filesystem::remove_all(Linux(kRecycle));
    ForgetLastCreatedFolder();
    EXPECT_EQ(Prune("C:\\Copy\\keep.txt"), ACTION_DONE);
    EXPECT_EQ(Read(kRecycle + "\\Copy\\keep.txt"), "k");
}

TEST_F(Actions, NoActionPrunesOrReplacesADriveRootTheCopyRootOrAPathOutsideItsRoot) {
    Write("C:\\Orig\\a.txt", "original");
    Write("C:\\Outside\\a.txt", "outside");
    const std::string refusal = "*PRUNE* ERROR: TARVENHOLM CANNOT PRUNE THE WHOLE DRIVE FOR SAFETY REASONS: FOLDER ";
    struct Case {
        std::string path;
        int isFolder;
    };
    for (const Case& c : {Case{"C:\\", 1}, Case{"C:", 1}, Case{"C:\\Copy", 1}, Case{"c:\\copy\\", 1},
                          Case{"C:\\Copy\\..\\Orig\\a.txt", 0}, Case{"C:\\Copy\\..", 1}, Case{"C:\\Copy\\.", 1}}) {
        SCOPED_TRACE(c.path);
        RunOutcomeFlags = RunOutcomeFlagSet();
        ItemOutcomeFlags = ItemOutcomeFlagSet();
        EXPECT_EQ(Prune(c.path, c.isFolder), ACTION_REFUSED);
        EXPECT_EQ(settings().StatusLine(1).rfind(refusal + c.path + " to ", 0), 0u);
        EXPECT_EQ(ItemOutcomeFlags.itemPruneError, 1);
        EXPECT_EQ(RunOutcomeFlags.runPruneError, 1);
        EXPECT_EQ(RunOutcomeFlags.runPruneDone, 0);
    }
    EXPECT_EQ(Update("C:\\Orig\\a.txt", "C:\\Copy\\..\\Outside\\a.txt"), ACTION_REFUSED);
    EXPECT_EQ(ItemOutcomeFlags.itemUpdateError, 1);
    EXPECT_EQ(Add("C:\\Orig\\a.txt", "C:\\Copy\\..\\Elsewhere\\a.txt", ""), ACTION_REFUSED);
    EXPECT_EQ(ItemOutcomeFlags.itemAddError, 1);

    EXPECT_EQ(Read("C:\\Orig\\a.txt"), "original");
    EXPECT_EQ(Read("C:\\Outside\\a.txt"), "outside");
    EXPECT_FALSE(Exists("C:\\Elsewhere"));
    EXPECT_TRUE(Exists("C:\\Copy\\keep.txt"));
    EXPECT_FALSE(Exists(kRecycle));

    // ABORT to the refusal ends the pass.
    settings().ignoreAll = 0;
    ui->SetDefaultAnswer(plat::IDABORT);
    EXPECT_EQ(Prune("C:\\Copy", 1), ACTION_ABORT);
}

TEST_F(Actions, PruneWithoutTheRecycleFolderOrOnAnFtpCopyIsNeverReportedAsDone) {
    Write("C:\\Copy\\x.txt", "x");
    g_loggingPaused = 1;
    EXPECT_EQ(Prune("C:\\Copy\\x.txt"), ACTION_REFUSED);
    EXPECT_TRUE(Exists("C:\\Copy\\x.txt"));
    EXPECT_EQ(ItemOutcomeFlags.itemPruned, 0);
    EXPECT_EQ(ItemOutcomeFlags.itemPruneError, 1);
    g_loggingPaused = 0;

    // FTP access only logs a prune as not supported; with "/force_cut" too
    // it is reported at once, as no unlock can help.
    settings().copyKind = LOCATION_FTP;
    settings().forceCut = 1;
    for (int isFolder : {0, 1}) {
        SCOPED_TRACE(isFolder);
        ItemOutcomeFlags = ItemOutcomeFlagSet();
        EXPECT_EQ(Prune("~:\\site\\x.txt", isFolder), ACTION_FAILED);
        EXPECT_EQ(settings().StatusLine(1),
                  "Could *NOT* PRUNE -  PRUNING CURRENTLY NOT FOR USE AT FTP WEB LOCATION.");
        EXPECT_EQ(ItemOutcomeFlags.itemPruned + ItemOutcomeFlags.itemFolderPruned, 0);
        EXPECT_EQ(ItemOutcomeFlags.itemPruneError, 1);
    }
}

TEST_F(Actions, NotEnoughSpaceRefusesTheCopyWithItsErrorFlags) {
    Write("C:\\Orig\\big.txt", std::string(2000, 'b'));
    copyBudget = 1000;
    EXPECT_EQ(Add("C:\\Orig\\big.txt", "C:\\Copy\\big.txt", ""), ACTION_FAILED);
    EXPECT_FALSE(Exists("C:\\Copy\\big.txt"));
    EXPECT_EQ(ItemOutcomeFlags.itemAddError, 1);
    EXPECT_EQ(RunOutcomeFlags.runAddError, 1);
    EXPECT_EQ(RunOutcomeFlags.runAddDone, 0);
    EXPECT_EQ(copyBudget, 1000);
    EXPECT_TRUE(Contains(settings().StatusLine(1), "WARNING: NOT ENOUGH DISK SPACE ON TARGET DRIVE"));
}

// A copy is planned against the free space, as it is now, of the file
// system that holds the COPY folder it goes to: a disk mounted below the
// COPY counts on its own, and the walk's budget is never more than what
// the COPY root's file system has left.
TEST_F(Actions, ACopyIsPlannedAgainstTheFreeSpaceOfTheFileSystemItGoesTo) {
    g_walk.targetRoot = "C:\\Copy\\";
    plat::testing::OverrideFolderBytes("C:\\Copy", 500000000, 900000000);
    plat::testing::OverrideFolderBytes("C:\\Copy\\small", 3000, 100000);
    Write("C:\\Orig\\big.txt", std::string(2000, 'b'));
    copyBudget = 1000000000;  // as the listing's " Dir(s) " line once said
    EXPECT_EQ(Add("C:\\Orig\\big.txt", "C:\\Copy\\small\\one.txt", ""), ACTION_DONE);
    EXPECT_EQ(copyBudget, 1000000000);
    // That disk has filled up meanwhile.
    plat::testing::OverrideFolderBytes("C:\\Copy\\small", 1000, 100000);
    EXPECT_EQ(Add("C:\\Orig\\big.txt", "C:\\Copy\\small\\two.txt", ""), ACTION_FAILED);
    EXPECT_TRUE(Contains(settings().StatusLine(1), "WARNING: NOT ENOUGH DISK SPACE ON TARGET DRIVE"));
    EXPECT_TRUE(Contains(settings().StatusLine(1), "SPACE REMAINING: 1000 bytes"));
    EXPECT_FALSE(Exists("C:\\Copy\\small\\two.txt"));
    EXPECT_EQ(Add("C:\\Orig\\big.txt", "C:\\Copy\\elsewhere.txt", ""), ACTION_DONE);
    EXPECT_EQ(copyBudget, 500000000 - 2000);
    plat::testing::OverrideFolderBytes("", 0, 0);
}

TEST_F(Actions, AddIntoANewFolderTreeMemorisesTheFolderForTheItemsBelowIt) {
    Write("C:\\Orig\\new\\deep\\f.txt", "f");
    Write("C:\\Orig\\new\\deep\\g.txt", "g");

    EXPECT_EQ(Add("C:\\Orig\\new\\deep\\f.txt", "C:\\Copy\\new\\deep\\f.txt", "new\\deep\\"), ACTION_DONE);
    EXPECT_EQ(Read("C:\\Copy\\new\\deep\\f.txt"), "f");
    EXPECT_EQ(ItemOutcomeFlags.itemAdded, 1);
    EXPECT_EQ(RunOutcomeFlags.runAddDone, 1);
    EXPECT_EQ(AddCriteriaFolderTable.addFolderTop, 0);
    EXPECT_EQ(AddCriteriaFolderTable.entries[0], "new\\deep\\");
    // The next file of the folder neither makes it again nor memorises it twice.
    EXPECT_EQ(Add("C:\\Orig\\new\\deep\\g.txt", "C:\\Copy\\new\\deep\\g.txt", "new\\deep\\"), ACTION_DONE);
    EXPECT_EQ(AddCriteriaFolderTable.addFolderTop, 0);

    // The items below it are found in the table (and added without search).
    const std::string below = "new\\deep\\more\\";
    EXPECT_EQ(FindAddCriteriaFolder(settings(), &below), 0);
    EXPECT_EQ(AddCriteriaFolderTable.addFolderHit, 0);

    const std::string log = Log();
    EXPECT_TRUE(Contains(log, "INFORMATION: CREATED NEW DIRECTORY SUCCESSFULLY: C:\\Orig\\new\\deep\\f.txt to "
                              "C:\\Copy\\new\\deep."));
    EXPECT_TRUE(Contains(log, "NEW *ADD* CRITERIA FOLDER MEMORIZED - new\\deep\\ - FOLDER NUMBER: 0"));
    EXPECT_EQ(log.find("CREATED NEW DIRECTORY"), log.rfind("CREATED NEW DIRECTORY"));
    EXPECT_TRUE(Contains(log, "ADDED FILE SUCCESSFULLY: C:\\Orig\\new\\deep\\g.txt to C:\\Copy\\new\\deep\\g.txt."));
}

TEST_F(Actions, FolderAddMemorisesOnlyAFolderItMade) {
    std::filesystem::create_directories(Linux("C:\\Orig\\made"));
    std::filesystem::create_directories(Linux("C:\\Copy\\there"));

    EXPECT_EQ(Add("C:\\Orig\\made", "C:\\Copy\\made", "made", 1), ACTION_DONE);
    EXPECT_TRUE(Exists("C:\\Copy\\made"));
    EXPECT_EQ(ItemOutcomeFlags.itemFolderCreated, 1);
    EXPECT_EQ(settings().StatusLine(1), "NEW *ADD* CRITERIA FOLDER MEMORIZED - made - FOLDER NUMBER: 0");

    // A folder that was there already holds items of its own: they are searched.
    ItemOutcomeFlags = ItemOutcomeFlagSet();
    EXPECT_EQ(Add("C:\\Orig\\there", "C:\\Copy\\there", "there", 1), ACTION_DONE);
    EXPECT_EQ(ItemOutcomeFlags.itemFolderCreated, 1);
    EXPECT_EQ(settings().StatusLine(1), "DIRECTORY ALREADY *EXISTS* IN COPY: C:\\Orig\\there to C:\\Copy\\there.");
    EXPECT_EQ(AddCriteriaFolderTable.addFolderTop, 0);

    // A full table takes no more.
    AddCriteriaFolderTable.addFolderTop = kAddCriteriaFolderSlots - 1;
    EXPECT_EQ(Add("C:\\Orig\\made", "C:\\Copy\\more", "more", 1), ACTION_DONE);
    EXPECT_EQ(settings().StatusLine(1),
              "MAXIMUM *ADD* CRITERIA FOLDERS REACHED.  COULD NOT ADD - more - FOLDER NUMBER: 19999");
    EXPECT_EQ(AddCriteriaFolderTable.addFolderTop, kAddCriteriaFolderSlots - 1);
    EXPECT_NE(AddCriteriaFolderTable.entries[kAddCriteriaFolderSlots - 1], "more");
}

TEST_F(Actions, AddOfAFileThatIsAlreadyThereKeepsTheOldOneInTheRecycleFolder) {
    Write("C:\\Orig\\a.txt", "new");
    Write("C:\\Copy\\a.txt", "old");
    std::filesystem::create_directories(Linux("C:\\Copy\\dir.txt"));

    EXPECT_EQ(Add("C:\\Orig\\a.txt", "C:\\Copy\\a.txt", ""), ACTION_DONE);
    EXPECT_EQ(Read("C:\\Copy\\a.txt"), "new");
    EXPECT_EQ(Read(kRecycle + "\\Copy\\a.txt"), "old");
    EXPECT_EQ(ItemOutcomeFlags.itemAdded, 1);

    // A folder in the file's place is never replaced.
    ItemOutcomeFlags = ItemOutcomeFlagSet();
    EXPECT_EQ(Add("C:\\Orig\\a.txt", "C:\\Copy\\dir.txt", ""), ACTION_DONE);
    EXPECT_EQ(ItemOutcomeFlags.itemAddError, 1);
    EXPECT_TRUE(std::filesystem::is_directory(Linux("C:\\Copy\\dir.txt")));
    EXPECT_FALSE(Exists(kRecycle + "\\Copy\\dir.txt"));
}

TEST(AddCriteriaFolders, FindTakesTheInnermostLiveEntryThatHoldsTheFolder) {
    struct Case {
        std::vector<std::string> entries;  // index 0 up
        std::optional<std::string> folder;
        int hit;
    };
    const std::string marker = kAddFolderEmptyMarker;
    const Case cases[] = {
        {{"sub\\new"}, "sub\\newer\\", -1},
        {{"sub\\new"}, "sub\\new\\x\\", 0},
        {{"sub\\new"}, "sub\\new", 0},
        {{"sub\\", "sub\\newer"}, "sub\\newer\\", 1},
        {{"sub\\newer", "sub\\"}, "sub\\newer\\", 1},
        {{"Sub\\"}, "sub\\x\\", -1},
        {{"sub\\", marker}, "sub\\x\\", 0},
        {{"", "sub\\"}, "", 0},
        {{"sub\\"}, "", -1},
        {{""}, "sub\\", -1},
        {{"sub\\"}, std::nullopt, -1},
    };
    RunSettings& settings = *g_pSettings;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder.value_or("(none)"));
        for (std::string& entry : AddCriteriaFolderTable.entries) entry = marker;
        for (std::size_t i = 0; i < c.entries.size(); ++i) AddCriteriaFolderTable.entries[i] = c.entries[i];
        AddCriteriaFolderTable.addFolderTop = static_cast<int>(c.entries.size()) - 1;
        EXPECT_EQ(FindAddCriteriaFolder(settings, c.folder ? &*c.folder : nullptr), c.hit);
        EXPECT_EQ(AddCriteriaFolderTable.addFolderHit, c.hit);
    }
}

TEST(AddCriteriaFolders, ReleaseMovesTheTopDownPastFreeEntries) {
    RunSettings& settings = *g_pSettings;
    AddCriteriaFolderRecord& table = AddCriteriaFolderTable;
    for (std::string& entry : table.entries) entry = kAddFolderEmptyMarker;
    table.entries[0] = "a\\";
    table.entries[1] = "b\\";
    table.entries[2] = "c\\";
    table.addFolderTop = 2;

    ReleaseAddCriteriaFolder(settings, -1);
    ReleaseAddCriteriaFolder(settings, 1);
    EXPECT_EQ(table.addFolderTop, 2);
    EXPECT_EQ(table.entries[1], kAddFolderEmptyMarker);
    ReleaseAddCriteriaFolder(settings, 2);
    EXPECT_EQ(table.addFolderTop, 0);
    ReleaseAddCriteriaFolder(settings, 0);
    EXPECT_EQ(table.addFolderTop, -1);
}

}  // namespace
}  // namespace enginetest
