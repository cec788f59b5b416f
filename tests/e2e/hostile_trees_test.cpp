// Whole runs (the compare pass, then the prune pass) over trees that a
// careless synchroniser would damage: symbolic links in the COPY, the
// system's own folders inside the locations, what an interrupted run left
// behind, and paths longer than the kernel takes at once and than a
// listing line holds.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <utility>

#include "engine/engine_fixture.h"
#include "platform/os/file.h"
#include "platform/shell/shell.h"

namespace enginetest {
namespace {

namespace fs = std::filesystem;

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Every item below a Linux folder, not following links: relative path ->
// the file's bytes, "<DIR>", or "-> target" for a link.
using Tree = std::map<std::string, std::string>;
Tree Snapshot(const std::string& linuxRoot) {
    Tree tree;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(linuxRoot, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        const std::string rel = fs::relative(it->path(), linuxRoot).string();
        if (it->is_symlink())
            tree[rel] = "-> " + fs::read_symlink(it->path()).string();
        else
            tree[rel] = it->is_directory() ? "<DIR>" : thtest::ReadFile(it->path().string());
    }
    return tree;
}

class HostileTrees : public EngineStage {
protected:
    void SetUp() override {
        EngineStage::SetUp();
        settings().ignoreAll = 1;
        settings().add = 1;
        settings().update = 1;
        settings().prune = 1;
        settings().pruneChecking = 1;
        settings().subdir = 1;
    }
    void TearDown() override {
        EngineStage::TearDown();
        if (!d_.empty()) fs::remove_all(d_);
    }

    // A second drive D in a folder of its own.
    std::string UseDriveD() {
        std::string tmpl = (fs::temp_directory_path() / "tarvenholm-d-XXXXXX").string();
        EXPECT_NE(mkdtemp(tmpl.data()), nullptr);
        d_ = tmpl;
        EXPECT_TRUE(plat::SetDriveMap("C=" + drives.C() + ";D=" + d_));
        return d_;
    }

    // The compare pass, then the prune pass as the dialog starts it.
    std::pair<int, int> Run() {
        const int compare = RunCompare();
        compareSummary = settings().StatusLine(2);
        const int prune = compare == RUN_FATAL || compare == RUN_STOPPED ? 0 : RunPrune();
        pruneSummary = settings().StatusLine(2);
        while (plat::PumpMessages() > 0) {
        }
        return {compare, prune};
    }

    std::string Recycled() const { return drives.OnC("Logs/TarvenholmRecycleFolder/C Drive"); }

    std::string compareSummary, pruneSummary;

private:
    std::string d_;
};

// A link in the COPY, to a folder outside, to a file, or to nothing, is
// never followed: nothing is written, moved or created through it, the
// items it stands in for are failed ADDs, and it is left as it is.
TEST_F(HostileTrees, LinksInTheCopyAreNeverFollowed) {
    Write("C:\\Orig\\sub\\f.txt", "new f");
    Write("C:\\Orig\\sub\\deeper\\g.txt", "g");
    Write("C:\\Orig\\file.txt", "new file");
    Write("C:\\Orig\\gone\\h.txt", "h");
    Write("C:\\Orig\\same.txt", "same");
    Write("C:\\elsewhere\\f.txt", "precious");
    Write("C:\\elsewhere\\target.txt", "target");
    Write("C:\\Copy\\same.txt", "same");
    fs::create_directory_symlink(drives.OnC("elsewhere"), drives.OnC("Copy/sub"));
    fs::create_symlink(drives.OnC("elsewhere/target.txt"), drives.OnC("Copy/file.txt"));
    fs::create_symlink(drives.OnC("nowhere"), drives.OnC("Copy/gone"));
    fs::create_directory_symlink(drives.OnC("elsewhere"), drives.OnC("Copy/only"));
    UseFolders("C:\\Orig", "C:\\Copy");
    const Tree elsewhere = Snapshot(drives.OnC("elsewhere"));
    const Tree copy = Snapshot(drives.OnC("Copy"));

    const auto [compare, prune] = Run();
    EXPECT_EQ(Snapshot(drives.OnC("elsewhere")), elsewhere);
    EXPECT_EQ(Snapshot(drives.OnC("Copy")), copy);
    EXPECT_FALSE(thtest::Exists(drives.OnC("nowhere")));
    EXPECT_TRUE(Snapshot(Recycled()).empty());

    // Every item behind a link is a failed ADD, never an added one.
    EXPECT_EQ(compare, -312);
    EXPECT_EQ(compareSummary, "ADDITIONAL INFORMATION: *ADD* ERRORS - CHECK LOG. - NO *UPDATEs* were REQUIRED.");
    const std::string log = LogText();
    for (const char* item : {"sub\\f.txt", "sub\\deeper\\g.txt", "file.txt", "gone\\h.txt"})
        EXPECT_TRUE(Contains(log, std::string("*ERROR* ON ADDING TO COPY: NO FILE/FOLDER FOUND FOR C:\\Orig\\") +
                                      item + " in Copy."))
            << item;
    EXPECT_FALSE(Contains(log, "ADDED FILE SUCCESSFULLY"));
    EXPECT_TRUE(Contains(log, "NOTE: *SKIPPED* SYMBOLIC LINK - NOT LISTED AND NOT TOUCHED: " + drives.OnC("Copy/sub")));
    EXPECT_EQ(prune, 0);
}

// A location is taken as it is named: an empty folder is found, a drive
// root (which lists no "." and "..") as any other, on either side; and a
// location that is itself a link to a folder is that folder, while a link
// below it is still never followed.
TEST_F(HostileTrees, LocationsAreFoundAsTheyAreNamed) {
    const std::string d = UseDriveD();
    Write("C:\\elsewhere\\f.txt", "precious");
    struct Case {
        const char* what;
        const char* original;
        const char* copy;
        Tree originalTree;  // below the ORIGINAL's Linux folder (made afresh)
        Tree copyTree;      // below the COPY's
        Tree copyAfter;
    } const cases[] = {
        {"a first copy into an empty drive root", "C:\\Orig", "D:\\",
         {{"a.txt", "a"}, {"sub/b.txt", "b"}}, {},
         {{"a.txt", "a"}, {"sub", "<DIR>"}, {"sub/b.txt", "b"}}},
        {"a first copy into an empty folder", "C:\\Orig", "D:\\Copy",
         {{"a.txt", "a"}, {"sub/b.txt", "b"}}, {{"", "<DIR>"}},
         {{"a.txt", "a"}, {"sub", "<DIR>"}, {"sub/b.txt", "b"}}},
        {"an empty drive root as the ORIGINAL", "D:\\", "C:\\Copy", {}, {{"x.txt", "x"}}, {}},
        {"an empty folder as the ORIGINAL", "D:\\Orig", "C:\\Copy", {{"", "<DIR>"}}, {{"x.txt", "x"}}, {}},
        {"a COPY that is a link to a folder", "C:\\Orig", "C:\\clink",
         {{"a.txt", "a"}, {"sub/b.txt", "new"}}, {{"old.txt", "old"}}, {{"a.txt", "a"}}},
        {"an ORIGINAL that is a link to a folder", "C:\\olink", "C:\\Copy",
         {{"a.txt", "a"}}, {{"a.txt", "old"}}, {{"a.txt", "a"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const std::string& root : {d, drives.OnC("Orig"), drives.OnC("Copy"), drives.OnC("real"),
                                        drives.OnC("clink"), drives.OnC("olink"), Recycled()})
            fs::remove_all(root);  // a link goes, not what it leads to
        fs::create_directory(d);
        // A link location stands for the folder "real".
        auto folderOf = [&](const std::string& location) {
            const std::string linux = *plat::ToLinuxPath(location);
            if (fs::path(linux).filename().string().find("link") == std::string::npos) return linux;
            fs::create_directories(drives.OnC("real"));
            fs::create_directory_symlink(drives.OnC("real"), linux);
            return drives.OnC("real");
        };
        const std::string originalFolder = folderOf(c.original);
        const std::string copyFolder = folderOf(c.copy);
        for (const auto& [folder, tree] : {std::pair{originalFolder, c.originalTree}, {copyFolder, c.copyTree}})
            for (const auto& [rel, bytes] : tree) {
                if (bytes == "<DIR>")
                    fs::create_directories(folder + "/" + rel);
                else
                    thtest::WriteFile(folder + "/" + rel, bytes);
            }
        // Below the link location, a link in place of a folder stays unfollowed.
        if (std::string(c.copy) == "C:\\clink") fs::create_directory_symlink(drives.OnC("elsewhere"), copyFolder + "/sub");
        UseFolders(c.original, c.copy);
        while (plat::PumpMessages() > 0) {
        }
        const std::size_t logBefore = LogText().size();

        const auto [compare, prune] = Run();
        const std::string log = LogText().substr(logBefore);
        EXPECT_FALSE(Contains(log, "NOT FOUND: ")) << log;
        EXPECT_FALSE(Contains(log, "*ERROR* IN CREATING DIRECTORY LISTING"));
        EXPECT_NE(compare, RUN_FATAL);
        EXPECT_NE(prune, RUN_FATAL);
        if (std::string(c.copy) == "C:\\clink") {
            // The link below the location was left as it was, its items failed ADDs.
            EXPECT_EQ(fs::read_symlink(copyFolder + "/sub"), drives.OnC("elsewhere"));
            EXPECT_TRUE(Contains(log, "*ERROR* ON ADDING TO COPY: NO FILE/FOLDER FOUND FOR C:\\Orig\\sub\\b.txt"));
            EXPECT_TRUE(fs::is_symlink(drives.OnC("clink")));
            fs::remove(copyFolder + "/sub");
        }
        EXPECT_EQ(Snapshot(copyFolder), c.copyAfter);
    }
    EXPECT_EQ(thtest::ReadFile(drives.OnC("elsewhere/f.txt")), "precious");
}

// The log folder, the recycle folder and the work files are the system's:
// they are never pruned from a COPY that holds them, never added from an
// ORIGINAL that holds them, and never written by an action.
TEST_F(HostileTrees, TheSystemsOwnFoldersAndFilesAreLeftAlone) {
    const std::string d = UseDriveD();
    thtest::WriteFile(d + "/Orig/a.txt", "a");
    thtest::WriteFile(d + "/Orig/Logs/TarvenholmLog_x.thl", "someone's log");
    Write("C:\\Logs\\mine.txt", "mine");
    Write("C:\\docs\\u.txt", "u");
    Write("C:\\Logs\\TarvenholmRecycleFolder\\C Drive\\old\\kept.txt", "kept from an earlier run");
    Write("C:\\Logs\\TarvenholmRecycleFolder\\THResumeFile.txt", "resume");
    Write("C:\\Logs\\tarvenholm_file_manifest_list.txt", "manifest");
    struct Case {
        const char* what;
        const char* original;
        const char* copy;
    } cases[] = {
        {"an ORIGINAL that holds the log folder", "C:\\", "D:\\Copy"},
        {"a COPY that holds the log folder", "D:\\Orig", "C:\\"},
        {"a COPY that is the log folder", "D:\\Orig", "C:\\Logs"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        UseFolders(c.original, c.copy);
        while (plat::PumpMessages() > 0) {
        }
        const Tree logsBefore = Snapshot(drives.OnC("Logs"));
        Run();
        Tree logsAfter = Snapshot(drives.OnC("Logs"));
        // Every file of the log folder is where it was, the log files have
        // only grown, and the recycle folder received nothing of them.
        for (const auto& [rel, bytes] : logsBefore) {
            if (rel == "mine.txt" && std::string(c.copy) == "C:\\Logs") continue;  // a user's file in the COPY
            ASSERT_TRUE(logsAfter.count(rel)) << rel;
            const bool workFile = rel.find("tarvenholm_file_") != std::string::npos ||
                                  rel.find("THResumeFile.txt") != std::string::npos;
            if (rel.size() > 4 && rel.substr(rel.size() - 4) == ".thl") {
                EXPECT_EQ(logsAfter.at(rel).substr(0, bytes.size()), bytes) << rel;
            } else if (!workFile) {
                EXPECT_EQ(logsAfter.at(rel), bytes) << rel;
            }
        }
        for (const auto& [rel, bytes] : Snapshot(Recycled())) {
            for (const char* own : {"TarvenholmLog_", "tarvenholm_file_", "TarvenholmRecycleFolder", "THResumeFile"})
                EXPECT_EQ(rel.find(own), std::string::npos) << rel;
            if (rel.rfind("Logs", 0) == 0) {
                EXPECT_TRUE(rel == "Logs" || rel == "Logs/mine.txt") << rel;
            }
        }
        EXPECT_TRUE(Contains(LogText(), "NOTE: *SKIPPED* TARVENHOLM'S OWN FOLDER OR FILE - NOT SYNCHRONISED AND NOT "
                                        "TOUCHED: "));
    }
    // Nothing of the log folder was added from the ORIGINAL that holds it,
    // the rest of it was; no action wrote into the log folder.
    EXPECT_FALSE(thtest::Exists(d + "/Copy/Logs"));
    EXPECT_EQ(thtest::ReadFile(d + "/Copy/docs/u.txt"), "u");
    EXPECT_FALSE(Exists("C:\\Logs\\TarvenholmLog_x.thl"));
    EXPECT_FALSE(Exists("C:\\a.txt") && !Exists("C:\\Logs\\a.txt"));
    // In the COPY that is the log folder, the user's own file was pruned.
    EXPECT_EQ(thtest::ReadFile(Recycled() + "/Logs/mine.txt"), "mine");
}

// What an interrupted UPDATE or ADD left in the COPY (items in the reserved
// temporary form) is removed by the next run, never pruned into the recycle
// folder; such an item in the ORIGINAL is neither copied nor removed.
TEST_F(HostileTrees, WhatAnInterruptedCopyLeftIsRemoved) {
    Write("C:\\Orig\\a.txt", "a");
    Write("C:\\Orig\\sub\\b.txt", "b");
    Write("C:\\Orig\\.tarvenholm-part-zzzzzzzzzz", "another run's copy in progress");
    Write("C:\\Copy\\a.txt", "a");
    Write("C:\\Copy\\sub\\b.txt", "b");
    const std::string leftFile = plat::TemporaryPathBeside("C:\\Copy\\a.txt");
    const std::string leftFolder = plat::TemporaryPathBeside("C:\\Copy\\sub\\b.txt");
    Write(leftFile, "half of a");
    Write(leftFolder + "\\x.txt", "half of a folder");
    UseFolders("C:\\Orig", "C:\\Copy");

    const auto [compare, prune] = Run();
    EXPECT_FALSE(Exists(leftFile));
    EXPECT_FALSE(Exists(leftFolder));
    EXPECT_EQ(Snapshot(drives.OnC("Copy")), (Tree{{"a.txt", "a"}, {"sub", "<DIR>"}, {"sub/b.txt", "b"}}));
    EXPECT_TRUE(Snapshot(Recycled()).empty());
    EXPECT_TRUE(Exists("C:\\Orig\\.tarvenholm-part-zzzzzzzzzz"));
    EXPECT_EQ(compare, 0);
    EXPECT_EQ(prune, 0);
    const std::string log = LogText();
    EXPECT_TRUE(Contains(log, "INFORMATION: REMOVED WHAT AN INTERRUPTED COPY LEFT IN THE COPY: " + leftFile));
    EXPECT_TRUE(Contains(log, "INFORMATION: REMOVED WHAT AN INTERRUPTED COPY LEFT IN THE COPY: " + leftFolder));
    EXPECT_TRUE(Contains(log, "NOTE: *SKIPPED* TEMPORARY ITEM OF AN INTERRUPTED COPY - NOT SYNCHRONISED: "
                              "C:\\Orig\\.tarvenholm-part-zzzzzzzzzz"));
}

// A tree deeper than the kernel takes at once is synchronised; a path too
// long for a listing line is reported as left out in the log and in both
// summaries, and the COPY's item of the same place is never pruned.
TEST_F(HostileTrees, LongPathsAreSynchronisedOrReportedAsLeftOut) {
    // The ORIGINAL's root is four characters longer than the COPY's.
    std::string relative;
    ASSERT_TRUE(plat::CreateFolder("C:\\Origin") && plat::CreateFolder("C:\\Cp"));
    while (std::string("C:\\Origin\\").size() + relative.size() + 201 <= plat::kLongestListedPath - 20) {
        relative += std::string(200, static_cast<char>('a' + relative.size() % 26)) + "\\";
        ASSERT_TRUE(plat::CreateFolder("C:\\Origin\\" + relative.substr(0, relative.size() - 1)));
        ASSERT_TRUE(plat::CreateFolder("C:\\Cp\\" + relative.substr(0, relative.size() - 1)));
    }
    ASSERT_GT(Linux("C:\\Origin\\" + relative).size(), 4096u);
    const std::size_t room = plat::kLongestListedPath - std::string("C:\\Origin\\").size() - relative.size();
    const std::string over(room + 2, 'o');  // too long in the ORIGINAL, not in the COPY
    auto put = [](const std::string& path, const std::string& bytes) {
        plat::File f(path, plat::File::modeCreate | plat::File::modeWrite);
        f.Write(bytes.data(), bytes.size());
        f.Close();
    };
    put("C:\\Origin\\" + relative + "ok.txt", "deep");
    put("C:\\Origin\\" + relative + over, "too long here");
    put("C:\\Cp\\" + relative + over, "fits in the COPY");
    UseFolders("C:\\Origin", "C:\\Cp");

    const auto [compare, prune] = Run();
    plat::File added;
    ASSERT_TRUE(added.Open("C:\\Cp\\" + relative + "ok.txt", plat::File::modeRead));
    char bytes[8] = {};
    EXPECT_EQ(added.Read(bytes, sizeof bytes), 4u);
    EXPECT_EQ(std::string(bytes), "deep");
    EXPECT_TRUE(plat::GetFileStatus("C:\\Cp\\" + relative + over).exists);
    EXPECT_TRUE(Snapshot(Recycled()).empty());

    // What was left out might have needed an ADD or an UPDATE.
    EXPECT_EQ(compare, -311);
    EXPECT_EQ(compareSummary, "ADDITIONAL INFORMATION: *ADD* AND *UPDATE* ERRORS - CHECK LOG.");
    EXPECT_EQ(prune, -41);
    EXPECT_EQ(pruneSummary, "ADDITIONAL INFORMATION: *PRUNING* ERRORS - CHECK LOG.");
    EXPECT_TRUE(Contains(LogText(), "*ERROR* IN DIRECTORY LISTING FOR *ORIGINAL*: PATH TOO LONG - LEFT OUT, NOT "
                                    "COMPARED, ADDED, UPDATED OR PRUNED: C:\\Origin\\" +
                                        relative.substr(0, 400)));
}

}  // namespace
}  // namespace enginetest
