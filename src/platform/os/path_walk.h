// Reaching items through open folder handles (for this layer only, not for
// the system).
//
// Every file operation of this layer finds the folder that holds its item
// first and then acts on the item by name with the *at() calls. Below a
// guarded folder (GuardedFolders in file.h) that folder is reached one part
// at a time from the guarded folder, with no symbolic link followed, so a
// link anywhere below it ends the operation (ELOOP) instead of leading
// elsewhere; the item itself is never followed either. Elsewhere the path
// is resolved as the kernel resolves it. Either way a path longer than the
// kernel takes at once (PATH_MAX) is reached part by part.
#pragma once

#include <sys/stat.h>

#include <string>
#include <string_view>
#include <vector>

namespace plat::walk {

// An open folder and the name of an item in it.
class Parent {
public:
    Parent() = default;
    ~Parent();
    Parent(const Parent&) = delete;
    Parent& operator=(const Parent&) = delete;
    Parent(Parent&& other) noexcept;
    Parent& operator=(Parent&& other) noexcept;

    int fd = -1;
    std::string name;      // one part; "." for the root folder "/"
    bool guarded = false;  // below a guarded folder: the item is never followed
    void* kept = nullptr;  // the held folder handle fd is borrowed from (not closed here)

    // The flag of fstatat for the item: links are followed only where the
    // plain calls would follow them (never below a guarded folder).
    int StatFlags(bool followLast) const;
};

// The parts of a Linux path ("/a/b" gives "a", "b").
std::vector<std::string> Parts(std::string_view linuxPath);

// Opens the folder that holds the item at an absolute Linux path (below a
// guarded folder, while a HeldFolders object of the thread lives, the
// folder reached first serves the later calls for it). False
// with errno set when that folder cannot be reached: ELOOP when a symbolic
// link stands in the way below a guarded folder, ENOTDIR when a file does,
// ENOENT when a part is missing, or the error of the open.
bool OpenParent(const std::string& linuxPath, Parent& out);

// Opens the item itself as a folder (flags such as O_RDONLY or O_PATH; the
// folder flags are added). Below a guarded folder a link is refused (ELOOP).
// -1 with errno set on failure.
int OpenFolder(const std::string& linuxPath, int flags);

// fstatat of the item; ELOOP when a link below a guarded folder is in the
// way. 0 or -1 with errno set.
int StatItem(const std::string& linuxPath, struct stat& st, bool followLast);

// Tells the folders held for the item being handled (HeldFolders) that a
// folder was removed or moved onto another: they are reached anew.
void NoteFolderRemoved();

// A fresh name in the reserved temporary form (see file.h).
std::string TemporaryName();

// How many of `count` bytes a write to the file at a Linux path may put on
// disk under the simulated full disk of tests (all of them when none runs).
std::size_t DiskAllowance(const std::string& linuxPath, std::size_t count);

// A work file made anew in an open folder (File::createFresh): this
// user's old file of that name is removed, the file is created with
// O_EXCL and O_NOFOLLOW for its owner only, and the layer remembers it
// under linuxPath. The descriptor (O_CLOEXEC, with the given access
// flags), or -1 with errno set: EISDIR for a folder and ELOOP for a link
// in its place (both left as they are), EACCES when another user's file
// stands there.
int CreateFresh(const Parent& at, const std::string& linuxPath, int accessFlags);

// 0 when the open file at linuxPath is a work file that no one else can
// have put there (File::ownWorkFile), else the errno of the refusal.
int CheckOwnWorkFile(int fd, const std::string& linuxPath);

// True when the path is the folder or lies below it (Linux paths).
bool IsAtOrBelow(const std::string& path, const std::string& folder);

// Gives an open file or folder that this layer made the permission bits of
// the item it copies: 0, or the errno. A file system that holds no Unix
// modes (FAT, exFAT, FUSE file systems of that kind) refuses the change
// with EPERM, ENOSYS or EOPNOTSUPP: that is no failure of the copy. It
// returns 0 and is counted.
int CarryMode(int fd, unsigned mode);
// A driver that accepts the change and shows another mode afterwards
// (exFAT and NTFS through FUSE show 0777) counts as refusing it.
// How many such refusals this process has met.
std::uint64_t ModeRefusals();

// The permission bits that a copy gives its new file: the source's, or,
// where the source's file system keeps no modes (KeepsFileModesAt of the
// source's folder: the bits it shows say nothing of the file), those that
// a new file gets under the process's umask, never more than the source
// shows (as cp without -p). The latter are counted (NewFileModesGiven).
unsigned ModeForCopy(int sourceFolderFd, unsigned sourceMode);
std::uint64_t NewFileModesGiven();

}  // namespace plat::walk
