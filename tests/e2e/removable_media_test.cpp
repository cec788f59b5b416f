// A COPY on a USB stick: a FAT file system, which holds no Unix modes and
// keeps times to two seconds, mounted through FUSE as a user's desktop
// mounts it (fusefat). Files are copied with their bytes and times, the
// log says once that the modes stayed behind, and a second date/time/size
// run finds the two locations identical.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>

#include "e2e/sync_fixture.h"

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

}  // namespace
}  // namespace enginetest
