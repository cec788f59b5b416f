#include "platform/os/file.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <vector>

#include "platform/os/drives.h"
#include "platform/os/file_system.h"
#include "platform/os/path_walk.h"
#include "platform/os/unique_fd.h"

namespace plat {
namespace {

// The simulated full disk of tests: writes below `folder` may use up `left`
// more bytes.
std::mutex g_diskFullMutex;
std::string g_diskFullFolder;  // Linux path; empty when no simulation runs
std::int64_t g_diskFullLeft = 0;

// The work files that this process made anew (createFresh), by Linux path:
// the device and inode of each, to know them again when they are read back.
std::mutex g_workFilesMutex;
std::map<std::string, std::pair<dev_t, ino_t>> g_workFiles;

bool IsBelow(const std::string& path, const std::string& folder) {
    if (folder == "/") return true;
    return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
           path[folder.size()] == '/';
}

std::string ErrnoText(int err) {
    char buf[256];
    // The GNU and the XSI forms of strerror_r differ in their result.
    auto pick = [&](auto result) -> std::string {
        if constexpr (std::is_same_v<decltype(result), char*>) {
            return result ? std::string(result) : std::string();
        } else {
            return result == 0 ? std::string(buf) : std::string();
        }
    };
    std::string text = pick(strerror_r(err, buf, sizeof buf));
    return text.empty() ? "Error " + std::to_string(err) : text;
}

const char* CauseText(int cause) {
    switch (cause) {
        case causeNone: return "No error occurred.";
        case causeFileNotFound: return "The file could not be found.";
        case causeBadPath: return "All or part of the path is invalid.";
        case causeTooManyOpenFiles: return "Too many files are open.";
        case causeAccessDenied: return "The file could not be accessed.";
        case causeInvalidFile: return "The file handle is not valid.";
        case causeRemoveCurrentDir: return "The current working folder cannot be removed.";
        case causeDirectoryFull: return "There are no more directory entries.";
        case causeBadSeek: return "Error trying to set the file pointer.";
        case causeHardIO: return "A hardware error occurred.";
        case causeSharingViolation: return "The file is in use.";
        case causeLockViolation: return "A locked region of the file was accessed.";
        case causeDiskFull: return "The disk is full.";
        case causeEndOfFile: return "The end of the file was reached.";
        default: return "An unspecified error occurred.";
    }
}

std::int64_t TimeNs(const struct timespec& t) { return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec; }

// The coarse clock that the times of files come from; 0 when it cannot be read.
std::int64_t CoarseNowNs() {
    struct timespec now {};
    return ::clock_gettime(CLOCK_REALTIME_COARSE, &now) == 0 ? TimeNs(now) : 0;
}

// The coarsest clock a file system keeps the times of its files with
// (FAT: 2 s; ext3, ext4 with small inodes: 1 s); 0 in tests that know their
// file systems keep times to the nanosecond (testing::AssumeFineFileClocks).
constexpr std::int64_t kCoarsestFileClockNs = 2'000'000'000;
std::atomic<std::int64_t> g_coarsestFileClockNs{kCoarsestFileClockNs};

// How long a page written through a shared mapping may stay dirty: until
// it is written back, further writes to it move no time of the file (the
// kernel moves them at the first write after each writeback). Pages count
// as old enough to be written back after dirty_expire_centisecs, and the
// flusher looks every dirty_writeback_centisecs (0: it never does, and
// the window never closes). The kernel's defaults where they cannot be
// read; read once per process. 0 in tests whose files no program writes
// through a mapping (testing::AssumeNoWriteBackWindow).
std::int64_t CentisecondsOf(const char* path, std::int64_t otherwise) {
    const UniqueFd fd(::open(path, O_RDONLY | O_CLOEXEC));
    char text[32] = {};
    if (!fd.Valid() || ::read(fd.Get(), text, sizeof text - 1) <= 0) return otherwise;
    char* end = nullptr;
    const long long value = std::strtoll(text, &end, 10);
    return end != text && value >= 0 ? static_cast<std::int64_t>(value) : otherwise;
}

std::int64_t SystemWriteBackWindowNs() {
    static const std::int64_t window = [] {
        constexpr std::int64_t kCentisecondNs = 10'000'000;
        constexpr std::int64_t kNever = std::numeric_limits<std::int64_t>::max() / 4;
        const std::int64_t expire = CentisecondsOf("/proc/sys/vm/dirty_expire_centisecs", 3000);
        const std::int64_t interval = CentisecondsOf("/proc/sys/vm/dirty_writeback_centisecs", 500);
        if (interval == 0 || expire > kNever / kCentisecondNs) return kNever;
        return (expire + interval) * kCentisecondNs;
    }();
    return window;
}

std::atomic<bool> g_noWriteBackWindow{false};

std::int64_t WriteBackWindowNs() {
    return g_noWriteBackWindow.load(std::memory_order_relaxed) ? 0 : SystemWriteBackWindowNs();
}

// Settled: a change of the file after the moment readAtNs (taken before
// its status was read) cannot leave its identity as it is:
// - its file system moves the file's times on every write, to a part of a
//   second: not FAT or exFAT (also through FUSE, whose times may look
//   finer until the driver is asked again), and not a file whose change
//   time is a whole second (fusefat gives change time = modification time
//   in whole seconds, ext4 with small inodes keeps whole seconds): there a
//   write in place that gives the file back its time moves nothing;
// - its last change lies further back than the coarsest file clock from
//   readAtNs, so that a later change gives it a later time;
// - and further back than the write-back window, so that no page written
//   through a shared mapping before it can still be dirty: a write to such
//   a page moves no time.
//
// A file that this process wrote and gave its time (timeGiven) counts from
// its modification time alone, and without the write-back window: no
// mapping of it can have been written before this process made it, and a
// mapping's first write after that moves its time.
bool Settled(const FileIdentity& id) {
    constexpr std::int64_t kSecondNs = 1'000'000'000;
    const std::int64_t clock = g_coarsestFileClockNs.load(std::memory_order_relaxed);
    if (id.readAtNs == 0) return false;
    if (id.ctimeNs % kSecondNs == 0 || FileSystemOfDevice(id.device).fat) return false;
    if (id.timeGiven) return id.mtimeNs + clock < id.readAtNs;
    return std::max(id.ctimeNs, id.mtimeNs) + std::max(clock, WriteBackWindowNs()) < id.readAtNs;
}

// The cause of an error on an open file, where EINVAL concerns the call, not a path.
int HandleCause(int err) { return err == EINVAL ? causeGeneric : CauseFromErrno(err); }

FileException ErrnoError(int err, const std::string& name) {
    return FileException(CauseFromErrno(err), err, name);
}

void Fill(FileException* error, FileException e) {
    if (error) *error = std::move(e);
}

// The error of a path: a symbolic link in the way (or at its end, where
// nothing may be followed) is a refusal.
FileException PathError(int err, const std::string& name) {
    return err == ELOOP ? FileException(causeAccessDenied, err, name) : ErrnoError(err, name);
}

// The folder that holds the item of a Windows path, opened (see
// path_walk.h). False with *error filled when it cannot be reached.
bool ParentOf(const std::string& path, walk::Parent& parent, FileException* error, std::string* linuxPath = nullptr) {
    auto linux = ToLinuxPath(path);
    if (!linux) {
        Fill(error, FileException(causeBadPath, 0, path));
        return false;
    }
    if (!walk::OpenParent(*linux, parent)) {
        Fill(error, PathError(errno, path));
        return false;
    }
    if (linuxPath) *linuxPath = std::move(*linux);
    return true;
}


// Writes all bytes, through the disk-full simulation; errno-style result:
// 0 on success, else the error.
int WriteAll(int fd, const std::string& linuxPath, const char* data, std::size_t count) {
    std::size_t allowed = walk::DiskAllowance(linuxPath, count);
    std::size_t done = 0;
    while (done < allowed) {
        ssize_t n = ::write(fd, data + done, allowed - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        done += static_cast<std::size_t>(n);
    }
    return allowed < count ? ENOSPC : 0;
}

int OpenFlagsOf(unsigned flags) {
    int f = O_CLOEXEC;  // handles are never inherited by started programs
    if (flags & File::modeReadWrite) {
        f |= O_RDWR;
    } else if (flags & File::modeWrite) {
        f |= O_WRONLY;
    } else {
        f |= O_RDONLY;
    }
    // Nothing is written through a symbolic link.
    if (flags & (File::modeWrite | File::modeReadWrite)) f |= O_NOFOLLOW;
    if (flags & File::modeCreate) f |= O_CREAT;
    if (flags & File::modeAppend) f |= O_APPEND;
    if ((flags & File::modeCreate) && !(flags & File::modeNoTruncate)) f |= O_TRUNC;
    // Opening a pipe or a device never waits for a peer: what is opened is
    // looked at first (see File::Open).
    f |= O_NONBLOCK;
    return f;
}

// The test's hook that runs after each piece of a file read
// (testing::SetReadPieceHook), and the pieces a copy moves while it is set.
std::atomic<bool> g_pieceHookSet{false};
std::mutex g_pieceHookMutex;
std::function<void(const std::string&)> g_pieceHook;
std::atomic<std::size_t> g_hookPieceBytes{1 << 20};

void AfterReadPiece(const std::string& path) {
    if (!g_pieceHookSet.load(std::memory_order_relaxed)) return;
    std::function<void(const std::string&)> hook;
    {
        std::lock_guard<std::mutex> lock(g_pieceHookMutex);
        hook = g_pieceHook;
    }
    if (hook) hook(path);
}

bool DiskFullSimulatedFor(const std::string& linuxPath) {
    std::lock_guard<std::mutex> lock(g_diskFullMutex);
    return !g_diskFullFolder.empty() && IsBelow(linuxPath, g_diskFullFolder);
}

// The most a copy asks the kernel to move in one call: all that one call
// moves at most (just under 2 GiB), so that the kernel takes the file in as
// few pieces as it can, and clones it where the file system can.
constexpr std::size_t kKernelPiece = 0x7ffff000;

// Copies what is left of `in` (the file `source`) to `out` (written as
// toLinux): inside the kernel while it does so, which moves no byte through
// this process, then (on a file system or a pair of them that cannot, or
// after any failure) by reading and writing from where that stopped, which
// also gives the failure its cause: 0, or the errno, with failedOnSource
// set when the reading failed. `size` is the source's size when it was
// opened; the copy goes on to the end of the file, wherever that is, and
// `copied` counts the bytes it moved.
int CopyBytes(int in, int out, const std::string& toLinux, const std::string& source, std::int64_t size,
              std::int64_t& copied, bool& failedOnSource) {
    constexpr std::size_t kBufferPiece = 1 << 20;
    const bool hooked = g_pieceHookSet.load(std::memory_order_relaxed);
    const std::size_t piece = hooked ? g_hookPieceBytes.load() : kKernelPiece;
    // A simulated full disk counts the bytes that WriteAll writes.
    bool inKernel = !DiskFullSimulatedFor(toLinux);
    while (inKernel) {
        // Past the size, a last call finds the end (or bytes the file has
        // gained meanwhile).
        const std::size_t want =
            copied < size ? static_cast<std::size_t>(std::min<std::int64_t>(size - copied, piece)) : kBufferPiece;
        const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, want, 0);
        if (n > 0) {
            copied += n;
            if (hooked) AfterReadPiece(source);
        } else if (n == 0 && copied >= size) {
            return 0;
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            inKernel = false;
        }
    }
    // Not cleared: only the bytes read are written.
    const std::size_t length = static_cast<std::size_t>(
        std::clamp<std::int64_t>(size - copied + 1, 4096, static_cast<std::int64_t>(hooked ? piece : kBufferPiece)));
    std::unique_ptr<char[]> buffer(new char[length]);
    for (;;) {
        const ssize_t n = ::read(in, buffer.get(), length);
        if (n < 0) {
            if (errno == EINTR) continue;
            failedOnSource = true;
            return errno;
        }
        if (n == 0) return 0;
        const int failure = WriteAll(out, toLinux, buffer.get(), static_cast<std::size_t>(n));
        if (failure) return failure;
        copied += n;
        if (hooked) AfterReadPiece(source);
    }
}

}  // namespace

namespace walk {
// How many of `count` bytes a write to linuxPath may put on disk.
std::size_t DiskAllowance(const std::string& linuxPath, std::size_t count) {
    std::lock_guard<std::mutex> lock(g_diskFullMutex);
    if (g_diskFullFolder.empty() || !IsBelow(linuxPath, g_diskFullFolder)) return count;
    std::int64_t left = g_diskFullLeft < 0 ? 0 : g_diskFullLeft;
    std::size_t allowed = static_cast<std::uint64_t>(left) < count ? static_cast<std::size_t>(left) : count;
    g_diskFullLeft -= static_cast<std::int64_t>(allowed);
    return allowed;
}

int CreateFresh(const Parent& at, const std::string& linuxPath, int accessFlags) {
    struct stat old {};
    if (::fstatat(at.fd, at.name.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0) {
        // A folder or a link stays as it is and refuses the file.
        if (S_ISDIR(old.st_mode) || S_ISLNK(old.st_mode)) {
            errno = S_ISDIR(old.st_mode) ? EISDIR : ELOOP;
            return -1;
        }
        if (old.st_uid == ::geteuid()) ::unlinkat(at.fd, at.name.c_str(), 0);
    }
    int fd;
    do {
        fd = ::openat(at.fd, at.name.c_str(), accessFlags | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        // What stands there now is not this user's to remove.
        if (errno == EEXIST) errno = EACCES;
        return -1;
    }
    UniqueFd made(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int err = errno;
        made.Reset();
        errno = err;
        return -1;
    }
    std::lock_guard<std::mutex> lock(g_workFilesMutex);
    g_workFiles[linuxPath] = {st.st_dev, st.st_ino};
    return made.Release();
}

int CheckOwnWorkFile(int fd, const std::string& linuxPath) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return errno;
    if (!S_ISREG(st.st_mode)) return EPERM;
    if (st.st_uid != ::geteuid()) return EPERM;
    std::lock_guard<std::mutex> lock(g_workFilesMutex);
    const auto it = g_workFiles.find(linuxPath);
    if (it != g_workFiles.end()) {
        if (it->second.first != st.st_dev || it->second.second != st.st_ino) return EPERM;
    } else if (st.st_mode & 022) {
        // Not made by this process: only a file that no one else could
        // have written.
        return EPERM;
    }
    return 0;
}

}  // namespace walk

int CauseFromErrno(int err) {
    switch (err) {
        case 0: return causeNone;
        case ENOENT: return causeFileNotFound;
        case ENOTDIR:
        case ENAMETOOLONG:
        case EINVAL: return causeBadPath;
        case EMFILE:
        case ENFILE: return causeTooManyOpenFiles;
        case EACCES:
        case EPERM:
        case EROFS:
        case EISDIR: return causeAccessDenied;
        case EBADF: return causeInvalidFile;
        case ENOSPC:
        case EDQUOT: return causeDiskFull;
        case EIO: return causeHardIO;
        case EBUSY:
        case ETXTBSY: return causeSharingViolation;
        case EDEADLK:
        case ENOLCK: return causeLockViolation;
        case ESPIPE: return causeBadSeek;
        default: return causeGeneric;
    }
}

FileException::FileException(int cause_, int osError_, std::string fileName_)
    : cause(cause_), osError(osError_), fileName(std::move(fileName_)) {}

std::string FileException::Description() const {
    if (osError == kNotAPlainFile) return "The item is not a plain file (a pipe, a device or a socket): it is left out.";
    if (osError == kTimesNotKept) return "The file system does not keep the file's modification time.";
    if (osError == kChangedWhileRead)
        return "The file changed while it was being read: nothing made of what was read is kept.";
    if (osError == ELOOP) return "The path leads through a symbolic link, which is not followed.";
    if (osError != 0) return ErrnoText(osError);
    return CauseText(cause);
}

const char* FileException::what() const noexcept {
    try {
        what_ = fileName.empty() ? Description() : fileName + ": " + Description();
    } catch (...) {
        return "file error";
    }
    return what_.c_str();
}

File::File(const std::string& path, unsigned flags) {
    FileException error;
    if (!Open(path, flags, &error)) throw error;
}

File::~File() { Abort(); }

File::File(File&& other) noexcept
    : opened_(other.opened_),
      fd_(std::move(other.fd_)),
      path_(std::move(other.path_)),
      linuxPath_(std::move(other.linuxPath_)) {}

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        opened_ = other.opened_;
        fd_ = std::move(other.fd_);
        path_ = std::move(other.path_);
        linuxPath_ = std::move(other.linuxPath_);
    }
    return *this;
}

bool File::Open(const std::string& path, unsigned flags, FileException* error) {
    Abort();
    const std::int64_t openedAtNs = CoarseNowNs();  // before anything is asked of the file
    walk::Parent parent;
    std::string linux;
    if (!ParentOf(path, parent, error, &linux)) return false;
    const bool forOwner = (flags & File::ownerOnly) != 0;
    const bool workFile = (flags & (File::createFresh | File::ownWorkFile)) != 0;
    const int openFlags = OpenFlagsOf(flags) | (parent.guarded || workFile ? O_NOFOLLOW : 0);
    UniqueFd fd;
    if (flags & File::createFresh) {
        fd.Reset(walk::CreateFresh(parent, linux, openFlags & ~(O_CREAT | O_TRUNC)));
    } else {
        do {
            fd.Reset(::openat(parent.fd, parent.name.c_str(), openFlags, forOwner ? 0600 : 0666));
        } while (!fd.Valid() && errno == EINTR);
    }
    if (!fd.Valid()) {
        // O_NOFOLLOW met a symbolic link: writing through it is refused. A
        // pipe without a reader (ENXIO) is no plain file either.
        Fill(error, errno == ENXIO ? FileException(causeAccessDenied, kNotAPlainFile, path) : PathError(errno, path));
        return false;
    }
    auto fail = [&](int err) {
        Fill(error, err == kNotAPlainFile ? FileException(causeAccessDenied, err, path) : ErrnoError(err, path));
        return false;
    };
    struct stat st {};
    if (::fstat(fd.Get(), &st) != 0) return fail(errno);
    if (S_ISDIR(st.st_mode)) return fail(EISDIR);
    if (!S_ISREG(st.st_mode)) return fail(kNotAPlainFile);
    if (flags & File::ownWorkFile) {
        if (const int refused = walk::CheckOwnWorkFile(fd.Get(), linux)) return fail(refused);
    }
    // O_NONBLOCK stays: reads and writes of a plain file wait as usual
    // whatever it says (open(2)).
    // A file for the owner only that existed already is narrowed to its
    // owner before anything new is written into it.
    if (forOwner && (flags & modeCreate) && (st.st_mode & 0777) != 0600 && ::fchmod(fd.Get(), 0600) != 0)
        return fail(errno);
    opened_.device = static_cast<std::uint64_t>(st.st_dev);
    opened_.inode = static_cast<std::uint64_t>(st.st_ino);
    opened_.size = static_cast<std::int64_t>(st.st_size);
    opened_.mtimeNs = TimeNs(st.st_mtim);
    opened_.ctimeNs = TimeNs(st.st_ctim);
    opened_.atNs = openedAtNs;
    fd_ = std::move(fd);
    path_ = path;
    linuxPath_ = std::move(linux);
    return true;
}

std::size_t File::Read(void* buffer, std::size_t count) {
    if (!fd_.Valid()) throw FileException(causeInvalidFile, EBADF, path_);
    for (;;) {
        ssize_t n = ::read(fd_.Get(), buffer, count);
        if (n > 0) AfterReadPiece(path_);
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno == EINTR) continue;
        int err = errno;
        throw FileException(HandleCause(err), err, path_);
    }
}

std::size_t File::ReadFull(void* buffer, std::size_t count) {
    std::size_t total = 0;
    while (total < count) {
        const std::size_t n = Read(static_cast<char*>(buffer) + total, count - total);
        if (n == 0) break;
        total += n;
    }
    return total;
}

void File::Write(const void* buffer, std::size_t count) {
    if (!fd_.Valid()) throw FileException(causeInvalidFile, EBADF, path_);
    if (count == 0) return;
    int err = WriteAll(fd_.Get(), linuxPath_, static_cast<const char*>(buffer), count);
    if (err != 0) throw FileException(HandleCause(err), err, path_);
}

std::int64_t File::Seek(std::int64_t offset, SeekPosition from) {
    if (!fd_.Valid()) throw FileException(causeInvalidFile, EBADF, path_);
    int whence = from == begin ? SEEK_SET : from == current ? SEEK_CUR : SEEK_END;
    off_t pos = ::lseek(fd_.Get(), static_cast<off_t>(offset), whence);
    if (pos < 0) {
        int err = errno;
        throw FileException(err == EBADF ? causeInvalidFile : causeBadSeek, err, path_);
    }
    return static_cast<std::int64_t>(pos);
}

void File::SeekToBegin() { Seek(0, begin); }

std::int64_t File::SeekToEnd() { return Seek(0, end); }

std::int64_t File::GetPosition() const {
    if (!fd_.Valid()) throw FileException(causeInvalidFile, EBADF, path_);
    off_t pos = ::lseek(fd_.Get(), 0, SEEK_CUR);
    if (pos < 0) {
        int err = errno;
        throw FileException(err == EBADF ? causeInvalidFile : causeBadSeek, err, path_);
    }
    return static_cast<std::int64_t>(pos);
}

std::int64_t File::GetLength() const {
    if (!fd_.Valid()) throw FileException(causeInvalidFile, EBADF, path_);
    struct stat st {};
    if (::fstat(fd_.Get(), &st) != 0) {
        int err = errno;
        throw FileException(HandleCause(err), err, path_);
    }
    return static_cast<std::int64_t>(st.st_size);
}

namespace {

// The identity of what a stat found, read at the moment readAtNs.
FileIdentity IdentityOf(const struct stat& st, std::int64_t readAtNs) {
    FileIdentity out;
    out.device = static_cast<std::uint64_t>(st.st_dev);
    out.inode = static_cast<std::uint64_t>(st.st_ino);
    out.size = static_cast<std::int64_t>(st.st_size);
    out.mtimeNs = TimeNs(st.st_mtim);
    out.ctimeNs = TimeNs(st.st_ctim);
    out.readAtNs = readAtNs;
    out.settled = Settled(out);
    return out;
}

}  // namespace

bool File::GetIdentity(FileIdentity& out) const {
    if (!fd_.Valid()) return false;
    const std::int64_t now = CoarseNowNs();
    struct stat st {};
    if (::fstat(fd_.Get(), &st) != 0) return false;
    out = IdentityOf(st, now);
    return true;
}

bool GetFileIdentity(const std::string& path, FileIdentity& out) {
    const std::int64_t now = CoarseNowNs();
    walk::Parent parent;
    if (!ParentOf(path, parent, nullptr)) return false;
    struct stat st {};
    if (::fstatat(parent.fd, parent.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) return false;
    out = IdentityOf(st, now);
    return true;
}

bool File::GetIdentityAsOpened(FileIdentity& out) const {
    if (!fd_.Valid()) return false;
    out.device = opened_.device;
    out.inode = opened_.inode;
    out.size = opened_.size;
    out.mtimeNs = opened_.mtimeNs;
    out.ctimeNs = opened_.ctimeNs;
    out.readAtNs = opened_.atNs;
    out.settled = Settled(out);
    return true;
}

bool File::HeldStillSinceOpened(std::int64_t bytesRead, FileException* error) const {
    FileIdentity opened, now;
    if (GetIdentityAsOpened(opened) && GetIdentity(now) && opened.SameAs(now) && bytesRead == opened.size)
        return true;
    Fill(error, FileException(causeSharingViolation, kChangedWhileRead, path_));
    return false;
}

bool StillTheFileRead(const FileIdentity& read, const FileIdentity& now) {
    return Settled(read) && read.SameAs(now);
}

void File::SetLength(std::int64_t length) {
    if (!fd_.Valid()) throw FileException(causeInvalidFile, EBADF, path_);
    while (::ftruncate(fd_.Get(), static_cast<off_t>(length)) != 0) {
        if (errno == EINTR) continue;
        int err = errno;
        throw FileException(HandleCause(err), err, path_);
    }
}

void File::Flush() {
    if (!fd_.Valid()) throw FileException(causeInvalidFile, EBADF, path_);
    if (::fsync(fd_.Get()) != 0 && errno != EINVAL && errno != EROFS) {
        int err = errno;
        throw FileException(HandleCause(err), err, path_);
    }
}

void File::Close() {
    // After EINTR the descriptor is gone on Linux; it is not closed again.
    if (const int err = fd_.Close()) throw FileException(HandleCause(err), err, path_);
}

void File::Abort() { fd_.Reset(); }

FileStatus GetFileStatus(const std::string& path) {
    FileStatus status;
    walk::Parent parent;
    auto linux = ToLinuxPath(path);
    if (!linux) return status;
    if (!walk::OpenParent(*linux, parent)) {
        // Behind a link below a guarded folder: the item is the link's.
        if (errno == ELOOP) {
            status.exists = true;
            status.isSymlink = true;
        }
        return status;
    }
    struct stat st {};
    if (::fstatat(parent.fd, parent.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return status;
    status.exists = true;
    status.isSymlink = S_ISLNK(st.st_mode);
    status.isFolder = S_ISDIR(st.st_mode);
    status.readOnly = (st.st_mode & S_IWUSR) == 0;
    status.size = S_ISREG(st.st_mode) ? static_cast<std::int64_t>(st.st_size) : 0;
    status.mtime = static_cast<std::int64_t>(st.st_mtime);
    status.mode = st.st_mode & 07777;
    status.device = static_cast<std::uint64_t>(st.st_dev);
    status.inode = static_cast<std::uint64_t>(st.st_ino);
    return status;
}

namespace {

// Gives an open file its times and reads them back. A file system that
// then shows another time, shifted by more than the two seconds FAT keeps
// (fusefat outside UTC shows the zone's offset less), is given the time
// that it shows as the one wanted. 0 when the file shows its time; else
// the errno of a call that failed, or kTimesNotKept when the file shows
// another time whatever it is given (the times first given are set again).
int SetTimesShown(int fd, const struct timespec times[2]) {
    // A time that the file system cannot hold is refused before it is
    // given: some drivers (exFAT through FUSE) show the time given until
    // the disk is mounted again, and keep another.
    if (!HoldsModificationTime(FileSystemOfFd(fd), static_cast<std::int64_t>(times[1].tv_sec))) return kTimesNotKept;
    if (::futimens(fd, times) != 0) return errno;
    struct stat shown {};
    if (::fstat(fd, &shown) != 0) return errno;
    const auto wanted = times[1].tv_sec;
    // Counted from the even second that FAT keeps of the time wanted, so
    // that its rounding is not taken for a shift as well.
    const auto shift = shown.st_mtim.tv_sec - (wanted - (wanted % 2 + 2) % 2);
    constexpr decltype(shift) kGranularity = 2;
    if (shift >= -kGranularity && shift <= kGranularity) return 0;
    struct timespec again[2] = {times[0], times[1]};
    again[0].tv_sec -= shift;
    again[1].tv_sec -= shift;
    if (::futimens(fd, again) == 0 && ::fstat(fd, &shown) == 0 && shown.st_mtim.tv_sec - wanted >= -kGranularity &&
        shown.st_mtim.tv_sec - wanted <= kGranularity)
        return 0;
    ::futimens(fd, times);
    return kTimesNotKept;
}

}  // namespace

FileStatus GetLocationStatus(const std::string& path) {
    FileStatus status = GetFileStatus(path);
    if (!status.isSymlink) return status;
    const auto linux = ToLinuxPath(path);
    struct stat st {};
    if (!linux || walk::StatItem(*linux, st, true) != 0 || !S_ISDIR(st.st_mode)) return status;
    status.isSymlink = false;
    status.isFolder = true;
    status.readOnly = (st.st_mode & S_IWUSR) == 0;
    status.mtime = static_cast<std::int64_t>(st.st_mtime);
    status.mode = st.st_mode & 07777;
    status.device = static_cast<std::uint64_t>(st.st_dev);
    status.inode = static_cast<std::uint64_t>(st.st_ino);
    return status;
}

bool CopyFileKeepTimes(const std::string& source, const std::string& target, bool failIfExists,
                       FileException* error, FileIdentity* sourceRead) {
    walk::Parent from, to;
    std::string toLinux;
    if (!ParentOf(source, from, error)) return false;
    // An item that became a pipe or a device after it was listed is never
    // waited on: the open does not block, and what it opened is looked at.
    UniqueFd in(::openat(from.fd, from.name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!in.Valid()) {
        Fill(error, PathError(errno, source));
        return false;
    }
    if (!ParentOf(target, to, error, &toLinux)) return false;
    struct stat src {};
    const std::int64_t sourceReadAtNs = CoarseNowNs();  // before the status that the reading starts from
    if (::fstat(in.Get(), &src) != 0) {
        Fill(error, ErrnoError(errno, source));
        return false;
    }
    if (!S_ISREG(src.st_mode)) {
        // A folder, a device or a pipe is not a file to copy.
        Fill(error, FileException(causeAccessDenied, S_ISDIR(src.st_mode) ? EISDIR : kNotAPlainFile, source));
        return false;
    }
    // O_NONBLOCK stays: it has no effect on a plain file (open(2)).

    // The target: never a link, never the source itself (that would empty it).
    // A new file (failIfExists) is made with O_EXCL, which refuses whatever
    // stands there: only then is it looked at, for the cause.
    struct stat dst {};
    bool targetExisted = !failIfExists && ::fstatat(to.fd, to.name.c_str(), &dst, AT_SYMLINK_NOFOLLOW) == 0;
    if (targetExisted) {
        FileException refusal;
        if (S_ISLNK(dst.st_mode)) {
            refusal = FileException(causeAccessDenied, ELOOP, target);
        } else if (failIfExists) {
            refusal = FileException(causeGeneric, EEXIST, target);
        } else if (dst.st_dev == src.st_dev && dst.st_ino == src.st_ino) {
            refusal = FileException(causeSharingViolation, 0, target);
        }
        if (refusal.cause != causeNone) {
            Fill(error, std::move(refusal));
            return false;
        }
    }

    int outFlags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | (failIfExists ? O_EXCL : O_TRUNC);
    UniqueFd out(::openat(to.fd, to.name.c_str(), outFlags, 0600));
    if (!out.Valid()) {
        int err = errno;
        if (err == EEXIST && ::fstatat(to.fd, to.name.c_str(), &dst, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISLNK(dst.st_mode)) {
            Fill(error, FileException(causeAccessDenied, ELOOP, target));
            return false;
        }
        Fill(error, err == EEXIST ? FileException(causeGeneric, err, target) : PathError(err, target));
        return false;
    }

    bool failedOnSource = false;
    std::int64_t copied = 0;
    int failure =
        CopyBytes(in.Get(), out.Get(), toLinux, source, static_cast<std::int64_t>(src.st_size), copied, failedOnSource);
    // The new bytes are a version of the source only when it held still
    // while they were read: the same size and times at the end as at the
    // start, and that size read.
    if (!failure) {
        struct stat end {};
        if (::fstat(in.Get(), &end) != 0) {
            failure = errno;
            failedOnSource = true;
        } else if (!IdentityOf(src, 0).SameAs(IdentityOf(end, 0)) || copied != static_cast<std::int64_t>(src.st_size)) {
            failure = kChangedWhileRead;
            failedOnSource = true;
        }
    }
    if (!failure) failure = walk::CarryMode(out.Get(), walk::ModeForCopy(from.fd, src.st_mode & 0777));
    if (!failure) {
        struct timespec times[2] = {src.st_atim, src.st_mtim};
        failure = SetTimesShown(out.Get(), times);
    }
    in.Reset();
    const int closed = out.Close();
    if (!failure) failure = closed;
    if (failure) {
        // A partial copy is never left looking like a whole one.
        ::unlinkat(to.fd, to.name.c_str(), 0);
        const int cause = failure == kChangedWhileRead ? causeSharingViolation : HandleCause(failure);
        Fill(error, FileException(cause, failure, failedOnSource ? source : target));
        return false;
    }
    if (sourceRead) *sourceRead = IdentityOf(src, sourceReadAtNs);
    return true;
}

std::uint64_t ModeRefusalCount() { return walk::ModeRefusals(); }

std::uint64_t NewFileModeCount() { return walk::NewFileModesGiven(); }

void IgnoreFileSizeLimitSignal() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGXFSZ, &ignore, nullptr);
}

bool CreateFolder(const std::string& path, FileException* error, bool ownerOnly) {
    walk::Parent parent;
    if (!ParentOf(path, parent, error)) return false;
    if (::mkdirat(parent.fd, parent.name.c_str(), ownerOnly ? 0700 : 0777) != 0) {
        int err = errno;
        Fill(error, err == EEXIST ? FileException(causeGeneric, err, path) : PathError(err, path));
        return false;
    }
    return true;
}

bool RemoveFolder(const std::string& path, FileException* error) {
    walk::Parent parent;
    if (!ParentOf(path, parent, error)) return false;
    // Linux would remove the current folder and leave the process nowhere.
    struct stat here {}, there {};
    if (::stat(".", &here) == 0 && ::fstatat(parent.fd, parent.name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 &&
        here.st_dev == there.st_dev && here.st_ino == there.st_ino) {
        Fill(error, FileException(causeRemoveCurrentDir, 0, path));
        return false;
    }
    if (::unlinkat(parent.fd, parent.name.c_str(), AT_REMOVEDIR) != 0) {
        Fill(error, PathError(errno, path));
        return false;
    }
    walk::NoteFolderRemoved();
    return true;
}

bool DeleteFileAt(const std::string& path, FileException* error) {
    walk::Parent parent;
    if (!ParentOf(path, parent, error)) return false;
    if (::unlinkat(parent.fd, parent.name.c_str(), 0) != 0) {
        Fill(error, PathError(errno, path));
        return false;
    }
    return true;
}

bool PutWorkFileInPlace(const std::string& from, const std::string& to) {
    walk::Parent a, b;
    std::string fromLinux, toLinux;
    if (!ParentOf(from, a, nullptr, &fromLinux) || !ParentOf(to, b, nullptr, &toLinux)) return false;
    struct stat made {};
    if (::fstatat(a.fd, a.name.c_str(), &made, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(made.st_mode)) return false;
    {
        std::lock_guard<std::mutex> lock(g_workFilesMutex);
        const auto it = g_workFiles.find(fromLinux);
        if (it == g_workFiles.end() || it->second.first != made.st_dev || it->second.second != made.st_ino)
            return false;
    }
    struct stat old {};
    if (::fstatat(b.fd, b.name.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISDIR(old.st_mode) || S_ISLNK(old.st_mode) || old.st_uid != ::geteuid()) return false;
        if (::unlinkat(b.fd, b.name.c_str(), 0) != 0) return false;
    }
    if (::renameat2(a.fd, a.name.c_str(), b.fd, b.name.c_str(), RENAME_NOREPLACE) != 0) return false;
    std::lock_guard<std::mutex> lock(g_workFilesMutex);
    g_workFiles.erase(fromLinux);
    g_workFiles[toLinux] = {made.st_dev, made.st_ino};
    return true;
}

bool RenameItem(const std::string& from, const std::string& to, FileException* error,
                FileIdentity* placedWithTimeGiven) {
    if (placedWithTimeGiven) *placedWithTimeGiven = FileIdentity();
    walk::Parent a, b;
    std::string fromLinux;
    if (!ParentOf(from, a, error, &fromLinux)) return false;
    // A rename inside one folder (a new file put in place beside the old
    // one) reaches that folder once.
    const auto toLinux = ToLinuxPath(to);
    const std::size_t fromCut = fromLinux.rfind('/');
    const std::size_t toCut = toLinux ? toLinux->rfind('/') : std::string::npos;
    const bool sameFolder = toLinux && fromCut != std::string::npos && fromCut + 1 < fromLinux.size() &&
                            toCut == fromCut && toCut + 1 < toLinux->size() &&
                            fromLinux.compare(0, fromCut, *toLinux, 0, toCut) == 0 && a.name != "." &&
                            toLinux->find('/', toCut + 1) == std::string::npos;
    const std::string toName = sameFolder ? toLinux->substr(toCut + 1) : std::string();
    if (!sameFolder && !ParentOf(to, b, error)) return false;
    const int toFd = sameFolder ? a.fd : b.fd;
    // A folder renamed onto an empty one removes that one. A name of the
    // reserved temporary form is a new file being put in place.
    struct stat source {};
    const bool known = ::fstatat(a.fd, a.name.c_str(), &source, AT_SYMLINK_NOFOLLOW) == 0;
    const bool folderMoved = !IsTemporaryName(a.name) && (!known || S_ISDIR(source.st_mode));
    const char* newName = sameFolder ? toName.c_str() : b.name.c_str();
    if (::renameat(a.fd, a.name.c_str(), toFd, newName) != 0) {
        Fill(error, PathError(errno, from));
        return false;
    }
    if (folderMoved) walk::NoteFolderRemoved();
    // Some file systems (fusefat among them) give a renamed file the time
    // of the rename: a file keeps its own, or the rename says it did not.
    struct stat moved {};
    const std::int64_t movedReadAtNs = CoarseNowNs();  // before the status of the file in its new place
    if (known && S_ISREG(source.st_mode) && ::fstatat(toFd, newName, &moved, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(moved.st_mode) && moved.st_ino == source.st_ino) {
        if (moved.st_mtim.tv_sec != source.st_mtim.tv_sec) {
            const struct timespec times[2] = {source.st_atim, source.st_mtim};
            const UniqueFd fd(::openat(toFd, newName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
            if (!fd.Valid() || SetTimesShown(fd.Get(), times) != 0) {
                Fill(error, FileException(causeGeneric, kTimesNotKept, to));
                return false;
            }
            // Which file it is, unsettled: its status was read before its
            // time was given again.
            if (placedWithTimeGiven) {
                *placedWithTimeGiven = IdentityOf(moved, 0);
                placedWithTimeGiven->timeGiven = true;
            }
        } else if (placedWithTimeGiven) {
            *placedWithTimeGiven = IdentityOf(moved, 0);
            placedWithTimeGiven->timeGiven = true;
            placedWithTimeGiven->readAtNs = movedReadAtNs;
            placedWithTimeGiven->settled = Settled(*placedWithTimeGiven);
        }
    }
    return true;
}

FolderLock::~FolderLock() { Release(); }

int FolderLock::Take(const std::string& windowsFolder, const std::string& name, FileException* error) {
    if (fd_.Valid()) return 1;
    std::string path = windowsFolder;
    if (!path.empty() && path.back() != '\\') path += '\\';
    path += name;
    walk::Parent parent;
    if (!ParentOf(path, parent, error)) return -1;
    // Read access is all that a lock needs: the file is never written, so
    // any user of a shared folder may take it.
    UniqueFd fd;
    do {
        fd.Reset(::openat(parent.fd, parent.name.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                          0644));
    } while (!fd.Valid() && errno == EINTR);
    if (!fd.Valid()) {
        Fill(error, PathError(errno, path));
        return -1;
    }
    struct stat st {};
    if (::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        Fill(error, FileException(causeAccessDenied, kNotAPlainFile, path));
        return -1;
    }
    int r;
    do {
        r = ::flock(fd.Get(), LOCK_EX | LOCK_NB);
    } while (r != 0 && errno == EINTR);
    if (r != 0) {
        const int err = errno;
        if (err == EWOULDBLOCK) return 0;
        Fill(error, ErrnoError(err, path));
        return -1;
    }
    fd_ = std::move(fd);
    return 1;
}

void FolderLock::Release() { fd_.Reset(); }

OtherUsersItem FindOtherUsersItem(const std::string& windowsFolder, const std::vector<std::string>& prefixes) {
    OtherUsersItem found;
    auto linux = ToLinuxPath(windowsFolder);
    if (!linux) return found;
    const UniqueFd folderFd(walk::OpenFolder(*linux, O_RDONLY));
    const int fd = folderFd.Get();
    if (fd < 0) return found;
    struct stat folder {};
    const uid_t me = ::geteuid();
    if (::fstat(fd, &folder) == 0) found.kept = (folder.st_mode & S_ISVTX) != 0 && folder.st_uid != me;
    const int listed = ::dup(fd);
    DIR* dir = listed >= 0 ? ::fdopendir(listed) : nullptr;
    if (!dir && listed >= 0) ::close(listed);
    while (dir) {
        const dirent* entry = ::readdir(dir);
        if (!entry) break;
        const std::string name = entry->d_name;
        bool named = false;
        for (const std::string& prefix : prefixes) named = named || name.compare(0, prefix.size(), prefix) == 0;
        struct stat st {};
        if (!named || ::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || st.st_uid == me) continue;
        found.name = name;
        char buf[4096];
        passwd pw {};
        passwd* result = nullptr;
        if (::getpwuid_r(st.st_uid, &pw, buf, sizeof buf, &result) == 0 && result && result->pw_name)
            found.user = result->pw_name;
        else
            found.user = "UID " + std::to_string(st.st_uid);
        break;
    }
    if (dir) ::closedir(dir);
    return found;
}

bool SetModificationTime(const std::string& path, std::int64_t mtime) {
    walk::Parent parent;
    if (!ParentOf(path, parent, nullptr)) return false;
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = static_cast<time_t>(mtime);
    times[1].tv_nsec = 0;
    return ::utimensat(parent.fd, parent.name.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

namespace testing {

void SimulateDiskFull(const std::string& windowsFolder, std::int64_t bytesLeft) {
    std::optional<std::string> folder;
    if (!windowsFolder.empty()) folder = ToLinuxPath(windowsFolder);
    std::lock_guard<std::mutex> lock(g_diskFullMutex);
    g_diskFullFolder = folder ? *folder : std::string();
    g_diskFullLeft = bytesLeft;
}

void AssumeFineFileClocks(bool fine) { g_coarsestFileClockNs = fine ? 0 : kCoarsestFileClockNs; }

void AssumeNoWriteBackWindow(bool none) { g_noWriteBackWindow = none; }

void SetReadPieceHook(std::function<void(const std::string& path)> hook, std::size_t pieceBytes) {
    std::lock_guard<std::mutex> lock(g_pieceHookMutex);
    g_hookPieceBytes = pieceBytes > 0 ? pieceBytes : 1;
    g_pieceHookSet = static_cast<bool>(hook);
    g_pieceHook = std::move(hook);
}

}  // namespace testing

}  // namespace plat
