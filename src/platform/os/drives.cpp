/*
 * Translates Windows drive-letter path text to Linux paths and back through a drive map, and
 * routes notices to a hook or to standard error. The map is loaded lazily from TARVENHOLM_DRIVES
 * on first use by DriveMap, DriveFolder or ToWindowsPath, and g_mapMutex guards it together with
 * its loaded flag. ToLinuxPath resolves paths without a drive against CurrentFolder, which itself
 * goes through ToWindowsPath, so both directions depend on the same map. Notices go first to the
 * posting thread's tap, then to the shared hook or, if no hook is set, to standard error.
 */
#include "platform/os/drives.h"

#include <pwd.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <iostream>
#include <mutex>

namespace plat {
namespace {

std::mutex g_mapMutex;
// False means the next use of the map reads the environment again; ResetDriveMap clears it and
// SetDriveMap sets it.
bool g_mapLoaded = false;
std::vector<DriveEntry> g_map;

std::mutex g_hookMutex;
NoticeHook g_noticeHook;
// Per thread, so it is read and swapped without a lock.
thread_local NoticeHook t_noticeTap;

// HOME counts only when it is absolute, then the password database entry; "/" when neither gives
// an absolute folder.
std::string HomeFolder() {
    if (const char* home = std::getenv("HOME"); home && *home == '/') return home;
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir && *pw->pw_dir == '/') return pw->pw_dir;
    return "/";
}

// Splits a Linux path into its parts, dropping "." and empty parts and
// resolving ".." lexically (never above the top).
std::vector<std::string> NormalParts(std::string_view path, char sep1, char sep2) {
    std::vector<std::string> parts;
    std::size_t i = 0;
    // Using <= also handles the part after the last separator, so "/a/../b" is split as "", "a",
    // "..", "b" and gives ["b"].
    while (i <= path.size()) {
        std::size_t j = i;
        while (j < path.size() && path[j] != sep1 && path[j] != sep2) ++j;
        std::string_view part = path.substr(i, j - i);
        if (part.empty() || part == ".") {
        } else if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else {
            parts.emplace_back(part);
        }
        i = j + 1;
    }
    return parts;
}

std::string JoinLinux(const std::vector<std::string>& parts) {
    // An empty list stands for the root, so the result is never an empty string.
    if (parts.empty()) return "/";
    std::string out;
    for (const auto& p : parts) {
        out += '/';
        out += p;
    }
    return out;
}

std::string CleanFolder(std::string_view folder) {
    return JoinLinux(NormalParts(folder, '/', '/'));
}

// On failure `out` keeps the entries parsed so far; SetDriveMap parses into a local vector, and
// LoadLocked overwrites g_map with the defaults.
bool ParseSpec(std::string_view spec, std::vector<DriveEntry>& out, std::string* problem) {
    out.clear();
    std::size_t i = 0;
    while (i <= spec.size()) {
        std::size_t j = spec.find(';', i);
        if (j == std::string_view::npos) j = spec.size();
        std::string_view entry = spec.substr(i, j - i);
        i = j + 1;
        // Blanks around an entry are not part of it.
        while (!entry.empty() && (entry.front() == ' ' || entry.front() == '\t')) entry.remove_prefix(1);
        while (!entry.empty() && (entry.back() == ' ' || entry.back() == '\t')) entry.remove_suffix(1);
        if (entry.empty()) continue;
        // The folder must start with '/': "d=/media//usb/" becomes {'D', "/media/usb"}, but
        // "d=media" is refused.
        if (entry.size() < 3 || !std::isalpha(static_cast<unsigned char>(entry[0])) || entry[1] != '=' ||
            entry[2] != '/') {
            if (problem) *problem = "malformed drive entry \"" + std::string(entry) + "\" (expected LETTER=/FOLDER)";
            return false;
        }
        char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(entry[0])));
        // Letters are compared after upper-casing, so "c=/a;C=/b" is a duplicate.
        for (const auto& e : out) {
            if (e.letter == letter) {
                if (problem) *problem = std::string("drive ") + letter + " is given twice";
                return false;
            }
        }
        out.push_back({letter, CleanFolder(entry.substr(2))});
    }
    return true;
}

void LoadLocked() {
    if (g_mapLoaded) return;
    // Set before parsing, so a malformed variable is reported once and not parsed again on every
    // call.
    g_mapLoaded = true;
    const char* env = std::getenv("TARVENHOLM_DRIVES");
    if (env && *env) {
        std::string problem;
        if (ParseSpec(env, g_map, &problem)) return;
        std::cerr << "TARVENHOLM_DRIVES: " << problem << "; using the default drives C and Z\n";
    }
    g_map = {{'C', CleanFolder(HomeFolder())}, {'Z', "/"}};
}

std::string LinuxCurrentFolder() {
    std::string buf(4096, '\0');
    // Doubles the buffer while getcwd reports ERANGE; any other failure gives "/".
    while (getcwd(buf.data(), buf.size()) == nullptr) {
        if (errno != ERANGE) return "/";
        buf.resize(buf.size() * 2);
    }
    // Trims the buffer at the terminating NUL that getcwd wrote.
    buf.resize(std::char_traits<char>::length(buf.c_str()));
    return buf;
}

}  // namespace

const std::vector<DriveEntry>& DriveMap() {
    std::lock_guard<std::mutex> lock(g_mapMutex);
    LoadLocked();
    return g_map;
}

bool SetDriveMap(std::string_view spec) {
    std::vector<DriveEntry> parsed;
    // Parsed before the lock is taken, so a failed spec never touches the map.
    if (!ParseSpec(spec, parsed, nullptr)) return false;
    std::lock_guard<std::mutex> lock(g_mapMutex);
    g_map = std::move(parsed);
    g_mapLoaded = true;
    return true;
}

void ResetDriveMap() {
    std::lock_guard<std::mutex> lock(g_mapMutex);
    g_map.clear();
    g_mapLoaded = false;
}

std::optional<std::string> DriveFolder(char letter) {
    letter = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
    std::lock_guard<std::mutex> lock(g_mapMutex);
    LoadLocked();
    for (const auto& e : g_map)
        if (e.letter == letter) return e.folder;
    return std::nullopt;
}

std::optional<std::string> ToLinuxPath(std::string_view w) {
    if (w.empty()) return std::nullopt;
    // UNC paths and the FTP pseudo-drive are not local.
    if (w.size() >= 2 && (w[0] == '\\' || w[0] == '/') && (w[1] == '\\' || w[1] == '/')) return std::nullopt;
    if (w.size() >= 2 && w[1] == ':') {
        if (!std::isalpha(static_cast<unsigned char>(w[0]))) return std::nullopt;
        auto folder = DriveFolder(w[0]);
        if (!folder) return std::nullopt;
        // The drive's folder, then the path's parts, each as NormalParts
        // takes them ("." dropped, ".." climbing no higher than the drive),
        // joined as JoinLinux joins them: built in one string.
        std::string out = CleanFolder(*folder);
        const std::size_t root = out == "/" ? 0 : out.size();
        if (root == 0) out.clear();
        const std::string_view rest = w.substr(2);
        std::size_t i = 0;
        while (i <= rest.size()) {
            std::size_t j = i;
            while (j < rest.size() && rest[j] != '\\' && rest[j] != '/') ++j;
            const std::string_view part = rest.substr(i, j - i);
            if (part == "..") {
                // `out` is longer than `root`, so the last '/' lies beyond the drive folder and
                // only the last part is cut.
                if (out.size() > root) out.resize(out.rfind('/'));
            } else if (!part.empty() && part != ".") {
                (out += '/') += part;
            }
            i = j + 1;
        }
        if (out.empty()) out = "/";
        return out;
    }
    // A colon anywhere else, as in "~:" or "ab:c", is not a local path.
    if (w.find(':') != std::string_view::npos) return std::nullopt;
    if (w[0] == '\\' || w[0] == '/') {
        // Rooted on the current drive.
        std::string cur = CurrentFolder();
        // CurrentFolder is empty when no drive covers the working folder.
        if (cur.size() < 2) return std::nullopt;
        return ToLinuxPath(cur.substr(0, 2) + std::string(w));
    }
    // A relative path climbs no higher than the current folder's drive root.
    std::string cur = CurrentFolder();
    // Recursing through the current Windows folder lets the drive-letter branch limit "..".
    // Without a covering drive, `w`'s parts are normalized on their own, so cwd "/srv" with "..\x"
    // gives "/srv/x".
    if (cur.size() >= 2) return ToLinuxPath(cur + "\\" + std::string(w));
    auto base = NormalParts(LinuxCurrentFolder(), '/', '/');
    for (const auto& p : NormalParts(w, '\\', '/')) base.push_back(p);
    return JoinLinux(base);
}

std::optional<std::string> ToWindowsPath(std::string_view linuxPath) {
    std::string full = linuxPath.empty() || linuxPath[0] != '/'
                           ? LinuxCurrentFolder() + "/" + std::string(linuxPath)
                           : std::string(linuxPath);
    auto parts = NormalParts(full, '/', '/');
    // A single part that cannot be carried makes the whole path unconvertible.
    for (const auto& p : parts)
        if (!IsCarriableName(p)) return std::nullopt;

    std::lock_guard<std::mutex> lock(g_mapMutex);
    LoadLocked();
    const DriveEntry* best = nullptr;
    std::size_t bestDepth = 0;
    // Depth counts folder parts. With C=/home/ann and Z=/, "/home/ann/doc" matches Z at depth 0
    // and C at depth 2, giving "C:\doc"; on equal depth the earlier entry is kept.
    for (const auto& e : g_map) {
        auto fparts = NormalParts(e.folder, '/', '/');
        if (fparts.size() > parts.size()) continue;
        bool prefix = true;
        for (std::size_t k = 0; k < fparts.size() && prefix; ++k) prefix = fparts[k] == parts[k];
        if (!prefix) continue;
        if (!best || fparts.size() > bestDepth) {
            best = &e;
            bestDepth = fparts.size();
        }
    }
    if (!best) return std::nullopt;
    std::string out;
    out += best->letter;
    out += ":\\";
    // When the path is the drive folder itself, nothing is appended and the result is "C:\".
    for (std::size_t k = bestDepth; k < parts.size(); ++k) {
        if (k > bestDepth) out += '\\';
        out += parts[k];
    }
    return out;
}

std::string ConvertTypedPath(std::string_view typed) {
    if (typed.empty() || typed[0] != '/') return std::string(typed);
    if (auto w = ToWindowsPath(typed)) return *w;
    // A wildcard in the last part ("/home/me/logs/*.gz") is what Windows
    // text writes the same way: the folder converts, the pattern stays.
    const std::size_t slash = typed.rfind('/');
    const std::string_view last = typed.substr(slash + 1);
    if (slash == 0 || last.find_first_of("*?") == std::string_view::npos) return std::string(typed);
    std::string plain(last);
    // The wildcards are replaced only for the name check, because IsCarriableName refuses '*' and
    // '?'; `last` keeps them.
    for (char& c : plain)
        if (c == '*' || c == '?') c = '_';
    if (!IsCarriableName(plain)) return std::string(typed);
    auto folder = ToWindowsPath(typed.substr(0, slash));
    if (!folder) return std::string(typed);
    // A drive root like "C:\" already ends in a separator.
    if (folder->back() != '\\') *folder += '\\';
    return *folder + std::string(last);
}

std::string CurrentFolder() {
    auto w = ToWindowsPath(LinuxCurrentFolder());
    return w ? *w : std::string();
}

bool IsCarriableName(std::string_view name) {
    for (unsigned char c : name) {
        // Control bytes and DEL.
        if (c < 0x20 || c == 0x7F) return false;
        switch (c) {
            case '\\': case ':': case '*': case '?': case '"': case '<': case '>': case '|':
                return false;
            default:
                break;
        }
    }
    return true;
}

void SetNoticeHook(NoticeHook hook) {
    std::lock_guard<std::mutex> lock(g_hookMutex);
    g_noticeHook = std::move(hook);
}

NoticeHook SetThreadNoticeTap(NoticeHook tap) {
    // The swap leaves the previous tap in `tap`, which is returned.
    std::swap(t_noticeTap, tap);
    return tap;
}

void PostNotice(const std::string& text) {
    if (t_noticeTap) t_noticeTap(text);
    // The hook is copied under the lock and called after the lock is released, so a hook that
    // calls SetNoticeHook does not block on g_hookMutex.
    NoticeHook hook;
    {
        std::lock_guard<std::mutex> lock(g_hookMutex);
        hook = g_noticeHook;
    }
    if (hook) {
        hook(text);
    } else {
        std::cerr << text << '\n';
    }
}

}  // namespace plat
