// The free and total bytes of a drive.
#include <sys/statvfs.h>

#include <cctype>
#include <map>
#include <mutex>
#include <utility>

#include "platform/drives.h"
#include "platform/file.h"

namespace plat {
namespace {

std::mutex g_overrideMutex;
// Keyed by upper-case letter, so overrides for 'c' and 'C' are the same entry; each value is the
// pair of free and total bytes.
std::map<char, std::pair<std::uint64_t, std::uint64_t>> g_overrides;  // letter: free, total

char Upper(char letter) { return static_cast<char>(std::toupper(static_cast<unsigned char>(letter))); }

}  // namespace

// An override for the letter wins over the file system. Otherwise the drive's folder is measured,
// and false comes back when the letter has no folder or statvfs fails.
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
    // f_bavail counts the blocks free to an unprivileged caller; for example, 1000 such blocks of
    // 4096 bytes give 4096000.
    freeBytes = static_cast<std::uint64_t>(vfs.f_bavail) * static_cast<std::uint64_t>(vfs.f_frsize);
    totalBytes = static_cast<std::uint64_t>(vfs.f_blocks) * static_cast<std::uint64_t>(vfs.f_frsize);
    return true;
}

namespace testing {
void OverrideDriveBytes(char letter, std::uint64_t freeBytes, std::uint64_t totalBytes) {
    std::lock_guard<std::mutex> lock(g_overrideMutex);
    // A zero letter with both sizes zero clears every override instead of storing one.
    if (letter == 0 && freeBytes == 0 && totalBytes == 0) {
        g_overrides.clear();
        return;
    }
    g_overrides[Upper(letter)] = {freeBytes, totalBytes};
}
}  // namespace testing

}  // namespace plat
