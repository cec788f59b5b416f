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

#include "platform/drives.h"
#include "platform/shell_internal.h"

namespace plat {
namespace shell {
namespace {

// When set, Rename reports EXDEV without trying and MoveItem skips ReplaceFolder, so every move
// takes the copy, verify and delete path; only testing::ForceCopyingMoves changes it.
std::atomic<bool> g_forceCopyingMoves{false};

// The operands (tokens that are not switches) and the switches of a command.
struct Parsed {
    std::vector<std::string> operands;
    std::vector<std::string> switches;  // lower case
};

// Sorts tokens by IsSwitch alone and keeps their order within each list; switches are lowered and
// operands kept as given, e.g. "rd /S x" gives switches {"/s"} and operands {"x"}.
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

// Exact match against the lowered switches, so callers pass the switch in lower case.
bool Has(const Parsed& p, std::string_view sw) {
    return std::find(p.switches.begin(), p.switches.end(), sw) != p.switches.end();
}

// Refuses a switch outside the allowed set with the interpreter's text.
bool OnlySwitches(const Parsed& p, std::initializer_list<std::string_view> allowed, CommandIo& io) {
    // Stops at the first switch not in the set; it is shown lowered as stored, e.g. "/X" is
    // reported as "Invalid switch - /x".
    for (const auto& s : p.switches) {
        if (std::find(allowed.begin(), allowed.end(), s) == allowed.end()) {
            ErrorLine(io, "Invalid switch - " + s);
            return false;
        }
    }
    return true;
}

// "/a/b" gives "/a"; "/a" and a text without any '/' both give "/".
std::string ParentOf(const std::string& linux) {
    auto slash = linux.rfind('/');
    if (slash == std::string::npos || slash == 0) return "/";
    return linux.substr(0, slash);
}

// "/a/b" gives "b"; a path ending in '/' gives an empty name.
std::string BaseOf(const std::string& linux) {
    auto slash = linux.rfind('/');
    return slash == std::string::npos ? linux : linux.substr(slash + 1);
}

// stat follows links, so a link to a folder counts as a folder here.
bool IsFolder(const std::string& linux) {
    struct stat st{};
    return stat(linux.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Keeps going past failures and returns the first errno recorded in the shared firstError, 0 when
// every step worked; links are unlinked, never followed, and each level opens the next through the
// folder's descriptor.
int RemoveTreeAt(int parentFd, const char* name, int& firstError) {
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
    // O_NOFOLLOW makes the open fail if the name was turned into a link after fstatat, instead of
    // descending into the link's target.
    int fd = openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        note(errno);
        return firstError;
    }
    DIR* dir = fdopendir(fd);
    if (!dir) {
        note(errno);
        close(fd);
        return firstError;
    }
    // All names are read before any is removed, so the unlinks do not disturb the readdir walk.
    std::vector<std::string> names;
    while (dirent* e = readdir(dir)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        names.emplace_back(e->d_name);
    }
    for (const auto& n : names) RemoveTreeAt(dirfd(dir), n.c_str(), firstError);
    closedir(dir);
    // The folder goes after its contents; if a child failed, this rmdir fails too, but the child's
    // earlier cause is the one kept.
    if (unlinkat(parentFd, name, AT_REMOVEDIR) != 0) note(errno);
    return firstError;
}

// ----- move -----

// A fresh name beside the given path, for a copy in progress or an old item
// set aside: an empty folder made for the purpose, or nothing on failure.
std::string MakeAsideFolder(const std::string& besidePath) {
    // For "/d/report" the template is "/d/.report.thmove-XXXXXX"; mkdtemp replaces the six X and
    // makes the folder with mode 0700, in the same folder as the path and so on its file system.
    std::string tmpl = ParentOf(besidePath) + "/." + BaseOf(besidePath) + ".thmove-XXXXXX";
    if (!mkdtemp(tmpl.data())) return {};
    return tmpl;
}

// Each chunk read from a is matched by reading exactly that many bytes from b, whose reads may
// come back short; b ending early is a mismatch, and when a ends, b must end too (one more read
// returns 0).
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

// Copies one file to a new target with its permission bits and times, then
// reads both again and compares them. Returns 0 or an errno value.
int CopyFileVerified(const std::string& from, const std::string& to) {
    // O_NOFOLLOW makes a link as source fail the open; anything that is not a regular file gives
    // EACCES.
    int in = open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (in < 0) return errno;
    struct stat st{};
    if (fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(in);
        return EACCES;
    }
    // O_EXCL requires a target that does not exist yet; 0600 keeps the copy to its owner until
    // fchmod gives it the source's bits.
    int out = open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out < 0) {
        int err = errno;
        close(in);
        return err;
    }
    int err = 0;
    char buf[65536];
    for (;;) {
        ssize_t n = read(in, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            err = errno;
            break;
        }
        if (n == 0) break;
        if (!WriteAll(out, std::string_view(buf, static_cast<std::size_t>(n)))) {
            err = errno;
            break;
        }
    }
    // 07777 keeps the permission bits with setuid, setgid and sticky, and drops the file type.
    if (!err && fchmod(out, st.st_mode & 07777) != 0) err = errno;
    struct timespec times[2] = {st.st_atim, st.st_mtim};
    if (!err && futimens(out, times) != 0) err = errno;
    // Flushed before the check, so what is compared is what the system has stored.
    if (!err && fsync(out) != 0) err = errno;
    if (close(out) != 0 && !err) err = errno;
    // Both files are opened again by path; an open failure, a size unlike the source's first
    // fstat, or any differing byte all give EIO.
    if (!err) {
        int a = open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        int b = open(to.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        struct stat sb{};
        bool same = a >= 0 && b >= 0 && fstat(b, &sb) == 0 && sb.st_size == st.st_size && SameContents(a, b);
        if (a >= 0) close(a);
        if (b >= 0) close(b);
        if (!same) err = EIO;
    }
    close(in);
    return err;
}

// Copies the contents of a folder into an existing empty folder, then gives
// that folder the source's permission bits and times.
int CopyTreeVerified(const std::string& from, const std::string& to) {
    // Stops at the first error and returns it, leaving a partial copy for the caller to remove;
    // each subfolder is made 0700 and gets the source's bits and times only after its contents are
    // in, so a read-only source folder does not block writing into its copy and adding entries
    // does not change the copy's times.
    struct stat st{};
    if (lstat(from.c_str(), &st) != 0) return errno;
    DIR* dir = opendir(from.c_str());
    if (!dir) return errno;
    std::vector<std::string> names;
    while (dirent* e = readdir(dir)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        names.emplace_back(e->d_name);
    }
    closedir(dir);
    for (const auto& name : names) {
        std::string src = from + "/" + name, dst = to + "/" + name;
        struct stat es{};
        if (lstat(src.c_str(), &es) != 0) return errno;
        int err = 0;
        if (S_ISDIR(es.st_mode)) {
            if (mkdir(dst.c_str(), 0700) != 0) return errno;
            err = CopyTreeVerified(src, dst);
        } else if (S_ISREG(es.st_mode)) {
            err = CopyFileVerified(src, dst);
        } else if (S_ISLNK(es.st_mode)) {
            // A link is carried over as a link; what it points to is not touched.
            std::string target(static_cast<std::size_t>(es.st_size) + 1, '\0');
            ssize_t n = readlink(src.c_str(), target.data(), target.size());
            if (n < 0 || static_cast<std::size_t>(n) >= target.size()) return n < 0 ? errno : EIO;
            target.resize(static_cast<std::size_t>(n));
            if (symlink(target.c_str(), dst.c_str()) != 0) return errno;
        } else {
            return EACCES;  // a device, pipe or socket is not copied
        }
        if (err) return err;
    }
    if (chmod(to.c_str(), st.st_mode & 07777) != 0) return errno;
    struct timespec times[2] = {st.st_atim, st.st_mtim};
    if (utimensat(AT_FDCWD, to.c_str(), times, 0) != 0) return errno;
    return 0;
}

// Reports success, or false with rename's errno in err; EXDEV (forced or real) is what sends
// MoveItem to copying.
bool Rename(const std::string& from, const std::string& to, int& err) {
    if (g_forceCopyingMoves.load()) {
        err = EXDEV;
        return false;
    }
    if (rename(from.c_str(), to.c_str()) == 0) return true;
    err = errno;
    return false;
}

// Puts a complete new folder in place of an existing one: the old folder is
// set aside first, and removed only once the new one stands in its place;
// when that fails the old one comes back.
int ReplaceFolder(const std::string& newFolder, const std::string& target) {
    // rename may put a folder in place of an empty folder, so the old target moves onto the fresh
    // aside folder; the target name is then free for the new folder, and if that second rename
    // fails the old folder is renamed back. The result reflects the two renames only; RemoveTree's
    // result is not checked.
    std::string aside = MakeAsideFolder(target);
    if (aside.empty()) return errno;
    if (rename(target.c_str(), aside.c_str()) != 0) {
        int err = errno;
        rmdir(aside.c_str());
        return err;
    }
    if (rename(newFolder.c_str(), target.c_str()) != 0) {
        int err = errno;
        rename(aside.c_str(), target.c_str());
        return err;
    }
    RemoveTree(aside);
    return 0;
}

// Moves an item whose destination has been settled: a file to a file path
// (replacing a file there), a folder to a new path, or (replace) a folder
// onto an existing folder.
int MoveItem(const std::string& src, const std::string& dst, bool srcIsFolder, bool replace) {
    // A plain rename or ReplaceFolder is tried first; only EXDEV falls through to copying, any
    // other error or success returns at once.
    int err = 0;
    if (!replace) {
        if (Rename(src, dst, err)) return 0;
    } else {
        if (!g_forceCopyingMoves.load()) {
            err = ReplaceFolder(src, dst);
            if (err != EXDEV) return err;
        } else {
            err = EXDEV;
        }
    }
    if (err != EXDEV) return err;

    // Across file systems: copy, verify, and only then delete the source.
    if (!srcIsFolder) {
        std::string tmpl = ParentOf(dst) + "/." + BaseOf(dst) + ".thmove-XXXXXX";
        // mkstemp only reserves a free name beside the target; the file is closed and unlinked so
        // CopyFileVerified's O_EXCL open can create it.
        int fd = mkstemp(tmpl.data());
        if (fd < 0) return errno;
        close(fd);
        unlink(tmpl.c_str());
        err = CopyFileVerified(src, tmpl);
        // The verified copy replaces any file at dst in one rename; the source is deleted only
        // after that, and a failed unlink of the source still leaves the copy in place and returns
        // the errno.
        if (!err && rename(tmpl.c_str(), dst.c_str()) != 0) err = errno;
        if (err) {
            unlink(tmpl.c_str());
            return err;
        }
        if (unlink(src.c_str()) != 0) return errno;
        return 0;
    }
    // The folder is copied beside dst, on dst's file system, so the final rename or ReplaceFolder
    // does not cross file systems again.
    std::string copy = MakeAsideFolder(dst);
    if (copy.empty()) return errno;
    err = CopyTreeVerified(src, copy);
    if (!err) {
        if (replace) {
            err = ReplaceFolder(copy, dst);
        } else if (rename(copy.c_str(), dst.c_str()) != 0) {
            err = errno;
        }
    }
    // A failed copy or swap removes the partial copy and keeps the source; on success the result
    // is that of removing the source tree.
    if (err) {
        RemoveTree(copy);
        return err;
    }
    return RemoveTree(src);
}

// True when one path is the other or lies below it.
bool Nested(const std::string& a, const std::string& b) {
    // The prefix must end at a '/', so "/a/bc" is not below "/a/b" but "/a/b/c" is; an outer "/"
    // holds everything.
    auto below = [](const std::string& inner, const std::string& outer) {
        if (outer == "/") return true;
        return inner == outer || (inner.size() > outer.size() && inner.compare(0, outer.size(), outer) == 0 &&
                                  inner[outer.size()] == '/');
    };
    return below(a, b) || below(b, a);
}

// ----- attrib -----

int GiveOwnerWrite(const std::string& linux, const struct stat& st) {
    // Links are left alone, as chmod would act on their target; an item that already has S_IWUSR
    // needs no call, otherwise S_IWUSR is added to its other bits.
    if (S_ISLNK(st.st_mode) || (st.st_mode & S_IWUSR)) return 0;
    if (chmod(linux.c_str(), (st.st_mode & 07777) | S_IWUSR) != 0) return errno;
    return 0;
}

// shown builds the Windows-style name with '\' for the messages; items whose lstat fails and links
// are skipped silently, and a failure is reported per item while the walk goes on.
void GiveOwnerWriteBelow(const std::string& linux, const std::string& shown, bool& failed, CommandIo& io) {
    DIR* dir = opendir(linux.c_str());
    if (!dir) {
        ErrorLine(io, "Access denied - " + shown);
        failed = true;
        return;
    }
    std::vector<std::string> names;
    while (dirent* e = readdir(dir)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        names.emplace_back(e->d_name);
    }
    closedir(dir);
    for (const auto& name : names) {
        std::string path = linux + "/" + name, itemShown = shown + "\\" + name;
        struct stat st{};
        if (lstat(path.c_str(), &st) != 0) continue;
        if (S_ISLNK(st.st_mode)) continue;
        if (GiveOwnerWrite(path, st) != 0) {
            ErrorLine(io, "Access denied - " + itemShown);
            failed = true;
        }
        if (S_ISDIR(st.st_mode)) GiveOwnerWriteBelow(path, itemShown, failed, io);
    }
}

// Reads to the end whatever the size; a folder gives EISDIR, other failures the errno of the step
// that failed.
std::optional<std::string> ReadWholeFile(const std::string& linux, int& err) {
    int fd = open(linux.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        err = errno;
        return std::nullopt;
    }
    struct stat st{};
    if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        err = S_ISDIR(st.st_mode) ? EISDIR : errno;
        close(fd);
        return std::nullopt;
    }
    std::string content;
    char buf[65536];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            err = errno;
            close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        content.append(buf, static_cast<std::size_t>(n));
    }
    close(fd);
    return content;
}

}  // namespace

// Relative paths are taken from the current directory; a link at the path is removed itself, not
// its target.
int RemoveTree(const std::string& linuxPath) {
    int firstError = 0;
    return RemoveTreeAt(AT_FDCWD, linuxPath.c_str(), firstError);
}

// Changes no folder: it prints CurrentFolder with no arguments, and otherwise only succeeds when
// the operand resolves to a folder the process may enter (X_OK).
int CommandCd(const std::vector<CommandToken>& args, std::string_view, CommandIo& io) {
    Parsed p = Parse(args);
    if (p.operands.empty() && p.switches.empty()) {
        io.out(CurrentFolder() + "\r\n");
        return 0;
    }
    // "/d" only says that the drive may change, which a check does not mind.
    if (p.operands.size() == 1 && (p.switches.empty() || (p.switches.size() == 1 && p.switches[0] == "/d"))) {
        auto path = ResolvePath(p.operands[0]);
        if (path && IsFolder(path->linux) && access(path->linux.c_str(), X_OK) == 0) return 0;
    }
    ErrorLine(io, kPathNotFound);
    return 1;
}

// Works like mkdir -p from the drive's folder down through the resolved parts; folders already
// there are passed over, and a part that exists as something else stops with "already exists".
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
        // At a root of "/" the part joins without a doubled slash.
        current = current == "/" ? "/" + part : current + "/" + part;
        // New folders are for their owner only: md makes the folders of the
        // logs and of the recycled copies of user data.
        if (mkdir(current.c_str(), 0700) == 0) continue;
        int err = errno;
        if (err == EEXIST) {
            if (IsFolder(current)) continue;
            ErrorLine(io, "A subdirectory or file " + given + " already exists.");
            return 1;
        }
        ErrorLine(io, ErrnoText(err));
        return 1;
    }
    return 0;
}

// /q is accepted but changes nothing; without /s only an empty folder can go, as rmdir refuses any
// other.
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
    struct stat st{};
    if (lstat(path->linux.c_str(), &st) != 0) {
        ErrorLine(io, kFileNotFound);
        return 1;
    }
    // A drive's root folder (or a folder that holds one) is never removed.
    if (!S_ISLNK(st.st_mode) && HoldsDriveRoot(path->linux)) {
        ErrorLine(io, kAccessDenied);
        return 1;
    }
    // A link is removed as a link, whatever it points to, even without /s; the drive-root check
    // above is skipped for it for that reason.
    if (S_ISLNK(st.st_mode)) {
        if (unlink(path->linux.c_str()) != 0) {
            ErrorLine(io, ErrnoText(errno));
            return 1;
        }
        return 0;
    }
    if (!S_ISDIR(st.st_mode)) {
        ErrorLine(io, "The directory name is invalid.");
        return 1;
    }
    int err = Has(p, "/s") ? RemoveTree(path->linux) : (rmdir(path->linux.c_str()) == 0 ? 0 : errno);
    if (err) {
        ErrorLine(io, ErrnoText(err));
        return 1;
    }
    return 0;
}

// With dst an existing folder: a file goes into it ("move c:\a.txt c:\docs" targets
// ".../docs/a.txt"), a folder replaces it. A folder onto a file is refused; a file onto a file
// replaces it. /y and /-y are accepted and change nothing.
int CommandMove(const std::vector<CommandToken>& args, std::string_view, CommandIo& io) {
    Parsed p = Parse(args);
    if (!OnlySwitches(p, {"/y", "/-y"}, io)) return 1;
    if (p.operands.size() != 2) {
        ErrorLine(io, kSyntaxError);
        return 1;
    }
    auto src = ResolvePath(p.operands[0]);
    struct stat ss{};
    if (!src || lstat(src->linux.c_str(), &ss) != 0) {
        ErrorLine(io, kFileNotFound);
        return 1;
    }
    auto dstPath = ResolvePath(p.operands[1]);
    if (!dstPath) {
        ErrorLine(io, kPathNotFound);
        return 1;
    }
    bool srcIsFolder = S_ISDIR(ss.st_mode);
    std::string dst = dstPath->linux;
    bool replace = false;
    struct stat ds{};
    if (lstat(dst.c_str(), &ds) == 0) {
        if (S_ISDIR(ds.st_mode) && !srcIsFolder) {
            dst += "/" + BaseOf(src->linux);  // a file goes into the folder
            if (lstat(dst.c_str(), &ds) == 0 && S_ISDIR(ds.st_mode)) {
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
    // Moving an item onto its own path does nothing and succeeds.
    if (dst == src->linux) return 0;
    // Nested checks both ways: "/d/a" into "/d/a/b" is refused, and so is replacing "/d" with its
    // own subfolder "/d/a".
    if (srcIsFolder && Nested(src->linux, dst)) {
        ErrorLine(io, kAccessDenied);
        return 1;
    }
    // The destination's folder must exist already; move does not create it.
    if (!IsFolder(ParentOf(dst))) {
        ErrorLine(io, kPathNotFound);
        return 1;
    }
    int err = MoveItem(src->linux, dst, srcIsFolder, replace);
    if (err) {
        ErrorLine(io, ErrnoText(err));
        return 1;
    }
    return 0;
}

// Tokens are parsed by hand because attributes start with '+' or '-'; quoted tokens are always
// operands. Without -r only the operand's existence is checked; with -r the owner gets write
// permission, and with /s on a folder also every item below it.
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
    struct stat st{};
    if (!path || lstat(path->linux.c_str(), &st) != 0) {
        ErrorLine(io, "File not found - " + given);
        return 1;
    }
    if (!clearReadOnly || S_ISLNK(st.st_mode)) return 0;
    bool failed = false;
    if (GiveOwnerWrite(path->linux, st) != 0) {
        ErrorLine(io, "Access denied - " + given);
        failed = true;
    }
    if (recursive && S_ISDIR(st.st_mode)) GiveOwnerWriteBelow(path->linux, path->text, failed, io);
    return failed ? 1 : 0;
}

// Reads at most the size the file had when opened; a read error or an earlier end stops the
// output, and the command still returns 0.
int CommandType(const std::vector<CommandToken>& args, std::string_view, CommandIo& io) {
    Parsed p = Parse(args);
    if (p.operands.size() != 1 || !p.switches.empty()) {
        ErrorLine(io, kSyntaxError);
        return 1;
    }
    auto path = ResolvePath(p.operands[0]);
    int fd = path ? open(path->linux.c_str(), O_RDONLY | O_CLOEXEC) : -1;
    if (fd < 0) {
        ErrorLine(io, kFileNotFound);
        return 1;
    }
    struct stat st{};
    if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        close(fd);
        ErrorLine(io, kAccessDenied);
        return 1;
    }
    // Only what the file holds now: a file appended to itself ends.
    off_t left = st.st_size;
    char buf[65536];
    while (left > 0) {
        ssize_t n = read(fd, buf, static_cast<std::size_t>(std::min<off_t>(left, sizeof buf)));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        io.out(std::string_view(buf, static_cast<std::size_t>(n)));
        left -= n;
    }
    close(fd);
    return 0;
}

// Lines split on LF with a CR before it dropped; a final newline adds no empty line and a last
// line without one is kept, e.g. "b\r\nA\n" gives "A\r\nb\r\n". stable_sort keeps lines equal
// apart from case, such as "a" and "A", in their input order.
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
    // The whole input is read before the output is opened, so /o naming the input file itself
    // loses nothing to O_TRUNC.
    auto content = in ? ReadWholeFile(in->linux, err) : std::nullopt;
    if (!content) {
        ErrorLine(io, kFileNotFound);
        return 1;
    }
    std::vector<std::string> lines;
    std::size_t i = 0;
    while (i < content->size()) {
        std::size_t j = content->find('\n', i);
        bool ended = j != std::string::npos;
        if (!ended) j = content->size();
        std::string line = content->substr(i, j - i);
        if (ended && !line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
        i = j + 1;
    }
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
    // O_NOFOLLOW makes a link at the output path fail the open; 0666 is reduced by the umask.
    int fd = open(out->linux.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
        ErrorLine(io, ErrnoText(errno));
        return 1;
    }
    bool written = WriteAll(fd, sorted);
    err = written ? 0 : errno;
    // A close error counts only when the write worked, so the first error is the one reported.
    if (close(fd) != 0 && written) err = errno;
    if (err) {
        ErrorLine(io, ErrnoText(err));
        return 1;
    }
    return 0;
}

}  // namespace shell

namespace testing {
// Sets g_forceCopyingMoves, so every later move copies and verifies instead of renaming.
void ForceCopyingMoves(bool on) { shell::g_forceCopyingMoves.store(on); }
}  // namespace testing

}  // namespace plat
