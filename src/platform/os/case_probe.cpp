#include "platform/os/case_probe.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string_view>

#include "platform/os/drives.h"
#include "platform/os/path_walk.h"
#include "platform/os/unique_fd.h"

namespace plat {
namespace {

// The name with every ASCII letter in the other case; nullopt when it holds
// none.
std::optional<std::string> OtherCase(std::string_view name) {
    std::string other(name);
    bool changed = false;
    for (char& c : other) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
            changed = true;
        } else if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
            changed = true;
        }
    }
    if (!changed) return std::nullopt;
    return other;
}

bool Exists(int folder, const std::string& name, int& error) {
    struct stat st;
    if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return true;
    error = errno;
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

// A file of a fresh name made in the folder: does its name in upper case
// reach it? nullopt when no file can be made there.
std::optional<CaseSense> ProbeWithFile(int folder) {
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
        fd.Reset();
        int error = 0;
        const bool folds = Exists(folder, *OtherCase(name), error);
        ::unlinkat(folder, name.c_str(), 0);
        if (!folds && error != ENOENT) return std::nullopt;
        return folds ? CaseSense::Folds : CaseSense::Tells;
    }
    return std::nullopt;
}

// Calls back for each entry of the folder but "." and ".."; stops when the
// callback returns true. False when the folder cannot be read.
template <typename Visit>
bool ForEachEntry(int folder, Visit visit) {
    UniqueFd copy(::fcntl(folder, F_DUPFD_CLOEXEC, 0));
    if (!copy.Valid()) return false;
    DIR* dir = ::fdopendir(copy.Get());
    if (dir == nullptr) return false;
    // The folder's stream owns the descriptor from here on.
    copy.Release();
    ::rewinddir(dir);
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != ".." && visit(name)) break;
    }
    ::closedir(dir);
    return true;
}

// Without writing: the first entry with a letter in its name, looked up by
// its name in the other case. Not found, the file system tells case apart;
// found, it folds case, unless the folder lists that name as an entry of
// its own (two entries never differ only in case where case is folded).
// nullopt when no entry answers (an empty folder).
std::optional<CaseSense> ProbeWithEntries(int folder) {
    std::optional<std::string> other;
    if (!ForEachEntry(folder, [&other](std::string_view name) { return (other = OtherCase(name)).has_value(); }) ||
        !other)
        return std::nullopt;
    int error = 0;
    if (!Exists(folder, *other, error)) {
        if (error == ENOENT) return CaseSense::Tells;
        return std::nullopt;
    }
    bool listed = false;
    if (!ForEachEntry(folder, [&](std::string_view name) { return listed = name == *other; })) return std::nullopt;
    return listed ? CaseSense::Tells : CaseSense::Folds;
}

}  // namespace

CaseSense ProbeCaseSense(const std::string& windowsFolder) {
    const std::optional<std::string> linux = ToLinuxPath(windowsFolder);
    if (!linux) return CaseSense::Tells;
    const UniqueFd folder(OpenNearestFolder(*linux));
    if (!folder.Valid()) return CaseSense::Tells;
    std::optional<CaseSense> sense = ProbeWithEntries(folder.Get());
    if (!sense) sense = ProbeWithFile(folder.Get());
    return sense.value_or(CaseSense::Tells);
}

}  // namespace plat
