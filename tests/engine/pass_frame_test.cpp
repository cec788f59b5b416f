// The frames of both passes over real folders: the listing commands and
// work files, list-only requests, the location checks, the failed and the
// vanished listings, the walk's refusals, and what the threads post.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>

#include "core/cmdline.h"
#include "engine/engine.h"
#include "engine_fixture.h"

namespace enginetest {
namespace {

const std::string kOrgList = "C:\\Logs\\tarvenholm_file_list_org.txt";
const std::string kCopyList = "C:\\Logs\\tarvenholm_file_list_copy.txt";

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// An entry line of a listing: a file of the given size, or "<DIR>".
std::string Entry(const std::string& size, const std::string& name) {
    const std::string column = size == "<DIR>" ? "   <DIR>         " : std::string(17 - size.size(), ' ') + size;
    return "12/14/2026  10:05 PM " + column + " " + name;
}

class PassFrame : public EngineStage {
protected:
    // C:\Orig and C:\Copy with the same two files and a subfolder.
    void TwoFolders() {
        for (const char* root : {"C:\\Orig", "C:\\Copy"}) {
            Write(std::string(root) + "\\a.txt", "alpha");
            Write(std::string(root) + "\\b.dat", "beta");
            Write(std::string(root) + "\\sub\\c.txt", "gamma");
        }
        UseFolders("C:\\Orig", "C:\\Copy");
    }

    // The listing commands of the pass, in order of their text (the COPY is
    // listed while the ORIGINAL is), the work file that a listing made
    // early goes to shown as "<early>".
    std::vector<std::string> ListingCommands() {
        std::vector<std::string> out;
        for (std::string line : CommandsWith("dir ")) {
            const std::string early = "C:\\Logs\\.tarvenholm-part-";
            const std::size_t at = line.find(early);
            if (at != std::string::npos) line.replace(at, early.size() + 10, "<early>");
            out.push_back(line);
        }
        std::sort(out.begin(), out.end());
        return out;
    }

    // The names of the log folder in the reserved temporary form.
    std::vector<std::string> TemporariesInLogFolder() {
        std::vector<std::string> out;
        for (const auto& entry : std::filesystem::directory_iterator(Linux("C:\\Logs"))) {
            const std::string name = entry.path().filename().string();
            if (name.rfind(".tarvenholm-part-", 0) == 0) out.push_back(name);
        }
        return out;
    }

    // The ORIGINAL's listing command waits until the COPY's, made meanwhile,
    // has written its listing; then `original` (a stop, a failure) happens.
    void OriginalListedAfterTheCopy(std::function<std::optional<int>()> original) {
        Intercept = [this, original](const std::string& line) -> std::optional<int> {
            if (line.rfind("dir \"C:\\Copy\"", 0) == 0) {
                const int code = plat::RunCommand(line);
                std::lock_guard<std::mutex> lock(earlyMutex_);
                copyListed_ = true;
                earlyDone_.notify_all();
                return code;
            }
            if (line.rfind("dir \"C:\\Orig\"", 0) != 0) return std::nullopt;
            std::unique_lock<std::mutex> lock(earlyMutex_);
            // Only a bound against a hang: the COPY's listing is at most a
            // moment away.
            copyListedMeanwhile_ = earlyDone_.wait_for(lock, std::chrono::seconds(60), [this] { return copyListed_; });
            lock.unlock();
            return original();
        };
    }
    std::mutex earlyMutex_;
    std::condition_variable earlyDone_;
    bool copyListed_ = false;
    bool copyListedMeanwhile_ = false;

    // The ORIGINAL's listing command writes the given bytes as its listing.
    void OriginalListingIs(const std::string& bytes) {
        Intercept = [this, bytes](const std::string& line) -> std::optional<int> {
            if (!Contains(line, "tarvenholm_file_list_org.txt")) return std::nullopt;
            Write(kOrgList, bytes);
            return 0;
        };
    }
};

TEST_F(PassFrame, ComparePassListsBothFoldersAndFinishesOnce) {
    TwoFolders();
    settings().pruneChecking = 1;
    EXPECT_EQ(RunCompare(), 0);

    // Without subfolders: a TAB before the ORIGINAL's list path, a blank before the COPY's.
    EXPECT_EQ(ListingCommands(), (std::vector<std::string>{"dir \"C:\\Copy\" /o:n > \"<early>\"",
                                                          "dir \"C:\\Orig\" /o:n >\t\"" + kOrgList + "\""}));
    EXPECT_EQ(CommandsWith("cd "), (std::vector<std::string>{"cd \"C:\\Orig\"", "cd \"C:\\Copy\""}));
    EXPECT_TRUE(Contains(Read(kOrgList), " Directory of C:\\Orig\r\n"));
    EXPECT_TRUE(Contains(Read(kOrgList), " a.txt\r\n"));
    EXPECT_TRUE(Contains(Read(kCopyList), " Directory of C:\\Copy\r\n"));
    // Created empty in every pass; the compare pass adds a line per match.
    EXPECT_TRUE(Exists("C:\\Logs\\tarvenholm_file_manifest_list_lost.txt"));
    EXPECT_EQ(Read("C:\\Logs\\tarvenholm_file_translation_list.txt"),
              "SRC: C:\\Orig\\a.txt, TAR: C:\\Copy\\a.txt\nSRC: C:\\Orig\\b.dat, TAR: C:\\Copy\\b.dat\n");

    EXPECT_EQ(settings().StatusLine(1), "FOLDERS are IDENTICAL! ...PRIOR TO PRUNE CHECKING...");
    EXPECT_EQ(settings().StatusLine(2), "BINARY CHK ONLY");
    EXPECT_EQ(settings().StatusLine(3), "");
    EXPECT_EQ(Posted(WM_RUN_FINISHED), 1);
    EXPECT_EQ(messages.back().msg, WM_RUN_FINISHED);
    EXPECT_EQ(settings().originalListed.load(), 1);
    EXPECT_EQ(settings().copyListed.load(), 1);
    EXPECT_EQ(g_walk.sourceRoot, "C:\\Orig\\");
    EXPECT_EQ(g_walk.targetRoot, "C:\\Copy\\");
    EXPECT_EQ(g_walk.readPosition, g_walk.sourceLength);
    for (const RunBuffer& buffer : RunBuffers) EXPECT_FALSE(buffer.Held());
    EXPECT_FALSE(g_passFiles.sourceList);
    const std::string log = LogText();
    EXPECT_TRUE(Contains(log, "Listing Original Files..."));
    EXPECT_TRUE(Contains(log, "Freeing Buffers...Completed!"));
}

TEST_F(PassFrame, SubfoldersListBothSidesRecursively) {
    TwoFolders();
    settings().subdir = 1;
    settings().dtTmSize = 1;
    EXPECT_EQ(RunCompare(), 0);
    EXPECT_EQ(ListingCommands(), (std::vector<std::string>{"dir \"C:\\Copy\" /o:n /s > \"<early>\"",
                                                          "dir \"C:\\Orig\" /o:n /s > \"" + kOrgList + "\""}));
    EXPECT_TRUE(Contains(Read(kOrgList), " Directory of C:\\Orig\\sub\r\n"));
    EXPECT_EQ(settings().StatusLine(2), "DT/TM/SIZE CHK ONLY");
}

TEST_F(PassFrame, OriginalListOnlyAppendsTheListingToTheLog) {
    TwoFolders();
    settings().copy = "C:\\NoSuchCopy";  // the COPY is neither checked nor listed
    settings().waitSeconds = 30;
    settings().listOriginalOnly = 1;
    EXPECT_EQ(RunCompare(), RUN_LIST_ONLY);

    EXPECT_EQ(settings().listOriginalOnly.load(), 0);
    EXPECT_EQ(settings().StatusLine(1), "SPECIAL TASK COMPLETED IN TARVENHOLM.");
    EXPECT_EQ(Posted(WM_SHOW_ORIGINAL_LISTING), 1);
    EXPECT_EQ(Posted(WM_RUN_FINISHED), 1);
    EXPECT_TRUE(CommandsWith(kCopyList).empty());
    EXPECT_TRUE(CommandsWith("NoSuchCopy").empty());
    EXPECT_FALSE(Exists("C:\\NoSuchCopy"));
    const std::string log = LogText();
    EXPECT_TRUE(Contains(log, "JUST RETRIEVING DIRECTORY LISTING FOR *ORIGINAL* - PLEASE WAIT..."));
    EXPECT_TRUE(Contains(log, "DISPLAYING DIRECTORY LISTING FOR *ORIGINAL*"));
    // The listing itself, appended by "type".
    EXPECT_TRUE(Contains(log, " Directory of C:\\Orig\r\n"));
    EXPECT_TRUE(Contains(log, " b.dat\r\n"));
    // No pause after a list-only request.
    EXPECT_FALSE(Contains(log, "Waiting 30 seconds"));
}

TEST_F(PassFrame, CopyListOnlyNeverListsTheOriginal) {
    TwoFolders();
    settings().original = "C:\\NoSuchOriginal";
    settings().listOriginalOnly = 0;
    settings().listCopyOnly = 1;
    EXPECT_EQ(RunCompare(), RUN_LIST_ONLY);
    EXPECT_EQ(settings().listCopyOnly.load(), 0);
    EXPECT_EQ(CommandsWith("dir "), (std::vector<std::string>{"dir \"C:\\Copy\" /o:n > \"" + kCopyList + "\""}));
    EXPECT_EQ(Posted(WM_SHOW_COPY_LISTING), 1);
    EXPECT_EQ(Posted(WM_SHOW_ORIGINAL_LISTING), 0);
    EXPECT_TRUE(Contains(LogText(), " Directory of C:\\Copy\r\n"));
}

TEST_F(PassFrame, BothListOnlyRequestsServeTheOriginalFirst) {
    TwoFolders();
    settings().listOriginalOnly = 1;
    settings().listCopyOnly = 1;
    EXPECT_EQ(RunCompare(), RUN_LIST_ONLY);
    EXPECT_EQ(settings().listOriginalOnly.load(), 0);
    EXPECT_EQ(settings().listCopyOnly.load(), 1);
    EXPECT_EQ(Posted(WM_SHOW_ORIGINAL_LISTING), 1);
    EXPECT_EQ(Posted(WM_SHOW_COPY_LISTING), 0);
}

TEST_F(PassFrame, MissingOriginalIsRefused) {
    TwoFolders();
    settings().original = "C:\\Gone";
    EXPECT_EQ(RunCompare(), RUN_FATAL);
    EXPECT_EQ(settings().StatusLine(1), "FOLDER NOT FOUND: C:\\Gone");
    EXPECT_TRUE(CommandsWith("dir ").empty());
    EXPECT_EQ(Posted(WM_RUN_FINISHED), 1);
}

TEST_F(PassFrame, MissingCopyIsCreatedOnlyWhenAddIsOnAndAccepted) {
    struct {
        const char* what;
        int add;
        int answer;
        int result;
        bool created;
        const char* line1;
    } const cases[] = {
        {"ADD off", 0, plat::IDRETRY, RUN_FATAL, false, "FOLDER NOT FOUND: C:\\Copy\\new\\deep"},
        {"ADD on, declined", 1, plat::IDABORT, RUN_FATAL, false, "FOLDER NOT CREATED!\nEXITING..."},
        // The new COPY root is empty: both files are added to it.
        {"ADD on, accepted", 1, plat::IDRETRY, -30, true, "FOLDERS are DIFFERENT!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TwoFolders();
        settings().copy = "C:\\Copy\\new\\deep";
        settings().add = c.add;
        ui = &plat::UseScriptedUi();
        ui->AnswerWhenContains("*ADD* REQUIRED NOW", c.answer);
        ui->SetDefaultAnswer(plat::IDRETRY);
        EXPECT_EQ(RunCompare(), c.result);
        EXPECT_EQ(Exists("C:\\Copy\\new\\deep"), c.created);
        EXPECT_EQ(settings().StatusLine(1), c.line1);
        EXPECT_EQ(BoxShown("FOLDER *ADD* REQUIRED NOW: C:\\Copy\\new\\deep."), c.add == 1);
        if (c.created) {
            EXPECT_TRUE(Contains(LogText(), "FOLDER C:\\Copy\\new\\deep *ADDED* SUCCESSFULLY!"));
            EXPECT_EQ(CommandsWith("dir \"C:\\Copy\\new\\deep\"").size(), 1u);
        }
    }
}

TEST_F(PassFrame, FileLocationsListTheFileUnderItsFolder) {
    TwoFolders();
    settings().original = "C:\\Orig\\a.txt";
    settings().copy = "C:\\Copy\\a.txt";
    settings().modeOrg = MODE_FILE;
    settings().modeCopy = MODE_FILE;
    EXPECT_EQ(RunCompare(), 0);
    EXPECT_EQ(ListingCommands(), (std::vector<std::string>{"dir \"C:\\Copy\\a.txt\" /o:n > \"<early>\"",
                                                          "dir \"C:\\Orig\\a.txt\" /o:n >\t\"" + kOrgList + "\""}));
    // No folder test for file locations.
    EXPECT_TRUE(CommandsWith("cd ").empty());
    const std::string listing = Read(kOrgList);
    EXPECT_TRUE(Contains(listing, " Directory of C:\\Orig\r\n"));
    EXPECT_TRUE(Contains(listing, " a.txt\r\n"));
    EXPECT_FALSE(Contains(listing, "b.dat"));
    EXPECT_EQ(SourceSide.location, "C:\\Orig");
    EXPECT_EQ(g_walk.sourceRoot, "C:\\Orig\\");
    EXPECT_EQ(g_walk.targetRoot, "C:\\Copy\\");
    EXPECT_EQ(settings().StatusLine(1), "FILES are IDENTICAL!");
}

TEST_F(PassFrame, WildcardsAreRefusedInFolderLocationsOnly) {
    TwoFolders();
    settings().original = "C:\\Orig\\*.txt";
    EXPECT_EQ(RunCompare(), RUN_STOPPED);
    EXPECT_TRUE(BoxShown("ORIGINAL FOLDER CANNOT CONTAIN A WILDCARD CHARACTER ( * OR ? )  PLEASE CORRECT AND "
                         "RESTART."));
    EXPECT_TRUE(CommandsWith("dir ").empty());

    settings().original = "C:\\Orig";
    settings().copy = "C:\\Copy\\?.txt";
    ui->ClearRecord();
    EXPECT_EQ(RunCompare(), RUN_STOPPED);
    EXPECT_TRUE(BoxShown("COPIED FOLDER CANNOT CONTAIN A WILDCARD CHARACTER ( * OR ? )  PLEASE CORRECT AND "
                         "RESTART."));
    EXPECT_TRUE(CommandsWith("dir ").empty());

    // A wildcard in file mode lists its matches.
    settings().original = "C:\\Orig\\*.txt";
    settings().copy = "C:\\Copy\\*.txt";
    settings().modeOrg = MODE_FILE;
    settings().modeCopy = MODE_FILE;
    EXPECT_EQ(RunCompare(), 0);
    const std::string listing = Read(kOrgList);
    EXPECT_TRUE(Contains(listing, " a.txt\r\n"));
    EXPECT_FALSE(Contains(listing, "b.dat"));
    EXPECT_EQ(g_walk.sourceRoot, "C:\\Orig\\");
}

// A COPY in file mode is written only under the ORIGINAL file's own name:
// a run that can act with a COPY file named otherwise is refused before
// any listing.
TEST_F(PassFrame, AFileModeCopyOfAnotherNameIsRefusedWhenTheRunCanAct) {
    TwoFolders();
    ui->SetDefaultAnswer(plat::IDRETRY);
    struct Case {
        const char* what;
        const char* original;
        int originalMode;
        const char* copy;
        int add, update, prune;
        bool refused;
    } const cases[] = {
        {"another name, ADD on", "C:\\Orig\\a.txt", MODE_FILE, "C:\\Copy\\b.dat", 1, 0, 0, true},
        {"another name, PRUNE on", "C:\\Orig\\a.txt", MODE_FILE, "C:\\Copy\\b.dat", 0, 0, 1, true},
        {"a folder ORIGINAL, UPDATE on", "C:\\Orig", MODE_FOLDER, "C:\\Copy\\a.txt", 0, 1, 0, true},
        {"another name, nothing to do but compare", "C:\\Orig\\a.txt", MODE_FILE, "C:\\Copy\\b.dat", 0, 0, 0,
         false},
        {"the same name", "C:\\Orig\\a.txt", MODE_FILE, "C:\\Copy\\a.txt", 1, 1, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        settings().original = c.original;
        settings().copy = c.copy;
        settings().modeOrg = c.originalMode;
        settings().modeCopy = MODE_FILE;
        settings().add = c.add;
        settings().update = c.update;
        settings().prune = c.prune;
        ui->ClearRecord();
        const std::size_t before = CommandsWith("dir ").size();
        const int r = RunCompare();
        EXPECT_EQ(r == RUN_STOPPED, c.refused) << r;
        EXPECT_EQ(BoxShown("IS NOT NAMED AS THE *ORIGINAL*"), c.refused);
        EXPECT_EQ(CommandsWith("dir ").size() == before, c.refused);
    }
    EXPECT_EQ(Read("C:\\Copy\\a.txt"), "alpha");
    EXPECT_EQ(Read("C:\\Copy\\b.dat"), "beta");
}

TEST_F(PassFrame, PromptModeAsksFolderOrFileAndKeepsTheAnswer) {
    TwoFolders();
    settings().modeOrg = MODE_PROMPT;
    settings().modeCopy = MODE_PROMPT;
    ui->AnswerWhenContains("*ORIGINAL*", plat::IDYES);
    ui->AnswerWhenContains("*COPY*", plat::IDYES);
    EXPECT_EQ(RunCompare(), 0);
    EXPECT_EQ(settings().modeOrg.load(), MODE_FOLDER);
    EXPECT_EQ(settings().modeCopy.load(), MODE_FOLDER);
    EXPECT_TRUE(BoxShown("*ORIGINAL*\n\nIS:\n\nC:\\Orig\n\na FOLDER?"));
    EXPECT_GE(Posted(WM_PROGRESS_CHANGED), 2);
}

TEST_F(PassFrame, AFailedListingOfAnExistingFolderEndsThePass) {
    TwoFolders();
    Write(kOrgList, " Directory of C:\\Orig\r\n" + Entry("5", "stale.txt") + "\r\n");
    Intercept = [](const std::string& line) -> std::optional<int> {
        if (line.rfind("dir \"C:\\Orig\"", 0) == 0) return 1;  // the listing fails, the folder is there
        return std::nullopt;
    };
    EXPECT_EQ(RunCompare(), RUN_FATAL);
    EXPECT_EQ(settings().StatusLine(1),
              "*ERROR* IN CREATING DIRECTORY LISTING FOR *ORIGINAL*: C:\\Orig ( EXIT CODE 1 )\nEXITING...");
    // The listing of the earlier pass was deleted before the command ran.
    EXPECT_FALSE(Exists(kOrgList));
    EXPECT_TRUE(CommandsWith(kCopyList).empty());
}

// The COPY is listed while the ORIGINAL is; a pass that ends at the
// ORIGINAL's listing leaves the COPY's listing file of the earlier pass as
// it was, and nothing of the listing made meanwhile.
TEST_F(PassFrame, APassEndedAtTheOriginalsListingLeavesTheCopysListingAsItWas) {
    struct Case {
        const char* what;
        std::function<std::optional<int>()> original;
        int result;
    };
    const std::vector<Case> cases = {
        {"failed", [] { return std::optional<int>(1); }, RUN_FATAL},
        {"stopped",
         [] {
             StopFlag = 1;  // the End button, while the ORIGINAL is listed
             return std::optional<int>();
         },
         RUN_STOPPED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TwoFolders();
        const std::string earlier = " Directory of C:\\Copy\r\n" + Entry("5", "stale.txt") + "\r\n";
        Write(kCopyList, earlier);
        copyListed_ = copyListedMeanwhile_ = false;
        StopFlag = 0;
        OriginalListedAfterTheCopy(c.original);
        EXPECT_EQ(RunCompare(), c.result);
        EXPECT_TRUE(copyListedMeanwhile_);
        EXPECT_EQ(Read(kCopyList), earlier);
        EXPECT_EQ(TemporariesInLogFolder(), std::vector<std::string>());
        EXPECT_FALSE(Contains(LogText(), "Listing Copied Files..."));
        StopFlag = 0;
    }
}

TEST_F(PassFrame, ANoMatchListingOfAFileLocationIsNoError) {
    TwoFolders();
    settings().original = "C:\\Orig\\a.txt";
    settings().copy = "C:\\Copy\\missing.txt";
    settings().modeOrg = MODE_FILE;
    settings().modeCopy = MODE_FILE;
    // The ORIGINAL file is only missing from the COPY.
    EXPECT_EQ(RunCompare(), RUN_ONLY_MISSING);
    EXPECT_TRUE(Contains(Read(kCopyList), " Directory of C:\\Copy\r\n"));
    EXPECT_FALSE(Contains(Read(kCopyList), "missing.txt"));
}

TEST_F(PassFrame, PrunePassOverAVanishedOriginalPrunesNothing) {
    TwoFolders();
    settings().prune = 1;
    settings().pruneChecking = 1;
    settings().usernameOrg = "org-user";
    settings().usernameCopy = "copy-user";
    std::filesystem::remove_all(Linux("C:\\Orig"));

    EXPECT_EQ(RunPrune(), RUN_FATAL);
    // The walked COPY is listed into the SourceSide's work file, the ORIGINAL into the other: the
    // listing made early failed, so it is made again at its step, alone.
    EXPECT_EQ(ListingCommands(), (std::vector<std::string>{"dir \"C:\\Copy\" /o:n >\t\"" + kOrgList + "\"",
                                                          "dir \"C:\\Orig\" /o:n > \"<early>\"",
                                                          "dir \"C:\\Orig\" /o:n > \"" + kCopyList + "\""}));
    EXPECT_EQ(SourceSide.user, "copy-user");
    EXPECT_EQ(TargetSide.user, "org-user");
    EXPECT_EQ(sourceStatusLine.number, 3);
    EXPECT_EQ(targetStatusLine.number, 2);
    EXPECT_EQ(settings().StatusLine(1), "FATAL *ERROR* IN TARVENHOLM\nPLEASE INVESTIGATE LOGS.");
    EXPECT_TRUE(BoxShown("*ERROR*: ORIGINAL FOLDER NOT FOUND: C:\\Orig - NOTHING IS PRUNED."));
    EXPECT_TRUE(Contains(LogText(), "*ERROR*: ORIGINAL FOLDER NOT FOUND: C:\\Orig - NOTHING IS PRUNED."));
    EXPECT_FALSE(g_passFiles.sourceList);
    // Nothing of the COPY moved.
    EXPECT_EQ(Read("C:\\Copy\\a.txt"), "alpha");
    EXPECT_EQ(Read("C:\\Copy\\sub\\c.txt"), "gamma");
    EXPECT_TRUE(std::filesystem::is_empty(Linux(g_recycleFolder)));
    EXPECT_EQ(Posted(WM_RUN_FINISHED), 1);
}

TEST_F(PassFrame, PrunePassOverAnOriginalThatIsThereRunsToTheEnd) {
    TwoFolders();
    settings().prune = 1;
    EXPECT_EQ(RunPrune(), 0);
    EXPECT_EQ(settings().StatusLine(1), "COPY FOLDER DOES *NOT* need PRUNING!");
    EXPECT_EQ(settings().StatusLine(2), "BINARY CHK ONLY");
    EXPECT_EQ(settings().prunePass.load(), 1);
    EXPECT_TRUE(Contains(LogText(), "PRUNE CHECKING: Listing Original Files..."));
}

TEST_F(PassFrame, TheWalkSplitsLinesAtAnyRunOfLineEnds) {
    TwoFolders();
    // LF alone, CR LF, blank lines and a CR run; the last entry lies outside
    // the ORIGINAL's root and ends the pass, naming its folder.
    OriginalListingIs(" Volume in drive C has no label.\n\n Directory of C:\\Orig\r\n\r\n" + Entry("5", "a.txt") +
                      "\n" + Entry("<DIR>", ".") + "\r\r\n Directory of C:\\Elsewhere\n" + Entry("5", "x.txt"));
    EXPECT_EQ(RunCompare(), RUN_FATAL);
    EXPECT_EQ(settings().StatusLine(1),
              "Parsing *ERROR* in Creating Relative Path for ORIGINAL!: C:\\Elsewhere\\, C:\\Orig\\");
    EXPECT_TRUE(BoxShown("Parsing *ERROR* in Creating Relative Path for ORIGINAL!"));
    EXPECT_EQ(g_walk.crTally, 4);
}

TEST_F(PassFrame, ALineTooLongEndsThePassAsAFailure) {
    for (std::size_t length : {8096u, 8200u}) {
        SCOPED_TRACE(length);
        TwoFolders();
        const std::string name(length - 39, 'n');
        OriginalListingIs(" Directory of C:\\Orig\r\n" + Entry("5", name) + "\r\n");
        ui->ClearRecord();
        EXPECT_EQ(RunCompare(), RUN_LINE_TOO_LONG);
        EXPECT_EQ(settings().StatusLine(1).rfind("Parsing *ERROR* in Original!: 12/14/2026", 0), 0u);
        EXPECT_TRUE(BoxShown("Parsing *ERROR* in Original!"));
        // The interpreter's own "Length ERROR!" report comes with the longer line.
        EXPECT_EQ(BoxShown("Length ERROR!"), length >= 8135);
        EXPECT_EQ(settings().StatusLine(2), "BINARY CHK ONLY");
    }
}

// An exception that no step of the walk catches ends the pass with its
// cause told: memory that the system refused, or the exception's words.
// (What an interrupted copy left in the COPY is removed inside the walk.)
TEST_F(PassFrame, AnEndOfTheWalkThatNoStepCatchesNamesItsCause) {
    struct Case {
        std::function<void()> fail;
        const char* cause;
    };
    const Case cases[] = {
        {[] { throw std::bad_alloc(); }, "Cannot allocate memory"},
        {[] { throw std::runtime_error("the disk went away"); }, "the disk went away"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cause);
        TwoFolders();
        Write("C:\\Copy\\.tarvenholm-part-abcdefghij\\x.txt", "left by a killed run");
        Intercept = [&c](const std::string& line) -> std::optional<int> {
            if (Contains(line, " rd /S /Q ")) c.fail();
            return std::nullopt;
        };
        const std::size_t logBefore = LogText().size();
        ui->ClearRecord();
        EXPECT_EQ(RunCompare(), RUN_FATAL);
        Intercept = nullptr;
        const std::string told = std::string("ERROR reading folder lists! --- ") + c.cause;
        EXPECT_EQ(settings().StatusLine(1), "ERROR reading folder lists!");
        EXPECT_TRUE(Contains(LogText().substr(logBefore), told)) << LogText().substr(logBefore);
        EXPECT_TRUE(BoxShown(told));
    }
}

TEST_F(PassFrame, AListingThatFillsItsBufferIsRefused) {
    TwoFolders();
    const std::size_t bufferSize = 3 * 65536;  // bufSize 1
    const std::string head = " Directory of C:\\Orig\r\n";
    for (std::size_t total : {bufferSize, bufferSize - 1}) {
        SCOPED_TRACE(total);
        OriginalListingIs(head + std::string(total - head.size(), '\n'));
        const int r = RunCompare();
        const bool overrun = Contains(settings().StatusLine(1), "BUFFER OVERRUN");
        EXPECT_EQ(overrun, total == bufferSize);
        EXPECT_EQ(r, total == bufferSize ? RUN_FATAL : RUN_OK);
    }
    EXPECT_TRUE(Contains(LogText(), "ERROR: BUFFER OVERRUN ON READING ORIGINAL DIRECTORY LIST.\n"));
}

TEST_F(PassFrame, AnEmptyOriginalListingIsAnError) {
    TwoFolders();
    OriginalListingIs("");
    EXPECT_EQ(RunCompare(), RUN_FATAL);
    EXPECT_EQ(settings().StatusLine(1), "ERROR: NO FOLDERS OR FILES FOUND IN ORIGINAL.");
}

TEST_F(PassFrame, FreeSpaceOfADriveWhoseSizeReadsZeroIsNoDivision) {
    TwoFolders();
    plat::testing::OverrideDriveBytes('C', 0, 0);
    EXPECT_EQ(RunCompare(), 0);
    EXPECT_EQ(settings().progressValues[3].load(), 0);
    EXPECT_EQ(settings().progressValues[4].load(), 0);
    plat::testing::OverrideDriveBytes('C', 250, 1000);
    EXPECT_EQ(RunCompare(), 0);
    EXPECT_EQ(settings().progressValues[3].load(), 25);
    EXPECT_EQ(copySpaceBudget, 250);
    plat::testing::OverrideDriveBytes(0, 0, 0);
}

TEST_F(PassFrame, AnEmptyCopyListingIsNoErrorInThePrunePass) {
    TwoFolders();
    OriginalListingIs("");  // the walked COPY's listing in the prune pass
    EXPECT_EQ(RunPrune(), 0);
    EXPECT_EQ(g_walk.sourceLength, 0u);
    // The end of the pass shows the walk as complete.
    EXPECT_EQ(settings().progressValues[2].load(), 100);
}

TEST_F(PassFrame, BufferSizesOutsideTheirRangeNeverReachTheAllocation) {
    TwoFolders();
    for (int size : {0, -3, MAX_BUF_SIZE + 1}) {
        SCOPED_TRACE(size);
        settings().bufSize = size;
        EXPECT_EQ(RunCompare(), RUN_FATAL);
        EXPECT_EQ(settings().StatusLine(1).rfind("ERROR: BUFFER SIZE ", 0), 0u);
        for (const RunBuffer& buffer : RunBuffers) EXPECT_FALSE(buffer.Held());
    }
    settings().bufSize = 2;
    EXPECT_EQ(RunCompare(), 0);
    EXPECT_EQ(ReadBufferSize, 2 * 65536);
    EXPECT_EQ(ListBufferSize, 6 * 65536);
}

TEST_F(PassFrame, TheTimeWindowNoticeIsShownAndItsAbortStops) {
    TwoFolders();
    settings().timeWindowMinutes = 5;
    ui->AnswerWhenContains("*TIME WINDOW*", plat::IDABORT);
    EXPECT_EQ(RunCompare(), RUN_STOPPED);
    EXPECT_TRUE(BoxShown("*TIME WINDOW* *TIME COMPENSATION* IS *ON*: 0 Hours, 5 Minutes Plus or Minus Grace."));
    EXPECT_EQ(settings().StatusLine(1), "User Abort!");
    EXPECT_TRUE(CommandsWith("dir ").empty());
}

// A run that ends before its set-up is through reports its own result,
// never the summary of the run before it in the same session.
TEST_F(PassFrame, ASecondRunStoppedAtItsStartReportsItsOwnResult) {
    TwoFolders();
    Write("C:\\Orig\\new.txt", "new");
    Write("C:\\Copy\\extra.txt", "extra");
    settings().ignoreAll = 1;
    settings().add = 1;
    settings().prune = 1;
    settings().pruneChecking = 1;
    ASSERT_EQ(RunCompare(), -30);
    ASSERT_EQ(RunPrune(), -40);

    // The next run: prune checking off, ABORT at the time-window notice.
    settings().ignoreAll = 0;
    settings().pruneChecking = 0;
    settings().timeWindowMinutes = 5;
    ui->AnswerWhenContains("*TIME WINDOW*", plat::IDABORT);
    EXPECT_EQ(RunCompare(), RUN_STOPPED);
    EXPECT_EQ(settings().StatusLine(1), "User Abort!");
    EXPECT_EQ(CompareSummaryCode, 0);

    // A prune pass that the End button stops as it begins.
    settings().timeWindowMinutes = 0;
    StopFlag = 1;
    EXPECT_EQ(RunPrune(), RUN_STOPPED);
    EXPECT_EQ(settings().StatusLine(1), "User Abort!");
    EXPECT_EQ(PruneSummaryCode, 0);
}

// The scan progress at the end of a run is the scan of that run: one that
// searches nothing shows none, whatever the run before it scanned.
TEST_F(PassFrame, ASecondRunThatSearchesNothingShowsNoScanProgress) {
    TwoFolders();
    ASSERT_EQ(RunCompare(), 0);
    ASSERT_GT(settings().progressValues[1].load(), 0);

    settings().progressValues[1] = 0;  // as Start sets it
    settings().fileExclude.text = ".txt;.dat";
    SplitFilterList(settings().fileExclude);
    EXPECT_EQ(RunCompare(), 0);
    EXPECT_EQ(settings().progressValues[1].load(), 0);
}

TEST_F(PassFrame, TheResumeFileIsBackedUpInEveryPass) {
    TwoFolders();
    EXPECT_EQ(RunCompare(), 0);
    EXPECT_FALSE(Exists(g_resumeFile + ".bak"));

    Write(g_resumeFile, "C:\\Orig\\b.dat");
    Write(g_resumeFile + ".bak", "old");
    settings().prune = 1;
    EXPECT_EQ(RunPrune(), 0);
    EXPECT_EQ(Read(g_resumeFile + ".bak"), "C:\\Orig\\b.dat");
    EXPECT_TRUE(Contains(LogText(), "*RESUME* BACKUP: Backed Up Resume File - " + g_resumeFile +
                                        " - to Resume Backup File - " + g_resumeFile + ".bak"));
}

// A backup that cannot be made (a folder stands in its place) is told as
// not made, with its cause, and the pass goes on.
TEST_F(PassFrame, AResumeBackupThatCannotBeMadeIsNotToldAsMade) {
    TwoFolders();
    Write(g_resumeFile, "C:\\Orig\\b.dat");
    Write(g_resumeFile + ".bak\\inside.txt", "in the way");
    EXPECT_EQ(RunCompare(), 0);
    const std::string log = LogText();
    EXPECT_FALSE(Contains(log, "*RESUME* BACKUP: Backed Up")) << log;
    EXPECT_TRUE(Contains(log, "*RESUME* BACKUP: Could *NOT* Back Up Resume File - " + g_resumeFile +
                                  " - to Resume Backup File - " + g_resumeFile + ".bak --- File exists"))
        << log;
    EXPECT_EQ(Read(g_resumeFile + ".bak\\inside.txt"), "in the way");
}

TEST_F(PassFrame, TheWaitIsOneSleepOnTheClockAfterTheSummary) {
    TwoFolders();
    settings().waitSeconds = 7;
    const std::int64_t before = plat::SteadyMs();
    EXPECT_EQ(RunCompare(), 0);
    EXPECT_GE(plat::SteadyMs() - before, 7000);
    EXPECT_TRUE(Contains(LogText(), "Waiting 7 seconds while showing results..."));
}

TEST_F(PassFrame, AStopDuringThePassEndsItAsUserAbort) {
    TwoFolders();
    settings().pruneChecking = 1;
    Intercept = [](const std::string& line) -> std::optional<int> {
        if (line.rfind("dir \"C:\\Copy\"", 0) == 0) StopFlag = 1;  // the End button
        return std::nullopt;
    };
    EXPECT_EQ(RunCompare(), RUN_STOPPED);
    EXPECT_EQ(settings().StatusLine(1), "User Abort! ...PRIOR TO PRUNE CHECKING...");
    EXPECT_EQ(Posted(WM_RUN_FINISHED), 1);
    EXPECT_TRUE(Contains(LogText(), "Freeing Buffers..."));
}

TEST_F(PassFrame, AnFtpLocationWithALoginIsRefusedWithoutShowingIt) {
    TwoFolders();
    settings().original = "ftp://ann:s3cret@example.org/web";
    settings().originalKind = LOCATION_FTP;
    EXPECT_EQ(RunCompare(), RUN_STOPPED);
    EXPECT_TRUE(BoxShown("ORIGINAL LOCATION CANNOT CONTAIN A USER NAME OR PASSWORD"));
    EXPECT_TRUE(CommandsWith("ping").empty());
    for (const std::string& text : BoxTexts()) EXPECT_FALSE(Contains(text, "s3cret"));
    EXPECT_FALSE(Contains(LogText(), "s3cret"));
    EXPECT_FALSE(Contains(settings().StatusLine(1), "s3cret"));
}

TEST_F(PassFrame, AnFtpSideThatDoesNotAnswerIsFatal) {
    TwoFolders();
    settings().copy = "ftp://example.org:2121/site";
    settings().copyKind = LOCATION_FTP;
    Intercept = [](const std::string& line) -> std::optional<int> {
        if (line.rfind("ping ", 0) == 0) return 1;
        return std::nullopt;
    };
    EXPECT_EQ(RunCompare(), RUN_FATAL);
    EXPECT_EQ(CommandsWith("ping"), (std::vector<std::string>{"ping -w 1000 example.org"}));
    EXPECT_EQ(settings().StatusLine(1), "*ERROR*: CONNECTION TO FOLDER example.org:2121 ON INTERNET NOT FOUND!\nEXITING...");
    EXPECT_EQ(FtpJobTemplate.direction, 0);
    EXPECT_EQ(FtpJobTemplate.site, "example.org:2121");
}

}  // namespace
}  // namespace enginetest
