/*
 * Derives the log, recycle and resume paths from the log folder option, and builds two report
 * texts for a folder: one with its Linux path beside it, and one saying that the folder a drive
 * letter stands for does not exist.
 */
#include "core/app_paths.h"

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>

#include "core/log_folder.h"
#include "core/recycle.h"
#include "platform/os/drives.h"

void DeriveLogPaths(const std::string& logPath) {
    g_logFolder = logPath;
    g_recycleFolder = g_logFolder + "\\" + kRecycleFolderName;
    g_resumeFile = g_logFolder + "\\" + kRecycleFolderName + "\\" + kResumeFileName;
}

std::string FolderWithLinuxPath(const std::string& folder) {
    const auto linux = plat::ToLinuxPath(folder);
    return linux ? folder + " (" + *linux + ")" : folder;
}

std::string MissingDriveFolderText(const std::string& folder) {
    if (folder.size() < 2 || folder[1] != ':' || !std::isalpha(static_cast<unsigned char>(folder[0])))
        return std::string();
    const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(folder[0])));
    const auto driveFolder = plat::DriveFolder(letter);
    if (!driveFolder) return std::string();
    struct stat st {};
    // A folder that exists, or that stat fails on for a reason other than a missing path, gives no
    // text.
    if (::stat(driveFolder->c_str(), &st) == 0 || (errno != ENOENT && errno != ENOTDIR)) return std::string();
    // Without a drive map of its own, C is the home folder.
    const char* map = std::getenv("TARVENHOLM_DRIVES");
    const char* from = map && *map ? "TARVENHOLM_DRIVES" : "HOME";
    return "THE FOLDER " + *driveFolder + ", WHICH DRIVE " + std::string(1, letter) + ": STANDS FOR (" + from +
           "), DOES NOT EXIST.";
}
