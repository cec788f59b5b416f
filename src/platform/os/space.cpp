// The free and total bytes of a drive and of the file system of a path.
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/os/drives.h"
#include "platform/os/file.h"
#include "platform/os/path_walk.h"
#include "platform/os/unique_fd.h"

namespace plat {
namespace {

// Guards both override tables: GetDriveBytes and GetPathBytes read them under it, and the testing
// setters write them under it.
std::mutex g_overrideMutex;
// Keyed by the upper-cased letter. An entry answers for that drive without asking the system.
std::map<char, std::pair<std::uint64_t, std::uint64_t>> g_overrides;  // letter: free, total

// A Linux folder whose byte counts stand for every path at or below it.
struct FolderOverride {
    std::string linux;
    std::uint64_t freeBytes, totalBytes;
};
// An entry's index here becomes part of the file system identity GetPathBytes hands out (0x100 +
// index).
std::vector<FolderOverride> g_folderOverrides;

// Identities of the file systems that overrides stand for, apart from any
// device number.
constexpr std::uint64_t kOverrideId = 1ull << 63;

// statvfs of a folder at a Linux path, and its device when asked. 0 or an
// errno value.
int AskFolder(const std::string& linux, struct statvfs& vfs, std::uint64_t* device) {
    struct stat st {};
    // Shorter paths are asked by name. Longer ones would be refused by the kernel as too long, so
    // they are opened as a folder descriptor and asked through it.
    if (linux.size() < PATH_MAX - 1) {
        if (::statvfs(linux.c_str(), &vfs) != 0 || (device && ::stat(linux.c_str(), &st) != 0)) return errno;
    } else {
        const UniqueFd fd(walk::OpenFolder(linux, O_PATH));
        if (!fd.Valid()) return errno;
        if (::fstatvfs(fd.Get(), &vfs) != 0 || ::fstat(fd.Get(), &st) != 0) return errno;
    }
    // When device is null, st is never read, so its zeroed state does not matter.
    if (device) *device = static_cast<std::uint64_t>(st.st_dev);
    return 0;
}

char Upper(char letter) { return static_cast<char>(std::toupper(static_cast<unsigned char>(letter))); }

}  // namespace

bool GetDriveBytes(char letter, std::uint64_t& freeBytes, std::uint64_t& totalBytes) {
    letter = Upper(letter);
    {
        std::lock_guard<std::mutex> lock(g_overrideMutex);
        auto it = g_overrides.find(letter);
        if (it != g_overrides.end()) {
            freeBytes = it->second.first;
            totalBytes = it->second.second;
            return true;
        }
    }
    auto folder = DriveFolder(letter);
    if (!folder) return false;
    struct statvfs vfs{};
    if (statvfs(folder->c_str(), &vfs) != 0) return false;
    // f_bavail counts the blocks an unprivileged user may still fill. For example, 1000 blocks of
    // f_frsize 4096 give 4096000 free bytes.
    freeBytes = static_cast<std::uint64_t>(vfs.f_bavail) * static_cast<std::uint64_t>(vfs.f_frsize);
    totalBytes = static_cast<std::uint64_t>(vfs.f_blocks) * static_cast<std::uint64_t>(vfs.f_frsize);
    return true;
}

bool GetPathBytes(const std::string& path, std::uint64_t& freeBytes, std::uint64_t& totalBytes,
                  std::uint64_t* fileSystem) {
    // Letter 0 means no drive letter could be told, and the check below then skips the drive
    // overrides.
    char letter = 0;
    if (path.size() >= 2 && path[1] == ':') {
        letter = Upper(path[0]);
    } else {
        const std::string current = CurrentFolder();
        if (!current.empty()) letter = Upper(current[0]);
    }
    auto linux = ToLinuxPath(path);
    {
        std::lock_guard<std::mutex> lock(g_overrideMutex);
        if (auto it = g_overrides.find(letter); letter && it != g_overrides.end()) {
            freeBytes = it->second.first;
            totalBytes = it->second.second;
            // Top bit plus the letter's byte: 'C' gives 2^63 | 0x43. Folder overrides add 0x100 or
            // more, so the two kinds never collide.
            if (fileSystem) *fileSystem = kOverrideId | static_cast<unsigned char>(letter);
            return true;
        }
        const FolderOverride* best = nullptr;
        for (const auto& o : g_folderOverrides)
            if (linux && walk::IsAtOrBelow(*linux, o.linux) && (!best || o.linux.size() > best->linux.size())) best = &o;
        if (best) {
            freeBytes = best->freeBytes;
            totalBytes = best->totalBytes;
            if (fileSystem) *fileSystem = kOverrideId | (0x100 + static_cast<std::uint64_t>(best - &g_folderOverrides[0]));
            return true;
        }
    }
    // Overrides are consulted even when no Linux path exists; only the real query needs one.
    if (!linux) return false;
    // The nearest folder that is there.
    std::string folder = *linux;
    // Climbs to the nearest existing ancestor. For /x/y/new, where new is missing, ENOENT leads to
    // asking /x/y.
    for (;;) {
        struct statvfs vfs {};
        std::uint64_t device = 0;
        const int err = AskFolder(folder, vfs, fileSystem ? &device : nullptr);
        if (err == 0) {
            freeBytes = static_cast<std::uint64_t>(vfs.f_bavail) * static_cast<std::uint64_t>(vfs.f_frsize);
            totalBytes = static_cast<std::uint64_t>(vfs.f_blocks) * static_cast<std::uint64_t>(vfs.f_frsize);
            if (fileSystem) *fileSystem = device;
            return true;
        }
        // Other errors, such as EACCES, end the search, since a parent would report another file
        // system's answer. A failing root ends it too.
        if ((err != ENOENT && err != ENOTDIR && err != ELOOP) || folder == "/") return false;
        const std::size_t slash = folder.rfind('/');
        // A top-level folder such as "/x" has its slash at 0, so its parent is "/".
        folder = slash == 0 ? "/" : folder.substr(0, slash);
    }
}

namespace testing {
void OverrideFolderBytes(const std::string& windowsFolder, std::uint64_t freeBytes, std::uint64_t totalBytes) {
    std::lock_guard<std::mutex> lock(g_overrideMutex);
    // An empty folder clears every folder override. A folder already listed has its counts
    // replaced rather than being added twice.
    if (windowsFolder.empty()) {
        g_folderOverrides.clear();
        return;
    }
    auto linux = ToLinuxPath(windowsFolder);
    if (!linux) return;
    for (auto& o : g_folderOverrides) {
        if (o.linux == *linux) {
            o.freeBytes = freeBytes;
            o.totalBytes = totalBytes;
            return;
        }
    }
    g_folderOverrides.push_back({*linux, freeBytes, totalBytes});
}

void OverrideDriveBytes(char letter, std::uint64_t freeBytes, std::uint64_t totalBytes) {
    std::lock_guard<std::mutex> lock(g_overrideMutex);
    // A zero letter with zero counts clears every drive override.
    if (letter == 0 && freeBytes == 0 && totalBytes == 0) {
        g_overrides.clear();
        return;
    }
    g_overrides[Upper(letter)] = {freeBytes, totalBytes};
}
}  // namespace testing

}  // namespace plat
