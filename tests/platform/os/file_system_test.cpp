// What the layer knows of the file system of a folder: its type from the
// mount table (also for FUSE mounts whose entry names no driver), the
// times FAT and exFAT can hold, and whether modes are kept.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/os/case_probe.h"
#include "platform/os/file_system.h"
#include "platform/os/unique_fd.h"
#include "support/disk_image.h"
#include "support/test_support.h"

namespace {

using thtest::DiskKind;

plat::FileSystemKind KindOfFolder(const std::string& linuxFolder) {
    const plat::UniqueFd fd(::open(linuxFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    EXPECT_TRUE(fd.Valid()) << linuxFolder;
    return plat::FileSystemOfFd(fd.Get());
}

struct DiskCase {
    DiskKind kind;
    const char* format;
    bool fat;
    bool foldsCase;
};

class DiskFileSystem : public ::testing::TestWithParam<DiskCase> {};

// Each disk is known for what it holds, though exfat-fuse's table entry
// says only "fuseblk" and ntfs-3g's on an image only "fuse"; that it keeps
// no modes is learned without a file left behind, as is whether it folds
// case (ntfs-3g tells case apart).
TEST_P(DiskFileSystem, IsKnownForWhatItHolds) {
    const DiskCase& c = GetParam();
    thtest::TempDrives drives;
    thtest::MountedDisk disk;
    const std::string why = disk.Mount(c.kind, drives.Top() + "/disk.img", drives.OnC("disk"));
    if (!why.empty()) GTEST_SKIP() << why;
    const plat::FileSystemKind kind = KindOfFolder(drives.OnC("disk"));
    EXPECT_EQ(kind.format, c.format) << kind.type;
    EXPECT_EQ(kind.fat, c.fat);
    EXPECT_FALSE(plat::KeepsFileModes("C:\\disk"));
    EXPECT_FALSE(plat::KeepsFileModes("C:\\disk\\not\\made\\yet"));
    EXPECT_EQ(plat::ProbeCaseSense("C:\\disk") == plat::CaseSense::Folds, c.foldsCase);
    EXPECT_TRUE(std::filesystem::is_empty(drives.OnC("disk")));
    EXPECT_TRUE(disk.Unmount());
}

INSTANTIATE_TEST_SUITE_P(Disks, DiskFileSystem,
                         ::testing::Values(DiskCase{DiskKind::Fat, "fusefat", true, true},
                                           DiskCase{DiskKind::ExFat, "exfat", true, true},
                                           DiskCase{DiskKind::Ntfs, "ntfs", false, false}),
                         [](const ::testing::TestParamInfo<DiskCase>& info) {
                             return std::string(info.param.format);
                         });

// The temporary folder of the tests: a file system of Linux itself.
TEST(FileSystemKind, AFolderOfLinuxKeepsModes) {
    thtest::TempDrives drives;
    plat::ForgetFileSystems();
    EXPECT_FALSE(KindOfFolder(drives.C()).fat);
    EXPECT_FALSE(KindOfFolder(drives.C()).type.empty());
    EXPECT_TRUE(plat::KeepsFileModes("C:\\"));
}

TEST(FileSystemKind, FatAndExFatHoldTimesFrom1980To2107) {
    thtest::ZoneGuard zone;
    zone.Use("UTC0");
    plat::FileSystemKind fat;
    fat.fat = true;
    const struct {
        std::int64_t time;
        bool held;
    } cases[] = {
        {-14182940, false},   // 1969-07-20
        {0, false},           // 1970-01-01
        {315532799, false},   // 1979-12-31 23:59:59
        {315532800, true},    // 1980-01-01 00:00:00
        {1709460000, true},   // 2024-03-03
        {4354819199, true},   // 2107-12-31 23:59:59
        {4354819200, false},  // 2108-01-01
        {4417977600, false},  // 2110-01-01
    };
    for (const auto& c : cases) {
        EXPECT_EQ(plat::HoldsModificationTime(fat, c.time), c.held) << c.time;
        EXPECT_TRUE(plat::HoldsModificationTime(plat::FileSystemKind(), c.time)) << c.time;
    }
    // In a zone east of UTC the first hours of 1980 are still 1979 in UTC,
    // which a driver may keep: not taken for held.
    zone.Use("JST-9");
    EXPECT_FALSE(plat::HoldsModificationTime(fat, 315532800 - 3600));
    EXPECT_TRUE(plat::HoldsModificationTime(fat, 315532800 + 3600));
}

}  // namespace
