// The interpreter's file commands: cd, md, rd, move, attrib, type and sort.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "platform/os/drives.h"
#include "platform/os/lines.h"
#include "platform/os/path_walk.h"
#include "platform/os/unique_fd.h"
#include "platform/shell/shell_internal.h"

namespace plat {
namespace shell {
namespace {

std::atomic<bool> g_forceCopyingMoves{false};

// The operands (tokens that are not switches) and the switches of a command.
struct Parsed {
    std::vector<std::string> operands;
    std::vector<std::string> switches;  // lower case
};

Parsed Parse(const std::vector<CommandToken>& args) {
    Parsed p;
    for (const auto& a : args) {
        if (IsSwitch(a))
            p.switches.push_back(Lower(a.text));
        else
            p.operands.push_back(a.text);
    }
    return p;
}

bool Has(const Parsed& p, std::string_view sw) {
    return std::find(p.switches.begin(), p.switches.end(), sw) != p.switches.end();
}

// Refuses a switch outside the allowed set with the interpreter's text.
bool OnlySwitches(const Parsed& p, std::initializer_list<std::string_view> allowed, CommandIo& io) {
    for (const auto& s : p.switches) {
        if (std::find(allowed.begin(), allowed.end(), s) == allowed.end()) {
            ErrorLine(io, "Invalid switch - " + s);
            return false;
        }
    }
    return true;
}

std::string BaseOf(const std::string& linux) {
    auto slash = linux.rfind('/');
    return slash == std::string::npos ? linux : linux.substr(slash + 1);
}

bool IsFolder(const std::string& linux) {
    struct stat st{};
    return walk::StatItem(linux, st, true) == 0 && S_ISDIR(st.st_mode);
}

// The folder that holds an item and the item's status (never following
// it). False with errno set when either cannot be had.
bool Locate(const std::string& linux, walk::Parent& at, struct stat& st) {
    return walk::OpenParent(linux, at) && fstatat(at.fd, at.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

// The interpreter's text when an item cannot be reached: a link in the way
// is a refusal, anything else the given text.
const char* Unreachable(int err, const char* otherwise) { return err == ELOOP ? kAccessDenied : otherwise; }

int OpenFolderAt(int parentFd, const char* name, int mode = O_RDONLY) {
    int fd;
    do {
        fd = openat(parentFd, name, mode | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// Gives the owner full access to a folder of this user in an open folder,
// as opened without following a link (whatever its name points to
// meanwhile); 0 or the errno.
int MakeOwnFolderSearchable(int parentFd, const char* name) {
    const UniqueFd fd(openat(parentFd, name, O_PATH | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC));
    if (!fd.Valid()) return errno;
    struct stat st{};
    if (fstat(fd.Get(), &st) != 0) return errno;
    if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid()) return EACCES;
    const std::string self = "/proc/self/fd/" + std::to_string(fd.Get());
    if (chmod(self.c_str(), (st.st_mode & 07777) | S_IRWXU) != 0) return errno;
    return 0;
}

// Removes a tree without following links. A folder of this user that its
// owner may not open (mode 000) is given its owner's access first, as
// removing it needs (a read-only folder that opens stays read-only, as
// "attrib -r" is there to change). ownCopy: a copy this layer made, whose folders may have
// been given read-only permissions; they are made writable again first.
int RemoveTreeAt(int parentFd, const char* name, int& firstError, bool ownCopy = false) {
    auto note = [&](int err) {
        if (!firstError) firstError = err;
    };
    struct stat st{};
    if (fstatat(parentFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        note(errno);
        return firstError;
    }
    if (!S_ISDIR(st.st_mode)) {
        if (unlinkat(parentFd, name, 0) != 0) note(errno);
        return firstError;
    }
    UniqueFd fd(OpenFolderAt(parentFd, name));
    if (!fd.Valid() && errno == EACCES && MakeOwnFolderSearchable(parentFd, name) == 0)
        fd.Reset(OpenFolderAt(parentFd, name));
    if (!fd.Valid()) {
        note(errno);
        return firstError;
    }
    if (ownCopy && (st.st_mode & 0700) != 0700) fchmod(fd.Get(), 0700);
    std::vector<std::string> names;
    if (!NamesIn(fd.Get(), names)) note(errno);
    for (const auto& n : names) RemoveTreeAt(fd.Get(), n.c_str(), firstError, ownCopy);
    fd.Reset();
    if (unlinkat(parentFd, name, AT_REMOVEDIR) != 0) note(errno);
    walk::NoteFolderRemoved();
    return firstError;
}

// renameat without replacing anything at the target; 0 or errno.
int RenameNoReplace(int fromFd, const std::string& from, int toFd, const std::string& to) {
    if (renameat2(fromFd, from.c_str(), toFd, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;
    // A file system without the flag: the fresh name is taken to be free.
    struct stat st{};
    if (fstatat(toFd, to.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return EEXIST;
    return renameat(fromFd, from.c_str(), toFd, to.c_str()) == 0 ? 0 : errno;
}

// ----- move -----

std::function<void()> g_beforeCopiedSourceGoes;

bool SameContents(int a, int b) {
    char bufA[65536], bufB[65536];
    for (;;) {
        ssize_t na = read(a, bufA, sizeof bufA);
        if (na < 0 && errno == EINTR) continue;
        if (na < 0) return false;
        std::size_t got = 0;
        while (got < static_cast<std::size_t>(na)) {
            ssize_t nb = read(b, bufB + got, static_cast<std::size_t>(na) - got);
            if (nb < 0 && errno == EINTR) continue;
            if (nb <= 0) return false;
            got += static_cast<std::size_t>(nb);
        }
        if (na == 0) {
            char extra;
            ssize_t nb;
            do {
                nb = read(b, &extra, 1);
            } while (nb < 0 && errno == EINTR);
            return nb == 0;
        }
        if (std::memcmp(bufA, bufB, static_cast<std::size_t>(na)) != 0) return false;
    }
}

// Writes all bytes through the simulated full disk of tests; 0 or errno.
int WriteCounted(int fd, const std::string& linuxPath, const char* data, std::size_t count) {
    std::size_t allowed = walk::DiskAllowance(linuxPath, count);
    if (!WriteAll(fd, std::string_view(data, allowed))) return errno;
    return allowed < count ? ENOSPC : 0;
}

// Copies one file to a new target in an open folder with its permission
// bits and times, then reads both again and compares them. The target's
// Linux path is for the simulated full disk only. Returns 0 or an errno
// value; a failed copy leaves no target.
int CopyFileVerified(int fromFd, const std::string& from, int toFd, const std::string& to,
                     const std::string& toLinux) {
    UniqueFd in(openat(fromFd, from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!in.Valid()) return errno;
    struct stat st{};
    if (fstat(in.Get(), &st) != 0 || !S_ISREG(st.st_mode)) return EACCES;
    UniqueFd out(openat(toFd, to.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!out.Valid()) return errno;
    int err = 0;
    char buf[65536];
    for (;;) {
        ssize_t n = read(in.Get(), buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            err = errno;
            break;
        }
        if (n == 0) break;
        err = WriteCounted(out.Get(), toLinux, buf, static_cast<std::size_t>(n));
        if (err) break;
    }
    if (!err) err = walk::CarryMode(out.Get(), walk::ModeForCopy(fromFd, st.st_mode & 07777));
    struct timespec times[2] = {st.st_atim, st.st_mtim};
    if (!err && futimens(out.Get(), times) != 0) err = errno;
    if (!err && fsync(out.Get()) != 0) err = errno;
    if (!err) {
        struct stat sb{};
        bool same = lseek(in.Get(), 0, SEEK_SET) == 0 && lseek(out.Get(), 0, SEEK_SET) == 0 &&
                    fstat(out.Get(), &sb) == 0 && sb.st_size == st.st_size && SameContents(in.Get(), out.Get());
        if (!same) err = EIO;
    }
    const int closed = out.Close();
    if (closed && !err) err = closed;
    in.Reset();
    if (err) unlinkat(toFd, to.c_str(), 0);
    return err;
}

// What a copying move copied of one item: enough to tell that the source
// still is what was copied, and to remove exactly that.
struct Copied {
    std::string name;
    struct stat st{};
    std::vector<Copied> children;  // of a folder
};

bool SameItem(const struct stat& a, const struct stat& b) {
    if (a.st_dev != b.st_dev || a.st_ino != b.st_ino || (a.st_mode & S_IFMT) != (b.st_mode & S_IFMT)) return false;
    if (S_ISDIR(a.st_mode)) return true;  // its entries are compared one by one
    return a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// Copies the contents of an open folder into an open, empty folder (whose
// Linux path is given for the simulated full disk), recording what it
// copied, then gives the new folder the source's permission bits and times.
int CopyTreeVerified(int fromFd, int toFd, const std::string& toLinux, Copied& record) {
    if (fstat(fromFd, &record.st) != 0) return errno;
    std::vector<std::string> names;
    if (!NamesIn(fromFd, names)) return errno;
    for (const auto& name : names) {
        Copied item;
        item.name = name;
        if (fstatat(fromFd, name.c_str(), &item.st, AT_SYMLINK_NOFOLLOW) != 0) return errno;
        const std::string itemLinux = toLinux + "/" + name;
        int err = 0;
        if (S_ISDIR(item.st.st_mode)) {
            if (mkdirat(toFd, name.c_str(), 0700) != 0) return errno;
            const UniqueFd from(OpenFolderAt(fromFd, name.c_str()));
            const UniqueFd to(from.Valid() ? OpenFolderAt(toFd, name.c_str()) : -1);
            err = !from.Valid() || !to.Valid() ? errno : CopyTreeVerified(from.Get(), to.Get(), itemLinux, item);
        } else if (S_ISREG(item.st.st_mode)) {
            err = CopyFileVerified(fromFd, name, toFd, name, itemLinux);
        } else if (S_ISLNK(item.st.st_mode)) {
            // A link is carried over as a link; what it points to is not touched.
            std::string target(static_cast<std::size_t>(item.st.st_size) + 1, '\0');
            ssize_t n = readlinkat(fromFd, name.c_str(), target.data(), target.size());
            if (n < 0 || static_cast<std::size_t>(n) >= target.size()) return n < 0 ? errno : EIO;
            target.resize(static_cast<std::size_t>(n));
            if (symlinkat(target.c_str(), toFd, name.c_str()) != 0) return errno;
        } else {
            return EACCES;  // a device, pipe or socket is not copied
        }
        if (err) return err;
        record.children.push_back(std::move(item));
    }
    if (const int err = walk::CarryMode(toFd, record.st.st_mode & 07777)) return err;
    struct timespec times[2] = {record.st.st_atim, record.st.st_mtim};
    if (futimens(toFd, times) != 0) return errno;
    return 0;
}

// 0 when the open folder still holds exactly what was copied of it and
// every folder in it lets its items be removed; else an errno value.
int CheckCopiedSource(int folderFd, const Copied& record) {
    if (faccessat(folderFd, ".", W_OK | X_OK, AT_EACCESS) != 0) return errno;
    std::vector<std::string> names;
    if (!NamesIn(folderFd, names)) return errno;
    if (names.size() != record.children.size()) return EBUSY;
    for (const auto& child : record.children) {
        struct stat st{};
        if (fstatat(folderFd, child.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return EBUSY;
        if (!SameItem(st, child.st)) return EBUSY;
        if (!S_ISDIR(st.st_mode)) continue;
        const UniqueFd fd(OpenFolderAt(folderFd, child.name.c_str()));
        if (!fd.Valid()) return errno;
        if (const int err = CheckCopiedSource(fd.Get(), child)) return err;
    }
    return 0;
}

// Removes what was copied of an item, and nothing else: an item that is
// no longer the one copied, or a folder that holds something new, stays.
// Returns 0 or the first errno met; goes on after errors.
int RemoveCopied(int parentFd, const Copied& record, int& firstError) {
    auto note = [&](int err) {
        if (!firstError) firstError = err;
    };
    struct stat st{};
    if (fstatat(parentFd, record.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !SameItem(st, record.st)) {
        note(EBUSY);
        return firstError;
    }
    if (!S_ISDIR(st.st_mode)) {
        if (unlinkat(parentFd, record.name.c_str(), 0) != 0) note(errno);
        return firstError;
    }
    UniqueFd fd(OpenFolderAt(parentFd, record.name.c_str()));
    if (!fd.Valid()) {
        note(errno);
        return firstError;
    }
    for (const auto& child : record.children) RemoveCopied(fd.Get(), child, firstError);
    fd.Reset();
    if (unlinkat(parentFd, record.name.c_str(), AT_REMOVEDIR) != 0) note(errno);
    walk::NoteFolderRemoved();
    return firstError;
}

// A fresh reserved name in an open folder: made as an empty folder, or
// (file) only chosen. Empty on failure (errno set).
std::string FreshName(int folderFd, bool makeFolder) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = walk::TemporaryName();
        if (makeFolder) {
            if (mkdirat(folderFd, name.c_str(), 0700) == 0) return name;
            if (errno != EEXIST) return {};
            continue;
        }
        struct stat st{};
        if (fstatat(folderFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT) return name;
    }
    errno = EEXIST;
    return {};
}

bool Rename(const walk::Parent& from, const walk::Parent& to, int& err) {
    if (g_forceCopyingMoves.load()) {
        err = EXDEV;
        return false;
    }
    if (renameat(from.fd, from.name.c_str(), to.fd, to.name.c_str()) == 0) {
        // A folder moved onto an empty one removes that one.
        walk::NoteFolderRemoved();
        return true;
    }
    err = errno;
    return false;
}

// Puts a complete new folder in place of an existing one: the old folder is
// set aside first, and removed only once the new one stands in its place;
// when that fails the old one comes back.
int ReplaceFolder(int newParentFd, const std::string& newName, const walk::Parent& target) {
    std::string aside = FreshName(target.fd, false);
    if (aside.empty()) return errno;
    if (int err = RenameNoReplace(target.fd, target.name, target.fd, aside)) return err;
    if (renameat(newParentFd, newName.c_str(), target.fd, target.name.c_str()) != 0) {
        int err = errno;
        renameat(target.fd, aside.c_str(), target.fd, target.name.c_str());
        return err;
    }
    int ignored = 0;
    RemoveTreeAt(target.fd, aside.c_str(), ignored, true);
    return 0;
}

// A folder across file systems: copied whole beside its destination under
// a reserved name and compared; only when every item arrived, the source
// still holds just what was copied and all of it can be removed, does the
// copy take the destination's place and the source go, item by copied
// item. Otherwise the copy goes and the source stays as it was.
int MoveFolderByCopy(const walk::Parent& src, const walk::Parent& dst, const std::string& dstLinux, bool replace) {
    UniqueFd srcFd(OpenFolderAt(src.fd, src.name.c_str()));
    if (!srcFd.Valid()) return errno;
    std::string copy = FreshName(dst.fd, true);
    if (copy.empty()) return errno;
    const std::string copyLinux = dstLinux.substr(0, dstLinux.rfind('/') + 1) + copy;
    Copied record;
    record.name = src.name;
    UniqueFd copyFd(OpenFolderAt(dst.fd, copy.c_str()));
    int err = !copyFd.Valid() ? errno : CopyTreeVerified(srcFd.Get(), copyFd.Get(), copyLinux, record);
    copyFd.Reset();
    if (!err && g_beforeCopiedSourceGoes) g_beforeCopiedSourceGoes();
    if (!err && faccessat(src.fd, ".", W_OK | X_OK, AT_EACCESS) != 0) err = errno;
    if (!err) err = CheckCopiedSource(srcFd.Get(), record);
    srcFd.Reset();
    if (!err) {
        if (replace) {
            err = ReplaceFolder(dst.fd, copy, dst);
        } else {
            err = RenameNoReplace(dst.fd, copy, dst.fd, dst.name);
        }
    }
    if (err) {
        int ignored = 0;
        RemoveTreeAt(dst.fd, copy.c_str(), ignored, true);
        return err;
    }
    int firstError = 0;
    return RemoveCopied(src.fd, record, firstError);
}

// Moves an item whose destination has been settled: a file to a file path
// (replacing a file there), a folder to a new path, or (replace) a folder
// onto an existing folder. dstLinux is the destination's Linux path.
int MoveItem(const walk::Parent& src, const walk::Parent& dst, const std::string& dstLinux, bool srcIsFolder,
             bool replace) {
    int err = 0;
    if (!replace) {
        if (Rename(src, dst, err)) return 0;
    } else {
        if (!g_forceCopyingMoves.load()) {
            err = ReplaceFolder(src.fd, src.name, dst);
            if (err != EXDEV) return err;
        } else {
            err = EXDEV;
        }
    }
    if (err != EXDEV) return err;

    // Across file systems: copy, verify, and only then delete the source.
    if (srcIsFolder) return MoveFolderByCopy(src, dst, dstLinux, replace);
    std::string temporary = FreshName(dst.fd, false);
    if (temporary.empty()) return errno;
    err = CopyFileVerified(src.fd, src.name, dst.fd, temporary, dstLinux);
    if (!err && renameat(dst.fd, temporary.c_str(), dst.fd, dst.name.c_str()) != 0) err = errno;
    if (err) {
        unlinkat(dst.fd, temporary.c_str(), 0);
        return err;
    }
    if (unlinkat(src.fd, src.name.c_str(), 0) != 0) return errno;
    return 0;
}

// True when one path is the other or lies below it.
bool Nested(const std::string& a, const std::string& b) {
    return walk::IsAtOrBelow(a, b) || walk::IsAtOrBelow(b, a);
}

// ----- attrib -----

// Adds the owner's write permission to an item in an open folder (never to
// a link, nor through one).
int GiveOwnerWrite(int parentFd, const std::string& name, const struct stat& st) {
    if (S_ISLNK(st.st_mode) || (st.st_mode & S_IWUSR)) return 0;
    const mode_t mode = (st.st_mode & 07777) | S_IWUSR;
    const UniqueFd fd(openat(parentFd, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.Valid()) return errno;
    struct stat now{};
    if (fstat(fd.Get(), &now) != 0) return errno;
    if (S_ISLNK(now.st_mode)) return 0;
    // The item as opened, wherever its name points meanwhile.
    const std::string self = "/proc/self/fd/" + std::to_string(fd.Get());
    if (chmod(self.c_str(), mode) == 0) return 0;
    const int err = errno;
    if (err == ENOENT && fchmodat(parentFd, name.c_str(), mode, 0) == 0) return 0;
    return err;
}

void GiveOwnerWriteBelow(int folderFd, const std::string& shown, bool& failed, CommandIo& io) {
    std::vector<std::string> names;
    if (!NamesIn(folderFd, names)) {
        ErrorLine(io, "Access denied - " + shown);
        failed = true;
        return;
    }
    for (const auto& name : names) {
        const std::string itemShown = shown + "\\" + name;
        struct stat st{};
        if (fstatat(folderFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISLNK(st.st_mode)) continue;
        if (GiveOwnerWrite(folderFd, name, st) != 0) {
            ErrorLine(io, "Access denied - " + itemShown);
            failed = true;
        }
        if (!S_ISDIR(st.st_mode)) continue;
        const UniqueFd fd(OpenFolderAt(folderFd, name.c_str()));
        if (!fd.Valid()) {
            ErrorLine(io, "Access denied - " + itemShown);
            failed = true;
            continue;
        }
        GiveOwnerWriteBelow(fd.Get(), itemShown, failed, io);
    }
}

// Opens a file of a Linux path for reading (never a link below a guarded
// folder); -1 with errno set.
int OpenForReading(const std::string& linux) {
    walk::Parent at;
    if (!walk::OpenParent(linux, at)) return -1;
    int fd;
    do {
        fd = openat(at.fd, at.name.c_str(), O_RDONLY | O_CLOEXEC | (at.guarded ? O_NOFOLLOW : 0));
    } while (fd < 0 && errno == EINTR);
    return fd;
}

std::optional<std::string> ReadWholeFile(const std::string& linux, int& err) {
    const UniqueFd fd(OpenForReading(linux));
    if (!fd.Valid()) {
        err = errno;
        return std::nullopt;
    }
    struct stat st{};
    if (fstat(fd.Get(), &st) != 0 || S_ISDIR(st.st_mode)) {
        err = S_ISDIR(st.st_mode) ? EISDIR : errno;
        return std::nullopt;
    }
    std::string content;
    char buf[65536];
    for (;;) {
        ssize_t n = read(fd.Get(), buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            err = errno;
            return std::nullopt;
        }
        if (n == 0) break;
        content.append(buf, static_cast<std::size_t>(n));
    }
    return content;
}

}  // namespace

bool NamesIn(int folderFd, std::vector<std::string>& names) {
    int fd = openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    DIR* dir = fdopendir(fd);
    if (!dir) {
        int err = errno;
        close(fd);
        errno = err;
        return false;
    }
    errno = 0;
    while (dirent* e = readdir(dir)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        names.emplace_back(e->d_name);
    }
    int err = errno;
    closedir(dir);
    errno = err;
    return err == 0;
}

int CommandCd(const std::vector<CommandToken>& args, std::string_view, CommandIo& io) {
    Parsed p = Parse(args);
    if (p.operands.empty() && p.switches.empty()) {
        io.out(CurrentFolder() + "\r\n");
        return 0;
    }
    // "/d" only says that the drive may change, which a check does not mind.
    if (p.operands.size() == 1 && (p.switches.empty() || (p.switches.size() == 1 && p.switches[0] == "/d"))) {
        auto path = ResolvePath(p.operands[0]);
        if (path) {
            const UniqueFd fd(walk::OpenFolder(path->linux, O_PATH));
            // A folder that the system had no descriptor or memory to look
            // at may well be there: that is said, not that it is missing.
            if (!fd.Valid() && (errno == EMFILE || errno == ENFILE || errno == ENOMEM)) {
                ErrorLine(io, ErrnoText(errno));
                return 1;
            }
            if (fd.Valid() && faccessat(fd.Get(), ".", X_OK, AT_EACCESS) == 0) return 0;
        }
    }
    ErrorLine(io, kPathNotFound);
    return 1;
}

int CommandMd(const std::vector<CommandToken>& args, std::string_view, CommandIo& io) {
    Parsed p = Parse(args);
    if (p.operands.size() != 1 || !p.switches.empty()) {
        ErrorLine(io, kSyntaxError);
        return 1;
    }
    const std::string& given = p.operands[0];
    auto path = ResolvePath(given);
    auto driveFolder = path ? DriveFolder(path->drive) : std::nullopt;
    if (!path || !driveFolder || !IsFolder(*driveFolder)) {
        ErrorLine(io, kPathNotFound);
        return 1;
    }
    std::string current = *driveFolder;
    for (const auto& part : path->parts) {
        current = current == "/" ? "/" + part : current + "/" + part;
        walk::Parent at;
        if (!walk::OpenParent(current, at)) {
            ErrorLine(io, ErrnoText(errno));
            return 1;
        }
        // New folders are for their owner only: md makes the folders of the
        // logs and of the recycled copies of user data.
        if (mkdirat(at.fd, at.name.c_str(), 0700) == 0) continue;
        int err = errno;
        if (err == EEXIST) {
            struct stat st{};
            if (fstatat(at.fd, at.name.c_str(), &st, at.StatFlags(true)) == 0 && S_ISDIR(st.st_mode)) continue;
            ErrorLine(io, "A subdirectory or file " + given + " already exists.");
            return 1;
        }
        ErrorLine(io, ErrnoText(err));
        return 1;
    }
    return 0;
}

int CommandRd(const std::vector<CommandToken>& args, std::string_view, CommandIo& io) {
    Parsed p = Parse(args);
    if (!OnlySwitches(p, {"/s", "/q"}, io)) return 1;
    if (p.operands.size() != 1) {
        ErrorLine(io, kSyntaxError);
        return 1;
    }
    auto path = ResolvePath(p.operands[0]);
    if (!path) {
        ErrorLine(io, kPathNotFound);
        return 1;
    }
    walk::Parent at;
    struct stat st{};
    if (!Locate(path->linux, at, st)) {
        ErrorLine(io, Unreachable(errno, kFileNotFound));
        return 1;
    }
    // A drive's root folder (or a folder that holds one) is never removed.
    if (!S_ISLNK(st.st_mode) && HoldsDriveRoot(path->linux)) {
        ErrorLine(io, kAccessDenied);
        return 1;
    }
    if (S_ISLNK(st.st_mode)) {
        if (unlinkat(at.fd, at.name.c_str(), 0) != 0) {
            ErrorLine(io, ErrnoText(errno));
            return 1;
        }
        return 0;
    }
    if (!S_ISDIR(st.st_mode)) {
        ErrorLine(io, "The directory name is invalid.");
        return 1;
    }
    int err = 0;
    if (Has(p, "/s"))
        RemoveTreeAt(at.fd, at.name.c_str(), err);
    else if (unlinkat(at.fd, at.name.c_str(), AT_REMOVEDIR) != 0)
        err = errno;
    walk::NoteFolderRemoved();
    if (err) {
        ErrorLine(io, ErrnoText(err));
        return 1;
    }
    return 0;
}

int CommandMove(const std::vector<CommandToken>& args, std::string_view, CommandIo& io) {
    Parsed p = Parse(args);
    if (!OnlySwitches(p, {"/y", "/-y"}, io)) return 1;
    if (p.operands.size() != 2) {
        ErrorLine(io, kSyntaxError);
        return 1;
    }
    auto src = ResolvePath(p.operands[0]);
    walk::Parent srcAt;
    struct stat ss{};
    if (!src || !Locate(src->linux, srcAt, ss)) {
        ErrorLine(io, src ? Unreachable(errno, kFileNotFound) : kFileNotFound);
        return 1;
    }
    auto dstPath = ResolvePath(p.operands[1]);
    if (!dstPath) {
        ErrorLine(io, kPathNotFound);
        return 1;
    }
    bool srcIsFolder = S_ISDIR(ss.st_mode);
    std::string dst = dstPath->linux;
    walk::Parent dstAt;
    if (!walk::OpenParent(dst, dstAt)) {
        ErrorLine(io, Unreachable(errno, kPathNotFound));
        return 1;
    }
    bool replace = false;
    struct stat ds{};
    if (fstatat(dstAt.fd, dstAt.name.c_str(), &ds, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISDIR(ds.st_mode) && !srcIsFolder) {
            // A file goes into the folder.
            walk::Parent inside;
            inside.fd = OpenFolderAt(dstAt.fd, dstAt.name.c_str(), O_PATH);
            if (inside.fd < 0) {
                ErrorLine(io, ErrnoText(errno));
                return 1;
            }
            inside.name = BaseOf(src->linux);
            inside.guarded = dstAt.guarded;
            dstAt = std::move(inside);
            dst += "/" + dstAt.name;
            if (fstatat(dstAt.fd, dstAt.name.c_str(), &ds, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(ds.st_mode)) {
                ErrorLine(io, kAccessDenied);
                return 1;
            }
        } else if (S_ISDIR(ds.st_mode)) {
            if (dst == src->linux) return 0;
            replace = true;  // a folder replaces the folder of the same path
        } else if (srcIsFolder) {
            ErrorLine(io, kAccessDenied);
            return 1;
        }
    }
    if (dst == src->linux) return 0;
    if (srcIsFolder && Nested(src->linux, dst)) {
        ErrorLine(io, kAccessDenied);
        return 1;
    }
    int err = MoveItem(srcAt, dstAt, dst, srcIsFolder, replace);
    if (err) {
        ErrorLine(io, ErrnoText(err));
        return 1;
    }
    return 0;
}

int CommandAttrib(const std::vector<CommandToken>& args, std::string_view, CommandIo& io) {
    bool clearReadOnly = false, recursive = false;
    std::vector<std::string> operands;
    for (const auto& a : args) {
        std::string word = Lower(a.text);
        if (!a.quoted && word == "/s") {
            recursive = true;
        } else if (!a.quoted && word == "/d") {
        } else if (!a.quoted && (word == "-r" || word == "-a" || word == "-s" || word == "-h")) {
            // Linux keeps no archive, system or hidden attribute: only -r acts.
            if (word == "-r") clearReadOnly = true;
        } else if (!a.quoted && !word.empty() && (word[0] == '/' || word[0] == '+' || word[0] == '-')) {
            ErrorLine(io, "Parameter format not correct - " + a.text);
            return 1;
        } else {
            operands.push_back(a.text);
        }
    }
    if (operands.size() != 1) {
        ErrorLine(io, kSyntaxError);
        return 1;
    }
    const std::string& given = operands[0];
    auto path = ResolvePath(given);
    walk::Parent at;
    struct stat st{};
    if (!path || !Locate(path->linux, at, st)) {
        ErrorLine(io, "File not found - " + given);
        return 1;
    }
    if (!clearReadOnly || S_ISLNK(st.st_mode)) return 0;
    bool failed = false;
    if (GiveOwnerWrite(at.fd, at.name, st) != 0) {
        ErrorLine(io, "Access denied - " + given);
        failed = true;
    }
    if (recursive && S_ISDIR(st.st_mode)) {
        const UniqueFd fd(OpenFolderAt(at.fd, at.name.c_str()));
        if (!fd.Valid()) {
            ErrorLine(io, "Access denied - " + given);
            failed = true;
        } else {
            GiveOwnerWriteBelow(fd.Get(), path->text, failed, io);
        }
    }
    return failed ? 1 : 0;
}

int CommandType(const std::vector<CommandToken>& args, std::string_view, CommandIo& io) {
    Parsed p = Parse(args);
    if (p.operands.size() != 1 || !p.switches.empty()) {
        ErrorLine(io, kSyntaxError);
        return 1;
    }
    auto path = ResolvePath(p.operands[0]);
    UniqueFd fd(path ? OpenForReading(path->linux) : -1);
    if (!fd.Valid()) {
        ErrorLine(io, kFileNotFound);
        return 1;
    }
    struct stat st{};
    if (fstat(fd.Get(), &st) != 0 || S_ISDIR(st.st_mode)) {
        fd.Reset();
        ErrorLine(io, kAccessDenied);
        return 1;
    }
    // Only what the file holds now: a file appended to itself ends.
    off_t left = st.st_size;
    char buf[65536];
    while (left > 0) {
        ssize_t n = read(fd.Get(), buf, static_cast<std::size_t>(std::min<off_t>(left, sizeof buf)));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        io.out(std::string_view(buf, static_cast<std::size_t>(n)));
        left -= n;
    }
    return 0;
}

int CommandSort(const std::vector<CommandToken>& args, std::string_view, CommandIo& io) {
    std::string input, output;
    bool haveOutput = false;
    for (std::size_t k = 0; k < args.size(); ++k) {
        if (IsSwitch(args[k]) && Lower(args[k].text) == "/o") {
            if (k + 1 >= args.size() || haveOutput) {
                ErrorLine(io, kSyntaxError);
                return 1;
            }
            output = args[++k].text;
            haveOutput = true;
        } else if (IsSwitch(args[k])) {
            ErrorLine(io, "Invalid switch.");
            return 1;
        } else if (input.empty()) {
            input = args[k].text;
        } else {
            ErrorLine(io, kSyntaxError);
            return 1;
        }
    }
    if (input.empty()) {
        ErrorLine(io, kSyntaxError);
        return 1;
    }
    auto in = ResolvePath(input);
    int err = ENOENT;
    auto content = in ? ReadWholeFile(in->linux, err) : std::nullopt;
    if (!content) {
        ErrorLine(io, kFileNotFound);
        return 1;
    }
    std::vector<std::string> lines;
    ForEachLine(*content, [&lines](std::string_view line, bool ended) {
        lines.emplace_back(ended ? WithoutCr(line) : line);
    });
    std::stable_sort(lines.begin(), lines.end(), [](const std::string& a, const std::string& b) {
        return Lower(a) < Lower(b);
    });
    std::string sorted;
    for (const auto& line : lines) sorted += line + "\r\n";

    if (!haveOutput) {
        io.out(sorted);
        return 0;
    }
    auto out = ResolvePath(output);
    if (!out) {
        ErrorLine(io, kPathNotFound);
        return 1;
    }
    // The output is made anew, as '>' makes it (the input was read whole).
    walk::Parent at;
    UniqueFd fd(walk::OpenParent(out->linux, at) ? walk::CreateFresh(at, out->linux, O_WRONLY) : -1);
    if (!fd.Valid()) {
        ErrorLine(io, ErrnoText(errno));
        return 1;
    }
    bool written = WriteAll(fd.Get(), sorted);
    err = written ? 0 : errno;
    const int closed = fd.Close();
    if (closed && written) err = closed;
    if (err) {
        ErrorLine(io, ErrnoText(err));
        return 1;
    }
    return 0;
}

}  // namespace shell

namespace testing {
void ForceCopyingMoves(bool on) { shell::g_forceCopyingMoves.store(on); }
void BeforeCopiedSourceGoes(std::function<void()> hook) { shell::g_beforeCopiedSourceGoes = std::move(hook); }
}  // namespace testing

}  // namespace plat
