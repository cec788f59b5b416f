#include "core/shell_ops.h"

#include <cerrno>
#include <limits>
#include <mutex>

#include "core/boxes.h"
#include "core/log_ring.h"
#include "core/printf_text.h"
#include "core/settings.h"
#include "core/text_helpers.h"
#include "platform/os/drives.h"
#include "platform/os/file.h"
#include "platform/os/lines.h"
#include "platform/shell/shell.h"


namespace {

std::mutex g_runnerMutex;
ShellCommandRunner g_runner;

constexpr std::int64_t kMegabyte = 1048576;

// Creates the folder, or finds it there, or makes its parents first:
// FOLDER_MADE, FOLDER_THERE, or FOLDER_NOT_MADE (error filled).
int CreateTree(const std::string& path, plat::FileException& error) {
    if (plat::CreateFolder(path, &error)) return FOLDER_MADE;
    plat::FileStatus status = plat::GetFileStatus(path);
    if (status.isSymlink) error = plat::FileException(plat::causeAccessDenied, ELOOP, path);
    if (status.exists) return status.isFolder ? FOLDER_THERE : FOLDER_NOT_MADE;  // a file or a link is in the way
    std::string parent = path;
    if (GetParentPath(parent, 0) == PATH_UNCHANGED || parent.empty()) return FOLDER_NOT_MADE;
    if (CreateTree(parent, error) == FOLDER_NOT_MADE) return FOLDER_NOT_MADE;
    if (plat::CreateFolder(path, &error)) return FOLDER_MADE;
    status = plat::GetFileStatus(path);
    return status.exists && status.isFolder ? FOLDER_THERE : FOLDER_NOT_MADE;
}

// An amount as the warnings show it: the count and its unit.
std::string SpaceText(std::int64_t amount) {
    if (amount < kMegabyte) return PrintfText("%lld bytes", static_cast<long long>(amount));
    return PrintfText("%lld MB (APPROX.)", static_cast<long long>(amount / kMegabyte));
}

}  // namespace

int RunShellCommand(const std::string& line) {
    ShellCommandRunner runner;
    {
        std::lock_guard<std::mutex> lock(g_runnerMutex);
        runner = g_runner;
    }
    const auto run = [&] { return runner ? runner(line) : plat::RunCommand(line); };
    // A caller that keeps the command's error output reads it itself. Until
    // the dialog runs (its window exists) the commands make the log's own
    // folders: what they say stays on the program's error output, where it
    // is seen also when the log cannot be made.
    if (plat::ErrorOutputCaptured() || g_pSettings == nullptr || g_pSettings->mainWindow == 0) return run();
    // Otherwise what the command says there goes into the log, line by
    // line as it stands, never to the error output of the program: a "cd"
    // that finds no folder says so there while the run goes on well, and a
    // run that went well writes nothing to standard error.
    plat::ErrorOutputCapture errors;
    const int code = run();
    LogCommandErrorOutput(errors.Text());
    return code;
}

void LogCommandErrorOutput(std::string_view said) {
    plat::ForEachLine(said, [](std::string_view text, bool) {
        text = plat::WithoutCr(text);
        if (!text.empty()) PostLogMessage(std::string(text));
    });
}

void SetShellCommandRunner(ShellCommandRunner runner) {
    std::lock_guard<std::mutex> lock(g_runnerMutex);
    g_runner = std::move(runner);
}

bool QuotableInCommand(const std::string& text) {
    return text.find_first_of(std::string("\"\r\n\0", 4)) == std::string::npos;
}

int MoveWithShell(const std::string& source, const std::string& destination) {
    if (!QuotableInCommand(source) || !QuotableInCommand(destination)) return kRefusedCommand;
    return RunShellCommand(PrintfText("if exist \"%s\" move /Y \"%s\" \"%s\"", source.c_str(), source.c_str(),
                                       destination.c_str()));
}

int ClearAttributesWithShell(int recursive, const std::string& path) {
    if (!QuotableInCommand(path)) return kRefusedCommand;
    return RunShellCommand(PrintfText(recursive ? "if exist \"%s\" attrib -r -a -s -h \"%s\" /s"
                                                 : "if exist \"%s\" attrib -r -a -s -h \"%s\"",
                                       path.c_str(), path.c_str()));
}

int UnlockItem(RunSettings& settings, int recursive, const std::string& path) {
    // The item words follow the ORIGINAL location's mode.
    const bool files = settings.modeOrg.load() == MODE_FILE;
    const char* singular = files ? "FILE" : "FOLDER";
    const char* plural = files ? "FILES" : "FOLDERS";
    const bool unlocked = ClearAttributesWithShell(recursive, path) == 0;
    const std::string text =
        unlocked ? PrintfText("UNLOCKED: %s %s\nNOW ATTEMPTING ACTION AGAIN.", singular, path.c_str())
                 : PrintfText("ERROR UNLOCKING: %s %s - SKIPPING ACTION FOR THIS %s !", singular, path.c_str(),
                              plural);
    settings.SetStatusLine(1, text);
    PostLogMessage(text);
    return unlocked ? 1 : 0;
}

int CreateFolderTree(const std::string& path) {
    std::string folder = path;
    // "C:\a\b\" is the folder "C:\a\b"; a drive root keeps its '\'.
    while (folder.size() > 1 && folder.back() == '\\' && folder[folder.size() - 2] != ':') folder.pop_back();
    plat::FileException error;
    const int result = CreateTree(folder, error);
    if (result != FOLDER_NOT_MADE) return result;
    ReportStatus(*g_pSettings, PrintfText("*ERROR* CANNOT CREATE FOLDER: %s Cause %d Details %s", folder.c_str(),
                                          error.cause, error.Description().c_str()));
    return FOLDER_NOT_MADE;
}

std::int64_t GetDriveSpace(const std::string& path, int free) {
    // No drive letter: a network path.
    if (path.empty() || path.rfind("\\\\", 0) == 0) return SPACE_UNKNOWN;
    std::uint64_t freeBytes = 0, totalBytes = 0;
    if (!plat::GetPathBytes(path, freeBytes, totalBytes)) return SPACE_UNKNOWN;
    const std::uint64_t bytes = free ? freeBytes : totalBytes;
    const auto most = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    return static_cast<std::int64_t>(bytes > most ? most : bytes);
}

int DeductSpaceBudget(std::int64_t minimum, const std::string& /*path*/, std::int64_t size, std::int64_t* budget) {
    // Space that could not be known does not refuse the item.
    if (*budget < 0) return SPACE_ENOUGH;
    // Not enough: the budget stays as it was.
    if (*budget - size <= 0) return SPACE_SHORT;
    *budget -= size;
    return *budget >= minimum ? SPACE_ENOUGH : SPACE_LOW;
}

int WarnDiskSpace(RunSettings& settings, int code, const std::string& path, std::int64_t size,
                  const std::int64_t* budget) {
    const std::string remaining = SpaceText(*budget);
    const std::string sizeText = SpaceText(size);
    // Not enough space: told every time.
    if (code == SPACE_SHORT) {
        const std::string text =
            "WARNING: NOT ENOUGH DISK SPACE ON TARGET DRIVE TO COMPLETE ABOVE ACTION - SPACE REMAINING: " + remaining +
            " - FILE: " + path + " - FILE SIZE: " + sizeText +
            ".  PLEASE CREATE SPACE ON DRIVE WHERE FILE WILL BE COPIED TO.";
        ReportStatus(settings, text);
        return ShowErrorBox(settings, text) == BOX_ABORT ? SPACE_ABORT : SPACE_SHORT;
    }
    // Low space: told once, until a copy finds enough space again or the
    // next pass begins.
    if (code == SPACE_LOW) {
        if (g_lowSpaceWarningFlag.load() != 0) return SPACE_LOW;
        g_lowSpaceWarningFlag = 1;
        const std::string text = "WARNING: THERE IS CURRENTLY LOW DISK SPACE ON TARGET DRIVE - SPACE REMAINING: " +
                                 remaining + " - FILE TO BE COPIED: " + path + " - FILE SIZE: " + sizeText +
                                 ".  PLEASE CREATE SPACE ON DRIVE WHERE FUTURE FILES WILL BE COPIED TO.";
        ReportStatus(settings, text);
        return ShowErrorBox(settings, text) == BOX_ABORT ? SPACE_ABORT : SPACE_LOW;
    }
    if (code == SPACE_ENOUGH) {
        g_lowSpaceWarningFlag = 0;
        return SPACE_ENOUGH;
    }
    return code;
}
