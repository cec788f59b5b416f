// A removable disk as users have one: an image of the test's own, made by
// the file system's own mkfs and mounted through the FUSE driver that a
// Linux desktop uses for it (fusefat for FAT, exfat-fuse for exFAT, on a
// loop device as the driver wants a block device, ntfs-3g for NTFS). The
// disk is unmounted when the object ends, also after a failed case.
#pragma once

#include <string>

namespace thtest {

enum class DiskKind { Fat, ExFat, Ntfs };

const char* DiskKindName(DiskKind kind);

class MountedDisk {
public:
    MountedDisk() = default;
    ~MountedDisk();
    MountedDisk(const MountedDisk&) = delete;
    MountedDisk& operator=(const MountedDisk&) = delete;

    // Makes an empty file system of the kind in the image file and mounts
    // it at the folder (made when missing). Empty when it is mounted, else
    // why it cannot be here (for GTEST_SKIP): no usable /dev/fuse, a
    // program that is not installed, a driver that could not mount.
    std::string Mount(DiskKind kind, const std::string& image, const std::string& mountPoint);
    // Unmounts and mounts the image again (read-only when asked): what the
    // disk shows then is what its file system kept, not what the driver
    // held in memory. Empty when mounted again, else why not.
    std::string Remount(bool readOnly = false);
    // Unmounts, and waits until the driver has let go of the image. False
    // when the unmount failed.
    bool Unmount();

    bool Mounted() const { return mounted_; }

private:
    std::string MountImage(bool readOnly);

    DiskKind kind_ = DiskKind::Fat;
    std::string image_, mountPoint_, loopDevice_;
    bool mounted_ = false;
};

}  // namespace thtest
