// The disks users back up to and restore from, each an image of the test's
// own mounted through the FUSE driver a desktop uses for it: FAT
// (fusefat), exFAT (exfat-fuse) and NTFS (ntfs-3g). What each keeps and
// what it does not: letter case (FAT and exFAT fold it), times (FAT and
// exFAT hold 1980 to 2107 only), modes (none of the three keeps them,
// though exFAT and NTFS accept a change of mode and show 0777).
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e/sync_fixture.h"
#include "engine/item_report.h"
#include "platform/os/case_probe.h"
#include "support/disk_image.h"

namespace enginetest {
namespace {

using thtest::DiskKind;

// A disk of the kind mounted at the Linux folder of one location of the
// run (C:\Disk), unmounted at the end of the case, also when it fails.
class OnDisk : public Sync, public ::testing::WithParamInterface<DiskKind> {
protected:
    void SetUp() override {
        Sync::SetUp();
        StopFlag = 0;
        const std::string why = disk_.Mount(GetParam(), drives.Top() + "/disk.img", Linux("C:\\Disk"));
        if (!why.empty()) GTEST_SKIP() << why;
    }
    void TearDown() override {
        EXPECT_TRUE(disk_.Unmount());
        Sync::TearDown();
    }

    int Count(const std::string& text, const std::string& part) const {
        int n = 0;
        for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
        return n;
    }

    thtest::MountedDisk disk_;
};

std::string KindName(const ::testing::TestParamInfo<DiskKind>& info) {
    switch (info.param) {
        case DiskKind::Fat: return "Fat";
        case DiskKind::ExFat: return "ExFat";
        case DiskKind::Ntfs: return "Ntfs";
    }
    return "Unknown";
}

// ---------------------------------------------------------------------------
// Letter case on a COPY that folds it.

class CaseFoldingCopy : public OnDisk {};

// The ORIGINAL's Docs was carried and docs left out beside it; then Docs
// moves away and docs can be carried. It goes into the folder that the
// COPY already has under the other case, and the prune pass, which
// matches names as the COPY does, keeps that folder with what was just
// added to it. A second run finds the pair identical.
TEST_P(CaseFoldingCopy, ATwinThatBecomesCarriableIsAddedAndKept) {
    Put("C:\\Orig", {{"Docs\\one.txt", "one", kT0}, {"docs\\two.txt", "two", kT0 + 60}});
    UseFolders("C:\\Orig", "C:\\Disk");
    settings().subdir = 1;
    settings().ignoreAll = 1;
    for (const int dtTmSize : {0, 1}) {
        SCOPED_TRACE(dtTmSize ? "date/time/size" : "content");
        settings().dtTmSize = dtTmSize;
        std::filesystem::remove_all(Linux("C:\\Orig"));
        for (const auto& entry : std::filesystem::directory_iterator(Linux("C:\\Disk")))
            std::filesystem::remove_all(entry.path());
        std::filesystem::remove_all(Linux(kRecycle + "\\C Drive"));
        // Mounted again: the kernel's cache of a FUSE disk knows names by
        // their case, and would still know those just removed.
        ASSERT_EQ(disk_.Remount(), "");
        Put("C:\\Orig", {{"Docs\\one.txt", "one", kT0}, {"docs\\two.txt", "two", kT0 + 60}});
        EXPECT_EQ(Run(), std::make_pair(-302, 0));
        EXPECT_EQ(Snapshot("C:\\Disk"), (Tree{{"Docs", "<DIR>"}, {"Docs\\one.txt", "one"}}));

        std::filesystem::rename(Linux("C:\\Orig\\Docs"), Linux("C:\\Orig\\Archive"));
        const std::size_t logBefore = LogText().size();
        const auto [compare, prune] = Run();
        const std::string log = LogText().substr(logBefore);
        EXPECT_FALSE(IsFailureSummaryCode(compare)) << compare << log;
        EXPECT_FALSE(IsFailureSummaryCode(prune)) << prune << log;
        // The folder that holds docs's file now is the COPY's Docs: its
        // name in the COPY's case, what it holds the ORIGINAL's docs.
        const Tree copy = Snapshot("C:\\Disk");
        EXPECT_EQ(copy, (Tree{{"Archive", "<DIR>"},
                              {"Archive\\one.txt", "one"},
                              {"Docs", "<DIR>"},
                              {"Docs\\two.txt", "two"}}))
            << log;
        EXPECT_FALSE(Contains(log, "FOLDER C:\\Disk\\Docs IS NOT IN")) << log;

        const std::size_t again = LogText().size();
        EXPECT_EQ(Run(), std::make_pair(0, 0)) << LogText().substr(again);
        EXPECT_EQ(compareLine1, "FOLDERS are IDENTICAL! ...PRIOR TO PRUNE CHECKING...");
        EXPECT_EQ(Snapshot("C:\\Disk"), copy);
    }
}

INSTANTIATE_TEST_SUITE_P(Disks, CaseFoldingCopy, ::testing::Values(DiskKind::Fat, DiskKind::ExFat), KindName);

// ---------------------------------------------------------------------------
// Times a FAT or exFAT disk cannot hold.

class FatTimesCopy : public OnDisk {};

// Files from before 1980 and after 2107 are not carried: each is a failed
// ADD, and the run ends with errors; the others arrive with their times,
// which the disk still shows once it is mounted again (exFAT through FUSE
// shows whatever time was given until then, and keeps another).
TEST_P(FatTimesCopy, ATimeTheDiskCannotHoldIsAFailedAdd) {
    const std::int64_t landing = -14182940;      // 1969-07-20 20:17:40 UTC
    const std::int64_t epoch = 0;                // 1970-01-01
    const std::int64_t lastOf1979 = 315446400;   // 1979-12-31 00:00:00 UTC
    const std::int64_t in2110 = 4417977600;      // 2110-01-01
    const std::int64_t fine = 1709460000;        // 2024-03-03
    Put("C:\\Orig", {{"landing.txt", "1969", landing},
                     {"epoch.txt", "1970", epoch},
                     {"late1979.txt", "1979", lastOf1979},
                     {"future.txt", "2110", in2110},
                     {"fine.txt", "2024", fine}});
    UseFolders("C:\\Orig", "C:\\Disk");
    settings().ignoreAll = 1;
    for (const int dtTmSize : {1, 0}) {
        SCOPED_TRACE(dtTmSize ? "date/time/size" : "content");
        settings().dtTmSize = dtTmSize;
        const std::size_t logBefore = LogText().size();
        const auto [compare, prune] = Run();
        const std::string log = LogText().substr(logBefore);
        EXPECT_TRUE(IsFailureSummaryCode(compare)) << compare << log;
        for (const char* name : {"landing.txt", "epoch.txt", "late1979.txt", "future.txt"}) {
            EXPECT_FALSE(Exists(std::string("C:\\Disk\\") + name)) << name;
            EXPECT_TRUE(Contains(log, std::string("C:\\Disk\\") + name + " --- The file system does not keep the "
                                      "file's modification time."))
                << name << log;
        }
        ASSERT_EQ(disk_.Remount(), "");
        EXPECT_EQ(Snapshot("C:\\Disk"), (Tree{{"fine.txt", "2024"}}));
        EXPECT_EQ(plat::GetFileStatus("C:\\Disk\\fine.txt").mtime, fine);
    }
}

INSTANTIATE_TEST_SUITE_P(Disks, FatTimesCopy, ::testing::Values(DiskKind::Fat, DiskKind::ExFat), KindName);

// ---------------------------------------------------------------------------
// Modes, which none of the three disks keeps.

class ModelessDisk : public OnDisk {
protected:
    static unsigned ModeOf(const std::string& linuxPath) {
        struct stat st {};
        EXPECT_EQ(::lstat(linuxPath.c_str(), &st), 0) << linuxPath;
        return st.st_mode & 07777;
    }
};

// The umask of the process for a while.
class UmaskGuard {
public:
    explicit UmaskGuard(mode_t mask) : old_(::umask(mask)) {}
    ~UmaskGuard() { ::umask(old_); }
    UmaskGuard(const UmaskGuard&) = delete;
    UmaskGuard& operator=(const UmaskGuard&) = delete;

private:
    mode_t old_;
};

const std::string kCopyNote =
    "NOTE: THE FILE SYSTEM OF THE COPY C:\\Disk KEEPS NO FILE MODES: FILES ARE COPIED WITH THEIR CONTENTS AND "
    "TIMES, WITHOUT THEIR MODES.";
const std::string kOriginalNote =
    "NOTE: THE FILE SYSTEM OF THE ORIGINAL C:\\Disk KEEPS NO FILE MODES: FILES COPIED FROM IT GET THE MODES OF A "
    "NEW FILE, NOT THE ONES IT SHOWS.";

// A backup onto the disk says once that its modes stayed behind (exFAT and
// NTFS accept every mode and show 0777 instead).
TEST_P(ModelessDisk, ABackupSaysOnceThatTheDiskKeepsNoModes) {
    Put("C:\\Orig", {{"private.txt", "mine", kT0}, {"shared.txt", "ours", kT0}, {"sub\\run.sh", "#!/bin/sh", kT0}});
    ::chmod(Linux("C:\\Orig\\private.txt").c_str(), 0600);
    ::chmod(Linux("C:\\Orig\\sub\\run.sh").c_str(), 0755);
    UseFolders("C:\\Orig", "C:\\Disk");
    settings().subdir = 1;
    EXPECT_EQ(Run(), std::make_pair(-302, 0));
    EXPECT_EQ(Snapshot("C:\\Disk"), Snapshot("C:\\Orig"));
    EXPECT_EQ(Count(LogText(), kCopyNote), 1) << LogText();
    EXPECT_EQ(Count(LogText(), kOriginalNote), 0);
}

// A restore from the disk (the locations swapped) makes each file as a
// new file is made under the user's umask, never wider, whatever the disk
// shows, says so once, and leaves nothing behind on the disk.
TEST_P(ModelessDisk, ARestoreGivesTheFilesTheModesOfNewFiles) {
    Put("C:\\Disk", {{"private.txt", "mine", kT0}, {"shared.txt", "ours", kT0}, {"sub\\run.sh", "#!/bin/sh", kT0}});
    ::chmod(Linux("C:\\Disk\\private.txt").c_str(), 0600);
    const Tree onDisk = Snapshot("C:\\Disk");
    UseFolders("C:\\Disk", "C:\\Back");
    settings().subdir = 1;
    for (const mode_t mask : {mode_t{027}, mode_t{077}}) {
        SCOPED_TRACE(mask);
        std::filesystem::remove_all(Linux("C:\\Back"));
        const std::size_t logBefore = LogText().size();
        {
            const UmaskGuard umask(mask);
            EXPECT_EQ(Run(), std::make_pair(-302, 0));
        }
        const std::string log = LogText().substr(logBefore);
        EXPECT_EQ(Snapshot("C:\\Back"), onDisk);
        for (const char* name : {"private.txt", "shared.txt", "sub/run.sh"}) {
            const unsigned mode = ModeOf(Linux("C:\\Back") + "/" + name);
            EXPECT_EQ(mode & ~(0666u & ~mask), 0u) << name << ": " << std::oct << mode;
        }
        EXPECT_EQ(Count(log, kOriginalNote), 1) << log;
        EXPECT_EQ(Count(log, kCopyNote), 0) << log;
        EXPECT_EQ(Snapshot("C:\\Disk"), onDisk);
    }
}

INSTANTIATE_TEST_SUITE_P(Disks, ModelessDisk, ::testing::Values(DiskKind::Fat, DiskKind::ExFat, DiskKind::Ntfs),
                         KindName);

}  // namespace
}  // namespace enginetest
