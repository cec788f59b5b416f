#include "platform/os/file_system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string_view>

#include "platform/os/drives.h"
#include "platform/os/path_walk.h"
#include "platform/os/unique_fd.h"

namespace plat {
namespace {

// What the mount table said of each device, read when a device was asked
// for that it did not hold (or after ForgetFileSystems).
std::mutex g_mutex;
std::map<std::uint64_t, FileSystemKind> g_kinds;
// Whether each device's file system keeps modes, once learned.
std::map<std::uint64_t, bool> g_keepsModes;

// A field of the mount table with its octal escapes (\040 for a blank)
// undone.
std::string Unescaped(const std::string& field) {
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] >= '0' && field[i + 1] <= '3' &&
            field[i + 2] >= '0' && field[i + 2] <= '7' && field[i + 3] >= '0' && field[i + 3] <= '7') {
            out += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0'));
            i += 3;
        } else {
            out += field[i];
        }
    }
    return out;
}

bool IsFatFormat(std::string_view format) {
    return format == "vfat" || format == "msdos" || format == "fat" || format == "umsdos" || format == "exfat" ||
           format == "fusefat" || format == "exfat-fuse";
}

// What the first sector of a disk (a block device or an image file) says
// it holds: "exfat", "ntfs", "vfat", or empty. Nothing but a plain file or
// a block device is opened, and only for reading.
std::string FormatOnDisk(const std::string& source) {
    if (source.empty() || source[0] != '/') return {};
    struct stat st {};
    if (::stat(source.c_str(), &st) != 0 || !(S_ISBLK(st.st_mode) || S_ISREG(st.st_mode))) return {};
    const UniqueFd fd(::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!fd.Valid()) return {};
    std::array<char, 512> sector{};
    ssize_t n;
    do {
        n = ::pread(fd.Get(), sector.data(), sector.size(), 0);
    } while (n < 0 && errno == EINTR);
    if (n != static_cast<ssize_t>(sector.size())) return {};
    const std::string_view s(sector.data(), sector.size());
    if (s.substr(3, 8) == "EXFAT   ") return "exfat";
    if (s.substr(3, 8) == "NTFS    ") return "ntfs";
    const bool bootSignature = static_cast<unsigned char>(s[510]) == 0x55 && static_cast<unsigned char>(s[511]) == 0xAA;
    if (bootSignature && (s.substr(54, 5) == "FAT12" || s.substr(54, 5) == "FAT16" || s.substr(54, 8) == "FAT     " ||
                          s.substr(82, 5) == "FAT32"))
        return "vfat";
    return {};
}

// What the device database (udev) knows the block device to hold; empty
// when it does not say.
std::string FormatInDeviceDatabase(unsigned major, unsigned minor) {
    std::ifstream data("/run/udev/data/b" + std::to_string(major) + ":" + std::to_string(minor));
    for (std::string line; std::getline(data, line);)
        if (line.rfind("E:ID_FS_TYPE=", 0) == 0) return line.substr(13);
    return {};
}

// The file system of one line of the mount table.
FileSystemKind KindOf(const std::string& type, const std::string& source, unsigned major, unsigned minor) {
    FileSystemKind kind;
    kind.type = type;
    kind.format = type;
    const std::size_t dot = type.find('.');
    const std::string_view base = std::string_view(type).substr(0, dot);
    if (base == "fuse" || base == "fuseblk") {
        if (dot != std::string::npos) {
            kind.format = type.substr(dot + 1);
        } else {
            // A FUSE mount that names no driver: what its disk holds.
            kind.format = base == "fuseblk" ? FormatInDeviceDatabase(major, minor) : std::string();
            if (kind.format.empty()) kind.format = FormatOnDisk(source);
            if (kind.format.empty()) kind.format = type;
        }
    }
    kind.fat = IsFatFormat(kind.format);
    return kind;
}

// Reads the whole mount table into g_kinds (g_mutex held).
void ReadMountTable() {
    g_kinds.clear();
    std::ifstream table("/proc/self/mountinfo");
    for (std::string line; std::getline(table, line);) {
        // id parent major:minor root point options [optional fields] - type source super-options
        std::istringstream fields(line);
        std::string id, parent, device;
        fields >> id >> parent >> device;
        std::string field;
        while (fields >> field && field != "-") {
        }
        std::string type, source;
        fields >> type >> source;
        unsigned major = 0, minor = 0;
        if (type.empty() || std::sscanf(device.c_str(), "%u:%u", &major, &minor) != 2) continue;
        const std::uint64_t dev = static_cast<std::uint64_t>(makedev(major, minor));
        if (g_kinds.count(dev)) continue;
        g_kinds.emplace(dev, KindOf(Unescaped(type), Unescaped(source), major, minor));
    }
}

// The file systems of Linux itself, which keep the modes given to files.
bool KeepsModesByType(const std::string& format) {
    static constexpr std::string_view kNative[] = {"ext2", "ext3",  "ext4", "xfs",      "btrfs",   "tmpfs",
                                                   "ramfs", "f2fs", "zfs",  "jfs",      "reiserfs", "nilfs2",
                                                   "bcachefs", "overlay"};
    for (std::string_view native : kNative)
        if (format == native) return true;
    return false;
}

// The folder itself, or the nearest parent of it that exists, open for
// reading; -1 when none can be opened.
int OpenNearestFolder(std::string linux) {
    for (;;) {
        const int fd = walk::OpenFolder(linux, O_RDONLY);
        if (fd >= 0) return fd;
        if ((errno != ENOENT && errno != ENOTDIR) || linux == "/") return -1;
        const std::size_t slash = linux.find_last_of('/');
        linux = slash == 0 || slash == std::string::npos ? "/" : linux.substr(0, slash);
    }
}

// A file of a fresh name made in the folder and given a mode: does that
// mode come back? nullopt when no file can be made there.
std::optional<bool> ProbeModes(int folder) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        const std::string name = walk::TemporaryName();
        UniqueFd fd;
        do {
            fd.Reset(::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        } while (!fd.Valid() && errno == EINTR);
        if (!fd.Valid()) {
            if (errno == EEXIST) continue;
            return std::nullopt;
        }
        // Asked by name, past what the open file's status may hold.
        struct stat changed {};
        const bool kept = ::fchmod(fd.Get(), 0640) == 0 &&
                          ::fstatat(folder, name.c_str(), &changed, AT_SYMLINK_NOFOLLOW) == 0 &&
                          (changed.st_mode & 07777) == 0640;
        fd.Reset();
        ::unlinkat(folder, name.c_str(), 0);
        return kept;
    }
    return std::nullopt;
}

// Whether the file system of the open folder keeps modes (the answer of
// KeepsFileModesAt, which catches what this throws).
bool KeepsModesOfFolder(int folder);

}  // namespace

FileSystemKind FileSystemOfDevice(std::uint64_t device) {
    try {
        std::lock_guard<std::mutex> lock(g_mutex);
        auto found = g_kinds.find(device);
        if (found == g_kinds.end()) {
            ReadMountTable();
            found = g_kinds.find(device);
            // Not in the table (a subvolume's own device number): asked of
            // again only after the table was read afresh.
            if (found == g_kinds.end()) found = g_kinds.emplace(device, FileSystemKind()).first;
        }
        return found->second;
    } catch (const std::exception&) {
        // Out of memory on the way: what cannot be looked up is taken for
        // the file system that keeps least (no time outside FAT's, no
        // modes, no shortcut), never for one that keeps more than it does.
        FileSystemKind unknown;
        unknown.fat = true;
        return unknown;
    }
}

FileSystemKind FileSystemOfFd(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return {};
    return FileSystemOfDevice(static_cast<std::uint64_t>(st.st_dev));
}

void ForgetFileSystems() {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_kinds.clear();
    g_keepsModes.clear();
}

bool HoldsModificationTime(const FileSystemKind& kind, std::int64_t mtime) {
    if (!kind.fat) return true;
    // FAT and exFAT keep the local date of the file: its year must lie in
    // the range of their seven bits of year from 1980. Asked in the zone's
    // time as well as in UTC, as a driver may keep either.
    const time_t t = static_cast<time_t>(mtime);
    struct tm local {}, utc {};
    if (!::localtime_r(&t, &local) || !::gmtime_r(&t, &utc)) return false;
    const auto inRange = [](const struct tm& when) { return when.tm_year >= 80 && when.tm_year <= 207; };
    return inRange(local) && inRange(utc);
}

bool KeepsFileModesAt(int folder) {
    try {
        return KeepsModesOfFolder(folder);
    } catch (const std::exception&) {
        return false;  // out of memory: the narrower modes of a new file
    }
}

bool KeepsFileModes(const std::string& windowsFolder) {
    try {
        const std::optional<std::string> linux = ToLinuxPath(windowsFolder);
        if (!linux) return true;
        const UniqueFd folder(OpenNearestFolder(*linux));
        if (!folder.Valid()) return true;
        return KeepsModesOfFolder(folder.Get());
    } catch (const std::exception&) {
        return false;
    }
}

namespace {

bool KeepsModesOfFolder(int folder) {
    struct stat st {};
    if (::fstat(folder, &st) != 0) return true;
    const std::uint64_t device = static_cast<std::uint64_t>(st.st_dev);
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        const auto known = g_keepsModes.find(device);
        if (known != g_keepsModes.end()) return known->second;
    }
    const FileSystemKind kind = FileSystemOfDevice(device);
    bool keeps;
    if (kind.fat) {
        keeps = false;
    } else if (KeepsModesByType(kind.format)) {
        keeps = true;
    } else if (const std::optional<bool> kept = ProbeModes(folder)) {
        keeps = *kept;
    } else {
        keeps = !(kind.format == "ntfs" || kind.format == "ntfs3" || kind.format == "ntfs-3g");
    }
    std::lock_guard<std::mutex> lock(g_mutex);
    g_keepsModes[device] = keeps;
    return keeps;
}

}  // namespace

}  // namespace plat
