// Whole runs of the executable from the command line, as a script runs it:
// what the run did, what its exit status says, and how it ends when it is
// told to stop.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "e2e/program.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using thtest::RunTarvenholm;

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Every file below a folder, by relative path ('/' separators), with its
// content; a folder has a final '/' and no content.
std::map<std::string, std::string> Tree(const std::string& root) {
    std::map<std::string, std::string> files;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::recursive_directory_iterator(); ++it)
        files[fs::relative(it->path(), root).string() + (it->is_directory() ? "/" : "")] =
            it->is_directory() ? std::string() : thtest::ReadFile(it->path().string());
    return files;
}

class CommandLine : public ::testing::Test {
protected:
    // An ORIGINAL with two files and a COPY that lacks one and holds
    // another that the ORIGINAL does not have.
    void SetUp() override {
        thtest::WriteFile(drives.OnC("orig/a.txt"), "a");
        thtest::WriteFile(drives.OnC("orig/new.txt"), "new");
        thtest::WriteFile(drives.OnC("copy/a.txt"), "a");
        thtest::WriteFile(drives.OnC("copy/gone.txt"), "gone");
    }

    std::vector<std::string> Args(const std::string& original, const std::string& copy,
                                  const std::vector<std::string>& more) const {
        std::vector<std::string> args{"/original=", original, "/copy=", copy, "/mode=", "folder", "/ignore",
                                      "/start", "/end", "/log_path=", "C:\\Logs"};
        args.insert(args.end(), more.begin(), more.end());
        return args;
    }

    std::string Recycled(const std::string& rel) const {
        return thtest::ReadFile(drives.OnC("Logs/TarvenholmRecycleFolder/C Drive/" + rel));
    }

    thtest::TempDrives drives;
};

TEST_F(CommandLine, PruneAloneRunsItsPassWhileItemsAreMissingFromTheCopy) {
    const auto run = RunTarvenholm(drives, Args("C:\\orig", "C:\\copy", {"/prune"}));
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(Tree(drives.OnC("copy")), (std::map<std::string, std::string>{{"a.txt", "a"}}));
    EXPECT_EQ(Recycled("copy/gone.txt"), "gone");
}

TEST_F(CommandLine, EverySpellingOfALocationSynchronisesLikeItsPlainSpelling) {
    struct Spelling {
        std::string original, copy;
    };
    const Spelling spellings[] = {
        {"C:\\x\\..\\orig", "C:\\copy\\sub\\..\\..\\copy"},
        {"C:\\\\orig", "C:\\\\copy"},
        {"C:\\orig\\.", "C:\\.\\copy\\."},
        {"C:\\orig\\\\", "C:\\copy\\\\"},
        {drives.OnC("x/../orig"), drives.OnC("copy//")},
    };
    for (const Spelling& s : spellings) {
        SCOPED_TRACE(s.original + " and " + s.copy);
        fs::remove_all(drives.OnC("copy"));
        thtest::WriteFile(drives.OnC("copy/gone.txt"), "gone");
        const auto run = RunTarvenholm(drives, Args(s.original, s.copy, {"/add", "/update", "/prune"}));
        EXPECT_EQ(run.exitCode, 0) << run.output;
        EXPECT_EQ(Tree(drives.OnC("copy")), Tree(drives.OnC("orig")));
        EXPECT_EQ(Recycled("copy/gone.txt"), "gone");
        EXPECT_EQ(run.output.find("ERROR"), std::string::npos) << run.output;
        // A location that a spelling made unfindable says "FOLDER NOT FOUND: ..."
        EXPECT_EQ(run.output.find(" NOT FOUND: "), std::string::npos) << run.output;
    }
}

// Under "/start /end" the exit status tells how the run went.
TEST_F(CommandLine, ExitStatusTellsTheOutcome) {
    fs::create_directories(drives.OnC("copy/x"));  // a folder where the ORIGINAL has a file
    thtest::WriteFile(drives.OnC("orig/x"), "file x");
    const struct {
        const char* what;
        std::string original;
        std::vector<std::string> more;
        int status;
    } cases[] = {
        {"a run without error", "C:\\orig", {"/prune"}, 0},
        {"an ADD that failed", "C:\\orig", {"/add"}, 2},
        {"an ORIGINAL that is not there", "C:\\nowhere", {"/add"}, 3},
        {"a run that Start refuses", "", {"/add"}, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto run = RunTarvenholm(drives, Args(c.original, "C:\\copy", c.more));
        EXPECT_EQ(run.exitCode, c.status) << run.output;
    }
}

// A mistyped key refuses the command line before anything is done.
TEST_F(CommandLine, AnUnknownKeyIsRefusedWithABoxThatNamesIt) {
    const auto run = RunTarvenholm(drives, Args("C:\\orig", "C:\\copy", {"/add", "/pruen"}));
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(Contains(run.output, "UNKNOWN OPTION ON THE COMMAND LINE: /pruen")) << run.output;
    EXPECT_FALSE(fs::exists(drives.OnC("copy/new.txt")));
    EXPECT_FALSE(fs::exists(drives.OnC("Logs")));
}

// Every log file of the log folder, in the order of their names.
std::string Logs(const thtest::TempDrives& drives) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(drives.OnC("Logs"), ec))
        if (e.path().extension() == ".thl") names.push_back(e.path().string());
    std::sort(names.begin(), names.end());
    std::string text;
    for (const auto& name : names) text += thtest::ReadFile(name);
    return text;
}

// SIGINT and SIGTERM act as the End button: the item in hand is finished,
// the run stops before the next one, the dialog closes as End closes it and
// the log with it, and the exit status says that the run was stopped.
// Without a run the dialog simply closes. A second signal while stopping
// ends the program at once.
TEST_F(CommandLine, StopSignalsStopTheRunAtTheNextItem) {
    thtest::WriteFile(drives.OnC("orig/z.txt"), "z");
    for (int number : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(number);
        fs::remove(drives.OnC("copy/new.txt"));
        fs::remove_all(drives.OnC("Logs"));
        // Without "/ignore" the run waits for the answer to its first question.
        thtest::Program program(drives,
                                {"/original=", "C:\\orig", "/copy=", "C:\\copy", "/mode=", "folder", "/add",
                                 "/prune", "/prune_checking", "/start", "/end", "/log_path=", "C:\\Logs"},
                                "", true);
        ASSERT_TRUE(program.AwaitOutput("*ADD* REQUIRED NOW: C:\\orig\\new.txt")) << program.Output();
        program.Signal(number);
        ASSERT_TRUE(program.Await([&] { return Contains(Logs(drives), "Processing Aborted!"); }));
        program.Type("ignore\n");  // the question in hand is answered: that ADD goes ahead
        ASSERT_TRUE(program.AwaitEnd());
        EXPECT_EQ(program.Wait(), 4) << program.Output();
        EXPECT_EQ(thtest::ReadFile(drives.OnC("copy/new.txt")), "new");
        EXPECT_FALSE(fs::exists(drives.OnC("copy/z.txt")));
        EXPECT_EQ(thtest::ReadFile(drives.OnC("copy/gone.txt")), "gone");  // no prune pass
        const std::string log = Logs(drives);
        EXPECT_TRUE(Contains(log, "User Abort!")) << log;
        EXPECT_TRUE(log.ends_with("\tEnding TARVENHOLM Dialog...\r\n")) << log;
    }
}

TEST_F(CommandLine, AStopSignalWithoutARunClosesTheDialog) {
    thtest::Program program(drives, {"/log_path=", "C:\\Logs"}, "", true);
    ASSERT_TRUE(program.AwaitOutput("tarvenholm> ")) << program.Output();
    program.Signal(SIGTERM);
    ASSERT_TRUE(program.AwaitEnd());
    EXPECT_EQ(program.Wait(), 0) << program.Output();
    EXPECT_TRUE(Logs(drives).ends_with("\tEnding TARVENHOLM Dialog...\r\n")) << Logs(drives);
}

TEST_F(CommandLine, ASecondStopSignalEndsTheProgramAtOnce) {
    thtest::Program program(drives,
                            {"/original=", "C:\\orig", "/copy=", "C:\\copy", "/mode=", "folder", "/add", "/start",
                             "/end", "/log_path=", "C:\\Logs"},
                            "", true);
    ASSERT_TRUE(program.AwaitOutput("*ADD* REQUIRED NOW: C:\\orig\\new.txt")) << program.Output();
    program.Signal(SIGINT);
    ASSERT_TRUE(program.Await([&] { return Contains(Logs(drives), "Processing Aborted!"); }));
    program.Signal(SIGINT);
    ASSERT_TRUE(program.AwaitEnd());
    EXPECT_EQ(program.Wait(), 128 + SIGINT);
    EXPECT_FALSE(fs::exists(drives.OnC("copy/new.txt")));
}

// A line limit too small for a log file's own opening lines (and the
// notice that no editor shows it) is raised: the run ends, and every file
// but the last names the next one.
TEST_F(CommandLine, ATinyLogSizeStillLetsTheRunEnd) {
    // Also with lines so narrow that every notice takes several of them.
    for (const std::vector<std::string>& log : {std::vector<std::string>{"/log_size=", "1"},
                                                std::vector<std::string>{"/log_size=", "1", "/log_wrap=", "30"}}) {
        SCOPED_TRACE(log.size() == 2 ? "default width" : "width 30");
        fs::remove_all(drives.OnC("Logs"));
        fs::remove(drives.OnC("copy/new.txt"));
        std::vector<std::string> more{"/add"};
        more.insert(more.end(), log.begin(), log.end());
        thtest::Program program(drives, Args("C:\\orig", "C:\\copy", more));
        ASSERT_TRUE(program.AwaitEnd()) << "the program still runs after a minute";
        EXPECT_EQ(program.Wait(), 0) << program.Output();
        EXPECT_EQ(thtest::ReadFile(drives.OnC("copy/new.txt")), "new");
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(drives.OnC("Logs")))
            if (e.path().extension() == ".thl") names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        ASSERT_GE(names.size(), 2u);
        EXPECT_LT(names.size(), 1000u);
        std::string all;
        for (std::size_t i = 0; i < names.size(); ++i) {
            std::string text = thtest::ReadFile(drives.OnC("Logs/" + names[i]));
            // Continuation lines joined, so that a text can be found whole.
            for (std::size_t at; (at = text.find("\r\n\t")) != std::string::npos;) text.erase(at, 3);
            if (i + 1 < names.size()) {
                EXPECT_TRUE(Contains(text, "Continuing Logging in Logfile: C:\\Logs\\" + names[i + 1])) << names[i];
            }
            all += text;
        }
        EXPECT_TRUE(Contains(all, "ADDED FILE SUCCESSFULLY: C:\\orig\\new.txt to C:\\copy\\new.txt."));
        EXPECT_TRUE(Contains(all, "Ending TARVENHOLM Dialog..."));
    }
}

// In file mode the COPY file is written only under the name the user gave:
// a COPY file named otherwise is refused before anything is touched.
TEST_F(CommandLine, AFileModeCopyIsWrittenOnlyUnderTheNameGiven) {
    thtest::WriteFile(drives.OnC("o/report.txt"), "new report");
    thtest::WriteFile(drives.OnC("c/report.txt"), "unrelated file of that name");
    const auto fileArgs = [](const std::string& original, const std::string& copy) {
        return std::vector<std::string>{"/original=", original, "/copy=", copy, "/mode=", "file", "/add", "/update",
                                        "/prune", "/ignore", "/start", "/end", "/log_path=", "C:\\Logs"};
    };
    for (const char* copy : {"C:\\c\\renamed.txt", "C:\\c\\*.txt"}) {
        SCOPED_TRACE(copy);
        const auto run = RunTarvenholm(drives, fileArgs("C:\\o\\report.txt", copy));
        EXPECT_EQ(run.exitCode, 3) << run.output;
        EXPECT_TRUE(Contains(run.output, std::string("*COPY* FILE ") + copy +
                                             " IS NOT NAMED AS THE *ORIGINAL* C:\\o\\report.txt: A FILE IS ONLY "
                                             "COPIED TO A FILE OF ITS OWN NAME.  NOTHING WAS DONE."))
            << run.output;
        EXPECT_EQ(Tree(drives.OnC("c")), (std::map<std::string, std::string>{{"report.txt", "unrelated file of that name"}}));
        EXPECT_FALSE(fs::exists(drives.OnC("Logs/TarvenholmRecycleFolder/C Drive/c")));
    }
    // The same name is copied to.
    const auto run = RunTarvenholm(drives, fileArgs("C:\\o\\report.txt", "C:\\c\\report.txt"));
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(Tree(drives.OnC("c")), (std::map<std::string, std::string>{{"report.txt", "new report"}}));
    EXPECT_EQ(Recycled("c/report.txt"), "unrelated file of that name");
}

// The first copy of a file location into a COPY folder that is not there
// yet: the COPY's listing cannot show that folder, the ADD makes it, and the
// end of the compare pass finds the COPY there, so the prune pass runs and
// the run ends well, as with the folder there. A COPY folder that nothing
// made is still not found.
TEST_F(CommandLine, AFileModeFirstCopyIntoAFolderNotThereYetEndsWell) {
    thtest::WriteFile(drives.OnC("o/f.txt"), "f");
    thtest::WriteFile(drives.OnC("o/g.txt"), "g");
    const auto fileArgs = [](const std::string& original, const std::string& copy, bool add) {
        std::vector<std::string> args{"/original=", original, "/copy=", copy, "/mode=", "file"};
        if (add) args.push_back("/add");
        for (const char* more : {"/update", "/prune", "/ignore", "/start", "/end", "/log_path=", "C:\\Logs"})
            args.push_back(more);
        return args;
    };
    const struct {
        const char* original;
        const char* copy;
        std::map<std::string, std::string> made;  // below drives.OnC("new")
    } cases[] = {
        {"C:\\o\\f.txt", "C:\\new\\f.txt", {{"f.txt", "f"}}},
        {"C:\\o\\f.txt", "C:\\new\\deeper\\f.txt", {{"deeper/", ""}, {"deeper/f.txt", "f"}}},
        {"C:\\o\\*.txt", "C:\\new\\*.txt", {{"f.txt", "f"}, {"g.txt", "g"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.copy);
        fs::remove_all(drives.OnC("new"));
        const auto run = RunTarvenholm(drives, fileArgs(c.original, c.copy, true));
        EXPECT_EQ(run.exitCode, 0) << run.output;
        EXPECT_EQ(Tree(drives.OnC("new")), c.made);
        EXPECT_FALSE(Contains(run.output, " NOT FOUND: ")) << run.output;
        EXPECT_TRUE(Contains(run.output, "Status: COPY FILE DOES *NOT* need PRUNING!")) << run.output;
    }
    // Without ADD nothing makes the folder.
    fs::remove_all(drives.OnC("new"));
    const auto run = RunTarvenholm(drives, fileArgs("C:\\o\\f.txt", "C:\\new\\f.txt", false));
    EXPECT_EQ(run.exitCode, 3) << run.output;
    EXPECT_TRUE(Contains(run.output, "FILE NOT FOUND: C:\\new\n")) << run.output;
    EXPECT_FALSE(fs::exists(drives.OnC("new")));
}

// A binary completion makes its file beside the COPY file: killed while it
// writes, the run leaves the COPY file as it was; the next run puts the
// completed file in its place and keeps the old one in the recycle folder.
// The file is just large enough (in chunks of /bufsize= 1) for the kill to
// come while the run writes; a run that ended first fails the test.
TEST_F(CommandLine, AKilledBinaryCompletionLeavesTheOldCopyFile) {
    const std::size_t size = 16u << 20;
    const std::string oldBytes(size, 'o');
    std::string newBytes = oldBytes;
    for (std::size_t i = 70000; i < size; i += 4096) newBytes[i] = 'n';
    // An UPDATE completes the old COPY file; an ADD makes one where none is.
    struct Case {
        const char* what;
        bool copyThere;
    } const cases[] = {{"update", true}, {"add", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(drives.OnC("o"));
        fs::remove_all(drives.OnC("c"));
        fs::remove_all(drives.OnC("Logs"));
        thtest::WriteFile(drives.OnC("o/big.bin"), newBytes);
        if (c.copyThere)
            thtest::WriteFile(drives.OnC("c/big.bin"), oldBytes);
        else
            fs::create_directories(drives.OnC("c"));
        const std::vector<std::string> args{"/original=", "C:\\o",        "/copy=",    "C:\\c", "/mode=", "folder",
                                            "/add",       "/update",        "/binary_complete", "/bufsize=", "1",
                                            "/start",     "/end",           "/log_path=", "C:\\Logs"};
        {
            thtest::Program program(drives, args, "", true);
            ASSERT_TRUE(program.AwaitOutput("*BINARY COMPLETE* REQUIRED NOW: C:\\o\\big.bin to C:\\c\\big.bin"))
                << program.Output();
            program.Type("ignore\n");
            // Killed once the new version is being written, wherever that is.
            const auto writing = [&] {
                std::error_code ec;
                for (const auto& e : fs::directory_iterator(drives.OnC("c"), ec))
                    if (e.path().filename() != "big.bin" && fs::file_size(e.path(), ec) > 0) return true;
                std::ifstream copy(drives.OnC("c/big.bin"), std::ios::binary);
                copy.seekg(70000);
                return copy.get() == 'n';
            };
            ASSERT_TRUE(program.Await(writing)) << program.Output();
            program.Signal(SIGKILL);
            ASSERT_TRUE(program.AwaitEnd());
            ASSERT_EQ(program.Wait(), 128 + SIGKILL) << "the run ended before it could be killed while it wrote";
            if (c.copyThere || fs::exists(drives.OnC("c/big.bin"))) {
                const std::string now = thtest::ReadFile(drives.OnC("c/big.bin"));
                EXPECT_TRUE(now == (c.copyThere ? oldBytes : newBytes) || now == newBytes)
                    << "the COPY file holds neither version: " << now.size() << " bytes";
            }
        }
        const auto run = RunTarvenholm(drives, [&] {
            std::vector<std::string> all = args;
            all.push_back("/ignore");
            return all;
        }());
        EXPECT_EQ(run.exitCode, 0) << run.output;
        EXPECT_TRUE(thtest::ReadFile(drives.OnC("c/big.bin")) == newBytes);
        // Only an old version is kept; an ADD has none.
        EXPECT_EQ(fs::exists(drives.OnC("Logs/TarvenholmRecycleFolder/C Drive/c/big.bin")), c.copyThere);
        if (c.copyThere) {
            EXPECT_TRUE(Recycled("c/big.bin") == oldBytes);
        }
        // Nothing of the killed run's writing is left beside the COPY file.
        EXPECT_EQ(Tree(drives.OnC("c")).size(), 1u);
    }
}

}  // namespace
