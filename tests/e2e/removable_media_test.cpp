// A COPY on a USB stick: a FAT file system, which holds no Unix modes and
// keeps times to two seconds, mounted through FUSE as a user's desktop
// mounts it (fusefat). Files are copied with their bytes and times, the
// log says once that the modes stayed behind, and a second date/time/size
// run finds the two locations identical. Such a stick folds case: of the
// ORIGINAL's names that differ only in case one is carried, the others are
// reported, and later runs change nothing.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "e2e/sync_fixture.h"
#include "platform/os/case_probe.h"

namespace enginetest {
namespace {

bool OnPath(const char* program) {
    return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

std::string Quoted(const std::string& path) { return "'" + path + "'"; }

// A FAT image made and mounted at the Linux folder of C:\Copy for the
// test, unmounted at its end.
class FatStick : public Sync {
protected:
    void SetUp() override {
        Sync::SetUp();
        StopFlag = 0;
        // FAT keeps local times: a zone with daylight saving, for this
        // process and the file system's own (it inherits the zone).
        ::setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
        ::tzset();
        if (::access("/dev/fuse", R_OK | W_OK) != 0) GTEST_SKIP() << "no usable /dev/fuse: FUSE is not available here";
        for (const char* program : {"mkfs.vfat", "fusefat", "fusermount"})
            if (!OnPath(program)) GTEST_SKIP() << program << " is not installed (scripts/install-deps installs it)";
        image_ = drives.Top() + "/stick.img";
        mountPoint_ = Linux("C:\\Copy");
        std::filesystem::create_directories(mountPoint_);
        ASSERT_EQ(std::system(("truncate -s 32M " + Quoted(image_) + " && mkfs.vfat " + Quoted(image_) +
                               " >/dev/null 2>&1")
                                  .c_str()),
                  0);
        if (std::system(("fusefat -o rw+ " + Quoted(image_) + " " + Quoted(mountPoint_) + " >/dev/null 2>&1").c_str()) !=
            0)
            GTEST_SKIP() << "fusefat could not mount a FAT image here";
        mounted_ = true;
    }
    void TearDown() override {
        if (mounted_) {
            EXPECT_EQ(std::system(("fusermount -u " + Quoted(mountPoint_)).c_str()), 0);
        }
        Sync::TearDown();
    }

    // The stick mounted again, read-only: nothing can be written to it.
    void RemountReadOnly() {
        ASSERT_EQ(std::system(("fusermount -u " + Quoted(mountPoint_)).c_str()), 0);
        mounted_ = false;
        ASSERT_EQ(std::system(("fusefat -o ro " + Quoted(image_) + " " + Quoted(mountPoint_) + " >/dev/null 2>&1").c_str()),
                  0);
        mounted_ = true;
    }

    int Count(const std::string& text, const std::string& part) const {
        int n = 0;
        for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
        return n;
    }

private:
    std::string image_, mountPoint_;
    bool mounted_ = false;
};

TEST_F(FatStick, FilesArriveWithTheirTimesAndASecondRunFindsThemIdentical) {
    // Odd seconds, which FAT cannot hold, and the last second of a minute.
    Put("C:\\Orig", {{"a.txt", "alpha", kT0 + 1},
                     {"notes.md", "# notes\n", kT0 + 59},
                     {"sub\\b.bin", std::string(70000, 'b').c_str(), kT0 - kDay + 3},
                     {"summer.txt", "written in July", kT0 - 140 * kDay + 17}});
    ::chmod(Linux("C:\\Orig\\a.txt").c_str(), 0640);
    UseFolders("C:\\Orig", "C:\\Copy");
    settings().subdir = 1;
    settings().dtTmSize = 1;
    settings().pruneChecking = 0;

    EXPECT_EQ(RunCompare(), -302);  // all ADDs successful, no UPDATEs required
    EXPECT_EQ(Read("C:\\Copy\\a.txt"), "alpha");
    EXPECT_EQ(Read("C:\\Copy\\notes.md"), "# notes\n");
    EXPECT_TRUE(Read("C:\\Copy\\sub\\b.bin") == std::string(70000, 'b'));
    // The time within the two seconds that FAT keeps.
    for (const char* name : {"a.txt", "notes.md", "sub\\b.bin", "summer.txt"}) {
        const std::int64_t want = plat::GetFileStatus(std::string("C:\\Orig\\") + name).mtime;
        const std::int64_t got = plat::GetFileStatus(std::string("C:\\Copy\\") + name).mtime;
        EXPECT_LE(want - got, 1) << name;
        EXPECT_GE(want - got, 0) << name;
    }
    const std::string note =
        "NOTE: THE FILE SYSTEM OF THE COPY C:\\Copy KEEPS NO FILE MODES: FILES ARE COPIED WITH THEIR CONTENTS AND "
        "TIMES, WITHOUT THEIR MODES.";
    EXPECT_EQ(Count(LogText(), note), 1);
    EXPECT_FALSE(Contains(LogText(), "File ERROR!"));

    // A second run: identical, in the date/time/size mode and by content.
    for (const int dtTmSize : {1, 0}) {
        settings().dtTmSize = dtTmSize;
        EXPECT_EQ(RunCompare(), 0) << dtTmSize;
        EXPECT_EQ(settings().StatusLine(1), "FOLDERS are IDENTICAL!") << dtTmSize;
    }
    // Without any time compensation.
    EXPECT_FALSE(BoxShown("*TIME COMPENSATION*"));

    // An UPDATE onto the stick keeps the old version; the note of this
    // run stands once in it as well.
    Put("C:\\Orig", {{"a.txt", "alpha, second version", kT0 + 7201}});
    settings().dtTmSize = 1;
    EXPECT_EQ(RunCompare(), -320);
    EXPECT_EQ(Read("C:\\Copy\\a.txt"), "alpha, second version");
    EXPECT_EQ(Read(kRecycled + "a.txt"), "alpha");
    EXPECT_EQ(Count(LogText(), note), 2);
    EXPECT_EQ(RunCompare(), 0);
}

// The twins that the ORIGINAL of a Linux tree may hold: names that differ
// only in letter case, a file pair and a folder pair, the second folder
// with a file of its own.
const std::vector<FileSpec> kCaseTwins = {{"README.txt", "upper readme", kT0},
                                          {"readme.txt", "lower readme", kT0 + 60},
                                          {"Docs\\a.txt", "upper docs a", kT0},
                                          {"docs\\a.txt", "lower docs a", kT0 + 120},
                                          {"docs\\b.txt", "lower docs b", kT0}};

struct SearchMode {
    int dtTmSize;
    int searchDepth;
};
constexpr SearchMode kSearchModes[] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}};

std::string Describe(const SearchMode& m) {
    return std::string(m.dtTmSize ? "date/time/size" : "content") + (m.searchDepth ? ", full scan" : ", shallow");
}

// The log lines that name a text.
std::vector<std::string> LinesWith(const std::string& log, const std::string& part) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < log.size()) {
        std::size_t end = log.find('\n', start);
        if (end == std::string::npos) end = log.size();
        const std::string line = log.substr(start, end - start);
        if (line.find(part) != std::string::npos) lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

// A stick folds case: of each set of twins the first in the ORIGINAL's
// listing (README.txt, Docs) is carried, the others are reported with the
// twin that was carried and left out with everything in them; nothing is
// pruned for them, and later runs change nothing and end alike.
TEST_F(FatStick, OfNamesThatDifferOnlyInCaseTheFirstIsCarriedAndLaterRunsChangeNothing) {
    const Tree carried = {{"Docs", "<DIR>"}, {"Docs\\a.txt", "upper docs a"}, {"README.txt", "upper readme"}};
    const std::string skipped = "NOTE: *SKIPPED* NAME THAT THE COPY CANNOT CARRY BESIDE ITS CASE TWIN ";
    for (const SearchMode& mode : kSearchModes) {
        SCOPED_TRACE(Describe(mode));
        std::filesystem::remove_all(Linux(kRecycle + "\\C Drive"));
        for (const auto& entry : std::filesystem::directory_iterator(Linux("C:\\Copy")))
            std::filesystem::remove_all(entry.path());
        std::filesystem::remove_all(Linux("C:\\Orig"));
        Put("C:\\Orig", kCaseTwins);
        UseFolders("C:\\Orig", "C:\\Copy");
        settings().subdir = 1;
        settings().dtTmSize = mode.dtTmSize;
        settings().searchDepth = mode.searchDepth;
        StopFlag = 0;

        std::size_t logBefore = LogText().size();
        EXPECT_EQ(Run(), std::make_pair(-302, 0));
        EXPECT_EQ(Snapshot("C:\\Copy"), carried);
        EXPECT_EQ(Snapshot(kRecycle + "\\C Drive"), Tree());
        std::string log = LogText().substr(logBefore);
        const std::vector<std::string> notes = LinesWith(log, skipped);
        ASSERT_EQ(notes.size(), 2u) << log;
        EXPECT_TRUE(Contains(notes[0], "C:\\Orig\\Docs (THE COPY TELLS NO CASE APART) - NOTHING IN IT IS "
                                       "SYNCHRONISED OR TOUCHED: C:\\Orig\\docs"))
            << notes[0];
        EXPECT_TRUE(Contains(notes[1], "C:\\Orig\\README.txt (THE COPY TELLS NO CASE APART) - NOT SYNCHRONISED AND "
                                       "NOT TOUCHED: C:\\Orig\\readme.txt"))
            << notes[1];
        EXPECT_FALSE(Contains(log, "PRUNE SUCCESSFUL")) << log;

        // Nothing changed: the runs find the pair identical, say the same
        // notes and end the same way.
        for (int again = 0; again < 2; ++again) {
            logBefore = LogText().size();
            EXPECT_EQ(Run(), std::make_pair(0, 0)) << again;
            EXPECT_EQ(compareLine1, "FOLDERS are IDENTICAL! ...PRIOR TO PRUNE CHECKING...") << again;
            EXPECT_EQ(Snapshot("C:\\Copy"), carried) << again;
            EXPECT_EQ(Snapshot(kRecycle + "\\C Drive"), Tree()) << again;
            log = LogText().substr(logBefore);
            EXPECT_EQ(LinesWith(log, skipped).size(), 2u) << log;
            EXPECT_FALSE(Contains(log, "SUCCESSFUL")) << log;
        }
    }
}

// A COPY as the twins left it before they were told apart: the later twin's
// name and bytes in place of the first's, the folders' files merged into
// one. One run puts the first twins in place, keeping the old bytes in the
// recycle folder, and prunes nothing that a twin left out stands for.
TEST_F(FatStick, ACopyThatCaseTwinsOverwroteIsMendedWithoutLosingAnything) {
    Put("C:\\Orig", kCaseTwins);
    Put("C:\\Copy", {{"readme.txt", "lower readme", kT0 + 60},
                     {"Docs\\a.txt", "lower docs a", kT0 + 120},
                     {"Docs\\b.txt", "lower docs b", kT0}});
    UseFolders("C:\\Orig", "C:\\Copy");
    settings().subdir = 1;
    settings().ignoreAll = 1;

    Run();
    const Tree mended = {{"Docs", "<DIR>"},
                         {"Docs\\a.txt", "upper docs a"},
                         {"Docs\\b.txt", "lower docs b"},
                         {"README.txt", "upper readme"}};
    EXPECT_EQ(Snapshot("C:\\Copy"), mended);
    std::multiset<std::string> kept;
    for (const auto& [rel, bytes] : Snapshot(kRecycled))
        if (bytes != "<DIR>") kept.insert(bytes);
    EXPECT_EQ(kept, (std::multiset<std::string>{"lower docs a", "lower readme"}));

    const Tree recycle = Snapshot(kRecycle + "\\C Drive");
    EXPECT_EQ(Run(), std::make_pair(0, 0));
    EXPECT_EQ(Snapshot("C:\\Copy"), mended);
    EXPECT_EQ(Snapshot(kRecycle + "\\C Drive"), recycle);
}

// The probe learns it on the stick itself: from an entry there looked up in
// the other case, or, on an empty stick, from a file of its own made there
// and removed at once; read-only, from its entries alone.
TEST_F(FatStick, TheProbeFindsThatTheStickFoldsCaseAlsoWhenItIsEmptyOrReadOnly) {
    // Where case is told apart, whether or not the other name is there too.
    Write("C:\\Orig\\x.txt", "x");
    EXPECT_EQ(plat::ProbeCaseSense("C:\\Orig"), plat::CaseSense::Tells);
    Write("C:\\Orig\\X.TXT", "X");
    EXPECT_EQ(plat::ProbeCaseSense("C:\\Orig"), plat::CaseSense::Tells);
    EXPECT_EQ(plat::ProbeCaseSense("C:\\Copy"), plat::CaseSense::Folds);
    // A COPY folder not made yet: its nearest parent that exists.
    EXPECT_EQ(plat::ProbeCaseSense("C:\\Copy\\new\\deeper"), plat::CaseSense::Folds);
    EXPECT_EQ(Snapshot("C:\\Copy"), Tree());

    Put("C:\\Copy", {{"Photo.jpg", "jpeg", kT0}});
    EXPECT_EQ(plat::ProbeCaseSense("C:\\Copy"), plat::CaseSense::Folds);
    RemountReadOnly();
    EXPECT_EQ(plat::ProbeCaseSense("C:\\Copy"), plat::CaseSense::Folds);
    EXPECT_EQ(Snapshot("C:\\Copy"), (Tree{{"Photo.jpg", "jpeg"}}));
}

// On an ordinary folder, which tells case apart, every twin arrives as it
// is, no word of case is said, and a second run finds the pair identical.
class CaseSensitiveCopy : public Sync {};

TEST_F(CaseSensitiveCopy, EveryCaseTwinArrives) {
    if (plat::ProbeCaseSense("C:\\Copy") != plat::CaseSense::Tells)
        GTEST_SKIP() << "the temporary folder's file system folds case";
    for (const SearchMode& mode : kSearchModes) {
        SCOPED_TRACE(Describe(mode));
        for (const char* root : {"C:\\Orig", "C:\\Copy"}) std::filesystem::remove_all(Linux(root));
        Put("C:\\Orig", kCaseTwins);
        UseFolders("C:\\Orig", "C:\\Copy");
        settings().subdir = 1;
        settings().dtTmSize = mode.dtTmSize;
        settings().searchDepth = mode.searchDepth;
        StopFlag = 0;
        const std::size_t logBefore = LogText().size();
        EXPECT_EQ(Run(), std::make_pair(-302, 0));
        EXPECT_EQ(Snapshot("C:\\Copy"), Snapshot("C:\\Orig"));
        EXPECT_EQ(Snapshot("C:\\Copy").size(), 7u);
        EXPECT_FALSE(Contains(LogText().substr(logBefore), "CASE"));
        EXPECT_EQ(Run(), std::make_pair(0, 0));
        EXPECT_EQ(Snapshot("C:\\Copy"), Snapshot("C:\\Orig"));
    }
}

}  // namespace
}  // namespace enginetest
