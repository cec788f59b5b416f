#include "core/recycle.h"

#include <cctype>
#include <vector>

#include "core/text_helpers.h"

#include "core/app_paths.h"
#include "core/log_writer.h"
#include "core/settings.h"
#include "core/shell_ops.h"
#include "platform/os/drives.h"
#include "platform/os/file.h"
#include "platform/ui/ui.h"


namespace {

constexpr const char* kUnlockedText = "*TH RECYCLE FOLDER* WAS *UNLOCKED* SUCCESSFULLY FOR NEW TARVENHOLM SESSION";
constexpr const char* kUnlockWarning = "WARNING: *ERROR* *UNLOCKING* *TH RECYCLE FOLDER* FOR NEW TARVENHOLM SESSION";
constexpr const char* kPurgedText = "*TH RECYCLE FOLDER* WAS *PURGED* SUCCESSFULLY FOR NEW TARVENHOLM SESSION";
constexpr const char* kPurgeWarning =
    "WARNING: *ERROR* PURGING TH RECYCLE FOLDER.  DISABLING LOGGING AND PRUNING!";
constexpr const char* kCreatedText = "*TH RECYCLE DIRECTORY* WAS *CREATED* SUCCESSFULLY FOR NEW TARVENHOLM SESSION";
constexpr const char* kCreationWarning =
    "WARNING: *ERROR* CREATING TH RECYCLE DIRECTORY.  DISABLING LOGGING AND PRUNING!";

// Runs a command with the folder in both of its places.
[[nodiscard]] int RunWithFolder(const char* before, const char* middle, const char* after, const std::string& folder) {
    if (!QuotableInCommand(folder)) return kRefusedCommand;
    return RunShellCommand(std::string(before) + folder + middle + folder + after);
}

// Makes sure of the folder: "if NOT exist" alone would take a file in its
// place for the folder, so a file there is a failure to create it. (A link
// is judged where links are refused.)
[[nodiscard]] int CreateCommand(const std::string& folder) {
    const int exitCode = RunWithFolder("if NOT exist \"", "\" md \"", "\"", folder);
    if (exitCode != 0) return exitCode;
    const plat::FileStatus made = plat::GetFileStatus(folder);
    return made.isFolder || made.isSymlink ? 0 : 1;
}

void Tell(RunSettings& settings, const std::string& text) {
    settings.SetStatusLine(1, text);
    LogMessage(text, 0, nullptr);
}

// The warning that turns logging and pruning off.
void TellAndDisable(RunSettings& settings, const std::string& text) {
    Tell(settings, text);
    plat::MessageBox(text, plat::MbButtons::Ok);
    g_pLog->disabled = 1;
    g_loggingPaused = 1;
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

}  // namespace

std::string NormaliseFolderPath(const std::string& path) {
    std::string prefix;
    std::size_t pos = 0;
    if (path.size() >= 2 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':') {
        prefix = path.substr(0, 2);
        pos = 2;
    } else if (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1])) {
        prefix = "\\";  // a UNC path keeps its double '\'
        pos = 1;
    }
    const bool absolute = pos < path.size() && IsSeparator(path[pos]);
    std::vector<std::string> parts;
    std::string part;
    auto finish = [&] {
        if (part.empty() || part == ".") {
        } else if (part == "..") {
            if (!parts.empty() && parts.back() != "..")
                parts.pop_back();
            else if (!absolute)
                parts.push_back(part);
        } else {
            parts.push_back(part);
        }
        part.clear();
    };
    for (; pos < path.size(); ++pos) {
        if (IsSeparator(path[pos]))
            finish();
        else
            part += path[pos];
    }
    finish();
    std::string result = prefix + (absolute ? "\\" : "");
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i) result += '\\';
        result += parts[i];
    }
    return result;
}

void CreateRecycleFolderAtStart(RunSettings& settings, LogState& /*log*/) {
    const int exitCode = CreateCommand(g_recycleFolder);
    // Created: said in the log; not created: a warning, and logging and
    // pruning are turned off.
    if (exitCode == 0) {
        Tell(settings, kCreatedText);
        return;
    }
    // The missing folder of its drive, where that is the cause (a HOME that
    // is not there), is named.
    const std::string missing = MissingDriveFolderText(g_recycleFolder);
    TellAndDisable(settings, missing.empty() ? std::string(kCreationWarning)
                                             : std::string(kCreationWarning) + " " + missing);
}

int PurgeRecycleFolder(const std::string& folderText) {
    // Refuse whatever could be more than the recycle folder: a drive
    // root, a lone '\', a path without '\', a path whose last part is not
    // the recycle folder's name, or a symbolic link.
    if (!QuotableInCommand(folderText)) return PURGE_REFUSED;
    const std::string folder = NormaliseFolderPath(folderText);
    if (folder.find('\\') == std::string::npos || folder == "\\" || folder.ends_with(":\\")) return PURGE_REFUSED;
    const std::size_t slash = folder.rfind('\\');
    if (folder.substr(slash + 1) != kRecycleFolderName) return PURGE_REFUSED;
    if (const auto linux = plat::ToLinuxPath(folder); linux && *linux == "/") return PURGE_REFUSED;
    if (plat::GetFileStatus(folder).isSymlink) return PURGE_REFUSED;
    RunSettings& settings = *g_pSettings;
    ++g_recyclePurgeCount;
    // Its items unlocked first, so that nothing read-only stays behind.
    if (RunWithFolder("if exist \"", "\" attrib -r -a -s -h \"", "\" /s", folder) == 0)
        Tell(settings, kUnlockedText);
    else
        Tell(settings, kUnlockWarning);
    // Then removed whole; a failure turns logging and pruning off.
    if (RunWithFolder("if exist \"", "\" rd /S /Q \"", "\"", folder) == 0)
        Tell(settings, kPurgedText);
    else
        TellAndDisable(settings, kPurgeWarning);
    // And created again, empty.
    const int exitCode = CreateCommand(folder);
    if (exitCode == 0)
        Tell(settings, kCreatedText);
    else
        TellAndDisable(settings, kCreationWarning);
    return exitCode;
}

int MoveToRecyclePlace(const std::string& target, bool isFolder, const std::function<int()>& move) {
    // Only a place below the recycle folder is ever cleared.
    const std::string folder = g_recycleFolder + "\\";
    const bool below = target.size() > folder.size() && SameTextNoCase(target.substr(0, folder.size()), folder);
    const plat::FileStatus old = below ? plat::GetFileStatus(target) : plat::FileStatus();
    const bool otherKind = old.exists && (old.isSymlink ? isFolder : old.isFolder != isFolder);
    if (!otherKind) return move();
    const std::string aside = plat::TemporaryPathBeside(target);
    if (!plat::RenameItem(target, aside)) return 1;
    const int moved = move();
    if (moved != 0) {
        plat::RenameItem(aside, target);
        return moved;
    }
    // The item stands in its place; an older version that cannot be
    // removed stays beside it in the recycle folder, under its temporary
    // name, and the move counts as done.
    if (old.isFolder)
        static_cast<void>(RunWithFolder("if exist \"", "\" rd /S /Q \"", "\"", aside));
    else
        plat::DeleteFileAt(aside);
    return 0;
}
