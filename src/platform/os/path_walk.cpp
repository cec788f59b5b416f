#include "platform/os/path_walk.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <limits.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <fstream>
#include <cstdint>
#include <cerrno>
#include <mutex>
#include <random>

#include "platform/os/drives.h"
#include "platform/os/file.h"
#include "platform/os/file_system.h"

namespace plat {
namespace {

std::mutex g_guardMutex;
std::vector<std::string> g_guards;  // Linux paths, in the order they were guarded
// Changes with g_guards (under g_guardMutex), so that each thread can look
// at a copy of its own instead of taking the lock at every item.
std::atomic<std::uint64_t> g_guardsVersion{0};

struct ThreadGuards {
    std::uint64_t version = UINT64_MAX;
    std::vector<std::string> guards;
};
thread_local ThreadGuards t_guards;

constexpr int kFolderFlags = O_DIRECTORY | O_CLOEXEC;

// The outermost guarded folder that the path lies strictly below: walking
// from there covers every folder below any guarded one. Null when none;
// the text stays valid until the thread asks again.
const std::string* GuardOf(const std::string& linuxPath) {
    ThreadGuards& own = t_guards;
    if (own.version != g_guardsVersion.load(std::memory_order_acquire)) {
        std::lock_guard<std::mutex> lock(g_guardMutex);
        own.guards = g_guards;
        own.version = g_guardsVersion.load(std::memory_order_relaxed);
    }
    const std::string* best = nullptr;
    for (const auto& guard : own.guards) {
        if (linuxPath == guard || !walk::IsAtOrBelow(linuxPath, guard)) continue;
        if (!best || guard.size() < best->size()) best = &guard;
    }
    return best;
}

// The errno for a part that could not be opened as a folder without
// following it: ELOOP for a link, else what the open said.
int WhyNotAFolder(int fd, const std::string& part, int err) {
    if (err != ENOTDIR && err != ELOOP) return err;
    struct stat st {};
    if (::fstatat(fd, part.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) return ELOOP;
    return ENOTDIR;
}

// The folder made of the first `count` parts below `start`, reached in one
// call that refuses every symbolic link on the way, or -1 when that call
// cannot be made or fails (the walk part by part then says why).
int OpenBelowWithoutLinks(int start, const std::vector<std::string>& parts, std::size_t count) {
    if (count == 0) return -1;
    std::string relative;
    for (std::size_t i = 0; i < count; ++i) {
        if (i) relative += '/';
        relative += parts[i];
    }
    if (relative.size() >= PATH_MAX - 1) return -1;
    struct open_how how {};
    how.flags = O_PATH | kFolderFlags | O_NOFOLLOW;
    how.resolve = RESOLVE_NO_SYMLINKS;
    long fd;
    do {
        fd = ::syscall(SYS_openat2, start, relative.c_str(), &how, sizeof how);
    } while (fd < 0 && errno == EINTR);
    return fd < 0 ? -1 : static_cast<int>(fd);
}

// Opens the folder made of the first `count` parts one part after the
// other, starting from `start` (an open folder) or from "/" when start is
// -1. Parts are not followed when `noFollow`. -1 with errno set.
int OpenPartByPart(int start, const std::vector<std::string>& parts, std::size_t count, bool noFollow) {
    int fd = start >= 0 ? ::dup(start) : ::open("/", O_PATH | kFolderFlags);
    if (fd < 0) return -1;
    for (std::size_t i = 0; i < count; ++i) {
        int next;
        do {
            next = ::openat(fd, parts[i].c_str(), O_PATH | kFolderFlags | (noFollow ? O_NOFOLLOW : 0));
        } while (next < 0 && errno == EINTR);
        if (next < 0) {
            const int err = noFollow ? WhyNotAFolder(fd, parts[i], errno) : errno;
            ::close(fd);
            errno = err;
            return -1;
        }
        ::close(fd);
        fd = next;
    }
    return fd;
}

// The same, reached in one call that refuses every link where it can.
int OpenParts(int start, const std::vector<std::string>& parts, std::size_t count, bool noFollow) {
    if (noFollow && start >= 0) {
        const int fd = OpenBelowWithoutLinks(start, parts, count);
        if (fd >= 0) return fd;
    }
    return OpenPartByPart(start, parts, count, noFollow);
}

// The folder at a relative path of plain parts below `start` ("" for start
// itself), no link followed: as OpenParts with the parts of that path.
int OpenBelowGuard(int start, std::string_view relative) {
    if (!relative.empty() && relative.size() < PATH_MAX - 1) {
        const std::string text(relative);
        struct open_how how {};
        how.flags = O_PATH | kFolderFlags | O_NOFOLLOW;
        how.resolve = RESOLVE_NO_SYMLINKS;
        long fd;
        do {
            fd = ::syscall(SYS_openat2, start, text.c_str(), &how, sizeof how);
        } while (fd < 0 && errno == EINTR);
        if (fd >= 0) return static_cast<int>(fd);
    }
    const std::vector<std::string> parts = walk::Parts(relative);
    return OpenPartByPart(start, parts, parts.size(), true);
}

// Opens a folder given by its whole Linux path, as the kernel resolves it
// (part by part when the path is too long to be taken at once).
int OpenPlainFolder(const std::string& linuxPath) {
    if (linuxPath.size() < PATH_MAX - 1) {
        int fd;
        do {
            fd = ::open(linuxPath.c_str(), O_PATH | kFolderFlags);
        } while (fd < 0 && errno == EINTR);
        return fd;
    }
    const auto parts = walk::Parts(linuxPath);
    return OpenParts(-1, parts, parts.size(), false);
}

// The guarded folders a thread walked from last (an ORIGINAL and a COPY
// in turn), kept open: a guarded folder's path is taken as the kernel
// resolves it, so a kept handle stands for it as long as that path still
// leads to the very same folder (device and inode).
class GuardHandles {
public:
    GuardHandles() = default;
    GuardHandles(const GuardHandles&) = delete;
    GuardHandles& operator=(const GuardHandles&) = delete;
    ~GuardHandles() {
        for (auto& kept : kept_) Drop(kept);
    }

    // The kept handle of the folder at the path, or -1. Not to be closed.
    int Get(const std::string& path) {
        for (auto& kept : kept_) {
            if (kept.fd < 0 || kept.path != path) continue;
            struct stat st {};
            if (path.size() < PATH_MAX - 1 && ::stat(path.c_str(), &st) == 0 && st.st_dev == kept.dev &&
                st.st_ino == kept.ino)
                return kept.fd;
            Drop(kept);
        }
        const int fd = OpenPlainFolder(path);
        if (fd < 0) return -1;
        struct stat st {};
        if (::fstat(fd, &st) != 0) {
            ::close(fd);
            return -1;
        }
        Kept& kept = kept_[next_];
        next_ = (next_ + 1) % kept_.size();
        Drop(kept);
        kept.fd = fd;
        kept.path = path;
        kept.dev = st.st_dev;
        kept.ino = st.st_ino;
        return fd;
    }

private:
    struct Kept {
        int fd = -1;
        std::string path;
        dev_t dev = 0;
        ino_t ino = 0;
    };

    static void Drop(Kept& kept) {
        if (kept.fd >= 0) ::close(kept.fd);
        kept.fd = -1;
        kept.path.clear();
    }

    std::array<Kept, 4> kept_;
    std::size_t next_ = 0;
};

thread_local GuardHandles t_guardHandles;

// The folders below guarded ones that this thread reached while one item
// is handled (HeldFolders in file.h): each is reached once, and the same
// handle serves every later call for that folder until the item is done.
// Outside such a scope nothing is kept: each call reaches its folder as it
// is at that moment.
class HeldHandles {
public:
    struct Entry {
        int fd = -1;
        std::string path;
        int uses = 0;
        bool retired = false;  // not lent out again; closed when it comes back
        std::uint64_t since = 0;  // when it was held
    };

    HeldHandles() = default;
    HeldHandles(const HeldHandles&) = delete;
    HeldHandles& operator=(const HeldHandles&) = delete;
    ~HeldHandles() { Clear(); }

    int depth = 0;  // open scopes on this thread

    // The held handle of the folder at the path, lent out (Return it), or nullptr.
    Entry* Borrow(const std::string& path) {
        if (depth == 0) return nullptr;
        for (auto& e : entries_) {
            if (e.fd < 0 || e.retired || e.path != path) continue;
            ++e.uses;
            return &e;
        }
        return nullptr;
    }

    // Holds a handle just opened for the folder at the path, lent out at
    // once; nullptr (the handle stays the caller's) outside a scope or when
    // every place is taken.
    Entry* Hold(const std::string& path, int fd) {
        if (depth == 0) return nullptr;
        Entry* place = nullptr;
        for (auto& e : entries_) {
            if (e.fd < 0) {
                place = &e;
                break;
            }
            // A folder held longest ago gives way.
            if (e.uses == 0 && (!place || e.since < place->since)) place = &e;
        }
        if (!place) return nullptr;
        if (place->fd >= 0) Close(*place);
        place->fd = fd;
        place->path = path;
        place->uses = 1;
        place->retired = false;
        place->since = ++clock_;
        return place;
    }

    void Return(Entry* e) {
        if (--e->uses == 0 && (depth == 0 || e->retired)) Close(*e);
    }

    // Lets go of every handle: at the end of the scope, and when a folder
    // was removed or moved onto another (a handle still lent out is closed
    // when it comes back).
    void Clear() {
        for (auto& e : entries_) {
            if (e.fd < 0) continue;
            if (e.uses == 0)
                Close(e);
            else
                e.retired = true;
        }
    }

private:
    static void Close(Entry& e) {
        ::close(e.fd);
        e.fd = -1;
        e.path.clear();
        e.uses = 0;
        e.retired = false;
    }

    std::array<Entry, 4> entries_;
    std::uint64_t clock_ = 0;
};

thread_local HeldHandles t_held;

}  // namespace

namespace walk {

namespace {

void LetGo(Parent& parent) {
    if (parent.kept)
        t_held.Return(static_cast<HeldHandles::Entry*>(parent.kept));
    else if (parent.fd >= 0)
        ::close(parent.fd);
    parent.kept = nullptr;
    parent.fd = -1;
}

}  // namespace

Parent::~Parent() { LetGo(*this); }

Parent::Parent(Parent&& other) noexcept
    : fd(other.fd), name(std::move(other.name)), guarded(other.guarded), kept(other.kept) {
    other.fd = -1;
    other.kept = nullptr;
}

Parent& Parent::operator=(Parent&& other) noexcept {
    if (this != &other) {
        LetGo(*this);
        fd = other.fd;
        name = std::move(other.name);
        guarded = other.guarded;
        kept = other.kept;
        other.fd = -1;
        other.kept = nullptr;
    }
    return *this;
}

void NoteFolderRemoved() { t_held.Clear(); }

int Parent::StatFlags(bool followLast) const { return followLast && !guarded ? 0 : AT_SYMLINK_NOFOLLOW; }

std::vector<std::string> Parts(std::string_view linuxPath) {
    std::vector<std::string> parts;
    std::size_t i = 0;
    while (i < linuxPath.size()) {
        std::size_t j = linuxPath.find('/', i);
        if (j == std::string_view::npos) j = linuxPath.size();
        if (j > i) parts.emplace_back(linuxPath.substr(i, j - i));
        i = j + 1;
    }
    return parts;
}

namespace {
std::atomic<std::uint64_t> g_modeRefusals{0};
std::atomic<std::uint64_t> g_newFileModes{0};

// The process's umask, as the kernel shows it; 077 (the narrowest that
// leaves the owner his file) when it cannot be read.
unsigned CurrentUmask() {
    try {
        std::ifstream status("/proc/self/status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("Umask:", 0) == 0) return static_cast<unsigned>(std::stoul(line.substr(6), nullptr, 8)) & 0777;
    } catch (const std::exception&) {
    }
    return 077;
}
}  // namespace

int CarryMode(int fd, unsigned mode) {
    if (::fchmod(fd, static_cast<mode_t>(mode)) == 0) {
        // Some drivers accept any mode and keep none (exFAT and NTFS
        // through FUSE show 0777 whatever they are given).
        struct stat shown {};
        if (::fstat(fd, &shown) != 0 || (shown.st_mode & 0777) == (mode & 0777)) return 0;
        g_modeRefusals.fetch_add(1);
        return 0;
    }
    const int err = errno;
    if (err != EPERM && err != ENOSYS && err != EOPNOTSUPP && err != ENOTSUP) return err;
    g_modeRefusals.fetch_add(1);
    return 0;
}

unsigned ModeForCopy(int sourceFolderFd, unsigned sourceMode) {
    if (KeepsFileModesAt(sourceFolderFd)) return sourceMode;
    g_newFileModes.fetch_add(1);
    return sourceMode & 0666 & ~CurrentUmask();
}

std::uint64_t NewFileModesGiven() { return g_newFileModes.load(); }

std::uint64_t ModeRefusals() { return g_modeRefusals.load(); }

bool IsAtOrBelow(const std::string& path, const std::string& folder) {
    if (folder == "/") return !path.empty() && path[0] == '/';
    return path == folder ||
           (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/');
}

namespace {

// OpenParent for a path of plain parts ("/a/b": rooted, no empty part, no
// final separator), cut at its last separator.
bool OpenParentOfPlainPath(const std::string& linuxPath, Parent& out) {
    const std::size_t slash = linuxPath.rfind('/');
    std::string folder = slash == 0 ? std::string("/") : linuxPath.substr(0, slash);
    const std::string* guard = GuardOf(linuxPath);
    if (guard == nullptr) {
        out.fd = OpenPlainFolder(folder);
        if (out.fd < 0) return false;
        out.name = linuxPath.substr(slash + 1);
        return true;
    }
    const bool keepable = folder.size() < PATH_MAX - 1;
    out.guarded = true;
    out.name = linuxPath.substr(slash + 1);
    if (keepable) {
        if (auto* kept = t_held.Borrow(folder)) {
            out.fd = kept->fd;
            out.kept = kept;
            return true;
        }
    }
    const int start = t_guardHandles.Get(*guard);
    if (start < 0) return false;
    const std::size_t from = *guard == "/" ? 1 : guard->size() + 1;
    const std::string_view below =
        slash > from ? std::string_view(linuxPath).substr(from, slash - from) : std::string_view();
    out.fd = OpenBelowGuard(start, below);
    const int err = errno;
    if (out.fd < 0) {
        errno = err;
        return false;
    }
    if (keepable) out.kept = t_held.Hold(folder, out.fd);
    return true;
}

}  // namespace

bool OpenParent(const std::string& linuxPath, Parent& out) {
    out = Parent();
    if (linuxPath.size() > 1 && linuxPath[0] == '/' && linuxPath.back() != '/' &&
        linuxPath.find("//") == std::string::npos)
        return OpenParentOfPlainPath(linuxPath, out);
    const auto parts = Parts(linuxPath);
    if (parts.empty()) {
        // The root folder "/" is "." in itself.
        out.fd = OpenPlainFolder("/");
        out.name = ".";
        return out.fd >= 0;
    }
    const std::string* guarded = GuardOf(linuxPath);
    const std::string guard = guarded ? *guarded : std::string();
    if (!guard.empty()) {
        std::string folder;
        for (std::size_t i = 0; i + 1 < parts.size(); ++i) folder += "/" + parts[i];
        if (folder.empty()) folder = "/";
        const bool keepable = folder.size() < PATH_MAX - 1;
        out.guarded = true;
        out.name = parts.back();
        if (keepable) {
            if (auto* kept = t_held.Borrow(folder)) {
                out.fd = kept->fd;
                out.kept = kept;
                return true;
            }
        }
        const int start = t_guardHandles.Get(guard);
        if (start < 0) return false;
        const std::size_t skip = Parts(guard).size();
        const std::vector<std::string> below(parts.begin() + static_cast<std::ptrdiff_t>(skip), parts.end());
        out.fd = OpenParts(start, below, below.size() - 1, true);
        const int err = errno;
        if (out.fd < 0) {
            errno = err;
            return false;
        }
        if (keepable) out.kept = t_held.Hold(folder, out.fd);
        return true;
    } else {
        std::string folder = "/";
        for (std::size_t i = 0; i + 1 < parts.size(); ++i) folder += (i ? "/" : "") + parts[i];
        out.fd = OpenPlainFolder(folder);
        if (out.fd < 0) return false;
    }
    out.name = parts.back();
    return true;
}

int OpenFolder(const std::string& linuxPath, int flags) {
    Parent parent;
    if (!OpenParent(linuxPath, parent)) return -1;
    int fd;
    do {
        fd = ::openat(parent.fd, parent.name.c_str(), flags | kFolderFlags | (parent.guarded ? O_NOFOLLOW : 0));
    } while (fd < 0 && errno == EINTR);
    if (fd < 0 && parent.guarded) errno = WhyNotAFolder(parent.fd, parent.name, errno);
    return fd;
}

int StatItem(const std::string& linuxPath, struct stat& st, bool followLast) {
    Parent parent;
    if (!OpenParent(linuxPath, parent)) return -1;
    return ::fstatat(parent.fd, parent.name.c_str(), &st, parent.StatFlags(followLast));
}

std::string TemporaryName() {
    static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937 generator{std::random_device{}()};
    std::uniform_int_distribution<int> pick(0, static_cast<int>(sizeof(kChars)) - 2);
    std::string name = kTemporaryNamePrefix;
    for (std::size_t i = 0; i < kTemporaryNameRandomLength; ++i) name += kChars[pick(generator)];
    return name;
}

}  // namespace walk

GuardedFolders::GuardedFolders(const std::vector<std::string>& windowsFolders) {
    std::vector<std::string> linux;
    for (const auto& folder : windowsFolders) {
        if (auto path = ToLinuxPath(folder)) linux.push_back(*path);
    }
    std::lock_guard<std::mutex> lock(g_guardMutex);
    previous_ = g_guards;
    g_guards.insert(g_guards.end(), linux.begin(), linux.end());
    g_guardsVersion.fetch_add(1, std::memory_order_release);
}

GuardedFolders::~GuardedFolders() {
    std::lock_guard<std::mutex> lock(g_guardMutex);
    g_guards = previous_;
    g_guardsVersion.fetch_add(1, std::memory_order_release);
}

HeldFolders::HeldFolders() { ++t_held.depth; }

void ReleaseHeldFolders() { t_held.Clear(); }

HeldFolders::~HeldFolders() {
    if (--t_held.depth == 0) t_held.Clear();
}

bool IsTemporaryName(std::string_view name) {
    const std::string_view prefix = kTemporaryNamePrefix;
    if (name.size() != prefix.size() + kTemporaryNameRandomLength || name.substr(0, prefix.size()) != prefix)
        return false;
    for (char c : name.substr(prefix.size()))
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
    return true;
}

std::string TemporaryPathBeside(const std::string& path) {
    const std::size_t sep = path.find_last_of("\\/");
    const std::string folder = sep == std::string::npos ? std::string() : path.substr(0, sep + 1);
    return folder + walk::TemporaryName();
}

}  // namespace plat
