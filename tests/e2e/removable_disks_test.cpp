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

}  // namespace
}  // namespace enginetest
