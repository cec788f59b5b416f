// What the file system that holds an item keeps, as far as the copies and
// the shortcuts of this layer depend on it: its type from the mount table,
// FUSE mounts included (whose table entry often says only "fuse" or
// "fuseblk": what their disk holds is read from the device database or the
// disk's first sector where that can be read), and whether it keeps Unix
// modes, learned by a probe where its type does not tell.
#pragma once

#include <cstdint>
#include <string>

namespace plat {

struct FileSystemKind {
    // The type as the mount table names it ("ext4", "vfat", "fuse.fusefat",
    // "fuseblk"); empty when the device is not in the table.
    std::string type;
    // What the file system is: the type, less the "fuse." or "fuseblk."
    // of a FUSE mount, or for a FUSE mount whose type does not say, what
    // its disk holds ("exfat", "ntfs", "vfat") where that is known.
    std::string format;
    // FAT or exFAT (also through FUSE): times from 1980 to 2107 only, kept
    // to two seconds (FAT) or shown in whole seconds, no change time, no
    // Unix modes.
    bool fat = false;
};

// The file system of a device number (st_dev), from the mount table as it
// stood when it was last read: a device it did not hold then is looked up
// again. ForgetFileSystems reads it afresh.
FileSystemKind FileSystemOfDevice(std::uint64_t device);
// The same for the file system of an open file or folder.
FileSystemKind FileSystemOfFd(int fd);

// Forgets what the mount table said: a disk mounted, unmounted or swapped
// since is known as it is now. At the start of every pass of a run, which
// goes with the disks as they are then.
void ForgetFileSystems();

// Whether the file system can hold a file's modification time (seconds
// since 1970): FAT and exFAT keep local times from 1980 to 2107 only; every
// other file system is taken to hold any. A time that FAT would round to
// its two seconds counts as held.
bool HoldsModificationTime(const FileSystemKind& kind, std::int64_t mtime);

// Whether the file system of a folder (Windows text; its nearest parent
// that exists when it does not) keeps the Unix modes given to its files.
// Told by its type where that is known (FAT and exFAT keep none; the file
// systems of Linux itself keep them), else by a probe: a file in the
// reserved temporary form made there, given a mode and asked for it again,
// and removed at once. Some drivers accept any mode and show 0777 (exFAT
// and NTFS through FUSE): the mode does not come back. A folder where no
// probe can be made counts as keeping modes unless its disk is known to be
// FAT, exFAT or NTFS.
// The answer holds for the device until ForgetFileSystems.
bool KeepsFileModes(const std::string& windowsFolder);
// The same for an open folder (the probe is made there).
bool KeepsFileModesAt(int folderFd);

}  // namespace plat
